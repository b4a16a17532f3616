// The crossfeed kernel on its own: impulse responses against both tap
// tables, the dry path, symmetry, independence from how a stream is cut, and
// every vector path against the scalar formula bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

#include "effects/spatializer/dsp/crossfeed_filter.h"
#include "effects/spatializer/dsp/crossfeed_kernel.h"
#include "signals.h"
#include "tests/support/widest_path.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

using crossfeed::KernelPath;
using testsignal::Stereo;

namespace {

// Feeds the signal through the filter in place, one process call for each entry of calls, with the
// read position moved on by that many frames. The signal is taken by value, so the caller's input
// stays as it was and can serve again as the expected data. The entries must not add up to more
// than the signal's length, since nothing here checks it; frames beyond their sum would come back
// unfiltered.
Stereo runFilter(CrossfeedFilter& filter, Stereo signal, const std::vector<int32_t>& calls) {
  std::size_t at = 0;
  for (int32_t frames : calls) {
    filter.process(signal.left.data() + at, signal.right.data() + at, frames);
    at += static_cast<std::size_t>(frames);
  }
  return signal;
}

std::vector<int32_t> oneCall(std::size_t frames) { return {static_cast<int32_t>(frames)}; }

struct ImpulseCase {
  float amount;
  bool impulseLeft;
};

// The fixture holds nothing: each case builds its own filter, so no history passes from one case
// to the next.
class CrossfeedImpulse : public ::testing::TestWithParam<ImpulseCase> {};

}  // namespace

TEST_P(CrossfeedImpulse, FollowsBothTapTablesThenFallsSilent) {
  const ImpulseCase c = GetParam();
  CrossfeedFilter filter;
  ASSERT_TRUE(filter.isReady());
  filter.amount = c.amount;
  Stereo signal{std::vector<float>(200, 0.0f), std::vector<float>(200, 0.0f)};
  (c.impulseLeft ? signal.left : signal.right)[0] = 1.0f;
  const Stereo out = runFilter(filter, signal, oneCall(200));
  const std::vector<float>& same = c.impulseLeft ? out.left : out.right;
  const std::vector<float>& opposite = c.impulseLeft ? out.right : out.left;

  // Both gains are worked out in float and only then widened, so they carry the same float
  // rounding as the gains handed to the kernels further down. The sums below are then formed in
  // double and rounded to float once, which is what lets the test ask for exact equality.
  const double wet = c.amount * 0.5f;
  const double dry = 1.0f - c.amount;
  for (int n = 0; n < 200; ++n) {
    SCOPED_TRACE(n);
    if (n < crossfeed::kTapCount) {
      // The dry share comes in at frame 7 alone. For amount 0.8 the same side holds about 0.4
      // times its coefficient at each tap, plus about 0.2 at n = 7, while the opposite side never
      // gets a dry share.
      EXPECT_EQ(same[n], static_cast<float>((n == 7 ? dry : 0.0) + wet * directCoefficients[n]));
      EXPECT_EQ(opposite[n], static_cast<float>(0.0 + wet * crossCoefficients[n]));
    } else {
      EXPECT_EQ(same[n], 0.0f);
      EXPECT_EQ(opposite[n], 0.0f);
    }
  }
}

// At amount 1 the dry gain is 0, so the two tables are seen alone, once from each side; the
// smaller amounts add the dry sample to the sum.
INSTANTIATE_TEST_SUITE_P(Amounts, CrossfeedImpulse,
                         ::testing::Values(ImpulseCase{1.0f, true}, ImpulseCase{1.0f, false},
                                           ImpulseCase{0.8f, true}, ImpulseCase{0.25f, false},
                                           ImpulseCase{0.1f, true}));

TEST(CrossfeedFilter, AmountZeroIsTheInputDelayedBySevenSamples) {
  CrossfeedFilter filter;
  filter.amount = 0.0f;
  const Stereo in{testsignal::noise(3000, 1), testsignal::noise(3000, 2)};
  // The first call is shorter than the delay: input frames 0 to 4 come out at frames 7 to 11,
  // inside the second call, so they can only come from the kept history.
  const Stereo out = runFilter(filter, in, {5, 1500, 1495});
  for (int n = 0; n < 3000; ++n) {
    SCOPED_TRACE(n);
    ASSERT_EQ(out.left[n], n < 7 ? 0.0f : in.left[n - 7]);
    ASSERT_EQ(out.right[n], n < 7 ? 0.0f : in.right[n - 7]);
  }
}

