// The window-system side of the window tests, shared by the toolkit's tests
// and the module editor tests: message pumping and waiting, pixel read-back,
// real mouse and key input, and the class of a host window. Nothing here
// touches a toolkit object, so programs that reach the toolkit only through
// a module DLL use it too.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "gui/geometry.h"

namespace guitest {

// ---- windows and messages -------------------------------------------------

// Registers (once) a window class for a top-level window standing in for the
// host's editor window: it erases nothing, so what shows is what the editor
// painted, over `background` (null: none) where it painted nothing.
const char* hostWindowClass(const char* name, HBRUSH background = nullptr);

// Dispatches every message waiting for this thread.
void pumpMessages();
// Pumps messages until `condition` holds or the timeout passes.
bool waitFor(const std::function<bool()>& condition, int timeoutMs = 20000);
// Invalidates the window and pumps until it has been painted.
void paintNow(HWND window);

// ---- pixels ----------------------------------------------------------------

// A 32-bit top-down DIB selected into a memory DC: the surface of canvas
// tests, and the target of window read-backs.
class Surface {
 public:
  Surface(int width, int height);
  ~Surface();
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;
  HDC dc() const { return dc_; }
  int width() const { return width_; }
  int height() const { return height_; }
  Color at(int x, int y) const;
  void set(int x, int y, Color c);
  void fill(Color c);
  // Copies the area (x, y, width, height) of `source` into this surface.
  void grab(HDC source, int x, int y);

 private:
  int width_, height_;
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ previous_;
  uint32_t* bits_;
};

// What the window shows now, read with BitBlt from its DC into `target`
// (from the window's top left corner, the target's size).
void grabWindow(Surface& target, HWND window);
Surface* captureWindow(HWND window, int width, int height);

std::string describe(Color c);
// Leftmost and rightmost columns in which a pixel differs from `background`
// (both -1 when none does).
void inkColumns(const Surface& s, Color background, int& first, int& last);
int inkCount(const Surface& s, Color background);

// ---- input -----------------------------------------------------------------

// Puts the cursor on a screen point and waits until the system reports it
// there.
bool moveCursorTo(int x, int y);
// Real button events through SendInput at the current cursor position.
void sendButton(DWORD downFlag, DWORD upFlag);
void sendLeftClick();
// Presses or releases a key (or VK_LBUTTON, VK_RBUTTON, VK_MBUTTON) through
// SendInput and waits until GetAsyncKeyState agrees. Wine takes the key
// state over from the X server when focus events arrive, which can undo an
// injected press that came just before; such a press is sent again.
bool holdKey(WORD key);
bool releaseKey(WORD key);

// ---- imports ---------------------------------------------------------------

// Points this program's import of `function` from `dll` at `replacement` and
// answers the function it pointed at in `original`. The toolkit is linked into
// the program, so its calls go through the same import table. False when the
// program does not import the function.
bool replaceImport(const char* dll, const char* function, void* replacement, void** original);

}  // namespace guitest
