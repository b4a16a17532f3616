/*
 * Wraps one device context in drawing state that lasts as long as the object. Construction
 * remembers the selected brush, pen and font; after that, pen, brush and font are replaced in one
 * order: create the new object, select it, delete the old one. Drawing calls shift their
 * coordinates by drawOffset and use what was selected last, so colours, line style and font must
 * be set before the call they are meant for.
 */
#include "gui/canvas.h"

#include <cstring>

#include "framework/bounded_text.h"

namespace {

COLORREF colorRef(const Color& c) { return static_cast<COLORREF>(c.toColorRef()); }

}  // namespace

Canvas::Canvas(Frame* owner, HDC deviceContext, HWND ownerWindow)
    : windowOrigin{0, 0},
      drawOffset{0, 0},
      dc(deviceContext),
      window(ownerWindow),
      frame(owner),
      fontSize(0),
      fontId(0),
      textColor(colorWhite),
      penWidth(1),
      penColor(colorWhite),
      fillColor(colorBlack),
      lineStyle(kLineSolid),
      brush(nullptr),
      pen(nullptr),
      font(nullptr),
      savedBrush(nullptr),
      savedPen(nullptr),
      savedFont(nullptr),
      penStyle(PS_SOLID) {
  if (dc != nullptr) {
    savedBrush = GetCurrentObject(dc, OBJ_BRUSH);
    savedPen = GetCurrentObject(dc, OBJ_PEN);
    savedFont = GetCurrentObject(dc, OBJ_FONT);
    SetBkMode(dc, TRANSPARENT);
  }
  if (window != nullptr) {
    RECT r;
    if (GetWindowRect(window, &r)) {
      windowOrigin.x = r.left;
      windowOrigin.y = r.top;
    }
  }
  // Must follow the saving above: the pen and fill setters select new objects, and saving later
  // would make the destructor put back one of ours.
  if (dc != nullptr) {
    setPenColor(colorWhite);
    setLineStyle(kLineSolid);
    setFillColor(colorBlack);
    setTextColor(colorWhite);
  }
}

Canvas::~Canvas() {
  // Put the found objects back first, so ours are no longer selected when
  // they are deleted.
  if (dc != nullptr) {
    if (savedBrush != nullptr) SelectObject(dc, savedBrush);
    if (savedPen != nullptr) SelectObject(dc, savedPen);
    if (savedFont != nullptr) SelectObject(dc, savedFont);
  }
  if (brush != nullptr) DeleteObject(brush);
  if (pen != nullptr) DeleteObject(pen);
  if (font != nullptr) DeleteObject(font);
}

void Canvas::makePen() {
  LOGPEN logPen;
  logPen.lopnStyle = static_cast<UINT>(penStyle);
  logPen.lopnWidth.x = penWidth;
  logPen.lopnWidth.y = penWidth;
  logPen.lopnColor = colorRef(penColor);
  HPEN created = CreatePenIndirect(&logPen);
  // The previous pen stays selected and owned, although penColor or penStyle already holds the new
  // request.
  if (created == nullptr) return;
  // Selecting the new pen first frees the old one from the device context; GDI does not delete a
  // pen that is still selected.
  if (dc != nullptr) SelectObject(dc, created);
  if (pen != nullptr) DeleteObject(pen);
  pen = created;
}

void Canvas::setLineStyle(LineStyle style) {
  lineStyle = style;
  penStyle = style == kLineDotted ? PS_DOT : PS_SOLID;
  makePen();
}

void Canvas::setPenColor(Color color) {
  penColor = color;
  makePen();
}

void Canvas::setFillColor(Color color) {
  fillColor = color;
  // Set before the brush is made, so opaque text gets the new colour even when brush creation
  // fails.
  if (dc != nullptr) SetBkColor(dc, colorRef(color));
  LOGBRUSH logBrush;
  logBrush.lbStyle = BS_SOLID;
  logBrush.lbColor = colorRef(color);
  logBrush.lbHatch = 0;
  HBRUSH created = CreateBrushIndirect(&logBrush);
  // A brush that cannot be made leaves the previous one in use.
  if (created == nullptr) return;
  if (dc != nullptr) SelectObject(dc, created);
  if (brush != nullptr) DeleteObject(brush);
  brush = created;
}

void Canvas::setTextColor(Color color) {
  textColor = color;
  if (dc != nullptr) SetTextColor(dc, colorRef(color));
}

