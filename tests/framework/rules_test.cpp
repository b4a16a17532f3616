// The framework's translation rules seen from an effect that overrides every
// handler of the extended dispatcher: which handler a request reaches, with
// which arguments in which order, and how its result becomes the answer.
// Also the editor event record and the exact texts of the text operations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/effect_ex.h"
#include "framework/opcodes.h"
#include "tests/support/test_host.h"

namespace {

// What the last handler saw: its number, its integer (and boolean, as 0 or
// 1) arguments in its own parameter order, its pointer and its float.
struct Seen {
  // Stays -1 until a handler runs, which is how a test sees that none was reached.
  int32_t handler = -1;
  std::vector<int32_t> args;
  // Compared by address only and never read through.
  const void* ptr = nullptr;
  float opt = 0.0f;
};

// Records into a Seen that the test owns, apart from the effect's own, so a test can tell which of
// the two a request reached. Its answers are 5000 plus the request number and so cannot be
// mistaken for the effect's, which start from 1000.
class ProbeEditor : public Editor {
 public:
  ProbeEditor(Effect* effect, Seen& seen) : Editor(effect), seen_(seen) {}
  int32_t editorRequest59(EditorEventRecord& event) override { return remember(59, event); }
  int32_t editorRequest60(EditorEventRecord& event) override { return remember(60, event); }
  // Takes a single integer where 59 and 60 take a record, so it fills in Seen itself and leaves
  // event alone.
  int32_t editorRequest61(int32_t value) override {
    seen_ = Seen();
    seen_.handler = 61;
    seen_.args = {value};
    return 5061;
  }
  // A copy of the last record received, so that it can be examined after the dispatch has
  // returned.
  EditorEventRecord event{};

 private:
  int32_t remember(int32_t request, const EditorEventRecord& e) {
    seen_ = Seen();
    seen_.handler = request;
    event = e;
    return 5000 + request;
  }
  Seen& seen_;
};

// Integer handlers answer 1000 + their number; boolean handlers answer
// `flag`, so both answers of every boolean request can be checked.
class ProbeEffect : public EffectEx {
 public:
  ProbeEffect() : EffectEx(nullptr, 1, 1) {}
  void processAccumulate(float**, float**, int32_t) override {}

  // Public because the test clears it before a dispatch and reads it afterwards.
  Seen seen;
  bool flag = true;

  int32_t handleRequest25(void* p) override { return number(25, {}, p); }
  bool handleRequest26(int32_t i) override { return yes(26, {i}); }
  bool handleRequest27(int32_t i, char* t) override { return yes(27, {i}, t); }
  int32_t handleRequest28() override { return number(28, {}); }
  // This handler takes the value before the index, and the list keeps that order: index 11 and
  // value 22 are recorded as 22, 11.
  bool handleRequest29(int32_t v, int32_t i, char* t) override { return yes(29, {v, i}, t); }
  bool handleRequest30(int32_t i) override { return yes(30, {i}); }
  // A handler without a result has nothing to pass on, so its rows in the table expect a fixed
  // answer of 1.
  void handleRequest31(int32_t i, bool s) override { note(31, {i, s ? 1 : 0}); }
  void handleRequest32(int32_t i, bool s) override { note(32, {i, s ? 1 : 0}); }
  bool handleRequest33(int32_t i, void* p) override { return yes(33, {i}, p); }
  bool handleRequest34(int32_t i, void* p) override { return yes(34, {i}, p); }
  int32_t handleRequest35() override { return number(35, {}); }
  int32_t handleRequest36() override { return number(36, {}); }
  int32_t handleRequest37() override { return number(37, {}); }
  // The boolean comes from the index and not from the value: index 3 with value 0 must arrive as
  // value 0 and true.
  bool handleRequest38(void* p, int32_t v, bool f) override { return yes(38, {v, f ? 1 : 0}, p); }
  bool handleRequest39(void* p, int32_t v) override { return yes(39, {v}, p); }
  bool handleRequest40(void* p, int32_t v) override { return yes(40, {v}, p); }
  bool handleRequest41(void* p) override { return yes(41, {}, p); }
  bool handleRequest42(int32_t v, void* p) override { return yes(42, {v}, p); }
  // The handler of request 43, under a name without the number. The frames come from the request's
  // value and the rate from its float.
  void changeBlockSizeAndSampleRate(int32_t frames, float rate) override {
    note(43, {frames}, nullptr, rate);
  }
  bool handleRequest44(bool on) override { return yes(44, {on ? 1 : 0}); }
  bool handleRequest45(char* t) override { return yes(45, {}, t); }
  bool handleRequest46(char* t) override { return yes(46, {}, t); }
  bool handleRequest47(char* t) override { return yes(47, {}, t); }
  bool handleRequest48(char* t) override { return yes(48, {}, t); }
  int32_t handleRequest49() override { return number(49, {}); }
  // The one handler here that gets index, value, pointer and float together. It calls note
  // directly because number has no parameter for the float.
  int32_t handleRequest50(int32_t i, int32_t v, void* p, float o) override {
    note(50, {i, v}, p, o);
    return 1050;
  }
  // The handler of request 51. Only the address of the word is recorded, not its text.
  int32_t capabilityAnswer(const char* word) override { return number(51, {}, word); }
  int32_t handleRequest52() override { return number(52, {}); }
  int32_t handleRequest53() override { return number(53, {}); }
  int32_t handleRequest54() override { return number(54, {}); }
  bool handleRequest55(int32_t i, int32_t v) override { return yes(55, {i, v}); }
  bool handleRequest56(int32_t i, void* p) override { return yes(56, {i}, p); }
  // The dispatcher turns this result round: true is answered as 0 and false as 1.
  bool handleRequest57() override { return yes(57, {}); }
  int32_t handleRequest58() override { return number(58, {}); }
  // Numbers 59 to 61 have no handler in this class because they go to the editor.
  int32_t handleRequest62(int32_t i, void* p) override { return number(62, {i}, p); }
  int32_t handleRequest63(int32_t i, void* p) override { return number(63, {i}, p); }
  int32_t handleRequest64(int32_t i, void* p) override { return number(64, {i}, p); }
  bool handleRequest65(int32_t i) override { return yes(65, {i}); }
  bool handleRequest66(int32_t i, void* p) override { return yes(66, {i}, p); }
  bool handleRequest67() override { return yes(67, {}); }
  bool handleRequest68() override { return yes(68, {}); }

