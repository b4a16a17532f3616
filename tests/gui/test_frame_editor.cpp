// The frame editor: the editor interface towards the effect, the rhythm of
// pumpIdle measured with the system tick count, and the idle pass the module
// editors run with their parameter table told.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "framework/opcodes.h"
#include "framework/parameter_table.h"
#include "effects/common/editor/amount_editor.h"
#include "effects/common/editor/editor_face.h"
#include "gui/frame_editor.h"
#include "gui/splash_control.h"
#include "gui_test_support.h"
#include "test_face.h"

using namespace guitest;

namespace {

// ---- watching Sleep ------------------------------------------------------------
// pumpIdle's pause is seen by replacing this program's import of Sleep: the
// toolkit is linked in, so its calls go through the same import table.

using SleepFunction = VOID(WINAPI*)(DWORD);
SleepFunction realSleep = nullptr;
DWORD watchedThread = 0;
bool watching = false;
std::vector<DWORD> sleeps;

VOID WINAPI watchedSleep(DWORD ms) {
  if (watching && GetCurrentThreadId() == watchedThread) sleeps.push_back(ms);
  realSleep(ms);
}

class EditorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (realSleep == nullptr) {
      void* original = nullptr;
      ASSERT_TRUE(replaceImport("kernel32.dll", "Sleep", reinterpret_cast<void*>(&watchedSleep),
                                &original));
      realSleep = reinterpret_cast<SleepFunction>(original);
    }
    watchedThread = GetCurrentThreadId();
  }

  void SetUp() override {
    host = std::make_unique<HostWindow>(240, 160);
    effect = new TestEffect;
    editor = new TestEditor(effect);
    editor->rect = EditorRectangle{0, 0, 160, 240};
    TestHost::current().onIdle = nullptr;
    TestHost::current().clearCalls();
  }
  void TearDown() override {
    TestHost::current().onIdle = nullptr;
    watching = false;
    if (editor->frame != nullptr) delete editor->frame;
    editor->frame = nullptr;
    delete effect;
    host.reset();
  }

  // Opens the editor with a frame holding one control, painted and idle.
  void openFace() {
    editor->open(host->handle());
    editor->frame = new Frame(Rect{0, 0, 240, 160}, host->handle(), editor);
    control = new ProbeControl(Rect{30, 30, 70, 60});
    editor->frame->addView(control);
    paintNow(editor->frame->window);
    editor->idle();
    editor->idle();
    pumpMessages();
    ASSERT_FALSE(editor->frame->needsRedraw());
  }

  std::unique_ptr<HostWindow> host;
  TestEffect* effect = nullptr;
  TestEditor* editor = nullptr;
  ProbeControl* control = nullptr;
};

}  // namespace

TEST_F(EditorTest, AnswersTheEditorRequestsOfTheEffect) {
  EXPECT_EQ(editor, effect->editor);
  EXPECT_NE(0, effect->record.flagBits & kFlagHasEditor);
  EXPECT_FALSE(editor->refreshPending);
  EXPECT_EQ(nullptr, editor->frame);
  EXPECT_FALSE(editor->inIdle);

  EditorRectangle* rect = nullptr;
  EXPECT_EQ(1, effect->dispatch(13, 0, 0, &rect, 0.0f));
  ASSERT_EQ(&editor->rect, rect);
  EXPECT_EQ(0, rect->top);
  EXPECT_EQ(0, rect->left);
  EXPECT_EQ(160, rect->bottom);
  EXPECT_EQ(240, rect->right);

  EXPECT_EQ(0, effect->dispatch(14, 0, 0, host->handle(), 0.0f));
  EXPECT_EQ(host->handle(), editor->parentWindow);
  EXPECT_TRUE(editor->refreshPending);
  EXPECT_EQ(1, effect->dispatch(61, 0, 5, nullptr, 0.0f));

  effect->dispatch(19, 0, 0, nullptr, 0.0f);
  EXPECT_EQ(1, editor->refreshCount);
  EXPECT_FALSE(editor->refreshPending);
  effect->dispatch(19, 0, 0, nullptr, 0.0f);
  EXPECT_EQ(1, editor->refreshCount);

  editor->setParameter(0, 0.25f);
  EXPECT_TRUE(editor->refreshPending);
  EXPECT_FALSE(editor->onWheel(1.0f)) << "no frame, no view to turn";
  editor->redrawAll();  // no frame: nothing
}

