// Canvas, Bitmap and OffscreenCanvas, checked pixel by pixel on memory
// surfaces and on a real window.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui_test_support.h"
#include "test_face.h"

using namespace guitest;
using testface::rgb;

namespace {

// Differs from the colours drawn over it in this file, so a pixel that is still grey was not
// touched by the drawing under test.
const Color kGrey = {50, 50, 50, 0};

// Compares every pixel of `s` with `expected(x, y)`; reports the first
// mismatch and how many there were.
template <typename Expected>
::testing::AssertionResult allPixels(const Surface& s, Expected expected) {
  // Calls expected once for each pixel, row by row, and never stops early, so the count covers the
  // whole surface. The callback has to give a colour for the pixels that should be untouched as
  // well, which is why the tests return their background from it.
  int wrong = 0;
  std::string first;
  for (int y = 0; y < s.height(); ++y) {
    for (int x = 0; x < s.width(); ++x) {
      const Color want = expected(x, y);
      const Color got = s.at(x, y);
      if (got != want) {
        // The text is built for the first mismatch only; later ones just raise the count, which
        // keeps a wholly wrong surface from producing thousands of strings.
        if (wrong++ == 0) {
          first = "at (" + std::to_string(x) + ", " + std::to_string(y) + ") got " +
                  describe(got) + ", want " + describe(want);
        }
      }
    }
  }
  if (wrong == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << wrong << " pixels differ, first " << first;
}

// Half-open, as bitmap copies are: the right column and the bottom row are outside. Boxes drawn
// with outlineRect reach one pixel further, so the tests for them compare against the edges
// directly instead of using this.
bool inside(int x, int y, const Rect& r) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Shifts both corners by the same amount, so the size stays. {2, 3, 20, 13} moved by {6, 4}
// becomes {8, 7, 26, 17}.
Rect moved(const Rect& r, Point by) {
  return Rect{r.left + by.x, r.top + by.y, r.right + by.x, r.bottom + by.y};
}

}  // namespace

// ---- Canvas ----------------------------------------------------------------

TEST(Canvas, FilledThenOutlinedBoxKeepsTheFillInsideTheOutline) {
  // With the second offset, {7, 4}, the box ends at column 37 and row 24, still inside the 60 x 40
  // surface, so its right and bottom edges can be checked in both rounds.
  const Rect box = {10, 8, 30, 20};
  const Color fill = rgb(200, 0, 0), outline = rgb(0, 0, 210);
  for (Point offset : {Point{0, 0}, Point{7, 4}}) {
    SCOPED_TRACE("offset " + std::to_string(offset.x) + ", " + std::to_string(offset.y));
    Surface s(60, 40);
    s.fill(kGrey);
    Canvas canvas(nullptr, s.dc(), nullptr);
    canvas.drawOffset = offset;
    const int l = box.left + offset.x, t = box.top + offset.y;
    const int r = box.right + offset.x, b = box.bottom + offset.y;

    canvas.setFillColor(fill);
    canvas.fillRect(box);
    // The fill alone: strictly inside the box's edges.
    EXPECT_TRUE(allPixels(s, [&](int x, int y) {
      // fillRect keeps off all four edges. Without an offset it covers columns 11 to 29 and rows 9
      // to 19, and columns 10 and 30 stay grey.
      return x > l && x < r && y > t && y < b ? fill : kGrey;
    }));

    canvas.setPenColor(outline);
    canvas.outlineRect(box);
    // outlineRect draws on the right column and the bottom row too, so the outline spans columns
    // 10 to 30 and rows 8 to 20 without an offset. It fits exactly around the fill: no grey gap is
    // left between them and no filled pixel is overwritten.
    EXPECT_TRUE(allPixels(s, [&](int x, int y) {
      const bool onColumn = (x == l || x == r) && y >= t && y <= b;
      const bool onRow = (y == t || y == b) && x >= l && x <= r;
      if (onColumn || onRow) return outline;
      return x > l && x < r && y > t && y < b ? fill : kGrey;
    }));
  }
}

TEST(Canvas, DottedLinesLeaveGapsAndOtherStylesDrawSolid) {
  struct Case {
    // The last case passes a bare 5 to show that a style which is not the dotted one falls back to
    // a solid line.
    LineStyle style;
    bool gaps;
  } cases[] = {{kLineSolid, false}, {kLineDotted, true}, {5, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("style " + std::to_string(c.style));
    Surface s(50, 5);
    s.fill(kGrey);
    Canvas canvas(nullptr, s.dc(), nullptr);
    canvas.setLineStyle(c.style);
    canvas.penMoveTo(Point{2, 2});
    canvas.penLineTo(Point{42, 2});
    int drawn = 0;
    // The line runs from column 2 up to, but not including, column 42, because GDI leaves out a
    // line's end point; that makes 40 pixels. No pen colour has been set, so the ones drawn are
    // white.
    for (int x = 2; x < 42; ++x) drawn += s.at(x, 2) == colorWhite;
    EXPECT_EQ(c.gaps, drawn < 40) << drawn << " of 40 pixels drawn";
    // A line that drew nothing would also count fewer than 40 pixels and pass as dotted, so at
    // least one has to be there.
    EXPECT_GT(drawn, 0);
  }
}

// Over a device context that already has a red brush and a red background
// colour, a new canvas fills in black and draws its outlines and text in
// white before any colour is set.
TEST(Canvas, StartsWithABlackFillAndWhiteLines) {
  const Color red = rgb(220, 0, 0);
  Surface s(80, 40);
  s.fill(kGrey);
  HBRUSH redBrush = CreateSolidBrush(RGB(220, 0, 0));
  HGDIOBJ previous = SelectObject(s.dc(), redBrush);
  SetBkColor(s.dc(), RGB(220, 0, 0));
  {
    // The canvas lives in its own block because it puts the red brush back into the context when
    // it ends. Only after that can the brush be swapped out and deleted below.
    Canvas canvas(nullptr, s.dc(), nullptr);
    const Rect box = {4, 4, 30, 20};
    canvas.fillRect(box);
    canvas.outlineRect(box);
    EXPECT_TRUE(allPixels(s, [&](int x, int y) {
      if (x < box.left || x > box.right || y < box.top || y > box.bottom) return kGrey;
      const bool edge = x == box.left || x == box.right || y == box.top || y == box.bottom;
      return edge ? colorWhite : colorBlack;
    }));

    // Opaque text is backed by the same black.
    canvas.selectFont(1, 0, 0);
    // The text box starts at column 40, clear of the first box, whose outline ends at column 30.
    // The black counted from there on comes from the text's backing, since the surface itself is
    // grey.
    canvas.drawText("Ag", Rect{40, 0, 80, 40}, true, kTextAlignCenter);
    int backed = 0, reddened = 0;
    for (int y = 0; y < 40; ++y) {
      for (int x = 40; x < 80; ++x) {
        backed += s.at(x, y) == colorBlack;
        reddened += s.at(x, y) == red;
      }
    }
    EXPECT_GT(backed, 20);
    EXPECT_EQ(0, reddened);
  }
  SelectObject(s.dc(), previous);
  DeleteObject(redBrush);
}

// Selects three objects of its own, lets a canvas replace them, and compares handles rather than
// looks, so an equal copy put back in their place would not pass.
TEST(Canvas, PutsBackTheObjectsItFoundAndDeletesItsOwn) {
  Surface s(10, 10);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(1, 2, 3));
  HBRUSH brush = CreateSolidBrush(RGB(4, 5, 6));
  HFONT font = CreateFontA(-10, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
  SelectObject(s.dc(), pen);
  SelectObject(s.dc(), brush);
  SelectObject(s.dc(), font);
  // Holds the canvas's handles past its lifetime, so that GDI can be asked afterwards whether the
  // objects still exist.
  HGDIOBJ made[3];
  {
    Canvas canvas(nullptr, s.dc(), nullptr);
    EXPECT_EQ(TRANSPARENT, GetBkMode(s.dc()));
    canvas.setPenColor(colorRed);
    canvas.setFillColor(colorGreen);
    canvas.selectFont(2, 0, 0);
    // Read after the colours and the font are set, so these are the objects in use when the canvas
    // ends.
    made[0] = canvas.pen;
    made[1] = canvas.brush;
    made[2] = canvas.font;
    EXPECT_EQ(made[0], GetCurrentObject(s.dc(), OBJ_PEN));
    EXPECT_EQ(made[1], GetCurrentObject(s.dc(), OBJ_BRUSH));
    EXPECT_EQ(made[2], GetCurrentObject(s.dc(), OBJ_FONT));
  }
  EXPECT_EQ(pen, GetCurrentObject(s.dc(), OBJ_PEN));
  EXPECT_EQ(brush, GetCurrentObject(s.dc(), OBJ_BRUSH));
  EXPECT_EQ(font, GetCurrentObject(s.dc(), OBJ_FONT));
  // GetObjectType answers 0 for a handle that no longer names an object.
  for (HGDIOBJ o : made) EXPECT_EQ(0u, GetObjectType(o)) << "a canvas object outlived it";

  // Without a device context nothing is remembered, made or put back.
  Canvas bare(nullptr, nullptr, nullptr);
  EXPECT_EQ(nullptr, bare.savedPen);
  EXPECT_EQ(nullptr, bare.savedBrush);
  EXPECT_EQ(nullptr, bare.savedFont);
  EXPECT_EQ(nullptr, bare.pen);
  EXPECT_EQ(nullptr, bare.brush);

  // The canvas has left these three selected, and a GDI object should not be deleted while a
  // context uses it, so stock objects take their place first.
  SelectObject(s.dc(), GetStockObject(BLACK_PEN));
  SelectObject(s.dc(), GetStockObject(WHITE_BRUSH));
  SelectObject(s.dc(), GetStockObject(SYSTEM_FONT));
  DeleteObject(pen);
  DeleteObject(brush);
  DeleteObject(font);
}

// The same text drawn straight through GDI with the canvas's own font shows
// where the box's left edge puts the ink.
TEST(Canvas, LeftAlignedTextStartsOnePixelIn) {
  const Rect box = {10, 2, 150, 28};
  // The shift is how many pixels right of plain GDI output the canvas puts its text. Left
  // alignment moves it by 1, centred and right-aligned text stay put, and the value 7 has to
  // behave as left, shift included.
  struct Case {
    TextAlign align;
    UINT format;
    int shift;
  } cases[] = {
      {kTextAlignLeft, DT_LEFT, 1},
      {kTextAlignCenter, DT_CENTER, 0},
      {kTextAlignRight, DT_RIGHT, 0},
      {7, DT_LEFT, 1},
  };
  for (const Case& c : cases) {
    for (Point offset : {Point{0, 0}, Point{5, 1}}) {
      SCOPED_TRACE("align " + std::to_string(c.align) + " offset " + std::to_string(offset.x));
      Surface drawn(170, 32), reference(170, 32);
      drawn.fill(colorBlack);
      reference.fill(colorBlack);
      Canvas canvas(nullptr, drawn.dc(), nullptr);
      canvas.drawOffset = offset;
      canvas.selectFont(3, 0, 0);
      canvas.drawText("Hamburg", box, false, c.align);

      // The reference font is rebuilt from the description of the canvas's font, so both texts
      // have the same face, size and weight. The test owns this copy and deletes it below.
      LOGFONTA logFont;
      ASSERT_NE(0, GetObjectA(canvas.font, sizeof logFont, &logFont));
      HFONT font = CreateFontIndirectA(&logFont);
      HGDIOBJ old = SelectObject(reference.dc(), font);
      SetBkMode(reference.dc(), TRANSPARENT);
      SetTextColor(reference.dc(), RGB(255, 255, 255));
      // The same box with the draw offset added by hand but without the one-pixel shift, so the
      // shift shows up as the difference. For offset {5, 1} it spans columns 15 to 155.
      RECT r = {box.left + offset.x, box.top + offset.y, box.right + offset.x,
                box.bottom + offset.y};
      DrawTextA(reference.dc(), "Hamburg", -1, &r,
                c.format | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
      SelectObject(reference.dc(), old);
      DeleteObject(font);

      int first, last, refFirst, refLast;
      inkColumns(drawn, colorBlack, first, last);
      inkColumns(reference, colorBlack, refFirst, refLast);
      // Two blank surfaces would agree in the cases without a shift, so the reference must hold
      // some ink before the columns are compared.
      ASSERT_GE(refFirst, 0) << "no text was drawn";
      EXPECT_EQ(refFirst + c.shift, first);
      // Checking the last column as well shows that the whole text moved, and was not cut off or
      // stretched at one end.
      EXPECT_EQ(refLast + c.shift, last);
    }
  }
}

TEST(Canvas, OpaqueTextIsBackedByTheLastFillColour) {
  // Two fill colours are set in turn, so a backing that kept the first one shows up as blue
  // pixels.
  const Color earlier = rgb(0, 0, 200), last = rgb(0, 180, 0);
  Surface s(120, 60);
  s.fill(kGrey);
  Canvas canvas(nullptr, s.dc(), nullptr);
  canvas.selectFont(2, 0, 0);
  canvas.setFillColor(earlier);
  canvas.setFillColor(last);
  canvas.drawText("Opaque", Rect{0, 0, 120, 60}, true, kTextAlignCenter);
  // Opaque drawing switches the background mode for its own text only; if it stayed opaque, later
  // text would be backed without asking for it.
  EXPECT_EQ(TRANSPARENT, GetBkMode(s.dc()));

  int backed = 0, wrong = 0;
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 120; ++x) {
      backed += s.at(x, y) == last;
      wrong += s.at(x, y) == earlier;
    }
  }
  EXPECT_GT(backed, 50);
  EXPECT_EQ(0, wrong);
  // Only the text's own cell is backed, not the whole box.
  EXPECT_EQ(kGrey, s.at(0, 0));
  EXPECT_EQ(kGrey, s.at(119, 59));

  // Transparent text leaves the background alone.
  Surface plain(120, 60);
  // A fresh surface is needed, because the first one already holds green pixels from the opaque
  // text.
  plain.fill(kGrey);
  Canvas second(nullptr, plain.dc(), nullptr);
  second.selectFont(2, 0, 0);
  second.setFillColor(last);
  second.drawText("Opaque", Rect{0, 0, 120, 60}, false, kTextAlignCenter);
  int backedPlain = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 120; ++x) backedPlain += plain.at(x, y) == last;
  EXPECT_EQ(0, backedPlain);
  // Some ink must be present, or the zero above would also hold for text that was never drawn.
  EXPECT_GT(inkCount(plain, kGrey), 0);
}

