// Sliders in a real window, dragged with real input: the widener's and the
// spatializer's geometry on the controls' test face.
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "controls_harness.h"
#include "gui/slider.h"

namespace controlstest {
namespace {

using ctlface::facePixel;
using ctlface::horizontalHandleColor;
using ctlface::verticalHandleColor;

// The widener's slider: handle 30 x 20, travel 29 .. 245.
constexpr Rect kHorizontalRect = {29, 77, 275, 102};
constexpr int kHorizontalMin = 29, kHorizontalMax = 245;
constexpr int kHorizontalRow = 87;  // a row through the handle
constexpr int kHorizontalTag = 1;
// Frame x that a jump press maps to `value` (the grab point is 29 + 15 - 1).
constexpr int horizontalX(float value) { return 43 + static_cast<int>(216 * value); }

// The spatializer's slider: handle 20 x 30, travel 24 .. 144, minimum at the
// bottom.
constexpr Rect kVerticalRect = {279, 24, 299, 174};
constexpr int kVerticalMin = 24, kVerticalMax = 144;
constexpr int kVerticalColumn = 289;
constexpr int kVerticalTag = 2;

class SliderTest : public ControlsTest {
 protected:
  HorizontalSlider* addHorizontal() {
    HorizontalSlider* s = add(new HorizontalSlider(
        kHorizontalRect, editor, kHorizontalTag, kHorizontalMin, kHorizontalMax,
        bitmap(kCtlHandleHBitmap), bitmap(kCtlFaceBitmap),
        Point{kHorizontalRect.left, kHorizontalRect.top}, kSliderLeftIsMinimum));
    s->setHandleTransparent(false);
    return s;
  }
  VerticalSlider* addVertical() {
    VerticalSlider* s = add(new VerticalSlider(
        kVerticalRect, editor, kVerticalTag, kVerticalMin, kVerticalMax,
        bitmap(kCtlHandleVBitmap), bitmap(kCtlFaceBitmap),
        Point{kVerticalRect.left, kVerticalRect.top}, kSliderBottomIsMinimum));
    s->setHandleTransparent(false);
    return s;
  }

  // Checks the logged events against `expected`: kind, tag and value.
  void expectEvents(const std::vector<Event>& expected) {
    const std::vector<Event> got = log.snapshot();
    ASSERT_EQ(got.size(), expected.size()) << describe(got);
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].kind, expected[i].kind) << i << ": " << describe(got);
      EXPECT_EQ(got[i].tag, expected[i].tag) << i << ": " << describe(got);
      if (expected[i].kind == Event::kChange) {
        EXPECT_NEAR(got[i].value, expected[i].value, 1e-5) << i << ": " << describe(got);
      }
    }
  }
};

Event begin(int tag) { return Event{Event::kBegin, tag, 0, ""}; }
Event end(int tag) { return Event{Event::kEnd, tag, 0, ""}; }
Event change(int tag, float value) { return Event{Event::kChange, tag, value, ""}; }

TEST_F(SliderTest, HandleIsDrawnWhereTheValueSaysOverTheFacesOwnStrip) {
  HorizontalSlider* h = addHorizontal();
  VerticalSlider* v = addVertical();
  struct Case {
    float value;
    int left;  // frame x of the horizontal handle's left column
    int top;   // frame y of the vertical handle's top row
  };
  const Case cases[] = {{0.0f, 29, 144}, {0.5f, 137, 84}, {1.0f, 245, 24}, {0.25f, 83, 114}};
  for (const Case& c : cases) {
    h->setValue(c.value);
    v->setValue(c.value);
    idle();
    EXPECT_FALSE(h->isDirty());
    EXPECT_FALSE(v->isDirty());
    EXPECT_EQ(h->handlePosition, c.left) << c.value;
    EXPECT_EQ(v->handlePosition, c.top) << c.value;
    std::unique_ptr<guitest::Surface> shot = capture();
    int first, last;
    findRun(*shot, horizontalHandleColor(), true, kHorizontalRow, first, last);
    EXPECT_EQ(first, c.left) << c.value;
    EXPECT_EQ(last, c.left + 29) << c.value;
    findRun(*shot, verticalHandleColor(), false, kVerticalColumn, first, last);
    EXPECT_EQ(first, c.top) << c.value;
    EXPECT_EQ(last, c.top + 29) << c.value;

    // Beside the handles the sliders show the face exactly where it lies,
    // to the last row and column of their rectangles.
    const Point faceSpots[] = {{c.left > 100 ? 40 : 200, kHorizontalRow},
                               {150, 99},
                               {kHorizontalRect.right - 1, kHorizontalRect.bottom - 1},
                               {kVerticalRect.right - 1, c.top > 100 ? 30 : 170},
                               {kVerticalRect.right - 1, c.top > 100 ? kVerticalRect.top : kVerticalRect.bottom - 1}};
    for (const Point& p : faceSpots) {
      EXPECT_EQ(shot->at(p.x, p.y), facePixel(p.x, p.y))
          << c.value << " at " << p.x << ", " << p.y << ": " << guitest::describe(shot->at(p.x, p.y));
    }
  }
}

