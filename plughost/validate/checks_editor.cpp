// Checks of the editor: in a top-level window of the validator's own,
// pumped by the check itself (message passes and idle requests, counted,
// never timed).
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <set>
#include <thread>

#include "framework/opcodes.h"
#include "plughost/validate/checks.h"
#include "plughost/validate/import_counter.h"

namespace validate {

namespace {

const char kHostWindowClass[] = "PlughostValidateHost";
constexpr int kCycles = 50;
constexpr int kIdleRounds = 100;

class HostWindow {
 public:
  ~HostWindow() {
    if (window_ != nullptr) DestroyWindow(window_);
  }
  // `apart`: at the bottom right of the screen, away from the windows of
  // the other checks (at the top left).
  bool create(CheckContext& ctx, int width, int height, bool apart = false) {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = kHostWindowClass;
    RegisterClassA(&windowClass);
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_CLIPCHILDREN;
    RECT frame = {0, 0, width, height};
    AdjustWindowRectEx(&frame, style, FALSE, 0);
    const int outerWidth = frame.right - frame.left;
    const int outerHeight = frame.bottom - frame.top;
    const int x = apart ? std::max(0, GetSystemMetrics(SM_CXSCREEN) - outerWidth) : 0;
    const int y = apart ? std::max(0, GetSystemMetrics(SM_CYSCREEN) - outerHeight) : 0;
    window_ = CreateWindowExA(WS_EX_TOPMOST, kHostWindowClass, "plughost validate", style, x, y, outerWidth,
                              outerHeight, nullptr, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
    if (window_ == nullptr) {
      ctx.skip("cannot create a window (Windows error %lu): no display", static_cast<unsigned long>(GetLastError()));
      return false;
    }
    ShowWindow(window_, SW_SHOW);
    SetForegroundWindow(window_);
    UpdateWindow(window_);
    return true;
  }
  HWND window() const { return window_; }
  // The host closes its window on its own, editor or not.
  void destroy() {
    if (window_ != nullptr) DestroyWindow(window_);
    window_ = nullptr;
  }

 private:
  HWND window_ = nullptr;
};

// Dispatches what is queued, then sends one idle request; `rounds` times.
void pump(Instance& instance, int rounds, bool idle = true) {
  for (int r = 0; r < rounds; ++r) {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    if (idle && instance.record() != nullptr) instance.dispatch(kEditorIdle);
  }
}

std::vector<HWND> childrenOf(HWND parent) {
  std::vector<HWND> children;
  for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    children.push_back(child);
  }
  return children;
}

struct WindowSearch {
  HMODULE module;
  int count;
};

BOOL CALLBACK countModuleWindow(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<WindowSearch*>(data);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process == GetCurrentProcessId() &&
      reinterpret_cast<HMODULE>(GetWindowLongPtrA(window, GWLP_HINSTANCE)) == search->module) {
    ++search->count;
  }
  return TRUE;
}

// Top-level windows of this process made by the module (its instance handle).
int moduleWindows(HMODULE module) {
  WindowSearch search{module, 0};
  EnumWindows(countModuleWindow, reinterpret_cast<LPARAM>(&search));
  return search.count;
}

HMODULE moduleOf(Instance& instance) {
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(instance.record()->dispatchEntry), &module);
  return module;
}

// Loads the module and makes the host window of the editor's size; false
// (with the check skipped or failed) when there is nothing to test.
bool prepareEditor(CheckContext& ctx, Instance& instance, HostWindow& host, EditorRectangle& bounds,
                   bool apart = false) {
  if (!ctx.display()) {
    ctx.skip("no display");
    return false;
  }
  if (!instance.load(ctx)) return false;
  EditorRectangle* pointer = nullptr;
  if ((instance.record()->flagBits & kFlagHasEditor) == 0 ||
      instance.dispatch(kEditorRectangle, 0, 0, &pointer) == 0 || pointer == nullptr) {
    ctx.skip("the module has no editor");
    return false;
  }
  bounds = *pointer;
  const int width = bounds.right - bounds.left;
  const int height = bounds.bottom - bounds.top;
  if (width <= 0 || height <= 0 || width > 4096 || height > 4096) {
    ctx.fail("editor rectangle %d x %d", width, height);
    return false;
  }
  return host.create(ctx, width, height, apart);
}

bool openEditor(CheckContext& ctx, Instance& instance, HostWindow& host) {
  if (instance.dispatch(kEditorOpen, 0, 0, host.window()) == 0) {
    ctx.fail("the editor did not open (the open request answered 0)");
    return false;
  }
  return true;
}

