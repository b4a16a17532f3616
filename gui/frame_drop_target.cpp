/*
 * Receives OLE drags for a frame window. DragEnter checks the offered formats and remembers the
 * answer, which DragOver turns into the cursor effect. Drop fetches the data itself, preferring
 * text to a file list, turns it into an array of char pointers and passes that to the frame's
 * onDrop with the current cursor position. File names go through resolveShortcut first. The items
 * are lent for the length of the call: the storage medium and the copied names are freed as soon
 * as onDrop returns.
 */
#include "gui/frame_drop_target.h"

#include <shellapi.h>
#include <shlobj.h>
#include <shlguid.h>

#include <cstdlib>
#include <cstring>

#include "gui/frame.h"

namespace {

constexpr int kNameCapacity = 1024;

// Describes data in a global memory block; the index -1 stands for the whole content. Asking and
// fetching both use it, so they agree on the format.
FORMATETC formatOf(CLIPFORMAT format) {
  FORMATETC f;
  f.cfFormat = format;
  f.ptd = nullptr;
  f.dwAspect = DVASPECT_CONTENT;
  f.lindex = -1;
  f.tymed = TYMED_HGLOBAL;
  return f;
}

// The medium belongs to the receiver after GetData. When it names a release object, that object
// frees the memory, and calling GlobalFree too would free it twice.
void releaseMedium(STGMEDIUM& medium) {
  if (medium.pUnkForRelease != nullptr) {
    medium.pUnkForRelease->Release();
  } else if (medium.hGlobal != nullptr) {
    GlobalFree(medium.hGlobal);
  }
}

}  // namespace

void resolveShortcut(char* name) {
  // Only the last extension counts: "a.lnk" is resolved, "a.lnk.txt" is not.
  const char* dot = std::strrchr(name, '.');
  if (dot == nullptr || _stricmp(dot, ".lnk") != 0) return;

  IShellLinkA* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                              reinterpret_cast<void**>(&link))) ||
      link == nullptr) {
    return;
  }
  IPersistFile* file = nullptr;
  // The shell link is loaded from disk through its IPersistFile side, which takes a wide path,
  // hence the conversion below.
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
      file != nullptr) {
    WCHAR wideName[2048];
    if (MultiByteToWideChar(CP_ACP, 0, name, -1, wideName, 2048) != 0 &&
        SUCCEEDED(file->Load(wideName, STGM_READ)) &&
        // No user interface, any match, at most 500 ms of searching.
        SUCCEEDED(link->Resolve(nullptr, 0x01F40003))) {
      WIN32_FIND_DATAA found;
      char target[kNameCapacity];
      // S_FALSE means the link has no path: keep the name then.
      if (link->GetPath(target, kNameCapacity, &found, SLGP_SHORTPATH) == S_OK &&
          target[0] != '\0') {
        // Some shell implementations hand back the long form even when asked
        // for the short one; converting again is harmless where it is short.
        char shortForm[kNameCapacity];
        const DWORD length = GetShortPathNameA(target, shortForm, kNameCapacity);
        // On success the length excludes the terminator, so length + 1 bytes are copied. If the
        // buffer is too small, the call returns the size it needs, which fails this test and
        // leaves target as GetPath gave it.
        if (length != 0 && length < static_cast<DWORD>(kNameCapacity)) {
          std::memcpy(target, shortForm, length + 1);
        }
        // Copies the full 1024 bytes, so the caller's buffer must be that large however short the
        // name is.
        std::memcpy(name, target, kNameCapacity);
      }
    }
    file->Release();
  }
  link->Release();
}

// The count starts at 0, so the creator has to call AddRef before passing the object on; otherwise
// the first matched AddRef and Release would delete it.
FrameDropTarget::FrameDropTarget(Frame* owner) : refCount(0), accepting(false), frame(owner) {}

FrameDropTarget::~FrameDropTarget() = default;