TEST_F(SliderTest, DragReportsEveryChangeInsideOneGestureAndStopsAtBothEnds) {
  HorizontalSlider* h = addHorizontal();
  h->setValue(0.5f);
  idle();
  drive([](Driver& d) {
    size_t n = 0;
    d.moveTo(Point{horizontalX(0.0f), kHorizontalRow});
    d.press();
    d.waitEvents(n += 2);  // the gesture begins; the press itself sets 0
    for (float value : {0.25f, 0.5f, 0.75f, 1.0f}) {
      d.moveTo(Point{horizontalX(value), kHorizontalRow});
      d.waitEvents(++n);
    }
    d.moveTo(Point{400, kHorizontalRow});  // far past the right end
    d.settle();
    d.moveTo(Point{5, kHorizontalRow});  // far past the left end
    d.waitEvents(++n);
    d.release();
    d.waitEvents(++n);
  });
  expectEvents({begin(kHorizontalTag), change(kHorizontalTag, 0.0f), change(kHorizontalTag, 0.25f),
                change(kHorizontalTag, 0.5f), change(kHorizontalTag, 0.75f),
                change(kHorizontalTag, 1.0f), change(kHorizontalTag, 0.0f), end(kHorizontalTag)});
  // The frame forwarded the bracket to the host with the slider's tag.
  EXPECT_EQ(hostRequests(43, kHorizontalTag), 1);
  EXPECT_EQ(hostRequests(44, kHorizontalTag), 1);
  EXPECT_EQ(h->getValue(), 0.0f);

  std::unique_ptr<guitest::Surface> shot = capture();
  int first, last;
  findRun(*shot, horizontalHandleColor(), true, kHorizontalRow, first, last);
  EXPECT_EQ(first, 29);
  EXPECT_EQ(last, 58);
}

TEST_F(SliderTest, VerticalDragUpwardRaisesTheValueAndStopsAtBothEnds) {
  VerticalSlider* v = addVertical();
  v->setValue(0.25f);
  idle();
  drive([](Driver& d) {
    size_t n = 0;
    d.moveTo(Point{kVerticalColumn, 98});  // (98 - 38) / 120 = 0.5 from the bottom
    d.press();
    d.waitEvents(n += 2);
    d.moveTo(Point{kVerticalColumn, 68});
    d.waitEvents(++n);
    d.moveTo(Point{kVerticalColumn, 38});
    d.waitEvents(++n);
    d.moveTo(Point{kVerticalColumn, 2});  // past the top
    d.settle();
    d.moveTo(Point{kVerticalColumn, 250});  // past the bottom, still in the host window
    d.waitEvents(++n);
    d.release();
    d.waitEvents(++n);
  });
  expectEvents({begin(kVerticalTag), change(kVerticalTag, 0.5f), change(kVerticalTag, 0.75f),
                change(kVerticalTag, 1.0f), change(kVerticalTag, 0.0f), end(kVerticalTag)});
  EXPECT_EQ(hostRequests(43, kVerticalTag), 1);
  EXPECT_EQ(hostRequests(44, kVerticalTag), 1);

  std::unique_ptr<guitest::Surface> shot = capture();
  int first, last;
  findRun(*shot, verticalHandleColor(), false, kVerticalColumn, first, last);
  EXPECT_EQ(first, 144);
  EXPECT_EQ(last, 173);
}

