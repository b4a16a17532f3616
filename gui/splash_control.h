// Splash controls: an invisible hot spot on the face whose click opens a
// picture over a larger rectangle (normally the whole face) as the frame's
// modal view; a click on the open picture closes it and repaints the face.
// CaptionedSplashControl also writes up to two lines of text over the
// picture. The value is 0 while closed and 1 while open; the listener hears
// both transitions. [ui thread] every operation.
#pragma once

#include <cstdint>

#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/geometry.h"
#include "gui/view.h"

class SplashControl : public Control {
 public:
  // `rect` is the hot spot; `picture` (one reference taken) is shown in
  // `splashRect` (frame coordinates) from `splashOffset` while open.
  SplashControl(const Rect& rect, ControlListener* listener, int32_t tag, Bitmap* picture,
                const Rect& splashRect, const Point& splashOffset);

  // Draws the picture while open, nothing while closed.
  void draw(Canvas* canvas) override;
  // A left press toggles: opening makes the control modal over splashRect
  // and draws it at once; closing gives the face back and repaints it.
  void onMouseDown(Canvas* canvas, Point& where) override;

  Rect splashRect;
  Rect savedRect;  // the hot spot while the picture is open
  Point splashOffset;
};

class CaptionedSplashControl : public SplashControl {
 public:
  static constexpr int32_t kCaptionLength = 128;  // characters, terminator included

  struct Caption {
    char text[kCaptionLength];
    Rect rect;  // frame coordinates
    Color color;
    TextAlign align;
    bool shown;
  };

  CaptionedSplashControl(const Rect& rect, ControlListener* listener, int32_t tag, Bitmap* picture,
                         const Rect& splashRect, const Point& splashOffset);

  // While open: the picture, then the shown lines in 10-pixel "Arial" over it
  // with a transparent background. While closed it leaves the dirty state
  // alone.
  void draw(Canvas* canvas) override;

  // Shows both lines in one colour and alignment; a longer text is cut to
  // kCaptionLength - 1 characters, a null text counts as empty.
  void setTextLines(const char* firstText, const Rect& firstRect, const char* secondText,
                    const Rect& secondRect, Color color, TextAlign align);

  Caption first;
  Caption second;
};
