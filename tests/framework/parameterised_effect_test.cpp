// The parameterised effect from inside: chunked processing, program loads
// under the lock counter, the editor following loads and parameter changes,
// the editor handshake and the set-up of the block. Uses the widener as the
// concrete module.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "effects/widener/module/widener_effect.h"
#include "effects/widener/module/widener_parameters.h"
#include "effects/widener/module/width_block.h"
#include "framework/block_processor.h"

namespace {

// ------------------------------------------------------------ BlockProcessor

class CountingBlock : public BlockProcessor {
 public:
  // 2048 is the largest chunk this block accepts; the expectations below follow from it, so
  // changing it changes every chunk list in the BlockProcessor tests.
  CountingBlock(int32_t inputs, int32_t outputs) : BlockProcessor(inputs, 2048, outputs) {}
  // Stores the pointer values as they stand during the call, because the caller's arrays read as
  // before once process returns. Taking the first input and the last output shows that both arrays
  // move, and with two channels that the second one moves too.
  void processChunk(float** inputs, float** outputs, int32_t frames) override {
    chunks.push_back(frames);
    firstInput.push_back(inputs[0]);
    firstOutput.push_back(outputs[numOutputs - 1]);
  }
  void run(float** inputs, float** outputs, int32_t frames, bool) override {
    process(inputs, outputs, frames);
  }
  void applyParameters(ParameterTable&) override {}
  std::vector<int32_t> chunks;
  std::vector<float*> firstInput;
  std::vector<float*> firstOutput;
};

// 5000 frames split as 2048 + 2048 + 904, so the chunks start at offsets 0, 2048 and 4096. The
// entries of in and out must afterwards hold the caller's own addresses again, or a host reusing
// its arrays would pass shifted ones.
TEST(BlockProcessorTest, CutsACallIntoChunksAndRestoresThePointers) {
  CountingBlock block(2, 2);
  std::vector<float> a(5000), b(5000), c(5000), d(5000);
  float* in[2] = {a.data(), b.data()};
  float* out[2] = {c.data(), d.data()};
  block.process(in, out, 5000);
  EXPECT_EQ(block.chunks, (std::vector<int32_t>{2048, 2048, 904}));
  EXPECT_EQ(block.firstInput, (std::vector<float*>{a.data(), a.data() + 2048, a.data() + 4096}));
  EXPECT_EQ(block.firstOutput, (std::vector<float*>{d.data(), d.data() + 2048, d.data() + 4096}));
  EXPECT_EQ(in[0], a.data());
  EXPECT_EQ(in[1], b.data());
  EXPECT_EQ(out[0], c.data());
  EXPECT_EQ(out[1], d.data());

  // The list still holds the three chunks of the call above. A zero or negative count must add
  // none, not even an empty chunk.
  block.chunks.clear();
  block.process(in, out, 0);
  block.process(in, out, -3);
  EXPECT_TRUE(block.chunks.empty());
}

// The arrays have two entries but the block counts one channel, so the second entry is outside its
// reach. 4096 is an exact multiple of 2048 and must not give a trailing chunk of 0 frames.
TEST(BlockProcessorTest, OnlyTheCountedPointersMove) {
  CountingBlock block(1, 1);
  std::vector<float> a(4096), c(4096);
  // An address that is only compared, not read or written through; it stands for whatever lies
  // behind the counted entries.
  float* sentinel = reinterpret_cast<float*>(16);
  float* in[2] = {a.data(), sentinel};
  float* out[2] = {c.data(), sentinel};
  block.process(in, out, 4096);
  EXPECT_EQ(block.chunks, (std::vector<int32_t>{2048, 2048}));
  EXPECT_EQ(in[1], sentinel);
  EXPECT_EQ(out[1], sentinel);
}

// A block's buffers: none for a count below one frame, a zero-filled one of
// the count otherwise.
TEST(BlockProcessorTest, SampleBuffersNeedAtLeastOneFrame) {
  const struct {
    int32_t frames;
    bool given;
  } cases[] = {{INT32_MIN, false}, {-1, false}, {0, false}, {1, true}, {3, true}};
  for (const auto& c : cases) {
    for (bool zeroed : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.frames << " frames, zeroed " << zeroed);
      float* buffer = newSampleBuffer(c.frames, zeroed);
      EXPECT_EQ(buffer != nullptr, c.given);
      // Contents are compared only when zeroing was asked for; a buffer requested without it may
      // hold anything, so its samples are not read.
      if (buffer != nullptr && zeroed) {
        for (int32_t i = 0; i < c.frames; ++i) EXPECT_EQ(buffer[i], 0.0f);
      }
      delete[] buffer;
    }
  }
}