TEST(Canvas, FontsFollowTheFontTable) {
  // The first three columns go into selectFont and the rest is what must come out. A size of 0
  // takes the font's own size from the table, so font 1 gets 18, while any other size is used as
  // given, so font 0 with 20 gets 20. An id outside 0 to 7 is stored as 0, not as the number
  // passed in.
  struct Case {
    int32_t id, size, style;
    int32_t wantId, wantSize, wantWeight;
    bool italic, underline;
    BYTE pitchAndFamily;
    const char* face;
  } cases[] = {
      {8, 0, 0, 0, 12, 700, false, false, 0x22, "Arial"},  // one past the table: font 0
      {9, 0, 0, 0, 12, 700, false, false, 0x22, "Arial"},  // out of range: font 0
      {-1, 0, 0, 0, 12, 700, false, false, 0x22, "Arial"},
      {0, 20, 0, 0, 20, 700, false, false, 0x22, "Arial"},  // always bold
      {1, 0, kFontItalic | kFontUnderline, 1, 18, 400, true, true, 0x22, "Arial"},
      {2, 0, 0, 2, 14, 400, false, false, 0x22, "Arial"},
      {3, 0, kFontBold, 3, 12, 700, false, false, 0x22, "Arial"},
      {4, 0, 0, 4, 11, 400, false, false, 0x22, "Arial"},
      {5, 0, 0, 5, 10, 400, false, false, 0x22, "Arial"},
      {6, 0, 0, 6, 9, 400, false, false, 0x22, "Arial"},
      {7, 0, kFontBold, 7, 13, 700, false, false, 0x50, "Symbol"},  // decorative family
  };
  Surface s(10, 10);
  for (const Case& c : cases) {
    SCOPED_TRACE("font " + std::to_string(c.id));
    Canvas canvas(nullptr, s.dc(), nullptr);
    canvas.selectFont(c.id, c.size, c.style);
    EXPECT_EQ(c.wantId, canvas.fontId);
    EXPECT_EQ(c.wantSize, canvas.fontSize);
    LOGFONTA f;
    ASSERT_NE(0, GetObjectA(canvas.font, sizeof f, &f));
    // GDI reads a negative height as the height of the characters and a positive one as that of
    // the whole line cell, so size 18 has to arrive as -18.
    EXPECT_EQ(-c.wantSize, f.lfHeight);
    EXPECT_EQ(c.wantWeight, f.lfWeight);
    EXPECT_EQ(c.italic, f.lfItalic != 0);
    EXPECT_EQ(c.underline, f.lfUnderline != 0);
    EXPECT_EQ(c.pitchAndFamily, f.lfPitchAndFamily);
    EXPECT_STREQ(c.face, f.lfFaceName);
    EXPECT_EQ(ANSI_CHARSET, f.lfCharSet);
    EXPECT_EQ(CLIP_STROKE_PRECIS, f.lfClipPrecision);
    EXPECT_EQ(OUT_STRING_PRECIS, f.lfOutPrecision);
    EXPECT_EQ(DEFAULT_QUALITY, f.lfQuality);
    EXPECT_EQ(canvas.font, GetCurrentObject(s.dc(), OBJ_FONT));
  }
}

