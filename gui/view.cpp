/*
 * Supplies what the elements of an editor face share: the redraw test, the reference count, and
 * event handlers that do nothing until a derived class overrides them. A Control needs drawing
 * when its dirty flag is set or value differs from lastValue, and setDirty moves both together. A
 * new value therefore needs no mark of its own: redrawIfDirty notices it, draws, and records it as
 * shown.
 */
#include "gui/view.h"

#include "gui/frame.h"
#include "gui/frame_editor.h"

View::View(const Rect& rect)
    : refCount(1),
      viewRect(rect),
      frame(nullptr),
      dirty(true),
      mouseEnabled(true),
      transparent(false) {}

View::~View() = default;

void View::draw(Canvas*) {}
void View::onMouseDown(Canvas*, Point&) {}

// Both calls are virtual, so for a Control the test compares values too. The state is recorded
// after the draw, so a value changed inside draw counts as drawn.
void View::redrawIfDirty(Canvas* canvas) {
  if (isDirty()) {
    draw(canvas);
    setDirty(false);
  }
}

bool View::onDrop(char**, int32_t, int32_t, Point&) { return false; }
bool View::onWheel(Canvas*, Point&, float) { return false; }
void View::endEditing(Canvas*) {}
void View::beginEditing(Canvas*) {}
bool View::isDirty() { return dirty; }
void View::setDirty(bool on) { dirty = on; }
void View::setMouseEnabled(bool on) { mouseEnabled = on; }
bool View::isMouseEnabled() { return mouseEnabled; }
void View::setTransparent(bool on) { transparent = on; }
bool View::isTransparent() { return transparent; }

void View::setViewRect(const Rect& rect) {
  viewRect = rect;
  setDirty(true);
}

bool View::onRemoved(View*) { return true; }
bool View::onAttached(View*) { return true; }

int32_t View::release() {
  if (refCount <= 0) return refCount;
  if (--refCount == 0) {
    delete this;
    // The object no longer exists here, so the answer is a constant rather than the member.
    return 0;
  }
  return refCount;
}

void View::addRef() { ++refCount; }
int32_t View::referenceCount() { return refCount; }
HBRUSH View::colorEditField(HDC) { return nullptr; }

Control::Control(const Rect& rect, ControlListener* changeListener, int32_t controlTag,
                 Bitmap* backgroundBitmap)
    : View(rect),
      listener(changeListener),
      tag(controlTag),
      lastValue(1.0f),
      defaultValue(0.5f),
      value(0.0f),
      minimum(0.0f),
      maximum(1.0f),
      wheelStep(0.1f),
      background(backgroundBitmap) {
  // This reference is given back by the destructor, or by setBackground when another bitmap takes
  // its place.
  if (background != nullptr) background->addRef();
}

Control::~Control() {
  if (background != nullptr) background->release();
}

// With 0.3 drawn, setValue(0.5) makes this true; going back to 0.3 before the next draw makes it
// false again unless the flag is set.
bool Control::isDirty() { return value != lastValue || dirty; }

void Control::setDirty(bool on) {
  dirty = on;
  if (on) {
    // Any value other than the current one will do; -1 and 0 cannot both be
    // the current value.
    lastValue = value == -1.0f ? 0.0f : -1.0f;
  } else {
    lastValue = value;
  }
}

void Control::pumpIdle() {
  // A control outside a frame, or in a frame without an editor, has nothing to pump.
  if (frame != nullptr && frame->editor != nullptr) frame->editor->pumpIdle();
}

void Control::setValue(float newValue) { value = newValue; }
float Control::getValue() { return value; }
void Control::setMinimum(float newMinimum) { minimum = newMinimum; }
float Control::getMinimum() { return minimum; }
void Control::setMaximum(float newMaximum) { maximum = newMaximum; }
float Control::getMaximum() { return maximum; }
void Control::setLastValue(float newLastValue) { lastValue = newLastValue; }
float Control::getLastValue() { return lastValue; }
void Control::setDefaultValue(float newDefault) { defaultValue = newDefault; }
float Control::getDefaultValue() { return defaultValue; }
void Control::setTag(int32_t newTag) { tag = newTag; }

void Control::setBackground(Bitmap* newBackground) {
  // Taking the new reference first keeps a bitmap alive that replaces
  // itself while this control holds its only reference.
  if (newBackground != nullptr) newBackground->addRef();
  if (background != nullptr) background->release();
  background = newBackground;
}

Bitmap* Control::getBackground() { return background; }
void Control::setWheelStep(float step) { wheelStep = step; }
float Control::getWheelStep() { return wheelStep; }

void Control::clampValue() {
  if (value > maximum) {
    value = maximum;
  } else if (value < minimum) {
    value = minimum;
  }
}