bool nothingLeft(CheckContext& ctx, HostWindow& host, HMODULE module, const char* after) {
  const std::size_t children = childrenOf(host.window()).size();
  const int topLevel = moduleWindows(module);
  if (children != 0 || topLevel != 0) {
    ctx.fail("%s: %lu child window%s of the host window and %d window%s of the module left behind", after,
             static_cast<unsigned long>(children), children == 1 ? "" : "s", topLevel, topLevel == 1 ? "" : "s");
    return false;
  }
  return true;
}

// A thread that sets parameters as fast as it can while the check runs.
class ParameterThread {
 public:
  ParameterThread(Instance& instance, uint32_t seed) {
    thread_ = std::thread([this, &instance, seed] {
      std::mt19937 random(seed);
      const int32_t parameters = instance.parameters();
      while (!stop_.load()) {
        if (parameters > 0) {
          instance.setParameter(static_cast<int32_t>(random() % parameters),
                                std::uniform_real_distribution<float>(0.0f, 1.0f)(random));
        }
        calls_.fetch_add(1);
      }
    });
  }
  ~ParameterThread() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  long calls() const { return calls_.load(); }

  // Sends idle requests (messages pumped, a host timer's pause between them)
  // until at least `rounds` of them have gone by and the thread has made
  // calls while they ran, however the machine schedules the two threads.
  // False when the thread did not run alongside within the time limit.
  bool idleAlongside(Instance& instance, int rounds) {
    constexpr DWORD kLimitMs = 30000;
    const DWORD start = GetTickCount();
    while (calls() == 0) {
      if (GetTickCount() - start > kLimitMs) return false;
      Sleep(1);
    }
    const long before = calls();
    for (int done = 0; done < rounds || calls() == before; ++done) {
      if (GetTickCount() - start > kLimitMs) return false;
      pump(instance, 1);
      Sleep(1);
    }
    return true;
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<long> calls_{0};
  std::thread thread_;
};

// Drop-target registrations the module made and gave back, counted through
// its imports of RegisterDragDrop and RevokeDragDrop (a call that failed
// registered or revoked nothing).
using RegisterDragDropFunction = HRESULT(WINAPI*)(HWND, IDropTarget*);
using RevokeDragDropFunction = HRESULT(WINAPI*)(HWND);
RegisterDragDropFunction gRegisterDragDrop = nullptr;
RevokeDragDropFunction gRevokeDragDrop = nullptr;
std::atomic<long> gRegistrations{0};
std::atomic<long> gRevocations{0};

HRESULT WINAPI countedRegisterDragDrop(HWND window, IDropTarget* target) {
  const HRESULT result = gRegisterDragDrop(window, target);
  if (SUCCEEDED(result)) gRegistrations.fetch_add(1);
  return result;
}

HRESULT WINAPI countedRevokeDragDrop(HWND window) {
  const HRESULT result = gRevokeDragDrop(window);
  if (SUCCEEDED(result)) gRevocations.fetch_add(1);
  return result;
}

// The COM state of the calling thread, found by asking for an apartment and
// giving back what that call took.
enum class ComState { kNone, kApartment, kMultithreaded };

ComState comStateOfThisThread() {
  const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (result == RPC_E_CHANGED_MODE) return ComState::kMultithreaded;
  if (SUCCEEDED(result)) CoUninitialize();
  return result == S_OK ? ComState::kNone : ComState::kApartment;
}

const char* comStateText(ComState state) {
  switch (state) {
    case ComState::kNone: return "not initialised";
    case ComState::kApartment: return "initialised (single-threaded apartment)";
    case ComState::kMultithreaded: return "initialised (multithreaded)";
  }
  return "";
}

constexpr int kDestroyedFirstRounds = 3;

}  // namespace

void checkEditorRectangle(CheckContext& ctx) {
  Instance instance;
  HostWindow host;
  EditorRectangle bounds{};
  if (!prepareEditor(ctx, instance, host, bounds)) return;
  ctx.step("opening the editor");
  if (!openEditor(ctx, instance, host)) return;
  pump(instance, 5);
  const std::vector<HWND> children = childrenOf(host.window());
  const int width = bounds.right - bounds.left;
  const int height = bounds.bottom - bounds.top;
  if (children.empty()) {
    ctx.fail("the open editor made no child window in the host's window");
  } else {
    RECT client = {};
    GetClientRect(children[0], &client);
    if (client.right - client.left != width || client.bottom - client.top != height) {
      ctx.fail("rectangle %d x %d, the editor's window has a client area of %ld x %ld", width, height,
               static_cast<long>(client.right - client.left), static_cast<long>(client.bottom - client.top));
    }
  }
  ctx.step("closing the editor");
  instance.dispatch(kEditorClose);
  pump(instance, 2, false);
  ctx.figure("%d x %d, the editor window's client size", width, height);
}

