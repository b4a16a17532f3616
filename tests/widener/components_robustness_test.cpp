// The pieces behind the widener's robustness, on their own: the two sample
// guards, the band-pass with an empty band, and the parameterised effect's
// paths that a host cannot reach through the record alone (the editor's
// parameter changes, a program holding a wild amount).
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "effects/widener/dsp/band_pass_filter.h"
#include "effects/widener/module/widener_effect.h"
#include "framework/editor.h"
#include "framework/opcodes.h"
#include "dsp/sample_guard.h"
#include "tests/support/test_host.h"

namespace {

uint32_t bits(float x) {
  uint32_t b;
  std::memcpy(&b, &x, 4);
  return b;
}

float fromBits(uint32_t b) {
  float x;
  std::memcpy(&x, &b, 4);
  return x;
}

// ------------------------------------------------------------ sample guards

TEST(SampleGuardTest, KnownValues) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float tiny = std::numeric_limits<float>::denorm_min();
  const float largestSubnormal = fromBits(0x007FFFFFu);
  const struct {
    float in;
    float finite;  // finiteOrZero
    float flushed;  // flushSubnormal
  } cases[] = {
      {nan, 0.0f, nan},
      {-nan, 0.0f, -nan},
      {inf, 0.0f, inf},
      {-inf, 0.0f, -inf},
      {FLT_MAX, FLT_MAX, FLT_MAX},
      {-FLT_MAX, -FLT_MAX, -FLT_MAX},
      {1.0f, 1.0f, 1.0f},
      {-0.3f, -0.3f, -0.3f},
      {FLT_MIN, FLT_MIN, FLT_MIN},
      {-FLT_MIN, -FLT_MIN, -FLT_MIN},
      {largestSubnormal, largestSubnormal, 0.0f},
      {-largestSubnormal, -largestSubnormal, -0.0f},
      {tiny, tiny, 0.0f},
      {-tiny, -tiny, -0.0f},
      {0.0f, 0.0f, 0.0f},
      {-0.0f, -0.0f, -0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << bits(c.in));
    EXPECT_EQ(bits(sampleguard::finiteOrZero(c.in)), bits(c.finite));
    EXPECT_EQ(bits(sampleguard::flushSubnormal(c.in)), bits(c.flushed));
  }
}

TEST(SampleGuardTest, EveryExponentAgainstTheLibraryClassification) {
  const uint32_t mantissas[] = {0u, 1u, 0x400000u, 0x7FFFFFu, 0x123457u};
  for (uint32_t sign : {0u, 0x80000000u}) {
    for (uint32_t exponent = 0; exponent < 256; ++exponent) {
      for (uint32_t mantissa : mantissas) {
        const float x = fromBits(sign | (exponent << 23) | mantissa);
        SCOPED_TRACE(testing::Message() << std::hex << bits(x));
        const int kind = std::fpclassify(x);
        const float finite = sampleguard::finiteOrZero(x);
        const float flushed = sampleguard::flushSubnormal(x);
        if (kind == FP_NAN || kind == FP_INFINITE) {
          ASSERT_EQ(bits(finite), 0u);
        } else {
          ASSERT_EQ(bits(finite), bits(x));
        }
        if (kind == FP_SUBNORMAL) {
          ASSERT_EQ(bits(flushed), sign);
        } else {
          ASSERT_EQ(bits(flushed), bits(x));
        }
      }
    }
  }
}

// ------------------------------------------------------------ empty band

TEST(EmptyBandTest, TheBandIsEmptyExactlyBelow2021Hz) {
  // The upper edge becomes 0.495 x the rate below 6000 Hz; it is above the
  // lower edge of 1000 Hz from 1000 / 0.495 = 2020.2 Hz on.
  const struct {
    float rate;
    bool empty;
  } cases[] = {{1.0f, true},     {999.0f, true},    {1000.0f, true},  {1500.0f, true},
               {2020.0f, true},  {2021.0f, false},  {5000.0f, false}, {44100.0f, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    BandPassFilter filter(1, c.rate, 1000.0f, 3000.0f, 4);
    ASSERT_TRUE(filter.isValid());
    EXPECT_EQ(filter.passesNothing(), c.empty);
    std::vector<float> x(5000, 0.0f);
    x[0] = 1.0f;
    for (std::size_t i = 1; i < x.size(); i += 97) x[i] = 0.5f;
    float* io[1] = {x.data()};
    filter.process(io, io, 5000);
    bool silent = true;
    bool finite = true;
    for (float v : x) {
      silent = silent && v == 0.0f;
      finite = finite && std::isfinite(v);
    }
    EXPECT_TRUE(finite);
    EXPECT_EQ(silent, c.empty);
  }
}

TEST(EmptyBandTest, EveryWholeRateFromOneHertzGivesFiniteOutput) {
  std::vector<float> x(4000);
  uint32_t seed = 5;
  for (float& v : x) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<float>(static_cast<int32_t>(seed) / 2147483648.0);
  }
  for (int rate = 1; rate <= 6100; ++rate) {
    BandPassFilter filter(1, static_cast<float>(rate), 1000.0f, 3000.0f, 4);
    std::vector<float> y(x);
    float* io[1] = {y.data()};
    filter.process(io, io, static_cast<int32_t>(y.size()));
    for (float v : y) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 100.0f) << rate;
  }
}