// ------------------------------------------------------------ the effect

// Remembers what the effect tells its editor, and what the table's lock
// counter read at that moment.
class RecordingEditor : public Editor {
 public:
  // In the initialisers the name owner means the argument, which goes both to the base and to the
  // member that hides behind it.
  explicit RecordingEditor(ParameterisedEffect* owner) : Editor(owner), owner(owner) {}
  // The result goes into a static because the object is gone when the test looks. Parameter 0
  // spans -100..100, so any value the table really holds is above -1000; with the table pointer
  // already null the flag stays as it was.
  ~RecordingEditor() override {
    // The table still exists while the editor goes.
    if (owner->parameters != nullptr) destroyedWithTable = owner->parameters->getValue(0) > -1000.0f;
  }
  // The lock reading tells the two sources apart: 1 while a program load is passing its values on,
  // 0 for a single parameter change.
  void setParameter(int32_t index, float value) override {
    values.push_back({index, value, owner->parameters->lockCount.load()});
  }
  // Every call is logged, but bytes are copied only for the full record of 400, which is exactly
  // what lastData can hold.
  void setParameterData(int32_t index, const void* source, int32_t length, int32_t offset) override {
    dataCalls.push_back({index, length, offset, owner->parameters->lockCount.load()});
    if (length == 400) std::memcpy(lastData, source, 400);
  }
  struct Value {
    int32_t index;
    float value;
    int32_t lock;
  };
  struct Data {
    int32_t index, length, offset, lock;
  };
  ParameterisedEffect* owner;
  std::vector<Value> values;
  std::vector<Data> dataCalls;
  uint8_t lastData[400] = {};
  static bool destroyedWithTable;
};
bool RecordingEditor::destroyedWithTable = false;

// The widener with the recording editor in place of its own.
class EditedWidener : public WidenerEffect {
 public:
  EditedWidener() : WidenerEffect(nullptr) {}
  // Null until initialize has called createEditor. The test must not delete it: the editor is
  // destroyed along with the effect.
  RecordingEditor* recorder = nullptr;

 protected:
  void createEditor() override { recorder = new RecordingEditor(this); }
};

// The editor receives the normalized 0.5, which is plain 0 in the range -100..100. Both
// notifications come with the lock counter at 1, and it must be back at 0 afterwards, since
// processing takes no values while it is raised.
TEST(ParameterisedEffectTest, InitializeLoadsProgramZeroIntoTheEditor) {
  EditedWidener effect;
  ASSERT_TRUE(effect.initialize());
  EXPECT_EQ(effect.record.flagBits, 0x31u);
  // 4 bytes of amount, 400 of data and 32 more that hold the program's name.
  EXPECT_EQ(effect.programSize, 436);
  ASSERT_EQ(effect.recorder->values.size(), 1u);
  EXPECT_EQ(effect.recorder->values[0].index, 0);
  EXPECT_EQ(effect.recorder->values[0].value, 0.5f);
  EXPECT_EQ(effect.recorder->values[0].lock, 1);
  ASSERT_EQ(effect.recorder->dataCalls.size(), 1u);
  EXPECT_EQ(effect.recorder->dataCalls[0].index, 1);
  EXPECT_EQ(effect.recorder->dataCalls[0].length, 400);
  EXPECT_EQ(effect.recorder->dataCalls[0].offset, 0);
  EXPECT_EQ(effect.recorder->dataCalls[0].lock, 1);
  EXPECT_EQ(effect.parameters->lockCount.load(), 0);
  // Initialising twice would leak the first table and memory: refused.
  EXPECT_FALSE(effect.initialize());
}

