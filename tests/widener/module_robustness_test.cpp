// The widener against what hosts and files really send, through `main` and
// its record only (the real dist/widener.dll under Wine in the Windows
// build): samples that are not finite, state blocks of random or too few
// bytes, a usable rate after a bad one, sample rates with an empty band and
// subnormal numbers. What the effect pattern shared with the spatializer
// does with wild parameter values, damaged state blocks, set-ups that leave
// nothing to process with and calls larger than announced is tested for both
// modules in tests/framework/parameterised_robustness_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "framework/opcodes.h"
#include "tests/widener/widener_buffers.h"
#include "tests/widener/widener_module_fixture.h"

namespace {

const double kMonoGain = 0.9988148764813304;
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

class WidenerRobustTest : public WidenerModuleFixture {
 protected:
  void TearDown() override { TestHost::current().reset(); }
};

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Index of the first sample that is not finite or subnormal, or -1.
long firstUnsound(const std::vector<float>& samples) {
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const float x = samples[i];
    if (!std::isfinite(x) || (x != 0.0f && std::fabs(x) < FLT_MIN)) return static_cast<long>(i);
  }
  return -1;
}

float peak(const std::vector<float>& samples) {
  float p = 0.0f;
  for (float x : samples) p = std::fmax(p, std::fabs(x));
  return p;
}

// ------------------------------------------------------- samples not finite

TEST_F(WidenerRobustTest, ASampleThatIsNotFiniteIsTakenAsSilence) {
  const struct {
    bool mono;
    int channel;
    int32_t frame;
    float bad;
  } cases[] = {
      {true, 0, 0, kNaN},       {true, 0, 700, kInf},    {true, 0, 1023, -kInf},
      {true, 0, 1500, -kNaN},   {false, 0, 5, kNaN},     {false, 1, 6, kInf},
      {false, 0, 1021, -kInf},  {false, 1, 1499, kNaN},
  };
  const int32_t total = 6000;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mono " << c.mono << " channel " << c.channel << " frame "
                                    << c.frame << " value " << c.bad);
    for (bool accumulate : {false, true}) {
      SCOPED_TRACE(accumulate);
      std::vector<float> left = noise(total, 41), right = noise(total, 42);
      std::vector<float>& poisoned = c.channel == 0 ? left : right;
      poisoned[static_cast<std::size_t>(c.frame)] = 0.0f;
      std::vector<float> refL, refR, outL, outR;
      {
        auto clean = open(c.mono);
        render(*clean, left, right, 511, accumulate, refL, refR, 0.25f);
      }
      // Calls of 511 frames: bad samples land in whole groups of four frames
      // and in the frames left over at the end of a call.
      poisoned[static_cast<std::size_t>(c.frame)] = c.bad;
      auto module = open(c.mono);
      render(*module, left, right, 511, accumulate, outL, outR, 0.25f);
      EXPECT_EQ(firstUnsound(outL), -1);
      EXPECT_EQ(firstUnsound(outR), -1);
      // The whole stream, the bad sample and everything after it, is that
      // of an instance fed 0 in its place.
      EXPECT_TRUE(sameBits(outL, refL));
      EXPECT_TRUE(sameBits(outR, refR));
    }
  }
}

// ------------------------------------------------------- samples near the float range

// What the matrix gives for one stereo frame, in double precision without
// the design's single-precision sum, difference and mid, held within the
// float range: the value an output beyond the range must take.
double idealStereo(double l, double r, double width, bool left) {
  const double c = 0.7071067811865;
  const double mid = (l + r) * c;
  const double side = (l - r) * c * width;
  const double out = (left ? side + mid : mid - side) * c;
  return std::fmax(-FLT_MAX, std::fmin(FLT_MAX, out));
}

