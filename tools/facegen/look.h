// Drawing idioms shared by all faces: panels, bevels, engraved lettering,
// buttons and screws, so both modules share one visual language.
#pragma once

#include <string>

#include "font.h"
#include "raster.h"

namespace facegen {

// Palette. Nothing here is pure white: that colour is the toolkit's
// transparency key.
namespace ink {
const Rgb bright = rgb(0xEEF2F6);  // titles
const Rgb label = rgb(0xC3CCD6);   // scale numbers
const Rgb dim = rgb(0x8593A1);     // secondary captions
const Rgb accent = rgb(0x35B4E4);  // the family's blue accent
const Rgb shadow = rgb(0x07090C);  // engraving shadow
}  // namespace ink

// Fills a box with a paint.
void fill(Image& img, double x0, double y0, double x1, double y1, const Paint& paint);
void fillRound(Image& img, double x0, double y0, double x1, double y1, double r,
               const Paint& paint);
void fillEllipse(Image& img, double cx, double cy, double rx, double ry, const Paint& paint);
void line(Image& img, Vec a, Vec b, double w, Rgb c, double opacity = 1.0);

// A dark anodised metal panel: vertical gradient with faint horizontal
// brushing. The seed keeps the brushing identical on every run.
void brushedPanel(Image& img, int x0, int y0, int x1, int y1, Rgb top, Rgb bottom, unsigned seed);

// One-pixel bevel just inside the box: light on top and left, dark on the
// bottom and right (raised), or the other way round (sunken).
void bevel(Image& img, int x0, int y0, int x1, int y1, Rgb light, Rgb dark, double opacity = 1.0);

// A rounded slot sunk into the panel (a track or display bezel).
void sunkenSlot(Image& img, double x0, double y0, double x1, double y1, double r, Rgb floorTop,
                Rgb floorBottom);

// Text with a one-pixel shadow below it, as if engraved in the panel.
void engraved(Image& img, const std::string& text, double x, double baseline,
              const TextStyle& style, Align align, Rgb colour, double shadowOpacity = 0.8);
// The same, centred in a box; refuses text that does not fit.
void engravedInBox(Image& img, const std::string& text, double x0, double y0, double x1, double y1,
                   const TextStyle& style, Align align, Rgb colour, double shadowOpacity = 0.8);

// A slotted screw head.
void screw(Image& img, double cx, double cy, double r, double slotAngleDegrees);

// A small raised push button with a caption and an "i" badge.
void infoButton(Image& img, int x0, int y0, int x1, int y1, const std::string& caption);

// A soft coloured glow around a shape.
void glow(Image& img, const Mask& shape, Rgb colour, double radius, double opacity);

}  // namespace facegen
