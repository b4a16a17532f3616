// Value records passed around the toolkit (points, rectangles, colours), the
// module-wide colour constants, the font table and the small integer codes
// that drawing calls take. Nothing here needs Windows.
#pragma once

#include <cstdint>

struct Point {
  int32_t x;
  int32_t y;
};

// Hit tests count all four edges as inside. Nothing normalises a rectangle
// whose right edge lies left of its left edge.
struct Rect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;

  int32_t width() const { return right - left; }
  int32_t height() const { return bottom - top; }
  bool contains(const Point& p) const {
    return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom;
  }
};

// The fourth byte travels with the colour but is never sent to GDI and never
// compared.
struct Color {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
  uint8_t spare;

  // GDI's COLORREF layout: red in the low byte, then green, then blue.
  constexpr uint32_t toColorRef() const {
    return static_cast<uint32_t>(red) | (static_cast<uint32_t>(green) << 8) |
           (static_cast<uint32_t>(blue) << 16);
  }
};

constexpr bool operator==(const Color& a, const Color& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}
constexpr bool operator!=(const Color& a, const Color& b) { return !(a == b); }

// Module-wide colours, fixed when the module is loaded. The transparency key
// is always read from colorTransparent even though colorWhite holds the same
// value.
inline constexpr Color colorTransparent = {255, 255, 255, 0};
inline constexpr Color colorBlack = {0, 0, 0, 0};
inline constexpr Color colorWhite = {255, 255, 255, 0};
inline constexpr Color colorGrey = {127, 127, 127, 0};
inline constexpr Color colorRed = {255, 0, 0, 0};
inline constexpr Color colorGreen = {0, 255, 0, 0};
inline constexpr Color colorBlue = {0, 0, 255, 0};
inline constexpr Color colorYellow = {255, 255, 0, 0};
inline constexpr Color colorMagenta = {255, 0, 255, 0};
inline constexpr Color colorCyan = {0, 255, 255, 0};

// Text alignment inside a box; any other value draws left-aligned.
using TextAlign = int32_t;
constexpr TextAlign kTextAlignLeft = 0;
constexpr TextAlign kTextAlignCenter = 1;
constexpr TextAlign kTextAlignRight = 2;

// Any value other than kLineDotted draws solid lines.
using LineStyle = int32_t;
constexpr LineStyle kLineSolid = 0;
constexpr LineStyle kLineDotted = 1;

// Bits of Canvas::buttonState, read live from the keyboard and mouse.
using ButtonState = int32_t;
constexpr ButtonState kButtonLeft = 1;
constexpr ButtonState kButtonMiddle = 2;
constexpr ButtonState kButtonRight = 4;
constexpr ButtonState kButtonShift = 8;
constexpr ButtonState kButtonControl = 16;
constexpr ButtonState kButtonAlt = 32;
// Left button with Control and nothing else: controls give it a meaning of
// its own (a slider resets to its default).
constexpr ButtonState kButtonControlClick = kButtonLeft | kButtonControl;

// Font style flags of Canvas::selectFont.
constexpr int32_t kFontBold = 1;
constexpr int32_t kFontItalic = 2;
constexpr int32_t kFontUnderline = 4;

// The font table: ids 0 to 7. Id 0 is always drawn bold; id 7 is the
// decorative "Symbol" face.
constexpr int32_t kFontCount = 8;
struct FontTableEntry {
  const char* faceName;
  int32_t defaultSize;  // character height in pixels
};
inline constexpr FontTableEntry fontTable[kFontCount] = {
    {"Arial", 12}, {"Arial", 18}, {"Arial", 14}, {"Arial", 12},
    {"Arial", 11}, {"Arial", 10}, {"Arial", 9},  {"Symbol", 13},
};