TEST_F(WidenerRobustTest, FiniteStereoInputNearTheFloatRangeGivesFiniteOutput) {
  const struct {
    float left, right;
  } frames[] = {
      {3e38f, 3e38f},   {-3e38f, -3e38f}, {3e38f, -3e38f}, {-3e38f, 3e38f},
      {FLT_MAX, FLT_MAX}, {FLT_MAX, -FLT_MAX}, {3e38f, 0.0f}, {2e38f, -1.5e38f},
  };
  // Normalized amounts: width 0, 1 (the default) and 2.
  for (float amount : {0.0f, 0.5f, 1.0f}) {
    for (const auto& f : frames) {
      SCOPED_TRACE(testing::Message() << "amount " << amount << " input " << f.left << " "
                                      << f.right);
      auto module = open(false);
      module->setParameter(0, amount);
      // 67 frames: groups of four and frames left over.
      std::vector<float> left(67, f.left), right(67, f.right), o0, o1;
      render(*module, left, right, 67, false, o0, o1);
      EXPECT_EQ(firstUnsound(o0), -1);
      EXPECT_EQ(firstUnsound(o1), -1);
      const double width = 2.0 * amount;
      const double expectedLeft = idealStereo(f.left, f.right, width, true);
      const double expectedRight = idealStereo(f.left, f.right, width, false);
      // Within the single-precision rounding of the inputs' size.
      const double tolerance = 1e-6 * std::fmax(std::fabs(f.left), std::fabs(f.right));
      for (std::size_t i = 0; i < o0.size(); ++i) {
        EXPECT_NEAR(o0[i], expectedLeft, tolerance) << i;
        EXPECT_NEAR(o1[i], expectedRight, tolerance) << i;
      }
    }
  }
}

TEST_F(WidenerRobustTest, FramesNearTheFloatRangeLeaveEveryOtherFrameAsItWas) {
  // A few frames near the range among ordinary ones, inside groups of four
  // and among the frames left over at the end of a call.
  std::vector<float> left = noise(4 * 67, 43), right = noise(4 * 67, 44);
  std::vector<float> refL, refR, outL, outR;
  {
    auto clean = open(false);
    render(*clean, left, right, 67, false, refL, refR);
  }
  const std::size_t loud[] = {5, 66, 130, 200, 267};
  for (std::size_t i : loud) {
    left[i] = 3e38f;
    right[i] = i % 2 == 0 ? 3e38f : -3e38f;
  }
  auto module = open(false);
  module->setParameter(0, 1.0f);
  std::vector<float> wideL, wideR;
  render(*module, left, right, 67, false, wideL, wideR);
  EXPECT_EQ(firstUnsound(wideL), -1);
  EXPECT_EQ(firstUnsound(wideR), -1);
  auto plain = open(false);
  render(*plain, left, right, 67, false, outL, outR);
  EXPECT_EQ(firstUnsound(outL), -1);
  EXPECT_EQ(firstUnsound(outR), -1);
  for (std::size_t i : loud) {
    refL[i] = outL[i];
    refR[i] = outR[i];
  }
  EXPECT_TRUE(sameBits(outL, refL));
  EXPECT_TRUE(sameBits(outR, refR));
}

TEST_F(WidenerRobustTest, FiniteMonoInputNearTheFloatRangeGivesFiniteOutputAndLeavesNoTrace) {
  // A square wave at the end of the float range, whose band-passed copy
  // overshoots it, then silence; in calls that cut the burst at odd places
  // (and in calls too short for the paired band-pass loop).
  const int32_t total = 16384;
  const int32_t burst = 2000;
  for (float amount : {0.0f, 0.5f, 1.0f}) {
    for (int32_t call : {7, 67, 512, 2048}) {
      SCOPED_TRACE(testing::Message() << "amount " << amount << " calls of " << call);
      std::vector<float> x(total, 0.0f), o0, o1;
      for (int32_t i = 0; i < burst; ++i) x[static_cast<std::size_t>(i)] = (i / 20) % 2 != 0 ? FLT_MAX : -3e38f;
      auto module = open(true, 44100.0f, call);
      module->setParameter(0, amount);
      render(*module, x, x, call, false, o0, o1);
      EXPECT_EQ(firstUnsound(o0), -1);
      EXPECT_EQ(firstUnsound(o1), -1);
      // Once the burst and the filter's ringing are over, silence: no value
      // of the burst stays behind in the history.
      const std::vector<float> tailLeft(o0.end() - 4096, o0.end());
      EXPECT_EQ(peak(tailLeft), 0.0f);
    }
  }
}

