#include "gui/text_controls.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "framework/bounded_text.h"
#include "framework/module_entry.h"
#include "gui/frame.h"

// The edit field's own window procedure, replaced while a field is open;
// there is at most one open field at a time.
WNDPROC previousEditProc = nullptr;

namespace {

// Copies at most kTextLength - 1 characters and always terminates.
void copyText(char* destination, const char* source) {
  copyBoundedText(destination, source, ValueDisplay::kTextLength - 1);
}

// Enter and the loss of focus close the field; every message, these
// included, still reaches the edit control's own procedure.
LRESULT CALLBACK editFieldProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_KILLFOCUS || (message == WM_KEYDOWN && wParam == VK_RETURN)) {
    TextEdit* field = reinterpret_cast<TextEdit*>(GetWindowLongA(window, GWL_USERDATA));
    if (field) {
      field->endEditing(nullptr);
      if (field->frame) field->frame->setFocusView(nullptr);
    }
  }
  return CallWindowProcA(previousEditProc, window, message, wParam, lParam);
}

}  // namespace

// ---------------------------------------------------------------------------

ValueDisplay::ValueDisplay(const Rect& rect, Bitmap* background, int32_t style)
    : Control(rect, nullptr, 0, background),
      valueFormatter(nullptr),
      valueFormatterWithData(nullptr),
      formatterData(nullptr),
      alignment(kTextAlignCenter),
      style(style),
      fontId(3),
      fontStyle(0),
      textColor(colorWhite),
      backColor(colorBlack),
      frameColor(colorBlack),
      shadowColor(colorRed),
      backOffset{0, 0},
      textTransparent(true) {
  if (style & kDisplayHidden) setDirty(false);
}

void ValueDisplay::draw(Canvas* canvas) {
  char buffer[kTextLength];
  buffer[0] = '\0';
  if (valueFormatterWithData) {
    valueFormatterWithData(value, buffer, formatterData);
  } else if (valueFormatter) {
    valueFormatter(value, buffer);
  } else {
    std::snprintf(buffer, sizeof buffer, "%2.2f", value);
  }
  drawValueText(canvas, buffer);
}

void ValueDisplay::drawValueText(Canvas* canvas, const char* text) {
  if (style & kDisplayHidden) {
    setDirty(false);
    return;
  }
  const Rect& r = viewRect;
  const bool bevel = (style & (kDisplayBevelRaised | kDisplayBevelSunken)) != 0;
  if (background) {
    if (transparent) {
      background->drawTransparent(canvas, r, backOffset);
    } else {
      background->draw(canvas, r, backOffset);
    }
  } else if (!transparent) {
    canvas->setFillColor(backColor);
    canvas->fillRect(r);
    if (!bevel) {
      canvas->setPenColor(frameColor);
      canvas->outlineRect(r);
    }
  }
  if (bevel) {
    const bool raised = (style & kDisplayBevelRaised) != 0;
    canvas->setPenColor(raised ? backColor : frameColor);
    canvas->penMoveTo(Point{r.left, r.bottom});
    canvas->penLineTo(Point{r.left, r.top});
    canvas->penLineTo(Point{r.right + 1, r.top});
    canvas->setPenColor(raised ? frameColor : backColor);
    canvas->penMoveTo(Point{r.right, r.top + 1});
    canvas->penLineTo(Point{r.right, r.bottom});
    canvas->penLineTo(Point{r.left, r.bottom});
  }
  if (!(style & kDisplayNoText)) {
    canvas->selectFont(fontId, 0, fontStyle);
    if (style & kDisplayShadow) {
      canvas->setTextColor(shadowColor);
      const Rect shadow = {r.left + 1, r.top + 1, r.right + 1, r.bottom + 1};
      canvas->drawText(text, shadow, !textTransparent, alignment);
    }
    canvas->setTextColor(textColor);
    canvas->drawText(text, r, !textTransparent, alignment);
  }
  setDirty(false);
}

void ValueDisplay::setFont(int32_t id) {
  if (id == fontId) return;
  fontId = id;
  setDirty(true);
}

void ValueDisplay::setTextColor(Color color) {
  if (color == textColor) return;
  textColor = color;
  setDirty(true);
}

void ValueDisplay::setBackColor(Color color) {
  if (color == backColor) return;
  backColor = color;
  setDirty(true);
}

void ValueDisplay::setFrameColor(Color color) {
  if (color == frameColor) return;
  frameColor = color;
  setDirty(true);
}

void ValueDisplay::setShadowColor(Color color) {
  if (color == shadowColor) return;
  shadowColor = color;
  setDirty(true);
}

void ValueDisplay::setAlignment(TextAlign align) {
  if (align == alignment) return;
  alignment = align;
  setDirty(true);
}

void ValueDisplay::setBackOffset(const Point& offset) { backOffset = offset; }

void ValueDisplay::setValueFormatterWithData(ValueFormatterWithData formatter, void* data) {
  valueFormatterWithData = formatter;
  formatterData = data;
}