// Until the module editor sizes it to its face, the editor reports an empty
// rectangle.
TEST(FrameEditor, ReportsAnEmptyRectangleUntilSized) {
  TestEffect* effect = new TestEffect;
  TestEditor* editor = new TestEditor(effect);
  EditorRectangle* rect = nullptr;
  EXPECT_EQ(1, editor->getRectangle(&rect));
  ASSERT_EQ(&editor->rect, rect);
  EXPECT_EQ(0, rect->top);
  EXPECT_EQ(0, rect->left);
  EXPECT_EQ(0, rect->bottom);
  EXPECT_EQ(0, rect->right);
  delete effect;  // and its editor
}

TEST_F(EditorTest, IdleRefreshesThenRedrawsTheFrame) {
  openFace();
  control->setValue(0.6f);
  editor->requestRefresh();
  const int draws = control->draws, refreshes = editor->refreshCount;
  editor->idle();
  EXPECT_EQ(refreshes + 1, editor->refreshCount);
  EXPECT_EQ(draws + 1, control->draws);

  // After close the frame is gone; idle still refreshes and touches nothing.
  delete editor->frame;
  editor->frame = nullptr;
  editor->close();
  editor->requestRefresh();
  editor->idle();
  EXPECT_EQ(refreshes + 2, editor->refreshCount);
}

