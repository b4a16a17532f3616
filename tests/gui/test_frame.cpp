// The frame in a real child window: its window class, paints, idle redraws,
// mouse routing with real input, the modal view and the wheel.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "framework/module_entry.h"
#include "gui/frame.h"
#include "gui/frame_editor.h"
#include "gui_test_support.h"
#include "test_face.h"

using namespace guitest;
using testface::rgb;

namespace {

constexpr int kWidth = testface::kFaceWidth;
constexpr int kHeight = testface::kFaceHeight;

// The name is "Plugin" and the instance handle as eight hex digits padded with zeros, so 0xabc0
// gives "Plugin0000abc0".
std::string expectedClassName(void* instance) {
  char name[32];
  std::snprintf(name, sizeof name, "Plugin%08x",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(instance)));
  return name;
}

// Asks Windows whether the class exists, so the tests need not rely on the frame's own user count.
bool classRegistered(const std::string& name, void* instance) {
  WNDCLASSA info;
  return GetClassInfoA(static_cast<HINSTANCE>(instance), name.c_str(), &info) != 0;
}

// Puts a frame with an editor and a background bitmap into a real host window of the same size as
// the face. Since the frame starts at the host's origin, a frame point becomes a screen point by
// adding kHostX and kHostY.
class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = std::make_unique<HostWindow>(kWidth, kHeight);
    effect = new TestEffect;
    editor = new TestEditor(effect);
    face = new Bitmap(kTestFaceBitmap);
    frame = new Frame(Rect{0, 0, kWidth, kHeight}, host->handle(), editor);
    // Links the editor back to the frame by hand; the tests that call the editor's onWheel, idle
    // and redrawAll need it to reach this frame.
    editor->frame = frame;
    frame->setBackground(face);
    ASSERT_NE(nullptr, frame->window);
  }
  void TearDown() override {
    // The frame goes first because it was given the editor, the bitmap and the host's window. The
    // test then gives up its own reference to the bitmap, and the host window goes last.
    delete frame;
    face->release();
    delete effect;  // deletes the editor
    host.reset();
  }

  // A view's colour on the window, in the middle of its rectangle.
  Color shownAt(int x, int y) {
    // Takes a new picture of the whole window on each call, so the answer is what is on screen now
    // and not what a view believes it drew.
    std::unique_ptr<Surface> s(captureWindow(frame->window, kWidth, kHeight));
    return s->at(x, y);
  }

  // A real left click on a window point; answers once the window procedure
  // has dispatched it, which `arrived` tells.
  bool clickAt(int x, int y, const std::function<bool()>& arrived,
               DWORD down = MOUSEEVENTF_LEFTDOWN, DWORD up = MOUSEEVENTF_LEFTUP) {
    // Real input goes to whatever lies under the cursor, so a failed move ends the attempt before
    // a button is sent. The wait is needed because the click is still queued when sendButton
    // returns.
    if (!moveCursorTo(kHostX + x, kHostY + y)) return false;
    sendButton(down, up);
    return waitFor(arrived);
  }

  std::unique_ptr<HostWindow> host;
  TestEffect* effect = nullptr;
  TestEditor* editor = nullptr;
  Bitmap* face = nullptr;
  Frame* frame = nullptr;
};

}  // namespace