 private:
  // Writes all four fields on each call, so nothing from an earlier request remains beside the new
  // one.
  void note(int32_t handler, std::vector<int32_t> args, const void* p = nullptr, float o = 0.0f) {
    seen.handler = handler;
    seen.args = std::move(args);
    seen.ptr = p;
    seen.opt = o;
  }
  // The handler's number is part of the answer, so a result from the wrong handler shows in the
  // answer as well: 28 gives 1028.
  int32_t number(int32_t handler, std::vector<int32_t> args, const void* p = nullptr) {
    note(handler, std::move(args), p);
    return 1000 + handler;
  }
  bool yes(int32_t handler, std::vector<int32_t> args, const void* p = nullptr) {
    note(handler, std::move(args), p);
    return flag;
  }
};

// How a handler's result becomes the answer: passed on as it is, turned into 1 or 0, replaced by 1
// when the handler returns nothing, or turned into 0 for true and 1 for false.
enum Answer { kInteger, kBoolean, kAlwaysOne, kInverted };

// One request to send and what must come of it. The first fields are the input to dispatch, and
// those from args on are the expectation.
struct Route {
  int32_t opcode;
  int32_t index, value;
  // When false the request carries a null pointer, otherwise the address of the test's buffer.
  bool withPointer;
  std::vector<int32_t> args;  // what the handler receives, in its order
  bool passesPointer;
  // When false the handler has no float to record, and 0 is expected although a nonzero one is
  // sent with each request.
  bool passesOpt;
  Answer answer;
};

// index and value differ in every row, so an exchange shows; rows with a
// flag pass a value whose flag differs from that of the index.
const Route kRoutes[] = {
    {25, 11, 22, true, {}, true, false, kInteger},
    {26, 11, 22, false, {11}, false, false, kBoolean},
    {27, 11, 22, true, {11}, true, false, kBoolean},
    {28, 11, 22, false, {}, false, false, kInteger},
    {29, 11, 22, true, {22, 11}, true, false, kBoolean},
    {30, 11, 22, false, {11}, false, false, kBoolean},
    {31, 11, 22, false, {11, 1}, false, false, kAlwaysOne},
    {31, 11, 0, false, {11, 0}, false, false, kAlwaysOne},
    {31, 11, -5, false, {11, 1}, false, false, kAlwaysOne},
    {32, 11, 256, false, {11, 1}, false, false, kAlwaysOne},
    {32, 11, 0, false, {11, 0}, false, false, kAlwaysOne},
    {33, 11, 22, true, {11}, true, false, kBoolean},
    {34, 11, 22, true, {11}, true, false, kBoolean},
    {35, 11, 22, false, {}, false, false, kInteger},
    {36, 11, 22, false, {}, false, false, kInteger},
    {37, 11, 22, false, {}, false, false, kInteger},
    {38, 0, 22, true, {22, 0}, true, false, kBoolean},
    {38, 3, 0, true, {0, 1}, true, false, kBoolean},
    {39, 11, 22, true, {22}, true, false, kBoolean},
    {40, 11, 22, true, {22}, true, false, kBoolean},
    {41, 11, 22, true, {}, true, false, kBoolean},
    {42, 11, 22, true, {22}, true, false, kBoolean},
    {43, 11, 512, false, {512}, false, true, kAlwaysOne},
    {44, 11, 0, false, {0}, false, false, kBoolean},
    {44, 0, 256, false, {1}, false, false, kBoolean},
    {45, 11, 22, true, {}, true, false, kBoolean},
    {46, 11, 22, true, {}, true, false, kBoolean},
    {47, 11, 22, true, {}, true, false, kBoolean},
    {48, 11, 22, true, {}, true, false, kBoolean},
    {49, 11, 22, false, {}, false, false, kInteger},
    {50, 11, 22, true, {11, 22}, true, true, kInteger},
    {51, 11, 22, true, {}, true, false, kInteger},
    {52, 11, 22, false, {}, false, false, kInteger},
    {53, 11, 22, false, {}, false, false, kInteger},
    {54, 11, 22, false, {}, false, false, kInteger},
    {55, 11, 22, false, {11, 22}, false, false, kBoolean},
    {56, 11, 22, true, {11}, true, false, kBoolean},
    {57, 11, 22, false, {}, false, false, kInverted},
    {58, 11, 22, false, {}, false, false, kInteger},
    {62, 11, 22, true, {11}, true, false, kInteger},
    {63, 11, 22, true, {11}, true, false, kInteger},
    {64, 11, 22, true, {11}, true, false, kInteger},
    {65, 11, 22, false, {11}, false, false, kBoolean},
    {66, 11, 22, true, {11}, true, false, kBoolean},
    {67, 11, 22, false, {}, false, false, kBoolean},
    {68, 11, 22, false, {}, false, false, kBoolean},
};

int32_t expectedAnswer(const Route& route, bool flag) {
  switch (route.answer) {
    case kInteger: return 1000 + route.opcode;
    case kBoolean: return flag ? 1 : 0;
    case kAlwaysOne: return 1;
    case kInverted: return flag ? 0 : 1;
  }
  // Not reached for the four listed kinds; no handler in the table is expected to answer -1.
  return -1;
}

// Sends each row twice, once for each boolean result. Integer and fixed answers must stay the same
// both times, while boolean and inverted ones must change.
TEST(ExtendedDispatch, EveryRequestReachesItsHandlerWithItsArguments) {
  ProbeEffect effect;
  char buffer[16] = "word";
  // Exactly representable as a float, so it can be compared for equality, and the fraction would
  // show a detour through an integer.
  const float opt = 48000.5f;
  for (const Route& route : kRoutes) {
    for (bool flag : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "opcode " << route.opcode << " index " << route.index
                                        << " value " << route.value << " handler answers "
                                        << flag);
      effect.flag = flag;
      // Without this a request that reaches no handler could pass on what the previous round left
      // behind.
      effect.seen = Seen();
      void* ptr = route.withPointer ? buffer : nullptr;
      EXPECT_EQ(effect.dispatch(route.opcode, route.index, route.value, ptr, opt),
                expectedAnswer(route, flag));
      EXPECT_EQ(effect.seen.handler, route.opcode);
      EXPECT_EQ(effect.seen.args, route.args);
      // Compares addresses, so the handler must get the caller's own pointer and not one to a
      // copy.
      EXPECT_EQ(effect.seen.ptr, route.passesPointer ? static_cast<void*>(buffer) : nullptr);
      EXPECT_EQ(effect.seen.opt, route.passesOpt ? opt : 0.0f);
    }
  }
}