void ValueDisplay::setValueFormatter(ValueFormatter formatter) { valueFormatter = formatter; }

void ValueDisplay::setStyle(int32_t newStyle) {
  if (newStyle == style) return;
  style = newStyle;
  setDirty(true);
}

void ValueDisplay::setFontStyle(int32_t flags) {
  if (flags == fontStyle) return;
  fontStyle = flags;
  setDirty(true);
}

void ValueDisplay::setTextTransparent(bool on) { textTransparent = on; }

// ---------------------------------------------------------------------------

TextEdit::TextEdit(const Rect& rect, ControlListener* listener, int32_t tag, const char* text,
                   Bitmap* background, int32_t style)
    : ValueDisplay(rect, background, style),
      fieldBrush(nullptr),
      editWindow(nullptr),
      editFont(nullptr),
      text{},
      textFormatter(nullptr),
      textFormatterWithData(nullptr),
      lastClickTime(0) {
  this->listener = listener;
  this->tag = tag;
  if (text) copyText(this->text, text);
}

TextEdit::~TextEdit() {
  if (editWindow) {
    // The field must not call back into a control that is going away.
    SetWindowLongA(editWindow, GWL_USERDATA, 0);
    if (frame && frame->focusView == this) frame->focusView = nullptr;
    DestroyWindow(editWindow);
  }
  if (editFont) DeleteObject(editFont);
  if (fieldBrush) DeleteObject(fieldBrush);
}

void TextEdit::draw(Canvas* canvas) {
  char buffer[kTextLength];
  buffer[0] = '\0';
  if (textFormatterWithData) {
    textFormatterWithData(text, buffer, formatterData);
  } else if (textFormatter) {
    textFormatter(text, buffer);
  } else {
    std::snprintf(buffer, sizeof buffer, "%s", text);
  }
  drawValueText(canvas, buffer);
}

void TextEdit::onMouseDown(Canvas* canvas, Point&) {
  if (!isMouseEnabled() || !frame) return;
  if (!(canvas->buttonState() & kButtonLeft)) return;
  if (frame->focusView == this) return;

  if ((style & kEditOnDoubleClick) && frame->editor) {
    const uint32_t limit = GetDoubleClickTime();
    const uint32_t now = GetTickCount();
    if (lastClickTime == 0) {
      lastClickTime = now;
      return;
    }
    const uint32_t firstClick = lastClickTime;
    lastClickTime = 0;
    if (!(now < firstClick + limit)) {
      // Too slow for a double click: this click may begin the next one.
      lastClickTime = now;
      return;
    }
  }

  frame->setFocusView(this);
  beginEditing(canvas);
}

void TextEdit::beginEditing(Canvas* canvas) {
  if (!frame) return;
  const Rect r = {viewRect.left + canvas->drawOffset.x, viewRect.top + canvas->drawOffset.y,
                  viewRect.right + canvas->drawOffset.x, viewRect.bottom + canvas->drawOffset.y};

  DWORD windowStyle = WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL;
  if (alignment == kTextAlignRight) {
    windowStyle |= ES_RIGHT;
  } else if (alignment != kTextAlignLeft) {
    windowStyle |= ES_CENTER;
  }
  editWindow = CreateWindowExA(0, "EDIT", text, windowStyle, r.left, r.top, r.right - r.left + 1,
                               r.bottom - r.top + 1, frame->window, nullptr,
                               static_cast<HINSTANCE>(moduleInstance()), nullptr);

  // The field uses the plain face and size of the font id: neither the
  // display's style flags nor the table's special rules apply. An id outside
  // the table falls back to font 0, as the canvas does.
  const FontTableEntry& entry = fontTable[(fontId >= 0 && fontId < kFontCount) ? fontId : 0];
  LOGFONTA font = {};
  font.lfHeight = -entry.defaultSize;
  font.lfWeight = FW_NORMAL;
  font.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
  copyBoundedText(font.lfFaceName, entry.faceName, LF_FACESIZE - 1);
  font.lfClipPrecision = CLIP_STROKE_PRECIS;
  font.lfOutPrecision = OUT_STRING_PRECIS;
  font.lfQuality = DEFAULT_QUALITY;
  font.lfCharSet = ANSI_CHARSET;
  editFont = CreateFontIndirectA(&font);
  fieldBrush = nullptr;

  SetWindowLongA(editWindow, GWL_USERDATA, reinterpret_cast<LONG>(this));
  SendMessageA(editWindow, WM_SETFONT, reinterpret_cast<WPARAM>(editFont), TRUE);
  SendMessageA(editWindow, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, 0);
  SendMessageA(editWindow, EM_SETSEL, 0, -1);
  SetFocus(editWindow);
  previousEditProc = reinterpret_cast<WNDPROC>(
      SetWindowLongA(editWindow, GWL_WNDPROC, reinterpret_cast<LONG>(&editFieldProc)));
}

