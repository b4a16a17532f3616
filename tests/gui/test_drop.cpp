// Dropped text and file lists reaching views through the frame's OLE drop
// target, with shortcut files resolved to their targets.
#include <gtest/gtest.h>

#include <shlobj.h>
#include <shlguid.h>
#include <malloc.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gui/frame.h"
#include "gui/frame_drop_target.h"
#include "gui_test_support.h"

using namespace guitest;

namespace {

// Counts the release of a medium handed out by the data object.
class ReleaseCounter : public IUnknown {
 public:
  // Refuses all interfaces. The receiver of a medium needs just Release from pUnkForRelease, so a
  // real answer here is not required.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  // A medium with a non-null pUnkForRelease leaves its memory to this call, so the block is freed
  // here. The object itself is not deleted, because the test keeps it on its stack.
  ULONG STDMETHODCALLTYPE Release() override {
    ++releases;
    GlobalFree(block);
    return 0;
  }
  // Set by TestData::GetData to the block just handed out. One counter follows one outstanding
  // medium: a second GetData before the release would overwrite the handle of the first.
  HGLOBAL block = nullptr;
  int releases = 0;
};

// A data object offering one clipboard format in global memory.
class TestData : public IDataObject {
 public:
  TestData(CLIPFORMAT format, std::vector<char> bytes) : format_(format), bytes_(std::move(bytes)) {}

  // The terminating zero is part of the data, so "again" becomes 6 bytes.
  static TestData* text(const char* text) {
    return new TestData(CF_TEXT, std::vector<char>(text, text + std::strlen(text) + 1));
  }
  // Builds the CF_HDROP layout: a DROPFILES header, the names with a zero after each, and one more
  // zero to end the list. A single "C:\a.txt" takes 20 bytes of header, 9 for the name and its
  // zero, and 1 for the end, 30 in all.
  static TestData* files(const std::vector<std::string>& names) {
    std::vector<char> bytes(sizeof(DROPFILES), 0);
    DROPFILES* header = reinterpret_cast<DROPFILES*>(bytes.data());
    // pFiles is the offset from the start of the block to the first name, which here follows the
    // header directly. fWide is FALSE because the names are stored as single-byte characters.
    header->pFiles = sizeof(DROPFILES);
    header->fWide = FALSE;
    // Inserting may move the vector's storage and leave `header` dangling, so the header fields
    // must be filled in before this loop.
    for (const std::string& n : names) bytes.insert(bytes.end(), n.c_str(), n.c_str() + n.size() + 1);
    bytes.push_back(0);
    return new TestData(CF_HDROP, bytes);
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDataObject)) {
      *object = static_cast<IDataObject*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The new count is kept in a local because the member no longer exists after the delete.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  // Hands out a fresh global block on each successful call, so the receiver can free its copy
  // without touching bytes_. Who frees it depends on `counter`: without one the receiver frees the
  // block, with one the block goes back through ReleaseCounter::Release.
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* f, STGMEDIUM* medium) override {
    ++gets;
    if (QueryGetData(f) != S_OK) return DV_E_FORMATETC;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes_.size());
    std::memcpy(GlobalLock(block), bytes_.data(), bytes_.size());
    GlobalUnlock(block);
    // GlobalAlloc may round the size up, so the real block size is noted for tests that compare it
    // with what the view was told.
    lastSize = GlobalSize(block);
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = block;
    medium->pUnkForRelease = nullptr;
    if (counter != nullptr) {
      counter->block = block;
      medium->pUnkForRelease = counter;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* f) override {
    // tymed is a set of bits, so a request that lists global memory among other media is still
    // accepted. Format and aspect must match exactly, and a null request is refused.
    if (f == nullptr || f->cfFormat != format_ || !(f->tymed & TYMED_HGLOBAL) ||
        f->dwAspect != DVASPECT_CONTENT) {
      return DV_E_FORMATETC;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    out->ptd = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override {
    // Formats can be listed for reading but not for writing, in line with SetData, which is not
    // implemented.
    if (direction != DATADIR_GET) return E_NOTIMPL;
    FORMATETC f = {format_, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    return SHCreateStdEnumFmtEtc(1, &f, out);
  }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }

  int gets = 0;
  SIZE_T lastSize = 0;
  ReleaseCounter* counter = nullptr;

 private:
  // Private, so a TestData cannot live on the stack or be deleted by a test. Release is the way to
  // end it.
  virtual ~TestData() = default;
  CLIPFORMAT format_;
  std::vector<char> bytes_;
  // Starts at one: whoever creates the object already owns a reference and must release it.
  // FrameDropTarget differs, as its count starts at zero.
  ULONG refs_ = 1;
};

// Calls a drop target's COM methods directly, without a drag loop. The target is a second one made
// for the test, beside the one the frame registers for its window. The probe view covers 40..80 by
// 30..60 in the frame, so the default cursor position (50, 40) lies inside it.
class DropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = std::make_unique<HostWindow>(240, 160);
    frame = new Frame(Rect{0, 0, 240, 160}, host->handle(), nullptr);
    ASSERT_NE(nullptr, frame->window);
    view = new ProbeView(Rect{40, 30, 80, 60}, colorRed);
    frame->addView(view);
    target = new FrameDropTarget(frame);
    // A new target has a count of zero. This reference keeps it alive until TearDown, whatever
    // references are taken and given back in between.
    target->AddRef();
  }
  void TearDown() override {
    // The target was built with a pointer to the frame, so it goes before the frame does. The host
    // window outlives both, since its unique_ptr is destroyed after TearDown.
    target->Release();
    delete frame;
  }

