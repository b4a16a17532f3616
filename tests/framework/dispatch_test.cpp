// The dispatcher's translation of requests into operations, seen from an
// effect that overrides the operations it wants to observe.
#include <gtest/gtest.h>

#include <cstring>

#include "framework/effect_ex.h"
#include "framework/opcodes.h"

namespace {

// Lives outside the effect and its editor, so a test can still read it after the close request has
// destroyed them.
struct Observed {
  int starts = 0;
  int stops = 0;
  bool lastPreset = false;
  // Starts at -1 so that a load that never arrived differs from one with size 0.
  int32_t lastSize = -1;
  void* lastData = nullptr;
  bool editorDestroyed = false;
};

// Writes to the shared Observed only on destruction. The refresh count sits in the editor itself,
// so read it only while the editor is alive.
class ObservedEditor : public Editor {
 public:
  ObservedEditor(Effect* effect, Observed& seen) : Editor(effect), seen_(seen) {}
  ~ObservedEditor() override { seen_.editorDestroyed = true; }
  void refresh() override { ++refreshes; }
  int refreshes = 0;

 private:
  Observed& seen_;
};

// Overrides the operations with fixed answers or counters, so each expectation can be traced to
// one dispatched request. It is built with 4 programs, which makes 0 to 3 the selectable range.
class ObservedEffect : public EffectEx {
 public:
  ObservedEffect(Observed& seen, float request9)
      : EffectEx(nullptr, 4, 2), seen_(seen), request9_(request9) {}
  void processAccumulate(float**, float**, int32_t) override {}
  void startProcessing() override { ++seen_.starts; }
  void stopProcessing() override { ++seen_.stops; }
  float handleRequest9() override { return request9_; }
  // Hands out the effect's own address as the block and 77 as its size. Both are only markers that
  // must come back unchanged through the dispatcher; the block is never read.
  int32_t saveStateBlock(void** data, bool isPreset) override {
    seen_.lastPreset = isPreset;
    *data = this;
    return 77;
  }
  int32_t loadStateBlock(void* data, int32_t size, bool isPreset) override {
    seen_.lastData = data;
    seen_.lastSize = size;
    seen_.lastPreset = isPreset;
    // Differs from the size passed in, so the test can tell that the dispatcher returns this
    // answer and not the size.
    return 33;
  }