TEST(FrameWindow, FramesShareOneZeroPaddedClassUntilTheLastGoesAway) {
  HostWindow host(200, 100);
  void* instance = moduleInstance();
  // Runs once with the real module handle and once with a made-up small value, whose name is wrong
  // unless the leading zeros are kept.
  for (void* tried : {instance, reinterpret_cast<void*>(0xabc0)}) {
    SCOPED_TRACE(expectedClassName(tried));
    setModuleInstance(tried);
    const std::string name = expectedClassName(tried);
    Frame* first = new Frame(Rect{0, 0, 50, 40}, host.handle(), nullptr);
    ASSERT_NE(nullptr, first->window);
    EXPECT_STREQ(name.c_str(), windowClassName);
    char shown[64] = {};
    GetClassNameA(first->window, shown, sizeof shown);
    EXPECT_STREQ(name.c_str(), shown);
    // The user count goes 1, 2, and back to 0 once both frames are deleted. The class must outlive
    // the first deletion, because the second window still belongs to it.
    EXPECT_EQ(1, windowClassUsers);
    // The comparison is exact, so a further style bit on the class would fail as well.
    EXPECT_EQ(static_cast<DWORD>(CS_GLOBALCLASS), GetClassLongA(first->window, GCL_STYLE));

    Frame* second = new Frame(Rect{0, 0, 50, 40}, host.handle(), nullptr);
    GetClassNameA(second->window, shown, sizeof shown);
    EXPECT_STREQ(name.c_str(), shown);
    EXPECT_EQ(2, windowClassUsers);

    delete first;
    EXPECT_TRUE(classRegistered(name, tried)) << "the second frame still uses the class";
    delete second;
    EXPECT_EQ(0, windowClassUsers);
    EXPECT_FALSE(classRegistered(name, tried));
  }
  // The module instance is global state, so the real one is put back for the tests that follow.
  setModuleInstance(instance);
}

TEST(FrameWindow, IsAVisibleChildOfTheHostsWindow) {
  HostWindow host(200, 100);
  Frame frame(Rect{0, 0, 120, 70}, host.handle(), nullptr);
  ASSERT_NE(nullptr, frame.window);
  EXPECT_EQ(host.handle(), GetParent(frame.window));
  // WS_POPUP is in the mask but not in the expected value, so this also checks that the window is
  // not a popup.
  EXPECT_EQ(static_cast<LONG>(WS_CHILD | WS_VISIBLE),
            GetWindowLongA(frame.window, GWL_STYLE) & (WS_CHILD | WS_VISIBLE | WS_POPUP));
  RECT r;
  GetWindowRect(frame.window, &r);
  EXPECT_EQ(kHostX, r.left);
  EXPECT_EQ(kHostY, r.top);
  EXPECT_EQ(120, r.right - r.left);
  EXPECT_EQ(70, r.bottom - r.top);
  char title[16] = {};
  GetWindowTextA(frame.window, title, sizeof title);
  EXPECT_STREQ("Window", title);
  // The window's user data holds the frame pointer, which lets code that has just the window
  // handle find its Frame.
  EXPECT_EQ(&frame, reinterpret_cast<Frame*>(GetWindowLongA(frame.window, GWL_USERDATA)));
  EXPECT_TRUE(frame.dropTargetRegistered);
}

TEST(FrameWindow, WithoutAParentThereIsNoWindowAndNothingDraws) {
  Frame frame(Rect{0, 0, 50, 40}, nullptr, nullptr);
  EXPECT_EQ(nullptr, frame.window);
  EXPECT_FALSE(frame.dropTargetRegistered);
  EXPECT_FALSE(frame.enableDropTarget(true));
  ProbeView* view = new ProbeView(Rect{0, 0, 10, 10}, colorRed);
  frame.addView(view);
  // Cleared by hand, because a pending first paint would hold idle back by itself. With it out of
  // the way, the missing window is what keeps the view from being drawn.
  frame.firstPaintPending = false;
  frame.idle();
  frame.redraw(nullptr);
  EXPECT_EQ(0, view->draws);
}