TEST(ExtendedDispatch, EditorRequestsReachTheEditor) {
  ProbeEffect effect;
  Seen editorSeen;
  // Nothing else here connects the two: passing the effect to the editor's constructor has to be
  // enough for the requests to arrive.
  auto* editor = new ProbeEditor(&effect, editorSeen);
  EXPECT_EQ(effect.dispatch(kEditorRequest59, 1, 2, nullptr, 0.0f), 5059);
  EXPECT_EQ(editorSeen.handler, 59);
  EXPECT_EQ(effect.dispatch(kEditorRequest60, 1, 2, nullptr, 0.0f), 5060);
  EXPECT_EQ(editorSeen.handler, 60);
  EXPECT_EQ(effect.dispatch(kEditorRequest61, 11, 22, nullptr, 0.0f), 5061);
  EXPECT_EQ(editorSeen.handler, 61);
  // Only the value 22 arrives; the index 11 is dropped.
  EXPECT_EQ(editorSeen.args, std::vector<int32_t>{22});
  // Each numbered handler of the probe writes to seen, so -1 after three requests shows that none
  // of them ran.
  EXPECT_EQ(effect.seen.handler, -1);  // no effect handler in between
  (void)editor;
}

// The record's option is the request's opt truncated toward zero, cut to its
// low byte; the value is the low byte of the request's value.
TEST(ExtendedDispatch, EditorEventRecordTruncatesTowardZero) {
  // Worked rows: 258.7 becomes 258, which is 0x102, and keeps 0x02; -2.9 becomes -2 and keeps
  // 0xFE, where rounding down would give 0xFD; -255.5 becomes -255 and keeps 0x01.
  struct Row {
    int32_t index, value;
    float opt;
    uint8_t expectedValue, expectedOption;
  };
  const Row rows[] = {
      {65, 0x1FF, 2.9f, 0xFF, 2},      {-3, 0x102, 258.7f, 0x02, 2},
      {7, -1, -2.9f, 0xFF, 0xFE},      {8, 0x80, -0.5f, 0x80, 0},
      {9, 0x7F, -255.5f, 0x7F, 0x01},  {10, 0x100, 0.99f, 0x00, 0},
      // Large whole numbers keep their low byte: 2^30 + 128 and 2^31 - 128
      // (the largest float below 2^31) end in 0x80 either sign.
      {11, 0, 1073741952.0f, 0, 0x80}, {12, 0, -1073741952.0f, 0, 0x80},
      {13, 0, 2147483520.0f, 0, 0x80}, {14, 0, -2147483520.0f, 0, 0x80},
  };
  ProbeEffect effect;
  Seen editorSeen;
  auto* editor = new ProbeEditor(&effect, editorSeen);
  for (const Row& row : rows) {
    // Both requests build the same record, so each row must hold for either of them.
    for (int32_t opcode : {kEditorRequest59, kEditorRequest60}) {
      SCOPED_TRACE(::testing::Message() << "opcode " << opcode << " opt " << row.opt);
      // Cleared so that the record of the previous request cannot satisfy the checks.
      editor->event = EditorEventRecord{};
      effect.dispatch(opcode, row.index, row.value, nullptr, row.opt);
      // The index, unlike the other two fields, is kept whole and signed, as the row with -3
      // shows.
      EXPECT_EQ(editor->event.index, row.index);
      EXPECT_EQ(editor->event.value, row.expectedValue);
      EXPECT_EQ(editor->event.option, row.expectedOption);
    }
  }
}