TEST(CrossfeedFilter, SwappingTheInputsSwapsTheOutputs) {
  const Stereo in{testsignal::noise(2500, 3), testsignal::noise(2500, 4)};
  CrossfeedFilter straight;
  CrossfeedFilter swapped;
  straight.amount = swapped.amount = 0.7f;
  const Stereo a = runFilter(straight, in, oneCall(2500));
  const Stereo b = runFilter(swapped, Stereo{in.right, in.left}, oneCall(2500));
  EXPECT_TRUE(testsignal::sameBits(a.left, b.right));
  EXPECT_TRUE(testsignal::sameBits(a.right, b.left));

  // Equal inputs must give equal outputs, so neither channel may be summed in a way of its own.
  CrossfeedFilter mono;
  mono.amount = 0.7f;
  const Stereo m = runFilter(mono, Stereo{in.left, in.left}, oneCall(2500));
  EXPECT_TRUE(testsignal::sameBits(m.left, m.right));
}

// The history carries across calls and across the 1024-frame inner blocks,
// so any division of the stream gives the samples of the whole-stream formula.
TEST(CrossfeedFilter, StreamGivesTheSameSamplesHoweverItIsCut) {
  const std::size_t frames = 5000;
  const Stereo in{testsignal::noise(frames, 5), testsignal::noise(frames, 6)};
  const Stereo reference = testsignal::referenceCrossfeed(in.left, in.right, 0.6f);
  // Each row adds up to 5000, as runFilter needs to cover the whole stream. The sizes lie on and
  // next to the 1024-frame block, and the last row has calls shorter than the tap count and an
  // empty call in mid-stream.
  const std::vector<std::vector<int32_t>> divisions = {
      {5000},
      {1, 7, 1024, 1025, 2943},
      {1, 7, 1024, 2048, 1920},
      {2049, 2049, 902},
      {42, 1, 43, 0, 44, 1023, 3847},
  };
  for (const std::vector<int32_t>& calls : divisions) {
    SCOPED_TRACE(::testing::PrintToString(calls));
    CrossfeedFilter filter;
    filter.amount = 0.6f;
    const Stereo out = runFilter(filter, in, calls);
    EXPECT_EQ(testsignal::firstDifference(out.left, reference.left), -1);
    EXPECT_EQ(testsignal::firstDifference(out.right, reference.right), -1);
  }
}

TEST(CrossfeedFilter, ZeroFramesChangeNeitherBuffersNorHistory) {
  CrossfeedFilter touched;
  CrossfeedFilter untouched;
  touched.amount = untouched.amount = 0.9f;
  Stereo in{testsignal::noise(300, 7), testsignal::noise(300, 8)};
  // The returned samples are dropped; the call is made for the history it leaves in the filter.
  // Both filters have then seen the same 100 frames and differ only by the empty call.
  runFilter(touched, Stereo{in.left, in.right}, {100});
  runFilter(untouched, Stereo{in.left, in.right}, {100});
  float marker[2] = {1234.5f, -678.25f};
  touched.process(&marker[0], &marker[1], 0);
  EXPECT_EQ(marker[0], 1234.5f);
  EXPECT_EQ(marker[1], -678.25f);
  // The stream goes on at frame 100, where the first outputs still depend on earlier input, so a
  // history shifted or cleared by the empty call would show here.
  const Stereo rest{std::vector<float>(in.left.begin() + 100, in.left.end()),
                    std::vector<float>(in.right.begin() + 100, in.right.end())};
  const Stereo a = runFilter(touched, rest, {200});
  const Stereo b = runFilter(untouched, rest, {200});
  EXPECT_TRUE(testsignal::sameBits(a.left, b.left));
  EXPECT_TRUE(testsignal::sameBits(a.right, b.right));
}

// ---- the vector paths against the scalar formula ----

