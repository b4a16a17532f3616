// The portable elementary functions against quadruple precision, over their
// whole domains rather than the modules' coefficient arguments alone: each
// normal result is the double nearest the true value (quadruple precision
// carries 60 bits more, so its rounding to double is the true value's), and
// the exact sums and products they are built of leave no error behind.
// Natively only: the C library of the modules' build has no quadruple
// precision. The arguments come from a fixed sequence, the same every run.
#include <gtest/gtest.h>
#include <quadmath.h>

#include <cmath>
#include <cstdint>

#include "dsp/portable_math.h"

namespace {

class Sequence {
 public:
  double uniform(double low, double high) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return low + (high - low) * static_cast<double>(state >> 11) * 0x1p-53;
  }

 private:
  uint64_t state = 0x9e3779b97f4a7c15ull;
};

struct Domain {
  const char* name;
  double (*portable)(double);
  __float128 (*reference)(__float128);
  double low;
  double high;
};

__float128 tenTo(__float128 y) { return powq(10, y); }

// Normal results only: below 2^-1022 the result is rounded once more to the
// subnormal's fewer bits. The tangent's domain reaches past the band edges'
// arguments to where its reduction by pi and its series both work.
const Domain kDomains[] = {
    {"exp", portablemath::exp, expq, -708.3, 709.7},
    {"exp near 0", portablemath::exp, expq, -1.0, 1.0},
    {"pow10", portablemath::pow10, tenTo, -307.6, 308.2},
    {"pow10 near 0", portablemath::pow10, tenTo, -2.0, 2.0},
    {"tan", portablemath::tan, tanq, -1000.0, 1000.0},
    {"tan within pi", portablemath::tan, tanq, -3.2, 3.2},
    {"tan near pi/2", portablemath::tan, tanq, 1.5, 1.65},
};

TEST(PortableMathReference, EveryNormalResultIsTheNearestDouble) {
  for (const Domain& domain : kDomains) {
    Sequence sequence;
    int wrong = 0;
    double first = 0.0;
    for (int i = 0; i < 4000; ++i) {
      const double x = sequence.uniform(domain.low, domain.high);
      const double expected = static_cast<double>(domain.reference(x));
      if (domain.portable(x) != expected) {
        if (wrong++ == 0) first = x;
      }
    }
    EXPECT_EQ(wrong, 0) << domain.name << ": " << wrong << " of 4000 results off, first at " << std::hexfloat
                        << first;
  }
}

// The results that lie nearest the midpoint between two doubles are the
// ones a small loss of precision rounds the other way: among many
// arguments, those whose true value is within 2^-66 (relative) of a
// midpoint, with 13 bits of margin below the rounding step.
TEST(PortableMathReference, ResultsNearestAMidpointRoundTheRightWay) {
  for (const Domain& domain : kDomains) {
    Sequence sequence;
    int hard = 0;
    for (int i = 0; i < 1 << 17; ++i) {
      const double x = sequence.uniform(domain.low, domain.high);
      const __float128 exact = domain.reference(x);
      const double nearest = static_cast<double>(exact);
      const double away = exact > nearest ? std::nextafter(nearest, HUGE_VAL) : std::nextafter(nearest, -HUGE_VAL);
      const __float128 midpoint = (static_cast<__float128>(nearest) + away) / 2;
      if (fabsq(exact - midpoint) > fabsq(exact) * static_cast<__float128>(0x1p-66)) continue;
      ++hard;
      EXPECT_EQ(domain.portable(x), nearest) << domain.name << "(" << std::hexfloat << x << ")";
    }
    EXPECT_GT(hard, 0) << domain.name;
  }
}

// The tangent at and beside the doubles nearest the multiples of pi/2 up
// to 2 pi: near the poles the result is huge and near the zeros small, and
// only the reduction by a pi of double-double precision, applied exactly
// past +-pi/2, keeps their bits (from 3 pi on, that pi's own error shows in
// the last bit).
TEST(PortableMathReference, TangentNearTheMultiplesOfHalfPi) {
  for (const int k : {-4, -3, -2, -1, 1, 2, 3, 4}) {
    double below = static_cast<double>(k * acosq(-1) / 2);
    double above = below;
    for (int step = 0; step <= 3; ++step) {
      for (const double x : {below, above}) {
        EXPECT_EQ(portablemath::tan(x), static_cast<double>(tanq(x))) << "tan(" << std::hexfloat << x << ")";
      }
      below = std::nextafter(below, -HUGE_VAL);
      above = std::nextafter(above, HUGE_VAL);
    }
  }
}

TEST(PortableMathReference, SumsAndProductsAreExact) {
  Sequence sequence;
  for (int i = 0; i < 4000; ++i) {
    const double a = std::ldexp(sequence.uniform(-1.0, 1.0), static_cast<int>(sequence.uniform(-40, 40)));
    const double b = std::ldexp(sequence.uniform(-1.0, 1.0), static_cast<int>(sequence.uniform(-40, 40)));
    const __float128 sum = static_cast<__float128>(a) + b;
    const __float128 product = static_cast<__float128>(a) * b;
    const portablemath::detail::Double2 s = portablemath::detail::twoSum(a, b);
    const portablemath::detail::Double2 p = portablemath::detail::twoProduct(a, b);
    ASSERT_TRUE(s.hi + static_cast<__float128>(s.lo) == sum && s.hi == a + b) << std::hexfloat << a << " + " << b;
    ASSERT_TRUE(p.hi + static_cast<__float128>(p.lo) == product && p.hi == a * b) << std::hexfloat << a << " * " << b;
    const double big = std::fabs(a) >= std::fabs(b) ? a : b;
    const double small = std::fabs(a) >= std::fabs(b) ? b : a;
    const portablemath::detail::Double2 q = portablemath::detail::quickTwoSum(big, small);
    ASSERT_TRUE(q.hi + static_cast<__float128>(q.lo) == sum) << std::hexfloat << big << " + " << small;
  }
}

}  // namespace