void checkEditorCycles(CheckContext& ctx) {
  Instance instance;
  HostWindow host;
  EditorRectangle bounds{};
  if (!prepareEditor(ctx, instance, host, bounds)) return;
  const HMODULE module = moduleOf(instance);
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    ctx.step("open/close cycle %d of %d", cycle + 1, kCycles);
    if (!openEditor(ctx, instance, host)) return;
    pump(instance, 2);
    instance.dispatch(kEditorClose);
    pump(instance, 1, false);
  }
  if (nothingLeft(ctx, host, module, "after 50 open/close cycles")) {
    ctx.figure("%d open/close cycles, no window left behind", kCycles);
  }
}

void checkEditorSecondOpen(CheckContext& ctx) {
  Instance instance;
  HostWindow host;
  EditorRectangle bounds{};
  if (!prepareEditor(ctx, instance, host, bounds)) return;
  const HMODULE module = moduleOf(instance);
  ctx.step("opening the editor");
  if (!openEditor(ctx, instance, host)) return;
  pump(instance, 3);
  ctx.step("opening the editor a second time without closing it");
  instance.dispatch(kEditorOpen, 0, 0, host.window());
  pump(instance, 3);
  ctx.step("closing the editor");
  instance.dispatch(kEditorClose);
  pump(instance, 2, false);
  if (nothingLeft(ctx, host, module, "after a second open and one close")) {
    ctx.figure("a second open without close, then one close: no window left behind");
  }
}

void checkEditorDestroyOpen(CheckContext& ctx) {
  Instance instance;
  HostWindow host;
  EditorRectangle bounds{};
  if (!prepareEditor(ctx, instance, host, bounds)) return;
  const HMODULE module = moduleOf(instance);
  ctx.step("opening the editor");
  if (!openEditor(ctx, instance, host)) return;
  pump(instance, 3);
  ctx.step("destroying the effect with the editor open");
  instance.close();
  pump(instance, 3, false);
  if (nothingLeft(ctx, host, module, "after destroying the effect with its editor open")) {
    ctx.figure("effect destroyed with the editor open: no window left behind");
  }
}

void checkEditorThreadIdle(CheckContext& ctx) {
  Instance instance;
  HostWindow host;
  EditorRectangle bounds{};
  if (!prepareEditor(ctx, instance, host, bounds)) return;
  ctx.step("opening the editor");
  if (!openEditor(ctx, instance, host)) return;
  ctx.step("idle passes while a second thread sets parameters");
  ParameterThread thread(instance, ctx.seed());
  const bool alongside = thread.idleAlongside(instance, kIdleRounds);
  thread.stop();
  if (!alongside) ctx.fail("the second thread never ran alongside the idle passes");
  ctx.step("closing the editor");
  instance.dispatch(kEditorClose);
  pump(instance, 2, false);
  ctx.figure("%d idle passes alongside %ld parameter changes from a second thread", kIdleRounds, thread.calls());
}

void checkEditorThreadOpenClose(CheckContext& ctx) {
  Instance instance;
  HostWindow host;
  EditorRectangle bounds{};
  if (!prepareEditor(ctx, instance, host, bounds)) return;
  ParameterThread thread(instance, ctx.seed());
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    ctx.step("open/close cycle %d of %d while a second thread sets parameters", cycle + 1, kCycles);
    if (!openEditor(ctx, instance, host)) break;
    if (!thread.idleAlongside(instance, 2)) {
      ctx.fail("the second thread never ran alongside the open editor in cycle %d", cycle + 1);
      break;
    }
    instance.dispatch(kEditorClose);
    pump(instance, 1, false);
  }
  thread.stop();
  ctx.figure("%d open/close cycles alongside %ld parameter changes from a second thread", kCycles, thread.calls());
}