// Font 0 draws exactly what font 3 draws with the bold flag, at any size.
TEST(Canvas, FontZeroIsDrawnBold) {
  // The canvas is destroyed on return, while the surface it draws on is already held by the
  // returned pointer, so its device context is still valid when the canvas puts its objects back.
  auto render = [](int32_t id, int32_t size, int32_t style) {
    auto s = std::make_unique<Surface>(200, 40);
    s->fill(colorBlack);
    Canvas canvas(nullptr, s->dc(), nullptr);
    canvas.selectFont(id, size, style);
    canvas.drawText("Hamburg 42", Rect{0, 0, 200, 40}, false, kTextAlignLeft);
    return s;
  };
  auto same = [](const Surface& a, const Surface& b) {
    return allPixels(a, [&](int x, int y) { return b.at(x, y); });
  };
  for (int32_t size : {0, 20}) {
    SCOPED_TRACE("size " + std::to_string(size));
    auto zero = render(0, size, 0);
    auto outOfRange = render(9, size, 0);
    auto bold = render(3, size, kFontBold);
    auto normal = render(3, size, 0);
    EXPECT_TRUE(same(*zero, *bold));
    EXPECT_TRUE(same(*outOfRange, *bold));
    // Bold has to look different from normal here; if the flag had no effect, the two comparisons
    // above would prove nothing.
    EXPECT_GT(inkCount(*bold, colorBlack), inkCount(*normal, colorBlack));
  }
}

