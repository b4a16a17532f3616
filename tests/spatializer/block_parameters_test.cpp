// The processing block and the parameter table: the amount threshold, the
// change marks, replacing versus accumulating, and the channel counts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "effects/spatializer/module/crossfeed_block.h"
#include "effects/spatializer/module/masked_parameter_table.h"
#include "signals.h"

using testsignal::Stereo;

namespace {

// Runs `block` over a whole stream in calls of `call` frames, in replacing
// mode or accumulating onto what `out` already holds.
void runBlock(CrossfeedBlock& block, Stereo& in, Stereo& out, int32_t call, bool accumulate) {
  // The left channel alone sets the length, so the right input and both outputs must hold at least
  // as many samples.
  const std::size_t frames = in.left.size();
  for (std::size_t at = 0; at < frames; at += static_cast<std::size_t>(call)) {
    // The last piece takes what is left: 5000 frames in calls of 2049 run as 2049, 2049 and 902,
    // so the block's history has to carry over from one call to the next.
    const int32_t n = static_cast<int32_t>(std::min<std::size_t>(call, frames - at));
    float* inputs[2] = {in.left.data() + at, in.right.data() + at};
    float* outputs[2] = {out.left.data() + at, out.right.data() + at};
    block.run(inputs, outputs, n, accumulate);
    // The block hands the arrays back as it got them.
    ASSERT_EQ(inputs[0], in.left.data() + at);
    // A failed assertion only leaves this helper; the calling test still goes on to its own
    // comparisons.
    ASSERT_EQ(outputs[1], out.right.data() + at);
  }
}

Stereo silenceLike(const Stereo& s) {
  return Stereo{std::vector<float>(s.left.size(), 0.0f), std::vector<float>(s.right.size(), 0.0f)};
}

// Both steps are needed: the table holds the value and its change mark, and the block takes it
// only when it applies the table, which also clears the mark.
void setAmount(CrossfeedBlock& block, SpatializerParameters& table, float value) {
  table.setNormalized(SpatializerParameters::kAmount, value);
  block.applyParameters(table);
}

}  // namespace

// ---- amount and threshold ----

struct ThresholdCase {
  float value;
  float expectedAmount;
};

class CrossfeedThreshold : public ::testing::TestWithParam<ThresholdCase> {};

// The cut-off amount has to reach both the block and its filter, and the mark is cleared even when
// the value taken turns into zero.
TEST_P(CrossfeedThreshold, AmountsBelowOneTenthBecomeZero) {
  const ThresholdCase c = GetParam();
  SpatializerParameters table;
  CrossfeedBlock block(2, 44100.0, 2, 1024);
  ASSERT_TRUE(block.isValid());
  setAmount(block, table, c.value);
  EXPECT_EQ(block.amount, c.expectedAmount);
  EXPECT_EQ(block.filter.amount, c.expectedAmount);
  EXPECT_EQ(table.isChanged(SpatializerParameters::kAmount), 0);
}

// The float nearest 0.1 lies just above 0.1 and its lower neighbour just below, so these two cases
// pin the threshold to a single float step.
INSTANTIATE_TEST_SUITE_P(
    Values, CrossfeedThreshold,
    ::testing::Values(ThresholdCase{0.0f, 0.0f}, ThresholdCase{0.05f, 0.0f},
                      // the float just below the float nearest 0.1, and that float itself
                      ThresholdCase{std::nextafter(0.1f, 0.0f), 0.0f}, ThresholdCase{0.1f, 0.1f},
                      ThresholdCase{0.5f, 0.5f}, ThresholdCase{1.0f, 1.0f}));

TEST(CrossfeedBlock, AmountBelowThresholdGivesTheDelayedInput) {
  SpatializerParameters table;
  CrossfeedBlock block(2, 48000.0, 2, 4096);
  // 0.0999 falls under the threshold and counts as 0, so no filtered sound is mixed in and the
  // input must come through bit for bit.
  setAmount(block, table, 0.0999f);
  Stereo in{testsignal::noise(3000, 31), testsignal::noise(3000, 32)};
  Stereo out = silenceLike(in);
  runBlock(block, in, out, 3000, false);
  for (int n = 0; n < 3000; ++n) {
    // The history starts silent, so frames 0 to 6 are zero and frame 7 gives input frame 0. The
    // delay is counted in frames: it is 7 here at 48000 Hz too.
    ASSERT_EQ(out.left[n], n < 7 ? 0.0f : in.left[n - 7]) << n;
    ASSERT_EQ(out.right[n], n < 7 ? 0.0f : in.right[n - 7]) << n;
  }
}