void checkEditorScreenshot(CheckContext& ctx) {
  Instance instance;
  HostWindow host;
  EditorRectangle bounds{};
  if (!prepareEditor(ctx, instance, host, bounds, true)) return;
  ctx.step("opening the editor");
  if (!openEditor(ctx, instance, host)) return;
  pump(instance, 10);
  const std::vector<HWND> children = childrenOf(host.window());
  HWND surface = children.empty() ? host.window() : children[0];
  RedrawWindow(surface, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  pump(instance, 5);
  const int width = bounds.right - bounds.left;
  const int height = bounds.bottom - bounds.top;
  ctx.step("reading the editor's pixels");
  HDC source = GetDC(surface);
  HDC memory = CreateCompatibleDC(source);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(source, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  std::set<uint32_t> colours;
  if (bitmap != nullptr && memory != nullptr) {
    HGDIOBJ previous = SelectObject(memory, bitmap);
    // The host window stays on top, apart from the other checks' windows
    // (and no other check reading the screen runs meanwhile), so the
    // screen shows what the editor drew.
    BitBlt(memory, 0, 0, width, height, source, 0, 0, SRCCOPY);
    GdiFlush();
    const auto* pixel = static_cast<const uint32_t*>(bits);
    for (int i = 0; i < width * height && colours.size() < 64; ++i) colours.insert(pixel[i] & 0xFFFFFFu);
    SelectObject(memory, previous);
  }
  if (bitmap != nullptr) DeleteObject(bitmap);
  if (memory != nullptr) DeleteDC(memory);
  ReleaseDC(surface, source);
  instance.dispatch(kEditorClose);
  pump(instance, 2, false);
  if (colours.size() < 2) {
    ctx.fail("the open editor's %d x %d pixels are blank (%lu colour%s)", width, height,
             static_cast<unsigned long>(colours.size()), colours.size() == 1 ? "" : "s");
    return;
  }
  ctx.figure("%d x %d, %s%lu colours", width, height, colours.size() >= 64 ? "at least " : "",
             static_cast<unsigned long>(colours.size()));
}

void checkEditorHostWindowDestroyedFirst(CheckContext& ctx) {
  const ComState before = comStateOfThisThread();
  long registrations = 0;
  {
    Instance instance;
    HostWindow host;
    EditorRectangle bounds{};
    if (!prepareEditor(ctx, instance, host, bounds)) return;
    const HMODULE module = moduleOf(instance);
    const ComState afterMain = comStateOfThisThread();
    if (afterMain != before) {
      ctx.fail("main left the host thread's COM %s; it was %s", comStateText(afterMain), comStateText(before));
    }
    const void* entry = reinterpret_cast<const void*>(instance.record()->dispatchEntry);
    gRegisterDragDrop = reinterpret_cast<RegisterDragDropFunction>(
        replaceImport(entry, "RegisterDragDrop", reinterpret_cast<void*>(countedRegisterDragDrop)));
    gRevokeDragDrop = reinterpret_cast<RevokeDragDropFunction>(
        replaceImport(entry, "RevokeDragDrop", reinterpret_cast<void*>(countedRevokeDragDrop)));
    const int width = bounds.right - bounds.left;
    const int height = bounds.bottom - bounds.top;
    for (int round = 1; round <= kDestroyedFirstRounds; ++round) {
      ctx.step("opening the editor (round %d of %d)", round, kDestroyedFirstRounds);
      if (round > 1 && !host.create(ctx, width, height)) return;
      if (!openEditor(ctx, instance, host)) return;
      pump(instance, 3);
      ctx.step("destroying the host's window with the editor open (round %d of %d)", round, kDestroyedFirstRounds);
      host.destroy();
      pump(instance, 2);
      ctx.step("closing the editor after its window was destroyed (round %d of %d)", round, kDestroyedFirstRounds);
      instance.dispatch(kEditorClose);
      pump(instance, 1, false);
    }
    ctx.step("destroying the effect");
    instance.close();
    pump(instance, 1, false);
    registrations = gRegistrations.load();
    const long left = registrations - gRevocations.load();
    if (gRegisterDragDrop != nullptr && left > 0) {
      ctx.fail("%ld of %ld drop-target registrations left with OLE after %d rounds of the host's window destroyed "
               "before the editor closed",
               left, registrations, kDestroyedFirstRounds);
    }
    const int topLevel = moduleWindows(module);
    if (topLevel != 0) ctx.fail("%d window%s of the module left behind", topLevel, topLevel == 1 ? "" : "s");
    ctx.step("unloading the module");
  }
  const ComState afterUnload = comStateOfThisThread();
  if (afterUnload != before) {
    ctx.fail("after unloading, the host thread's COM is %s; it was %s", comStateText(afterUnload),
             comStateText(before));
  }
  if (gRegisterDragDrop == nullptr) {
    ctx.figure("%d rounds of the host's window destroyed first; the module imports no RegisterDragDrop",
               kDestroyedFirstRounds);
  } else {
    ctx.figure("%d rounds of the host's window destroyed first: %ld drop-target registrations, all revoked; "
               "the host thread's COM left %s",
               kDestroyedFirstRounds, registrations, comStateText(before));
  }
}

}  // namespace validate
