// Sliders: a handle picture over a strip of the face's background, dragged
// along one axis to set a control value. The drag is followed without mouse
// capture: after the press the slider polls the buttons and the cursor in a
// loop of its own, telling its listener about every change and pumping the
// editor's idle work on each pass. Shift makes the movement ten times finer;
// Control-click restores the default value.
//
// HorizontalSlider and VerticalSlider are the same control with the axes
// swapped and their own direction bits: Slider holds what they share and
// AxisSlider the drawing and the mouse along one axis.
// [ui thread] every operation.
#pragma once

#include <cstdint>

#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/geometry.h"
#include "gui/view.h"

// Direction bits of a slider's style word (the text controls use other bits
// of the same word). Drawing and the mouse each test only their own bit, so a
// consistent slider sets exactly one bit of its axis.
constexpr int32_t kSliderLeftIsMinimum = 8;     // horizontal drawing: value shown as is
constexpr int32_t kSliderRightIsMinimum = 16;   // horizontal mouse: position read inverted
constexpr int32_t kSliderTopIsMinimum = 32;     // vertical drawing: value shown as is
constexpr int32_t kSliderBottomIsMinimum = 64;  // vertical mouse: position read inverted

// What both sliders hold and the operations that do not depend on the axis:
// the handle, the travel limits, fine mode and the wheel.
class Slider : public Control {
 public:
  ~Slider() override;

  // One wheel unit moves by wheelStep, a tenth of it with Shift.
  bool onWheel(Canvas* canvas, Point& where, float distance) override;

  virtual void setHandleTransparent(bool on);
  virtual void setJumpOnClick(bool on);
  virtual bool getJumpOnClick();
  virtual void setHandleOffset(const Point& offset);
  // The travel limits keep the size of the handle the slider was made with.
  virtual void setHandle(Bitmap* newHandle);
  virtual Bitmap* getHandle();
  virtual void setFineFactor(float factor);
  virtual float getFineFactor();

  Point backgroundOffset;
  Point handleOffset;
  Bitmap* handle;  // one reference held
  int32_t handleWidth;
  int32_t handleHeight;
  int32_t minPos;
  int32_t maxPos;
  int32_t style;
  int32_t handlePosition;  // frame coordinate of the handle's leading edge as last drawn
  int32_t minLimit;
  int32_t maxLimit;
  int32_t viewWidth;
  int32_t viewHeight;
  float fineFactor;
  bool handleTransparent;
  bool jumpOnClick;

 protected:
  // `minPos` and `maxPos` are the frame coordinate of the handle's leading
  // edge at the two ends of the travel, along x or, with `vertical`, y.
  // Takes a reference on `handle` (may be null) and on `background`;
  // `backgroundOffset` is the point of the background drawn at the slider's
  // top-left corner.
  Slider(const Rect& rect, ControlListener* listener, int32_t tag, int32_t minPos,
         int32_t maxPos, Bitmap* handle, Bitmap* background, const Point& backgroundOffset,
         int32_t style, bool vertical);
};

// The drawing and the mouse along one axis: x, or y with kVertical. Made
// for the two axes only (slider.cpp).
template <bool kVertical>
class AxisSlider : public Slider {
 public:
  // `minPos` and `maxPos` are the frame x of the handle's left edge (with
  // kVertical the frame y of its top edge) at the two ends of the travel
  // (see Slider).
  AxisSlider(const Rect& rect, ControlListener* listener, int32_t tag, int32_t minPos,
             int32_t maxPos, Bitmap* handle, Bitmap* background, const Point& backgroundOffset,
             int32_t style);

  // Composes background and handle offscreen and copies them in one step.
  // A value outside 0 .. 1 puts the handle at the nearer end, one that is
  // not a number where 0 would put it.
  void draw(Canvas* canvas) override;
  // Control-click resets to the default; a left press tracks the drag until
  // the button is released, between one gesture begin and one gesture end.
  // With minPos equal to maxPos every position gives the minimum.
  void onMouseDown(Canvas* canvas, Point& where) override;
};

extern template class AxisSlider<false>;
extern template class AxisSlider<true>;

// Along x; kSliderLeftIsMinimum and kSliderRightIsMinimum are its bits.
class HorizontalSlider : public AxisSlider<false> {
 public:
  using AxisSlider::AxisSlider;
};

// Along y; kSliderTopIsMinimum and kSliderBottomIsMinimum are its bits.
class VerticalSlider : public AxisSlider<true> {
 public:
  using AxisSlider::AxisSlider;
};
