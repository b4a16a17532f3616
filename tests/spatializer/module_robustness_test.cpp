// The spatializer against what hosts and files do throw at it, through main
// and the record (the real spatializer.dll in the Windows build): samples
// that are not finite, parameter values that are not finite or outside 0..1,
// and for ordinary input the written-out reference sample for sample, with a
// subnormal sample written as 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "effects/spatializer/dsp/crossfeed_kernel.h"
#include "framework/opcodes.h"
#include "signals.h"
#include "tests/support/module_under_test.h"
#include "tests/support/widest_path.h"

using testsignal::asReference;
using testsignal::isSubnormal;
using testsignal::Stereo;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class SpatializerRobustness : public ::testing::Test {
 protected:
  void SetUp() override { TestHost::current().reset(); }

  // A module set up for `rate` with block size `block`, amount `amount`.
  std::unique_ptr<ModuleUnderTest> module(float rate = 44100.0f, int32_t block = 1024,
                                          float amount = 1.0f) {
    auto m = std::make_unique<ModuleUnderTest>();
    EXPECT_NE(m->record(), nullptr) << m->error();
    if (m->record() == nullptr) return nullptr;
    m->setBlockSize(block);
    m->setSampleRate(rate);
    m->setParameter(0, amount);
    return m;
  }
};

// Renders `in` in calls whose sizes cycle through `calls`, replacing, or
// accumulating onto `out`.
void render(ModuleUnderTest& m, Stereo in, Stereo& out, const std::vector<int32_t>& calls,
            bool accumulate) {
  std::size_t at = 0;
  for (std::size_t k = 0; at < in.left.size(); ++k) {
    const std::size_t want = static_cast<std::size_t>(calls[k % calls.size()]);
    const int32_t n = static_cast<int32_t>(std::min(want, in.left.size() - at));
    m.processStereo(accumulate, in.left.data() + at, in.right.data() + at,
                    out.left.data() + at, out.right.data() + at, n);
    at += static_cast<std::size_t>(n);
  }
}

Stereo filled(std::size_t frames, float value) {
  return Stereo{std::vector<float>(frames, value), std::vector<float>(frames, value)};
}

// A sweep over the audible range plus noise, with stretches of tiny samples
// (normal ones whose filtered values are subnormal, and subnormal ones).
Stereo music(std::size_t frames, float rate, uint32_t seed) {
  Stereo s{testsignal::noise(frames, seed), testsignal::noise(frames, seed + 7u)};
  double phase = 0.0;
  for (std::size_t i = 0; i < frames; ++i) {
    const double f = 20.0 * std::pow(1000.0, static_cast<double>(i) / frames);
    phase += 2.0 * 3.14159265358979 * std::min(f, 0.45 * rate) / rate;
    s.left[i] = static_cast<float>(0.6 * std::sin(phase)) + 0.3f * s.left[i];
  }
  for (std::size_t i = frames / 5; i < frames / 5 + frames / 10; ++i) {
    s.left[i] *= 1e-37f;
    s.right[i] *= 2e-39f;
  }
  return s;
}

}  // namespace

// ------------------------------------------------- valid input

struct ValidCase {
  float rate;
  float amount;
  bool accumulate;
};