 private:
  Observed& seen_;
  float request9_;
};

// The close request goes through the record's entry, as a host sends it.
int32_t dispatchEntry(Effect& effect, int32_t opcode, int32_t index = 0, int32_t value = 0,
                      void* ptr = nullptr, float opt = 0.0f) {
  // Goes through the function pointer in the record, with the record's address telling the entry
  // which effect is meant. After a close request the reference passed in is dangling.
  return effect.record.dispatchEntry(&effect.record, opcode, index, value, ptr, opt);
}

TEST(Dispatch, FreshEffectDefaults) {
  Observed seen;
  ObservedEffect effect(seen, 0.0f);
  EXPECT_EQ(effect.sampleRate, 44100.0f);
  EXPECT_EQ(effect.blockSize, 1024);
  EXPECT_EQ(effect.dispatch(kQueryProgram, 0, 0, nullptr, 0), 0);
  EXPECT_EQ(effect.dispatch(kIdentityQuery, 0, 0, nullptr, 0), 0x4E764566);
}

// The float answer is multiplied by 32767 and cut toward zero: 0.5 gives 16383.5 and so 16383,
// while -0.5 gives -16383, where rounding down would give -16384.
TEST(Dispatch, Request9ScalesAndTruncates) {
  const struct {
    float result;
    int32_t answer;
  } cases[] = {{0.5f, 16383}, {1.0f, 32767}, {-0.5f, -16383}, {0.0f, 0}};
  for (const auto& c : cases) {
    Observed seen;
    ObservedEffect effect(seen, c.result);
    EXPECT_EQ(effect.dispatch(kRequest9, 0, 0, nullptr, 0), c.answer) << c.result;
  }
}

TEST(Dispatch, ProcessingSwitch) {
  Observed seen;
  ObservedEffect effect(seen, 0.0f);
  // The switch is carried in the value argument, and any non-zero value means on, not just 1.
  effect.dispatch(kProcessingSwitch, 0, 5, nullptr, 0);
  EXPECT_EQ(seen.starts, 1);
  EXPECT_EQ(seen.stops, 0);
  effect.dispatch(kProcessingSwitch, 0, 0, nullptr, 0);
  EXPECT_EQ(seen.stops, 1);
  // A negative value also counts as on, so this is the second start.
  effect.dispatch(kProcessingSwitch, 0, -1, nullptr, 0);
  EXPECT_EQ(seen.starts, 2);
}

TEST(Dispatch, StateRequestsPassThePresetFlag) {
  Observed seen;
  ObservedEffect effect(seen, 0.0f);
  void* block = nullptr;
  // The preset flag comes from the index argument: 7 must arrive as true, and 0 below as false.
  EXPECT_EQ(effect.dispatch(kStateSave, 7, 0, &block, 0), 77);
  EXPECT_TRUE(seen.lastPreset);
  EXPECT_EQ(block, &effect);
  EXPECT_EQ(effect.dispatch(kStateSave, 0, 0, &block, 0), 77);
  EXPECT_FALSE(seen.lastPreset);
  char data[16] = {};
  EXPECT_EQ(effect.dispatch(kStateLoad, 1, 16, data, 0), 33);
  EXPECT_EQ(seen.lastData, data);
  EXPECT_EQ(seen.lastSize, 16);
  EXPECT_TRUE(seen.lastPreset);
  EXPECT_EQ(effect.dispatch(69, 0, 0, nullptr, 0), 0);
}

TEST(Dispatch, ProgramSelectionUsesTheEffectsOwnCount) {
  Observed seen;
  ObservedEffect effect(seen, 0.0f);
  effect.record.programCount = 100;  // the host's copy does not widen the range
  effect.dispatch(kSelectProgram, 0, 3, nullptr, 0);
  EXPECT_EQ(effect.currentProgram, 3);
  // With four programs, 4 is one past the last, so the request is ignored and program 3 stays
  // current.
  effect.dispatch(kSelectProgram, 0, 4, nullptr, 0);
  EXPECT_EQ(effect.currentProgram, 3);
}

TEST(Dispatch, EditorIdleRunsAPendingRefreshOnce) {
  Observed seen;
  ObservedEffect effect(seen, 0.0f);
  // Constructing the editor is enough to attach it: the base constructor sets the effect's editor
  // pointer and the editor flag in the record.
  auto* editor = new ObservedEditor(&effect, seen);
  EXPECT_EQ(effect.editor, editor);
  EXPECT_EQ(effect.record.flagBits & kFlagHasEditor, kFlagHasEditor);
  int marker = 0;
  EXPECT_EQ(effect.dispatch(kEditorOpen, 0, 0, &marker, 0), 0);
  // Only the address of marker matters: opening stores the pointer as the parent window.
  EXPECT_EQ(editor->parentWindow, &marker);
  // The request only marks a refresh as pending. The first idle runs it and clears the mark, so
  // the second idle finds nothing to do and the count stays at 1.
  editor->requestRefresh();
  effect.dispatch(kEditorIdle, 0, 0, nullptr, 0);
  effect.dispatch(kEditorIdle, 0, 0, nullptr, 0);
  EXPECT_EQ(editor->refreshes, 1);
}

// An editor that overrides nothing: the dispatcher hands back the base
// editor's own answers (the rectangle request also clears the host's
// pointer).
TEST(Dispatch, BaseEditorAnswersItsDefaults) {
  const struct {
    int32_t opcode;
    int32_t answer;
  } cases[] = {{kEditorRectangle, 0}, {kEditorOpen, 0},       {kEditorClose, 0},
               {kEditorIdle, 0},      {kEditorRequest59, -1}, {kEditorRequest60, -1},
               {kEditorRequest61, 0}};
  Observed seen;
  ObservedEffect effect(seen, 0.0f);
  // The pointer is not kept because the constructor attaches the editor to the effect.
  new Editor(&effect);
  int marker = 0;
  for (const auto& c : cases) {
    // Starts out non-null, so the null check below proves that the request wrote to the host's
    // pointer. It is never dereferenced.
    EditorRectangle* rectangle = reinterpret_cast<EditorRectangle*>(&marker);
    void* ptr = c.opcode == kEditorRectangle ? static_cast<void*>(&rectangle) : nullptr;
    EXPECT_EQ(effect.dispatch(c.opcode, 3, 0x1FF, ptr, 2.5f), c.answer) << "opcode " << c.opcode;
    if (c.opcode == kEditorRectangle) {
      EXPECT_EQ(rectangle, nullptr);
    }
  }
}

// Each flag setter sets or clears its own bit and leaves the others alone.
TEST(Dispatch, FlagSettersOwnOneBitEach) {
  const struct {
    void (EffectEx::*setter)(bool);
    uint32_t bit;
  } cases[] = {{&EffectEx::setFlagBit1, 0x002u},  {&EffectEx::setFlagBit2, 0x004u},
               {&EffectEx::setFlagBit3, 0x008u},  {&EffectEx::setFlagBit4, 0x010u},
               {&EffectEx::setFlagBit5, 0x020u},  {&EffectEx::setFlagBit8, 0x100u},
               {&EffectEx::setFlagBit9, 0x200u},  {&EffectEx::setFlagBit10, 0x400u},
               {&EffectEx::setFlagBit11, 0x800u}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "bit 0x" << std::hex << c.bit);
    Observed seen;
    ObservedEffect effect(seen, 0.0f);
    // Starting from zero shows that setting touches no other bit; starting from all ones below
    // shows the same for clearing. For bit 0x020 the word goes 0 to 0x0020, then 0xFFFF to 0xFFDF
    // and back to 0xFFFF.
    effect.record.flagBits = 0;
    (effect.*c.setter)(true);
    EXPECT_EQ(effect.record.flagBits, c.bit);
    effect.record.flagBits = 0xFFFFu;
    (effect.*c.setter)(false);
    EXPECT_EQ(effect.record.flagBits, 0xFFFFu & ~c.bit);
    (effect.*c.setter)(true);
    EXPECT_EQ(effect.record.flagBits, 0xFFFFu);
  }
}