TEST_F(FrameTest, PaintDrawsTheBackgroundThenTheViewsInOrder) {
  ProbeView* below = new ProbeView(Rect{20, 20, 60, 50}, rgb(200, 0, 0));
  ProbeView* above = new ProbeView(Rect{50, 40, 90, 70}, rgb(0, 200, 0));
  frame->addView(below);
  frame->addView(above);
  EXPECT_TRUE(frame->firstPaintPending);
  paintNow(frame->window);
  // Waits for the upper view, which is drawn after the lower one, so both are on the window when
  // the picture is taken.
  ASSERT_TRUE(waitFor([&] { return above->draws > 0; }));
  EXPECT_FALSE(frame->firstPaintPending);

  std::unique_ptr<Surface> s(captureWindow(frame->window, kWidth, kHeight));
  // The background must show through unchanged where no view lies: facePixel(10, 10) is (10, 30,
  // 60). At (200, 150) the green part wraps, 450 % 256 = 194.
  EXPECT_EQ(testface::facePixel(10, 10), s->at(10, 10));
  EXPECT_EQ(testface::facePixel(200, 150), s->at(200, 150));
  EXPECT_EQ(rgb(200, 0, 0), s->at(30, 30));
  EXPECT_EQ(rgb(200, 0, 0), s->at(60, 30)) << "the right edge is part of the view";
  // (55, 45) lies in both rectangles, so its colour tells which view was drawn last.
  EXPECT_EQ(rgb(0, 200, 0), s->at(55, 45)) << "the later view lies on top";
  EXPECT_EQ(rgb(0, 200, 0), s->at(90, 70));
  // One pixel beyond the upper view's inclusive corner (90, 70), where the background begins
  // again.
  EXPECT_EQ(testface::facePixel(91, 71), s->at(91, 71));
}

TEST_F(FrameTest, PaintWithoutAnUpdateRegionDrawsNothing) {
  ProbeView* view = new ProbeView(Rect{20, 20, 60, 50}, rgb(200, 0, 0));
  frame->addView(view);
  paintNow(frame->window);
  ASSERT_TRUE(waitFor([&] { return view->draws > 0; }));
  const int before = view->draws;

  // Empties the update region, so the WM_PAINT sent next has nothing to paint. SendMessageA
  // returns after the message is handled, so the count can be compared at once.
  ValidateRect(frame->window, nullptr);
  SendMessageA(frame->window, WM_PAINT, 0, 0);
  EXPECT_EQ(before, view->draws);

  InvalidateRect(frame->window, nullptr, FALSE);
  SendMessageA(frame->window, WM_PAINT, 0, 0);
  EXPECT_EQ(before + 1, view->draws);
  EXPECT_FALSE(GetUpdateRect(frame->window, nullptr, FALSE)) << "the paint validated the window";
}

// Follows two kinds of redraw mark, the frame's own and those of the controls. `control` is drawn
// by the paint (1), by the idle pass that clears the frame's mark (2) and by the one that clears
// its own (3); a further pass finds nothing to do.
TEST_F(FrameTest, IdleRedrawsDirtyViewsOnlyAfterTheFirstPaint) {
  ProbeControl* control = new ProbeControl(Rect{30, 30, 70, 60}, nullptr, rgb(0, 0, 200));
  ProbeControl* quiet = new ProbeControl(Rect{100, 30, 140, 60}, nullptr, rgb(0, 90, 0));
  frame->addView(control);
  frame->addView(quiet);
  frame->idle();
  EXPECT_EQ(0, control->draws) << "idle must wait for the first paint";

  paintNow(frame->window);
  ASSERT_TRUE(waitFor([&] { return control->draws == 1; }));
  EXPECT_TRUE(control->isDirty()) << "a paint keeps the redraw mark";

  // The frame itself is dirty from construction: the first idle pass draws
  // everything once more, still keeping the views' marks.
  frame->idle();
  EXPECT_EQ(2, control->draws);
  EXPECT_EQ(2, quiet->draws);
  EXPECT_FALSE(frame->dirty);
  EXPECT_TRUE(control->isDirty());

  frame->idle();
  EXPECT_EQ(3, control->draws);
  EXPECT_FALSE(control->isDirty());
  frame->idle();
  EXPECT_EQ(3, control->draws) << "nothing was dirty";
  EXPECT_FALSE(frame->needsRedraw());

  // A value set from outside is drawn by the next idle pass, and only that
  // control is.
  control->colour = rgb(220, 220, 0);
  control->setValue(0.75f);
  frame->idle();
  EXPECT_EQ(4, control->draws);
  // `quiet` had its third draw together with `control` and has not changed since, so a fourth
  // would mean that the idle pass redraws clean views.
  EXPECT_EQ(3, quiet->draws);
  // (50, 45) is the middle of the control. The colour was changed just before, so the pixel proves
  // that the new state reached the window.
  EXPECT_EQ(rgb(220, 220, 0), shownAt(50, 45));

  // A repaint in between keeps a pending mark for the next idle.
  control->setValue(0.5f);
  paintNow(frame->window);
  ASSERT_TRUE(waitFor([&] { return control->draws == 5; }));
  // Draw 5 came from the paint, which leaves the mark set. The control is therefore drawn a sixth
  // time by idle, and that pass clears it.
  EXPECT_TRUE(control->isDirty());
  frame->idle();
  EXPECT_EQ(6, control->draws);
  EXPECT_FALSE(control->isDirty());
}