  // Drops `data` the way OLE does: enter, then drop.
  void drop(TestData* data) {
    // Drops land where the cursor is; put it back on the view in case
    // something moved it meanwhile.
    ASSERT_TRUE(moveCursorTo(cursor.x, cursor.y));
    // The effect goes in as the set of permitted actions and comes out as the chosen one. It has
    // to be filled in again before Drop, because DragEnter has overwritten it.
    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    POINTL p = {kHostX + 50, kHostY + 40};
    target->DragEnter(data, 0, p, &effect);
    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    EXPECT_EQ(S_OK, target->Drop(data, 0, p, &effect));
  }

  std::unique_ptr<HostWindow> host;
  Frame* frame = nullptr;
  ProbeView* view = nullptr;
  FrameDropTarget* target = nullptr;
  // Where drop() puts the cursor, in screen coordinates. A test changes this to aim elsewhere,
  // while the point passed to DragEnter and Drop stays the same.
  POINT cursor = {kHostX + 50, kHostY + 40};
};

// The result of CreateDirectoryA is ignored because the directory may remain from an earlier run.
// GetTempPathA ends its path with a backslash, so the name can be appended directly.
std::string tempDirectory() {
  char path[MAX_PATH];
  GetTempPathA(MAX_PATH, path);
  std::string dir = std::string(path) + "gui drop test";
  CreateDirectoryA(dir.c_str(), nullptr);
  return dir;
}

// CREATE_ALWAYS replaces a file left by an earlier run. The text is written without its
// terminating zero, and false means that the file could not be opened.
bool writeFile(const std::string& name, const char* text) {
  HANDLE f = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  WriteFile(f, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
  CloseHandle(f);
  return true;
}

// A real shortcut, made with the shell's link object.
bool makeShortcut(const std::string& linkName, const std::string& targetName) {
  IShellLinkA* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                              reinterpret_cast<void**>(&link)))) {
    return false;
  }
  link->SetPath(targetName.c_str());
  IPersistFile* file = nullptr;
  bool saved = false;
  // Saving belongs to another interface of the same link object. It has a reference of its own,
  // released apart from `link`, which is released whether or not the save worked.
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    WCHAR wide[MAX_PATH];
    // IPersistFile::Save takes a wide name. The length -1 makes the conversion include the
    // terminating zero.
    MultiByteToWideChar(CP_ACP, 0, linkName.c_str(), -1, wide, MAX_PATH);
    saved = SUCCEEDED(file->Save(wide, TRUE));
    file->Release();
  }
  link->Release();
  return saved;
}

}  // namespace