TEST(CrossfeedBlock, TakesOnlyChangedValuesAndClearsBothMarks) {
  SpatializerParameters table;
  CrossfeedBlock block(2, 44100.0, 2, 1024);
  // A new table starts with its tracked records marked, so the first apply gives the block the
  // default amount of 1.
  EXPECT_NE(table.isChanged(SpatializerParameters::kAmount), 0);
  EXPECT_NE(table.isChanged(SpatializerParameters::kData), 0);
  block.applyParameters(table);
  EXPECT_EQ(block.amount, 1.0f);
  EXPECT_EQ(table.isChanged(SpatializerParameters::kAmount), 0);
  EXPECT_EQ(table.isChanged(SpatializerParameters::kData), 0);
  // A value written behind the table's back is not taken until it is marked.
  table.records[SpatializerParameters::kAmount].value = 0.3f;
  block.applyParameters(table);
  EXPECT_EQ(block.amount, 1.0f);
  table.markAllChanged();
  block.applyParameters(table);
  // 0.3 is above the threshold, so it arrives unaltered once the mark is set again.
  EXPECT_EQ(block.amount, 0.3f);
}

// ---- modes and channel counts ----

TEST(CrossfeedBlock, AccumulatingAddsTheReplacingResultToTheOutputs) {
  const std::size_t frames = 5000;
  Stereo in{testsignal::noise(frames, 41), testsignal::noise(frames, 42)};
  const Stereo before{testsignal::noise(frames, 43), testsignal::noise(frames, 44)};
  for (int32_t call : {5000, 2049, 7}) {
    SCOPED_TRACE(call);
    SpatializerParameters tableA, tableB;
    CrossfeedBlock replacing(2, 44100.0, 2, 5000);
    // Each mode needs a block of its own, since a run leaves history behind that would colour the
    // next one.
    CrossfeedBlock accumulating(2, 44100.0, 2, 5000);
    setAmount(replacing, tableA, 0.8f);
    setAmount(accumulating, tableB, 0.8f);
    // Both outputs start from the same noise, so a replacing call that kept any of it would break
    // the sums below.
    Stereo replaced = before;
    Stereo accumulated = before;
    runBlock(replacing, in, replaced, call, false);
    runBlock(accumulating, in, accumulated, call, true);
    for (std::size_t i = 0; i < frames; ++i) {
      // Equality is exact: the accumulating path must round its result to single precision first
      // and then add it once to the output.
      ASSERT_EQ(accumulated.left[i], replaced.left[i] + before.left[i]) << i;
      ASSERT_EQ(accumulated.right[i], replaced.right[i] + before.right[i]) << i;
    }
  }
}

// With one active input the second input pin is not connected: it counts as
// silence however large the call, whatever the host left in its buffer. At
// amount 0 the right output is that silence itself, delayed, where even the
// tiniest value would show.
TEST(CrossfeedBlock, OneActiveInputTreatsTheSecondAsSilence) {
  const std::size_t frames = 5000;
  Stereo in{testsignal::noise(frames, 51), testsignal::noise(frames, 52)};
  // The reference is a block with two active inputs fed real zeros on the right, while the
  // one-input block is handed noise there and must ignore it.
  Stereo silentRight{in.left, std::vector<float>(frames, 0.0f)};
  const struct {
    float amount;
    bool accumulate;
  } cases[] = {{0.9f, false}, {0.9f, true}, {0.0f, false}, {0.0f, true}};
  for (const auto& c : cases) {
    const float amount = c.amount;
    const bool accumulate = c.accumulate;
    SCOPED_TRACE(testing::Message() << "amount " << amount << " accumulate " << accumulate);
    SpatializerParameters tableA, tableB;
    CrossfeedBlock mono(1, 44100.0, 2, 5000);
    CrossfeedBlock stereo(2, 44100.0, 2, 5000);
    setAmount(mono, tableA, amount);
    setAmount(stereo, tableB, amount);
    // Starting from zeros lets the replacing and accumulating cases share the same comparison.
    Stereo a = silenceLike(in);
    Stereo b = silenceLike(in);
    runBlock(mono, in, a, 5000, accumulate);
    runBlock(stereo, silentRight, b, 5000, accumulate);
    EXPECT_EQ(testsignal::firstDifference(a.left, b.left), -1);
    EXPECT_EQ(testsignal::firstDifference(a.right, b.right), -1);
  }
}