TEST(ParameterisedEffectTest, ALoadedProgramReachesTheEditorAtOnce) {
  EditedWidener effect;
  ASSERT_TRUE(effect.initialize());
  // initialize has already reported program zero; without clearing, the counts of 1 below would
  // see those entries as well.
  effect.recorder->values.clear();
  effect.recorder->dataCalls.clear();
  std::vector<uint8_t> block(436, 0);
  const float amount = 0.25f;
  std::memcpy(block.data(), &amount, 4);
  // The data record starts behind the 4-byte amount. The pattern wraps at 256, so byte 256 of the
  // record is 0 again and the last one, 399, is 143.
  for (int i = 0; i < 400; ++i) block[static_cast<std::size_t>(4 + i)] = static_cast<uint8_t>(i);
  // A load on an effect without programs returns 0 too, so the result proves little; the editor
  // and table checks that follow show that the program arrived. Normalized 0.25 becomes 200 x 0.25
  // - 100 = -50 in the table.
  EXPECT_EQ(effect.loadStateBlock(block.data(), 436, true), 0);
  ASSERT_EQ(effect.recorder->values.size(), 1u);
  EXPECT_EQ(effect.recorder->values[0].value, 0.25f);
  EXPECT_EQ(effect.parameters->getValue(0), -50.0f);
  ASSERT_EQ(effect.recorder->dataCalls.size(), 1u);
  EXPECT_EQ(std::memcmp(effect.recorder->lastData, &block[4], 400), 0);
  // The data record travels with the program and comes back in the next save.
  void* saved = nullptr;
  ASSERT_EQ(effect.saveStateBlock(&saved, true), 436);
  // 404 bytes are the amount plus the data record; the name behind them is left out of the
  // comparison.
  EXPECT_EQ(std::memcmp(saved, block.data(), 404), 0);
}

// Record 1 spanning 0..10, where a plain value and a normalized one differ.
class WideDataParameters : public WidenerParameters {
 public:
  // Runs after the base constructor and so replaces its definition of record 1. The size stays
  // 400, because a table whose records do not fill the program layout gets no programs and
  // initialize fails.
  WideDataParameters() { define(1, 0.0f, 0.0f, 10.0f, 0.0f, "", "", 1, 1, 400); }
};

class WideDataWidener : public EditedWidener {
 protected:
  ParameterTable* createParameters() override { return new (std::nothrow) WideDataParameters; }
};

// Index 0 is converted: 0.75 is stored as 200 x 0.75 - 100 = 50 and read back as 0.75. Index 1
// passes through unscaled; with the range 0..10 a conversion would store 5 instead of 0.5, which
// the widener's usual 0..1 range could not show.
TEST(ParameterisedEffectTest, ParameterChangesReachTheEditor) {
  WideDataWidener effect;
  ASSERT_TRUE(effect.initialize());
  effect.recorder->values.clear();
  effect.setParameterValue(0, 0.75f);
  effect.setParameterValue(1, 0.5f);
  ASSERT_EQ(effect.recorder->values.size(), 2u);
  EXPECT_EQ(effect.recorder->values[0].value, 0.75f);
  EXPECT_EQ(effect.recorder->values[0].lock, 0);
  EXPECT_EQ(effect.recorder->values[1].index, 1);
  EXPECT_EQ(effect.parameters->getValue(0), 50.0f);
  EXPECT_EQ(effect.parameters->getValue(1), 0.5f);  // a plain value for any other index
  EXPECT_EQ(effect.getParameterValue(1), 0.5f);
  EXPECT_EQ(effect.getParameterValue(0), 0.75f);
}

TEST(ParameterisedEffectTest, TheEditorGoesBeforeTheTable) {
  // The flag is shared by all editors of this program run, and an earlier test may have left it
  // true. The inner scope makes the effect go before the flag is read.
  RecordingEditor::destroyedWithTable = false;
  {
    EditedWidener effect;
    ASSERT_TRUE(effect.initialize());
  }
  EXPECT_TRUE(RecordingEditor::destroyedWithTable);
}

