#include "editor_test_support.h"

#include <cstdio>
#include <string>

namespace edtest {

namespace {

typedef PluginRecord*(PLUGIN_CALL* MainEntry)(HostCallback host);

std::vector<HostCall> calls;

// Answers like a simple host: a version number, "connected" for every pin
// (0), and a running idle script.
int32_t PLUGIN_CALL recordingHost(PluginRecord*, int32_t opcode, int32_t index, int32_t value,
                                  void*, float opt) {
  calls.push_back(HostCall{opcode, index, value, opt});
  if (opcode == kHostVersion) return 2400;
  if (opcode == kHostIdle && onHostIdle) onHostIdle();
  return 0;
}

// dist/ as the build knows it, in a form Wine's loader takes.
std::string modulePath(const char* name) {
  std::string path = PROJECT_DIST_DIR;
  path += "/";
  path += name;
  path += ".dll";
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

LRESULT CALLBACK hostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ERASEBKGND) return 1;
  return DefWindowProcA(window, message, wParam, lParam);
}

const char* hostClassName() {
  static bool registered = false;
  if (!registered) {
    WNDCLASSA c = {};
    c.lpfnWndProc = hostWindowProc;
    c.hInstance = GetModuleHandleA(nullptr);
    c.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    c.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    c.lpszClassName = "EditorTestHost";
    RegisterClassA(&c);
    registered = true;
  }
  return "EditorTestHost";
}

// The tests move the real cursor and press real buttons. Every program that
// shares the window system with this one (other GUI tests running at the
// same time) would see that input and could move the cursor under a drag, so
// the test runs on a desktop of its own, whose cursor and button state only
// it uses.
struct ProgramSetup {
  ProgramSetup() {
    char name[64];
    std::snprintf(name, sizeof name, "editor-tests-%lu", GetCurrentProcessId());
    HDESK desktop = CreateDesktopA(name, nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    if (desktop != nullptr) SetThreadDesktop(desktop);
    SetProcessDPIAware();
  }
} programSetup;

}  // namespace

std::function<void()> onHostIdle;

std::vector<HostCall>& hostCalls() { return calls; }
void clearHostCalls() { calls.clear(); }

std::vector<HostCall> callsWithOpcode(int32_t opcode) {
  std::vector<HostCall> out;
  for (const HostCall& c : calls)
    if (c.opcode == opcode) out.push_back(c);
  return out;
}

// ---- Module ----------------------------------------------------------------

Module::Module(const char* name) {
  library_ = LoadLibraryA(modulePath(name).c_str());
  if (library_ == nullptr) return;
  MainEntry entry = reinterpret_cast<MainEntry>(GetProcAddress(library_, "main"));
  if (entry == nullptr) return;
  record_ = entry(&recordingHost);
}

Module::~Module() {
  destroyEffect();
  if (library_ != nullptr) FreeLibrary(library_);
}

int32_t Module::dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) {
  if (record_ == nullptr) return 0;
  return record_->dispatchEntry(record_, opcode, index, value, ptr, opt);
}

void Module::setParameter(int32_t index, float value) {
  if (record_ != nullptr) record_->setParameterEntry(record_, index, value);
}

float Module::getParameter(int32_t index) {
  return record_ != nullptr ? record_->getParameterEntry(record_, index) : 0.0f;
}

void Module::destroyEffect() {
  if (record_ == nullptr) return;
  dispatch(kCloseRequest);
  record_ = nullptr;
}

// ---- windows -----------------------------------------------------------------

HostWindow::HostWindow(int width, int height) {
  window_ = CreateWindowExA(WS_EX_TOPMOST, hostClassName(), "editor host",
                            WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, kHostX, kHostY, width, height,
                            nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  SetForegroundWindow(window_);
  SetActiveWindow(window_);
  pumpMessages();
}

HostWindow::~HostWindow() {
  DestroyWindow(window_);
  pumpMessages();
}

HWND HostWindow::frameWindow() const { return GetWindow(window_, GW_CHILD); }

void pumpMessages() {
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
}

bool waitFor(const std::function<bool()>& condition, Module* idleTarget, int timeoutMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    pumpMessages();
    if (idleTarget != nullptr) idleTarget->dispatch(kEditorIdle);
    pumpMessages();
    if (condition()) return true;
    if (GetTickCount() - start > static_cast<DWORD>(timeoutMs)) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

// ---- pictures ----------------------------------------------------------------

Picture::Picture(int width, int height) : width_(width), height_(height) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  bitmap_ = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  dc_ = CreateCompatibleDC(screen);
  ReleaseDC(nullptr, screen);
  previous_ = SelectObject(dc_, bitmap_);
  bits_ = static_cast<uint32_t*>(bits);
}

Picture::~Picture() {
  SelectObject(dc_, previous_);
  DeleteDC(dc_);
  DeleteObject(bitmap_);
}

Rgb Picture::at(int x, int y) const {
  GdiFlush();
  const uint32_t p = bits_[y * width_ + x];
  return Rgb{static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p)};
}