// ---- Bitmap ----------------------------------------------------------------

struct BlitCase {
  // The destination is given before the draw offset is added, and the source point is in the
  // picture's own coordinates. The offset moves only the destination.
  Rect dest;
  Point source;
  Point offset;
};

// Each region stays inside the 40 x 20 picture, so every destination pixel has a pattern pixel to
// compare with. The third one is 18 x 10, lands on columns 8 to 25 and rows 7 to 16, and shows
// picture columns 11 to 28.
const BlitCase kBlitCases[] = {
    {{10, 12, 50, 32}, {0, 0}, {0, 0}},   // the whole picture
    {{10, 12, 30, 22}, {7, 5}, {0, 0}},   // a region from inside it
    {{2, 3, 20, 13}, {11, 3}, {6, 4}},    // and moved by the draw offset
};

TEST(Bitmap, LoadsItsResourceAndDrawsItsRegionFromTheSourcePoint) {
  Bitmap* b = new Bitmap(kTestPatternBitmap);
  ASSERT_NE(nullptr, b->handle);
  EXPECT_EQ(testface::kPatternWidth, b->width);
  EXPECT_EQ(testface::kPatternHeight, b->height);
  EXPECT_EQ(kTestPatternBitmap, b->resourceId);
  for (const BlitCase& c : kBlitCases) {
    SCOPED_TRACE("source " + std::to_string(c.source.x) + ", " + std::to_string(c.source.y));
    Surface s(80, 60);
    s.fill(kGrey);
    Canvas canvas(nullptr, s.dc(), nullptr);
    canvas.drawOffset = c.offset;
    b->draw(&canvas, c.dest, c.source);
    const Rect area = moved(c.dest, c.offset);
    EXPECT_TRUE(allPixels(s, [&](int x, int y) {
      if (!inside(x, y, area)) return kGrey;
      // Steps back from the surface to the picture. In the third case, pixel (10, 9) must show
      // picture pixel (11 + 10 - 8, 3 + 9 - 7) = (13, 5).
      return testface::patternPixel(c.source.x + x - area.left, c.source.y + y - area.top);
    }));
  }
  // A result of 0 shows that drawing kept no reference of its own, so this release frees the
  // bitmap.
  EXPECT_EQ(0, b->release());
}

