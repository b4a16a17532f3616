#include "gui/slider.h"

#include "gui/frame.h"

namespace {

// The behaviour of both slider classes, written once, with kVertical
// choosing the axis the handle travels along.

template <bool kVertical>
int32_t along(const Point& p) {
  return kVertical ? p.y : p.x;
}

template <bool kVertical>
int32_t across(const Point& p) {
  return kVertical ? p.x : p.y;
}

template <bool kVertical>
void drawSlider(Slider& s, Canvas* canvas, int32_t valueAsIsBit) {
  // A value outside 0..1 (or no number at all) can only come from outside
  // the toolkit; the handle then stays at the nearer end of its travel, and
  // a value that is not a number is drawn as 0.
  float drawn = s.value;
  if (!(drawn >= 0.0f)) {
    drawn = 0.0f;
  } else if (drawn > 1.0f) {
    drawn = 1.0f;
  }
  const float shown = (s.style & valueAsIsBit) ? drawn : 1.0f - drawn;

  OffscreenCanvas offscreen(s.frame, s.viewWidth, s.viewHeight, colorBlack);
  if (s.background) {
    const Rect whole = {0, 0, s.viewWidth, s.viewHeight};
    if (s.transparent) {
      s.background->drawTransparent(&offscreen, whole, s.backgroundOffset);
    } else {
      s.background->draw(&offscreen, whole, s.backgroundOffset);
    }
  }

  // The handle's place inside the view counts from zero, not from minPos:
  // the two agree when the view starts at minPos, as in both editors.
  const int32_t travel = static_cast<int32_t>(static_cast<float>(s.maxPos - s.minPos) * shown);
  // The handle's edges: leading and trailing along the travel, kept within
  // the limits; across it at the handle offset.
  Rect knob;
  int32_t& lead = kVertical ? knob.top : knob.left;
  int32_t& trail = kVertical ? knob.bottom : knob.right;
  int32_t& nearSide = kVertical ? knob.left : knob.top;
  int32_t& farSide = kVertical ? knob.right : knob.bottom;
  nearSide = across<kVertical>(s.handleOffset);
  farSide = nearSide + (kVertical ? s.handleWidth : s.handleHeight);
  lead = travel + along<kVertical>(s.handleOffset);
  if (lead < s.minLimit) lead = s.minLimit;
  trail = lead + (kVertical ? s.handleHeight : s.handleWidth);
  if (trail > s.maxLimit) trail = s.maxLimit;
  if (s.handle) {
    if (s.handleTransparent) {
      s.handle->drawTransparent(&offscreen, knob, Point{0, 0});
    } else {
      s.handle->draw(&offscreen, knob, Point{0, 0});
    }
  }

  offscreen.copyTo(canvas, s.viewRect, Point{0, 0});
  s.handlePosition = kVertical ? s.viewRect.top + knob.top : s.viewRect.left + knob.left;
  s.setDirty(false);
}

template <bool kVertical>
void trackPress(Slider& s, Canvas* canvas, Point& where, int32_t invertedBit) {
  if (!s.isMouseEnabled()) return;
  const int32_t pressState = canvas->buttonState();
  if (pressState == kButtonControlClick) {
    s.value = s.getDefaultValue();
    if (s.isDirty() && s.listener) s.listener->onValueChanged(canvas, &s);
    return;
  }
  if (!(pressState & kButtonLeft)) return;

  // The grab point is the frame coordinate that maps to the value 0.
  const int32_t extent = kVertical ? s.handleHeight : s.handleWidth;
  int32_t grab;
  if (s.jumpOnClick) {
    grab = s.minPos + extent / 2 - 1;  // the handle's middle follows the cursor
  } else {
    const int32_t acrossStart = kVertical ? s.viewRect.left : s.viewRect.top;
    const int32_t acrossExtent = kVertical ? s.handleWidth : s.handleHeight;
    const int32_t a = along<kVertical>(where);
    const int32_t c = across<kVertical>(where);
    if (a < s.handlePosition || a > s.handlePosition + extent || c < acrossStart ||
        c > acrossStart + acrossExtent) {
      return;
    }
    grab = s.minPos + (a - s.handlePosition);  // keeps the handle's offset to the cursor
  }

  const float range = static_cast<float>(s.maxPos - s.minPos);
  float anchor = s.value;
  int32_t previous = pressState;
  if (s.frame) s.frame->beginEdit(s.tag);
  for (;;) {
    const int32_t state = canvas->buttonState();
    if (!(state & kButtonLeft)) break;
    // Fine mode scales the movement from where Shift went down; without
    // Shift the anchor follows the value, so releasing Shift lands on the
    // cursor's unscaled position.
    const bool fine = (state & kButtonShift) != 0;
    if (state != previous && fine) {
      previous = state;
      anchor = s.value;
    } else if (!fine) {
      anchor = s.value;
    }
    if (range == 0.0f) {
      // A slider without travel has one position, its minimum.
      s.value = s.minimum;
    } else {
      const float f = static_cast<float>(along<kVertical>(where) - grab) / range;
      s.value = (s.style & invertedBit) ? 1.0f - f : f;
      if (fine) s.value = anchor + (s.value - anchor) / s.fineFactor;
    }
    s.clampValue();
    if (s.isDirty() && s.listener) s.listener->onValueChanged(canvas, &s);
    canvas->cursorPosition(where);
    s.pumpIdle();
  }
  if (s.frame) s.frame->endEdit(s.tag);
}

bool turnWheel(Slider& s, Canvas* canvas, float distance) {
  if (!s.isMouseEnabled()) return false;
  float change = distance * s.wheelStep;
  if (canvas->buttonState() & kButtonShift) change *= 0.1f;
  s.value += change;
  s.clampValue();
  if (s.isDirty() && s.listener) s.listener->onValueChanged(canvas, &s);
  return true;
}

void replaceHandle(Slider& s, Bitmap* newHandle) {
  if (newHandle) newHandle->addRef();
  if (s.handle) s.handle->release();
  s.handle = newHandle;
}

}  // namespace

