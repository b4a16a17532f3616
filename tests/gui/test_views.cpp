// View and Control bookkeeping: dirty tracking, clamping, references, and the
// frame's view list (no window needed).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "gui/frame.h"
#include "gui/view.h"
#include "gui_test_support.h"
#include "test_face.h"

using namespace guitest;

// A control counts as dirty while its value differs from the last value it was drawn with, or
// while its dirty flag is set. A new one starts with value 0 and last value 1, so it is due for
// drawing before anyone changes it.
TEST(Control, IsDirtyUntilDrawnAndAgainWhenTheValueChanges) {
  ProbeControl control(Rect{0, 0, 10, 10});
  EXPECT_EQ(0.0f, control.getValue());
  EXPECT_TRUE(control.isDirty()) << "a new control is drawn by the first idle pass";

  Surface s(20, 20);
  Canvas canvas(nullptr, s.dc(), nullptr);
  control.redrawIfDirty(&canvas);
  EXPECT_EQ(1, control.draws);
  EXPECT_FALSE(control.isDirty());
  control.redrawIfDirty(&canvas);
  EXPECT_EQ(1, control.draws) << "a clean control is not drawn again";

  // Storing the value the control already shows leaves value and last value equal, so no redraw is
  // asked for.
  control.setValue(0.0f);
  EXPECT_FALSE(control.isDirty());
  control.setValue(0.25f);
  EXPECT_TRUE(control.isDirty());
  EXPECT_EQ(0.25f, control.getValue());
  control.redrawIfDirty(&canvas);
  EXPECT_EQ(2, control.draws);
  // Drawing copies the value into the last value, and that is what makes the control clean again.
  EXPECT_EQ(0.25f, control.getLastValue());

  // The flag alone also makes it dirty.
  control.setDirty(true);
  EXPECT_TRUE(control.isDirty());
  control.setDirty(false);
  EXPECT_FALSE(control.isDirty());
}

// Besides raising the flag, setDirty(true) puts the last value at -1, or at 0 when the value is
// itself -1, so the two can never compare equal.
TEST(Control, SetDirtyMovesTheLastValueAwayFromAnyValue) {
  struct Case {
    float value, wantLast;
  } cases[] = {{-1.0f, 0.0f}, {0.0f, -1.0f}, {0.5f, -1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ProbeControl control(Rect{0, 0, 1, 1});
    control.setValue(c.value);
    // Levels the last value with the current one first, so that the difference checked below comes
    // from setDirty(true) and not from the starting last value of 1.
    control.setDirty(false);
    ASSERT_FALSE(control.isDirty());
    control.setDirty(true);
    EXPECT_EQ(c.wantLast, control.getLastValue());
    EXPECT_NE(control.getValue(), control.getLastValue());
    EXPECT_TRUE(control.dirty);
    control.setDirty(false);
    EXPECT_FALSE(control.isDirty());
    EXPECT_EQ(c.value, control.getLastValue());
  }
}

TEST(Control, ClampValueKeepsTheRange) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float minimum, maximum, value, want;
  } cases[] = {
      {0, 1, 1.5f, 1}, {0, 1, -0.5f, 0}, {0, 1, 0.3f, 0.3f}, {0, 1, 1, 1},
      {-100, 100, 250, 100}, {-100, 100, -250, -100},
  };
  for (const Case& c : cases) {
    ProbeControl control(Rect{0, 0, 1, 1});
    control.setMinimum(c.minimum);
    control.setMaximum(c.maximum);
    control.setValue(c.value);
    // setValue stores what it is given, even outside the range, so clamping is a separate step for
    // the caller. With -100..100, a stored 250 comes back as 100.
    control.clampValue();
    EXPECT_EQ(c.want, control.getValue()) << c.value << " in " << c.minimum << ".." << c.maximum;
  }
  ProbeControl control(Rect{0, 0, 1, 1});
  // NaN compares false against both bounds. It comes out of clampValue still NaN, so callers can't
  // take the result to be a number within the range.
  control.setValue(nan);
  control.clampValue();
  EXPECT_TRUE(std::isnan(control.getValue()));
}