TEST(CrossfeedBlock, OneActiveOutputKeepsTheFirstAndLeavesTheSecondAlone) {
  const std::size_t frames = 3000;
  Stereo in{testsignal::noise(frames, 61), testsignal::noise(frames, 62)};
  const std::vector<float> marker(frames, 42.0f);
  for (bool accumulate : {false, true}) {
    SCOPED_TRACE(accumulate);
    SpatializerParameters tableA, tableB;
    // The third constructor argument is the count of active outputs, the first that of active
    // inputs. Two output pointers are passed either way.
    CrossfeedBlock single(2, 44100.0, 1, 3000);
    CrossfeedBlock both(2, 44100.0, 2, 3000);
    setAmount(single, tableA, 0.7f);
    setAmount(both, tableB, 0.7f);
    Stereo a{std::vector<float>(frames, 0.0f), marker};
    Stereo b = silenceLike(in);
    // 3000 frames in calls of 2500 make a second call of 500, so the left output is also compared
    // across a call boundary.
    runBlock(single, in, a, 2500, accumulate);
    runBlock(both, in, b, 2500, accumulate);
    EXPECT_EQ(testsignal::firstDifference(a.left, b.left), -1);
    EXPECT_TRUE(testsignal::sameBits(a.right, marker));
  }
}

TEST(CrossfeedBlock, ProcessesInPlaceWhenInputsAreTheOutputs) {
  Stereo in{testsignal::noise(3000, 71), testsignal::noise(3000, 72)};
  // The expected result is worked out before the run, because the run overwrites the input it is
  // made from.
  const Stereo expected = testsignal::referenceCrossfeed(in.left, in.right, 0.75f);
  SpatializerParameters table;
  CrossfeedBlock block(2, 44100.0, 2, 3000);
  setAmount(block, table, 0.75f);
  runBlock(block, in, in, 3000, false);
  EXPECT_EQ(testsignal::firstDifference(in.left, expected.left), -1);
  EXPECT_EQ(testsignal::firstDifference(in.right, expected.right), -1);
}

// ---- the parameter table ----

TEST(SpatializerParameters, DefinesTheAmountAndTheDataRecord) {
  SpatializerParameters table;
  EXPECT_EQ(table.recordCount(), 3);
  EXPECT_EQ(table.getValue(0), 1.0f);
  EXPECT_EQ(table.getNormalized(0), 1.0f);
  EXPECT_STREQ(table.recordName(0), "Slider");
  EXPECT_STREQ(table.recordLabel(0), "");
  EXPECT_EQ(table.recordSize(0), 4);
  EXPECT_EQ(table.recordSize(1), 400);
  EXPECT_FALSE(table.isData(0));
  EXPECT_TRUE(table.isData(1));
  // Mask 3 is bits 0 and 1, the amount and the data record; the third record in the count carries
  // no mark.
  EXPECT_EQ(table.trackedMask, 3u);
  EXPECT_EQ(table.changedMask, 3u);
  EXPECT_EQ(table.lockCount.load(), 0);
  EXPECT_EQ(table.editorBusy.load(), 0);
  EXPECT_EQ(table.feedbackPending.load(), 1);
}

TEST(MaskedParameterTable, ConvertsContinuousAndSteppedValues) {
  MaskedParameterTable table(2);
  // After the index come the starting value, minimum, maximum, step (0 for continuous), label and
  // name; the last two arguments are the tracked flag and the size.
  table.define(0, 0.0f, 0.0f, 1.0f, 0.0f, "", "a", 1, 1, 4);
  table.define(1, 0.0f, 0.0f, 2.0f, 0.5f, "", "b", 1, 1, 4);
  table.setNormalized(0, 0.25f);
  EXPECT_EQ(table.getValue(0), 0.25f);
  EXPECT_EQ(table.getNormalized(0), 0.25f);
  // The range divided by the step: (2 - 0) / 0.5 = 4.
  EXPECT_EQ(table.records[1].stepCount, 4.0f);
  table.setNormalized(1, 0.3f);  // floor(1.2 + 0.5) * 0.5
  EXPECT_EQ(table.getValue(1), 0.5f);
  // The stored value is the rounded one, so 0.3 reads back as 0.5 / 2 = 0.25.
  EXPECT_EQ(table.getNormalized(1), 0.25f);
}