HRESULT STDMETHODCALLTYPE FrameDropTarget::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualIID(iid, IID_IDropTarget) || IsEqualIID(iid, IID_IUnknown)) {
    *object = static_cast<IDropTarget*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE FrameDropTarget::AddRef() { return static_cast<ULONG>(++refCount); }

ULONG STDMETHODCALLTYPE FrameDropTarget::Release() {
  const int32_t remaining = --refCount;
  if (remaining <= 0) delete this;
  return static_cast<ULONG>(remaining < 0 ? 0 : remaining);
}

HRESULT STDMETHODCALLTYPE FrameDropTarget::DragEnter(IDataObject* data, DWORD keyState,
                                                     POINTL point, DWORD* effect) {
  // Kept for the whole drag, because DragOver is not given the data object and cannot ask again.
  accepting = false;
  if (data != nullptr) {
    FORMATETC text = formatOf(CF_TEXT);
    FORMATETC files = formatOf(CF_HDROP);
    // Either format is enough. S_FALSE would pass a SUCCEEDED test, so the result is compared with
    // S_OK.
    accepting = data->QueryGetData(&text) == S_OK || data->QueryGetData(&files) == S_OK;
  }
  if (!accepting) {
    if (effect != nullptr) *effect = DROPEFFECT_NONE;
    return S_OK;
  }
  return DragOver(keyState, point, effect);
}

HRESULT STDMETHODCALLTYPE FrameDropTarget::DragOver(DWORD keyState, POINTL, DWORD* effect) {
  if (effect != nullptr) {
    if (!accepting) {
      *effect = DROPEFFECT_NONE;
    } else {
      *effect = (keyState & MK_CONTROL) ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
    }
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FrameDropTarget::DragLeave() { return S_OK; }

HRESULT STDMETHODCALLTYPE FrameDropTarget::Drop(IDataObject* data, DWORD, POINTL, DWORD*) {
  if (data == nullptr || frame == nullptr) return DragLeave();

  STGMEDIUM medium;
  // Zeroed before each GetData, so that the handle and release pointer tested below are null
  // unless the source filled them in.
  std::memset(&medium, 0, sizeof medium);
  FORMATETC text = formatOf(CF_TEXT);
  FORMATETC files = formatOf(CF_HDROP);
  bool isText = true;
  if (FAILED(data->GetData(&text, &medium))) {
    std::memset(&medium, 0, sizeof medium);
    isText = false;
    if (FAILED(data->GetData(&files, &medium))) return DragLeave();
  }
  // Nothing to read, but a release object may still have been handed over and needs its Release.
  if (medium.hGlobal == nullptr) {
    if (medium.pUnkForRelease != nullptr) medium.pUnkForRelease->Release();
    return DragLeave();
  }

  Point where;
  if (isText) {
    char* block = static_cast<char*>(GlobalLock(medium.hGlobal));
    // This is the size of the allocation, which can be larger than the text, so a view should look
    // for the terminator within it.
    const SIZE_T size = GlobalSize(medium.hGlobal);
    if (block != nullptr && size != 0) {
      // The count of a text drop is the size of its block in bytes.
      char* items[1] = {block};
      // The frame works out the point in its own window coordinates, so the screen point passed to
      // Drop is not used.
      frame->cursorPosition(where);
      frame->onDrop(items, static_cast<int32_t>(size), kDropText, where);
    }
    GlobalUnlock(medium.hGlobal);
    releaseMedium(medium);
    return DragLeave();
  }

  HDROP drop = static_cast<HDROP>(medium.hGlobal);
  // The index 0xFFFFFFFF asks for the number of files instead of a name.
  const UINT names = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
  if (names == 0) {
    releaseMedium(medium);
    return DragLeave();
  }
  char** list = static_cast<char**>(std::malloc(sizeof(char*) * names));
  // Counts the names really copied. Entries that cannot be read or allocated are skipped without
  // leaving gaps, so stored may be less than names.
  int32_t stored = 0;
  if (list != nullptr) {
    for (UINT i = 0; i < names; ++i) {
      char name[kNameCapacity];
      if (DragQueryFileA(drop, i, name, kNameCapacity) == 0) continue;
      resolveShortcut(name);
      // Each copy has the full buffer size, not just the length of its name.
      char* copy = static_cast<char*>(std::malloc(kNameCapacity));
      if (copy == nullptr) continue;
      std::memcpy(copy, name, kNameCapacity);
      list[stored++] = copy;
    }
    frame->cursorPosition(where);
    frame->onDrop(list, stored, kDropFiles, where);
    // The views have finished with the names by now; one that needs a path later must have made
    // its own copy during onDrop.
    for (int32_t i = 0; i < stored; ++i) std::free(list[i]);
    std::free(list);
  }
  releaseMedium(medium);
  return DragLeave();
}