HBRUSH TextEdit::colorEditField(HDC editDc) {
  SetTextColor(editDc, static_cast<COLORREF>(textColor.toColorRef()));
  SetBkColor(editDc, static_cast<COLORREF>(backColor.toColorRef()));
  if (fieldBrush != nullptr) DeleteObject(fieldBrush);
  fieldBrush = CreateSolidBrush(static_cast<COLORREF>(backColor.toColorRef()));
  return fieldBrush;
}

void TextEdit::endEditing(Canvas* canvas) {
  if (!editWindow || !frame || frame->focusView != this) return;
  // The frame's nested endEditing call returns at once: this control is no
  // longer its focus view.
  frame->setFocusView(nullptr);

  char oldText[kTextLength];
  std::memcpy(oldText, text, sizeof oldText);
  char typed[kTextLength];
  typed[0] = '\0';
  GetWindowTextA(editWindow, typed, kTextLength);
  copyText(text, typed);

  // Destroying the field takes its focus away; its procedure then finds this
  // control no longer in focus and leaves it alone.
  DestroyWindow(editWindow);
  if (editFont) DeleteObject(editFont);
  if (fieldBrush) DeleteObject(fieldBrush);
  editFont = nullptr;
  fieldBrush = nullptr;

  const bool changed = std::strcmp(oldText, text) != 0;
  if (canvas) {
    if (changed && listener) listener->onValueChanged(canvas, this);
    draw(canvas);
  } else {
    // Without a caller's canvas: one of the window's own for the time of the
    // redraw, on the stack (nothing here may throw), gone before its device
    // context is released.
    HDC windowDc = GetDC(frame->window);
    {
      Canvas own(frame, windowDc, frame->window);
      if (changed && listener) listener->onValueChanged(&own, this);
      draw(&own);
    }
    ReleaseDC(frame->window, windowDc);
  }
  editWindow = nullptr;
}

void TextEdit::setText(const char* newText) {
  if (!newText) return;
  char copy[kTextLength];
  copyText(copy, newText);
  if (std::strcmp(copy, text) == 0) return;
  std::memcpy(text, copy, sizeof text);
  setDirty(true);
}

void TextEdit::getText(char* out) {
  if (out) std::strcpy(out, text);
}

void TextEdit::setTextFormatterWithData(TextFormatterWithData formatter, void* data) {
  textFormatterWithData = formatter;
  formatterData = data;
}

void TextEdit::setTextFormatter(TextFormatter formatter) { textFormatter = formatter; }

// ---------------------------------------------------------------------------

NumberEdit::NumberEdit(const Rect& rect, ControlListener* listener, int32_t tag, const char* text,
                       Bitmap* background, int32_t style)
    : TextEdit(rect, listener, tag, text, background, style),
      numberFormatter(nullptr),
      numberFormatterWithData(nullptr),
      numberFormatterData(nullptr) {}

void NumberEdit::draw(Canvas* canvas) {
  char buffer[kTextLength];
  buffer[0] = '\0';
  // Unlike the value display, the plain formatter is preferred here.
  if (numberFormatter) {
    numberFormatter(value, buffer);
  } else if (numberFormatterWithData) {
    numberFormatterWithData(value, buffer, numberFormatterData);
  } else {
    std::snprintf(buffer, sizeof buffer, "%2.2f", value);
  }
  drawValueText(canvas, buffer);
}

void NumberEdit::clampPlain() {
  if (value > maximum) {
    value = maximum;
  } else if (value < minimum) {
    value = minimum;
  }
}

void NumberEdit::formatIntoText() {
  // Formatters write at most 15 characters.
  char buffer[16];
  buffer[0] = '\0';
  if (numberFormatter) {
    numberFormatter(value, buffer);
  } else if (numberFormatterWithData) {
    numberFormatterWithData(value, buffer, numberFormatterData);
  }
  setText(buffer);
}

float NumberEdit::getPlainValue() {
  // Typists write the decimal comma as often as the point.
  for (char* c = text; *c; ++c) {
    if (*c == ',') *c = '.';
  }
  float parsed = 0.0f;
  // "nan" scans as a number but is none: it counts as 0 like any other text
  // that is not a number, so the range always holds.
  if (std::sscanf(text, "%f", &parsed) != 1 || std::isnan(parsed)) parsed = 0.0f;
  value = parsed;
  clampPlain();
  return value;
}

float NumberEdit::getValue() {
  getPlainValue();
  // A range of a single number has nothing to normalize: it is the minimum.
  if (maximum == minimum) return 0.0f;
  return (value - minimum) / (maximum - minimum);
}

void NumberEdit::setPlainValue(float plain) {
  value = plain;
  clampPlain();
  formatIntoText();
}

void NumberEdit::setValue(float normalized) {
  value = minimum + (maximum - minimum) * normalized;
  clampPlain();
  formatIntoText();
}

void NumberEdit::setValueFormatter(ValueFormatter formatter) { numberFormatter = formatter; }

void NumberEdit::setNumberFormatterWithData(ValueFormatterWithData formatter, void* data) {
  numberFormatterWithData = formatter;
  numberFormatterData = data;
}