// A window accepts one drop target at a time, so trying to register `other` shows whether the
// frame's target is there: the attempt fails with "already registered" before the switch-off and
// again after the switch-on.
TEST(DropTarget, IsRegisteredForTheFrameWindowWhileEnabled) {
  HostWindow host(100, 60);
  Frame frame(Rect{0, 0, 100, 60}, host.handle(), nullptr);
  ASSERT_TRUE(frame.dropTargetRegistered);
  FrameDropTarget* other = new FrameDropTarget(&frame);
  other->AddRef();
  EXPECT_EQ(DRAGDROP_E_ALREADYREGISTERED, RegisterDragDrop(frame.window, other));
  EXPECT_TRUE(frame.enableDropTarget(false));
  EXPECT_FALSE(frame.dropTargetRegistered);
  // Asks OLE itself, so the test does not rest on the frame's own flag. Had the registration
  // survived, this call would succeed.
  EXPECT_EQ(DRAGDROP_E_NOTREGISTERED, RevokeDragDrop(frame.window));
  EXPECT_TRUE(frame.enableDropTarget(false)) << "switching off twice is harmless";
  EXPECT_TRUE(frame.enableDropTarget(true));
  EXPECT_EQ(DRAGDROP_E_ALREADYREGISTERED, RegisterDragDrop(frame.window, other));
  other->Release();
}

// Follows the count through 0, 2, 1 and 0. Both successful queries add a reference, the refused
// one adds none, and the last Release ends the object, so there is no delete here.
TEST(DropTarget, CountsItsOwnReferences) {
  FrameDropTarget* target = new FrameDropTarget(nullptr);
  EXPECT_EQ(0, target->refCount);
  IUnknown* unknown = nullptr;
  ASSERT_EQ(S_OK, target->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)));
  EXPECT_EQ(static_cast<IUnknown*>(target), unknown);
  IDropTarget* asTarget = nullptr;
  ASSERT_EQ(S_OK, target->QueryInterface(IID_IDropTarget, reinterpret_cast<void**>(&asTarget)));
  EXPECT_EQ(2, target->refCount);
  // Starts as a non-null value, so the null found afterwards must have been written by the refused
  // query.
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(E_NOINTERFACE, target->QueryInterface(IID_IDataObject, &other));
  EXPECT_EQ(nullptr, other);
  EXPECT_EQ(1u, asTarget->Release());
  EXPECT_EQ(0u, unknown->Release());  // deletes it
}