TEST_F(SliderTest, ShiftMakesTheMovementTenTimesFinerUntilItIsLetGo) {
  HorizontalSlider* h = addHorizontal();
  h->setValue(0.25f);
  idle();
  drive([](Driver& d) {
    d.moveTo(Point{horizontalX(0.25f), kHorizontalRow});
    d.keyDown(VK_SHIFT);
    d.press();
    d.waitEvents(1);
    d.settle();  // the press lands on the value it already has: no change
    d.moveTo(Point{horizontalX(0.75f), kHorizontalRow});  // half the travel
    d.waitEvents(2);
    d.keyUp(VK_SHIFT);  // the value jumps to where the cursor is
    d.waitEvents(3);
    d.settle();
    d.keyDown(VK_SHIFT);  // fine again, from where the value is now
    d.settle();
    d.moveTo(Point{horizontalX(1.0f), kHorizontalRow});
    d.waitEvents(4);
    d.release();
    d.waitEvents(5);
    d.keyUp(VK_SHIFT);
  });
  expectEvents({begin(kHorizontalTag), change(kHorizontalTag, 0.25f + 0.5f / 10),
                change(kHorizontalTag, 0.75f), change(kHorizontalTag, 0.75f + 0.25f / 10),
                end(kHorizontalTag)});
}

TEST_F(SliderTest, ControlClickRestoresTheDefaultWithoutAGesture) {
  HorizontalSlider* h = addHorizontal();
  VerticalSlider* v = addVertical();
  h->setValue(0.8f);
  v->setValue(0.9f);
  v->setDefaultValue(0.2f);
  idle();
  drive([](Driver& d) {
    d.moveTo(Point{horizontalX(0.5f) + 40, kHorizontalRow});
    d.keyDown(VK_CONTROL);
    d.click();
    d.waitEvents(1);
    d.click();  // already at the default: nothing to report
    d.moveTo(Point{kVerticalColumn, 100});
    d.click();
    d.waitEvents(2);
    d.keyUp(VK_CONTROL);
    d.moveTo(Point{horizontalX(0.25f), kHorizontalRow});
    d.press();  // a plain press drags as usual
    d.waitEvents(4);
    d.release();
    d.waitEvents(5);
  });
  expectEvents({change(kHorizontalTag, 0.5f), change(kVerticalTag, 0.2f), begin(kHorizontalTag),
                change(kHorizontalTag, 0.25f), end(kHorizontalTag)});
  EXPECT_EQ(hostRequests(43, kHorizontalTag), 1);
  EXPECT_EQ(hostRequests(43, kVerticalTag), 0);
}

TEST_F(SliderTest, WithoutJumpOnClickOnlyTheHandleIsGrabbedAndKeepsItsOffset) {
  HorizontalSlider* h = addHorizontal();
  h->setJumpOnClick(false);
  h->setValue(0.5f);  // handle over frame x 137 .. 167, rows 77 .. 97
  idle();
  ASSERT_EQ(h->handlePosition, 137);
  drive([](Driver& d) {
    d.moveTo(Point{100, kHorizontalRow});  // beside the handle
    d.click();
    d.moveTo(Point{150, 99});  // in the slider, below the handle
    d.click();
    d.moveTo(Point{150, kHorizontalRow});
    d.press();
    d.waitEvents(1);
    d.settle();  // grabbing does not move the handle
    d.moveTo(Point{150 + 54, kHorizontalRow});
    d.waitEvents(2);
    d.release();
    d.waitEvents(3);
    // A press that starts a drag is bracketed even when nothing changes.
    d.moveTo(Point{200, kHorizontalRow});  // the handle now starts at 191
    d.press();
    d.waitEvents(4);
    d.settle();
    d.release();
    d.waitEvents(5);
  });
  expectEvents({begin(kHorizontalTag), change(kHorizontalTag, 0.75f), end(kHorizontalTag),
                begin(kHorizontalTag), end(kHorizontalTag)});
}

