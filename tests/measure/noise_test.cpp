// measure::Lcg: the benchmarks' inputs, the module comparison's signals and
// call sizes, and the host's bench noise all follow its exact sequence, so
// every reading is checked bit for bit against the recurrence and scaling
// written out here on their own.
#include "measure/noise.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

uint32_t step(uint32_t state) { return state * 1664525u + 1013904223u; }

struct Scaling {
  const char* name;
  float (measure::Lcg::*read)();
  float (*expected)(uint32_t state);
  float lowest;
  float highest;  // inclusive
};

const Scaling kScalings[] = {
    {"unit", &measure::Lcg::unit, [](uint32_t s) { return static_cast<float>(s >> 8) * 0x1p-24f; }, 0.0f,
     1.0f - 0x1p-24f},
    {"plusMinusOne", &measure::Lcg::plusMinusOne,
     [](uint32_t s) { return static_cast<float>(static_cast<int32_t>(s >> 8) - 0x800000) * 0x1p-23f; }, -1.0f,
     1.0f - 0x1p-23f},
    {"plusMinusHalf", &measure::Lcg::plusMinusHalf,
     [](uint32_t s) { return static_cast<float>(static_cast<int32_t>(s >> 9) - 0x400000) * 0x1p-23f; }, -0.5f,
     0.5f - 0x1p-23f},
    {"signedFraction", &measure::Lcg::signedFraction,
     [](uint32_t s) { return static_cast<float>(static_cast<double>(static_cast<int32_t>(s)) * 0x1p-32); },
     -0.5f, 0.5f},
};

const uint32_t kSeeds[] = {0u, 1u, 7u, 777u, 12345u, 0x2545F491u, 0xFFFFFFFFu};
constexpr int kReadings = 20000;

TEST(MeasureNoise, EveryScalingFollowsTheRecurrenceBitForBitAndStaysInItsRange) {
  for (const Scaling& scaling : kScalings) {
    for (uint32_t seed : kSeeds) {
      SCOPED_TRACE(testing::Message() << scaling.name << ", seed " << seed);
      measure::Lcg noise(seed);
      uint32_t state = seed;
      for (int i = 0; i < kReadings; ++i) {
        state = step(state);
        const float got = (noise.*scaling.read)();
        const float want = scaling.expected(state);
        ASSERT_EQ(std::memcmp(&got, &want, sizeof(float)), 0)
            << "reading " << i << ": " << got << " against " << want;
        ASSERT_GE(got, scaling.lowest) << "reading " << i;
        ASSERT_LE(got, scaling.highest) << "reading " << i;
      }
    }
  }
}

TEST(MeasureNoise, NextAndBelowFollowTheRecurrence) {
  for (int32_t n : {1, 3, 8, 64, 3000}) {
    SCOPED_TRACE(testing::Message() << "below " << n);
    measure::Lcg noise(12345u);
    uint32_t state = 12345u;
    for (int i = 0; i < kReadings; ++i) {
      state = step(state);
      if (i % 2 == 0) {
        ASSERT_EQ(noise.next(), state) << "reading " << i;
      } else {
        // The top 24 bits, reduced: the low bits repeat too soon to use.
        const int32_t got = noise.below(n);
        ASSERT_EQ(got, static_cast<int32_t>((state >> 8) % static_cast<uint32_t>(n))) << "reading " << i;
        ASSERT_GE(got, 0);
        ASSERT_LT(got, n);
      }
    }
  }
}

}  // namespace