// Each case starts right after a full pass, waits on the tick count until
// `delay` milliseconds have passed, and then calls pumpIdle with a paint
// message pending and a control to redraw. A case whose call happened to
// end too late to tell which branch it took (a stalled machine) is tried
// again.
TEST_F(EditorTest, PumpIdleKeepsItsRhythm) {
  openFace();
  struct Case {
    uint32_t delay;
    uint32_t decidedBefore;  // the call must end within this many ms of the mark
    bool sleeps;
    bool fullPass;
  } cases[] = {
      {10, 46, true, false},
      {60, 100, true, true},
      {150, 0xFFFFFFFFu, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("pumpIdle " + std::to_string(c.delay) + " ms after the last full pass");
    bool decided = false;
    for (int attempt = 0; attempt < 20 && !decided; ++attempt) {
      editor->lastIdleTime = GetTickCount() - 1000;
      editor->pumpIdle();  // a full pass: the mark
      const uint32_t mark = editor->lastIdleTime;
      pumpMessages();
      while (GetTickCount() - mark < c.delay) Sleep(1);
      InvalidateRect(editor->frame->window, nullptr, FALSE);
      control->setValue(control->getValue() == 0.5f ? 0.25f : 0.5f);
      const int draws = control->draws;
      TestHost::current().clearCalls();
      sleeps.clear();

      watching = true;
      const uint32_t before = GetTickCount();
      editor->pumpIdle();
      const uint32_t after = GetTickCount();
      watching = false;
      if (after - mark >= c.decidedBefore) continue;
      decided = true;

      // Every call draws the dirty control; a full pass paints it once more.
      EXPECT_EQ(draws + 1 + (c.fullPass ? 1 : 0), control->draws);
      EXPECT_FALSE(control->isDirty());
      EXPECT_EQ(c.sleeps ? std::vector<DWORD>{4} : std::vector<DWORD>{}, sleeps);
      EXPECT_EQ(c.fullPass ? 1u : 0u, TestHost::current().callsWithOpcode(3).size()) << "host idle requests";
      const bool paintPending = GetUpdateRect(editor->frame->window, nullptr, FALSE) != 0;
      EXPECT_EQ(!c.fullPass, paintPending) << "the paint message is dispatched on a full pass";
      if (!c.fullPass) {
        EXPECT_EQ(mark, editor->lastIdleTime);
      } else {
        // The time read at the start of the call, plus the pause.
        const uint32_t start = editor->lastIdleTime - (c.sleeps ? 4u : 0u);
        EXPECT_LE(before, start);
        EXPECT_LE(start, after);
      }
      pumpMessages();
    }
    EXPECT_TRUE(decided) << "every attempt was too slow to tell";
  }
}

TEST_F(EditorTest, NestedIdleFromTheHostDrawsNothing) {
  openFace();
  int drawnDuring = -1, refreshedDuring = -1;
  bool flaggedDuring = false;
  TestHost::current().onIdle = [&] {
    control->setValue(0.9f);
    editor->requestRefresh();
    const int draws = control->draws, refreshes = editor->refreshCount;
    flaggedDuring = editor->inIdle;
    editor->idle();
    effect->dispatch(19, 0, 0, nullptr, 0.0f);
    drawnDuring = control->draws - draws;
    refreshedDuring = editor->refreshCount - refreshes;
  };
  editor->lastIdleTime = GetTickCount() - 1000;
  editor->pumpIdle();
  EXPECT_EQ(1u, TestHost::current().callsWithOpcode(3).size());
  EXPECT_TRUE(flaggedDuring);
  EXPECT_EQ(0, drawnDuring);
  EXPECT_EQ(0, refreshedDuring);
  EXPECT_FALSE(editor->inIdle);

  // What the nested call left undone happens on the next idle.
  TestHost::current().onIdle = nullptr;
  const int draws = control->draws, refreshes = editor->refreshCount;
  editor->idle();
  EXPECT_EQ(draws + 1, control->draws);
  EXPECT_EQ(refreshes + 1, editor->refreshCount);
}

TEST_F(EditorTest, ControlsReachThePumpThroughTheirFrame) {
  openFace();
  editor->lastIdleTime = GetTickCount() - 1000;
  control->pumpIdle();
  EXPECT_EQ(1u, TestHost::current().callsWithOpcode(3).size());

  ProbeControl loose(Rect{0, 0, 1, 1});
  loose.pumpIdle();  // no frame: nothing
  EXPECT_EQ(1u, TestHost::current().callsWithOpcode(3).size());
}

namespace {

// A parameter table with no records: only its handshake counters matter.
class HandshakeTable : public ParameterTable {
 public:
  void setValue(int32_t, float) override {}
  float takeValue(int32_t) override { return 0; }
  float getValue(int32_t) override { return 0; }
  void setNormalized(int32_t, float) override {}
  float getNormalized(int32_t) override { return 0; }
  void setData(int32_t, const void*, int32_t, int32_t) override {}
  void takeData(int32_t, void*, int32_t, int32_t) override {}
  void readData(int32_t, void*, int32_t, int32_t) override {}
  void define(int32_t, float, float, float, float, const char*, const char*, int32_t, int32_t,
              int32_t) override {}
  void markAllChanged() override {}
  int32_t isChanged(int32_t) override { return 0; }
  bool isData(int32_t) override { return false; }
  const char* recordLabel(int32_t) override { return nullptr; }
  const char* recordName(int32_t) override { return nullptr; }
  int32_t recordSize(int32_t) override { return 0; }
  int32_t recordCount() override { return 0; }
};

// Notes the table's busy count while its refresh runs, and may overwrite it.
class BusyWatchingEditor : public TestEditor {
 public:
  BusyWatchingEditor(Effect* effect, ParameterTable& table) : TestEditor(effect), table(table) {}
  void refresh() override {
    busySeen = table.editorBusy.load();
    if (busyDuring >= 0) table.editorBusy.store(busyDuring);
    TestEditor::refresh();
  }
  ParameterTable& table;
  int32_t busySeen = -100;
  int32_t busyDuring = -1;  // below 0: left alone
};

}  // namespace

TEST(EditorFace, IdleRunsWithTheTableBusyAndThenAsksForFeedback) {
  struct Case {
    int32_t busyBefore, busyDuring;  // busyDuring below 0: refresh leaves it
    int32_t wantSeen, wantAfter;
  } cases[] = {
      {0, -1, 1, 0},
      {2, -1, 3, 2},
      {0, 0, 1, 0},  // already 0 when idle ends: it stays 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("busy " + std::to_string(c.busyBefore) + ", set to " +
                 std::to_string(c.busyDuring) + " during the pass");
    HandshakeTable table;
    TestEffect* effect = new TestEffect;
    BusyWatchingEditor* editor = new BusyWatchingEditor(effect, table);
    editor->busyDuring = c.busyDuring;
    table.editorBusy.store(c.busyBefore);
    table.feedbackPending.store(0);
    editor->requestRefresh();
    idleWithTableBusy(*editor, &table);
    EXPECT_EQ(1, editor->refreshCount) << "the editor's idle pass ran";
    EXPECT_EQ(c.wantSeen, editor->busySeen);
    EXPECT_EQ(c.wantAfter, table.editorBusy.load());
    EXPECT_EQ(1, table.feedbackPending.load());

    // Without a table nothing runs.
    editor->requestRefresh();
    idleWithTableBusy(*editor, nullptr);
    EXPECT_EQ(1, editor->refreshCount);
    delete effect;  // and its editor
  }
}