// ------------------------------------------------------ requests 0 to 24

// The record's entries reach the operations they name.
TEST(BaseDispatch, RecordEntriesReachTheirOperations) {
  // The overrides add a letter and their arguments to one string, so a single comparison covers
  // which operation ran, with what and in which order.
  struct Entries : EffectEx {
    Entries() : EffectEx(nullptr, 4, 2) {}
    void processAccumulate(float**, float**, int32_t frames) override { calls += "A" + std::to_string(frames); }
    void processReplace(float**, float**, int32_t frames) override { calls += "R" + std::to_string(frames); }
    void setParameterValue(int32_t index, float value) override {
      calls += "S" + std::to_string(index) + ":" + std::to_string(value);
    }
    float getParameterValue(int32_t index) override { return 0.25f * static_cast<float>(index); }
    std::string calls;
  } effect;
  PluginRecord* record = &effect.record;
  // Null buffers will do, since both overrides look at the frame count only.
  record->processReplaceEntry(record, nullptr, nullptr, 3);
  record->processAccumulateEntry(record, nullptr, nullptr, 5);
  record->setParameterEntry(record, 1, 0.5f);
  // The text after the colon is std::to_string of 0.5, which prints six decimals.
  EXPECT_EQ(effect.calls, "R3A5S1:0.500000");
  // The override returns a quarter of the index, so 0.75 shows that index 3 arrived. The product
  // is exact in a float.
  EXPECT_EQ(record->getParameterEntry(record, 3), 0.75f);
}

