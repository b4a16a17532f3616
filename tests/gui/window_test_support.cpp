/*
 * Gives window tests what they need from the window system itself: a host window class, message
 * pumping, readable pixels, injected input and a patched import. The waits run on the calling
 * thread and pump its messages between tests of a condition, so a window of that thread keeps
 * working while a test waits on it. Pixels are drawn or copied by GDI into a memory bitmap and
 * then read straight from its bits, which is why drawing is flushed before each access. Input goes
 * through the system, so its effects show only after later pumping.
 */
#include "window_test_support.h"

#include <cstdio>
#include <cstring>

namespace guitest {

namespace {

LRESULT CALLBACK hostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ERASEBKGND) return 1;
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

const char* hostWindowClass(const char* name, HBRUSH background) {
  WNDCLASSA c = {};
  // Registers only when this program has no class of that name, so a later call with another
  // `background` leaves the first one in place.
  if (!GetClassInfoA(GetModuleHandleA(nullptr), name, &c)) {
    c.lpfnWndProc = hostWindowProc;
    c.hInstance = GetModuleHandleA(nullptr);
    c.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    c.hbrBackground = background;
    c.lpszClassName = name;
    RegisterClassA(&c);
  }
  return name;
}

void pumpMessages() {
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
}

// Pumps before each test, so the condition sees the effects of messages already waiting, and it is
// tested at least once even with a timeout of 0.
bool waitFor(const std::function<bool()>& condition, int timeoutMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    pumpMessages();
    if (condition()) return true;
    // Unsigned subtraction keeps the elapsed time right when the tick count wraps.
    if (GetTickCount() - start > static_cast<DWORD>(timeoutMs)) return false;
    // Sleeps until a message arrives, but at most 5 ms, because a condition can also come true
    // without any message.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
}

void paintNow(HWND window) {
  InvalidateRect(window, nullptr, FALSE);
  UpdateWindow(window);
  pumpMessages();
}

Surface::Surface(int width, int height) : width_(width), height_(height) {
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

Surface::~Surface() {
  // A bitmap can't be deleted while selected into a DC, so the old one goes back first. Deleting
  // the bitmap also frees the memory behind `bits_`.
  SelectObject(dc_, previous_);
  DeleteDC(dc_);
  DeleteObject(bitmap_);
}

Color Surface::at(int x, int y) const {
  // GDI batches drawing calls; without the flush the bits could still lack the latest ones.
  GdiFlush();
  // Rows of 32-bit pixels have no padding, so the index is plain y * width + x. A pixel is
  // 0x00RRGGBB: 0x00000080 reads as (0, 0, 128). The coordinates must lie inside the surface.
  const uint32_t p = bits_[y * width_ + x];
  return Color{static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8),
               static_cast<uint8_t>(p), 0};
}

void Surface::set(int x, int y, Color c) {
  GdiFlush();
  bits_[y * width_ + x] = (uint32_t(c.red) << 16) | (uint32_t(c.green) << 8) | c.blue;
}

void Surface::fill(Color c) {
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) set(x, y, c);
}

void Surface::grab(HDC source, int x, int y) {
  BitBlt(dc_, 0, 0, width_, height_, source, x, y, SRCCOPY);
  GdiFlush();
}

void grabWindow(Surface& target, HWND window) {
  HDC dc = GetDC(window);
  target.grab(dc, 0, 0);
  ReleaseDC(window, dc);
}

// The caller owns the returned surface.
Surface* captureWindow(HWND window, int width, int height) {
  Surface* s = new Surface(width, height);
  grabWindow(*s, window);
  return s;
}

std::string describe(Color c) {
  char text[32];
  std::snprintf(text, sizeof text, "(%d, %d, %d)", c.red, c.green, c.blue);
  return text;
}

void inkColumns(const Surface& s, Color background, int& first, int& last) {
  first = last = -1;
  for (int x = 0; x < s.width(); ++x) {
    for (int y = 0; y < s.height(); ++y) {
      if (s.at(x, y) != background) {
        // Columns run left to right, so the first hit fixes `first` and each later one moves
        // `last`: ink in columns 3 and 7 gives 3 and 7.
        if (first < 0) first = x;
        last = x;
        break;
      }
    }
  }
}

int inkCount(const Surface& s, Color background) {
  int n = 0;
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x) n += s.at(x, y) != background;
  return n;
}

bool moveCursorTo(int x, int y) {
  SetCursorPos(x, y);
  return waitFor(
      [&] {
        POINT p;
        GetCursorPos(&p);
        return p.x == x && p.y == y;
      });
}

// Both events go in one SendInput call, so no other input can slip between press and release.
void sendButton(DWORD downFlag, DWORD upFlag) {
  INPUT input[2] = {};
  input[0].type = INPUT_MOUSE;
  input[0].mi.dwFlags = downFlag;
  input[1].type = INPUT_MOUSE;
  input[1].mi.dwFlags = upFlag;
  SendInput(2, input, sizeof(INPUT));
}

void sendLeftClick() { sendButton(MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP); }

namespace {

bool sendKeyUntil(WORD key, bool down) {
  INPUT input = {};
  if (key == VK_LBUTTON || key == VK_RBUTTON || key == VK_MBUTTON) {
    input.type = INPUT_MOUSE;
    const DWORD downFlags[] = {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_MIDDLEDOWN};
    const DWORD upFlags[] = {MOUSEEVENTF_LEFTUP, MOUSEEVENTF_RIGHTUP, MOUSEEVENTF_MIDDLEUP};
    const int i = key == VK_LBUTTON ? 0 : key == VK_RBUTTON ? 1 : 2;
    input.mi.dwFlags = down ? downFlags[i] : upFlags[i];
  } else {
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
  }
  // The high bit tells whether the key is down now; the other bits are ignored.
  auto reached = [&] { return ((GetAsyncKeyState(key) & 0x8000) != 0) == down; };
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < 20000) {
    // Sent again after each second without the wanted state, for about 20 seconds in all.
    SendInput(1, &input, sizeof input);
    if (waitFor(reached, 1000)) return true;
  }
  return false;
}

}  // namespace

bool holdKey(WORD key) { return sendKeyUntil(key, true); }
bool releaseKey(WORD key) { return sendKeyUntil(key, false); }

// Nothing restores the import, and a second call for the same function answers the earlier
// replacement in `original`. A replacement that forwards to that would call itself, so callers
// should patch once and keep the first answer.
bool replaceImport(const char* dll, const char* function, void* replacement, void** original) {
  BYTE* base = reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr));
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
       entry->Name != 0; ++entry) {
    if (_stricmp(reinterpret_cast<char*>(base + entry->Name), dll) != 0) continue;
    // The two tables run in parallel: the loader overwrote `slots` with function addresses, while
    // `names` still holds the names to search.
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<char*>(byName->Name), function) != 0) continue;
      DWORD protection;
      // The import table may be read-only, so the slot is made writable just for the store.
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protection);
      *original = reinterpret_cast<void*>(slots->u1.Function);
      slots->u1.Function = reinterpret_cast<DWORD_PTR>(replacement);
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
      return true;
    }
  }
  return false;
}

}  // namespace guitest