// Over a background where every pixel differs, so a misplaced background
// copy shows.
TEST(Bitmap, TransparentDrawingLeavesOutExactlyTheKeyColour) {
  // The first channel grows by 3 per column and the second by 4 per row, reaching 237 and 236 at
  // the far corner of the 80 x 60 surface. Both still fit a byte, so no two pixels share a colour.
  auto backdrop = [](int x, int y) { return rgb(x * 3, y * 4, 17); };
  Bitmap* b = new Bitmap(kTestPatternBitmap);
  ASSERT_NE(nullptr, b->handle);
  for (int round = 0; round < 2; ++round) {  // the second round reuses the mask
    for (const BlitCase& c : kBlitCases) {
      SCOPED_TRACE("round " + std::to_string(round) + " source " + std::to_string(c.source.x));
      Surface s(80, 60);
      for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x) s.set(x, y, backdrop(x, y));
      Canvas canvas(nullptr, s.dc(), nullptr);
      canvas.drawOffset = c.offset;
      b->drawTransparent(&canvas, c.dest, c.source);
      const Rect area = moved(c.dest, c.offset);
      EXPECT_TRUE(allPixels(s, [&](int x, int y) {
        if (!inside(x, y, area)) return backdrop(x, y);
        const Color p =
            testface::patternPixel(c.source.x + x - area.left, c.source.y + y - area.top);
        return p == colorTransparent ? backdrop(x, y) : p;
      }));
    }
  }
  ASSERT_NE(nullptr, b->mask);

  // The loaded picture is back as it was.
  Surface s(40, 20);
  Canvas canvas(nullptr, s.dc(), nullptr);
  // Plain drawing copies the key-coloured pixels too, so this comparison would show any that
  // transparent drawing had changed in the picture itself.
  b->draw(&canvas, Rect{0, 0, 40, 20}, Point{0, 0});
  EXPECT_TRUE(allPixels(s, [](int x, int y) { return testface::patternPixel(x, y); }));
  b->release();
}

