/*
 * Draws the shared look by collecting a shape in a Mask as large as the image and compositing a
 * paint through it, while brushedPanel and bevel write whole pixels directly. Later layers cover
 * earlier ones, so the order of calls inside a function decides what stays visible: shadows and
 * rims go down before the parts that partly hide them. No state survives between calls, and the
 * brushed texture is hashed from seed and coordinates, so a redraw repeats it.
 */
#include "look.h"

#include <cmath>
#include <cstdint>

namespace facegen {

void fill(Image& img, double x0, double y0, double x1, double y1, const Paint& paint) {
  Mask m(img.width(), img.height());
  m.addRect(x0, y0, x1, y1);
  composite(img, m, paint);
}

void fillRound(Image& img, double x0, double y0, double x1, double y1, double r,
               const Paint& paint) {
  Mask m(img.width(), img.height());
  m.addRoundRect(x0, y0, x1, y1, r);
  composite(img, m, paint);
}

void fillEllipse(Image& img, double cx, double cy, double rx, double ry, const Paint& paint) {
  Mask m(img.width(), img.height());
  m.addEllipse(cx, cy, rx, ry);
  composite(img, m, paint);
}

void line(Image& img, Vec a, Vec b, double w, Rgb c, double opacity) {
  Mask m(img.width(), img.height());
  m.addLine(a, b, w);
  composite(img, m, solid(c), opacity);
}

// Small integer hash giving a repeatable value in 0 .. 1.
static double hash01(uint32_t a, uint32_t b) {
  // Unsigned arithmetic wraps by definition, so the overflow is part of the mixing and gives the
  // same value with every compiler.
  uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  // The low 24 bits are divided by their largest value, so both 0 and 1 can occur.
  return (h & 0xFFFFFF) / double(0xFFFFFF);
}

void brushedPanel(Image& img, int x0, int y0, int x1, int y1, Rgb top, Rgb bottom, unsigned seed) {
  for (int y = y0; y < y1; ++y) {
    // Dividing by the height less one puts the last row exactly on the bottom colour: rows 10 to
    // 14 give 0, 0.25, 0.5, 0.75 and 1. A single row would divide by zero, so it takes the top
    // colour.
    const double t = y1 - y0 > 1 ? double(y - y0) / (y1 - y0 - 1) : 0;
    const Rgb base = mix(top, bottom, t);
    const double row = (hash01(seed, y) - 0.5) * 3.0;
    for (int x = x0; x < x1; ++x) {
      // Streaks: brightness varies slowly along x within each row.
      const int seg = (x + int(hash01(seed + 1, y) * 97)) / 37;
      // A streak keeps one value for 37 pixels. The hashed shift moves the joints from row to row,
      // so they do not line up as vertical seams: with a shift of 40, seg changes from 1 to 2 at x
      // = 34.
      const double streak = (hash01(seed + 2, y * 131 + seg) - 0.5) * 2.4;
      const double grain = (hash01(seed + 3, y * 977 + x) - 0.5) * 1.2;
      const double d = row + streak + grain;
      // The three parts add up to at most 3.3 levels either way (1.5 + 1.2 + 0.6) in red and
      // green, and a tenth more in blue.
      img.set(x, y, {base.r + d, base.g + d, base.b + d * 1.1});
    }
  }
}

void bevel(Image& img, int x0, int y0, int x1, int y1, Rgb light, Rgb dark, double opacity) {
  for (int x = x0; x < x1; ++x) {
    img.blend(x, y0, light, opacity);
    img.blend(x, y1 - 1, dark, opacity);
  }
  // The sides leave out the first and last rows, whose corners are already drawn; blending them
  // twice would show at partial opacity.
  for (int y = y0 + 1; y < y1 - 1; ++y) {
    img.blend(x0, y, light, opacity);
    img.blend(x1 - 1, y, dark, opacity);
  }
}

void sunkenSlot(Image& img, double x0, double y0, double x1, double y1, double r, Rgb floorTop,
                Rgb floorBottom) {
  const int w = img.width(), h = img.height();
  // Light lip below and right of the slot, where the panel edge catches light.
  {
    Mask lip(w, h);
    lip.addRoundRect(x0, y0, x1 + 1, y1 + 1, r + 0.5);
    // Cutting the slot out of a shape one pixel larger to the right and below leaves a thin rim on
    // those two sides.
    lip.cutRoundRect(x0, y0, x1, y1, r);
    composite(img, lip, solid(rgb(0x5A636E)), 0.55);
  }
  // The slot's dark wall, then its floor, lit from below.
  fillRound(img, x0, y0, x1, y1, r, solid(rgb(0x040506)));
  // The one-pixel inset leaves the dark wall visible as an outline around the floor.
  fillRound(img, x0 + 1, y0 + 1, x1 - 1, y1 - 1, r - 1,
            linear({0, y0 + 1}, floorTop, {0, y1 - 1}, floorBottom));
  // Inner shadow under the top wall.
  Mask shade(w, h);
  // This strip is two pixels high, so addRoundRect limits its corner radius to 1 however large r
  // is.
  shade.addRoundRect(x0 + 1, y0 + 1, x1 - 1, y0 + 3, r - 1);
  composite(img, shade, solid(rgb(0x000000)), 0.35);
}

void engraved(Image& img, const std::string& text, double x, double baseline,
              const TextStyle& style, Align align, Rgb colour, double shadowOpacity) {
  Mask m(img.width(), img.height());
  addText(m, text, x, baseline + 1, style, align);
  composite(img, m, solid(ink::shadow), shadowOpacity);
  // Without this the shadow's samples would stay in the mask and be painted in the text colour
  // too.
  m.clear();
  addText(m, text, x, baseline, style, align);
  composite(img, m, solid(colour));
}

void engravedInBox(Image& img, const std::string& text, double x0, double y0, double x1, double y1,
                   const TextStyle& style, Align align, Rgb colour, double shadowOpacity) {
  Mask m(img.width(), img.height());
  // Both edges move down together, so the shadow's box keeps the height of the real one.
  addTextInBox(m, text, x0, y0 + 1, x1, y1 + 1, style, align);
  composite(img, m, solid(ink::shadow), shadowOpacity);
  m.clear();
  addTextInBox(m, text, x0, y0, x1, y1, style, align);
  composite(img, m, solid(colour));
}

void screw(Image& img, double cx, double cy, double r, double slotAngle) {
  // Countersink ring, head with a light from the top left, slot.
  fillEllipse(img, cx, cy + 0.5, r + 1, r + 1, solid(rgb(0x0A0C0F)));
  // The gradient starts up and left of the centre. The far rim is about 1.64 r from there, just
  // past the 1.6 r end, so the lower right reaches the darkest colour.
  fillEllipse(img, cx, cy, r, r,
              radial({cx - r * 0.4, cy - r * 0.5}, r * 1.6, rgb(0xA9B1BA), rgb(0x3C434B)));
  // Since y grows downwards, a positive angle turns the slot clockwise on screen.
  const double a = slotAngle * M_PI / 180;
  const Vec d{std::cos(a) * (r - 1), std::sin(a) * (r - 1)};
  // The light line goes first and slightly lower; the dark slot then covers all but its lower
  // edge.
  line(img, {cx - d.x, cy - d.y + 0.6}, {cx + d.x, cy + d.y + 0.6}, 1.2, rgb(0x8D959E), 0.6);
  line(img, {cx - d.x, cy - d.y}, {cx + d.x, cy + d.y}, 1.3, rgb(0x15181C));
}

void infoButton(Image& img, int x0, int y0, int x1, int y1, const std::string& caption) {
  const double r = 4;
  fillRound(img, x0, y0, x1, y1, r, solid(rgb(0x0B0D10)));
  fillRound(img, x0 + 1, y0 + 1, x1 - 1, y1 - 1, r - 1,
            linear({0, double(y0)}, rgb(0x434B56), {0, double(y1)}, rgb(0x252A31)));
  // Top highlight.
  {
    Mask m(img.width(), img.height());
    m.addRoundRect(x0 + 1, y0 + 1, x1 - 1, y1 - 1, r - 1);
    // The cut shape starts one pixel lower, so just the top edge remains.
    m.cutRoundRect(x0 + 1, y0 + 2, x1 - 1, y1 - 1, r - 1);
    composite(img, m, solid(rgb(0x6C7682)), 0.9);
  }
  TextStyle s;
  s.capHeight = 6;
  s.pen = 1.05;
  s.tracking = 1.1;
  const double badge = 4.5;
  const double gap = 5;
  const double tw = textWidth(caption, s);
  // Badge, gap and caption are centred as one group. In a box from 0 to 100 with a 40 pixel
  // caption, the total is 54, left is 23 and the caption starts at 37.
  const double total = badge * 2 + gap + tw;
  const double cx = (x0 + x1) / 2.0, cy = (y0 + y1) / 2.0;
  const double left = std::round(cx - total / 2);
  // The "i" badge.
  fillEllipse(img, left + badge, cy, badge, badge, solid(ink::accent));
  line(img, {left + badge, cy - 0.5}, {left + badge, cy + 2.6}, 1.3, rgb(0x0E1A24));
  // This line is almost without length, so its round ends make it the dot of the "i".
  line(img, {left + badge, cy - 2.6}, {left + badge, cy - 2.5}, 1.4, rgb(0x0E1A24));
  engravedInBox(img, caption, left + badge * 2 + gap, y0 + 2, x1 - 2, y1 - 2, s, Align::Left,
                rgb(0xD2D9E0));
}

// The shape itself is tinted as well as its surroundings, so anything that must stay crisp has to
// be drawn after the glow.
void glow(Image& img, const Mask& shape, Rgb colour, double radius, double opacity) {
  compositeBlurred(img, shape, solid(colour), radius, opacity);
}

}  // namespace facegen
