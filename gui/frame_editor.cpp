#include "gui/frame_editor.h"

#include <windows.h>

#include "framework/effect.h"

namespace {
// pumpIdle dispatches at most one paint message per call through this.
MSG pumpMessage;
}  // namespace

FrameEditor::FrameEditor(Effect* owner)
    : Editor(owner), rect{0, 0, 0, 0}, frame(nullptr), lastIdleTime(0), inIdle(false) {
  refreshPending = false;
  parentWindow = nullptr;
  lastIdleTime = GetTickCount();
}

FrameEditor::~FrameEditor() {}

int32_t FrameEditor::getRectangle(EditorRectangle** out) {
  if (out != nullptr) *out = &rect;
  return 1;
}

int32_t FrameEditor::open(void* parent) {
  requestRefresh();
  parentWindow = parent;
  return 0;
}

void FrameEditor::idle() {
  // The host may call back into idle from the idle request pumpIdle sends;
  // drawing then would run in the middle of a control's drag step.
  if (inIdle) return;
  if (refreshPending.exchange(false)) refresh();
  if (frame != nullptr) frame->idle();
}

int32_t FrameEditor::editorRequest61(int32_t) { return 1; }

bool FrameEditor::onWheel(float distance) {
  if (frame == nullptr) return false;
  Point where = {0, 0};
  return frame->onWheel(nullptr, where, distance);
}

void FrameEditor::setParameter(int32_t, float) { requestRefresh(); }

void FrameEditor::redrawAll() {
  if (frame != nullptr) frame->redraw(nullptr);
}

void FrameEditor::pumpIdle() {
  // Unsigned 32-bit tick arithmetic throughout.
  uint32_t now = GetTickCount();
  idle();
  if (now < lastIdleTime + 100u) {
    Sleep(4);
    now += 4u;
    if (now < lastIdleTime + 50u) return;
  }
  if (PeekMessageA(&pumpMessage, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) {
    DispatchMessageA(&pumpMessage);
  }
  lastIdleTime = now;
  inIdle = true;
  if (effect != nullptr) effect->hostIdle();
  inIdle = false;
}