TEST(Bitmap, TransparentDrawingOnAWindow) {
  HostWindow host(200, 100);
  Bitmap* b = new Bitmap(kTestPatternBitmap);
  const Color back = rgb(12, 34, 56);
  HDC dc = GetDC(host.handle());
  {
    // The canvas must end before ReleaseDC, since it still puts objects back into this context.
    Canvas canvas(nullptr, dc, host.handle());
    canvas.setFillColor(back);
    canvas.setPenColor(back);
    canvas.fillRect(Rect{0, 0, 120, 60});
    // fillRect leaves out row 0 and column 0, so the outline in the same colour completes the
    // background that is read back as 120 x 60 pixels.
    canvas.outlineRect(Rect{0, 0, 120, 60});
    b->drawTransparent(&canvas, Rect{20, 10, 50, 25}, Point{5, 2});
  }
  Surface s(120, 60);
  // Reads the pixels through the window's context, so it has to come before that context is
  // released.
  s.grab(dc, 0, 0);
  ReleaseDC(host.handle(), dc);
  EXPECT_TRUE(allPixels(s, [&](int x, int y) {
    if (!inside(x, y, Rect{20, 10, 50, 25})) return back;
    const Color p = testface::patternPixel(5 + x - 20, 2 + y - 10);
    return p == colorTransparent ? back : p;
  }));
  b->release();
}