TEST(MaskedParameterTable, TracksChangesOnlyOfTrackedRecords) {
  MaskedParameterTable table(2);
  table.define(0, 0.5f, 0.0f, 1.0f, 0.0f, "", "tracked", 1, 1, 4);
  table.define(1, 0.5f, 0.0f, 1.0f, 0.0f, "", "untracked", 1, 0, 4);
  EXPECT_EQ(table.changedMask, 1u);
  // Taking a value reads it and clears its mark, whereas getValue leaves the mark as it is.
  EXPECT_EQ(table.takeValue(0), 0.5f);
  EXPECT_EQ(table.changedMask, 0u);
  table.setValue(1, 0.75f);
  EXPECT_EQ(table.getValue(1), 0.75f);
  EXPECT_EQ(table.changedMask, 0u);
  // Setting data marks the record even with a null pointer and no bytes; taking it clears the mark
  // in the same way.
  table.setData(0, nullptr, 0, 0);
  EXPECT_EQ(table.isChanged(0), 1);
  table.takeData(0, nullptr, 0, 0);
  EXPECT_EQ(table.isChanged(0), 0);
  table.markAllChanged();
  EXPECT_EQ(table.changedMask, table.trackedMask);
}

TEST(MaskedParameterTable, RecordsPastTheThirtySecondHaveNoChangeMark) {
  // The mask has a bit for each of the first 32 records; a record after
  // them keeps its value but marks no other record's bit as changed.
  MaskedParameterTable table(40);
  for (int32_t index = 0; index < 40; ++index) {
    table.define(index, 0.25f, 0.0f, 1.0f, 0.0f, "", "r", 1, 1, 4);
  }
  table.markAllChanged();
  for (int32_t index = 0; index < 40; ++index) table.takeValue(index);
  ASSERT_EQ(table.changedMask, 0u);
  // A shift count wrapped at 32 would turn these indexes into bits 0, 1 and 7, so a mark set by
  // mistake would show in the mask.
  for (int32_t index : {32, 33, 39}) {
    SCOPED_TRACE(index);
    table.setValue(index, 0.5f);
    EXPECT_EQ(table.getValue(index), 0.5f);
    EXPECT_EQ(table.changedMask, 0u);
    EXPECT_EQ(table.isChanged(index), 0);
  }
  // Index 31 is the last one with a bit of its own.
  table.setValue(31, 0.5f);
  EXPECT_EQ(table.changedMask, 1u << 31);
}

TEST(MaskedParameterTable, IndexesOutsideTheTableAreIgnoredAndReadAsZero) {
  SpatializerParameters table;
  // Both marks are cleared first, so a bit set by any of the ignored writes would show in the
  // final mask check.
  table.takeValue(0);
  table.takeData(1, nullptr, 0, 0);
  // The table has 3 records, so 3 is the first index past its end. 31 still fits the mask but has
  // no record, while 32 and INT32_MIN would wrap to bit 0 and -1 to bit 31.
  for (int32_t index : {3, 4, 31, 32, 1000, -1, INT32_MIN}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(table.getValue(index), 0.0f);
    EXPECT_EQ(table.getNormalized(index), 0.0f);
    EXPECT_EQ(table.takeValue(index), 0.0f);
    table.setValue(index, 0.5f);
    table.setNormalized(index, 0.5f);
    table.setData(index, nullptr, 0, 0);
    table.define(index, 0.5f, 0.0f, 1.0f, 0.0f, "", "x", 1, 1, 4);
    EXPECT_EQ(table.isChanged(index), 0);
    EXPECT_EQ(table.recordName(index), nullptr);
    EXPECT_EQ(table.recordSize(index), 0);
  }
  EXPECT_EQ(table.changedMask, 0u);
  // Record 0 still holds its default, so none of the 0.5 writes landed on it.
  EXPECT_EQ(table.getValue(0), 1.0f);
}

TEST(MaskedParameterTable, NamesAndLabelsKeepAtMostFifteenCharacters) {
  MaskedParameterTable table(1);
  table.define(0, 0.0f, 0.0f, 1.0f, 0.0f, "a label far too long", "a name far too long", 1, 1, 4);
  EXPECT_STREQ(table.recordLabel(0), "a label far too");
  // The cut goes by count and not by word: the fifteenth character here is the space after "too",
  // and it is kept.
  EXPECT_STREQ(table.recordName(0), "a name far too ");
}
