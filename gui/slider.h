// Sliders: a handle picture over a strip of the face's background, dragged
// along one axis to set a control value. The drag is followed without mouse
// capture: after the press the slider polls the buttons and the cursor in a
// loop of its own, telling its listener about every change and pumping the
// editor's idle work on each pass. Shift makes the movement ten times finer;
// Control-click restores the default value.
//
// HorizontalSlider and VerticalSlider are the same control with the axes
// swapped and their own direction bits. [ui thread] every operation.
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

class HorizontalSlider : public Control {
 public:
  // `minPos` and `maxPos` are the frame x of the handle's left edge at the two
  // ends of the travel. Takes a reference on `handle` (may be null) and on
  // `background`; `backgroundOffset` is the point of the background drawn at
  // the slider's top-left corner.
  HorizontalSlider(const Rect& rect, ControlListener* listener, int32_t tag, int32_t minPos,
                   int32_t maxPos, Bitmap* handle, Bitmap* background,
                   const Point& backgroundOffset, int32_t style);
  ~HorizontalSlider() override;

  // Composes background and handle offscreen and copies them in one step.
  // A value outside 0 .. 1 puts the handle at the nearer end, one that is
  // not a number where 0 would put it.
  void draw(Canvas* canvas) override;
  // Control-click resets to the default; a left press tracks the drag until
  // the button is released, between one gesture begin and one gesture end.
  // With minPos equal to maxPos every position gives the minimum.
  void onMouseDown(Canvas* canvas, Point& where) override;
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
  int32_t handlePosition;  // frame x of the handle's left edge as last drawn
  int32_t minLimit;
  int32_t maxLimit;
  int32_t viewWidth;
  int32_t viewHeight;
  float fineFactor;
  bool handleTransparent;
  bool jumpOnClick;
};

class VerticalSlider : public Control {
 public:
  // As HorizontalSlider, with `minPos` and `maxPos` the frame y of the
  // handle's top edge.
  VerticalSlider(const Rect& rect, ControlListener* listener, int32_t tag, int32_t minPos,
                 int32_t maxPos, Bitmap* handle, Bitmap* background,
                 const Point& backgroundOffset, int32_t style);
  ~VerticalSlider() override;

  void draw(Canvas* canvas) override;
  void onMouseDown(Canvas* canvas, Point& where) override;
  bool onWheel(Canvas* canvas, Point& where, float distance) override;

  virtual void setHandleTransparent(bool on);
  virtual void setJumpOnClick(bool on);
  virtual bool getJumpOnClick();
  virtual void setHandleOffset(const Point& offset);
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
  int32_t handlePosition;  // frame y of the handle's top edge as last drawn
  int32_t minLimit;
  int32_t maxLimit;
  int32_t viewWidth;
  int32_t viewHeight;
  float fineFactor;
  bool handleTransparent;
  bool jumpOnClick;
};
