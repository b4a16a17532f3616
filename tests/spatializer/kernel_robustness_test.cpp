// The crossfeed against samples and values that hosts and files do deliver:
// non-finite input on every kernel path, outputs that would be subnormal or
// overflow, accumulation onto subnormal host buffers, and parameter values
// that are not finite or outside the record's range.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "effects/spatializer/module/crossfeed_block.h"
#include "effects/spatializer/dsp/crossfeed_filter.h"
#include "effects/spatializer/dsp/crossfeed_kernel.h"
#include "effects/spatializer/module/masked_parameter_table.h"
#include "signals.h"

using crossfeed::KernelPath;
using testsignal::asReference;
using testsignal::isSubnormal;
using testsignal::Stereo;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

std::vector<KernelPath> allPaths() {
  return {KernelPath::kScalar, KernelPath::kSse2, KernelPath::kAvx2Fma, KernelPath::kAvx512};
}

Stereo runFilter(CrossfeedFilter& filter, Stereo signal, const std::vector<int32_t>& calls) {
  std::size_t at = 0;
  for (std::size_t k = 0; at < signal.left.size(); ++k) {
    const std::size_t want = static_cast<std::size_t>(calls[k % calls.size()]);
    const int32_t n = static_cast<int32_t>(std::min(want, signal.left.size() - at));
    filter.process(signal.left.data() + at, signal.right.data() + at, n);
    at += static_cast<std::size_t>(n);
  }
  return signal;
}

// A sweep from 20 Hz to 20 kHz over the stream (at 44.1 kHz) plus noise.
std::vector<float> sweepAndNoise(std::size_t frames, uint32_t seed) {
  std::vector<float> x = testsignal::noise(frames, seed);
  double phase = 0.0;
  for (std::size_t i = 0; i < frames; ++i) {
    const double f = 20.0 * std::pow(1000.0, static_cast<double>(i) / frames);
    phase += 2.0 * 3.14159265358979 * f / 44100.0;
    x[i] = static_cast<float>(0.6 * std::sin(phase)) + 0.3f * x[i];
  }
  return x;
}

}  // namespace

// ---- non-finite input ----

struct BadInput {
  bool left;
  float value;
  std::size_t frame;
};

// One sample that is not finite, on either channel, at the start (inside the
// first 43 frames), on both sides of an inner-block seam and of a call
// boundary: on every path the filter gives exactly the samples it gives with
// 0 in its place, and nothing but finite samples.
TEST(CrossfeedRobustness, ANonFiniteSampleIsSilenceOnEveryPath) {
  std::vector<BadInput> cases;
  for (bool left : {true, false}) {
    for (float value : {kNaN, kInf, -kInf}) {
      // 700 and 2199 are in the last frames of a call that is no multiple
      // of four, which the vector copy leaves to its scalar tail.
      for (std::size_t frame : {0u, 5u, 42u, 699u, 700u, 1023u, 1024u, 2199u, 2999u}) {
        cases.push_back({left, value, frame});
      }
    }
  }
  const std::size_t frames = 3000;
  int pathsRun = 0;
  for (KernelPath path : allPaths()) {
    CrossfeedFilter probe;
    if (!probe.selectPath(path)) continue;
    ++pathsRun;
    for (const BadInput& c : cases) {
      SCOPED_TRACE(::testing::Message() << crossfeed::pathName(path) << (c.left ? " left " : " right ")
                                        << c.value << " at " << c.frame);
      Stereo withZero{sweepAndNoise(frames, 3), testsignal::noise(frames, 4)};
      Stereo withBad = withZero;
      (c.left ? withZero.left : withZero.right)[c.frame] = 0.0f;
      (c.left ? withBad.left : withBad.right)[c.frame] = c.value;
      CrossfeedFilter bad, clean;
      ASSERT_TRUE(bad.selectPath(path) && clean.selectPath(path));
      bad.amount = clean.amount = 0.8f;
      const Stereo out = runFilter(bad, withBad, {701, 1499, 800});
      const Stereo expected = runFilter(clean, withZero, {701, 1499, 800});
      for (std::size_t i = 0; i < frames; ++i) {
        ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << i;
      }
      EXPECT_EQ(testsignal::firstDifference(out.left, expected.left), -1);
      EXPECT_EQ(testsignal::firstDifference(out.right, expected.right), -1);
    }
  }
  EXPECT_GE(pathsRun, 2);
}