TEST_F(FrameTest, ModalViewTakesEveryIdleRedraw) {
  ProbeControl* control = new ProbeControl(Rect{30, 30, 70, 60});
  ProbeView modal(Rect{100, 10, 200, 100}, rgb(90, 0, 90));
  frame->addView(control);
  paintNow(frame->window);
  // Two passes are needed to reach a clean state: the first uses up the frame's own mark, the
  // second those of the views.
  frame->idle();
  frame->idle();
  ASSERT_FALSE(frame->needsRedraw());

  frame->setModalView(&modal);
  EXPECT_TRUE(frame->needsRedraw()) << "with a modal view there is always work";
  // Leaves the control dirty on purpose, so that its unchanged draw count shows idle passing it
  // over while a modal view is set.
  control->setValue(0.3f);
  const int drawsBefore = control->draws;
  frame->idle();
  EXPECT_EQ(1, modal.draws);
  EXPECT_EQ(drawsBefore, control->draws) << "idle draws only the modal view";
  frame->idle();
  EXPECT_EQ(1, modal.draws) << "the clean modal view is asked but not drawn";
  // needsRedraw stays true under a modal view, but drawing still depends on that view's own mark:
  // set again here, it brings the second draw.
  modal.setDirty(true);
  frame->idle();
  EXPECT_EQ(2, modal.draws);
  EXPECT_EQ(rgb(90, 0, 90), shownAt(150, 50));

  // A full paint draws it last, over everything.
  paintNow(frame->window);
  ASSERT_TRUE(waitFor([&] { return modal.draws == 3; }));
  frame->setModalView(nullptr);
  frame->idle();
  EXPECT_GT(control->draws, drawsBefore);
}

