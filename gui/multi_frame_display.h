// A display-only control that shows one of several pictures stacked
// vertically in one strip bitmap, chosen by its value: the nearest of the
// evenly spaced steps from 0 to 1. Its value is set by the editor only.
// [ui thread] every operation.
#pragma once

#include <cstdint>

#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/geometry.h"
#include "gui/view.h"

class MultiFrameDisplay : public Control {
 public:
  // `strip` (one reference taken) holds `frameCount` pictures, `frameHeight`
  // pixels apart; `stripOffset` is the point drawn at the control's top-left
  // corner while the first picture shows.
  MultiFrameDisplay(const Rect& rect, ControlListener* listener, int32_t tag, int32_t frameCount,
                    int32_t frameHeight, Bitmap* strip, const Point& stripOffset);

  // A value above 1 is stored back as 1; 0, below or NaN shows the first
  // picture.
  void draw(Canvas* canvas) override;

  Point stripOffset;
  int32_t frameCount;
  int32_t frameHeight;
};
