/*
 * Shows a picture over the face when its hot spot is pressed and takes it away on the next press.
 * The value is the open state: a press flips it, and drawing paints the picture only while it is
 * not 0. Opening needs the frame's modal place and swaps the view rectangle for the picture's;
 * closing undoes both and repaints the frame. The captioned variant reuses all of this and lays up
 * to two stored text lines over the picture.
 */
#include "gui/splash_control.h"

#include <cstring>

#include "framework/bounded_text.h"
#include "gui/frame.h"

SplashControl::SplashControl(const Rect& rect, ControlListener* listener, int32_t tag,
                             Bitmap* picture, const Rect& splashRect, const Point& splashOffset)
    : Control(rect, listener, tag, picture),
      splashRect(splashRect),
      savedRect{0, 0, 0, 0},
      splashOffset(splashOffset) {}

void SplashControl::draw(Canvas* canvas) {
  if (value != 0.0f && background) {
    if (transparent) {
      background->drawTransparent(canvas, splashRect, splashOffset);
    } else {
      background->draw(canvas, splashRect, splashOffset);
    }
  }
  setDirty(false);
}

void SplashControl::onMouseDown(Canvas* canvas, Point&) {
  if (!isMouseEnabled()) return;
  if (!(canvas->buttonState() & kButtonLeft)) return;

  value = (value == 0.0f) ? 1.0f : 0.0f;
  if (value == 1.0f) {
    if (frame && frame->setModalView(this)) {
      // The hot spot has to be saved before it is overwritten, since closing restores it from
      // here.
      savedRect = viewRect;
      viewRect = splashRect;
      // The value is already 1, so this virtual call paints at once, captions included in the
      // captioned variant.
      draw(canvas);
      if (listener) listener->onValueChanged(canvas, this);
    } else {
      // Without a frame, or while another view is modal, the picture cannot
      // open. Staying closed keeps the hot spot where it is: a later
      // "closing" press would otherwise move it to a rectangle that was
      // never saved and take the other view's modal place away.
      value = 0.0f;
    }
  } else {
    viewRect = savedRect;
    if (frame) {
      // The value is 0 and the hot spot is back before the frame repaints, so this control adds no
      // picture to that repaint.
      frame->setModalView(nullptr);
      frame->draw(canvas);
    }
    if (listener) listener->onValueChanged(canvas, this);
  }
  // Also reached after a refused opening, which the listener does not hear about.
  setDirty(true);
}

// ---------------------------------------------------------------------------

namespace {

void storeCaption(CaptionedSplashControl::Caption& caption, const char* text, const Rect& rect,
                  Color color, TextAlign align) {
  // A null text thus gives an empty caption, which still counts as shown.
  caption.text[0] = '\0';
  if (text) {
    copyBoundedText(caption.text, text, CaptionedSplashControl::kCaptionLength - 1);
  }
  caption.rect = rect;
  caption.color = color;
  caption.align = align;
  caption.shown = true;
}

void drawCaption(Canvas* canvas, const CaptionedSplashControl::Caption& caption) {
  if (!caption.shown) return;
  canvas->setTextColor(caption.color);
  canvas->drawText(caption.text, caption.rect, false, caption.align);
}

}  // namespace

CaptionedSplashControl::CaptionedSplashControl(const Rect& rect, ControlListener* listener,
                                               int32_t tag, Bitmap* picture,
                                               const Rect& splashRect, const Point& splashOffset)
    : SplashControl(rect, listener, tag, picture, splashRect, splashOffset), first{}, second{} {}

void CaptionedSplashControl::draw(Canvas* canvas) {
  if (value == 0.0f) return;
  SplashControl::draw(canvas);
  // The size is given here, not taken from the font table.
  canvas->selectFont(3, 10, 0);
  drawCaption(canvas, first);
  drawCaption(canvas, second);
}

void CaptionedSplashControl::setTextLines(const char* firstText, const Rect& firstRect,
                                          const char* secondText, const Rect& secondRect,
                                          Color color, TextAlign align) {
  // Only stores the lines; they appear at the next draw with the picture open.
  storeCaption(first, firstText, firstRect, color, align);
  storeCaption(second, secondText, secondRect, color, align);
}
