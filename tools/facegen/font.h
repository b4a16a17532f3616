// The faces' lettering: a stroke font drawn with round pens.
//
// Each glyph is a few centre lines in font units (cap height 10, x-height 7,
// descenders down to -3, y pointing up) written in a tiny path language:
//   M x,y            start a new stroke at (x, y)
//   L x,y            straight line to (x, y)
//   A cx,cy,rx,ry,a0,a1
//                    elliptical arc around (cx, cy) from angle a0 to a1 in
//                    degrees (0 = right, 90 = up); joins the current stroke
//   B                break: the next arc starts a new stroke
// The pen width is chosen per text run, so one set of glyphs gives light
// scale labels and heavy titles alike.
#pragma once

#include <string>

#include "raster.h"

namespace facegen {

enum class Align { Left, Centre, Right };

struct TextStyle {
  double capHeight = 7;  // pixels from baseline to the top of a capital
  double pen = 1.1;      // stroke width in pixels
  double tracking = 0;   // extra pixels between letters
  // Slant: x shift per pixel of height (0 = upright).
  double slant = 0;
};

// Width in pixels of the inked text (from the left edge of the first stroke
// to the right edge of the last).
double textWidth(const std::string& text, const TextStyle& style);

// Adds the text to the mask. x is the left edge, centre or right edge of the
// ink as `align` says; baseline is the y of the baseline.
void addText(Mask& mask, const std::string& text, double x, double baseline, const TextStyle& style,
             Align align = Align::Left);

// Adds the text centred vertically on its capitals inside the box and aligned
// horizontally within it. Stops the program with a message when the text does
// not fit the box, so a face can never ship with clipped lettering.
void addTextInBox(Mask& mask, const std::string& text, double x0, double y0, double x1, double y1,
                  const TextStyle& style, Align align = Align::Centre);

}  // namespace facegen