TEST(BaseDispatch, ProgramSelectionAcceptsZeroToTheLast) {
  ProbeEffect effect;  // one program
  struct Four : EffectEx {
    Four() : EffectEx(nullptr, 4, 1) {}
    void processAccumulate(float**, float**, int32_t) override {}
  } four;
  // The steps build on each other, since a refused value must leave the program of the step
  // before. After 3, the value -1 must still leave 3, so a value out of range is not pulled to the
  // nearest program, which would be 0.
  const struct {
    int32_t value;
    int32_t current;
  } steps[] = {{2, 2}, {0, 0}, {3, 3}, {4, 3}, {-1, 3}, {1, 1}};
  for (const auto& step : steps) {
    four.dispatch(kSelectProgram, 0, step.value, nullptr, 0.0f);
    EXPECT_EQ(four.currentProgram, step.current) << "value " << step.value;
  }
  effect.currentProgram = 0;
  // With a single program, 0 is the only valid choice, so 1 is already past the end.
  effect.dispatch(kSelectProgram, 0, 1, nullptr, 0.0f);
  EXPECT_EQ(effect.currentProgram, 0);
}

TEST(BaseDispatch, StatePresetFlagIsIndexNotZero) {
  struct State : EffectEx {
    State() : EffectEx(nullptr, 1, 1) {}
    void processAccumulate(float**, float**, int32_t) override {}
    // The tens and units of the results tell the cases apart: saving gives 11 or 10, and loading
    // gives size times ten plus the flag, so size 4 as a preset gives 41.
    int32_t saveStateBlock(void**, bool isPreset) override { return isPreset ? 11 : 10; }
    int32_t loadStateBlock(void*, int32_t size, bool isPreset) override {
      return size * 10 + (isPreset ? 1 : 0);
    }
  } effect;
  void* block = nullptr;
  // Negative and larger indexes count as a preset just as 1 does.
  for (int32_t index : {-1, 1, 7}) {
    EXPECT_EQ(effect.dispatch(kStateSave, index, 0, &block, 0.0f), 11) << index;
    EXPECT_EQ(effect.dispatch(kStateLoad, index, 4, &block, 0.0f), 41) << index;
  }
  // The value 3 is not zero here, yet the answer is that of a bank: only the index decides.
  EXPECT_EQ(effect.dispatch(kStateSave, 0, 3, &block, 0.0f), 10);
  EXPECT_EQ(effect.dispatch(kStateLoad, 0, 4, &block, 0.0f), 40);
}

// A pin is connected only when the host answers 0; any other answer,
// negative or large, means not connected.
TEST(BaseDispatch, PinsAreConnectedOnlyWhenTheHostAnswersZero) {
  struct Pins : EffectEx {
    Pins() : EffectEx(TestHost::callback, 1, 1) {}
    void processAccumulate(float**, float**, int32_t) override {}
  } effect;
  // The answers 2 and 7 rule out a test of the lowest bit, and -1 rules out a test for greater
  // than zero.
  for (int32_t answer : {0, 1, 2, 7, -1}) {
    TestHost::current().answer(kPinConnection, answer);
    EXPECT_EQ(effect.inputPinConnected(2), answer == 0) << answer;
    EXPECT_EQ(effect.outputPinConnected(1), answer == 0) << answer;
  }
  // The test host is shared, so the last answer must not stay behind for other tests.
  TestHost::current().reset();
}

// ---------------------------------------------------------------- texts

enum TextOperation { kFloat, kDecibel, kHertz, kMillisecond };

struct TextRow {
  TextOperation operation;
  float value;
  // In samples per second; 0 leaves the effect's rate as it is, which is enough for the operations
  // that do not use it.
  float rate;
  const char* expected;
};

