// The widener's rules with expected values worked out in the test: the
// precision of the stereo matrix's sums, the accumulating mode with one
// active output, and a preset loaded while a program other than 0 is
// current. The module is reached through `main` and its record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "effects/widener/dsp/band_pass_filter.h"
#include "effects/widener/module/widener_effect.h"
#include "effects/widener/module/widener_parameters.h"
#include "effects/widener/module/width_block.h"
#include "effects/widener/dsp/width_processor.h"
#include "tests/support/module_entry_test.h"
#include "tests/widener/widener_buffers.h"

namespace {

const double kC = 0.7071067811865;  // the matrix constant as the module writes it (13 decimals)

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Stereo matrix, worked from the rules: the sum and the difference of the
// two single-precision samples are formed in single precision, mid is
// rounded to single precision, side stays in double.
void matrix(float l, float r, float width, float& left, float& right) {
  const float sum = l + r;
  const float difference = l - r;
  const float mid = static_cast<float>(static_cast<double>(sum) * kC);
  const double side = static_cast<double>(difference) * kC * static_cast<double>(width);
  left = static_cast<float>((side + static_cast<double>(mid)) * kC);
  right = static_cast<float>((static_cast<double>(mid) - side) * kC);
}

// Samples of widely different magnitudes, so that most single-precision
// sums and differences round; a few fixed pairs first.
std::vector<float> samples(uint32_t seed, int32_t count) {
  std::vector<float> out = {1.0f, 1.0f, 0.75f, -1.0f, 3.0e-8f, 0.1f};
  while (static_cast<int32_t>(out.size()) < count) {
    seed = seed * 1664525u + 1013904223u;
    const float mantissa = static_cast<float>(static_cast<int32_t>(seed) / 2147483648.0);
    seed = seed * 1664525u + 1013904223u;
    out.push_back(std::ldexp(mantissa, -static_cast<int>(seed >> 28)));
  }
  return out;
}

TEST(WidenerRules, StereoSumsAreSinglePrecision) {
  const std::vector<float> left = samples(5, 4000);
  std::vector<float> right = samples(9, 4000);
  right[0] = std::ldexp(1.0f, -30);  // 1 + 2^-30 rounds to 1 in single precision
  right[1] = std::ldexp(1.0f, -25);
  for (float amount : {0.0f, 0.25f, 0.5f, 0.8f, 1.0f}) {
    SCOPED_TRACE(amount);
    WidthProcessor processor(44100.0f);
    ASSERT_TRUE(processor.isValid());
    processor.setWidth(amount);
    const float width = amount + amount;
    std::vector<float> l = left, r = right, outL(l.size()), outR(l.size());
    float* in[2] = {l.data(), r.data()};
    float* out[2] = {outL.data(), outR.data()};
    processor.process(in, out, static_cast<int32_t>(l.size()), 2);
    for (std::size_t i = 0; i < l.size(); ++i) {
      float expectedLeft, expectedRight;
      matrix(left[i], right[i], width, expectedLeft, expectedRight);
      ASSERT_TRUE(sameBits(outL[i], expectedLeft))
          << i << ": " << outL[i] << " expected " << expectedLeft;
      ASSERT_TRUE(sameBits(outR[i], expectedRight))
          << i << ": " << outR[i] << " expected " << expectedRight;
    }
  }
}

class WidenerModuleRules : public ModuleEntryTest {};

// With one active output the accumulating call adds the processed left
// channel to output 0 and nothing else: worked out sample by sample in
// stereo mode, against the replacing call of a second instance with both
// outputs in mono mode.
TEST_F(WidenerModuleRules, OneActiveOutputAccumulatesExactlyTheLeftChannel) {
  const int32_t frames = 3000;
  const std::vector<float> left = samples(21, frames), right = samples(22, frames),
                           prefill = samples(23, frames);
  for (bool mono : {false, true}) {
    SCOPED_TRACE(mono ? "mono" : "stereo");
    std::vector<float> wet(frames);
    if (mono) {
      TestHost::current().reset();
      TestHost::current().setInputConnected(1, false);
      ModuleUnderTest reference(entry);
      ASSERT_NE(reference.record(), nullptr);
      reference.setParameter(0, 0.8f);
      reference.setSampleRate(44100.0f);
      reference.setBlockSize(frames);
      StereoBuffer in(frames), out(frames);
      std::copy(left.begin(), left.end(), in.channel(0));
      reference.processReplace(in.pointers(), out.pointers(), frames);
      wet = out.samples(0);
    } else {
      // 0.8 is the plain value 60 (floor(160 + 0.5) - 100), width 1.6.
      const float amount = static_cast<float>((60.0 + 100.0) * static_cast<double>(0.005f));
      for (int32_t i = 0; i < frames; ++i) {
        float ignored;
        matrix(left[static_cast<std::size_t>(i)], right[static_cast<std::size_t>(i)],
               amount + amount, wet[static_cast<std::size_t>(i)], ignored);
      }
    }
    TestHost::current().reset();
    TestHost::current().setOutputConnected(1, false);
    TestHost::current().setInputConnected(1, !mono);
    ModuleUnderTest module(entry);
    ASSERT_NE(module.record(), nullptr);
    module.setParameter(0, 0.8f);
    module.setSampleRate(44100.0f);
    module.setBlockSize(frames);
    StereoBuffer in(frames), out(frames, 2.5f);
    std::copy(left.begin(), left.end(), in.channel(0));
    std::copy(right.begin(), right.end(), in.channel(1));
    std::copy(prefill.begin(), prefill.end(), out.channel(0));
    module.processAccumulate(in.pointers(), out.pointers(), frames);
    EXPECT_TRUE(out.guardsIntact());
    EXPECT_EQ(out.samples(1), std::vector<float>(frames, 2.5f));
    const std::vector<float> result = out.samples(0);
    for (int32_t i = 0; i < frames; ++i) {
      const std::size_t k = static_cast<std::size_t>(i);
      const float expected = wet[k] + prefill[k];
      ASSERT_TRUE(sameBits(result[k], expected)) << i << ": " << result[k] << " expected " << expected;
    }
  }
}

std::vector<uint8_t> presetWithAmount(float amount, const char* name) {
  std::vector<uint8_t> block(436, 0);
  std::memcpy(block.data(), &amount, 4);
  for (int i = 0; i < 400; ++i) block[static_cast<std::size_t>(4 + i)] = static_cast<uint8_t>(i * 7);
  std::strncpy(reinterpret_cast<char*>(&block[404]), name, 31);
  return block;
}

// A preset loaded while program 2 is current becomes program 2 and is
// applied at once; program 0 keeps its own amount.
TEST_F(WidenerModuleRules, APresetLoadsIntoTheCurrentProgram) {
  for (int32_t current : {2, 3, 1}) {
    SCOPED_TRACE(current);
    ModuleUnderTest module(entry);
    ASSERT_NE(module.record(), nullptr);
    module.setParameter(0, 0.75f);  // program 0: plain value 50
    module.dispatch(2, 0, current);
    module.setParameter(0, 0.125f);
    std::vector<uint8_t> block = presetWithAmount(0.25f, "Loaded");
    EXPECT_EQ(module.dispatch(24, 1, 436, block.data()), 0);
    EXPECT_EQ(module.getParameter(0), 0.25f);
    EXPECT_EQ(module.text(7), "-50.0000");
    EXPECT_EQ(module.text(5), "Loaded");
    void* data = nullptr;
    ASSERT_EQ(module.dispatch(23, 1, 0, &data), 436);
    EXPECT_EQ(std::memcmp(data, block.data(), 436), 0);
    // Program 0 was left at 0.75; the loaded one stays when switching back.
    module.dispatch(2, 0, 0);
    EXPECT_EQ(module.getParameter(0), 0.75f);
    module.dispatch(2, 0, current);
    EXPECT_EQ(module.getParameter(0), 0.25f);
  }
}

// A bank lands at program 0 whichever program is current, and the current
// program is applied from it.
TEST_F(WidenerModuleRules, ABankLoadAppliesTheCurrentProgramOfTheBank) {
  ModuleUnderTest module(entry);
  ASSERT_NE(module.record(), nullptr);
  module.dispatch(2, 0, 2);
  std::vector<uint8_t> bank;
  const float amounts[4] = {0.0f, 0.25f, 0.75f, 1.0f};
  for (float amount : amounts) {
    const std::vector<uint8_t> program = presetWithAmount(amount, "Bank");
    bank.insert(bank.end(), program.begin(), program.end());
  }
  EXPECT_EQ(module.dispatch(24, 0, 1744, bank.data()), 0);
  EXPECT_EQ(module.getParameter(0), 0.75f);
  for (int32_t p = 0; p < 4; ++p) {
    module.dispatch(2, 0, p);
    EXPECT_EQ(module.getParameter(0), amounts[p]) << p;
  }
}

// The host reads back (v + 100) x 0.004999999888241291 (the single-precision
// 1/200) for the plain value v = floor(200 x + 0.5) - 100 it stored.
TEST_F(WidenerModuleRules, NormalizedValuesReadBackThroughTheStoredScale) {
  ModuleUnderTest module(entry);
  ASSERT_NE(module.record(), nullptr);
  for (int k = 0; k <= 997; ++k) {
    const float x = static_cast<float>(k) / 997.0f;
    module.setParameter(0, x);
    const double v = std::floor(200.0 * static_cast<double>(x) + 0.5) - 100.0;
    ASSERT_EQ(module.getParameter(0), static_cast<float>((v + 100.0) * 0.004999999888241291)) << x;
  }
}

// Renaming writes the current program's name only.
TEST_F(WidenerModuleRules, RenamingNamesTheCurrentProgram) {
  ModuleUnderTest module(entry);
  ASSERT_NE(module.record(), nullptr);
  module.dispatch(2, 0, 2);
  char name[] = "Wide";
  module.dispatch(4, 0, 0, name);
  EXPECT_EQ(module.text(5), "Wide");
  module.dispatch(2, 0, 0);
  EXPECT_EQ(module.text(5), "Init");
  module.dispatch(2, 0, 2);
  EXPECT_EQ(module.text(5), "Wide");
}

// A set-up reports the block's delay of 0; calls of exactly the block size
// keep the block and its history, so four calls of 512 frames give what one
// call of 2048 gives (mono mode, where the delay line carries history).
TEST_F(WidenerModuleRules, CallsOfTheBlockSizeKeepTheHistory) {
  TestHost::current().setInputConnected(1, false);
  const int32_t frames = 2048;
  std::vector<float> input = samples(41, frames);
  std::vector<float> results[2];
  for (int run = 0; run < 2; ++run) {
    ModuleUnderTest module(entry);
    ASSERT_NE(module.record(), nullptr);
    module.record()->delay = 99;
    module.setParameter(0, 0.9f);
    module.setBlockSize(run == 0 ? 512 : frames);
    module.setSampleRate(44100.0f);
    EXPECT_EQ(module.record()->delay, 0);
    const int32_t call = run == 0 ? 512 : frames;
    for (int32_t at = 0; at < frames; at += call) {
      StereoBuffer in(call), out(call);
      std::copy(input.begin() + at, input.begin() + at + call, in.channel(0));
      module.processReplace(in.pointers(), out.pointers(), call);
      const std::vector<float> left = out.samples(0);
      results[run].insert(results[run].end(), left.begin(), left.end());
    }
  }
  ASSERT_EQ(results[0].size(), results[1].size());
  for (std::size_t i = 0; i < results[0].size(); ++i) {
    ASSERT_TRUE(sameBits(results[0][i], results[1][i])) << i;
  }
}

// The band-pass run as the rules say, with the filter's own coefficients
// (signal_test checks the response they give): per section the
// difference equation left to right in double precision, the output rounded
// to single precision, which the next section reads; after each call a
// section whose last output lies within 1e-15 of 0 has its output history
// cleared and keeps its input history.
class ReferenceBandPass {
 public:
  explicit ReferenceBandPass(const BandPassFilter& filter) : filter_(filter) {
    x_.assign(static_cast<std::size_t>(filter.sections), std::vector<double>(5, 0.0));
    y_.assign(static_cast<std::size_t>(filter.sections), std::vector<double>(5, 0.0));
  }
  void process(std::vector<float>& samples) {
    for (int32_t s = 0; s < filter_.sections; ++s) {
      const double* b = filter_.numerator[s];
      const double* a = filter_.denominator[s];
      std::vector<double>& x = x_[static_cast<std::size_t>(s)];
      std::vector<double>& y = y_[static_cast<std::size_t>(s)];
      for (float& sample : samples) {
        const double x0 = sample;
        const double out = (b[4] * x[4] + b[0] * x0) + b[2] * x[2] - a[3] * y[4] - a[2] * y[3] -
                           a[1] * y[2] - a[0] * y[1];
        sample = static_cast<float>(out);
        for (int k = 4; k > 1; --k) x[static_cast<std::size_t>(k)] = x[static_cast<std::size_t>(k - 1)];
        x[1] = x0;
        for (int k = 4; k > 1; --k) y[static_cast<std::size_t>(k)] = y[static_cast<std::size_t>(k - 1)];
        y[1] = out;
      }
      if (y[1] > -1e-15 && y[1] < 1e-15) y[1] = y[2] = y[3] = y[4] = 0.0;
    }
  }