namespace {

std::vector<KernelPath> vectorPaths() {
  return {KernelPath::kSse2, KernelPath::kAvx2Fma, KernelPath::kAvx512};
}

// Inputs that stress the rounding: ordinary noise, values that differ wildly
// in magnitude, subnormals and signed zeros.
std::vector<float> hardSamples(std::size_t frames, uint32_t seed) {
  std::vector<float> x = testsignal::noise(frames, seed);
  for (std::size_t i = 0; i < frames; ++i) {
    switch (i % 11) {
      case 3: x[i] *= 3.0e30f; break;
      // The factor runs from 0 to 6, so this gives the smallest subnormals and at times a plain
      // zero: i = 5 gives five times denorm_min, i = 49 gives 0.
      case 5: x[i] = std::numeric_limits<float>::denorm_min() * static_cast<float>(i % 7); break;
      case 7: x[i] = -0.0f; break;
      case 9: x[i] *= 1.0e-30f; break;
      default: break;
    }
  }
  return x;
}

}  // namespace

TEST(CrossfeedPaths, EveryVectorPathMatchesTheScalarFormulaBitForBit) {
  const int32_t history = crossfeed::kTapCount - 1;
  // Every remainder after the widest path's sixteen-frame passes (0 to 15),
  // each with and without passes before it; its 24- and 32-frame passes
  // and the 256-frame chunks the latter widen, one, several and a part
  // after them; and the inner block's sizes.
  const std::vector<int32_t> counts = {0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,
                                       12,  13,  14,  15,  16,  17,  18,  23,  24,  25,  31,  32,
                                       33,  39,  47,  56,  63,  64,  95,  255, 256, 257, 288, 311,
                                       512, 545, 1023, 1024};
  const float amounts[] = {1.0f, 0.8f, 0.1f, 0.0f, 0.37f};
  int pathsRun = 0;
  for (KernelPath path : vectorPaths()) {
    const crossfeed::FrameKernel kernel = crossfeed::frameKernel(path);
    if (kernel == nullptr) {
      std::printf("[  NOTE    ] path %s not available on this processor\n", crossfeed::pathName(path));
      continue;
    }
    ++pathsRun;
    for (int32_t count : counts) {
      for (float amount : amounts) {
        for (uint32_t seed : {11u, 12u}) {
          SCOPED_TRACE(::testing::Message() << crossfeed::pathName(path) << " count " << count
                                            << " amount " << amount << " seed " << seed);
          const std::vector<float> left = seed == 11u ? testsignal::noise(history + count, seed)
                                                      : hardSamples(history + count, seed);
          const std::vector<float> right = hardSamples(history + count, seed + 100u);
          // Guard samples past the end catch a path that writes too far.
          std::vector<float> expectedLeft(count + 4, 99.0f), expectedRight(count + 4, 99.0f);
          std::vector<float> actualLeft(count + 4, 99.0f), actualRight(count + 4, 99.0f);
          crossfeed::computeFramesScalar(left.data() + history, right.data() + history,
                                         expectedLeft.data(), expectedRight.data(), count,
                                         1.0f - amount, amount * 0.5f);
          kernel(left.data() + history, right.data() + history, actualLeft.data(),
                 actualRight.data(), count, 1.0f - amount, amount * 0.5f);
          ASSERT_EQ(testsignal::firstDifference(actualLeft, expectedLeft), -1);
          ASSERT_EQ(testsignal::firstDifference(actualRight, expectedRight), -1);
        }
      }
    }
  }
  EXPECT_GE(pathsRun, 1) << "no vector path was exercised";
}

TEST(CrossfeedPaths, FilterGivesTheSameStreamOnEveryPath) {
  const std::size_t frames = 4100;
  const Stereo in{testsignal::noise(frames, 21), hardSamples(frames, 22)};
  CrossfeedFilter scalar;
  ASSERT_TRUE(scalar.selectPath(KernelPath::kScalar));
  scalar.amount = 0.55f;
  const Stereo expected = runFilter(scalar, in, {3, 1029, 2048, 1020});
  for (KernelPath path : vectorPaths()) {
    CrossfeedFilter filter;
    if (!filter.selectPath(path)) continue;
    SCOPED_TRACE(crossfeed::pathName(path));
    filter.amount = 0.55f;
    const Stereo out = runFilter(filter, in, {3, 1029, 2048, 1020});
    EXPECT_EQ(testsignal::firstDifference(out.left, expected.left), -1);
    EXPECT_EQ(testsignal::firstDifference(out.right, expected.right), -1);
  }
}