void Canvas::selectFont(int32_t id, int32_t size, int32_t style) {
  if (id < 0 || id >= kFontCount) id = 0;
  fontId = id;
  // fontSize records the size really used: a request of 0 stores the table's default, not 0.
  if (size == 0) size = fontTable[id].defaultSize;
  fontSize = size;

  LOGFONTA logFont;
  std::memset(&logFont, 0, sizeof logFont);
  logFont.lfHeight = -fontSize;  // a character height, not a cell height
  logFont.lfWeight = (style & kFontBold) ? FW_BOLD : FW_NORMAL;
  logFont.lfItalic = (style & kFontItalic) ? 1 : 0;
  logFont.lfUnderline = (style & kFontUnderline) ? 1 : 0;
  logFont.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
  copyBoundedText(logFont.lfFaceName, fontTable[id].faceName, LF_FACESIZE - 1);
  // These two overrides come after the general settings so that they win: font 0 is bold whatever
  // the style flags say.
  if (id == 7) logFont.lfPitchAndFamily = DEFAULT_PITCH | FF_DECORATIVE;
  if (id == 0) logFont.lfWeight = FW_BOLD;
  logFont.lfClipPrecision = CLIP_STROKE_PRECIS;
  logFont.lfOutPrecision = OUT_STRING_PRECIS;
  logFont.lfQuality = DEFAULT_QUALITY;
  logFont.lfCharSet = ANSI_CHARSET;

  HFONT created = CreateFontIndirectA(&logFont);
  if (created == nullptr) return;
  if (dc != nullptr) SelectObject(dc, created);
  if (font != nullptr) DeleteObject(font);
  font = created;
}

void Canvas::penMoveTo(const Point& p) {
  if (dc == nullptr) return;
  MoveToEx(dc, p.x + drawOffset.x, p.y + drawOffset.y, nullptr);
}

void Canvas::penLineTo(const Point& p) {
  if (dc == nullptr) return;
  LineTo(dc, p.x + drawOffset.x, p.y + drawOffset.y);
}

void Canvas::outlineRect(const Rect& r) {
  if (dc == nullptr) return;
  const int x0 = r.left + drawOffset.x;
  const int x1 = r.right + drawOffset.x;
  const int y0 = r.top + drawOffset.y;
  const int y1 = r.bottom + drawOffset.y;
  // Each LineTo leaves out its end pixel, which the next segment starts on,
  // so the closed path covers every pixel of the border once.
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y0);
  LineTo(dc, x1, y1);
  LineTo(dc, x0, y1);
  LineTo(dc, x0, y0);
}

// FillRect leaves out the right and bottom edges, so only left and top need the extra 1. For a
// rectangle from (10, 10) to (20, 20), the outline covers columns 10 to 20 and the fill columns 11
// to 19, and rows likewise.
void Canvas::fillRect(const Rect& r) {
  if (dc == nullptr || brush == nullptr) return;
  RECT area;
  area.left = r.left + 1 + drawOffset.x;
  area.top = r.top + 1 + drawOffset.y;
  area.right = r.right + drawOffset.x;
  area.bottom = r.bottom + drawOffset.y;
  HGDIOBJ previousPen = SelectObject(dc, GetStockObject(NULL_PEN));
  FillRect(dc, &area, brush);
  if (previousPen != nullptr) SelectObject(dc, previousPen);
}

void Canvas::drawText(const char* text, const Rect& box, bool opaque, TextAlign align) {
  if (dc == nullptr || text == nullptr) return;
  SetBkMode(dc, opaque ? OPAQUE : TRANSPARENT);
  RECT area;
  area.left = box.left + drawOffset.x;
  area.top = box.top + drawOffset.y;
  area.right = box.right + drawOffset.x;
  area.bottom = box.bottom + drawOffset.y;
  UINT format;
  if (align == kTextAlignCenter) {
    // DT_VCENTER works only together with DT_SINGLELINE, and DT_NOPREFIX draws an ampersand as
    // itself instead of underlining the next character.
    format = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
  } else if (align == kTextAlignRight) {
    format = DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
  } else {
    format = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
    area.left += 1;
  }
  DrawTextA(dc, text, -1, &area, format);
  // Returns to the mode the constructor set, so opaque backing lasts for one call only.
  SetBkMode(dc, TRANSPARENT);
}

int32_t Canvas::buttonState() {
  struct KeyBit {
    int key;
    int32_t bit;
  };
  static const KeyBit kKeys[] = {
      {VK_LBUTTON, kButtonLeft},   {VK_MBUTTON, kButtonMiddle},   {VK_RBUTTON, kButtonRight},
      {VK_SHIFT, kButtonShift},    {VK_CONTROL, kButtonControl},  {VK_MENU, kButtonAlt},
  };
  int32_t state = 0;
  for (const KeyBit& k : kKeys) {
    // The high bit means the key is down now; the other bits are ignored.
    if (GetAsyncKeyState(k.key) & 0x8000) state |= k.bit;
  }
  return state;
}

// Uses the origin recorded at construction: with the window at (300, 200), a cursor at (350, 260)
// gives (50, 60). Without a window the origin is (0, 0) and the result is in screen coordinates.
void Canvas::cursorPosition(Point& out) {
  POINT p = {0, 0};
  GetCursorPos(&p);
  out.x = p.x - windowOrigin.x;
  out.y = p.y - windowOrigin.y;
}
