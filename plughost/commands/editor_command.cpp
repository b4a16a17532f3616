// plughost editor: the module's editor in a top-level window of the host's
// own, with idle calls from a timer, optional scripted mouse input and a
// screenshot of the editor's pixels.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "framework/opcodes.h"
#include "plughost/commands/commands.h"
#include "plughost/core/file_commit.h"
#include "plughost/core/plugin_host.h"
#include "plughost/core/png_file.h"
#include "plughost/core/user_paths.h"

namespace {

// Why Wine gave no window. Without a display the cure is a virtual one;
// with one, the Wine server in use was started without it (by another run
// of the prefix) and is bound to none.
std::string noWindowReason() {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    return "cannot open a window: no display (on Linux, run the editor under xvfb-run -a)";
  }
  return std::string("cannot open a window on display ") + display +
         ": the Wine server of this prefix was started without a display by another program that still "
         "runs (bin/plughost gives each display a prefix of its own; or wait for the other program to end)";
}

constexpr UINT kGesturesDone = WM_APP + 1;
constexpr UINT kGesturesFailed = WM_APP + 2;
constexpr UINT kActivate = WM_APP + 3;
constexpr UINT_PTR kIdleTimer = 1;
constexpr UINT kIdleMilliseconds = 20;
// How long the script waits for the window to take one input event before
// it gives up; generous, for a loaded machine.
constexpr DWORD kResponseTimeoutMs = 20000;
// Passes of the interface thread to wait after each input event (timer ticks
// in the message loop, host-idle requests inside a control's drag loop). A
// drag loop computes its value from the position read one pass earlier, so
// three passes make sure it has seen the event.
constexpr uint32_t kPassesPerEvent = 3;
constexpr DWORD kActivationWaitMs = 5000;
// Under Wine a thread that has read the button as released keeps that
// answer for 50 ms, and the editor reads the button right after a press
// arrives: a press that follows other input on the interface thread more
// closely than that can be read as no press at all. So presses wait this
// long after the event before them.
constexpr DWORD kPressSpacingMs = 120;
const char kWindowClass[] = "PlughostEditorWindow";

struct EditorSession {
  PluginHost* host = nullptr;
  const Options* options = nullptr;
  CommandOutput* output = nullptr;
  HWND window = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  bool editorOpen = false;
  bool inIdle = false;
  // Counts passes of the interface thread; read by the script thread.
  std::atomic<uint32_t> passes{0};
  std::atomic<bool> quitting{false};
  // Written on the interface thread only.
  std::string error;
  int status = kExitOk;
};

void runIdle(EditorSession& session) {
  session.passes.fetch_add(1);
  if (!session.editorOpen || session.inIdle) return;
  session.inIdle = true;
  session.host->dispatch(kEditorIdle);
  session.inIdle = false;
}

void closeEditor(EditorSession& session) {
  if (session.window != nullptr) KillTimer(session.window, kIdleTimer);
  if (session.editorOpen) {
    session.editorOpen = false;
    session.host->dispatch(kEditorClose);
  }
}

void finish(EditorSession& session, const std::string& error) {
  if (!error.empty() && session.error.empty()) {
    session.error = error;
    session.status = kExitFailed;
  }
  session.quitting = true;
  closeEditor(session);
  if (session.window != nullptr) DestroyWindow(session.window);
}

// The window the editor drew into: the module's child window when there is
// one, otherwise the host window's client area.
HWND editorSurface(HWND window) {
  HWND child = GetWindow(window, GW_CHILD);
  return child != nullptr ? child : window;
}