// With a text or file format the control key selects copy and its absence selects move; the left
// button bit makes no difference. An unsupported format or a null data object gives no effect at
// all.
TEST_F(DropTest, DragFeedbackFollowsTheFormatAndTheControlKey) {
  struct Case {
    TestData* data;
    DWORD keys;
    DWORD want;
  } cases[] = {
      {TestData::text("words"), 0, DROPEFFECT_MOVE},
      {TestData::text("words"), MK_CONTROL, DROPEFFECT_COPY},
      {TestData::files({"C:\\a.txt"}), MK_LBUTTON, DROPEFFECT_MOVE},
      {TestData::files({"C:\\a.txt"}), MK_CONTROL | MK_LBUTTON, DROPEFFECT_COPY},
      {new TestData(CF_BITMAP, {0, 0, 0, 0}), MK_CONTROL, DROPEFFECT_NONE},
      {nullptr, 0, DROPEFFECT_NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("keys " + std::to_string(c.keys));
    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    POINTL p = {0, 0};
    EXPECT_EQ(S_OK, target->DragEnter(c.data, c.keys, p, &effect));
    EXPECT_EQ(c.want, effect);
    // Filled in again so that DragOver has to write its own answer. It receives no data object, so
    // the result must come from what DragEnter remembered.
    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    EXPECT_EQ(S_OK, target->DragOver(c.keys, p, &effect));
    EXPECT_EQ(c.want, effect);
    EXPECT_EQ(S_OK, target->DragLeave());
    if (c.data != nullptr) c.data->Release();
  }
}

TEST_F(DropTest, TextReachesTheViewUnderTheCursor) {
  TestData* data = TestData::text("dropped words");
  drop(data);
  ASSERT_EQ(1u, view->drops.size());
  const DropRecord& d = view->drops[0];
  EXPECT_EQ(1, d.kind) << "kind 1: text";
  EXPECT_STREQ("dropped words", d.items[0].c_str());
  // The text is 13 characters plus a zero, 14 bytes, but the view is told the size of the global
  // block, which may be larger. A view must therefore look for the zero and not take the count as
  // the text length.
  EXPECT_EQ(static_cast<int32_t>(data->lastSize), d.count) << "the count is the block size";
  // The view gets frame coordinates: the cursor was at kHostX + 50, and the host's origin has been
  // taken off.
  EXPECT_EQ(50, d.where.x);
  EXPECT_EQ(40, d.where.y);
  data->Release();

  // A medium with a release interface is given back through it.
  ReleaseCounter counter;
  TestData* counted = TestData::text("again");
  counted->counter = &counter;
  drop(counted);
  // Exactly one release is right: none would leak the block, and two would free it twice.
  EXPECT_EQ(1, counter.releases);
  EXPECT_EQ(2u, view->drops.size());
  counted->Release();
}

TEST_F(DropTest, FileListsArriveUnchangedWhenNotShortcuts) {
  // The names probe the extension check: an ordinary ending, no ending, one that merely begins
  // with ".lnk", and one with several dots.
  const std::vector<std::string> names = {"C:\\music\\take one.wav", "C:\\README",
                                          "C:\\notes.lnkx", "D:\\x.y.z"};
  TestData* data = TestData::files(names);
  drop(data);
  ASSERT_EQ(1u, view->drops.size());
  const DropRecord& d = view->drops[0];
  EXPECT_EQ(0, d.kind) << "kind 0: files";
  EXPECT_EQ(4, d.count);
  EXPECT_EQ(names, d.items);
  EXPECT_EQ(50, d.where.x);
  data->Release();
}

namespace {

// Bytes of the C run-time heap in use now.
size_t heapInUse() {
  _HEAPINFO entry = {};
  size_t used = 0;
  // The zeroed entry starts the walk at the first heap block. The loop stops at the end of the
  // heap or on an error, and free blocks are passed over.
  while (_heapwalk(&entry) == _HEAPOK) {
    if (entry._useflag == _USEDENTRY) used += entry._size;
  }
  return used;
}

}  // namespace

// The frame copies each dropped name into a block of 1024 bytes of its own;
// after the views have seen them, every block is given back.
TEST_F(DropTest, EveryNameCopyOfAFileDropIsGivenBack) {
  TestData* data =
      TestData::files({"C:\\one.wav", "C:\\two.wav", "C:\\three.wav", "C:\\four.wav"});
  drop(data);  // whatever is made once is made now
  ASSERT_EQ(1u, view->drops.size());
  // Swapping with an empty vector also gives back its capacity, which clear() would keep.
  // Otherwise the recorded drops would be counted in the heap figures.
  std::vector<DropRecord>().swap(view->drops);
  const size_t before = heapInUse();
  drop(data);
  ASSERT_EQ(1u, view->drops.size());
  EXPECT_EQ(4, view->drops[0].count);
  std::vector<DropRecord>().swap(view->drops);
  const size_t after = heapInUse();
  // Small changes elsewhere in the heap are tolerated, but one lost 1024-byte copy is enough to
  // fail; losing all four would add at least 4096. The printed difference cannot wrap, because it
  // is shown just when `after` is the larger.
  EXPECT_LT(after, before + 1024) << after - before << " bytes more in use after the drop";
  data->Release();
}

TEST_F(DropTest, ShortcutsResolveToTheirTargetsShortPathInAnyCase) {
  const std::string dir = tempDirectory();
  const std::string targetName = dir + "\\a rather long target name.txt";
  ASSERT_TRUE(writeFile(targetName, "target"));
  char shortPath[MAX_PATH] = {};
  // The short form exists only for a file on disk, so the target is written first. A result of
  // zero means failure.
  ASSERT_NE(0u, GetShortPathNameA(targetName.c_str(), shortPath, MAX_PATH));
  // On a volume without short names both forms would be equal, and the checks below could not tell
  // a resolved shortcut from its long target name.
  ASSERT_STRNE(targetName.c_str(), shortPath) << "the target needs a distinct short form";

  std::vector<std::string> dropped;
  for (const char* link : {"\\plain.lnk", "\\UPPER.LNK", "\\Mixed.LnK"}) {
    ASSERT_TRUE(makeShortcut(dir + link, targetName)) << link;
    dropped.push_back(dir + link);
  }
  // A file named like a shortcut that is none, and an ordinary file.
  const std::string fake = dir + "\\fake.lnk";
  ASSERT_TRUE(writeFile(fake, "not a shortcut"));
  dropped.push_back(fake);
  dropped.push_back(targetName);

  TestData* data = TestData::files(dropped);
  drop(data);
  ASSERT_EQ(1u, view->drops.size());
  const std::vector<std::string>& got = view->drops[0].items;
  ASSERT_EQ(5u, got.size());
  // Entries 0 to 2 are the real shortcuts, in the order they were added. The false shortcut at 3
  // keeps its name, and the target at 4, dropped directly, keeps its long form.
  for (int i = 0; i < 3; ++i) EXPECT_STRCASEEQ(shortPath, got[i].c_str()) << dropped[i];
  EXPECT_EQ(fake, got[3]);
  EXPECT_EQ(targetName, got[4]);
  data->Release();

  char name[1024];
  std::strcpy(name, dropped[1].c_str());
  // The name is rewritten in place, so the buffer must have room for a target path longer than the
  // link's own.
  resolveShortcut(name);
  EXPECT_STRCASEEQ(shortPath, name);
}

// The same data object is dropped three times: under a modal view, with a focus view set, and with
// neither. The last drop succeeds, which shows that the state of the frame caused the refusals and
// not the data.
TEST_F(DropTest, DropsAreRefusedWhileModalOrEditing) {
  ProbeView modal(Rect{0, 0, 240, 160}, colorRed);
  frame->setModalView(&modal);
  TestData* data = TestData::text("refused");
  drop(data);
  EXPECT_TRUE(view->drops.empty());
  EXPECT_TRUE(modal.drops.empty());
  // The modal view is a local, so the frame must let go of it before the test ends.
  frame->setModalView(nullptr);

  frame->setFocusView(view);
  drop(data);
  EXPECT_TRUE(view->drops.empty());
  frame->focusView = nullptr;

  drop(data);
  EXPECT_EQ(1u, view->drops.size());
  data->Release();
}

// Views added later lie on top, so the order is `disabled`, `declining`, `view`. The first is
// skipped, the second is asked and refuses, and the third takes the drop. ProbeView records the
// refused offer too, hence one drop in `declining`.
TEST_F(DropTest, ViewsAreAskedTopDownUntilOneAccepts) {
  ProbeView* declining = new ProbeView(Rect{45, 35, 70, 55}, colorBlue);
  declining->acceptDrops = false;
  ProbeView* disabled = new ProbeView(Rect{45, 35, 70, 55}, colorGreen);
  disabled->setMouseEnabled(false);
  frame->addView(declining);
  frame->addView(disabled);
  TestData* data = TestData::text("who takes it");
  drop(data);
  EXPECT_TRUE(disabled->drops.empty());
  EXPECT_EQ(1u, declining->drops.size());
  EXPECT_EQ(1u, view->drops.size());

  // Nobody under the cursor: dropped silently.
  cursor = POINT{kHostX + 200, kHostY + 140};
  drop(data);
  // The count stays at one although the point passed to Drop is still over the view: the cursor at
  // (200, 140) decides where a drop lands.
  EXPECT_EQ(1u, view->drops.size());
  data->Release();
}

namespace {

// Ends the drag loop once the left button is up.
class TestSource : public IDropSource {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDropSource)) {
      *object = this;
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The source lives on the test's stack for the whole drag, so references are not counted.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // Escape is looked at first, so it cancels even while the button is held. Otherwise the drag
  // goes on until the left button bit disappears.
  HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD keys) override {
    if (escape) return DRAGDROP_S_CANCEL;
    return (keys & MK_LBUTTON) ? S_OK : DRAGDROP_S_DROP;
  }
  HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }
};

}  // namespace