 private:
  const BandPassFilter& filter_;
  std::vector<std::vector<double>> x_, y_;
};

// The widener's order 4 (two sections, run as a pair) and the plain cascade
// of other orders.
TEST(WidenerRules, BandPassRunsSectionBySectionInTheStatedPrecision) {
  const struct {
    float rate;
    int32_t order;
  } cases[] = {{44100.0f, 4}, {8000.0f, 4}, {44100.0f, 8}};
  for (const auto& c : cases) {
    const float rate = c.rate;
    SCOPED_TRACE(testing::Message() << rate << " Hz, order " << c.order);
    BandPassFilter filter(1, rate, 1000.0f, 3000.0f, c.order);
    ASSERT_TRUE(filter.isValid());
    ASSERT_EQ(filter.sections, c.order / 2);
    ReferenceBandPass reference(filter);
    // Noise, then silence in short calls (the tail is cut at some call's
    // end), then inputs so small that every call ends within 1e-15.
    std::vector<std::vector<float>> calls;
    const std::vector<float> loud = samples(51, 3000);
    for (std::size_t at = 0; at < loud.size(); at += 500) {
      calls.emplace_back(loud.begin() + static_cast<long>(at), loud.begin() + static_cast<long>(at + 500));
    }
    for (int i = 0; i < 200; ++i) calls.emplace_back(16, 0.0f);
    for (int i = 0; i < 20; ++i) {
      std::vector<float> tiny = samples(60 + static_cast<uint32_t>(i), 16);
      for (float& x : tiny) x *= 1e-20f;
      calls.push_back(tiny);
    }
    long frame = 0;
    for (std::vector<float>& call : calls) {
      std::vector<float> expected = call;
      reference.process(expected);
      // Separate buffers: the first section reads the input, every later
      // one the output.
      std::vector<float> result(call.size(), 0.0f);
      float* in[1] = {call.data()};
      float* out[1] = {result.data()};
      filter.process(in, out, static_cast<int32_t>(call.size()));
      for (std::size_t i = 0; i < call.size(); ++i, ++frame) {
        ASSERT_TRUE(sameBits(result[i], expected[i]))
            << "frame " << frame << ": " << result[i] << " expected " << expected[i];
      }
    }
  }
}

// ------------------------------------------------------------- set-up

// Two active channels need the record to count two and both pins to be
// connected; one missing pin, either of them, or a record of one gives one.
TEST(WidenerSetUpRules, ActiveChannelsNeedBothPinsAndTwoInTheRecord) {
  struct Row {
    bool in0, in1, out0, out1;
    int32_t recordInputs, recordOutputs;
    int32_t inputs, outputs;
  };
  const Row rows[] = {
      {true, true, true, true, 2, 2, 2, 2},    {false, true, true, true, 2, 2, 1, 2},
      {true, false, true, true, 2, 2, 1, 2},   {true, true, false, true, 2, 2, 2, 1},
      {true, true, true, false, 2, 2, 2, 1},   {true, true, true, true, 1, 2, 1, 2},
      {true, true, true, true, 2, 1, 2, 1},    {false, false, false, false, 2, 2, 1, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.in0 << row.in1 << row.out0 << row.out1 << " record "
                                      << row.recordInputs << "/" << row.recordOutputs);
    TestHost& host = TestHost::current();
    host.setInputConnected(0, row.in0);
    host.setInputConnected(1, row.in1);
    host.setOutputConnected(0, row.out0);
    host.setOutputConnected(1, row.out1);
    WidenerEffect effect(TestHost::callback);
    ASSERT_TRUE(effect.initialize());
    effect.setInputCount(row.recordInputs);
    effect.setOutputCount(row.recordOutputs);
    effect.changeSampleRate(44100.0f);
    EXPECT_EQ(effect.activeInputs, row.inputs);
    EXPECT_EQ(effect.activeOutputs, row.outputs);
    ASSERT_NE(effect.block, nullptr);
    EXPECT_EQ(effect.block->numInputs, row.inputs);
  }
  TestHost::current().reset();
}

// A new block takes the table's values at once, so a processing call made
// while a program loads (which takes no values) already runs with them.
TEST(WidenerSetUpRules, ANewBlockTakesTheValuesAtOnce) {
  WidenerEffect effect(nullptr);
  ASSERT_TRUE(effect.initialize());
  effect.setParameterValue(0, 1.0f);  // plain value 100, amount 1, width 2
  effect.changeSampleRate(44100.0f);
  effect.parameters->lockCount.store(1);
  float l = 1.0f, r = 0.0f, outL = 0.0f, outR = 0.0f;
  float* in[2] = {&l, &r};
  float* out[2] = {&outL, &outR};
  effect.processReplace(in, out, 1);
  effect.parameters->lockCount.store(0);
  const auto* block = static_cast<const WidthBlock*>(effect.block);
  EXPECT_EQ(block->amount, 1.0f);
  float expectedL, expectedR;
  matrix(1.0f, 0.0f, 2.0f, expectedL, expectedR);
  EXPECT_TRUE(sameBits(outL, expectedL)) << outL << " expected " << expectedL;
  EXPECT_TRUE(sameBits(outR, expectedR)) << outR << " expected " << expectedR;
}

// A call one frame longer than the block size keeps the history: in mono
// mode its output is that of the same stream cut into calls of at most the
// block size (here the call and then its last frame alone).
TEST_F(WidenerModuleRules, ACallOneFrameOverTheBlockSizeKeepsTheHistory) {
  TestHost::current().setInputConnected(1, false);
  const int32_t size = 600;
  const std::vector<float> first = samples(71, size), second = samples(72, size + 1);
  std::vector<float> results[2];
  for (int run = 0; run < 2; ++run) {
    ModuleUnderTest module(entry);
    ASSERT_NE(module.record(), nullptr);
    module.setParameter(0, 1.0f);
    module.setBlockSize(size);
    module.setSampleRate(44100.0f);
    {
      StereoBuffer in(size), out(size);
      std::copy(first.begin(), first.end(), in.channel(0));
      module.processReplace(in.pointers(), out.pointers(), size);
    }
    if (run == 0) {
      StereoBuffer in(size + 1), out(size + 1);
      std::copy(second.begin(), second.end(), in.channel(0));
      module.processReplace(in.pointers(), out.pointers(), size + 1);
      results[run] = out.samples(0);
    } else {
      for (int32_t start : {0, size}) {
        const int32_t frames = start == 0 ? size : 1;
        StereoBuffer in(frames), out(frames);
        std::copy(second.begin() + start, second.begin() + start + frames, in.channel(0));
        module.processReplace(in.pointers(), out.pointers(), frames);
        const std::vector<float> part = out.samples(0);
        results[run].insert(results[run].end(), part.begin(), part.end());
      }
    }
  }
  ASSERT_EQ(results[0].size(), results[1].size());
  for (int32_t i = 0; i <= size; ++i) {
    ASSERT_TRUE(sameBits(results[0][static_cast<std::size_t>(i)], results[1][static_cast<std::size_t>(i)])) << i;
  }
}

// Mono mode at width 0: both outputs are the input times 0.9988148764813304,
// rounded once.
TEST(WidenerRules, MonoAtWidthZeroScalesByTheStatedGain) {
  WidthProcessor processor(44100.0f);
  ASSERT_TRUE(processor.isValid());
  processor.setWidth(0.0f);
  std::vector<float> input = samples(81, 4000), outL(4000), outR(4000);
  float* in[2] = {input.data(), nullptr};
  float* out[2] = {outL.data(), outR.data()};
  processor.process(in, out, 4000, 1);
  for (std::size_t i = 0; i < input.size(); ++i) {
    const float expected = static_cast<float>(static_cast<double>(input[i]) * 0.9988148764813304);
    ASSERT_TRUE(sameBits(outL[i], expected)) << i;
    ASSERT_TRUE(sameBits(outR[i], expected)) << i;
  }
}

// The slider's plain value is floor(200 x + 0.5) - 100, the table not
// clamping x: a negative half rounds up, toward zero.
TEST(WidenerTableRules, SteppedValuesRoundHalvesUp) {
  const struct {
    float x;
    float plain;
  } rows[] = {{0.0625f, -87.0f}, {-0.0625f, -112.0f}, {1.2f, 140.0f}, {0.5f, 0.0f},
              {0.005f, -99.0f},  {0.0025f, -100.0f}};
  WidenerParameters table;
  for (const auto& row : rows) {
    table.setNormalized(0, row.x);
    EXPECT_EQ(table.getValue(0), row.plain) << row.x;
  }
}

}  // namespace
