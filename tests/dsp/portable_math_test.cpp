// The portable elementary functions give the correctly rounded value of the
// same arguments in every build (this test runs natively and, for the
// modules' own build, under Wine): the arguments are coefficient inputs of
// the modules, among them sample rates at which the C libraries of the two
// builds round exp and tan differently. The expected values were worked
// out to 300 bits elsewhere and rounded once.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "dsp/portable_math.h"

namespace {

enum class Fn { kExp, kPow10, kTan };

struct Row {
  Fn fn;
  double x;
  double expected;
};

const Row kRows[] = {
    // exp(-1 / (rate * 10 * 0.001)): the ducker's smoother at 5369, 10233,
    // 16288, 44100, 48000, 8000 and 1 Hz.
    {Fn::kExp, -0x1.3128c4723e766p-6, 0x1.f68d5207a6523p-1},
    {Fn::kExp, -0x1.403809ce8423fp-7, 0x1.fb055cd488c37p-1},
    {Fn::kExp, -0x1.925b894df4ef7p-8, 0x1.fcddc006328c3p-1},
    {Fn::kExp, -0x1.293725bb804a5p-9, 0x1.fed71f0dd5fbdp-1},
    {Fn::kExp, -0x1.1111111111111p-9, 0x1.feef37b358867p-1},
    {Fn::kExp, -0x1.999999999999ap-7, 0x1.f9a3cc26c0f05p-1},
    {Fn::kExp, -0x1.9000000000000p+6, 0x1.a8c1f14e2af5dp-145},
    // 10^(dB * 0.05): -20, -36, -39, -60, -0.05 and -93 dB.
    {Fn::kPow10, -0x1.0000000000000p+0, 0x1.999999999999ap-4},
    {Fn::kPow10, -0x1.ccccccccccccdp+0, 0x1.03ab3d12bc2c4p-6},
    {Fn::kPow10, -0x1.f333333333334p+0, 0x1.6fa9bad56bdb4p-7},
    {Fn::kPow10, -0x1.8000000000000p+1, 0x1.0624dd2f1a9fcp-10},
    {Fn::kPow10, -0x1.47ae147ae147cp-9, 0x1.fd0fa80ab1673p-1},
    {Fn::kPow10, -0x1.299999999999ap+2, 0x1.7798573b66d9ep-16},
    // tan(pi * f / fs): the widener's band edges, 1000 Hz at 83, 115,
    // 44100, 48000, 2021 and 384000 Hz, and the upper one at 1, 6325,
    // 44100 and 96000 Hz.
    {Fn::kTan, 0x1.2ecdda3b1cb99p+5, 0x1.3876699f65071p-3},
    {Fn::kTan, 0x1.b51755b98047ep+4, -0x1.6aab5c3ad6394p+0},
    {Fn::kTan, 0x1.23ca61dcc76a2p-4, 0x1.24490009bf7b0p-4},
    {Fn::kTan, 0x1.0c152382d7365p-4, 0x1.0c774d5420eedp-4},
    {Fn::kTan, 0x1.8df207df3aa68p+0, 0x1.ea17d351867abp+5},
    {Fn::kTan, 0x1.0c152382d7365p-7, 0x1.0c16ab808e90ap-7},
    {Fn::kTan, 0x1.8e1a45a014060p+0, 0x1.fd4121582cfe0p+5},
    {Fn::kTan, 0x1.7d761c44cd0b8p+0, 0x1.8b9b1be9c8313p+3},
    {Fn::kTan, 0x1.b5af92cb2b1f5p-3, 0x1.bc79327436d73p-3},
    {Fn::kTan, 0x1.921fb54442d18p-4, 0x1.936bb8c5b2da2p-4},
};

double evaluate(Fn fn, double x) {
  switch (fn) {
    case Fn::kExp: return portablemath::exp(x);
    case Fn::kPow10: return portablemath::pow10(x);
    case Fn::kTan: return portablemath::tan(x);
  }
  return 0.0;
}

TEST(PortableMath, GivesTheCorrectlyRoundedValueInEveryBuild) {
  for (const Row& row : kRows) {
    const double got = evaluate(row.fn, row.x);
    EXPECT_EQ(std::memcmp(&got, &row.expected, sizeof(double)), 0)
        << "f(" << std::hexfloat << row.x << ") = " << got << ", expected " << row.expected;
  }
}

TEST(PortableMath, EdgesOfTheDomains) {
  EXPECT_TRUE(std::isnan(portablemath::exp(NAN)));
  EXPECT_EQ(portablemath::exp(0.0), 1.0);
  EXPECT_EQ(portablemath::exp(1000.0), HUGE_VAL);
  EXPECT_EQ(portablemath::exp(-1000.0), 0.0);
  EXPECT_EQ(portablemath::pow10(0.0), 1.0);
  EXPECT_EQ(portablemath::pow10(2.0), 100.0);
  EXPECT_EQ(portablemath::pow10(-400.0), 0.0);
  EXPECT_EQ(portablemath::pow10(400.0), HUGE_VAL);
  EXPECT_TRUE(std::isnan(portablemath::pow10(NAN)));
  EXPECT_EQ(portablemath::tan(0.0), 0.0);
  EXPECT_TRUE(std::signbit(portablemath::tan(-0.0)));
  EXPECT_TRUE(std::isnan(portablemath::tan(INFINITY)));
  EXPECT_EQ(portablemath::tan(-0x1.23ca61dcc76a2p-4), -0x1.24490009bf7b0p-4);
}

// Far from the coefficients' arguments, the functions still follow the C
// library (to its accuracy, not bit for bit) up to where a double overflows
// or vanishes: the cut-offs lie at the ends of the range, not inside it.
TEST(PortableMath, FollowsTheLibraryUpToTheEndsOfTheRange) {
  const struct {
    Fn fn;
    double x;
  } cases[] = {
      {Fn::kPow10, -300.0}, {Fn::kPow10, -200.0}, {Fn::kPow10, -162.0}, {Fn::kPow10, -100.5},
      {Fn::kPow10, 150.25}, {Fn::kPow10, 300.0},  {Fn::kPow10, 308.0},  {Fn::kPow10, -320.0},
      {Fn::kExp, -740.0},   {Fn::kExp, -700.0},   {Fn::kExp, 700.0},    {Fn::kExp, 709.7},
  };
  for (const auto& c : cases) {
    const double expected = c.fn == Fn::kPow10 ? std::pow(10.0, c.x) : std::exp(c.x);
    const double got = evaluate(c.fn, c.x);
    // Subnormal results keep fewer bits: a relative error of one in a
    // thousand there, a few rounding steps elsewhere.
    const double tolerance = std::fabs(expected) < 0x1p-1022 ? 1e-3 : 1e-14;
    EXPECT_NEAR(got / expected, 1.0, tolerance) << (c.fn == Fn::kPow10 ? "10^" : "e^") << c.x;
  }
}

}  // namespace