// An unchecked cast, valid for widener effects. The block is null until a usable sample rate
// arrives and is built anew on set-up changes, so fetch it again after each change instead of
// keeping the pointer.
WidthBlock* widthBlock(ParameterisedEffect& effect) { return static_cast<WidthBlock*>(effect.block); }

// The block and its processor run at whole hertz, 44100, while the effect keeps the 44100.7 it was
// given. The scratch size is 1024 until a block size is announced; a later block size must keep
// the rate.
TEST(ParameterisedEffectTest, SetUpBuildsABlockForTheTruncatedRate) {
  WidenerEffect effect(nullptr);
  ASSERT_TRUE(effect.initialize());
  EXPECT_EQ(effect.block, nullptr);
  EXPECT_EQ(effect.ready, 0);
  effect.changeSampleRate(44100.7f);
  ASSERT_NE(effect.block, nullptr);
  EXPECT_EQ(effect.ready, 1);
  EXPECT_EQ(widthBlock(effect)->sampleRate, 44100.0);
  EXPECT_EQ(widthBlock(effect)->processor->sampleRate, 44100.0f);
  EXPECT_EQ(effect.sampleRate, 44100.7f);
  EXPECT_EQ(widthBlock(effect)->scratchFrames, 1024);
  // Without a host every pin counts as connected.
  EXPECT_EQ(effect.activeInputs, 2);
  EXPECT_EQ(effect.activeOutputs, 2);
  EXPECT_EQ(widthBlock(effect)->numInputs, 2);

  effect.changeBlockSize(300);
  EXPECT_EQ(widthBlock(effect)->scratchFrames, 300);
  EXPECT_EQ(widthBlock(effect)->sampleRate, 44100.0);
}

TEST(ParameterisedEffectTest, ANewBlockHasEveryValueBeforeItsFirstCall) {
  // A value the old block already took carries no changed mark any more;
  // the new block must still start from it, not from its own default (0.5).
  struct Case {
    float normalized;
    float amount;  // (v + 100) x 0.005 for v = 200 x normalized - 100
  };
  // Both ends of the range differ from the default 0.5, so a new block that missed the value is
  // noticed.
  for (const Case& c : {Case{1.0f, 1.0f}, Case{0.0f, 0.0f}}) {
    SCOPED_TRACE(c.normalized);
    WidenerEffect effect(nullptr);
    ASSERT_TRUE(effect.initialize());
    effect.changeSampleRate(44100.0f);
    effect.setParameterValue(0, c.normalized);
    std::vector<float> a(16, 1.0f), b(16, 0.0f), l(16), r(16);
    float* in[2] = {a.data(), b.data()};
    float* out[2] = {l.data(), r.data()};
    // This call hands the value to the first block and clears its changed mark. The two assertions
    // after it secure that starting point; with the mark still set, the new block could pick the
    // value up by the ordinary route.
    effect.processReplace(in, out, 16);
    ASSERT_EQ(widthBlock(effect)->amount, c.amount);
    ASSERT_EQ(effect.parameters->isChanged(0), 0);

    // 48000 comes first so that the rate really changes, then it changes back. The amount is read
    // before any processing call, so the set-up itself must have applied it.
    for (float rate : {48000.0f, 44100.0f}) {
      effect.changeSampleRate(rate);
      ASSERT_NE(effect.block, nullptr);
      EXPECT_EQ(widthBlock(effect)->amount, c.amount) << rate;
    }
    effect.changeBlockSize(300);
    ASSERT_NE(effect.block, nullptr);
    EXPECT_EQ(widthBlock(effect)->amount, c.amount);
  }
}