TEST_F(FrameTest, PressesReachTheTopmostMouseEnabledViewEdgesIncluded) {
  ProbeView* lower = new ProbeView(Rect{40, 30, 80, 60}, rgb(200, 0, 0));
  ProbeView* upper = new ProbeView(Rect{70, 50, 120, 90}, rgb(0, 200, 0));
  // Lies apart from all the points tested, so its press count changes through the closing click
  // alone.
  ProbeView* sentinel = new ProbeView(Rect{200, 120, 230, 150}, rgb(0, 0, 200));
  frame->addView(sentinel);
  frame->addView(lower);
  frame->addView(upper);
  paintNow(frame->window);

  // Edges belong to a view on all four sides: `lower` reaches x = 80 and y = 60, and 81 or 61 is
  // outside. (75, 55) lies in both views and goes to the one added later.
  struct Case {
    Point at;
    ProbeView* want;  // null: nobody
  } cases[] = {
      {{80, 45}, lower},    // right edge
      {{45, 60}, lower},    // bottom edge
      {{40, 30}, lower},    // top-left corner
      {{81, 45}, nullptr},  // just right of it
      {{45, 61}, nullptr},  // just below it
      {{75, 55}, upper},    // where they overlap: the later view
      {{120, 90}, upper},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("press at " + std::to_string(c.at.x) + ", " + std::to_string(c.at.y));
    const int lowerBefore = lower->presses, upperBefore = upper->presses;
    const int sentinelBefore = sentinel->presses;
    if (c.want != nullptr) {
      const int wantBefore = c.want->presses;
      ASSERT_TRUE(clickAt(c.at.x, c.at.y, [&] { return c.want->presses > wantBefore; }));
      EXPECT_EQ(c.at.x, c.want->lastPress.x);
      EXPECT_EQ(c.at.y, c.want->lastPress.y);
    } else {
      moveCursorTo(kHostX + c.at.x, kHostY + c.at.y);
      // A press that reaches nobody gives nothing to wait for. Input is handled in order, so once
      // the sentinel has its click this one has been dealt with too.
      sendLeftClick();
      // A press on the sentinel afterwards shows the first one was handled.
      ASSERT_TRUE(clickAt(210, 130, [&] { return sentinel->presses > sentinelBefore; }));
    }
    // The comparison adds 1 for the view that was meant and 0 for the other. With a null `want`
    // both counts must stay as they were.
    EXPECT_EQ(lowerBefore + (c.want == lower), lower->presses);
    EXPECT_EQ(upperBefore + (c.want == upper), upper->presses);
  }

  // A mouse-disabled view on top lets the press through to the one below.
  upper->setMouseEnabled(false);
  const int lowerBefore = lower->presses, upperBefore = upper->presses;
  ASSERT_TRUE(clickAt(75, 55, [&] { return lower->presses > lowerBefore; }));
  EXPECT_EQ(upperBefore, upper->presses);

  // The right and middle buttons are handed on the same way.
  const int before = lower->presses;
  ASSERT_TRUE(clickAt(50, 40, [&] { return lower->presses == before + 1; },
                      MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP));
  ASSERT_TRUE(clickAt(50, 40, [&] { return lower->presses == before + 2; },
                      MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP));
}

TEST_F(FrameTest, ModalViewTakesAllPresses) {
  ProbeView* below = new ProbeView(Rect{40, 30, 80, 60}, rgb(200, 0, 0));
  frame->addView(below);
  ProbeView modal(Rect{100, 10, 200, 100}, rgb(90, 0, 90));
  frame->setModalView(&modal);
  paintNow(frame->window);

  // Outside the modal view: ignored, even on a view of the list.
  moveCursorTo(kHostX + 50, kHostY + 40);
  sendLeftClick();
  // The corner (200, 100) belongs to the modal view. This click also follows the one at (50, 40)
  // in the queue, so when it arrives the count of `below` can be trusted to be final.
  ASSERT_TRUE(clickAt(200, 100, [&] { return modal.presses == 1; })) << "its corner is inside";
  EXPECT_EQ(0, below->presses);
  ASSERT_TRUE(clickAt(150, 50, [&] { return modal.presses == 2; }));

  // Once the modal view is gone the same point (50, 40) reaches `below`, so it was the modal view
  // that kept the earlier press away.
  frame->setModalView(nullptr);
  ASSERT_TRUE(clickAt(50, 40, [&] { return below->presses == 1; }));
}

TEST_F(FrameTest, PressEndsAnOpenTextFieldFirst) {
  struct Field : ProbeView {
    using ProbeView::ProbeView;
    // Just counts the call and leaves the focus alone, so the null focusView checked at the end
    // must be the frame's doing.
    void endEditing(Canvas*) override { ++ends; }
    int ends = 0;
  };
  Field* field = new Field(Rect{10, 10, 30, 20}, rgb(1, 1, 1));
  ProbeView* other = new ProbeView(Rect{100, 100, 140, 140}, rgb(2, 2, 2));
  frame->addView(field);
  frame->addView(other);
  frame->setFocusView(field);
  ASSERT_TRUE(clickAt(120, 120, [&] { return other->presses == 1; }));
  EXPECT_EQ(1, field->ends);
  EXPECT_EQ(nullptr, frame->focusView);
}

