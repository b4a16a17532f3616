// The multi-frame display, the splash controls and the value display in a
// real window, read back as pixels.
#include <cmath>
#include <limits>
#include <string>

#include "controls_harness.h"
#include "gui/multi_frame_display.h"
#include "gui/slider.h"
#include "gui/splash_control.h"
#include "gui/text_controls.h"

namespace controlstest {
namespace {

using ctlface::facePixel;
using ctlface::rgb;
using ctlface::splashPixel;
using ctlface::stripColor;

// Pixels of `shot` inside `area` (edges included) that differ from what
// `expected` says.
template <class Expected>
int mismatches(const guitest::Surface& shot, const Rect& area, Expected expected) {
  // Counts pixel by pixel, adding 1 for each comparison that comes out true. Both callbacks and
  // `at` get frame coordinates, not coordinates relative to `area`. Because right and bottom are
  // included, a caller that means a half-open rectangle must pass right - 1 and bottom - 1. An
  // area whose right is less than its left yields 0, which a test would read as a perfect match.
  int n = 0;
  for (int y = area.top; y <= area.bottom; ++y) {
    for (int x = area.left; x <= area.right; ++x) n += shot.at(x, y) != expected(x, y);
  }
  return n;
}

// One less than the face size on both axes, because mismatches() includes the right and bottom
// edges; kSplashRect below keeps the full size, as view rectangles do.
constexpr Rect kWholeFace = {0, 0, ctlface::kFaceWidth - 1, ctlface::kFaceHeight - 1};

// ---- MultiFrameDisplay -----------------------------------------------------------

using MultiFrameDisplayTest = ControlsTest;

// With five pictures the values are 0.25 apart, so the picture is value * 4 rounded to the
// nearest: 0.37 gives 1.48 and picture 1, 0.375 gives 1.5 and picture 2. The second display has a
// single picture and must show it whatever the value is.
TEST_F(MultiFrameDisplayTest, ValueShowsTheNearestOfTheEvenlySpacedPictures) {
  MultiFrameDisplay* five = add(new MultiFrameDisplay(Rect{10, 10, 50, 30}, editor, 3,
                                                      ctlface::kStripFrames, ctlface::kStripFrameHeight,
                                                      bitmap(kCtlStripBitmap), Point{0, 0}));
  MultiFrameDisplay* one = add(new MultiFrameDisplay(Rect{10, 40, 50, 60}, editor, 4, 1,
                                                     ctlface::kStripFrameHeight,
                                                     bitmap(kCtlStripBitmap), Point{0, 0}));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float value;
    int picture;
    float storedAfterDraw;
  };
  // The last column is what getValue() reports once the value has been drawn. The two ends differ:
  // 1.25 is brought down to 1.0, while -0.5 shows picture 0 but stays stored as -0.5. NaN also
  // shows picture 0 and stays NaN.
  const Case cases[] = {
      {0.0f, 0, 0.0f},    {0.25f, 1, 0.25f}, {0.5f, 2, 0.5f},   {0.75f, 3, 0.75f},
      {1.0f, 4, 1.0f},    {0.3f, 1, 0.3f},   {0.1f, 0, 0.1f},   {0.125f, 1, 0.125f},  // halfway goes up
      {0.37f, 1, 0.37f},  {0.375f, 2, 0.375f}, {1.25f, 4, 1.0f}, {-0.5f, 0, -0.5f},
      {nan, 0, nan},
  };
  for (const Case& c : cases) {
    five->setValue(c.value);
    one->setValue(c.value);
    idle();
    // NaN compares unequal even to itself, so EXPECT_EQ could not confirm that it was kept;
    // isnan() does, and the dirty flag is checked only for ordinary numbers.
    if (std::isnan(c.storedAfterDraw)) {
      EXPECT_TRUE(std::isnan(five->getValue()));  // and never equal to the drawn value
    } else {
      EXPECT_FALSE(five->isDirty()) << c.value;
      EXPECT_EQ(five->getValue(), c.storedAfterDraw) << c.value;
    }
    std::unique_ptr<guitest::Surface> shot = capture();
    // The whole rectangle, edges included, shows one picture of the strip.
    EXPECT_EQ(mismatches(*shot, Rect{10, 10, 49, 29}, [&](int, int) { return stripColor(c.picture); }), 0)
        << c.value << ": " << guitest::describe(shot->at(30, 20));
    EXPECT_EQ(mismatches(*shot, Rect{10, 40, 49, 59}, [&](int, int) { return stripColor(0); }), 0)
        << c.value << ": a single picture always shows";
  }
}

// `below` and the display both contain the click point (30, 20), so a press that the display let
// through would be counted by `below`. The click on `beside` is the control: its count of 1 proves
// that presses do reach views in this run, which gives the zero on `below` its meaning.
TEST_F(MultiFrameDisplayTest, PressOnTheDisplayIsSwallowed) {
  guitest::ProbeView* below = add(new guitest::ProbeView(Rect{0, 0, 60, 35}, rgb(1, 2, 3)));
  MultiFrameDisplay* display = add(new MultiFrameDisplay(
      Rect{10, 10, 50, 30}, editor, 3, ctlface::kStripFrames, ctlface::kStripFrameHeight,
      bitmap(kCtlStripBitmap), Point{0, 0}));
  guitest::ProbeView* beside = add(new guitest::ProbeView(Rect{100, 10, 120, 30}, rgb(4, 5, 6)));
  display->setValue(0.5f);
  idle();
  drive([](Driver& d) {
    d.moveTo(Point{30, 20});
    d.click();
    // This point lies outside both the display and `below`, within `beside` alone.
    d.moveTo(Point{110, 20});
    d.click();
  });
  EXPECT_EQ(beside->presses, 1);
  EXPECT_EQ(below->presses, 0);
  // Swallowing the press must not act on it either: the value stays as set, and neither a change
  // nor a gesture is logged.
  EXPECT_EQ(display->getValue(), 0.5f);
  EXPECT_EQ(log.size(), 0u);
}

// ---- SplashControl -----------------------------------------------------------------

constexpr Rect kHotSpot = {60, 10, 80, 30};
// Where the splash is shown while open, against the small hot spot that opens it. The tests
// compare the control's viewRect with these two to tell which state it is in.
constexpr Rect kSplashRect = {0, 0, ctlface::kFaceWidth, ctlface::kFaceHeight};
constexpr int kSplashTag = 4;

class SplashTest : public ControlsTest {
 protected:
  // Gives the face a second control, so the tests can see that closing the splash repaints
  // controls and not just the background. At 0.5 the handle's left edge is midway between 29 and
  // 245: 29 + 0.5 * 216 = 137.
  HorizontalSlider* addSlider() {
    HorizontalSlider* s = add(new HorizontalSlider(
        Rect{29, 77, 275, 102}, editor, 1, 29, 245, bitmap(kCtlHandleHBitmap),
        bitmap(kCtlFaceBitmap), Point{29, 77}, kSliderLeftIsMinimum));
    s->setHandleTransparent(false);
    s->setValue(0.5f);  // handle over frame x 137 .. 166
    return s;
  }
  // Samples three points: one in the hot spot, one on the bare face far from it, and one on the
  // slider's handle. The last needs addSlider() to have run and the slider to be still at 0.5,
  // since x = 140 must fall within the handle.
  static bool isFace(const guitest::Surface& shot) {
    return shot.at(70, 20) == facePixel(70, 20) && shot.at(200, 150) == facePixel(200, 150) &&
           shot.at(140, 87) == ctlface::horizontalHandleColor();
  }
};

// Goes through a full open and close. The log is never cleared between the two scripts, so the
// closing change is the second event, and the exact counts also show that the right and middle
// clicks reported nothing.
TEST_F(SplashTest, LeftClickOpensOverTheWholeFaceAndTheNextClickClosesIt) {
  addSlider();
  SplashControl* splash = add(new SplashControl(kHotSpot, editor, kSplashTag,
                                                bitmap(kCtlSplashBitmap), kSplashRect, Point{0, 0}));
  idle();
  EXPECT_TRUE(isFace(*capture())) << "closed, the hot spot shows the face";

  drive([](Driver& d) {
    d.moveTo(Point{70, 20});
    d.rightClick();  // only the left button opens it
    d.middleClick();
    d.click();
    // waitEvents() returns as soon as there is at least one event, so it cannot notice a surplus
    // one. The settle() after it gives the window's thread more passes before the exact count is
    // asserted.
    d.waitEvents(1);
    d.settle();
  });
  // Fatal on purpose: the next line indexes the first event, which must exist.
  ASSERT_EQ(log.size(), 1u) << describe(log.snapshot());
  EXPECT_EQ(log.snapshot()[0].value, 1.0f);
  EXPECT_EQ(frame()->modalView, splash);
  // The view itself has grown to the splash rectangle, which is why a click far from the hot spot
  // can close it below.
  EXPECT_EQ(splash->viewRect.right, kSplashRect.right);
  EXPECT_EQ(mismatches(*capture(), kWholeFace, splashPixel), 0) << "the picture covers the face at once";
  idle();  // the modal view is redrawn on every idle pass
  EXPECT_EQ(mismatches(*capture(), kWholeFace, splashPixel), 0);

  drive([](Driver& d) {
    d.moveTo(Point{250, 150});  // anywhere on the picture
    d.rightClick();
    d.click();
    // Two, not one, because the event from opening is still in the log.
    d.waitEvents(2);
  });
  const std::vector<Event> events = log.snapshot();
  ASSERT_EQ(events.size(), 2u) << describe(events);
  EXPECT_EQ(events[1].value, 0.0f);
  EXPECT_EQ(frame()->modalView, nullptr);
  // Closing must also give the view its old rectangle back, or it would go on covering the face.
  EXPECT_EQ(splash->viewRect.left, kHotSpot.left);
  EXPECT_EQ(splash->viewRect.bottom, kHotSpot.bottom);
  std::unique_ptr<guitest::Surface> shot = capture();
  EXPECT_TRUE(isFace(*shot)) << "the face and its controls are repainted in full";
  // Columns 0 to 28 lie left of the slider, which starts at x = 29, so the bare face is expected
  // over their whole height.
  EXPECT_EQ(mismatches(*shot, Rect{0, 0, 28, 179}, facePixel), 0);
}

// Drawn on its own (the frame's immediate redraw calls draw, not the idle
// pass), the control records what it drew, closed or open.
TEST_F(SplashTest, DrawingLeavesTheControlCleanOpenOrClosed) {
  SplashControl* splash = add(new SplashControl(kHotSpot, editor, kSplashTag,
                                                bitmap(kCtlSplashBitmap), kSplashRect, Point{0, 0}));
  idle();
  // Closed comes first and open last, because the pixel check after the loop reads what the final
  // redraw left on screen.
  for (float value : {0.0f, 1.0f}) {
    splash->setValue(value);
    // Marks the control dirty by hand so that the clean flag checked below can only come from the
    // draw, even where the value set equals the one already held.
    splash->setDirty(true);
    frame()->redraw(splash);
    EXPECT_FALSE(splash->isDirty()) << value;
    EXPECT_EQ(splash->getLastValue(), value);
  }
  EXPECT_EQ(mismatches(*capture(), kWholeFace, splashPixel), 0) << "drawn open at once";
}

// A modal view of the test's own that hands its presses to another view.
class ForwardingView : public View {
 public:
  // The target is only borrowed: it is neither retained nor released here, so it must live as long
  // as presses can arrive.
  ForwardingView(const Rect& rect, View* target) : View(rect), target(target) {}
  // Passes `where` on unchanged, so the target can be pressed at a point outside its own
  // rectangle. The count goes up first, on the window's thread.
  void onMouseDown(Canvas* canvas, Point& where) override {
    ++presses;
    target->onMouseDown(canvas, where);
  }
  View* target;
  int presses = 0;
};

// The splash opens by becoming the modal view, but here that place is taken. The presses reach it
// only through the forwarding view, at (120, 120), and it must refuse them without changing its
// value, its rectangle or the log. The second press checks that the first left nothing behind.
TEST_F(SplashTest, PressWhileAnotherViewIsModalLeavesTheHotSpotClosedAndInPlace) {
  SplashControl* splash = add(new SplashControl(kHotSpot, editor, kSplashTag,
                                                bitmap(kCtlSplashBitmap), kSplashRect, Point{0, 0}));
  idle();
  // Not passed to add(), so the test keeps its own reference and gives it up at the end.
  ForwardingView* other = new ForwardingView(Rect{100, 100, 150, 150}, splash);
  ASSERT_TRUE(frame()->setModalView(other));
  drive([other](Driver& d) {
    d.moveTo(Point{120, 120});
    d.click();
    d.click();
    // `presses` is a plain int changed by the window's thread, so the script has that thread
    // evaluate the question instead of reading the count itself.
    d.waitUi([other] { return other->presses == 2; }, "both presses to reach the splash");
  });
  EXPECT_EQ(splash->getValue(), 0.0f);
  EXPECT_EQ(splash->viewRect.left, kHotSpot.left);
  EXPECT_EQ(splash->viewRect.top, kHotSpot.top);
  EXPECT_EQ(splash->viewRect.right, kHotSpot.right);
  EXPECT_EQ(frame()->modalView, other) << "the other view stays modal";
  EXPECT_EQ(log.size(), 0u) << describe(log.snapshot());
  // The frame must let go of the modal view before the last line releases it, or it would be left
  // pointing at a destroyed view.
  frame()->setModalView(nullptr);
  other->release();
}

TEST_F(SplashTest, CaptionLinesAreWrittenOverThePictureInTheirBoxes) {
  CaptionedSplashControl* splash = add(new CaptionedSplashControl(
      kHotSpot, editor, kSplashTag, bitmap(kCtlSplashBitmap), kSplashRect, Point{0, 0}));
  const Rect firstLine = {20, 140, 280, 156};
  const Rect secondLine = {20, 158, 280, 174};
  splash->setTextLines("Version 1.0.7", firstLine, "", secondLine, colorWhite, kTextAlignCenter);
  idle();
  // This area contains the whole hot spot, so a caption or picture drawn too early would show up
  // here.
  EXPECT_EQ(mismatches(*capture(), Rect{0, 0, 100, 60}, facePixel), 0) << "closed, nothing is drawn";

  drive([](Driver& d) {
    d.moveTo(Point{70, 20});
    d.click();
    d.waitEvents(1);
  });
  std::unique_ptr<guitest::Surface> shot = capture();
  // Outside the first line's box only the picture shows: the empty second
  // line and the transparent text background leave it alone.
  int outside = 0, inside = 0, first = 1000, last = -1;
  // Every pixel that differs from the bare picture is taken for caption ink and sorted by whether
  // it lies in the first box, treated as half-open (columns 20 to 279). `first` and `last` start
  // beyond the possible range, so the first hit replaces both.
  for (int y = 0; y < ctlface::kFaceHeight; ++y) {
    for (int x = 0; x < ctlface::kFaceWidth; ++x) {
      if (shot->at(x, y) == splashPixel(x, y)) continue;
      const bool inBox = x >= firstLine.left && x < firstLine.right && y >= firstLine.top &&
                         y < firstLine.bottom;
      (inBox ? inside : outside) += 1;
      if (inBox) {
        first = std::min(first, x);
        last = std::max(last, x);
      }
    }
  }
  EXPECT_EQ(outside, 0);
  EXPECT_GT(inside, 40) << "the caption is written";
  // The box's middle is (20 + 280) / 2 = 150. Ink from column 110 to 189, for example, has its
  // middle at 149.5 and passes; the tolerance of 3 allows for uneven space around the outer
  // letters.
  EXPECT_NEAR((first + last) / 2.0, (firstLine.left + firstLine.right) / 2.0, 3.0) << "centred";
}

// Each line holds at most 127 characters and its terminator; a null text is
// an empty line. Both lines get the one colour and alignment and are shown.
TEST(CaptionLines, LongerTextsAreCutTo127Characters) {
  // The lengths 126, 127 and 128 straddle the limit: the first two are kept whole, and 128 loses
  // its last character.
  struct Case {
    size_t length;  // of the text given; 0 with `null` for no text at all
    bool null;
    size_t kept;
  } cases[] = {{0, true, 0}, {0, false, 0}, {5, false, 5},     {126, false, 126},
               {127, false, 127}, {128, false, 127}, {300, false, 127}};
  for (const Case& c : cases) {
    SCOPED_TRACE("length " + std::to_string(c.length) + (c.null ? " (null)" : ""));
    std::string text;
    // Cycles through the alphabet, so text that was shifted or copied from the wrong place would
    // not match, as it could with one repeated letter.
    for (size_t i = 0; i < c.length; ++i) text += static_cast<char>('a' + i % 26);
    const char* given = c.null ? nullptr : text.c_str();
    // Needs no window, listener or bitmap, because the control is never drawn; the test only reads
    // back the stored fields.
    CaptionedSplashControl splash(kHotSpot, nullptr, 0, nullptr, kSplashRect, Point{0, 0});
    const Rect firstBox = {1, 2, 3, 4}, secondBox = {5, 6, 7, 8};
    const Color colour = rgb(10, 20, 30);
    splash.setTextLines(given, firstBox, given, secondBox, colour, kTextAlignRight);
    for (const CaptionedSplashControl::Caption* line : {&splash.first, &splash.second}) {
      // Building a string from `text` reads up to the terminator, so this checks the terminator's
      // place as well as the characters.
      EXPECT_EQ(std::string(line->text), text.substr(0, c.kept));
      EXPECT_TRUE(line->shown);
      EXPECT_EQ(line->color, colour);
      EXPECT_EQ(line->align, kTextAlignRight);
    }
    EXPECT_EQ(splash.first.rect.left, 1);
    EXPECT_EQ(splash.first.rect.bottom, 4);
    EXPECT_EQ(splash.second.rect.left, 5);
    EXPECT_EQ(splash.second.rect.bottom, 8);
  }
}

// ---- ValueDisplay ------------------------------------------------------------------

using ValueDisplayTest = ControlsTest;

// Two displays with the same look draw the same pixels exactly when they show
// the same text; a TextEdit shows a text as given.
TEST_F(ValueDisplayTest, WithoutFormatterTheValueIsShownWithTwoDecimals) {
  struct Case {
    float value;
    const char* text;
    bool same;
  };
  // As a float, 12.345 is stored slightly above that number, so it rounds up to 12.35. The last
  // case must differ: it proves that the comparison can tell "0.50" from "0.5" and is not just
  // matching two blank boxes.
  const Case cases[] = {{0.5f, "0.50", true}, {12.345f, "12.35", true}, {0.5f, "0.5", false}};
  const Rect left = {10, 100, 110, 120};
  const Rect right = {150, 100, 250, 120};
  ValueDisplay* display = add(new ValueDisplay(left, nullptr, 0));
  TextEdit* reference = add(new TextEdit(right, nullptr, 0, "", nullptr, 0));
  for (const Case& c : cases) {
    display->setValue(c.value);
    reference->setText(c.text);
    idle();
    std::unique_ptr<guitest::Surface> shot = capture();
    // Checks the capture against itself: each pixel of the left box is compared with the one 140
    // columns to the right. This works only while both rectangles have the same size and the same
    // rows.
    const int differing = mismatches(*shot, left, [&](int x, int y) {
      return shot->at(x + right.left - left.left, y);
    });
    if (c.same) {
      EXPECT_EQ(differing, 0) << c.value << " vs " << c.text;
    } else {
      EXPECT_GT(differing, 0) << c.value << " vs " << c.text;
    }
  }

  // A number field without a number formatter gets no text from setValue,
  // yet shows its plain value with two decimals.
  NumberEdit* number = add(new NumberEdit(left, nullptr, 0, "", nullptr, 0));
  // The range has to be in place before the value, which is a fraction of it: -100 + 0.75 * 200 =
  // 50, hence the "50.00" expected below.
  number->setMinimum(-100.0f);
  number->setMaximum(100.0f);
  number->setValue(0.75f);
  // getText() is given no size, so the buffer must have the field's full text length.
  char text[TextEdit::kTextLength];
  number->getText(text);
  EXPECT_STREQ(text, "");
  reference->setText("50.00");
  idle();
  std::unique_ptr<guitest::Surface> shot = capture();
  EXPECT_EQ(mismatches(*shot, left, [&](int x, int y) { return shot->at(x + right.left - left.left, y); }), 0);
}

// Raised puts the back colour on the left and top edges, sunken on the right and bottom. With both
// bits set, raised wins, as the last case shows.
TEST_F(ValueDisplayTest, BoxOutlineAndBevelsUseTheFrameAndBackColours) {
  const Color frameColour = rgb(0, 0, 255);
  const Color backColour = rgb(60, 60, 60);
  struct Case {
    int32_t style;
    Color topLeft;
    Color bottomRight;
  };
  // The style bits by number: 0x800 no text, 0x80 raised, 0x100 sunken.
  const Case cases[] = {
      {0x800, frameColour, frameColour},
      {0x800 | 0x80, backColour, frameColour},
      {0x800 | 0x100, frameColour, backColour},
      {0x800 | 0x80 | 0x100, backColour, frameColour},
  };
  const Rect r = {20, 130, 80, 150};
  ValueDisplay* display = add(new ValueDisplay(r, nullptr, 0));
  display->setFrameColor(frameColour);
  display->setBackColor(backColour);
  for (const Case& c : cases) {
    display->setStyle(c.style);
    // The value stays the same throughout, so each style is drawn by marking the display dirty
    // explicitly.
    display->setDirty(true);
    idle();
    std::unique_ptr<guitest::Surface> shot = capture();
    const char* what = "style";
    // The four samples sit midway along the edges, away from the corners where two colours meet.
    // The outline includes the right and bottom coordinates themselves, so these are read without
    // subtracting 1.
    EXPECT_EQ(shot->at(r.left, 140), c.topLeft) << what << " " << c.style << " left";
    EXPECT_EQ(shot->at(50, r.top), c.topLeft) << what << " " << c.style << " top";
    EXPECT_EQ(shot->at(r.right, 140), c.bottomRight) << what << " " << c.style << " right";
    EXPECT_EQ(shot->at(50, r.bottom), c.bottomRight) << what << " " << c.style << " bottom";
    // Moved in by one pixel on each side to leave out the outline, which gives columns 21 to 79
    // and rows 131 to 149.
    EXPECT_EQ(mismatches(*shot, Rect{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1},
                         [&](int, int) { return backColour; }),
              0)
        << "no text inside, style " << c.style;
  }
}

TEST_F(ValueDisplayTest, ShadowTextIsDrawnInTheShadowColour) {
  const Rect r = {20, 130, 120, 150};
  ValueDisplay* display = add(new ValueDisplay(r, nullptr, 0));
  display->setValue(88.88f);
  // Counts pixels that are clearly red rather than one exact colour, so blended letter edges may
  // count too. The test sets no shadow colour and relies on the display's initial one being red.
  auto reddish = [](const guitest::Surface& shot, const Rect& area) {
    int n = 0;
    for (int y = area.top; y <= area.bottom; ++y)
      for (int x = area.left; x <= area.right; ++x) {
        const Color c = shot.at(x, y);
        n += c.red > 128 && c.green < 64 && c.blue < 64;
      }
    return n;
  };
  idle();
  // The baseline: the face and the ordinary text contribute no red here, so any red counted later
  // must come from the shadow.
  EXPECT_EQ(reddish(*capture(), r), 0);
  // Bits 1 and 2 of the style word mean nothing to a display.
  for (int32_t unused : {1, 2}) {
    display->setStyle(unused);
    idle();
    EXPECT_EQ(reddish(*capture(), r), 0) << "style " << unused;
  }
  display->setStyle(4);  // the shadow bit, by number
  idle();
  EXPECT_GT(reddish(*capture(), r), 5);
}

TEST_F(ValueDisplayTest, HiddenStyleDrawsNothingAndStaysClean) {
  const Rect r = {20, 130, 120, 150};
  ValueDisplay* display = add(new ValueDisplay(r, nullptr, kDisplayHidden));
  EXPECT_FALSE(display->isDirty()) << "clean from construction";
  // A new value still marks a hidden display dirty. The idle pass must clear that mark although
  // nothing appears, or the display would remain pending for good.
  display->setValue(3.0f);
  EXPECT_TRUE(display->isDirty());
  idle();
  EXPECT_FALSE(display->isDirty());
  EXPECT_EQ(mismatches(*capture(), r, facePixel), 0);
}

}  // namespace
}  // namespace controlstest