// Whole blocks of NaN and infinities on both channels at amount 0 (the dry
// path only) and 1 (the taps only).
TEST(CrossfeedRobustness, BlocksOfNonFiniteSamplesAreSilenceOnEveryPath) {
  const std::size_t frames = 2500;
  for (KernelPath path : allPaths()) {
    for (float amount : {0.0f, 1.0f, 0.3f}) {
      CrossfeedFilter bad, clean;
      if (!bad.selectPath(path) || !clean.selectPath(path)) continue;
      SCOPED_TRACE(::testing::Message() << crossfeed::pathName(path) << " amount " << amount);
      bad.amount = clean.amount = amount;
      Stereo withZero{testsignal::noise(frames, 8), sweepAndNoise(frames, 9)};
      Stereo withBad = withZero;
      for (std::size_t i = 1000; i < 1300; ++i) {
        withBad.left[i] = i % 3 == 0 ? kNaN : (i % 3 == 1 ? kInf : -kInf);
        withBad.right[i] = i % 2 == 0 ? -kNaN : kInf;
        withZero.left[i] = withZero.right[i] = 0.0f;
      }
      const Stereo out = runFilter(bad, withBad, {1023});
      const Stereo expected = runFilter(clean, withZero, {1023});
      EXPECT_EQ(testsignal::firstDifference(out.left, expected.left), -1);
      EXPECT_EQ(testsignal::firstDifference(out.right, expected.right), -1);
    }
  }
}

// ---- subnormal and enormous outputs ----

// Tiny input (normal samples whose filtered values are subnormal, and
// subnormal samples themselves) mixed with ordinary sound: on every path each
// output is the written-out reference's sample, with a subnormal one written
// as 0; the paths agree with one another bit for bit. Both in long calls
// (the processor flushes) and in calls of 1 to 16 frames (the filter looks
// at each output).
TEST(CrossfeedRobustness, SubnormalOutputsAreZeroAndEverythingElseIsTheReference) {
  const std::size_t frames = 5000;
  Stereo in{sweepAndNoise(frames, 31), testsignal::noise(frames, 32)};
  for (std::size_t i = 1200; i < 2600; ++i) {
    in.left[i] *= i < 1900 ? 1e-37f : 1e-39f;
    in.right[i] *= i < 1600 ? 3e-38f : 2e-40f;
  }
  for (float amount : {0.0f, 0.1f, 0.5f, 1.0f}) {
    const Stereo reference = testsignal::referenceCrossfeed(in.left, in.right, amount);
    int subnormals = 0;
    for (std::size_t i = 0; i < frames; ++i) {
      subnormals += isSubnormal(reference.left[i]) + isSubnormal(reference.right[i]);
    }
    // The stream is made to give subnormal samples, so the flush is covered.
    ASSERT_GT(subnormals, 100) << amount;
    Stereo first;
    bool haveFirst = false;
    const std::vector<std::vector<int32_t>> schedules = {{1, 1029, 7, 2048, 333},
                                                         {1, 2, 3, 5, 8, 13, 16}};
    for (KernelPath path : allPaths()) {
      for (std::size_t sc = 0; sc < schedules.size(); ++sc) {
        CrossfeedFilter filter;
        if (!filter.selectPath(path)) continue;
        SCOPED_TRACE(::testing::Message() << crossfeed::pathName(path) << " amount " << amount
                                          << " schedule " << sc);
        filter.amount = amount;
        const Stereo out = runFilter(filter, in, schedules[sc]);
        for (std::size_t i = 0; i < frames; ++i) {
          ASSERT_TRUE(asReference(out.left[i], reference.left[i]))
              << "left " << i << ": " << out.left[i] << ", reference " << reference.left[i];
          ASSERT_TRUE(asReference(out.right[i], reference.right[i]))
              << "right " << i << ": " << out.right[i] << ", reference " << reference.right[i];
        }
        if (!haveFirst) {
          first = out;
          haveFirst = true;
        } else {
          EXPECT_EQ(testsignal::firstDifference(out.left, first.left), -1);
          EXPECT_EQ(testsignal::firstDifference(out.right, first.right), -1);
        }
      }
    }
  }
}