TEST(Control, DefaultsOfANewControl) {
  ProbeControl control(Rect{1, 2, 3, 4});
  EXPECT_EQ(1.0f, control.getLastValue());
  EXPECT_EQ(0.5f, control.getDefaultValue());
  EXPECT_EQ(0.0f, control.getMinimum());
  EXPECT_EQ(1.0f, control.getMaximum());
  float step = control.getWheelStep();
  uint32_t bits;
  // The step is compared by its bits, so even a difference in the last place fails. memcpy reads
  // them without breaking the aliasing rules.
  std::memcpy(&bits, &step, sizeof bits);
  EXPECT_EQ(0x3DCCCCCDu, bits);
  EXPECT_TRUE(control.isMouseEnabled());
  EXPECT_FALSE(control.isTransparent());
  EXPECT_EQ(1, control.referenceCount());
}

TEST(Control, HoldsOneReferenceOnItsBackground) {
  Bitmap* picture = new Bitmap(kTestPatternBitmap);
  {
    ProbeControl control(Rect{0, 0, 40, 20}, picture);
    // One reference belongs to the creator and one was added by the control.
    EXPECT_EQ(2, picture->refCount);
    // Replacing the picture with itself while the control holds the only
    // reference must not free it.
    EXPECT_EQ(1, picture->release());
    control.setBackground(picture);
    EXPECT_EQ(1, picture->refCount);
    ASSERT_EQ(picture, control.getBackground());
    // Asks GDI about the handle itself: a deleted bitmap would no longer be reported as
    // OBJ_BITMAP, whatever the count says.
    EXPECT_EQ(static_cast<DWORD>(OBJ_BITMAP), GetObjectType(picture->handle));

    Bitmap* other = new Bitmap(kTestHandleBitmap);
    picture->addRef();  // keep it for the check below
    control.setBackground(other);
    // The picture went from 1 to 2 with the extra reference and back to 1 when the control let it
    // go, while the new bitmap rose from 1 to 2.
    EXPECT_EQ(1, picture->refCount);
    EXPECT_EQ(2, other->refCount);
    other->release();
    // The test has already given up its own reference to the second bitmap, so clearing the
    // background drops the last one.
    control.setBackground(nullptr);
    EXPECT_EQ(nullptr, control.getBackground());
  }
  EXPECT_EQ(0, picture->release());
}

TEST(View, ReferenceCountingAndTheLastRelease) {
  int deletions = 0;
  ProbeView* view = new ProbeView(Rect{0, 0, 5, 5}, colorRed, &deletions);
  view->addRef();
  EXPECT_EQ(2, view->referenceCount());
  EXPECT_EQ(1, view->release());
  EXPECT_EQ(0, deletions);
  // release returns the count that is left, and on reaching 0 the view deletes itself, so the
  // pointer must not be used after this.
  EXPECT_EQ(0, view->release());
  EXPECT_EQ(1, deletions);

  // A count already at 0 or below is left alone.
  ProbeView stackView(Rect{0, 0, 5, 5}, colorRed);
  for (int32_t count : {0, -3}) {
    // This view lives on the stack, so a release that went on to delete it would corrupt the
    // program.
    stackView.refCount = count;
    EXPECT_EQ(count, stackView.release());
    EXPECT_EQ(count, stackView.refCount);
  }
}

// A bare view: dirty, mouse-enabled, opaque, one reference; it takes no drop
// and no wheel turn, and agrees to being attached and removed.
TEST(View, DefaultAnswers) {
  View view(Rect{0, 0, 5, 5});
  Point where = {1, 1};
  char item[] = "C:\\dropped.txt";
  char* items[] = {item};
  EXPECT_FALSE(view.onDrop(items, 1, kDropFiles, where));
  EXPECT_FALSE(view.onWheel(nullptr, where, 1.0f));
  EXPECT_TRUE(view.onAttached(nullptr));
  EXPECT_TRUE(view.onRemoved(nullptr));
  EXPECT_TRUE(view.isDirty());
  EXPECT_TRUE(view.isMouseEnabled());
  EXPECT_FALSE(view.isTransparent());
  EXPECT_EQ(1, view.referenceCount());
}

TEST(View, SetViewRectMarksDirty) {
  ProbeView view(Rect{0, 0, 5, 5}, colorRed);
  // A new view starts dirty, so without this the check below would pass even if setViewRect did
  // nothing.
  view.setDirty(false);
  view.setViewRect(Rect{1, 2, 3, 4});
  EXPECT_TRUE(view.isDirty());
  EXPECT_EQ(3, view.viewRect.right);
}

