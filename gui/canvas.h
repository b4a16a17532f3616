// A short-lived drawing surface around one device context. A Canvas is made
// for a single event (a paint, a mouse press, an idle redraw, a wheel turn),
// handed down the view tree and destroyed right after; it owns the pen, brush
// and font it creates and puts back the objects it found in the device
// context. It never releases the device context: its creator does.
//
// [ui thread] every operation.
#pragma once

#include <windows.h>

#include <cstdint>

#include "gui/geometry.h"

class Frame;

class Canvas {
 public:
  // Any argument may be null. With a device context the current brush, pen
  // and font are remembered, the background mode becomes TRANSPARENT and the
  // default pen, line style, fill and text colour are applied; with a window
  // its screen origin is recorded for cursorPosition.
  Canvas(Frame* frame, HDC dc, HWND window);
  // Puts back the remembered objects, then deletes the ones this canvas made.
  virtual ~Canvas();

  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  void setLineStyle(LineStyle style);
  void setPenColor(Color color);
  // Also the background colour of opaque text.
  void setFillColor(Color color);
  void setTextColor(Color color);
  // Font id 0..7 (others become 0), size in pixels (0 = the table's size),
  // style flags kFontBold | kFontItalic | kFontUnderline.
  void selectFont(int32_t id, int32_t size, int32_t style);

  void penMoveTo(const Point& p);
  void penLineTo(const Point& p);
  // Covers both the left and right columns and both the top and bottom rows.
  void outlineRect(const Rect& r);
  // Fills strictly inside what outlineRect draws for the same rectangle.
  void fillRect(const Rect& r);
  // One line of text, vertically centred in the box. Left-aligned text starts
  // one pixel right of the box's left edge. Opaque text is backed by the last
  // fill colour.
  void drawText(const char* text, const Rect& box, bool opaque, TextAlign align);

  // The ButtonState bits held at the moment of the call.
  int32_t buttonState();
  // The screen cursor position in window coordinates (without drawOffset).
  void cursorPosition(Point& out);

  Point windowOrigin;
  Point drawOffset;
  HDC dc;
  HWND window;
  Frame* frame;
  int32_t fontSize;
  int32_t fontId;
  Color textColor;
  int32_t penWidth;
  Color penColor;
  Color fillColor;
  LineStyle lineStyle;
  HBRUSH brush;
  HPEN pen;
  HFONT font;
  HGDIOBJ savedBrush;
  HGDIOBJ savedPen;
  HGDIOBJ savedFont;
  int32_t penStyle;

 private:
  void makePen();
};