// Ordinary input and amounts within 0..1 at rates from 2021 Hz, in odd call
// sizes (single frames among them): every output sample is the reference's
// (added to what the buffer held when accumulating), except that a
// subnormal one is 0. On every kernel path this processor runs, the module
// kept to it through the variable its filters read.
TEST_F(SpatializerRobustness, ValidInputGivesTheReferenceWithSubnormalsWrittenAsZero) {
  std::vector<ValidCase> cases;
  for (float rate : {2021.0f, 44100.0f, 96000.0f}) {
    for (float amount : {1.0f, 0.5f, 0.1f, 0.05f}) {
      for (bool accumulate : {false, true}) cases.push_back({rate, amount, accumulate});
    }
  }
  const std::size_t frames = 9000;
  int pathsRun = 0;
  for (crossfeed::KernelPath path : {crossfeed::KernelPath::kScalar, crossfeed::KernelPath::kSse2,
                                     crossfeed::KernelPath::kAvx2Fma,
                                     crossfeed::KernelPath::kAvx512}) {
    if (!crossfeed::pathSupported(path)) continue;
    ++pathsRun;
    const ScopedWidestPath limit(crossfeed::kWidestPathVariable, crossfeed::pathName(path));
    for (const ValidCase& c : cases) {
      SCOPED_TRACE(::testing::Message() << crossfeed::pathName(path) << " rate " << c.rate
                                        << " amount " << c.amount
                                        << (c.accumulate ? " accumulating" : " replacing"));
      std::unique_ptr<ModuleUnderTest> m = module(c.rate, 2048, c.amount);
      ASSERT_NE(m, nullptr);
      const Stereo in = music(frames, c.rate, 51);
      const Stereo onto{testsignal::noise(frames, 61), testsignal::noise(frames, 62)};
      Stereo out = c.accumulate ? onto : filled(frames, -12345.0f);
      render(*m, in, out, {511, 1, 2048, 1024, 77, 2, 3, 13}, c.accumulate);

      const float amount = c.amount < 0.1 ? 0.0f : c.amount;
      const Stereo reference = testsignal::referenceCrossfeed(in.left, in.right, amount);
      int subnormals = 0;
      for (std::size_t i = 0; i < frames; ++i) {
        float wantLeft = reference.left[i];
        float wantRight = reference.right[i];
        subnormals += isSubnormal(wantLeft) + isSubnormal(wantRight);
        if (c.accumulate) {
          wantLeft += onto.left[i];
          wantRight += onto.right[i];
        }
        ASSERT_TRUE(asReference(out.left[i], wantLeft))
            << "left " << i << ": " << out.left[i] << ", reference " << wantLeft;
        ASSERT_TRUE(asReference(out.right[i], wantRight))
            << "right " << i << ": " << out.right[i] << ", reference " << wantRight;
      }
      EXPECT_GT(subnormals, 0);
    }
  }
  EXPECT_GE(pathsRun, 2);
}

// ------------------------------------------------- non-finite samples

struct BadSample {
  bool left;
  float value;
  std::size_t frame;
  bool accumulate;
};

// One sample that is not finite on either input: the outputs are exactly
// those of an instance fed 0 in its place, and finite throughout.
TEST_F(SpatializerRobustness, ANonFiniteSampleIsTakenAsSilence) {
  std::vector<BadSample> cases;
  for (bool left : {true, false}) {
    for (float value : {kNaN, kInf, -kInf}) {
      for (std::size_t frame : {3u, 1500u, 2047u}) {
        for (bool accumulate : {false, true}) cases.push_back({left, value, frame, accumulate});
      }
    }
  }
  const std::size_t frames = 4000;
  for (const BadSample& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.left ? "left " : "right ") << c.value << " at "
                                      << c.frame << (c.accumulate ? " accumulating" : ""));
    std::unique_ptr<ModuleUnderTest> bad = module(44100.0f, 1024, 0.6f);
    std::unique_ptr<ModuleUnderTest> clean = module(44100.0f, 1024, 0.6f);
    ASSERT_TRUE(bad != nullptr && clean != nullptr);
    Stereo withZero = music(frames, 44100.0f, 9);
    Stereo withBad = withZero;
    (c.left ? withZero.left : withZero.right)[c.frame] = 0.0f;
    (c.left ? withBad.left : withBad.right)[c.frame] = c.value;
    const Stereo onto{testsignal::noise(frames, 5), testsignal::noise(frames, 6)};
    Stereo outBad = c.accumulate ? onto : filled(frames, -12345.0f);
    Stereo outClean = outBad;
    render(*bad, withBad, outBad, {1024}, c.accumulate);
    render(*clean, withZero, outClean, {1024}, c.accumulate);
    for (std::size_t i = 0; i < frames; ++i) {
      ASSERT_TRUE(std::isfinite(outBad.left[i]) && std::isfinite(outBad.right[i])) << i;
    }
    EXPECT_EQ(testsignal::firstDifference(outBad.left, outClean.left), -1);
    EXPECT_EQ(testsignal::firstDifference(outBad.right, outClean.right), -1);
  }
}

