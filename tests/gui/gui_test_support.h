// Shared pieces of the toolkit's window tests: a host that records requests,
// an effect and editor to hang a frame on, a host window and probe views, on
// top of the window-system helpers of window_test_support.h.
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
#include "tests/support/host_calls.h"
#include "tests/support/test_host.h"
#include "window_test_support.h"

namespace guitest {

// ---- host and effect -------------------------------------------------------

// The host is the shared test host (tests/support/test_host.h), set up once
// for the program to answer 2400 to the version request and 1 to every
// other request; its idle hook runs on every idle request (HostOpcode 3).

class TestEffect : public EffectEx {
 public:
  TestEffect() : EffectEx(TestHost::callback, 1, 2) {}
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
