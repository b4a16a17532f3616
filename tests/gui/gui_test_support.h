// Shared pieces of the toolkit's window tests: a host that records requests,
// an effect and editor to hang a frame on, a host window, message pumping,
// pixel read-back and real mouse input.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/effect_ex.h"
#include "gui/canvas.h"
#include "gui/frame.h"
#include "gui/frame_editor.h"
#include "gui/view.h"

namespace guitest {

// ---- host and effect -------------------------------------------------------

struct HostCall {
  int32_t opcode;
  int32_t index;
  int32_t value;
  float opt;
};

// Every request the test host received, in order.
std::vector<HostCall>& hostCalls();
// Run when the host receives its idle request (HostOpcode 3).
extern std::function<void()> onHostIdle;
int countHostCalls(int32_t opcode);

int32_t PLUGIN_CALL testHost(PluginRecord* record, int32_t opcode, int32_t index, int32_t value,
                             void* ptr, float opt);

class TestEffect : public EffectEx {
 public:
  TestEffect() : EffectEx(&testHost, 1, 2) {}
  void processAccumulate(float**, float**, int32_t) override {}
};

class TestEditor : public FrameEditor {
 public:
  explicit TestEditor(Effect* effect) : FrameEditor(effect) {}
  void refresh() override { ++refreshCount; }
  int refreshCount = 0;
};

// ---- windows and messages -------------------------------------------------

// Screen position of every test host window: the frame's window coordinates
// are screen coordinates minus this.
constexpr int kHostX = 100;
constexpr int kHostY = 80;

// A top-level window standing in for the host's editor window.
class HostWindow {
 public:
  HostWindow(int width, int height);
  ~HostWindow();
  HWND handle() const { return window_; }

 private:
  HWND window_;
};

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

// What the frame window shows now, read with BitBlt from its DC.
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

// ---- probe views -------------------------------------------------------------

struct DropRecord {
  std::vector<std::string> items;
  int32_t count;
  int32_t kind;
  Point where;
};

// A view that paints its whole rectangle in one colour and records what
// reaches it.
class ProbeView : public View {
 public:
  ProbeView(const Rect& rect, Color colour, int* deletions = nullptr)
      : View(rect), colour(colour), deletions(deletions) {}
  ~ProbeView() override {
    if (deletions != nullptr) ++*deletions;
  }
  void draw(Canvas* canvas) override;
  void onMouseDown(Canvas* canvas, Point& where) override;
  bool onDrop(char** items, int32_t count, int32_t kind, Point& where) override;
  bool onWheel(Canvas* canvas, Point& where, float distance) override;
  bool onRemoved(View* parent) override {
    ++removals;
    return View::onRemoved(parent);
  }
  bool onAttached(View* parent) override {
    ++attachments;
    return View::onAttached(parent);
  }

  Color colour;
  int* deletions;
  int draws = 0;
  int presses = 0;
  Point lastPress = {-1, -1};
  bool acceptDrops = true;
  std::vector<DropRecord> drops;
  int wheels = 0;
  float lastDistance = 0;
  Point lastWheel = {-1, -1};
  int removals = 0;
  int attachments = 0;
};

// A control of the same kind: paints its rectangle and records the draw.
class ProbeControl : public Control {
 public:
  ProbeControl(const Rect& rect, Bitmap* background = nullptr, Color colour = {0, 0, 255, 0})
      : Control(rect, nullptr, 0, background), colour(colour) {}
  void draw(Canvas* canvas) override;
  Color colour;
  int draws = 0;
};

}  // namespace guitest