// addView takes over the caller's reference without adding one. The three views then leave by
// different ways: handed back to the caller, released by removeView, and released by the frame's
// destructor.
TEST(Frame, ViewListTakesOverReferences) {
  int deletions = 0;
  Frame* frame = new Frame(Rect{0, 0, 100, 100}, nullptr, nullptr);
  EXPECT_EQ(nullptr, frame->window);
  ProbeView* a = new ProbeView(Rect{0, 0, 10, 10}, colorRed, &deletions);
  ProbeView* b = new ProbeView(Rect{0, 0, 10, 10}, colorRed, &deletions);
  ProbeView* c = new ProbeView(Rect{0, 0, 10, 10}, colorRed, &deletions);
  EXPECT_TRUE(frame->addView(a));
  EXPECT_TRUE(frame->addView(b));
  EXPECT_TRUE(frame->addView(c));
  EXPECT_EQ(frame, a->frame);
  EXPECT_EQ(1, a->attachments);
  EXPECT_EQ(1, a->referenceCount()) << "the frame holds the caller's reference";
  EXPECT_TRUE(frame->containsView(b));

  // Removed without release: the caller has the reference back.
  EXPECT_TRUE(frame->removeView(b, false));
  EXPECT_FALSE(frame->containsView(b));
  EXPECT_EQ(1, b->removals);
  EXPECT_EQ(0, deletions);
  // The list closes the gap and keeps its order: a, b, c becomes a, c, with c moving from index 2
  // to 1.
  EXPECT_EQ(2, frame->count);
  EXPECT_EQ(a, frame->views[0]);
  EXPECT_EQ(c, frame->views[1]);
  EXPECT_EQ(0, b->release());
  EXPECT_EQ(1, deletions);

  // Removed with release: the frame's reference was the only one.
  EXPECT_TRUE(frame->removeView(a, true));
  EXPECT_EQ(2, deletions);
  EXPECT_EQ(1, frame->count);

  // Destroying the frame releases what is left.
  delete frame;
  EXPECT_EQ(3, deletions);
}

TEST(Frame, GrowsItsListInStepsOfTen) {
  Frame frame(Rect{0, 0, 100, 100}, nullptr, nullptr);
  for (int i = 0; i < 25; ++i) {
    ASSERT_TRUE(frame.addView(new ProbeView(Rect{i, 0, i + 1, 1}, colorRed)));
    // The tenth view (i = 9) still fits a capacity of 10, the eleventh raises it to 20, and 25
    // views end at 30.
    EXPECT_EQ(((i / 10) + 1) * 10, frame.capacity);
  }
  EXPECT_EQ(25, frame.count);
  // Each view's left edge is its index, which shows that growing the list kept the entries in
  // order.
  for (int i = 0; i < 25; ++i) EXPECT_EQ(i, frame.views[i]->viewRect.left);
  EXPECT_TRUE(frame.removeAllViews(true));
  EXPECT_EQ(0, frame.count);
  // The array goes along with the views, so a later addView has to allocate from a capacity of 0.
  EXPECT_EQ(0, frame.capacity);
  EXPECT_EQ(nullptr, frame.views);
}

// A view added twice (with a reference for each entry) leaves no stale entry
// behind when it is removed.
TEST(Frame, RemovingAViewListedTwiceRemovesBothEntries) {
  int deletions = 0;
  Frame frame(Rect{0, 0, 100, 100}, nullptr, nullptr);
  ProbeView* twice = new ProbeView(Rect{0, 0, 10, 10}, colorRed, &deletions);
  ProbeView* other = new ProbeView(Rect{0, 0, 10, 10}, colorRed);
  twice->addRef();
  frame.addView(twice);
  frame.addView(other);
  frame.addView(twice);
  // The two entries are not adjacent, and each holds a reference. One call must drop both, taking
  // the count from 2 to 0 and deleting the view once.
  frame.removeView(twice, true);
  EXPECT_EQ(1, deletions);
  ASSERT_EQ(1, frame.count);
  EXPECT_EQ(other, frame.views[0]);
}

