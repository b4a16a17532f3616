// The per-sample guards the three modules share, on bit patterns typed in:
// what each one makes of zeros, normal numbers, subnormals, infinities and
// NaN. The three output guards differ only in what they do with a value that
// is not finite, and each module's output depends on its own choice, so the
// table pins all three side by side. The four-lane forms must give the bits
// of the scalar ones.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "dsp/sample_guard.h"

namespace {

uint32_t bits(float x) {
  uint32_t b;
  std::memcpy(&b, &x, sizeof(b));
  return b;
}

float fromBits(uint32_t b) {
  float x;
  std::memcpy(&x, &b, sizeof(x));
  return x;
}

struct GuardCase {
  uint32_t in;
  uint32_t finiteOrZero;
  uint32_t normalOrZero;
  uint32_t normalOrSignedZero;
  uint32_t flushSubnormal;
};

// Quiet NaN only: a signalling one may come back quiet from any float
// return on the 32-bit build, guard or no guard.
const GuardCase kCases[] = {
    {0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u},  // +0
    {0x80000000u, 0x80000000u, 0x80000000u, 0x80000000u, 0x80000000u},  // -0
    {0x3f800000u, 0x3f800000u, 0x3f800000u, 0x3f800000u, 0x3f800000u},  // 1
    {0xbe99999au, 0xbe99999au, 0xbe99999au, 0xbe99999au, 0xbe99999au},  // -0.3
    {0x00800000u, 0x00800000u, 0x00800000u, 0x00800000u, 0x00800000u},  // smallest normal
    {0x80800000u, 0x80800000u, 0x80800000u, 0x80800000u, 0x80800000u},  // its negative
    {0x7f7fffffu, 0x7f7fffffu, 0x7f7fffffu, 0x7f7fffffu, 0x7f7fffffu},  // largest finite
    {0xff7fffffu, 0xff7fffffu, 0xff7fffffu, 0xff7fffffu, 0xff7fffffu},  // its negative
    {0x007fffffu, 0x007fffffu, 0x00000000u, 0x00000000u, 0x00000000u},  // largest subnormal
    {0x80000001u, 0x80000001u, 0x80000000u, 0x80000000u, 0x80000000u},  // -smallest subnormal
    {0x7f800000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x7f800000u},  // +infinity
    {0xff800000u, 0x00000000u, 0x00000000u, 0x80000000u, 0xff800000u},  // -infinity
    {0x7fc00000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x7fc00000u},  // NaN
    {0xffc00001u, 0x00000000u, 0x00000000u, 0x80000000u, 0xffc00001u},  // NaN, sign set
};

TEST(SampleGuardTest, EachGuardOnTypedInBitPatterns) {
  for (const GuardCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.in);
    const float x = fromBits(c.in);
    EXPECT_EQ(bits(sampleguard::finiteOrZero(x)), c.finiteOrZero);
    EXPECT_EQ(bits(sampleguard::normalOrZero(x)), c.normalOrZero);
    EXPECT_EQ(bits(sampleguard::normalOrSignedZero(x)), c.normalOrSignedZero);
    EXPECT_EQ(bits(sampleguard::flushSubnormal(x)), c.flushSubnormal);
    EXPECT_EQ(sampleguard::isFinite(x), c.finiteOrZero == c.in);
  }
}

#if defined(__SSE2__)

TEST(SampleGuardTest, FourLaneFormsGiveTheScalarBits) {
  constexpr size_t kCount = sizeof(kCases) / sizeof(kCases[0]);
  // Every case in every lane: four consecutive cases per vector, starting at
  // each case in turn.
  for (size_t start = 0; start < kCount; ++start) {
    alignas(16) uint32_t in[4];
    for (size_t lane = 0; lane < 4; ++lane) in[lane] = kCases[(start + lane) % kCount].in;
    const __m128 v = _mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(in)));
    alignas(16) uint32_t finite[4], normal[4], signedZero[4], flushed[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(finite),
                    _mm_castps_si128(sampleguard::finiteOrZeroFour(v)));
    _mm_store_si128(reinterpret_cast<__m128i*>(normal),
                    _mm_castps_si128(sampleguard::normalOrZeroFour(v)));
    _mm_store_si128(reinterpret_cast<__m128i*>(signedZero),
                    _mm_castps_si128(sampleguard::normalOrSignedZeroFour(v)));
    _mm_store_si128(reinterpret_cast<__m128i*>(flushed),
                    _mm_castps_si128(sampleguard::flushSubnormalFour(v)));
    for (size_t lane = 0; lane < 4; ++lane) {
      const GuardCase& c = kCases[(start + lane) % kCount];
      SCOPED_TRACE(testing::Message() << std::hex << c.in << " in lane " << lane);
      EXPECT_EQ(finite[lane], c.finiteOrZero);
      EXPECT_EQ(normal[lane], c.normalOrZero);
      EXPECT_EQ(signedZero[lane], c.normalOrSignedZero);
      EXPECT_EQ(flushed[lane], c.flushSubnormal);
    }
  }
}

#endif

TEST(SampleGuardTest, AFiniteSampleOfADoubleIsTheConversionWithinTheFloatRange) {
  const double largest = static_cast<double>(FLT_MAX);
  // Half a step of the largest float above it: the conversion still rounds
  // to it from below this, and gives infinity from here on.
  const double halfStep = std::ldexp(1.0, 127 - 24);
  const struct {
    double in;
    float out;
  } cases[] = {
      {0.0, 0.0f},
      {-0.0, -0.0f},
      {0.1, static_cast<float>(0.1)},
      {-1e38, static_cast<float>(-1e38)},
      {largest, FLT_MAX},
      {largest + halfStep * 0.5, FLT_MAX},  // rounds to the largest float as before
      {largest + halfStep, FLT_MAX},        // a plain conversion gives infinity here
      {1e39, FLT_MAX},
      {-1e39, -FLT_MAX},
      {1e300, FLT_MAX},
      {-1e300, -FLT_MAX},
      {1e-40, static_cast<float>(1e-40)},  // subnormal as the conversion gives it
  };
  for (const auto& c : cases) {
    const float got = sampleguard::finiteSample(c.in);
    uint32_t gotBits, wantBits;
    std::memcpy(&gotBits, &got, sizeof(got));
    std::memcpy(&wantBits, &c.out, sizeof(c.out));
    EXPECT_EQ(gotBits, wantBits) << c.in;
  }
}

}  // namespace