void Picture::copyFrom(const Picture& source, int sx, int sy, int w, int h, int x, int y) {
  BitBlt(dc_, x, y, w, h, source.dc_, sx, sy, SRCCOPY);
  GdiFlush();
}

Picture* capture(HWND window, int width, int height) {
  Picture* p = new Picture(width, height);
  HDC dc = GetDC(window);
  BitBlt(p->dc(), 0, 0, width, height, dc, 0, 0, SRCCOPY);
  ReleaseDC(window, dc);
  GdiFlush();
  return p;
}

Picture* resourcePicture(HMODULE module, int id) {
  HBITMAP bitmap = LoadBitmapA(module, MAKEINTRESOURCEA(id));
  if (bitmap == nullptr) return nullptr;
  BITMAP info = {};
  GetObjectA(bitmap, sizeof info, &info);
  Picture* p = new Picture(info.bmWidth, info.bmHeight);
  HDC source = CreateCompatibleDC(p->dc());
  HGDIOBJ old = SelectObject(source, bitmap);
  BitBlt(p->dc(), 0, 0, info.bmWidth, info.bmHeight, source, 0, 0, SRCCOPY);
  SelectObject(source, old);
  DeleteDC(source);
  DeleteObject(bitmap);
  GdiFlush();
  return p;
}

void drawCentredText(Picture& target, const char* text, const RECT& box, int height, Rgb colour) {
  LOGFONTA f = {};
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
  SetTextColor(target.dc(), RGB(colour.r, colour.g, colour.b));
  RECT r = box;
  DrawTextA(target.dc(), text, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(target.dc(), old);
  DeleteObject(font);
  GdiFlush();
}

int countDifferences(const Picture& a, int ax, int ay, const Picture& b, int bx, int by, int w,
                     int h, std::string* detail) {
  int n = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Rgb p = a.at(ax + x, ay + y), q = b.at(bx + x, by + y);
      if (p == q) continue;
      if (detail != nullptr && n < 5) {
        char line[96];
        std::snprintf(line, sizeof line, " (%d,%d): (%d,%d,%d) vs (%d,%d,%d)", ax + x, ay + y, p.r,
                      p.g, p.b, q.r, q.g, q.b);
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
  in.mi.dx = static_cast<LONG>((static_cast<long long>(x) * 65536 + w - 1) / w);
  in.mi.dy = static_cast<LONG>((static_cast<long long>(y) * 65536 + h - 1) / h);
  in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  SendInput(1, &in, sizeof in);
  const DWORD start = GetTickCount();
  for (;;) {
    POINT p;
    GetCursorPos(&p);
    if (p.x == x && p.y == y) return true;
    if (GetTickCount() - start > 5000) return false;
    Sleep(1);
  }
}

static void sendMouseFlag(DWORD flag) {
  INPUT in = {};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = flag;
  SendInput(1, &in, sizeof in);
}

void sendLeftDown() { sendMouseFlag(MOUSEEVENTF_LEFTDOWN); }
void sendLeftUp() { sendMouseFlag(MOUSEEVENTF_LEFTUP); }

bool pressAt(int x, int y, const std::function<bool()>& pressTaken, Module* idleTarget) {
  if (!sendMoveTo(x, y)) return false;
  sendLeftDown();
  const bool taken = waitFor(pressTaken, idleTarget);
  sendLeftUp();
  pumpMessages();
  return taken;
}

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
  if (module.dispatch(kEditorRectangle, 0, 0, &r) != 1 || r == nullptr) return;
  width_ = r->right - r->left;
  height_ = r->bottom - r->top;
  window_ = new HostWindow(width_, height_);
  open_ = module.dispatch(kEditorOpen, 0, 0, window_->handle()) == 1;
  ok_ = open_ && window_->frameWindow() != nullptr;
  if (ok_) settle();
}

OpenEditor::~OpenEditor() {
  close();
  delete window_;
}

void OpenEditor::settle() {
  UpdateWindow(frame());
  for (int i = 0; i < 3; ++i) {
    pumpMessages();
    module_.dispatch(kEditorIdle);
  }
  pumpMessages();
}

Picture* OpenEditor::grab() const { return capture(frame(), width_, height_); }

void OpenEditor::close() {
  if (!open_) return;
  if (module_.loaded()) module_.dispatch(kEditorClose);
  open_ = false;
  pumpMessages();
}

}  // namespace edtest