TEST(Bitmap, ReferencesFreeItOnTheLastRelease) {
  Bitmap* b = new Bitmap(kTestPatternBitmap);
  EXPECT_EQ(1, b->refCount);
  b->addRef();
  // Copied out because the bitmap object is gone after its last release and can no longer be asked
  // for its handle.
  const HBITMAP handle = b->handle;
  EXPECT_EQ(1, b->release());
  EXPECT_EQ(static_cast<DWORD>(OBJ_BITMAP), GetObjectType(handle));
  EXPECT_EQ(0, b->release());
  EXPECT_EQ(0u, GetObjectType(handle)) << "the picture outlived the last reference";

  // A live bitmap whose count is already 0 is left alone.
  Bitmap* odd = new Bitmap(kTestPatternBitmap);
  // Forces the count to 0 by hand. release must then answer 0 without counting down to -1 and
  // without freeing the picture.
  odd->refCount = 0;
  EXPECT_EQ(0, odd->release());
  EXPECT_EQ(0, odd->refCount);
  EXPECT_EQ(static_cast<DWORD>(OBJ_BITMAP), GetObjectType(odd->handle));
  // With the count back at 1, the next release frees the bitmap in the normal way.
  odd->refCount = 1;
  odd->release();
}

// A resource that cannot be found does not stop construction: the object has no handle and a size
// of 0 x 0, both ways of drawing it do nothing, and it still has to be released.
TEST(Bitmap, MissingResourceDrawsNothing) {
  Bitmap* b = new Bitmap(kTestMissingBitmap);
  EXPECT_EQ(nullptr, b->handle);
  EXPECT_EQ(0, b->width);
  EXPECT_EQ(0, b->height);
  Surface s(30, 30);
  s.fill(kGrey);
  Canvas canvas(nullptr, s.dc(), nullptr);
  b->draw(&canvas, Rect{0, 0, 30, 30}, Point{0, 0});
  b->drawTransparent(&canvas, Rect{0, 0, 30, 30}, Point{0, 0});
  EXPECT_TRUE(allPixels(s, [](int, int) { return kGrey; }));
  b->release();
}

TEST(BitmapPool, AnswersItsRunOfIds) {
  // Declared outside the block so that it outlives the pool.
  Bitmap* kept;
  {
    BitmapPool pool(1001, 4);
    // The pool covers ids 1001 to 1004, and these two lookups lie just outside either end.
    EXPECT_EQ(nullptr, pool.bitmap(1000));
    EXPECT_EQ(nullptr, pool.bitmap(1005));
    const int widths[] = {testface::kFaceWidth, testface::kPatternWidth,
                          testface::kHandleWidth, testface::kStripWidth};
    // The strip holds five frames one above the other, so its bitmap is five frame heights tall.
    const int heights[] = {testface::kFaceHeight, testface::kPatternHeight,
                           testface::kHandleHeight, testface::kStripFrameHeight * 5};
    for (int i = 0; i < 4; ++i) {
      Bitmap* b = pool.bitmap(1001 + i);
      ASSERT_NE(nullptr, b);
      EXPECT_EQ(1001 + i, b->resourceId);
      // Looking a bitmap up does not add a reference. The single one belongs to the pool, so a
      // caller who keeps the bitmap longer has to add its own.
      EXPECT_EQ(1, b->refCount);
      EXPECT_EQ(widths[i], pool.width(1001 + i));
      EXPECT_EQ(heights[i], pool.height(1001 + i));
    }
    EXPECT_EQ(0, pool.width(1005));
    kept = pool.bitmap(1002);
    // Raises the count to 2. The pool gives up its reference at the end of the block, which leaves
    // the 1 checked below.
    kept->addRef();
  }
  // A holder keeps its bitmap after the pool is gone.
  EXPECT_EQ(1, kept->refCount);
  Surface s(40, 20);
  Canvas canvas(nullptr, s.dc(), nullptr);
  kept->draw(&canvas, Rect{0, 0, 40, 20}, Point{0, 0});
  EXPECT_EQ(testface::patternPixel(13, 7), s.at(13, 7));
  EXPECT_EQ(0, kept->release());
}