// ------------------------------------------------------------ the effect

// Remembers the values the effect hands its editor.
class ValueEditor : public Editor {
 public:
  explicit ValueEditor(Effect* owner) : Editor(owner) {}
  void setParameter(int32_t, float value) override { values.push_back(value); }
  std::vector<float> values;
};

class EditedWidener : public WidenerEffect {
 public:
  EditedWidener() : WidenerEffect(TestHost::callback) {}
  ValueEditor* recorder = nullptr;

 protected:
  void createEditor() override { recorder = new ValueEditor(this); }
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

TEST(RobustEffectTest, EditorChangesAreClampedAndNonFiniteOnesIgnored) {
  // setParameterAndNotify is the editor's way in: the table, the editor and
  // the host all see the value the parameter took.
  const struct {
    float sent;
    bool taken;
    float stored;
  } cases[] = {{kNaN, false, 0.25f}, {kInf, false, 0.25f}, {-kInf, false, 0.25f},
               {1.5f, true, 1.0f},   {-3.0f, true, 0.0f},  {0.75f, true, 0.75f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    EditedWidener effect;
    ASSERT_TRUE(effect.initialize());
    effect.setParameterValue(0, 0.25f);
    effect.recorder->values.clear();
    TestHost::current().clearCalls();
    effect.setParameterAndNotify(0, c.sent);
    EXPECT_EQ(effect.getParameterValue(0), c.stored);
    const std::vector<HostRequest> notified = TestHost::current().callsWithOpcode(kParameterChanged);
    EXPECT_EQ(notified.size(), c.taken ? 1u : 0u);
    if (c.taken) {
      ASSERT_FALSE(notified.empty());
      EXPECT_EQ(notified.back().opt, c.stored);
      ASSERT_EQ(effect.recorder->values.size(), 1u);
      EXPECT_EQ(effect.recorder->values[0], c.stored);
    } else {
      EXPECT_TRUE(effect.recorder->values.empty());
    }
  }
}

TEST(RobustEffectTest, OtherIndexesTakeTheSameRule) {
  EditedWidener effect;
  ASSERT_TRUE(effect.initialize());
  effect.setParameterValue(1, 0.5f);
  effect.setParameterValue(1, kNaN);
  EXPECT_EQ(effect.getParameterValue(1), 0.5f);
  effect.setParameterValue(1, 7.0f);
  EXPECT_EQ(effect.getParameterValue(1), 1.0f);
}

TEST(RobustEffectTest, AProgramHoldingAWildAmountLoadsNoWildValue) {
  // Program memory is written from the table or from checked state blocks;
  // should a program still hold a wild amount, loading it keeps the
  // parameter's value (not finite) or clamps it.
  const struct {
    float held;
    float after;
  } cases[] = {{kNaN, 0.25f}, {-kInf, 0.25f}, {4.2e19f, 1.0f}, {-1.0e29f, 0.0f}, {0.75f, 0.75f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.held);
    EditedWidener effect;
    ASSERT_TRUE(effect.initialize());
    effect.setParameterValue(0, 0.25f);
    std::memcpy(effect.programAddress(2), &c.held, 4);
    effect.recorder->values.clear();
    effect.setCurrentProgram(2);
    EXPECT_EQ(effect.getParameterValue(0), c.after);
    for (float v : effect.recorder->values) EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << v;
  }
}

TEST(RobustEffectTest, ABlockSizeBelowOneIsServedFrameByFrame) {
  // A host that announces 0 (or less) and then processes still gets every
  // frame, in pieces of one, without a rebuild.
  for (int32_t announced : {0, -5}) {
    SCOPED_TRACE(announced);
    WidenerEffect effect(nullptr);
    ASSERT_TRUE(effect.initialize());
    effect.changeBlockSize(announced);
    ASSERT_EQ(effect.ready, 1);
    BlockProcessor* block = effect.block;
    std::vector<float> a(10, 0.5f), b(10, 0.25f), c(10, 1.0f), d(10, 1.0f);
    float* in[2] = {a.data(), b.data()};
    float* out[2] = {c.data(), d.data()};
    // Width 1: each output is its input, apart from rounding.
    effect.processAccumulate(in, out, 10);
    for (int i = 0; i < 10; ++i) {
      ASSERT_NEAR(c[static_cast<std::size_t>(i)], 1.5f, 1e-6f) << i;
      ASSERT_NEAR(d[static_cast<std::size_t>(i)], 1.25f, 1e-6f) << i;
    }
    effect.processReplace(in, out, 10);
    for (int i = 0; i < 10; ++i) {
      ASSERT_NEAR(c[static_cast<std::size_t>(i)], 0.5f, 1e-6f) << i;
      ASSERT_NEAR(d[static_cast<std::size_t>(i)], 0.25f, 1e-6f) << i;
    }
    EXPECT_EQ(effect.block, block);
    EXPECT_EQ(effect.blockSize, announced);
  }
}

}  // namespace