TEST_F(FrameTest, WheelGoesToTheViewUnderTheCursor) {
  ProbeView* view = new ProbeView(Rect{40, 30, 80, 60}, rgb(200, 0, 0));
  frame->addView(view);
  // Presses skip a view with the mouse disabled, but the wheel must still find it.
  view->setMouseEnabled(false);  // the wheel does not ask
  ASSERT_TRUE(moveCursorTo(kHostX + 52, kHostY + 41));
  EXPECT_EQ(view, frame->viewUnderCursor());
  // Goes in through the editor, as a host would call it. The result tells whether a view took the
  // wheel: true over the view, false on the bare background.
  EXPECT_TRUE(editor->onWheel(2.5f));
  EXPECT_EQ(1, view->wheels);
  // The view gets the cursor in frame coordinates, with the host's origin taken off.
  EXPECT_EQ(52, view->lastWheel.x);
  EXPECT_EQ(41, view->lastWheel.y);
  EXPECT_EQ(2.5f, view->lastDistance);

  ASSERT_TRUE(moveCursorTo(kHostX + 150, kHostY + 100));
  EXPECT_EQ(nullptr, frame->viewUnderCursor());
  EXPECT_FALSE(editor->onWheel(1.0f));
  EXPECT_EQ(1, view->wheels);
}

TEST_F(FrameTest, RedrawDrawsOneViewOrTheWholeFace) {
  ProbeView* a = new ProbeView(Rect{40, 30, 80, 60}, rgb(200, 0, 0));
  ProbeView* b = new ProbeView(Rect{100, 30, 140, 60}, rgb(0, 200, 0));
  // Not added to the frame, so redraw has a view it cannot find in its list. It falls back to
  // drawing the listed views and leaves this one alone.
  ProbeView stray(Rect{0, 0, 5, 5}, rgb(0, 0, 0));
  frame->addView(a);
  frame->addView(b);
  paintNow(frame->window);
  const int aBefore = a->draws, bBefore = b->draws;
  frame->redraw(b);
  EXPECT_EQ(aBefore, a->draws);
  EXPECT_EQ(bBefore + 1, b->draws);
  frame->redraw(&stray);  // not in the list: the whole face
  EXPECT_EQ(0, stray.draws);
  EXPECT_EQ(aBefore + 1, a->draws);
  editor->redrawAll();
  EXPECT_EQ(aBefore + 2, a->draws);
  // `b` is drawn three times, by its own redraw and by both full ones. `a` misses the first and so
  // ends one lower, at two.
  EXPECT_EQ(bBefore + 3, b->draws);
}

// The window goes while the Frame object lives on, so later calls have to cope without it.
// TearDown then deletes a frame whose window no longer exists.
TEST_F(FrameTest, DestroyedWindowStopsAllDrawing) {
  ProbeControl* control = new ProbeControl(Rect{30, 30, 70, 60});
  frame->addView(control);
  paintNow(frame->window);
  const int before = control->draws;
  DestroyWindow(frame->window);
  // DestroyWindow sends its messages before it returns, so the frame has already closed itself and
  // dropped the parent handle.
  EXPECT_FALSE(frame->open);
  EXPECT_EQ(nullptr, frame->parentWindow);
  // Marks the control dirty, so there would be something to draw if idle still tried, whether
  // called directly or through the editor.
  control->setValue(0.4f);
  frame->idle();
  editor->idle();
  EXPECT_EQ(before, control->draws);
}

TEST_F(FrameTest, CursorKindsAndRestore) {
  const HCURSOR original = GetCursor();
  frame->setCursor(kCursorSizeWE);
  // System cursors are shared: loading one again gives the same handle, so handles can be
  // compared.
  EXPECT_EQ(LoadCursorA(nullptr, IDC_SIZEWE), GetCursor());
  EXPECT_EQ(original, frame->savedCursor);
  // A second change must not replace the saved cursor. If it did, the restore below would bring
  // back the sizing arrow and not the original.
  frame->setCursor(kCursorWait);
  EXPECT_EQ(LoadCursorA(nullptr, IDC_WAIT), GetCursor());
  frame->setCursor(42);  // unknown: nothing
  EXPECT_EQ(LoadCursorA(nullptr, IDC_WAIT), GetCursor());
  frame->setCursor(kCursorRestore);
  EXPECT_EQ(original, GetCursor());
}
