#include "gui_test_support.h"

#include "framework/module_entry.h"

namespace guitest {

namespace {

// Bitmaps come from this program's own resources, and the frame's drop
// target needs OLE even where no editor initialises it.
struct ProgramSetup {
  ProgramSetup() {
    setModuleInstance(GetModuleHandleA(nullptr));
    OleInitialize(nullptr);
    SetProcessDPIAware();
  }
} programSetup;

}  // namespace

std::function<void()> onHostIdle;

std::vector<HostRequest>& hostCalls() {
  static std::vector<HostRequest> calls;
  return calls;
}

int countHostCalls(int32_t opcode) {
  return static_cast<int>(callsWithOpcode(hostCalls(), opcode).size());
}

int32_t PLUGIN_CALL testHost(PluginRecord* record, int32_t opcode, int32_t index, int32_t value,
                             void* ptr, float opt) {
  hostCalls().push_back(HostRequest{record, opcode, index, value, ptr, opt});
  if (opcode == 1) return 2400;
  if (opcode == 3 && onHostIdle) onHostIdle();
  return 1;
}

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
