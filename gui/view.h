// The elements of an editor face. A View occupies a rectangle of its frame,
// knows whether it needs redrawing and whether it takes the mouse, and is
// reference counted. A Control is a View that carries a normalized value and
// tells its listener when the user changes it.
//
// Drawing is lazy: a new value only marks the control dirty and the frame's
// idle pass draws it. [ui thread] every operation.
#pragma once

#include <cstdint>

#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/geometry.h"

class Frame;
class Control;

// Kinds of View::onDrop.
constexpr int32_t kDropFiles = 0;
constexpr int32_t kDropText = 1;

class View {
 public:
  // Starts with one reference, dirty and mouse-enabled.
  explicit View(const Rect& rect);
  virtual ~View();

  View(const View&) = delete;
  View& operator=(const View&) = delete;

  virtual void draw(Canvas* canvas);
  // `where` is in frame coordinates; a control tracking the mouse may
  // overwrite it with the live cursor position.
  virtual void onMouseDown(Canvas* canvas, Point& where);
  // Draws and records the drawn state when isDirty().
  virtual void redrawIfDirty(Canvas* canvas);
  // `kind` is kDropFiles (count = number of names) or kDropText (one entry;
  // count = the size of the text block in bytes). Answers whether handled.
  virtual bool onDrop(char** items, int32_t count, int32_t kind, Point& where);
  virtual bool onWheel(Canvas* canvas, Point& where, float distance);
  // `canvas` may be null.
  virtual void endEditing(Canvas* canvas);
  virtual void beginEditing(Canvas* canvas);
  virtual bool isDirty();
  virtual void setDirty(bool on);
  virtual void setMouseEnabled(bool on);
  virtual bool isMouseEnabled();
  virtual void setTransparent(bool on);
  virtual bool isTransparent();
  // Also marks the view dirty.
  virtual void setViewRect(const Rect& rect);
  virtual bool onRemoved(View* parent);
  virtual bool onAttached(View* parent);
  // Answers the remaining count; the last release deletes the view. A count
  // already 0 or below is left alone.
  virtual int32_t release();
  virtual void addRef();
  virtual int32_t referenceCount();
  // The frame asks while this view is its focus view and the view's system
  // edit field is being drawn: sets the field's text and background colours
  // on `editDc` and answers the brush for its background, owned by the view.
  // The base has no field and answers null.
  virtual HBRUSH colorEditField(HDC editDc);

  int32_t refCount;
  Rect viewRect;
  Frame* frame;  // set by Frame::addView
  bool dirty;
  bool mouseEnabled;
  bool transparent;  // bitmaps of this view leave out the key colour
};

// Implemented by module editors (as a second base class). Told about every
// change the user makes to a control, with the canvas of that event: drawing
// into it reaches the window at once.
class ControlListener {
 public:
  virtual void onValueChanged(Canvas* canvas, Control* control) = 0;

 protected:
  ~ControlListener() = default;
};

class Control : public View {
 public:
  // Takes a reference on `background` when it is not null.
  Control(const Rect& rect, ControlListener* listener, int32_t tag, Bitmap* background);
  ~Control() override;

  // Dirty when the value differs from the one last drawn or the flag is set.
  bool isDirty() override;
  // true: sets the flag and makes lastValue differ from value. false: clears
  // the flag and records value as drawn. Every draw ends with setDirty(false).
  void setDirty(bool on) override;
  void draw(Canvas* canvas) override = 0;

  // Lets the editor keep the host and the window alive; called on every pass
  // of a mouse-tracking loop.
  virtual void pumpIdle();
  // No clamping, no notification.
  virtual void setValue(float newValue);
  virtual float getValue();
  virtual void setMinimum(float newMinimum);
  virtual float getMinimum();
  virtual void setMaximum(float newMaximum);
  virtual float getMaximum();
  virtual void setLastValue(float newLastValue);
  virtual float getLastValue();
  virtual void setDefaultValue(float newDefault);
  virtual float getDefaultValue();
  virtual void setTag(int32_t newTag);
  // Takes a reference on the new bitmap before releasing the old one.
  virtual void setBackground(Bitmap* newBackground);
  virtual Bitmap* getBackground();
  virtual void setWheelStep(float step);
  virtual float getWheelStep();
  // Above maximum becomes maximum, else below minimum becomes minimum; NaN
  // stays.
  virtual void clampValue();

  ControlListener* listener;  // not owned
  int32_t tag;
  float lastValue;
  float defaultValue;
  float value;
  float minimum;
  float maximum;
  float wheelStep;
  Bitmap* background;  // one reference held
};