TEST(ParameterisedEffectTest, RatesThatMakeNoBlockLeaveProcessingOff) {
  // 0.5 is positive but truncates to 0 whole hertz, so it counts as unusable like 0 itself.
  for (float rate : {0.0f, -44100.0f, std::nanf(""), 0.5f, INFINITY, -INFINITY}) {
    SCOPED_TRACE(rate);
    WidenerEffect effect(nullptr);
    ASSERT_TRUE(effect.initialize());
    effect.changeSampleRate(rate);
    EXPECT_EQ(effect.block, nullptr);
    EXPECT_EQ(effect.ready, 0);
    // The outputs start at 5 so that written silence and an untouched buffer can be told apart.
    std::vector<float> a(64, 1.0f), b(64, 1.0f), c(64, 5.0f), d(64, 5.0f);
    float* in[2] = {a.data(), b.data()};
    float* out[2] = {c.data(), d.data()};
    // Nothing to process with: the replacing call writes silence, the
    // accumulating one adds nothing.
    effect.processReplace(in, out, 64);
    EXPECT_EQ(c, std::vector<float>(64, 0.0f));
    EXPECT_EQ(d, std::vector<float>(64, 0.0f));
    c.assign(64, 5.0f);
    effect.processAccumulate(in, out, 64);
    EXPECT_EQ(c, std::vector<float>(64, 5.0f));
  }
}

TEST(ParameterisedEffectTest, ProcessingTakesNoValuesWhileAProgramLoads) {
  WidenerEffect effect(nullptr);
  ASSERT_TRUE(effect.initialize());
  effect.changeSampleRate(44100.0f);
  EXPECT_EQ(widthBlock(effect)->amount, 0.5f);
  std::vector<float> a(16, 1.0f), b(16, 0.0f), c(16), d(16);
  float* in[2] = {a.data(), b.data()};
  float* out[2] = {c.data(), d.data()};

  effect.setParameterValue(0, 1.0f);
  // Stands in for a program load in progress. The processing call must leave the block at 0.5 and
  // also keep the changed mark, or the new value would be lost once the counter drops; the next
  // call at 0 then takes it and sets the width to twice the amount.
  effect.parameters->lockCount.store(1);
  effect.processReplace(in, out, 16);
  EXPECT_EQ(widthBlock(effect)->amount, 0.5f);
  EXPECT_EQ(effect.parameters->isChanged(0), 1);
  effect.parameters->lockCount.store(0);
  effect.processReplace(in, out, 16);
  EXPECT_EQ(widthBlock(effect)->amount, 1.0f);
  EXPECT_EQ(widthBlock(effect)->processor->width, 2.0f);
  EXPECT_EQ(effect.parameters->isChanged(0), 0);
}

TEST(ParameterisedEffectTest, AmountToWidthRounding) {
  WidenerEffect effect(nullptr);
  ASSERT_TRUE(effect.initialize());
  effect.changeSampleRate(44100.0f);
  for (int v = -100; v <= 100; v += 7) {
    effect.parameters->setValue(0, static_cast<float>(v));
    widthBlock(effect)->applyParameters(*effect.parameters);
    // The sum and product are formed in double, with the float constant 0.005f widened, and
    // rounded to float once. The comparison is exact, so float arithmetic or a double 0.005 could
    // fail it in the last bit.
    const float expected = static_cast<float>((v + 100.0) * static_cast<double>(0.005f));
    ASSERT_EQ(widthBlock(effect)->amount, expected) << v;
    ASSERT_EQ(widthBlock(effect)->processor->width, expected + expected) << v;
  }
}

// Feedback is pending after set-up. A processing call clears it only when the editor is not busy;
// otherwise the request has to survive until a later call.
TEST(ParameterisedEffectTest, FeedbackHandshakeWaitsForAnIdleEditor) {
  WidenerEffect effect(nullptr);
  ASSERT_TRUE(effect.initialize());
  effect.changeSampleRate(44100.0f);
  std::vector<float> a(8), b(8), c(8), d(8);
  float* in[2] = {a.data(), b.data()};
  float* out[2] = {c.data(), d.data()};
  EXPECT_EQ(effect.parameters->feedbackPending.load(), 1);
  effect.parameters->editorBusy.store(1);
  effect.processAccumulate(in, out, 8);
  EXPECT_EQ(effect.parameters->feedbackPending.load(), 1);
  effect.parameters->editorBusy.store(0);
  effect.processAccumulate(in, out, 8);
  EXPECT_EQ(effect.parameters->feedbackPending.load(), 0);
}

