/*
 * Drives a module's editor through real windows, mouse and key events, and judges it by its pixels
 * and by the requests it sent the host. The fixture loads the module and its bitmaps, OpenEditor
 * puts the editor into a HostWindow, the input helpers act on screen coordinates, and pictures
 * grabbed from the frame are compared with expected ones. Waiting goes through waitFor, which can
 * send idle requests between message pumps. A drag runs the other way round: the host's idle hook
 * calls DragScript::onIdle, which sends the next step. The recorded calls in TestHost::current()
 * are shared by these parts, so they must be cleared before a sequence is counted.
 */
#include "editor_test_support.h"

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <utility>

#include "tests/support/crash_exit.h"

namespace edtest {

namespace {

// The tests move the real cursor and press real buttons. Every program that
// shares the window system with this one (other GUI tests running at the
// same time) would see that input and could move the cursor under a drag, so
// the test runs on a desktop of its own, whose cursor and button state only
// it uses. A crash ends the program at once (tests/support/crash_exit.h).
struct ProgramSetup {
  // Runs during static initialisation, before main creates a window: SetThreadDesktop fails for a
  // thread that already owns windows or hooks. If no desktop can be created, the program stays on
  // the one it was started on.
  ProgramSetup() {
    endProgramOnCrash();
    char name[64];
    std::snprintf(name, sizeof name, "editor-tests-%lu", GetCurrentProcessId());
    HDESK desktop = CreateDesktopA(name, nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    if (desktop != nullptr) SetThreadDesktop(desktop);
    // Without this, Windows may scale coordinates on a high-DPI screen, and cursor positions and
    // grabbed pixels would no longer match one to one.
    SetProcessDPIAware();
  }
} programSetup;

}  // namespace

// ---- windows -----------------------------------------------------------------

HostWindow::HostWindow(int width, int height) {
  const char* hostClass =
      guitest::hostWindowClass("EditorTestHost", static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  // A popup without border or caption has its client area at the window's corner, so a frame point
  // plus kHostX, kHostY is its screen point. WS_CLIPCHILDREN keeps the host's own painting off the
  // editor.
  window_ = CreateWindowExA(WS_EX_TOPMOST, hostClass, "editor host",
                            WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, kHostX, kHostY, width, height,
                            nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  SetForegroundWindow(window_);
  SetActiveWindow(window_);
  pumpMessages();
}

// Destroying a window destroys its children too, so an editor must be closed before its host
// window goes.
HostWindow::~HostWindow() {
  DestroyWindow(window_);
  pumpMessages();
}

HWND HostWindow::frameWindow() const { return GetWindow(window_, GW_CHILD); }

// The idle request goes out before the condition is tested, so with a module the condition sees
// the result of at least one idle pass.
bool waitFor(const std::function<bool()>& condition, Module* idleTarget, int timeoutMs) {
  return guitest::waitFor(
      [&] {
        if (idleTarget != nullptr) {
          idleTarget->dispatch(kEditorIdle);
          pumpMessages();
        }
        return condition();
      },
      timeoutMs);
}

// ---- pictures ----------------------------------------------------------------

void Picture::copyFrom(const Picture& source, int sx, int sy, int w, int h, int x, int y) {
  BitBlt(dc(), x, y, w, h, source.dc(), sx, sy, SRCCOPY);
  // GDI may batch drawing calls; the flush completes them before pixels are read straight from
  // memory.
  GdiFlush();
}

// The caller owns the returned picture.
Picture* capture(HWND window, int width, int height) {
  Picture* p = new Picture(width, height);
  guitest::grabWindow(*p, window);
  return p;
}

// Copies the resource into a picture of the bitmap's own size, owned by the caller, which stays
// usable after the module is unloaded.
Picture* resourcePicture(HMODULE module, int id) {
  HBITMAP bitmap = LoadBitmapA(module, MAKEINTRESOURCEA(id));
  if (bitmap == nullptr) return nullptr;
  BITMAP info = {};
  GetObjectA(bitmap, sizeof info, &info);
  Picture* p = new Picture(info.bmWidth, info.bmHeight);
  HDC source = CreateCompatibleDC(p->dc());
  HGDIOBJ old = SelectObject(source, bitmap);
  BitBlt(p->dc(), 0, 0, info.bmWidth, info.bmHeight, source, 0, 0, SRCCOPY);
  // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
  // back first.
  SelectObject(source, old);
  DeleteDC(source);
  DeleteObject(bitmap);
  GdiFlush();
  return p;
}

void drawCentredText(Picture& target, const char* text, const RECT& box, int height, Rgb colour) {
  LOGFONTA f = {};
  // A negative height asks for the character height; a positive one would mean the cell height,
  // which includes internal leading, and give smaller letters.
  f.lfHeight = -height;
  f.lfWeight = FW_NORMAL;
  f.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
  f.lfClipPrecision = CLIP_STROKE_PRECIS;
  f.lfOutPrecision = OUT_STRING_PRECIS;
  f.lfQuality = DEFAULT_QUALITY;
  f.lfCharSet = ANSI_CHARSET;
  lstrcpyA(f.lfFaceName, "Arial");
  HFONT font = CreateFontIndirectA(&f);
  HGDIOBJ old = SelectObject(target.dc(), font);
  SetBkMode(target.dc(), TRANSPARENT);
  SetTextColor(target.dc(), RGB(colour.red, colour.green, colour.blue));
  // DrawTextA takes a writable rectangle, so it gets a copy of the caller's box.
  RECT r = box;
  // DT_NOPREFIX draws an ampersand as it stands instead of underlining the next letter.
  DrawTextA(target.dc(), text, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(target.dc(), old);
  DeleteObject(font);
  GdiFlush();
}

// Counts every differing pixel but describes just the first five, with positions in `a`. Text is
// appended to `detail`, so a caller that polls has to clear it between looks.
int countDifferences(const Picture& a, int ax, int ay, const Picture& b, int bx, int by, int w,
                     int h, std::string* detail) {
  int n = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Rgb p = a.at(ax + x, ay + y), q = b.at(bx + x, by + y);
      if (p == q) continue;
      if (detail != nullptr && n < 5) {
        char line[96];
        std::snprintf(line, sizeof line, " (%d,%d): (%d,%d,%d) vs (%d,%d,%d)", ax + x, ay + y,
                      p.red, p.green, p.blue, q.red, q.green, q.blue);
        *detail += line;
      }
      ++n;
    }
  return n;
}

// ---- input -------------------------------------------------------------------

bool sendMoveTo(int x, int y) {
  // Absolute coordinates run 0 .. 65535 over the screen; rounding up lands
  // exactly on the pixel.
  const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  INPUT in = {};
  in.type = INPUT_MOUSE;
  // On a screen 1920 wide, x = 100 gives 3413.33, rounded up to 3414, which maps back to 100.02
  // and so pixel 100; 3413 would map to 99.99 and land on 99.
  in.mi.dx = static_cast<LONG>((static_cast<long long>(x) * 65536 + w - 1) / w);
  in.mi.dy = static_cast<LONG>((static_cast<long long>(y) * 65536 + h - 1) / h);
  in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  SendInput(1, &in, sizeof in);
  // SendInput returns before the cursor has necessarily moved, hence the polling. The unsigned
  // tick difference stays right when the counter wraps.
  const DWORD start = GetTickCount();
  for (;;) {
    POINT p;
    GetCursorPos(&p);
    if (p.x == x && p.y == y) return true;
    if (GetTickCount() - start > 5000) return false;
    Sleep(1);
  }
}

// Without a move flag the event acts wherever the cursor is at that moment, so callers move first.
static void sendMouseFlag(DWORD flag) {
  INPUT in = {};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = flag;
  SendInput(1, &in, sizeof in);
}

void sendLeftDown() { sendMouseFlag(MOUSEEVENTF_LEFTDOWN); }
void sendLeftUp() { sendMouseFlag(MOUSEEVENTF_LEFTUP); }

bool pressLeft() {
  sendLeftDown();
  // The press message waits (not pumped) until this thread's button state
  // shows the button down, as the toolkit reads it live.
  const DWORD start = GetTickCount();
  for (;;) {
    // The high bit means the button is down now; the low bits are masked out because they do not
    // tell that.
    if ((GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0) return true;
    if (GetTickCount() - start > static_cast<DWORD>(kWaitMs)) return false;
    Sleep(1);
  }
}

// The release is sent even if the press was not taken, so a failed click does not leave the button
// held for what follows. The last pump lets the editor handle the release.
bool pressAt(int x, int y, const std::function<bool()>& pressTaken, Module* idleTarget) {
  if (!sendMoveTo(x, y)) return false;
  const bool taken = pressLeft() && waitFor(pressTaken, idleTarget);
  sendLeftUp();
  pumpMessages();
  return taken;
}

// Passes no idle target and does not itself pump after the release, unlike pressAt.
bool controlClickAt(int x, int y, const std::function<bool()>& pressTaken) {
  if (!sendMoveTo(x, y)) return false;
  // After the move: Wine lets held modifiers go around an injected move.
  if (!guitest::holdKey(VK_CONTROL)) return false;
  const bool taken = pressLeft() && waitFor(pressTaken, nullptr);
  sendLeftUp();
  guitest::releaseKey(VK_CONTROL);
  return taken;
}

// Press and release go in one SendInput call, so no other input can fall between them. It does not
// wait for the key to be handled.
void sendKey(WORD key) {
  INPUT in[2] = {};
  in[0].type = INPUT_KEYBOARD;
  in[0].ki.wVk = key;
  in[1].type = INPUT_KEYBOARD;
  in[1].ki.wVk = key;
  in[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, in, sizeof(INPUT));
}

// ---- OpenEditor --------------------------------------------------------------

OpenEditor::OpenEditor(Module& module) : module_(module) {
  EditorRectangle* r = nullptr;
  // Leaves ok_ false and window_ null, in which case host() and frame() return null.
  if (module.dispatch(kEditorRectangle, 0, 0, &r) != 1 || r == nullptr) return;
  width_ = r->right - r->left;
  height_ = r->bottom - r->top;
  window_ = new HostWindow(width_, height_);
  // Kept apart from ok_: an editor that accepted the open request but made no frame window still
  // has to be closed.
  open_ = module.dispatch(kEditorOpen, 0, 0, window_->handle()) == 1;
  ok_ = open_ && window_->frameWindow() != nullptr;
  if (ok_) settle();
}

// The editor is closed while its parent window still exists; deleting a null window_ does nothing.
OpenEditor::~OpenEditor() {
  close();
  delete window_;
}

void OpenEditor::settle() {
  // Forces the pending paint at once, so the wait below deals with what idle passes still
  // invalidate.
  UpdateWindow(frame());
  // Idle requests until the first paint is done and nothing waits to be drawn.
  waitFor([&] { return GetUpdateRect(frame(), nullptr, FALSE) == FALSE; }, &module_);
}

Picture* OpenEditor::grab() const { return capture(frame(), width_, height_); }

void OpenEditor::close() {
  if (!open_) return;
  // The effect may have been destroyed while its editor was open, as expectFaceGoesWithTheEffect
  // does; there is then nothing left to ask.
  if (module_.loaded()) module_.dispatch(kEditorClose);
  open_ = false;
  pumpMessages();
}

// ---- what a drag told the host ------------------------------------------------

DragScript::DragScript(OpenEditor& editor, std::vector<DragStep> path,
                       std::function<std::unique_ptr<Picture>(float)> expectedFor,
                       int stepTimeoutMs)
    : editor_(editor),
      path_(std::move(path)),
      expectedFor_(std::move(expectedFor)),
      stepTimeoutMs_(stepTimeoutMs) {}

// Looks at the latest change alone, so a value reported earlier and since replaced does not count.
bool DragScript::reported(float value) const {
  const std::vector<HostRequest> changes = TestHost::current().callsWithOpcode(kParameterChanged);
  return !changes.empty() && std::fabs(changes.back().opt - value) <= 1e-6f;
}

// For a path of two points, the first call sends point 0, a later one sends point 1 once value 0
// is reported, and another releases the button once value 1 is. step_ goes 0, 1, 2, 3, and 3 marks
// the drag as over; further calls still check the face. An empty path releases on the first call.
void DragScript::onIdle() {
  const std::vector<HostRequest> changes = TestHost::current().callsWithOpcode(kParameterChanged);
  if (!changes.empty()) {
    const float v = changes.back().opt;
    std::unique_ptr<Picture> shown(editor_.grab());
    std::unique_ptr<Picture> expected = expectedFor_(v);
    std::string where;
    if (countDifferences(*shown, 0, 0, *expected, 0, 0, expected->width(), expected->height(),
                         &where) != 0 &&
        followFailure.empty()) {
      followFailure = "at value " + std::to_string(v) + ":" + where;
    }
    // Counts failed checks too; it shows that the face was compared at all.
    ++followChecks;
  }
  if (step_ > path_.size()) return;  // released
  if (step_ > 0) {
    // The slider has not polled the point sent last: let its loop run on.
    const DragStep& last = path_[step_ - 1];
    if (!reported(last.value)) {
      // Within the timeout, wait for the next idle request. After it, note the first failure and
      // fall through to the next step, so the button is still released in the end.
      if (GetTickCount() - sentAt_ <= static_cast<DWORD>(stepTimeoutMs_)) return;
      if (stepFailure.empty()) {
        stepFailure = "the slider never reported " + std::to_string(last.value) + " for (" +
                      std::to_string(last.at.x) + ", " + std::to_string(last.at.y) + ")";
      }
    }
  }
  if (step_ < path_.size()) {
    const POINT next = path_[step_++].at;
    sendMoveTo(next.x, next.y);
    // Taken after sendMoveTo has returned, so the time the cursor needed is not charged to the
    // slider.
    sentAt_ = GetTickCount();
  } else {
    ++step_;
    sendLeftUp();
  }
}

namespace {

struct GestureCount {
  int begins = 0;
  int ends = 0;
  int changesInside = 0;   // parameter changes between a begin and its end
  int changesOutside = 0;  // and outside every gesture
};

// Counts the gesture requests and parameter changes among `calls`; each of
// them must name parameter 0, which is checked on the way.
GestureCount countGestures(const std::vector<HostRequest>& calls) {
  GestureCount count;
  // A flag, not a depth. Begin, change, change, end, change gives one begin, one end, two changes
  // inside and one outside.
  bool inside = false;
  for (const HostRequest& c : calls) {
    if (c.opcode == kGestureBegin) {
      ++count.begins;
      EXPECT_EQ(c.index, 0);
      inside = true;
    } else if (c.opcode == kGestureEnd) {
      ++count.ends;
      EXPECT_EQ(c.index, 0);
      inside = false;
    } else if (c.opcode == kParameterChanged) {
      EXPECT_EQ(c.index, 0);
      ++(inside ? count.changesInside : count.changesOutside);
    }
  }
  return count;
}

}  // namespace

// Counts everything the host has recorded, so its calls must be cleared before the drag. Requiring
// one follow check keeps a drag whose hook saw no change from passing on empty failure texts.
void expectOneGestureFollowed(const DragScript& drag) {
  const GestureCount gestures = countGestures(TestHost::current().calls());
  EXPECT_EQ(gestures.begins, 1);
  EXPECT_EQ(gestures.ends, 1);
  EXPECT_GE(gestures.changesInside, 2);
  EXPECT_EQ(gestures.changesOutside, 0);
  EXPECT_GE(drag.followChecks, 1);
  EXPECT_TRUE(drag.followFailure.empty()) << drag.followFailure;
  EXPECT_TRUE(drag.stepFailure.empty()) << drag.stepFailure;
}

// Each entry starts with a space, as in " 14:0", and a parameter change of 0.5 ends in
// "=0.500000". No calls give an empty string.
std::string describeHostCalls(const std::vector<HostRequest>& calls) {
  std::string text;
  for (const HostRequest& c : calls) {
    text += " " + std::to_string(c.opcode) + ":" + std::to_string(c.index);
    if (c.opcode == kParameterChanged) text += "=" + std::to_string(c.opt);
  }
  return text;
}

// ---- a second thread setting parameters ---------------------------------------

ParameterThread::ParameterThread(Module& module) : module_(module) {
  thread_ = std::thread([this] {
    // A fixed seed makes the sequence of values the same on every run.
    std::mt19937 random(9);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    while (!stopping_.load()) {
      const float v = unit(random);
      module_.setParameter(0, v);
      last_.store(v);
      // Counted last, so a call seen in calls_ has returned from setParameter and its value is
      // already in last_.
      calls_.fetch_add(1);
    }
  });
}

ParameterThread::~ParameterThread() { stop(); }

// Can be called again, as the destructor does after an explicit stop: a joined thread is no longer
// joinable. After the join, last_ is the final value set.
void ParameterThread::stop() {
  stopping_.store(true);
  if (thread_.joinable()) thread_.join();
}

bool ParameterThread::waitForMoreCalls() {
  // The call that ends the wait may have begun before this count was read, but it finished after.
  const long before = calls();
  return guitest::waitFor([&] { return calls() > before; });
}

int openAndCloseWhileSetting(Module& module, HostWindow& host, ParameterThread& setter,
                             int cycles) {
  int opened = 0;
  for (int i = 0; i < cycles; ++i) {
    EXPECT_TRUE(setter.waitForMoreCalls()) << "cycle " << i;
    if (module.dispatch(kEditorOpen, 0, 0, host.handle()) == 1 && host.frameWindow() != nullptr) {
      ++opened;
    }
    // Idle requests go on until the other thread has set values while the
    // editor was open and idling.
    const long before = setter.calls();
    EXPECT_TRUE(waitFor([&] { return setter.calls() > before; }, &module)) << "cycle " << i;
    module.dispatch(kEditorClose);
    pumpMessages();
  }
  return opened;
}

// ---- the fixture -----------------------------------------------------------------

void EditorTest::SetUp() {
  TestHost::current().clearCalls();
  // A hook left by an earlier test could refer to objects that went with that test.
  TestHost::current().onIdle = nullptr;
  module.reset(new Module(moduleName_));
  // A fatal failure here makes GoogleTest skip the test body, though TearDown still runs.
  ASSERT_TRUE(module->loaded()) << "dist/" << moduleName_ << ".dll did not load";
  for (int id = firstBitmap_; id < firstBitmap_ + 4; ++id) {
    bitmaps[id - firstBitmap_].reset(resourcePicture(module->library(), id));
    ASSERT_TRUE(bitmaps[id - firstBitmap_]) << "no bitmap resource " << id;
  }
}

// The hook goes first, so nothing the module does while unloading can reach the finished test's
// drag script. The button is released in case the test stopped in the middle of a press.
void EditorTest::TearDown() {
  TestHost::current().onIdle = nullptr;
  sendLeftUp();
  module.reset();
}

std::unique_ptr<Picture> EditorTest::expectedAboutPage(int aboutId, const char* version,
                                                       const RECT& box, int fontHeight) {
  Picture& about = bitmap(aboutId);
  std::unique_ptr<Picture> p(new Picture(about.width(), about.height()));
  // The text is drawn on a copy, so the stored bitmap stays as loaded.
  p->copyFrom(about, 0, 0, about.width(), about.height(), 0, 0);
  drawCentredText(*p, version, box, fontHeight, colorWhite);
  return p;
}

bool EditorTest::shows(OpenEditor& editor, const Picture& expected, std::string& detail) {
  std::unique_ptr<Picture> shown(editor.grab());
  // Cleared on each look, so after a timed-out wait it describes the last comparison alone.
  detail.clear();
  return countDifferences(*shown, 0, 0, expected, 0, 0, expected.width(), expected.height(),
                          &detail) == 0;
}

bool EditorTest::waitForPicture(OpenEditor& editor, const Picture& expected, std::string& detail) {
  return waitFor([&] { return shows(editor, expected, detail); }, module.get());
}

void EditorTest::expectEditorAndFaceSizes(int width, int height,
                                          const std::vector<BitmapSize>& sizes) {
  // An exact comparison: bits 0, 4 and 5 set and no others.
  EXPECT_EQ(module->record()->flagBits, 0x31u);
  EditorRectangle* r = nullptr;
  // A fatal failure returns from this function only; the calling test runs on.
  ASSERT_EQ(module->dispatch(kEditorRectangle, 0, 0, &r), 1);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->top, 0);
  EXPECT_EQ(r->left, 0);
  EXPECT_EQ(r->bottom, height);
  EXPECT_EQ(r->right, width);
  for (const BitmapSize& s : sizes) {
    // The id must be one of the four loaded, as bitmap() does not check its index.
    EXPECT_EQ(bitmap(s.id).width(), s.width) << s.id;
    EXPECT_EQ(bitmap(s.id).height(), s.height) << s.id;
  }
}

void EditorTest::expectAboutClicks(OpenEditor& editor, const Picture& about, POINT aboutArea,
                                   const Picture& face, POINT elsewhere, float amount) {
  // Limits the checks at the end to what the two clicks caused.
  TestHost::current().clearCalls();
  std::string detail;
  EXPECT_TRUE(pressAt(
      kHostX + aboutArea.x, kHostY + aboutArea.y,
      [&] { return shows(editor, about, detail); }, module.get()))
      << detail;

  // Anywhere on the page closes it; the face comes back in full.
  EXPECT_TRUE(pressAt(
      kHostX + elsewhere.x, kHostY + elsewhere.y, [&] { return shows(editor, face, detail); },
      module.get()))
      << detail;
  // The press was accepted with the button still down; this looks again after the release.
  EXPECT_TRUE(waitForPicture(editor, face, detail)) << detail;

  EXPECT_TRUE(TestHost::current().callsWithOpcode(kParameterChanged).empty());
  EXPECT_TRUE(TestHost::current().callsWithOpcode(kGestureBegin).empty());
  EXPECT_FLOAT_EQ(module->getParameter(0), amount);
}

void EditorTest::expectFaceGoesWithTheEffect(OpenEditor& editor) {
  // Saved beforehand, because editor.frame() looks the child up afresh and finds none once the
  // effect is gone.
  HWND frame = editor.frame();
  module->destroyEffect();
  EXPECT_FALSE(IsWindow(frame));
  // Makes the host repaint the area the editor covered, now without the effect behind it.
  InvalidateRect(editor.host(), nullptr, TRUE);
  UpdateWindow(editor.host());
  pumpMessages();
  EXPECT_TRUE(IsWindow(editor.host()));
  EXPECT_EQ(editor.frame(), nullptr);
}

}  // namespace edtest