TEST(Frame, ModalViewIsNotOwnedAndOnlyOneAtATime) {
  Frame frame(Rect{0, 0, 100, 100}, nullptr, nullptr);
  ProbeView first(Rect{0, 0, 10, 10}, colorRed), second(Rect{0, 0, 10, 10}, colorRed);
  EXPECT_TRUE(frame.setModalView(&first));
  EXPECT_EQ(1, first.attachments);
  // A second modal view is refused rather than swapped in, and it gets no onAttached call. The
  // current one has to be cleared with nullptr first.
  EXPECT_FALSE(frame.setModalView(&second));
  EXPECT_EQ(&first, frame.modalView);
  EXPECT_EQ(0, second.attachments);
  EXPECT_TRUE(frame.needsRedraw());
  EXPECT_TRUE(frame.setModalView(nullptr));
  EXPECT_EQ(1, first.removals);
  EXPECT_TRUE(frame.setModalView(&second));
  // The views are destroyed before the frame, which was declared earlier, so the modal view is
  // cleared while they still exist.
  EXPECT_TRUE(frame.setModalView(nullptr));
  EXPECT_EQ(1, first.referenceCount());
}

// A modal view that also sits in the list (as a splash picture does) must
// not be left behind as the modal view once the list lets it go.
TEST(Frame, ReleasingTheModalViewClearsIt) {
  int deletions = 0;
  Frame frame(Rect{0, 0, 100, 100}, nullptr, nullptr);
  ProbeView* splash = new ProbeView(Rect{0, 0, 10, 10}, colorRed, &deletions);
  frame.addView(splash);
  // Being modal adds no reference, so the list's release deletes the view, and the modal pointer
  // would dangle if it were kept.
  frame.setModalView(splash);
  frame.removeAllViews(true);
  EXPECT_EQ(1, deletions);
  EXPECT_EQ(nullptr, frame.modalView);

  ProbeView* again = new ProbeView(Rect{0, 0, 10, 10}, colorRed, &deletions);
  frame.addView(again);
  frame.setModalView(again);
  // The same rule holds when a single view is removed, not only when the whole list is emptied.
  frame.removeView(again, true);
  EXPECT_EQ(2, deletions);
  EXPECT_EQ(nullptr, frame.modalView);
}

TEST(Frame, FocusViewEndsEditingWhenReplaced) {
  struct Editing : ProbeView {
    using ProbeView::ProbeView;
    void endEditing(Canvas* canvas) override {
      ++ends;
      sawCanvas = canvas != nullptr;
    }
    int ends = 0;
    // Starts true so that only a real call with a null canvas can turn it false.
    bool sawCanvas = true;
  };
  Frame frame(Rect{0, 0, 100, 100}, nullptr, nullptr);
  Editing a(Rect{0, 0, 10, 10}, colorRed), b(Rect{0, 0, 10, 10}, colorRed);
  frame.setFocusView(&a);
  EXPECT_EQ(0, a.ends);
  frame.setFocusView(&b);
  EXPECT_EQ(1, a.ends);
  EXPECT_FALSE(a.sawCanvas);
  EXPECT_EQ(&b, frame.focusView);
  // Removing all views ends the open field first.
  frame.removeAllViews(false);
  EXPECT_EQ(1, b.ends);
  EXPECT_EQ(nullptr, frame.focusView);
}

TEST(Frame, GestureRequestsGoThroughTheEditorsEffect) {
  TestEffect* effect = new TestEffect;
  TestEditor* editor = new TestEditor(effect);
  Frame frame(Rect{0, 0, 10, 10}, nullptr, editor);
  // Cleared once the effect and editor exist, so that only the two gesture calls are counted.
  TestHost::current().clearCalls();
  frame.beginEdit(7);
  frame.endEdit(7);
  ASSERT_EQ(2u, TestHost::current().calls().size());
  EXPECT_EQ(43, TestHost::current().calls()[0].opcode);
  EXPECT_EQ(7, TestHost::current().calls()[0].index);
  EXPECT_EQ(44, TestHost::current().calls()[1].opcode);
  EXPECT_EQ(7, TestHost::current().calls()[1].index);

  Frame lone(Rect{0, 0, 10, 10}, nullptr, nullptr);
  // With no editor there is no way to an effect, so the requests are dropped and the host's count
  // stays at 2.
  lone.beginEdit(3);
  lone.endEdit(3);
  EXPECT_EQ(2u, TestHost::current().calls().size());
  delete effect;  // and with it the editor
}