TEST_F(SliderTest, WheelStepsByTheWheelStepAndATenthWithShift) {
  HorizontalSlider* h = addHorizontal();
  h->setValue(0.5f);
  idle();
  ASSERT_TRUE(guitest::moveCursorTo(frameOrigin.x + 150, frameOrigin.y + kHorizontalRow));
  auto holdShift = [](bool down) {
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = VK_SHIFT;
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    SendInput(1, &input, sizeof input);
    ASSERT_TRUE(guitest::waitFor([down] { return ((GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0) == down; }));
  };
  struct Turn {
    float distance;
    bool shift;
    float expected;
  };
  const Turn turns[] = {{1.0f, false, 0.6f},   {1.0f, true, 0.61f},   {-2.0f, false, 0.41f},
                        {-0.5f, true, 0.405f}, {10.0f, false, 1.0f}, {1.0f, false, 1.0f}};
  float previous = h->getValue();
  size_t expectedEvents = 0;
  for (const Turn& t : turns) {
    if (t.shift) holdShift(true);
    EXPECT_TRUE(editor->onWheel(t.distance));
    if (t.shift) holdShift(false);
    EXPECT_NEAR(h->getValue(), t.expected, 1e-5) << t.distance;
    if (t.expected != previous) ++expectedEvents;  // an unchanged value is not reported
    EXPECT_EQ(log.size(), expectedEvents) << describe(log.snapshot());
    previous = h->getValue();
  }

  // Nothing under the cursor, or a slider that takes no mouse: not handled.
  ASSERT_TRUE(guitest::moveCursorTo(frameOrigin.x + 150, frameOrigin.y + 40));
  EXPECT_FALSE(editor->onWheel(-1.0f));
  ASSERT_TRUE(guitest::moveCursorTo(frameOrigin.x + 150, frameOrigin.y + kHorizontalRow));
  h->setMouseEnabled(false);
  EXPECT_FALSE(editor->onWheel(-1.0f));
  EXPECT_EQ(h->getValue(), 1.0f);
  for (const Event& e : log.snapshot()) EXPECT_EQ(e.kind, Event::kChange) << "no gesture for the wheel";
}

// The style word by number, as the editors give it: drawing reads only the
// bit of its own axis (8 horizontal, 32 vertical: value shown as is; clear:
// shown inverted). Value 0.25 as is puts the horizontal handle at
// 29 + 216 * 0.25 = 83 and the vertical one at 24 + 120 * 0.25 = 54;
// inverted (0.75) at 29 + 162 = 191 and 24 + 90 = 114.
TEST_F(SliderTest, DrawingReadsOnlyTheValueAsIsBitOfItsAxis) {
  struct Case {
    bool vertical;
    int32_t style;
    int position;
  };
  const Case cases[] = {
      {false, 8, 83},  {false, 16, 191}, {false, 0, 191}, {false, 32, 191}, {false, 8 | 64, 83},
      {true, 32, 54},  {true, 64, 114},  {true, 0, 114},  {true, 8, 114},   {true, 32 | 16, 54},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.vertical ? "vertical" : "horizontal") + " style " +
                 std::to_string(c.style));
    Control* slider;
    if (c.vertical) {
      slider = add(new VerticalSlider(kVerticalRect, editor, kVerticalTag, kVerticalMin,
                                      kVerticalMax, bitmap(kCtlHandleVBitmap),
                                      bitmap(kCtlFaceBitmap),
                                      Point{kVerticalRect.left, kVerticalRect.top}, c.style));
    } else {
      slider = add(new HorizontalSlider(kHorizontalRect, editor, kHorizontalTag, kHorizontalMin,
                                        kHorizontalMax, bitmap(kCtlHandleHBitmap),
                                        bitmap(kCtlFaceBitmap),
                                        Point{kHorizontalRect.left, kHorizontalRect.top}, c.style));
    }
    slider->setValue(0.25f);
    idle();
    ASSERT_FALSE(slider->isDirty());
    const int drawnAt = c.vertical ? static_cast<VerticalSlider*>(slider)->handlePosition
                                   : static_cast<HorizontalSlider*>(slider)->handlePosition;
    EXPECT_EQ(drawnAt, c.position);
    frame()->removeView(slider, true);
  }
}