// The pointer from the save goes back uncopied, so a load must cope with a source inside the
// effect's own memory. The saved bytes must also keep 0.25 when the parameter moves to 0.75 in
// between. A bank is 4 programs of 436 bytes, 1744 in all.
TEST(ParameterisedEffectTest, ASavedBlockCanBeHandedStraightBack) {
  WidenerEffect effect(nullptr);
  ASSERT_TRUE(effect.initialize());
  effect.setParameterValue(0, 0.25f);
  void* data = nullptr;
  const int32_t size = effect.saveStateBlock(&data, false);
  ASSERT_EQ(size, 1744);
  effect.setParameterValue(0, 0.75f);
  EXPECT_EQ(effect.loadStateBlock(data, size, false), 0);
  EXPECT_EQ(effect.getParameterValue(0), 0.25f);
}

// A widener whose table gives its two records other sizes.
class ResizedParameters : public WidenerParameters {
 public:
  ResizedParameters(int32_t amountSize, int32_t dataSize) {
    define(0, 0.0f, -100.0f, 100.0f, 1.0f, "", "Slider", 1, 1, amountSize);
    define(1, 0.0f, 0.0f, 1.0f, 0.0f, "", "", 1, 1, dataSize);
  }
};

class ResizedWidener : public WidenerEffect {
 public:
  // The sizes must be members by the time initialize calls createParameters, which reads them.
  ResizedWidener(int32_t amountSize, int32_t dataSize)
      : WidenerEffect(nullptr), amountSize(amountSize), dataSize(dataSize) {}

 protected:
  ParameterTable* createParameters() override {
    return new (std::nothrow) ResizedParameters(amountSize, dataSize);
  }
  // Creates nothing: initialize must work without an editor as well.
  void createEditor() override {}

 private:
  int32_t amountSize, dataSize;
};

// The programs are the state block's layout (a 4-byte amount and 400 data
// bytes): a table whose records do not fill it exactly gets no programs.
TEST(ParameterisedEffectTest, OnlyTheProgramLayoutsRecordSizesGivePrograms) {
  // One exact fit, then a data record that is too short, one byte too long or empty, and an amount
  // that is too wide. Each misfit must make initialize fail and a bank save return 0 bytes.
  const struct {
    int32_t amountSize, dataSize;
    int32_t bankBytes;  // 0: no programs
  } cases[] = {{4, 400, 1744}, {4, 200, 0}, {4, 401, 0}, {4, 0, 0}, {8, 400, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.amountSize << " + " << c.dataSize << " bytes");
    ResizedWidener effect(c.amountSize, c.dataSize);
    EXPECT_EQ(effect.initialize(), c.bankBytes != 0);
    void* data = nullptr;
    EXPECT_EQ(effect.saveStateBlock(&data, false), c.bankBytes);
  }
}

TEST(ParameterisedEffectTest, AMissingTableOrTextBufferIsHarmless) {
  WidenerEffect effect(nullptr);  // not initialised: no table, no programs
  effect.setParameterValue(0, 0.3f);
  EXPECT_EQ(effect.getParameterValue(0), 0.0f);
  char text[40];
  // Filled with X so that an empty string can only come from a terminator the effect wrote.
  std::memset(text, 'X', sizeof text);
  effect.copyProgramName(text);
  EXPECT_STREQ(text, "");
  effect.copyParameterName(0, text);
  EXPECT_STREQ(text, "");
  void* data = &effect;
  EXPECT_EQ(effect.saveStateBlock(&data, true), 0);
  EXPECT_EQ(effect.loadStateBlock(text, 4, true), 0);
  effect.setCurrentProgram(2);
  EXPECT_EQ(effect.currentProgram, 0);
  // Null text pointers have no result to compare; returning from these two calls is the whole
  // check.
  effect.renameProgram(nullptr);
  effect.copyParameterText(0, nullptr);
}

}  // namespace
