/*
 * Maps the control's value to a vertical offset into the strip bitmap and draws from there into
 * the view rectangle.
 */
#include "gui/multi_frame_display.h"

MultiFrameDisplay::MultiFrameDisplay(const Rect& rect, ControlListener* listener, int32_t tag,
                                     int32_t frameCount, int32_t frameHeight, Bitmap* strip,
                                     const Point& stripOffset)
    : Control(rect, listener, tag, strip),
      stripOffset(stripOffset),
      frameCount(frameCount),
      frameHeight(frameHeight) {}

void MultiFrameDisplay::draw(Canvas* canvas) {
  Point source = stripOffset;
  if (value > 1.0f) value = 1.0f;
  // NaN fails both comparisons, so it never reaches the integer conversion below.
  if (value > 0.0f) {
    // Rounds to the nearest step; a value halfway between two goes up.
    const int32_t index = static_cast<int32_t>(static_cast<float>(frameCount - 1) * value + 0.5f);
    // With 5 frames 20 pixels apart, 0.6 gives 2.9, so index 2 and 40 pixels.
    source.y += index * frameHeight;
  }
  if (background) {
    if (transparent) {
      background->drawTransparent(canvas, viewRect, source);
    } else {
      background->draw(canvas, viewRect, source);
    }
  }
  setDirty(false);
}