// ---------------------------------------------------------------------------

Slider::Slider(const Rect& rect, ControlListener* listener, int32_t tag, int32_t minPos,
               int32_t maxPos, Bitmap* handle, Bitmap* background, const Point& backgroundOffset,
               int32_t style, bool vertical)
    : Control(rect, listener, tag, background),
      backgroundOffset(backgroundOffset),
      handleOffset{0, 0},
      handle(handle),
      handleWidth(1),
      handleHeight(1),
      minPos(minPos),
      maxPos(maxPos),
      style(style),
      handlePosition(maxPos),
      minLimit(0),
      maxLimit(0),
      viewWidth(0),
      viewHeight(0),
      fineFactor(10.0f),
      handleTransparent(true),
      jumpOnClick(true) {
  if (handle) {
    handle->addRef();
    handleWidth = handle->width;
    handleHeight = handle->height;
  }
  viewWidth = rect.width();
  viewHeight = rect.height();
  const int32_t start = vertical ? rect.top : rect.left;
  const int32_t extent = vertical ? handleHeight : handleWidth;
  minLimit = minPos - start;
  maxLimit = maxPos + extent - start;
}

Slider::~Slider() {
  if (handle) handle->release();
}

bool Slider::onWheel(Canvas* canvas, Point&, float distance) {
  return turnWheel(*this, canvas, distance);
}

void Slider::setHandleTransparent(bool on) { handleTransparent = on; }
void Slider::setJumpOnClick(bool on) { jumpOnClick = on; }
bool Slider::getJumpOnClick() { return jumpOnClick; }
void Slider::setHandleOffset(const Point& offset) { handleOffset = offset; }
void Slider::setHandle(Bitmap* newHandle) { replaceHandle(*this, newHandle); }
Bitmap* Slider::getHandle() { return handle; }
void Slider::setFineFactor(float factor) { fineFactor = factor; }
float Slider::getFineFactor() { return fineFactor; }

// ---------------------------------------------------------------------------

template <bool kVertical>
AxisSlider<kVertical>::AxisSlider(const Rect& rect, ControlListener* listener, int32_t tag,
                                  int32_t minPos, int32_t maxPos, Bitmap* handle,
                                  Bitmap* background, const Point& backgroundOffset,
                                  int32_t style)
    : Slider(rect, listener, tag, minPos, maxPos, handle, background, backgroundOffset, style,
             kVertical) {}

template <bool kVertical>
void AxisSlider<kVertical>::draw(Canvas* canvas) {
  drawSlider<kVertical>(*this, canvas, kVertical ? kSliderTopIsMinimum : kSliderLeftIsMinimum);
}

template <bool kVertical>
void AxisSlider<kVertical>::onMouseDown(Canvas* canvas, Point& where) {
  trackPress<kVertical>(*this, canvas, where,
                        kVertical ? kSliderBottomIsMinimum : kSliderRightIsMinimum);
}

template class AxisSlider<false>;
template class AxisSlider<true>;