#if defined(__i386__) || defined(__x86_64__)
// The processor's own answers, read here from its feature bits, with the
// system saving the registers concerned (OSXSAVE, leaf 1 ECX bit 27, and
// the bits of XCR0).
unsigned savedRegisterStates() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & (1u << 27))) return 0;
  unsigned low = 0, high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return low;
}

// FMA (leaf 1, ECX bit 12) and AVX2 (leaf 7, EBX bit 5), the SSE and AVX
// states saved (XCR0 bits 1 and 2).
bool processorRunsAvx2AndFma() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  if (!(c & (1u << 12)) || (savedRegisterStates() & 6u) != 6u) return false;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return (b & (1u << 5)) != 0;
}

// AVX-512F (leaf 7, EBX bit 16) and VL (bit 31), the mask and 512-bit
// states saved as well (XCR0 bits 5 to 7).
bool processorRunsAvx512() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if ((savedRegisterStates() & 0xe6u) != 0xe6u) return false;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return (b & (1u << 16)) != 0 && (b & (1u << 31)) != 0;
}

// The wide paths are offered exactly where the processor runs them: never
// where they would fault, and not left out where they run.
TEST(CrossfeedPaths, TheWidePathsAreOfferedExactlyWhereTheProcessorRunsThem) {
  EXPECT_EQ(crossfeed::pathSupported(KernelPath::kAvx2Fma), processorRunsAvx2AndFma());
  EXPECT_EQ(crossfeed::pathSupported(KernelPath::kAvx512), processorRunsAvx512());
  EXPECT_TRUE(crossfeed::pathSupported(KernelPath::kSse2));
}

// Without a limit a new filter takes the widest path the processor runs;
// with one, the widest that the limit allows. One row per limit.
TEST(CrossfeedPaths, ANewFilterTakesTheWidestPathItMay) {
  struct Row {
    const char* limit;  // null: the variable not set
    KernelPath widest;
  };
  const Row rows[] = {{nullptr, KernelPath::kAvx512},   {"avx-512", KernelPath::kAvx512},
                      {"avx2+fma", KernelPath::kAvx2Fma}, {"sse2", KernelPath::kSse2},
                      {"scalar", KernelPath::kScalar},   {"avx512", KernelPath::kAvx512},
                      {"", KernelPath::kAvx512}};
  const bool runs[] = {true, true, processorRunsAvx2AndFma(), processorRunsAvx512()};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.limit == nullptr ? "no limit" : row.limit);
    std::unique_ptr<ScopedWidestPath> limit;
    if (row.limit != nullptr) {
      limit = std::make_unique<ScopedWidestPath>(crossfeed::kWidestPathVariable, row.limit);
    }
    int32_t expected = static_cast<int32_t>(row.widest);
    while (!runs[expected]) --expected;
    EXPECT_EQ(crossfeed::widestAllowedPath(), row.widest);
    EXPECT_EQ(crossfeed::fastestPath(), static_cast<KernelPath>(expected));
    CrossfeedFilter filter;
    EXPECT_EQ(filter.path(), static_cast<KernelPath>(expected));
  }
}
#endif

TEST(CrossfeedPaths, NewFilterUsesTheFastestPathOfThisProcessor) {
  CrossfeedFilter filter;
  EXPECT_EQ(filter.path(), crossfeed::fastestPath());
  // The plain path runs everywhere, and the path chosen is one that runs
  // here: the tests that go over every supported path never go over none.
  EXPECT_TRUE(crossfeed::pathSupported(KernelPath::kScalar));
  EXPECT_TRUE(crossfeed::pathSupported(crossfeed::fastestPath()));
  EXPECT_TRUE(filter.selectPath(KernelPath::kScalar));
  std::printf("[  NOTE    ] fastest crossfeed path here: %s\n",
              crossfeed::pathName(crossfeed::fastestPath()));
}
