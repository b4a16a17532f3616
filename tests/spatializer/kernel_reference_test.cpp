// The crossfeed against its two kernels typed here a second time, by hand
// (not read from the module's coefficient header), on every kernel path, and on
// inputs built so that a changed order of the sums or a fused inexact
// product changes the rounded output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "effects/spatializer/dsp/crossfeed_filter.h"
#include "effects/spatializer/dsp/crossfeed_kernel.h"
#include "effects/spatializer/module/masked_parameter_table.h"
#include "effects/spatializer/module/spatializer_effect.h"
#include "tests/support/test_host.h"

using crossfeed::KernelPath;

namespace {

constexpr int kTaps = 43;

// Same-side and opposite-side kernels, indexed by the age of the sample.
const float kDirect[kTaps] = {
    -0.310192f,  0.370737f,  -0.246159f,  -0.0129202f, 0.327507f,  -0.378426f, 0.149412f,
    0.956812f,   0.518772f,  0.604891f,   0.950986f,   -0.898346f, -0.110631f, 0.326984f,
    -0.444968f,  -0.658467f, 0.210161f,   0.639306f,   -0.116384f, -0.200527f, -0.0597878f,
    0.122882f,   0.0650639f, 0.147746f,   -0.0754329f, -0.216547f, 0.187313f,  0.0984323f,
    0.0104979f,  -0.0408476f, -0.118461f, -0.126734f,  -0.0481478f, 0.0156141f, -0.0867092f,
    -0.006974f,  -0.0711878f, -0.0413697f, 0.04446f,   -0.0245956f, 0.0120083f, -0.0297858f,
    -0.0521666f};
const float kCross[kTaps] = {
    -0.00510523f, 0.00254097f, -0.00419431f, 0.00026036f, 0.00531f,     -0.00187702f,
    0.00211444f,  0.0008765f,  -0.0002955f,  -0.00073546f, 0.0103866f,  -0.00576851f,
    0.00282486f,  0.00558216f, -0.0153339f,  0.0140153f,  0.0005266f,   -0.00060743f,
    0.0202299f,   -0.00363543f, -0.00126406f, 0.152817f,  0.173429f,    0.108795f,
    0.226859f,    0.245287f,   0.0765215f,  -0.0252554f,  0.069552f,    0.0348446f,
    -0.102832f,   -0.0710538f, 0.061366f,   0.0622571f,   -0.00148164f, -0.016909f,
    0.0215808f,   0.0888231f,  0.0945801f,  0.0527915f,   0.0338018f,   0.0284569f,
    0.0274228f};

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::vector<KernelPath> availablePaths() {
  std::vector<KernelPath> paths;
  for (KernelPath path : {KernelPath::kScalar, KernelPath::kSse2, KernelPath::kAvx2Fma,
                           KernelPath::kAvx512}) {
    if (crossfeed::pathSupported(path)) paths.push_back(path);
  }
  return paths;
}

// Ways of forming one output: the rule (each tap's two products added
// together, then to the running sum, taps ascending; the dry and wet
// products added and rounded once), and wrong ways a faster
// implementation might take.
enum Variant { kRule, kSplitPair, kFusedWet, kTapsDescending, kTwoSums, kVariantCount };

float output(const std::vector<float>& same, const std::vector<float>& opposite, long n,
             float dry, float wet, Variant variant) {
  auto at = [](const std::vector<float>& x, long i) { return i < 0 ? 0.0 : static_cast<double>(x[static_cast<std::size_t>(i)]); };
  double sum = 0.0, odd = 0.0;
  for (int k = 0; k < kTaps; ++k) {
    const int j = variant == kTapsDescending ? kTaps - 1 - k : k;
    const double d = static_cast<double>(kDirect[j]) * at(same, n - j);
    const double c = static_cast<double>(kCross[j]) * at(opposite, n - j);
    if (variant == kSplitPair) {
      sum += d;
      sum += c;
    } else if (variant == kTwoSums && j % 2 == 1) {
      odd += d + c;
    } else {
      sum += d + c;
    }
  }
  if (variant == kTwoSums) sum += odd;
  const double dryTerm = static_cast<double>(dry) * at(same, n - 7);
  if (variant == kFusedWet) return static_cast<float>(std::fma(static_cast<double>(wet), sum, dryTerm));
  return static_cast<float>(dryTerm + static_cast<double>(wet) * sum);
}

struct Stream {
  std::vector<float> left, right;
};

Stream filtered(KernelPath path, float amount, Stream s, const std::vector<int32_t>& calls) {
  CrossfeedFilter filter;
  EXPECT_TRUE(filter.selectPath(path));
  filter.amount = amount;
  std::size_t at = 0;
  for (int32_t frames : calls) {
    filter.process(s.left.data() + at, s.right.data() + at, frames);
    at += static_cast<std::size_t>(frames);
  }
  return s;
}

// A unit impulse on one side: for n = 0..42 the same side gives
// wet x direct[n] (plus dry at n = 7), the other side wet x cross[n].
TEST(CrossfeedRules, ImpulseResponseFollowsTheTypedKernels) {
  for (KernelPath path : availablePaths()) {
    for (float amount : {1.0f, 0.6f, 0.25f}) {
      for (bool left : {true, false}) {
        SCOPED_TRACE(::testing::Message() << crossfeed::pathName(path) << " amount " << amount
                                          << (left ? " left" : " right"));
        Stream in{std::vector<float>(100, 0.0f), std::vector<float>(100, 0.0f)};
        (left ? in.left : in.right)[0] = 1.0f;
        const Stream out = filtered(path, amount, in, {100});
        const std::vector<float>& same = left ? out.left : out.right;
        const std::vector<float>& opposite = left ? out.right : out.left;
        const double wet = amount * 0.5f;
        const double dry = 1.0f - amount;
        for (int n = 0; n < 100; ++n) {
          const double direct = n < kTaps ? kDirect[n] : 0.0;
          const double cross = n < kTaps ? kCross[n] : 0.0;
          EXPECT_TRUE(sameBits(same[static_cast<std::size_t>(n)],
                               static_cast<float>((n == 7 ? dry : 0.0) + wet * direct)))
              << "same side, frame " << n;
          EXPECT_TRUE(sameBits(opposite[static_cast<std::size_t>(n)], static_cast<float>(wet * cross)))
              << "other side, frame " << n;
        }
      }
    }
  }
}

uint32_t nextRandom(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state;
}

float randomUnit(uint32_t& state) {
  return static_cast<float>(static_cast<int32_t>(nextRandom(state)) / 2147483648.0);
}

// Windows of 43 samples per channel, laid one after the other, each built
// so that the output at its last frame cancels. Half of them carry two large
// direct terms that cancel exactly, leaving small ones whose rounding
// depends on the order of the sum; the other half a dry term that the wet
// term cancels to within about 1e-15, where rounding the wet product on its
// own or not decides the last bits. Only windows where a wrong variant
// rounds differently are kept.
Stream cancellingStream(float amount, int windowsPerKind) {
  const float dry = 1.0f - amount;
  const float wet = amount * 0.5f;
  Stream s;
  uint32_t state = 12345u;
  const long n = kTaps - 1;
  for (int kind = 0; kind < 2; ++kind) {
    int kept = 0;
    for (int attempt = 0; attempt < 100000 && kept < windowsPerKind; ++attempt) {
      std::vector<float> l(kTaps, 0.0f), r(kTaps, 0.0f);  // index i is age 42 - i
      auto age = [](int j) { return static_cast<std::size_t>(42 - j); };
      Variant wrong = kFusedWet;
      if (kind == 0) {
        for (int i = 0; i < kTaps; ++i) {
          l[static_cast<std::size_t>(i)] = std::ldexp(randomUnit(state), -10);
          r[static_cast<std::size_t>(i)] = std::ldexp(randomUnit(state), -10);
        }
        // Ages j and j + 1 carry direct[j+1] * 2^k and -direct[j] * 2^k.
        int j = static_cast<int>(nextRandom(state) % 41);
        if (j == 6 || j == 7) j = 20;
        const int k = 20 + static_cast<int>(nextRandom(state) % 20);
        l[age(j)] = std::ldexp(kDirect[j + 1], k);
        l[age(j + 1)] = -std::ldexp(kDirect[j], k);
        wrong = kSplitPair;
      } else {
        // Age 7 carries v; two negative direct taps carry u1 and u2 so that
        // dry v + wet (direct[7] v + direct[j1] u1 + direct[j2] u2) is tiny.
        const int negative[] = {0, 2, 5, 11, 12, 14, 15};
        const int j1 = negative[nextRandom(state) % 7];
        int j2 = negative[nextRandom(state) % 7];
        if (j2 == j1) j2 = j1 == 11 ? 15 : 11;
        const double v = 0.5 + 0.5 * std::fabs(randomUnit(state));
        l[age(7)] = static_cast<float>(v);
        l[age(j1)] = static_cast<float>(-(dry * v + wet * kDirect[7] * v) / (wet * kDirect[j1]));
        const double rest = output(l, r, n, dry, wet, kRule);
        l[age(j2)] = static_cast<float>(-rest / (wet * kDirect[j2]));
      }
      bool differs = false;
      for (int variant = kSplitPair; variant < kVariantCount; ++variant) {
        if (kind == 1 && variant != wrong) continue;
        differs = differs || !sameBits(output(l, r, n, dry, wet, kRule),
                                       output(l, r, n, dry, wet, static_cast<Variant>(variant)));
      }
      if (!differs) continue;
      s.left.insert(s.left.end(), l.begin(), l.end());
      s.right.insert(s.right.end(), r.begin(), r.end());
      ++kept;
    }
  }
  return s;
}

TEST(CrossfeedRules, EveryPathRoundsCancellingSumsByTheRule) {
  const float amount = 0.6f;
  const float dry = 1.0f - amount;
  const float wet = amount * 0.5f;
  const Stream in = cancellingStream(amount, 60);
  ASSERT_EQ(in.left.size(), static_cast<std::size_t>(120 * kTaps));
  const long frames = static_cast<long>(in.left.size());

  // The inputs have the power to show each wrong variant.
  for (int variant = kSplitPair; variant < kVariantCount; ++variant) {
    int differences = 0;
    for (long n = 0; n < frames; ++n) {
      differences += !sameBits(output(in.left, in.right, n, dry, wet, kRule),
                               output(in.left, in.right, n, dry, wet, static_cast<Variant>(variant)));
    }
    EXPECT_GT(differences, 3) << "variant " << variant;
  }

  for (KernelPath path : availablePaths()) {
    for (const std::vector<int32_t>& calls :
         {std::vector<int32_t>{static_cast<int32_t>(frames)}, std::vector<int32_t>{7, 1030, 3, static_cast<int32_t>(frames) - 1040}}) {
      SCOPED_TRACE(::testing::Message() << crossfeed::pathName(path) << ", " << calls.size() << " calls");
      const Stream out = filtered(path, amount, in, calls);
      int mismatches = 0;
      for (long n = 0; n < frames && mismatches < 5; ++n) {
        const float expectedLeft = output(in.left, in.right, n, dry, wet, kRule);
        const float expectedRight = output(in.right, in.left, n, dry, wet, kRule);
        const std::size_t k = static_cast<std::size_t>(n);
        if (!sameBits(out.left[k], expectedLeft) || !sameBits(out.right[k], expectedRight)) {
          ++mismatches;
          ADD_FAILURE() << "frame " << n << ": " << out.left[k] << ", " << out.right[k]
                        << " expected " << expectedLeft << ", " << expectedRight;
        }
      }
    }
  }
  std::printf("[  NOTE    ] crossfeed paths checked:");
  for (KernelPath path : availablePaths()) std::printf(" %s", crossfeed::pathName(path));
  std::printf("\n");
}

// Processes one frame of the given input on both sides; answers the left
// output.
float processOneFrame(SpatializerEffect& effect, float input) {
  float a = input, b = input, c = 0.0f, d = 0.0f;
  float* in[2] = {&a, &b};
  float* out[2] = {&c, &d};
  effect.processReplace(in, out, 1);
  return c;
}

// After a frame of 1.0, a silent frame still shows it through the taps of
// age 1 when the block kept its history; a new block starts silent.
bool historyKept(SpatializerEffect& effect) { return processOneFrame(effect, 0.0f) != 0.0f; }

// A start of processing rebuilds the block only when the count of active
// inputs or of active outputs changed.
TEST(SpatializerRules, AStartRebuildsTheBlockWhenAChannelCountChanged) {
  struct Step {
    bool input1, output1;
    bool rebuilds;
    int32_t inputs, outputs;
  };
  const Step steps[] = {
      {true, true, false, 2, 2},   // as at the set-up
      {true, false, true, 2, 1},   // output pin 1 gone
      {true, false, false, 2, 1},  // unchanged
      {false, false, true, 1, 1},  // input pin 1 gone
      {false, true, true, 1, 2},   // output back
      {true, true, true, 2, 2},
      {true, true, false, 2, 2},
  };
  TestHost& host = TestHost::current();
  host.reset();  // every pin connected
  SpatializerEffect effect(TestHost::callback);
  ASSERT_TRUE(effect.initialize());
  effect.changeSampleRate(44100.0f);
  for (const Step& step : steps) {
    SCOPED_TRACE(::testing::Message() << "input 1 " << step.input1 << ", output 1 " << step.output1);
    processOneFrame(effect, 1.0f);
    host.setInputConnected(1, step.input1);
    host.setOutputConnected(1, step.output1);
    effect.startProcessing();
    EXPECT_EQ(historyKept(effect), !step.rebuilds);
    EXPECT_EQ(effect.activeInputs, step.inputs);
    EXPECT_EQ(effect.activeOutputs, step.outputs);
  }
  host.reset();
}

// Conversions from the normalized value: stepped records round
// x * stepCount + 0.5 down, continuous ones take min + (max - min) x, both
// in double precision and stored as single precision.
TEST(SpatializerTableRules, NormalizedValuesConvertByTheRecordsRange) {
  struct Row {
    float minimum, maximum, step, x;
    double expected;
  };
  const Row rows[] = {
      {-1.0f, 3.0f, 0.0f, 0.25f, 0.0},
      {-1.0f, 3.0f, 0.0f, 0.6f, -1.0 + 4.0 * static_cast<double>(0.6f)},
      {2.0f, 4.0f, 0.0f, 1.0f, 4.0},
      {0.0f, 2.0f, 0.5f, 0.125f, 0.5},     // 0.5 + 0.5 rounds up
      {0.0f, 2.0f, 0.5f, 0.0625f, 0.0},
      {0.0f, 2.0f, 0.5f, 0.375f, 1.0},     // 1.5 + 0.5
      {-10.0f, 10.0f, 5.0f, 0.625f, 5.0},  // floor(3.0) * 5 - 10
      {-10.0f, 10.0f, 5.0f, 0.3f, -5.0},   // floor(1.7) * 5 - 10
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.minimum << ".." << row.maximum << " step " << row.step
                                      << " x " << row.x);
    MaskedParameterTable table(1);
    table.define(0, 0.0f, row.minimum, row.maximum, row.step, "", "p", 1, 1, 4);
    table.setNormalized(0, row.x);
    EXPECT_EQ(table.getValue(0), static_cast<float>(row.expected));
  }
}

// Marking all sets the bit of every tracked record and of no other.
TEST(SpatializerTableRules, MarkAllMarksEveryTrackedRecord) {
  MaskedParameterTable table(4);
  table.define(0, 0.0f, 0.0f, 1.0f, 0.0f, "", "a", 1, 1, 4);
  table.define(1, 0.0f, 0.0f, 1.0f, 0.0f, "", "b", 1, 0, 4);
  table.define(2, 0.0f, 0.0f, 1.0f, 0.0f, "", "c", 1, 1, 4);
  table.define(3, 0.0f, 0.0f, 1.0f, 0.0f, "", "d", 1, 1, 400);
  EXPECT_EQ(table.changedMask, 0xDu);
  table.takeValue(0);
  table.takeValue(2);
  table.takeData(3, nullptr, 0, 0);
  EXPECT_EQ(table.changedMask, 0u);
  table.markAllChanged();
  EXPECT_EQ(table.changedMask, 0xDu);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(table.isChanged(i), i == 1 ? 0 : 1) << i;
}

}  // namespace