TEST(Dispatch, CloseRequestDestroysEffectAndEditor) {
  Observed seen;
  // Must be on the heap, because the close request deletes the effect. Don't use the pointer after
  // that request.
  auto* effect = new ObservedEffect(seen, 0.0f);
  new ObservedEditor(effect, seen);
  EXPECT_EQ(dispatchEntry(*effect, kCloseRequest), 1);
  EXPECT_TRUE(seen.editorDestroyed);
}

TEST(Dispatch, ParameterGetEntryReturnsTheValueUnchanged) {
  struct Exact : EffectEx {
    Exact() : EffectEx(nullptr, 1, 1) {}
    void processAccumulate(float**, float**, int32_t) override {}
    // Exact comparison with a negative, tiny value would expose any clamping to 0..1 or rounding
    // on the way out.
    float getParameterValue(int32_t index) override { return index == 0 ? 0.1234567f : -3.5e-30f; }
    void setParameterValue(int32_t, float value) override { stored = value; }
    float stored = 0.0f;
  } effect;
  EXPECT_EQ(effect.record.getParameterEntry(&effect.record, 0), 0.1234567f);
  EXPECT_EQ(effect.record.getParameterEntry(&effect.record, 1), -3.5e-30f);
  effect.record.setParameterEntry(&effect.record, 0, 0.987654f);
  EXPECT_EQ(effect.stored, 0.987654f);
}

// An operation that throws never reaches the host: a replacing call leaves
// silence in the outputs the record announces, at most the first eight, and
// nothing else; an accumulating call leaves the outputs as they were left;
// a request and a parameter read answer 0.
TEST(Dispatch, AnOperationThatThrowsIsAnsweredAtTheEntry) {
  // Throws a plain int, so a handler that caught only std::exception would let it escape to the
  // caller.
  struct Throwing : EffectEx {
    Throwing() : EffectEx(nullptr, 1, 1) {}
    void processAccumulate(float**, float**, int32_t) override { throw 1; }
    void processReplace(float**, float**, int32_t) override { throw 1; }
    float getParameterValue(int32_t) override { throw 1; }
    int32_t getCurrentProgram() override { throw 1; }
  } effect;
  // Ten buffers exceed the limit of eight, so buffers 8 and 9 reveal any write past it.
  constexpr int32_t kBuffers = 10, kFrames = 3;
  struct Case {
    int32_t announced;
    int32_t silenced;
  };
  // With 2 announced, buffers 0 and 1 turn to zero and the rest keep 0.5. With 10 announced, only
  // 0 to 7 are silenced.
  for (const Case& c : {Case{1, 1}, Case{2, 2}, Case{8, 8}, Case{10, 8}}) {
    SCOPED_TRACE(c.announced);
    effect.setOutputCount(c.announced);
    float samples[kBuffers][kFrames];
    float* outputs[kBuffers];
    for (int32_t b = 0; b < kBuffers; ++b) {
      outputs[b] = samples[b];
      for (float& x : samples[b]) x = 0.5f;
    }
    effect.record.processReplaceEntry(&effect.record, outputs, outputs, kFrames);
    for (int32_t b = 0; b < kBuffers; ++b) {
      for (float x : samples[b]) EXPECT_EQ(x, b < c.silenced ? 0.0f : 0.5f) << "buffer " << b;
    }
    // The replacing call has just zeroed this buffer, so it is refilled to show that a failed
    // accumulating call neither clears nor changes it.
    for (float& x : samples[0]) x = 0.5f;
    effect.record.processAccumulateEntry(&effect.record, outputs, outputs, kFrames);
    for (float x : samples[0]) EXPECT_EQ(x, 0.5f);
  }
  EXPECT_EQ(effect.record.getParameterEntry(&effect.record, 0), 0.0f);
  EXPECT_EQ(dispatchEntry(effect, kQueryProgram), 0);
}

}  // namespace