// ------------------------------------------------------- state blocks

TEST_F(WidenerRobustTest, RandomBytesAsAStateBlockChangeNothing) {
  uint32_t seed = 99;
  for (int round = 0; round < 20; ++round) {
    for (bool preset : {true, false}) {
      SCOPED_TRACE(testing::Message() << "round " << round << " preset " << preset);
      auto module = open(false);
      module->setParameter(0, 0.25f);
      const std::vector<uint8_t> before = save(*module, false);
      std::vector<uint8_t> block(preset ? 436 : 1744);
      for (uint8_t& b : block) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(seed >> 24);
      }
      // High bytes from the generator make every amount far outside 0..1.
      for (std::size_t at = 0; at < block.size(); at += 436) block[at + 3] |= 0x60;
      module->dispatch(kStateLoad, preset ? 1 : 0, static_cast<int32_t>(block.size()), block.data());
      EXPECT_EQ(module->getParameter(0), 0.25f);
      EXPECT_TRUE(save(*module, false) == before);
    }
  }
}

TEST_F(WidenerRobustTest, ShortBlocksAreJudgedByTheAmountTheyWouldLeave) {
  // A block shorter than an amount changes only its first bytes; what
  // counts is the value the program would then hold.
  const struct {
    const char* what;
    float current;
    std::vector<uint8_t> bytes;
    bool accepted;
    float after;
  } cases[] = {
      // 1.0 is 00 00 80 3F: two low bytes of FF make it just above 1.
      {"1.0 nudged above 1", 1.0f, {0xFF, 0xFF}, false, 1.0f},
      // 0.5 is 00 00 00 3F: 00 00 40 makes it 0.75, 00 00 C0 makes it 1.5.
      {"0.5 made 0.75", 0.5f, {0x00, 0x00, 0x40}, true, 0.75f},
      {"0.5 made 1.5", 0.5f, {0x00, 0x00, 0xC0}, false, 0.5f},
      {"empty block", 0.5f, {}, true, 0.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto module = open(false);
    module->setParameter(0, c.current);
    const std::vector<uint8_t> before = save(*module, true);
    std::vector<uint8_t> block = c.bytes;
    module->dispatch(kStateLoad, 1, static_cast<int32_t>(block.size()), block.data());
    EXPECT_EQ(module->getParameter(0), c.after);
    const std::vector<uint8_t> after = save(*module, true);
    EXPECT_EQ(after == before, !c.accepted || block.empty());
  }
  // A bank block that ends inside program 1's amount (0.5, 00 00 00 3F):
  // 00 00 C0 there would make it 1.5.
  auto module = open(false);
  std::vector<uint8_t> bank = save(*module, false);
  bank.resize(436 + 3);
  bank[436] = 0x00;
  bank[437] = 0x00;
  bank[438] = 0xC0;
  std::memcpy(&bank[404], "Damaged", 8);
  const std::vector<uint8_t> before = save(*module, false);
  module->dispatch(kStateLoad, 0, static_cast<int32_t>(bank.size()), bank.data());
  EXPECT_TRUE(save(*module, false) == before);
  EXPECT_EQ(module->text(kQueryProgramName), "Init");
}

// ------------------------------------------------------- nothing to process with

TEST_F(WidenerRobustTest, AUsableRateAfterABadOneProcessesAgain) {
  auto module = open(true, kInf);
  module->setSampleRate(44100.0f);
  StereoBuffer in(256, 0.5f), out(256, 7.0f);
  module->processReplace(in.pointers(), out.pointers(), 256);
  EXPECT_EQ(out.samples(0)[0], static_cast<float>(0.5 * kMonoGain));
}

// ------------------------------------------------------- low sample rates

TEST_F(WidenerRobustTest, RatesWithAnEmptyBandAddNoCopy) {
  // Below about 2021 Hz the upper band edge (0.495 of the rate) is not above
  // the lower one at 1000 Hz: both outputs are the dry input x 0.99881...
  const int32_t frames = 20000;
  const std::vector<float> x = noise(frames, 61);
  for (float rate : {1.0f, 2.0f, 100.0f, 999.0f, 1000.0f, 1001.0f, 1500.0f, 2000.0f, 2020.0f}) {
    SCOPED_TRACE(rate);
    auto module = open(true, rate, 1024);
    module->setParameter(0, 1.0f);  // widest: a copy would show most
    std::vector<float> o0, o1;
    render(*module, x, x, 1024, false, o0, o1);
    for (int32_t i = 0; i < frames; ++i) {
      const float expected = static_cast<float>(static_cast<double>(x[static_cast<std::size_t>(i)]) * kMonoGain);
      ASSERT_EQ(o0[static_cast<std::size_t>(i)], expected) << i;
      ASSERT_EQ(o1[static_cast<std::size_t>(i)], expected) << i;
    }
  }
}

TEST_F(WidenerRobustTest, RatesFromTheFirstNonEmptyBandOnStayFiniteAndAddTheCopy) {
  const int32_t frames = 40000;
  const std::vector<float> x = noise(frames, 62);
  for (float rate : {2021.0f, 2048.0f, 2500.0f, 4000.0f, 5999.0f, 6000.0f, 8000.0f}) {
    SCOPED_TRACE(rate);
    auto module = open(true, rate, 1024);
    module->setParameter(0, 1.0f);
    std::vector<float> o0, o1;
    render(*module, x, x, 1024, false, o0, o1);
    EXPECT_EQ(firstUnsound(o0), -1);
    EXPECT_EQ(firstUnsound(o1), -1);
    EXPECT_LT(peak(o0), 10.0f);
    EXPECT_NE(o0, o1);  // the band-passed copy is there
  }
}

// ------------------------------------------------------- subnormal numbers

TEST_F(WidenerRobustTest, NoOutputSampleIsSubnormal) {
  // A mono impulse decays through the subnormal range inside long calls; a
  // stereo signal of subnormal samples would pass straight through.
  for (int32_t call : {64, 2048, 8192}) {
    SCOPED_TRACE(call);
    auto module = open(true, 44100.0f, call);
    std::vector<float> x(3 * 8192, 0.0f), o0, o1;
    x[0] = 1.0f;
    render(*module, x, x, call, false, o0, o1);
    EXPECT_EQ(firstUnsound(o0), -1);
    EXPECT_EQ(firstUnsound(o1), -1);
    EXPECT_GT(peak(std::vector<float>(o0.begin() + 400, o0.end())), 0.0f);
  }
  const struct {
    float left, right;
    bool silent;  // both outputs 0
  } inputs[] = {
      {1e-39f, 1e-39f, true},   {-1e-40f, 3e-41f, true},  {1.4e-45f, 0.0f, true},
      {-1.1e-38f, 0.0f, true},  {1e-37f, 1e-37f, false},  {FLT_MIN, FLT_MIN, false},
  };
  for (const auto& c : inputs) {
    SCOPED_TRACE(testing::Message() << c.left << " " << c.right);
    auto module = open(false);
    std::vector<float> left(67, c.left), right(67, c.right), o0, o1;
    render(*module, left, right, 67, false, o0, o1);
    EXPECT_EQ(firstUnsound(o0), -1);
    EXPECT_EQ(firstUnsound(o1), -1);
    EXPECT_EQ(peak(o0) == 0.0f && peak(o1) == 0.0f, c.silent);
  }
}

TEST_F(WidenerRobustTest, AccumulatingNeverLeavesASubnormalSum) {
  // Width 1: each output is its input (x 0.99999999999987), so a normal
  // 3e-38 added onto -2.5e-38 in the host's buffer sums to a subnormal.
  auto module = open(false);
  std::vector<float> left(33, 3e-38f), right(33, 3e-38f), o0, o1;
  render(*module, left, right, 33, true, o0, o1, -2.5e-38f);
  EXPECT_EQ(firstUnsound(o0), -1);
  EXPECT_EQ(firstUnsound(o1), -1);
  EXPECT_EQ(peak(o0), 0.0f);
}

}  // namespace
