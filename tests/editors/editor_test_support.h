// Shared pieces of the editor tests. The tests drive a real module DLL from
// dist/ the way a host does: `main` with a recording host callback, the
// editor opened in a top-level window of the test's own, idle requests from
// the test's message loop, and real mouse and keyboard input through
// SendInput. What the editor shows is read back from its window and compared
// with pictures made from the module's own bitmap resources.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/editor.h"
#include "framework/opcodes.h"
#include "framework/plugin_record.h"

namespace edtest {

// ---- the host ------------------------------------------------------------

struct HostCall {
  int32_t opcode;
  int32_t index;
  int32_t value;
  float opt;
};

// Requests the module sent to the host since the last clearHostCalls.
std::vector<HostCall>& hostCalls();
void clearHostCalls();
std::vector<HostCall> callsWithOpcode(int32_t opcode);
// Run on every host-idle request (the editor sends them from inside a
// control's drag loop).
extern std::function<void()> onHostIdle;

// One loaded module and its effect.
class Module {
 public:
  // Loads dist/NAME.dll and calls its `main` with the recording host.
  explicit Module(const char* name);
  // Destroys the effect (if still there) and unloads the library.
  ~Module();

  bool loaded() const { return record_ != nullptr; }
  PluginRecord* record() const { return record_; }
  HMODULE library() const { return library_; }

  int32_t dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0, void* ptr = nullptr,
                   float opt = 0.0f);
  void setParameter(int32_t index, float value);
  float getParameter(int32_t index);
  // Destroys the effect now (PluginOpcode 1); the record is gone after it.
  void destroyEffect();

 private:
  HMODULE library_ = nullptr;
  PluginRecord* record_ = nullptr;
};

// ---- windows -------------------------------------------------------------

// Screen position of the host window; frame coordinates plus this are
// screen coordinates.
constexpr int kHostX = 120;
constexpr int kHostY = 90;

// A top-level window standing in for the host's editor window.
class HostWindow {
 public:
  HostWindow(int width, int height);
  ~HostWindow();
  HWND handle() const { return window_; }
  // The editor's frame window (the host window's only child), or null.
  HWND frameWindow() const;

 private:
  HWND window_;
};

void pumpMessages();
// Pumps messages (and, with a module, sends the editor idle request on every
// pass, as a host's idle timer does) until the condition holds or the
// timeout passes.
bool waitFor(const std::function<bool()>& condition, Module* idleTarget = nullptr,
             int timeoutMs = 20000);

// ---- pixels --------------------------------------------------------------

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
  bool operator!=(const Rgb& o) const { return !(*this == o); }
};

// A 32-bit top-down picture in memory with a device context of its own.
class Picture {
 public:
  Picture(int width, int height);
  ~Picture();
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  HDC dc() const { return dc_; }
  Rgb at(int x, int y) const;
  // Copies a w x h area of `source` at (sx, sy) to (x, y) of this picture.
  void copyFrom(const Picture& source, int sx, int sy, int w, int h, int x, int y);

 private:
  int width_, height_;
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ previous_;
  uint32_t* bits_;
};

// What the window shows now.
Picture* capture(HWND window, int width, int height);
// A bitmap resource of the module, or null when it has none of that id.
Picture* resourcePicture(HMODULE module, int id);

// Draws one line of text the way the editors' controls do: "Arial" at
// `height` pixels, normal weight, in `colour`, transparent background,
// centred in `box` (single line, vertically centred).
void drawCentredText(Picture& target, const char* text, const RECT& box, int height, Rgb colour);

// Pixels of a w x h area that differ between two pictures (area at (ax, ay)
// in a and (bx, by) in b); the first few differences are described in
// `detail`.
int countDifferences(const Picture& a, int ax, int ay, const Picture& b, int bx, int by, int w,
                     int h, std::string* detail = nullptr);

// ---- input ---------------------------------------------------------------

// Moves the mouse with a real absolute move event and waits until the
// system reports the cursor there.
bool sendMoveTo(int screenX, int screenY);
void sendLeftDown();
void sendLeftUp();
// Moves to the point and presses the left button there, holds it until
// `pressTaken` holds (messages pumped and, with a module, idle requests sent
// meanwhile) and releases it. The toolkit reads the button state live when
// it handles the press, so a click released before the press message is
// handled would be ignored, as it would be on a real desktop for a very fast
// click. False when the cursor did not get there or the condition never held.
bool pressAt(int screenX, int screenY, const std::function<bool()>& pressTaken,
             Module* idleTarget = nullptr);
void sendKey(WORD virtualKey);

// ---- opening an editor ------------------------------------------------------

// An editor opened in a host window of its size, with the first paint and
// the first idle redraws done.
class OpenEditor {
 public:
  explicit OpenEditor(Module& module);
  ~OpenEditor();

  bool ok() const { return ok_; }
  int width() const { return width_; }
  int height() const { return height_; }
  HWND host() const { return window_ ? window_->handle() : nullptr; }
  HWND frame() const { return window_ ? window_->frameWindow() : nullptr; }
  // Sends a few idle requests with messages pumped in between, so that
  // everything dirty is drawn.
  void settle();
  Picture* grab() const;
  // Closes the editor (PluginOpcode 15) unless it is already closed.
  void close();

 private:
  Module& module_;
  HostWindow* window_ = nullptr;
  int width_ = 0, height_ = 0;
  bool ok_ = false;
  bool open_ = false;
};

}  // namespace edtest