// Finite samples near the top of the float range add up beyond it in the
// taps; the output is then 0 rather than an infinity, on every path.
TEST(CrossfeedRobustness, EnormousFiniteInputGivesNoInfinity) {
  const std::size_t frames = 200;
  // The largest float with the sign of the tap each sample meets at frame 42
  // on the left, so every tap adds to that sum. Frames 0..39 are large,
  // 40..42 ordinary, so the cut after 40 frames leaves the large samples to
  // the history alone.
  const float largest = std::numeric_limits<float>::max();
  Stereo in{std::vector<float>(frames, 0.0f), std::vector<float>(frames, 0.0f)};
  for (int32_t i = 0; i < 40; ++i) {
    in.left[i] = directCoefficients[42 - i] < 0.0f ? -largest : largest;
    in.right[i] = crossCoefficients[42 - i] < 0.0f ? -largest : largest;
  }
  // In one call, cut so that the large samples all lie in the call before
  // the frame whose sum overflows, and in calls so small that they lie
  // several calls back.
  for (const std::vector<int32_t>& calls : {std::vector<int32_t>{200}, std::vector<int32_t>{40, 160},
                                            std::vector<int32_t>{1}, std::vector<int32_t>{40, 1},
                                            std::vector<int32_t>{7}}) {
  for (KernelPath path : allPaths()) {
    CrossfeedFilter filter;
    if (!filter.selectPath(path)) continue;
    SCOPED_TRACE(::testing::Message() << crossfeed::pathName(path) << " first call " << calls[0]);
    filter.amount = 1.0f;
    const Stereo out = runFilter(filter, in, calls);
    for (std::size_t i = 0; i < frames; ++i) {
      ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << i;
    }
    EXPECT_EQ(out.left[42], 0.0f);  // the sum there lies beyond the float range
  }
  }
}

// The look for large input goes over every lane of the vector loop: large
// samples only in the first lane of each group of four still count.
TEST(CrossfeedRobustness, EnormousInputInOneLaneOnlyGivesNoInfinity) {
  const std::size_t frames = 200;
  const float largest = std::numeric_limits<float>::max();
  Stereo in{std::vector<float>(frames, 0.0f), std::vector<float>(frames, 0.0f)};
  for (int32_t i = 0; i < 40; i += 4) {
    in.left[i] = directCoefficients[42 - i] < 0.0f ? -largest : largest;
    in.right[i] = crossCoefficients[42 - i] < 0.0f ? -largest : largest;
  }
  for (KernelPath path : allPaths()) {
    CrossfeedFilter filter;
    if (!filter.selectPath(path)) continue;
    SCOPED_TRACE(crossfeed::pathName(path));
    filter.amount = 1.0f;
    const Stereo out = runFilter(filter, in, {200});
    for (std::size_t i = 0; i < frames; ++i) {
      ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << i;
    }
  }
}

// ---- the block's accumulating mode ----

// The sum with what the host's buffer holds is the sample the host gets:
// silence accumulated onto subnormal samples leaves zeros, onto normal ones
// leaves them as they were.
TEST(CrossfeedRobustness, AccumulatingLeavesNoSubnormalSampleInTheHostsBuffer) {
  const int32_t frames = 512;
  CrossfeedBlock block(2, 44100.0, 2, frames);
  ASSERT_TRUE(block.isValid());
  SpatializerParameters table;
  block.applyParameters(table);
  Stereo in{std::vector<float>(frames, 0.0f), std::vector<float>(frames, 0.0f)};
  Stereo out{std::vector<float>(frames), std::vector<float>(frames)};
  for (int32_t i = 0; i < frames; ++i) {
    out.left[i] = i % 2 == 0 ? 1e-40f : 0.25f;
    out.right[i] = i % 2 == 0 ? -3e-39f : -0.5f;
  }
  float* inputs[2] = {in.left.data(), in.right.data()};
  float* outputs[2] = {out.left.data(), out.right.data()};
  block.run(inputs, outputs, frames, true);
  for (int32_t i = 0; i < frames; ++i) {
    EXPECT_EQ(out.left[i], i % 2 == 0 ? 0.0f : 0.25f) << i;
    EXPECT_EQ(out.right[i], i % 2 == 0 ? 0.0f : -0.5f) << i;
  }
}