bool captureEditor(EditorSession& session, std::string& error) {
  // Let pending redraws happen before the pixels are read.
  runIdle(session);
  HWND surface = editorSurface(session.window);
  UpdateWindow(surface);
  const int32_t width = session.width;
  const int32_t height = session.height;

  HDC source = GetDC(surface);
  HDC memory = CreateCompatibleDC(source);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(source, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool ok = bitmap != nullptr && memory != nullptr;
  if (ok) {
    HGDIOBJ previous = SelectObject(memory, bitmap);
    ok = BitBlt(memory, 0, 0, width, height, source, 0, 0, SRCCOPY) != 0;
    GdiFlush();
    SelectObject(memory, previous);
  }
  std::vector<uint8_t> rgb;
  if (ok) {
    rgb.resize(static_cast<std::size_t>(width) * height * 3);
    const uint8_t* pixel = static_cast<const uint8_t*>(bits);
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i) {
      rgb[i * 3 + 0] = pixel[i * 4 + 2];
      rgb[i * 3 + 1] = pixel[i * 4 + 1];
      rgb[i * 3 + 2] = pixel[i * 4 + 0];
    }
  }
  if (bitmap != nullptr) DeleteObject(bitmap);
  if (memory != nullptr) DeleteDC(memory);
  ReleaseDC(surface, source);
  if (!ok) {
    error = "cannot read the editor's pixels";
    return false;
  }
  const std::string& path = session.options->screenshot;
  const std::string temporary = temporaryName(path);
  if (!writePng(temporary, width, height, rgb.data(), error)) {
    error = path + ": " + error;
    std::remove(temporary.c_str());
    return false;
  }
  if (!commitFile(temporary, path, error)) return false;
  session.output->out << "screenshot " << width << " x " << height << " -> " << shownPath(path) << "\n"
                      << std::flush;
  return true;
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* session = reinterpret_cast<EditorSession*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (session == nullptr) return DefWindowProcA(window, message, wParam, lParam);
  switch (message) {
    case WM_TIMER:
      if (wParam == kIdleTimer) runIdle(*session);
      return 0;
    case kGesturesDone: {
      if (session->options->screenshot.empty()) return 0;
      std::string error;
      captureEditor(*session, error);
      finish(*session, error);
      return 0;
    }
    case kActivate:
      SetForegroundWindow(window);
      return 0;
    case kGesturesFailed:
      finish(*session, "the editor did not respond to the scripted input");
      return 0;
    case WM_CLOSE:
      finish(*session, std::string());
      return 0;
    case WM_DESTROY:
      session->window = nullptr;
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

// Waits until the interface thread has made `count` more passes.
bool waitForPasses(EditorSession& session, uint32_t count) {
  const uint32_t start = session.passes.load();
  const DWORD began = GetTickCount();
  while (session.passes.load() - start < count) {
    if (session.quitting) return false;
    if (GetTickCount() - began > kResponseTimeoutMs) return false;
    Sleep(2);
  }
  return true;
}

// One mouse event at a screen point, as real input: absolute coordinates
// over the primary screen.
void sendMouse(int32_t x, int32_t y, DWORD buttons) {
  const int32_t screenWidth = GetSystemMetrics(SM_CXSCREEN);
  const int32_t screenHeight = GetSystemMetrics(SM_CYSCREEN);
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  if (x >= screenWidth) x = screenWidth - 1;
  if (y >= screenHeight) y = screenHeight - 1;
  INPUT input = {};
  input.type = INPUT_MOUSE;
  // Rounded up, so that the system's mapping back (truncating) lands on the pixel.
  input.mi.dx = static_cast<LONG>((static_cast<int64_t>(x) * 65536 + screenWidth - 1) / screenWidth);
  input.mi.dy = static_cast<LONG>((static_cast<int64_t>(y) * 65536 + screenHeight - 1) / screenHeight);
  input.mi.dwFlags = MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE | buttons;
  SendInput(1, &input, sizeof(INPUT));
  POINT now;
  if (GetCursorPos(&now) && (now.x != x || now.y != y)) SetCursorPos(x, y);
  // The system takes the button's new state over when the interface thread
  // receives the event; reading it back here waits for that.
  if (buttons & (MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_LEFTUP)) {
    const bool down = (buttons & MOUSEEVENTF_LEFTDOWN) != 0;
    const DWORD began = GetTickCount();
    while (((GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0) != down && GetTickCount() - began < kResponseTimeoutMs) {
      Sleep(1);
    }
  }
}

// The script thread: plays the --click and --drag gestures while the
// interface thread runs the message loop, then asks for the screenshot.
void playGestures(EditorSession& session, HWND window) {
  if (!waitForPasses(session, kPassesPerEvent + 1)) {
    if (!session.quitting) PostMessageA(window, kGesturesFailed, 0, 0);
    return;
  }
  // Input should meet an active window: activation caused by the first
  // press would otherwise happen in the middle of the script. A system that
  // refuses to bring the window forward still gets the script, a little
  // later.
  const DWORD began = GetTickCount();
  while (GetForegroundWindow() != window && GetTickCount() - began < kActivationWaitMs && !session.quitting) {
    PostMessageA(window, kActivate, 0, 0);
    waitForPasses(session, 1);
  }
  if (!waitForPasses(session, kPassesPerEvent)) {
    if (!session.quitting) PostMessageA(window, kGesturesFailed, 0, 0);
    return;
  }
  POINT origin = {0, 0};
  ClientToScreen(editorSurface(window), &origin);
  DWORD lastEvent = GetTickCount();
  for (const Gesture& gesture : session.options->gestures) {
    const int32_t x0 = origin.x + gesture.x0;
    const int32_t y0 = origin.y + gesture.y0;
    const int32_t x1 = origin.x + gesture.x1;
    const int32_t y1 = origin.y + gesture.y1;
    struct Step {
      int32_t x, y;
      DWORD buttons;
    };
    std::vector<Step> steps = {{x0, y0, 0}, {x0, y0, MOUSEEVENTF_LEFTDOWN}};
    if (gesture.drag) {
      const int32_t distance = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
      const int32_t count = std::max(1, std::min(16, distance / 8));
      for (int32_t i = 1; i <= count; ++i) {
        steps.push_back({x0 + (x1 - x0) * i / count, y0 + (y1 - y0) * i / count, 0});
      }
    }
    steps.push_back({x1, y1, MOUSEEVENTF_LEFTUP});
    for (const Step& step : steps) {
      if (step.buttons & MOUSEEVENTF_LEFTDOWN) {
        while (GetTickCount() - lastEvent < kPressSpacingMs) Sleep(5);
      }
      sendMouse(step.x, step.y, step.buttons);
      lastEvent = GetTickCount();
      if (!waitForPasses(session, kPassesPerEvent)) {
        if (!session.quitting) PostMessageA(window, kGesturesFailed, 0, 0);
        return;
      }
    }
  }
  if (!waitForPasses(session, kPassesPerEvent)) {
    if (!session.quitting) PostMessageA(window, kGesturesFailed, 0, 0);
    return;
  }
  PostMessageA(window, kGesturesDone, 0, 0);
}

std::string baseName(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int runEditor(const Options& options, CommandOutput& output, std::string& error) {
  PluginHost host;
  if (!loadModule(host, options, output, error)) return kExitUnreadable;
  if (!applyParameterSettings(host, options.settings, error)) return kExitUsage;

  EditorRectangle* bounds = nullptr;
  if (host.dispatch(kEditorRectangle, 0, 0, &bounds) == 0 || bounds == nullptr) {
    error = options.module + ": the module has no editor";
    return kExitUsage;
  }
  EditorSession session;
  session.host = &host;
  session.options = &options;
  session.output = &output;
  session.width = bounds->right - bounds->left;
  session.height = bounds->bottom - bounds->top;
  if (session.width <= 0 || session.height <= 0 || session.width > 8192 || session.height > 8192) {
    error = options.module + ": the editor rectangle is " + std::to_string(session.width) + " x " +
            std::to_string(session.height);
    return kExitFailed;
  }
  // A scripted point outside the editor reaches the host's window or the
  // desktop instead: said before the window opens.
  for (const Gesture& gesture : options.gestures) {
    for (const auto& point : {std::make_pair(gesture.x0, gesture.y0), std::make_pair(gesture.x1, gesture.y1)}) {
      if (point.first < 0 || point.second < 0 || point.first >= session.width || point.second >= session.height) {
        output.warn((gesture.drag ? "--drag point " : "--click at ") + std::to_string(point.first) + "," +
                    std::to_string(point.second) + " lies outside the editor (" + std::to_string(session.width) +
                    " x " + std::to_string(session.height) + "); the editor does not get it");
        break;
      }
    }
  }
  host.setGestureAnswer(1);
  host.setIdleHandler([&session] { runIdle(session); });
  // The module may still call the host while it closes, after this
  // function has returned.
  struct IdleHandlerReset {
    PluginHost& host;
    ~IdleHandlerReset() { host.setIdleHandler(nullptr); }
  } idleHandlerReset{host};

  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = windowProcedure;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = kWindowClass;
  RegisterClassA(&windowClass);  // fails harmlessly when already registered

  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
  RECT frame = {0, 0, session.width, session.height};
  AdjustWindowRectEx(&frame, style, FALSE, 0);
  const std::string title = "plughost - " + baseName(options.module);
  HWND window = CreateWindowExA(0, kWindowClass, title.c_str(), style, 0, 0, frame.right - frame.left,
                                frame.bottom - frame.top, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) {
    const DWORD code = GetLastError();
    error = code != 0 ? "cannot open a window: " + fileProblem(code, std::string()) : noWindowReason();
    return kExitFailed;
  }
  session.window = window;
  SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&session));
  ShowWindow(window, SW_SHOW);
  SetForegroundWindow(window);
  UpdateWindow(window);

  if (host.dispatch(kEditorOpen, 0, 0, window) == 0) {
    // Without the session the window no longer ends the message loop, so
    // no quit message is left behind for a later window of this thread.
    SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
    error = options.module + ": the editor did not open";
    return kExitFailed;
  }
  session.editorOpen = true;
  SetTimer(window, kIdleTimer, kIdleMilliseconds, nullptr);

  std::thread script;
  if (!options.gestures.empty() || !options.screenshot.empty()) {
    script = std::thread(playGestures, std::ref(session), window);
  }
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  session.quitting = true;
  if (script.joinable()) script.join();
  closeEditor(session);
  error = session.error;
  return session.status;
}