// The frame's own target, noting when the drag loop has brought it the
// cursor, so the simulated user lets go only then.
class WatchedTarget : public FrameDropTarget {
 public:
  using FrameDropTarget::FrameDropTarget;
  HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL point, DWORD* effect) override {
    // Waits for the exact point, because a position reported on the way there would let the button
    // go too early.
    if (point.x == kHostX + 50 && point.y == kHostY + 40) over = true;
    return FrameDropTarget::DragOver(keys, point, effect);
  }
  // Written by the thread running the drag loop and read by the one moving the mouse, hence
  // atomic.
  std::atomic<bool> over{false};
};

// A whole drag through the system's drag loop, driven by real mouse input
// from a second thread while the loop runs on this one.
TEST_F(DropTest, RealDragOntoTheFrame) {
  // The frame's own target has to be withdrawn first, or registering the watched one would fail.
  frame->enableDropTarget(false);
  WatchedTarget* watched = new WatchedTarget(frame);
  watched->AddRef();
  ASSERT_EQ(S_OK, RegisterDragDrop(frame->window, watched));

  ASSERT_TRUE(moveCursorTo(kHostX + 200, kHostY + 140));
  INPUT down = {};
  down.type = INPUT_MOUSE;
  down.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  SendInput(1, &down, sizeof down);
  // Injected input takes effect later. If the drag began before the button counted as down,
  // TestSource would see no button and drop at once.
  ASSERT_TRUE(waitFor([] { return (GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0; }));

  std::thread user([&] {
    const DWORD start = GetTickCount();
    // Move onto the view and stay there, nudging, until the drag loop has
    // reported the position to the target (or 20 s have passed).
    for (int i = 0; !watched->over && GetTickCount() - start < 20000; ++i) {
      // Setting the same position again need not produce a mouse move, so odd rounds step to 51
      // and back to 50.
      SetCursorPos(kHostX + 50 + (i % 2), kHostY + 40);
      if (i % 2 == 1) SetCursorPos(kHostX + 50, kHostY + 40);
      Sleep(10);
    }
    INPUT up = {};
    up.type = INPUT_MOUSE;
    up.mi.dwFlags = MOUSEEVENTF_LEFTUP;
    // The button is released after a timeout as well; otherwise the drag loop would not end and
    // the test would hang.
    SendInput(1, &up, sizeof up);
  });
  TestData* data = TestData::text("dragged");
  TestSource source;
  DWORD effect = DROPEFFECT_NONE;
  // Blocks this thread until the drag ends, which is why the mouse is driven from another one.
  const HRESULT result = DoDragDrop(data, &source, DROPEFFECT_COPY | DROPEFFECT_MOVE, &effect);
  user.join();
  EXPECT_TRUE(watched->over);
  EXPECT_EQ(DRAGDROP_S_DROP, result);
  ASSERT_EQ(1u, view->drops.size());
  EXPECT_STREQ("dragged", view->drops[0].items[0].c_str());
  EXPECT_EQ(1, view->drops[0].kind) << "kind 1: text";
  data->Release();
  // OLE gives up its reference here, and the Release that follows gives up the test's own. The
  // registration has to end before TearDown deletes the frame.
  RevokeDragDrop(frame->window);
  watched->Release();
}