namespace {

// A frame with no room for views: every addView is refused.
class RefusingFrame : public Frame {
 public:
  RefusingFrame() : Frame(Rect{0, 0, 240, 160}, nullptr, nullptr) {}
  bool addView(View*) override { return false; }
};

}  // namespace

TEST(EditorFace, AControlTheFrameRefusesIsGivenBack) {
  Frame taking(Rect{0, 0, 240, 160}, nullptr, nullptr);
  RefusingFrame refusing;
  int deletions = 0;
  ProbeView* kept = new ProbeView(Rect{0, 0, 10, 10}, colorRed, &deletions);
  ProbeView* const keptAt = kept;
  EXPECT_TRUE(addToFrame(&taking, kept));
  EXPECT_EQ(keptAt, kept);
  EXPECT_TRUE(taking.containsView(kept));
  ProbeView* refused = new ProbeView(Rect{0, 0, 10, 10}, colorRed, &deletions);
  EXPECT_FALSE(addToFrame(&refusing, refused));
  EXPECT_EQ(nullptr, refused);
  EXPECT_EQ(1, deletions) << "the refused view's only reference was given back";

  // The about control: added with both lines set, or nothing at all.
  BitmapPool bitmaps(kTestFaceBitmap, 5);
  const AboutPage page = {Rect{200, 140, 230, 155}, kTestSplashBitmap, Rect{10, 10, 230, 30},
                          "version 9", Rect{10, 120, 230, 140}};
  EXPECT_EQ(nullptr, addAboutControl(&refusing, nullptr, 7, bitmaps, page));
  CaptionedSplashControl* about = addAboutControl(&taking, nullptr, 7, bitmaps, page);
  ASSERT_NE(nullptr, about);
  EXPECT_TRUE(taking.containsView(about));
  EXPECT_EQ(7, about->tag);
  EXPECT_TRUE(about->first.shown);
  EXPECT_TRUE(about->second.shown);
  EXPECT_STREQ("", about->first.text);
  EXPECT_STREQ("version 9", about->second.text);
  EXPECT_EQ(colorWhite, about->second.color);
  EXPECT_EQ(kTextAlignCenter, about->second.align);
  EXPECT_EQ(120, about->second.rect.top);
  // The page covers the whole editor.
  EXPECT_EQ(0, about->splashRect.left);
  EXPECT_EQ(0, about->splashRect.top);
  EXPECT_EQ(testface::kSplashWidth, about->splashRect.right);
  EXPECT_EQ(testface::kSplashHeight, about->splashRect.bottom);
}

namespace {

// An amount editor with no controls of its own, for the base's listener.
class BareAmountEditor : public AmountEditor {
 public:
  explicit BareAmountEditor(Effect* effect)
      : AmountEditor(effect, nullptr,
                     Face{kTestFaceBitmap, 5,
                          AboutPage{Rect{200, 140, 230, 155}, kTestSplashBitmap,
                                    Rect{10, 10, 230, 30}, "version 9", Rect{10, 120, 230, 140}},
                          0.5f}) {}
  Slider* createSlider() override { return nullptr; }
  bool addControls() override { return true; }
  void forgetControls() override {}
  void showAmount(float) override {}
};

}  // namespace

// Without a control, or without an effect to pass a change to, a user change
// does nothing: no parameter change reaches the host and nothing is drawn.
TEST(EditorFace, AnAmountEditorWithoutControlOrEffectIgnoresAChange) {
  Surface s(20, 20);
  Canvas canvas(nullptr, s.dc(), nullptr);
  TestHost::current().clearCalls();

  BareAmountEditor withoutEffect(nullptr);
  ProbeControl control(Rect{0, 0, 10, 10});
  ASSERT_TRUE(control.isDirty());
  withoutEffect.onValueChanged(&canvas, &control);
  EXPECT_EQ(0, control.draws) << "nothing is drawn";

  TestEffect* effect = new TestEffect;
  BareAmountEditor* withEffect = new BareAmountEditor(effect);
  withEffect->onValueChanged(&canvas, nullptr);
  EXPECT_EQ(0u, TestHost::current().callsWithOpcode(kParameterChanged).size()) << "no parameter change";
  delete effect;  // and its editor
}