// ---- OffscreenCanvas -----------------------------------------------------------

TEST(OffscreenCanvas, NewCanvasIsClearedToItsLastRowAndColumn) {
  // Different from all three backgrounds, so a copy that is too small or too large shows at its
  // border.
  const Color outside = rgb(9, 9, 9);
  for (Color background : {colorBlack, colorMagenta, rgb(1, 2, 3)}) {
    SCOPED_TRACE("background " + describe(background));
    OffscreenCanvas offscreen(nullptr, 246, 25, background);
    Surface s(260, 40);
    s.fill(outside);
    Canvas target(nullptr, s.dc(), nullptr);
    // The destination is exactly 246 x 25, so the canvas's last column, 245, lands on x 250 and
    // its last row, 24, on y 30. A clear that kept off the edges as fillRect does would show
    // there.
    offscreen.copyTo(&target, Rect{5, 6, 251, 31}, Point{0, 0});
    EXPECT_TRUE(allPixels(s, [&](int x, int y) {
      return inside(x, y, Rect{5, 6, 251, 31}) ? background : outside;
    }));
  }
}

TEST(OffscreenCanvas, CopiesFromItsSourcePointToTheMovedDestination) {
  OffscreenCanvas offscreen(nullptr, 60, 30, colorBlack);
  Bitmap* b = new Bitmap(kTestPatternBitmap);
  b->draw(&offscreen, Rect{0, 0, 40, 20}, Point{0, 0});
  Surface s(80, 50);
  s.fill(kGrey);
  Canvas target(nullptr, s.dc(), nullptr);
  target.drawOffset = Point{3, 2};
  // The target's draw offset moves the destination to {13, 12, 33, 22} but leaves the source point
  // alone, so pixel (13, 12) shows pattern pixel (8, 6).
  offscreen.copyTo(&target, Rect{10, 10, 30, 20}, Point{8, 6});
  EXPECT_TRUE(allPixels(s, [&](int x, int y) {
    if (!inside(x, y, Rect{13, 12, 33, 22})) return kGrey;
    return testface::patternPixel(8 + x - 13, 6 + y - 12);
  }));
  b->release();
}

// ---- live input ------------------------------------------------------------------

TEST(Canvas, ReadsButtonsAndCursorLive) {
  HostWindow host(100, 60);
  // Only the window is given: cursor and buttons are read without a device context.
  Canvas canvas(nullptr, nullptr, host.handle());
  // The cursor is placed in screen coordinates and read back relative to the window, so 117, 89
  // comes back as 17, 9.
  ASSERT_TRUE(moveCursorTo(kHostX + 17, kHostY + 9));
  Point p;
  canvas.cursorPosition(p);
  EXPECT_EQ(17, p.x);
  EXPECT_EQ(9, p.y);

  struct Key {
    WORD key;
    int32_t bit;
  } keys[] = {{VK_LBUTTON, kButtonLeft},   {VK_RBUTTON, kButtonRight},
              {VK_MBUTTON, kButtonMiddle}, {VK_SHIFT, kButtonShift},
              {VK_CONTROL, kButtonControl}, {VK_MENU, kButtonAlt}};
  for (const Key& k : keys) {
    SCOPED_TRACE("key " + std::to_string(k.key));
    ASSERT_TRUE(holdKey(k.key));
    // Compares the whole state and not just one bit, so a key still held from an earlier step
    // fails here as well.
    EXPECT_EQ(k.bit, canvas.buttonState());
    ASSERT_TRUE(releaseKey(k.key));
    EXPECT_EQ(0, canvas.buttonState());
  }
  // Held together, each adds its own bit.
  ASSERT_TRUE(holdKey(VK_CONTROL));
  ASSERT_TRUE(holdKey(VK_LBUTTON));
  // Control and the left button together must equal the combined constant, with no other bit set.
  EXPECT_EQ(kButtonControlClick, canvas.buttonState());
  ASSERT_TRUE(releaseKey(VK_LBUTTON));
  ASSERT_TRUE(releaseKey(VK_CONTROL));
}