// ------------------------------------------------- parameter values

struct ParameterValue {
  float value;
  bool kept;
  float clamped;
};

// The amount ignores a value that is not finite and clamps a finite one to
// 0..1: getParameter answers that, and the sound is that of an instance set
// to it.
TEST_F(SpatializerRobustness, AmountKeepsItsValueWhenNotFiniteAndIsClampedOtherwise) {
  const ParameterValue values[] = {
      {kNaN, true, 0.0f},     {kInf, true, 0.0f},     {-kInf, true, 0.0f},
      {1e30f, false, 1.0f},   {-1e30f, false, 0.0f},  {-1.0f, false, 0.0f},
      {2.0f, false, 1.0f},
  };
  const std::size_t frames = 3000;
  for (const ParameterValue& v : values) {
    SCOPED_TRACE(v.value);
    std::unique_ptr<ModuleUnderTest> bad = module(44100.0f, 1024, 0.6f);
    std::unique_ptr<ModuleUnderTest> clean = module(44100.0f, 1024, 0.6f);
    ASSERT_TRUE(bad != nullptr && clean != nullptr);
    const Stereo in = music(frames, 44100.0f, 12);
    Stereo outBad = filled(frames, -12345.0f);
    Stereo outClean = outBad;
    // Half the stream, the value, the other half.
    Stereo first{std::vector<float>(in.left.begin(), in.left.begin() + 1500),
                 std::vector<float>(in.right.begin(), in.right.begin() + 1500)};
    Stereo second{std::vector<float>(in.left.begin() + 1500, in.left.end()),
                  std::vector<float>(in.right.begin() + 1500, in.right.end())};
    Stereo headBad = filled(1500, 0.0f), headClean = headBad;
    render(*bad, first, headBad, {512}, false);
    render(*clean, first, headClean, {512}, false);
    bad->setParameter(0, v.value);
    if (!v.kept) clean->setParameter(0, v.clamped);
    const float expected = v.kept ? 0.6f : v.clamped;
    EXPECT_EQ(bad->getParameter(0), expected);
    EXPECT_EQ(bad->text(kQueryParameterText, 0), clean->text(kQueryParameterText, 0));
    Stereo tailBad = filled(1500, 0.0f), tailClean = tailBad;
    render(*bad, second, tailBad, {512}, false);
    render(*clean, second, tailClean, {512}, false);
    for (std::size_t i = 0; i < tailBad.left.size(); ++i) {
      ASSERT_TRUE(std::isfinite(tailBad.left[i]) && std::isfinite(tailBad.right[i])) << i;
    }
    EXPECT_EQ(testsignal::firstDifference(tailBad.left, tailClean.left), -1);
    EXPECT_EQ(testsignal::firstDifference(tailBad.right, tailClean.right), -1);
  }
}

#if defined(__SSE2__)
// The processor's flush-to-zero setting is the module's for the length of a
// call only: the host thread has its own setting back afterwards, whether it
// kept subnormal results or flushed them itself, replacing or accumulating.
TEST_F(SpatializerRobustness, ProcessingLeavesTheHostThreadsFloatingPointSettingAsItWas) {
  const unsigned original = _mm_getcsr();
  const std::size_t frames = 3000;
  for (unsigned setting : {original & ~0x8040u, original | 0x8000u}) {
    for (bool accumulate : {false, true}) {
      SCOPED_TRACE(::testing::Message() << std::hex << setting << (accumulate ? " accumulating" : ""));
      std::unique_ptr<ModuleUnderTest> m = module();
      ASSERT_NE(m, nullptr);
      Stereo in = music(frames, 44100.0f, 2);
      in.left[100] = kInf;  // also through the look at large input
      Stereo out = filled(frames, 0.0f);
      _mm_setcsr(setting);
      render(*m, in, out, {1024}, accumulate);
      const unsigned after = _mm_getcsr();
      _mm_setcsr(original);
      // The exception flags (the low six bits) may have been raised.
      EXPECT_EQ(after & ~0x3fu, setting & ~0x3fu);
    }
  }
}
#endif
