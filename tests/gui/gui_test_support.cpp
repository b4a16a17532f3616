#include "gui_test_support.h"

#include "framework/module_entry.h"
#include "framework/opcodes.h"

namespace guitest {

namespace {

// Bitmaps come from this program's own resources, and the frame's drop
// target needs OLE even where no editor initialises it.
struct ProgramSetup {
  ProgramSetup() {
    setModuleInstance(GetModuleHandleA(nullptr));
    OleInitialize(nullptr);
    SetProcessDPIAware();
    // The toolkit's host says yes to everything it is asked.
    TestHost& host = TestHost::current();
    host.setDefaultAnswer(1);
    host.answer(kPinConnection, 1);
  }
} programSetup;

}  // namespace

// One window serves every test of a program: unmapping a top-level window
// under Wine without a window manager waits two seconds.
HostWindow::HostWindow(int width, int height) {
  static HWND shared = nullptr;
  if (shared == nullptr || !IsWindow(shared)) {
    shared = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, hostWindowClass("GuiTestHost"),
                             "host", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, kHostX, kHostY,
                             width, height, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  }
  window_ = shared;
  SetWindowPos(window_, HWND_TOPMOST, kHostX, kHostY, width, height, SWP_SHOWWINDOW);
  // Keyboard input sent while no window of ours is active is lost.
  SetForegroundWindow(window_);
  SetActiveWindow(window_);
  SetFocus(window_);
  waitFor([this] { return GetForegroundWindow() == window_ && GetFocus() == window_; });
}

HostWindow::~HostWindow() { pumpMessages(); }

void ProbeView::draw(Canvas* canvas) {
  ++draws;
  canvas->setFillColor(colour);
  canvas->setPenColor(colour);
  canvas->fillRect(viewRect);
  canvas->outlineRect(viewRect);
}

void ProbeView::onMouseDown(Canvas*, Point& where) {
  ++presses;
  lastPress = where;
}

bool ProbeView::onDrop(char** items, int32_t count, int32_t kind, Point& where) {
  DropRecord record;
  record.count = count;
  record.kind = kind;
  record.where = where;
  const int32_t entries = kind == kDropText ? 1 : count;
  for (int32_t i = 0; i < entries; ++i) record.items.push_back(items[i]);
  drops.push_back(record);
  return acceptDrops;
}

bool ProbeView::onWheel(Canvas*, Point& where, float distance) {
  ++wheels;
  lastWheel = where;
  lastDistance = distance;
  return true;
}

void ProbeControl::draw(Canvas* canvas) {
  ++draws;
  if (background != nullptr) {
    background->draw(canvas, viewRect, Point{0, 0});
  } else {
    canvas->setFillColor(colour);
    canvas->setPenColor(colour);
    canvas->fillRect(viewRect);
    canvas->outlineRect(viewRect);
  }
  setDirty(false);
}

}  // namespace guitest
