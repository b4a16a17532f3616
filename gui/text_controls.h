// Controls that show a value or a text as one line of text:
// - ValueDisplay formats its value (through a formatter the editor supplies,
//   or "%2.2f") over a picture or a filled box, with optional shadow and
//   bevel lines;
// - TextEdit shows a text; a click (or a double click) opens a system edit
//   field over it, and Enter or a focus change closes the field, takes its
//   text and tells the listener if it changed;
// - NumberEdit is a TextEdit holding a number in minimum .. maximum, shown
//   through a number formatter; to its listener and the editor it presents
//   the number normalized to 0 .. 1.
// [ui thread] every operation.
#pragma once

#include <windows.h>

#include <cstdint>

#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/geometry.h"
#include "gui/view.h"

// Display style bits, in the same style word as the slider bits.
constexpr int32_t kDisplayShadow = 0x4;          // shadow text one pixel right and down
constexpr int32_t kDisplayBevelRaised = 0x80;    // top and left in backColor, the rest in frameColor
constexpr int32_t kDisplayBevelSunken = 0x100;   // the reverse (when 0x80 is clear)
constexpr int32_t kDisplayNoText = 0x800;
constexpr int32_t kDisplayHidden = 0x1000;       // draws nothing; clean from construction
constexpr int32_t kEditOnDoubleClick = 0x2000;   // TextEdit: open only on a double click

typedef void (*ValueFormatter)(float value, char* out);
typedef void (*ValueFormatterWithData)(float value, char* out, void* data);
typedef void (*TextFormatter)(const char* text, char* out);
typedef void (*TextFormatterWithData)(const char* text, char* out, void* data);

class ValueDisplay : public Control {
 public:
  static constexpr int32_t kTextLength = 256;  // characters, terminator included

  // No listener, tag 0. `background` (may be null) is drawn from backOffset.
  ValueDisplay(const Rect& rect, Bitmap* background, int32_t style);

  void draw(Canvas* canvas) override;

  // The setters of font, colours, alignment, style and font style mark the
  // control dirty only when the new setting differs.
  virtual void setFont(int32_t id);
  virtual void setTextColor(Color color);
  virtual void setBackColor(Color color);
  virtual void setFrameColor(Color color);
  virtual void setShadowColor(Color color);
  virtual void setAlignment(TextAlign align);
  virtual void setBackOffset(const Point& offset);
  virtual void setValueFormatterWithData(ValueFormatterWithData formatter, void* data);
  virtual void setValueFormatter(ValueFormatter formatter);
  virtual void setStyle(int32_t newStyle);
  virtual void setFontStyle(int32_t flags);
  virtual void setTextTransparent(bool on);

  ValueFormatter valueFormatter;
  ValueFormatterWithData valueFormatterWithData;  // preferred over valueFormatter
  void* formatterData;                            // also for TextEdit's formatters
  TextAlign alignment;
  int32_t style;
  int32_t fontId;
  int32_t fontStyle;
  Color textColor;
  Color backColor;  // also the open edit field's background
  Color frameColor;
  Color shadowColor;
  Point backOffset;
  bool textTransparent;

 protected:
  // The drawing all three classes share: picture or box, bevel, shadow and
  // text, then the drawn state recorded.
  void drawValueText(Canvas* canvas, const char* text);
};

class TextEdit : public ValueDisplay {
 public:
  // `text` null means empty; a longer text is cut to kTextLength - 1.
  TextEdit(const Rect& rect, ControlListener* listener, int32_t tag, const char* text,
           Bitmap* background, int32_t style);
  // Closes a field that is still open without telling anyone.
  ~TextEdit() override;

  void draw(Canvas* canvas) override;
  // A left press (with kEditOnDoubleClick the second of two quick ones)
  // opens the edit field.
  void onMouseDown(Canvas* canvas, Point& where) override;
  // Takes the field's text, closes it, tells the listener when the text
  // changed and redraws. `canvas` may be null.
  void endEditing(Canvas* canvas) override;
  void beginEditing(Canvas* canvas) override;
  // The text and back colours; the brush is remade on each call and kept in
  // fieldBrush until the field closes.
  HBRUSH colorEditField(HDC editDc) override;

  // Ignores null; marks dirty only when the text differs.
  virtual void setText(const char* newText);
  // `out` holds at least the text and its terminator (kTextLength always does).
  virtual void getText(char* out);
  virtual void setTextFormatterWithData(TextFormatterWithData formatter, void* data);
  virtual void setTextFormatter(TextFormatter formatter);

  HBRUSH fieldBrush;  // made when the field asks for its colours
  HWND editWindow;
  HFONT editFont;
  char text[kTextLength];
  TextFormatter textFormatter;
  TextFormatterWithData textFormatterWithData;  // preferred over textFormatter
  uint32_t lastClickTime;  // GetTickCount of an unanswered first click, 0 for none
};

class NumberEdit : public TextEdit {
 public:
  NumberEdit(const Rect& rect, ControlListener* listener, int32_t tag, const char* text,
             Bitmap* background, int32_t style);

  // Shows the formatted plain value, not the text.
  void draw(Canvas* canvas) override;
  // Normalized: minimum + (maximum - minimum) * value, clamped, then
  // formatted into the text (empty without a number formatter).
  void setValue(float normalized) override;
  // The text read as a number, clamped, normalized to 0 .. 1; 0 when the
  // range is a single number.
  float getValue() override;
  // Sets the number formatter instead.
  void setValueFormatter(ValueFormatter formatter) override;

  virtual void setNumberFormatterWithData(ValueFormatterWithData formatter, void* data);
  // The text read as a number (',' counts as '.'; no number is 0), clamped.
  virtual float getPlainValue();
  virtual void setPlainValue(float plain);

  ValueFormatter numberFormatter;  // preferred over the one with data
  ValueFormatterWithData numberFormatterWithData;
  void* numberFormatterData;

 private:
  void clampPlain();
  void formatIntoText();
};
