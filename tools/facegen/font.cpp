/*
 * Draws lettering as pen strokes from a built-in table of glyph paths. A path is parsed into
 * polylines in font units on first use; text is then measured, checked against the picture or its
 * box, and each stroke is scaled, slanted and added to the mask. Measuring and drawing share one
 * advance rule, so alignment and the overflow checks agree with what is drawn. A malformed path, a
 * character without a glyph or text that does not fit prints a message and ends the program with
 * status 1.
 */
#include "font.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <vector>

namespace facegen {
namespace {

// Paths are space-separated tokens, with commas but no spaces inside one. M starts a stroke at a
// point, L draws a line to a point, A adds an arc given as centre x, centre y, radius x, radius y,
// start and end angle in degrees, and B ends the current stroke. The baseline is y 0, capitals
// reach 10, small letters such as x reach 7, and descenders go negative. A width of 0, as for I,
// still shows, because the pen gives the stroke its thickness.
struct GlyphSource {
  char ch;
  double width;  // ink width in font units, excluding the pen
  const char* path;
};

// clang-format off
const GlyphSource kGlyphs[] = {
  {' ', 3.0, ""},
  {'0', 6.0, "B A3,5,3,5,0,360"},
  {'1', 6.0, "M1.4,8 L3.6,10 L3.6,0"},
  {'2', 6.0, "A3,7.1,2.9,2.9,160,-35 L0,0 L6,0"},
  {'3', 6.0, "A3,7.6,2.7,2.4,150,-90 A3,2.6,3,2.6,90,-150"},
  {'4', 6.0, "M4.6,0 L4.6,10 L0,3 L6,3"},
  {'5', 6.0, "M5.6,10 L0.9,10 L0.5,5.3 A3,3.1,3,3.1,140,-140"},
  {'6', 6.0, "A4.2,4.6,4.2,5.4,78,180 L0,3.1 B A3,3.1,3,3.1,0,360"},
  {'7', 6.0, "M0,10 L6,10 L2.2,0"},
  {'8', 6.0, "B A3,7.6,2.6,2.4,0,360 B A3,2.6,3,2.6,0,360"},
  {'9', 6.0, "B A3,6.9,3,3.1,0,360 M6,6.9 L6,5.4 A1.8,5.4,4.2,5.4,0,-102"},
  {'A', 6.6, "M0,0 L3.3,10 L6.6,0 M1.1,3.3 L5.5,3.3"},
  {'B', 6.0, "M0,0 L0,10 L3.3,10 A3.3,7.5,2.3,2.5,90,-90 L0,5 M3.4,5 A3.4,2.5,2.6,2.5,90,-90 L0,0"},
  {'C', 6.3, "A3.7,5,3.7,5,48,312"},
  {'D', 6.6, "M0,0 L0,10 L2.6,10 A2.6,5,4,5,90,-90 L0,0"},
  {'E', 5.4, "M5.4,10 L0,10 L0,0 L5.4,0 M0,5.1 L4.6,5.1"},
  {'F', 5.2, "M5.2,10 L0,10 L0,0 M0,5.1 L4.4,5.1"},
  {'G', 7.0, "A3.7,5,3.7,5,48,360 L7.4,4.4 M4.3,4.4 L7.4,4.4"},
  {'H', 6.2, "M0,0 L0,10 M6.2,0 L6.2,10 M0,5.1 L6.2,5.1"},
  {'I', 0.0, "M0,0 L0,10"},
  {'J', 4.6, "M4.6,10 L4.6,2.8 A2.3,2.8,2.3,2.8,0,-180 L0,3.4"},
  {'K', 6.0, "M0,0 L0,10 M5.8,10 L0,3.9 M2.1,6 L6,0"},
  {'L', 5.0, "M0,10 L0,0 L5,0"},
  {'M', 7.8, "M0,0 L0,10 L3.9,1.2 L7.8,10 L7.8,0"},
  {'N', 6.2, "M0,0 L0,10 L6.2,0 L6.2,10"},
  {'O', 7.6, "B A3.8,5,3.8,5,0,360"},
  {'P', 5.9, "M0,0 L0,10 L3.2,10 A3.2,7.3,2.7,2.7,90,-90 L0,4.6"},
  {'Q', 7.6, "B A3.8,5,3.8,5,0,360 M4.6,2.4 L7.6,-0.6"},
  {'R', 6.1, "M0,0 L0,10 L3.3,10 A3.3,7.4,2.6,2.6,90,-90 L0,4.8 M3.1,4.8 L6.1,0"},
  {'S', 6.0, "A3,7.5,2.7,2.5,32,270 A3,2.5,3,2.5,90,-148"},
  {'T', 6.4, "M0,10 L6.4,10 M3.2,10 L3.2,0"},
  {'U', 6.2, "M0,10 L0,3.2 A3.1,3.2,3.1,3.2,180,360 L6.2,10"},
  {'V', 6.6, "M0,10 L3.3,0 L6.6,10"},
  {'W', 9.4, "M0,10 L2.3,0 L4.7,8.4 L7.1,0 L9.4,10"},
  {'X', 6.2, "M0,10 L6.2,0 M0,0 L6.2,10"},
  {'Y', 6.6, "M0,10 L3.3,5 L6.6,10 M3.3,5 L3.3,0"},
  {'Z', 6.0, "M0,10 L6,10 L0,0 L6,0"},
  {'a', 5.8, "B A2.9,3.5,2.9,3.5,0,360 M5.8,7 L5.8,0"},
  {'b', 5.8, "M0,10 L0,0 B A2.9,3.5,2.9,3.5,0,360"},
  {'c', 5.4, "A3,3.5,3,3.5,42,318"},
  {'d', 5.8, "B A2.9,3.5,2.9,3.5,0,360 M5.8,10 L5.8,0"},
  {'e', 5.8, "M0,3.5 L5.8,3.5 A2.9,3.5,2.9,3.5,0,318"},
  {'f', 4.0, "M4.3,9.7 A3.6,8.4,1.6,1.4,60,180 L2,0 M0.2,7 L4,7"},
  {'g', 5.8, "B A2.9,3.5,2.9,3.5,0,360 M5.8,7 L5.8,-0.4 A2.9,-0.4,2.9,2.6,0,-160"},
  {'h', 5.6, "M0,10 L0,0 M0,4.1 A2.8,4.1,2.8,2.9,180,0 L5.6,0"},
  {'i', 0.0, "M0,0 L0,7 M0,9.5 L0,9.6"},
  {'j', 1.4, "M1.4,7 L1.4,-1.5 A0,-1.5,1.4,1.5,0,-120 M1.4,9.5 L1.4,9.6"},
  {'k', 5.2, "M0,0 L0,10 M5,7 L0,2.4 M1.9,4.1 L5.2,0"},
  {'l', 0.0, "M0,0 L0,10"},
  {'m', 8.8, "M0,0 L0,7 M0,4.6 A2.2,4.7,2.2,2.3,180,0 L4.4,0 M4.4,4.6 A6.6,4.7,2.2,2.3,180,0 L8.8,0"},
  {'n', 5.6, "M0,0 L0,7 M0,4.1 A2.8,4.1,2.8,2.9,180,0 L5.6,0"},
  {'o', 6.0, "B A3,3.5,3,3.5,0,360"},
  {'p', 5.8, "M0,7 L0,-3 B A2.9,3.5,2.9,3.5,0,360"},
  {'q', 5.8, "B A2.9,3.5,2.9,3.5,0,360 M5.8,7 L5.8,-3"},
  {'r', 4.0, "M0,0 L0,7 M0,4 A3.1,4,3.1,3,180,72"},
  {'s', 5.0, "A2.5,5.3,2.3,1.7,35,270 A2.5,1.8,2.5,1.8,90,-145"},
  {'t', 3.8, "M1.6,9.4 L1.6,1.4 A3,1.4,1.4,1.4,180,290 M0,7 L3.8,7"},
  {'u', 5.6, "M0,7 L0,2.9 A2.8,2.9,2.8,2.9,180,360 M5.6,7 L5.6,0"},
  {'v', 5.6, "M0,7 L2.8,0 L5.6,7"},
  {'w', 8.4, "M0,7 L2.1,0 L4.2,6 L6.3,0 L8.4,7"},
  {'x', 5.4, "M0,7 L5.4,0 M0,0 L5.4,7"},
  {'y', 5.8, "M0,7 L2.9,0.2 M5.8,7 L1.7,-3"},
  {'z', 5.2, "M0,7 L5.2,7 L0,0 L5.2,0"},
  {'.', 0.0, "M0,0 L0,0.1"},
  {',', 0.6, "M0.6,0.4 L-0.3,-1.9"},
  {':', 0.0, "M0,0 L0,0.1 M0,5.4 L0,5.5"},
  {'\'', 0.0, "M0,10 L0,7.4"},
  {'-', 3.6, "M0,4.4 L3.6,4.4"},
  {'+', 5.6, "M0,4.8 L5.6,4.8 M2.8,2 L2.8,7.6"},
  {'%', 7.6, "B A1.6,8.2,1.6,1.8,0,360 B A6,1.8,1.6,1.8,0,360 M6.4,10 L1.2,0"},
  {'(', 1.8, "A4.8,4,4.8,7,132,228"},
  {')', 1.8, "A-3,4,4.8,7,48,-48"},
  {'/', 4.0, "M0,-1 L4,10.6"},
  {'|', 0.0, "M0,-2.4 L0,11"},
};
// clang-format on

constexpr double kGapUnits = 2.3;  // space between the inks of two letters

// A parsed glyph: each inner vector is one connected polyline, and the pen is lifted between them.
struct Glyph {
  double width = 0;
  std::vector<std::vector<Vec>> strokes;  // font units, y up
};

// Splits at commas. Empty text, as left over from a bare B, gives no numbers, and the caller
// checks the count for the other commands.
std::vector<double> numbers(const std::string& s) {
  std::vector<double> out;
  std::stringstream in(s);
  std::string item;
  while (std::getline(in, item, ',')) out.push_back(std::atof(item.c_str()));
  return out;
}

// Runs the path's tokens in order, with cur as the stroke being extended, or null when the next L
// or A must open its own.
Glyph parse(const GlyphSource& src) {
  Glyph g;
  g.width = src.width;
  std::stringstream in(src.path);
  std::string tok;
  std::vector<Vec>* cur = nullptr;
  // Growing strokes can move its elements, so cur is taken anew after each insertion.
  auto fresh = [&]() {
    g.strokes.emplace_back();
    cur = &g.strokes.back();
  };
  while (in >> tok) {
    char op = tok[0];
    std::vector<double> v = numbers(tok.substr(1));
    if (op == 'M' && v.size() == 2) {
      fresh();
      cur->push_back({v[0], v[1]});
    } else if (op == 'L' && v.size() == 2) {
      if (!cur) fresh();
      cur->push_back({v[0], v[1]});
    } else if (op == 'A' && v.size() == 6) {
      if (!cur) fresh();
      const double a0 = v[4] * M_PI / 180, a1 = v[5] * M_PI / 180;
      // About 7.5 degrees a segment, and at least 4 segments. The arc from 0 to -102 in the 9
      // gives 102 / 7.5 = 13.6, so 13 segments and 14 points; the sign of a1 - a0 sets the
      // direction.
      const int steps = std::max(4, int(std::fabs(a1 - a0) / (M_PI / 24)));
      for (int i = 0; i <= steps; ++i) {
        double a = a0 + (a1 - a0) * i / steps;
        // The first arc point is joined to the stroke's last point by a straight line. In U the
        // line ends at 0,3.2, exactly where the arc starts at 180 degrees, so no extra edge shows.
        cur->push_back({v[0] + v[2] * std::cos(a), v[1] + v[3] * std::sin(a)});
      }
    } else if (op == 'B') {
      // Without this the two rings of the 8 would be joined by a line from 5.6,7.6 to 6,2.6.
      cur = nullptr;
    } else {
      std::fprintf(stderr, "facegen: bad glyph path for '%c': %s\n", src.ch, tok.c_str());
      std::exit(1);
    }
  }
  return g;
}

// The table is parsed once, on the first call, and not changed afterwards, so the returned
// reference stays valid until static objects are destroyed at exit.
const Glyph& glyph(char ch) {
  static std::map<char, Glyph> table = [] {
    std::map<char, Glyph> t;
    for (const GlyphSource& src : kGlyphs) t[src.ch] = parse(src);
    return t;
  }();
  auto it = table.find(ch);
  if (it == table.end()) {
    std::fprintf(stderr, "facegen: no glyph for '%c'\n", ch);
    std::exit(1);
  }
  return it->second;
}

// Pixels per font unit: capitals are 10 units high, so a capHeight of 20 gives 2.
double unitScale(const TextStyle& s) { return s.capHeight / 10.0; }

// Advance from one glyph's ink origin to the next one's.
double advance(const Glyph& g, const TextStyle& s) {
  // The pen is added unscaled because glyph widths exclude it. For L with capHeight 10, pen 1 and
  // no tracking this is 5 + 2.3 + 1 = 8.3.
  return (g.width + kGapUnits) * unitScale(s) + s.pen + s.tracking;
}

}  // namespace

// The last glyph adds its ink and one pen width, but no gap or tracking. With capHeight 10, pen 1
// and no tracking, LL measures 8.3 + 5 + 1 = 14.3.
double textWidth(const std::string& text, const TextStyle& style) {
  if (text.empty()) return 0;
  double w = 0;
  for (size_t i = 0; i + 1 < text.size(); ++i) w += advance(glyph(text[i]), style);
  return w + glyph(text.back()).width * unitScale(style) + style.pen;
}

void addText(Mask& mask, const std::string& text, double x, double baseline, const TextStyle& style,
             Align align) {
  // The incoming x is the left edge, the middle or the right edge of the text, depending on align;
  // from here on it is the left edge.
  const double width = textWidth(text, style);
  if (align == Align::Centre) x -= width / 2;
  if (align == Align::Right) x -= width;
  // Lettering that runs off the picture would ship cut off.
  const double top = baseline - style.capHeight - style.pen / 2;
  // Slanting moves the top of a capital right by this much, so the right edge needs that extra
  // room.
  const double slantShift = style.capHeight * style.slant;
  if (x < 0 || x + width + slantShift > mask.width() || top < 0 ||
      baseline + style.pen > mask.height()) {
    std::fprintf(stderr, "facegen: \"%s\" runs off the %d x %d picture\n", text.c_str(),
                 mask.width(), mask.height());
    std::exit(1);
  }
  const double k = unitScale(style);
  // Half a pen inwards, so the stroke's outer edge, not its centre line, starts at x.
  double pen = x + style.pen / 2;  // ink origin of the current glyph
  for (char ch : text) {
    const Glyph& g = glyph(ch);
    for (const auto& stroke : g.strokes) {
      std::vector<Vec> pts;
      for (const Vec& p : stroke) {
        double py = p.y * k;
        // Font y points up and picture y down, hence the subtraction. The slant grows with the
        // height above the baseline, so points on the baseline stay in place.
        pts.push_back({pen + p.x * k + py * style.slant, baseline - py});
      }
      mask.addPolyline(pts, style.pen);
    }
    pen += advance(g, style);
  }
}

void addTextInBox(Mask& mask, const std::string& text, double x0, double y0, double x1, double y1,
                  const TextStyle& style, Align align) {
  const double width = textWidth(text, style);
  if (width > x1 - x0 || style.capHeight + style.pen > y1 - y0) {
    std::fprintf(stderr, "facegen: \"%s\" (%.1f x %.1f px) does not fit its box %.1f x %.1f\n",
                 text.c_str(), width, style.capHeight + style.pen, x1 - x0, y1 - y0);
    std::exit(1);
  }
  // Centres the capitals' height in the box: for y from 0 to 20 and capHeight 10 the baseline is
  // 15 and capitals span 5 to 15. Rounding puts the baseline on a whole pixel.
  const double baseline = std::round((y0 + y1) / 2 + style.capHeight / 2);
  // Picks the box edge or middle that addText expects as its anchor for the same align.
  double x = align == Align::Left ? x0 : align == Align::Right ? x1 : (x0 + x1) / 2;
  addText(mask, text, x, baseline, style, align);
}

}  // namespace facegen