// A slider whose two end positions are the same has no travel: wherever the
// press and the drag go, the value it reports is its minimum.
TEST_F(SliderTest, ASliderWithoutTravelReportsItsMinimumWhereverItIsDragged) {
  HorizontalSlider* h = add(new HorizontalSlider(
      kHorizontalRect, editor, kHorizontalTag, kHorizontalMin, kHorizontalMin,
      bitmap(kCtlHandleHBitmap), bitmap(kCtlFaceBitmap),
      Point{kHorizontalRect.left, kHorizontalRect.top}, kSliderLeftIsMinimum));
  VerticalSlider* v = add(new VerticalSlider(
      kVerticalRect, editor, kVerticalTag, kVerticalMin, kVerticalMin,
      bitmap(kCtlHandleVBitmap), bitmap(kCtlFaceBitmap),
      Point{kVerticalRect.left, kVerticalRect.top}, kSliderBottomIsMinimum));
  for (Control* c : {static_cast<Control*>(h), static_cast<Control*>(v)}) {
    c->setMinimum(0.25f);
    c->setValue(0.5f);
  }
  idle();
  drive([](Driver& d) {
    // Pressed on the grab point itself (29 + 15 - 1, 24 + 15 - 1), then
    // dragged to either side of it.
    d.moveTo(Point{43, kHorizontalRow});
    d.press();
    d.waitEvents(2);
    d.moveTo(Point{200, kHorizontalRow});
    d.settle();
    d.moveTo(Point{5, kHorizontalRow});
    d.settle();
    d.release();
    d.waitEvents(3);
    d.moveTo(Point{kVerticalColumn, 38});
    d.press();
    d.waitEvents(5);
    d.moveTo(Point{kVerticalColumn, 150});
    d.settle();
    d.moveTo(Point{kVerticalColumn, 2});
    d.settle();
    d.release();
    d.waitEvents(6);
  });
  expectEvents({begin(kHorizontalTag), change(kHorizontalTag, 0.25f), end(kHorizontalTag),
                begin(kVerticalTag), change(kVerticalTag, 0.25f), end(kVerticalTag)});
  EXPECT_EQ(h->getValue(), 0.25f);
  EXPECT_EQ(v->getValue(), 0.25f);
}

// Values the toolkit never makes (out of 0 .. 1, infinite, not a number)
// still draw the handle inside its travel: at the nearer end, and where 0
// would put it for a value that is not a number.
TEST_F(SliderTest, ValuesOutsideTheRangeDrawTheHandleAtTheNearerEnd) {
  HorizontalSlider* h = addHorizontal();
  VerticalSlider* v = addVertical();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float value;
    float drawnAs;
  };
  const Case cases[] = {{std::nanf(""), 0.0f}, {1.5f, 1.0f},  {-0.5f, 0.0f},
                        {1e30f, 1.0f},         {-inf, 0.0f},  {inf, 1.0f},
                        {-1e30f, 0.0f},        {1.0001f, 1.0f}};
  for (const Case& c : cases) {
    h->setValue(c.value);
    v->setValue(c.value);
    idle();
    // Value 0 puts the handles at x 29 and y 144, value 1 at x 245 and y 24.
    const int left = c.drawnAs == 0.0f ? 29 : 245;
    const int top = c.drawnAs == 0.0f ? 144 : 24;
    EXPECT_EQ(h->handlePosition, left) << c.value;
    EXPECT_EQ(v->handlePosition, top) << c.value;
    std::unique_ptr<guitest::Surface> shot = capture();
    int first, last;
    findRun(*shot, horizontalHandleColor(), true, kHorizontalRow, first, last);
    EXPECT_EQ(first, left) << c.value;
    EXPECT_EQ(last, left + 29) << c.value;
    findRun(*shot, verticalHandleColor(), false, kVerticalColumn, first, last);
    EXPECT_EQ(first, top) << c.value;
    EXPECT_EQ(last, top + 29) << c.value;
  }
}

}  // namespace
}  // namespace controlstest