// Texts typed from the format's rules, worked by hand: digits of the
// integer part, a point, then truncated fraction digits up to 8 characters.
const TextRow kTexts[] = {
    // The integer digit loop runs while the number is still 1 or more.
    {kFloat, 10.0f, 0, "10.00000"},
    {kFloat, 100.0f, 0, "100.0000"},
    {kFloat, 9.5f, 0, "9.500000"},
    {kFloat, 1000.25f, 0, "1000.250"},
    // A negative magnitude of exactly 9999999 is not over the range.
    {kFloat, -9999999.0f, 0, "-9999999"},
    {kFloat, -9999998.0f, 0, "-9999998"},
    {kFloat, -10000000.0f, 0, " Huge!  "},
    // The largest float not above 99999999 (99999999 itself is no float).
    {kFloat, 99999992.0f, 0, "99999992"},
    {kFloat, 100000000.0f, 0, " Huge!  "},
    {kFloat, 12345678.0f, 0, "12345678"},
    {kFloat, -1234567.0f, 0, "-1234567"},
    {kFloat, -123456.5f, 0, "-123456."},
    {kFloat, NAN, 0, "  NaN   "},
    {kFloat, -INFINITY, 0, " Huge!  "},
    // The decibel figure is rounded to float before its digits are taken;
    // rounding the logarithm first would give 4.978151.
    {kDecibel, 1.77381206f, 0, "4.978152"},
    {kDecibel, 0.5f, 0, "-6.02059"},
    // Rate over samples and samples times 1000 over rate, each quotient
    // rounded to float first: 44100 / 53 = 832.07547... is the float
    // 832.07550048828125; 133000 / 44100 = 3.01587301... is 3.0158729553.
    {kHertz, 53.0f, 44100.0f, "832.0755"},
    {kHertz, 125.0f, 44100.0f, "352.7999"},
    {kHertz, 121.0f, 44100.0f, "364.4627"},
    {kHertz, 441.0f, 44100.0f, "100.0000"},
    {kHertz, 0.0f, 44100.0f, "0.000000"},
    {kHertz, 3.0f, 48000.0f, "16000.00"},
    {kMillisecond, 133.0f, 44100.0f, "3.015872"},
    {kMillisecond, 156.0f, 44100.0f, "3.537415"},
    {kMillisecond, 441.0f, 44100.0f, "10.00000"},
    {kMillisecond, 48.0f, 48000.0f, "1.000000"},
};

TEST(TextOperations, ExactTexts) {
  ProbeEffect effect;
  for (const TextRow& row : kTexts) {
    SCOPED_TRACE(::testing::Message() << "operation " << row.operation << " value " << row.value
                                      << " rate " << row.rate);
    if (row.rate > 0.0f) effect.sampleRate = row.rate;
    char text[32];
    // A known filling, so that each byte an operation writes past its text can be seen.
    std::memset(text, 'X', sizeof text);
    switch (row.operation) {
      case kFloat: effect.floatText(row.value, text); break;
      case kDecibel: effect.decibelText(row.value, text); break;
      case kHertz: effect.hertzText(row.value, text); break;
      case kMillisecond: effect.millisecondText(row.value, text); break;
    }
    EXPECT_STREQ(text, row.expected);
    // Eight characters and the terminator take bytes 0 to 8, so from byte 9 on the filling must be
    // untouched.
    for (std::size_t i = 9; i < sizeof text; ++i) EXPECT_EQ(text[i], 'X') << "byte " << i;
  }
}

// The frequency and time texts are floatText's, so a module that formats
// its numbers differently shows them its way too.
TEST(TextOperations, FrequencyAndTimeGoThroughFloatText) {
  // Replaces the number format with a recognisable one, so the angle brackets appear only if the
  // other text operations call floatText.
  struct Marking : ProbeEffect {
    void floatText(float value, char* text) override {
      // The remainder keeps the number to three digits, so that with a sign and the brackets it
      // still fits in the 9 bytes allowed.
      std::snprintf(text, 9, "<%d>", static_cast<int>(value) % 1000);
    }
  } effect;
  char text[16];
  // The rate is not set here, so the expected texts rest on the effect starting at 44100: 44100 /
  // 441 is 100 Hz, and 441 * 1000 / 44100 is 10 ms.
  effect.hertzText(441.0f, text);
  EXPECT_STREQ(text, "<100>");
  effect.millisecondText(441.0f, text);
  EXPECT_STREQ(text, "<10>");
  // Zero samples have no frequency; 0 is shown instead of a division by zero, and that text too
  // goes through floatText.
  effect.hertzText(0.0f, text);
  EXPECT_STREQ(text, "<0>");
}

}  // namespace