// ---- parameter values ----

struct TableValue {
  float value;
  bool kept;     // not finite: the record keeps its value and no change is marked
  float stored;  // otherwise the value it holds
};

// Through setValue and setNormalized alike (the host, the editor and program
// loads all end there), on the amount and on the data record.
TEST(CrossfeedRobustness, TableKeepsItsValueForNonFiniteValuesAndClampsTheRest) {
  const TableValue values[] = {
      {kNaN, true, 0.0f},        {kInf, true, 0.0f},       {-kInf, true, 0.0f},
      {1e30f, false, 1.0f},      {-1e30f, false, 0.0f},    {-1.0f, false, 0.0f},
      {2.0f, false, 1.0f},       {1.0000001f, false, 1.0f}, {-1e-30f, false, 0.0f},
      {0.25f, false, 0.25f},     {1.0f, false, 1.0f},      {0.0f, false, 0.0f},
  };
  for (int32_t index : {SpatializerParameters::kAmount, SpatializerParameters::kData}) {
    for (bool normalized : {false, true}) {
      for (const TableValue& v : values) {
        SCOPED_TRACE(::testing::Message() << "record " << index << (normalized ? " normalized " : " plain ")
                                          << v.value);
        SpatializerParameters table;
        table.setValue(index, 0.6f);
        table.takeValue(index);
        ASSERT_EQ(table.isChanged(index), 0);
        if (normalized) {
          table.setNormalized(index, v.value);
        } else {
          table.setValue(index, v.value);
        }
        EXPECT_EQ(table.getValue(index), v.kept ? 0.6f : v.stored);
        EXPECT_EQ(table.getNormalized(index), v.kept ? 0.6f : v.stored);
        EXPECT_EQ(table.isChanged(index), v.kept ? 0 : 1);
      }
    }
  }
}

// A block that takes an amount from a table fed bad values processes with the
// kept or clamped amount, and its output stays finite.
TEST(CrossfeedRobustness, BlockTakesOnlyAmountsWithinTheRange) {
  const int32_t frames = 600;
  for (float value : {kNaN, kInf, -kInf, 1e30f, -5.0f}) {
    SCOPED_TRACE(value);
    const float expectedAmount = std::isfinite(value) ? (value > 0.0f ? 1.0f : 0.0f) : 0.7f;
    SpatializerParameters table;
    CrossfeedBlock block(2, 44100.0, 2, frames);
    ASSERT_TRUE(block.isValid());
    table.setNormalized(SpatializerParameters::kAmount, 0.7f);
    block.applyParameters(table);
    table.setNormalized(SpatializerParameters::kAmount, value);
    block.applyParameters(table);
    EXPECT_EQ(block.amount, expectedAmount);
    EXPECT_EQ(block.filter.amount, expectedAmount);

    Stereo in{testsignal::noise(frames, 41), testsignal::noise(frames, 42)};
    Stereo out{std::vector<float>(frames), std::vector<float>(frames)};
    float* inputs[2] = {in.left.data(), in.right.data()};
    float* outputs[2] = {out.left.data(), out.right.data()};
    block.run(inputs, outputs, frames, false);
    const Stereo expected = testsignal::referenceCrossfeed(in.left, in.right, expectedAmount);
    EXPECT_EQ(testsignal::firstDifference(out.left, expected.left), -1);
    EXPECT_EQ(testsignal::firstDifference(out.right, expected.right), -1);
  }
}
