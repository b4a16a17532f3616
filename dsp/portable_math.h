// Elementary functions for coefficients that must come out bit for bit the
// same in every build: the 32-bit Windows modules and the native LV2
// plug-ins compute them with different C libraries, whose exp, pow and tan
// round differently for a fraction of their arguments (a few hundred of the
// sample rates up to 400 kHz in exp, thousands in tan). A coefficient that
// differs in its last bit gives a different sound, so the processing code
// takes these functions instead of the C library's.
//
// Each is evaluated in double-double arithmetic (about 100 significant
// bits) from the four basic operations alone, and the result is rounded
// once to double: the correctly rounded value except for arguments whose
// exact result lies within about 2^-100 of a rounding boundary. The basic
// operations are IEEE double precision in both builds (SSE2, no
// contraction), so the results are the same everywhere.
//
// Domains: exp for any double (overflow gives infinity, a result below
// the smallest normal double gives the C library's ldexp of the rounded
// value); pow10(y) = 10^y likewise; tan for |x| < pi/2 (beyond it the
// argument is reduced by pi in double-double, which is still deterministic
// but less accurate for large arguments). NaN gives NaN.
//
// Threads: plain functions, [any thread]; no allocation, no I/O.
#pragma once

#include <cmath>
#include <cstdint>

namespace portablemath {

namespace detail {

// A value hi + lo with |lo| at most half an ulp of hi.
struct Double2 {
  double hi;
  double lo;
};

// a + b exactly, as a rounded sum and its error.
inline Double2 twoSum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  const double e = (a - (s - bb)) + (b - bb);
  return {s, e};
}

inline Double2 quickTwoSum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

// Veltkamp's split of a into two halves of 26 bits.
inline Double2 split(double a) {
  const double c = 134217729.0 * a;  // 2^27 + 1
  const double hi = c - (c - a);
  return {hi, a - hi};
}

// a * b exactly (Dekker), without a fused multiply-add.
inline Double2 twoProduct(double a, double b) {
  const double p = a * b;
  const Double2 x = split(a);
  const Double2 y = split(b);
  const double e = ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo;
  return {p, e};
}

inline Double2 add(Double2 a, Double2 b) {
  Double2 s = twoSum(a.hi, b.hi);
  const Double2 t = twoSum(a.lo, b.lo);
  s.lo += t.hi;
  s = quickTwoSum(s.hi, s.lo);
  s.lo += t.lo;
  return quickTwoSum(s.hi, s.lo);
}

inline Double2 multiply(Double2 a, Double2 b) {
  Double2 p = twoProduct(a.hi, b.hi);
  p.lo += a.hi * b.lo + a.lo * b.hi;
  return quickTwoSum(p.hi, p.lo);
}

inline Double2 multiply(Double2 a, double b) {
  Double2 p = twoProduct(a.hi, b);
  p.lo += a.lo * b;
  return quickTwoSum(p.hi, p.lo);
}

inline Double2 divide(Double2 a, Double2 b) {
  // Two steps of long division.
  const double q1 = a.hi / b.hi;
  Double2 r = add(a, multiply(b, -q1));
  const double q2 = r.hi / b.hi;
  r = add(r, multiply(b, -q2));
  const double q3 = r.hi / b.hi;
  Double2 q = quickTwoSum(q1, q2);
  return add(q, Double2{q3, 0.0});
}

// 1/0! .. 1/(count-1)!, each from the one before by one division.
inline void inverseFactorials(Double2* inverse, int count) {
  inverse[0] = {1.0, 0.0};
  for (int n = 1; n < count; ++n) inverse[n] = divide(inverse[n - 1], Double2{double(n), 0.0});
}

constexpr Double2 kLn2 = {0x1.62e42fefa39efp-1, 0x1.abc9e3b39803fp-56};
constexpr Double2 kLn10 = {0x1.26bb1bbb55516p+1, -0x1.f48ad494ea3e9p-53};
constexpr Double2 kPi = {0x1.921fb54442d18p+1, 0x1.1a62633145c07p-53};

// e^x for x = hi + lo, rounded once.
inline double expOf(Double2 x) {
  if (x.hi != x.hi) return x.hi;
  if (x.hi > 709.8) return HUGE_VAL;
  if (x.hi < -745.2) return 0.0;
  // x = k ln2 + r with |r| <= ln2 / 2, then r / 1024, whose series
  // converges after a few terms; the result is squared back ten times.
  const double k = std::floor(x.hi * 0x1.71547652b82fep+0 + 0.5);
  Double2 r = add(x, multiply(kLn2, -k));
  r.hi *= 0x1p-10;
  r.lo *= 0x1p-10;
  // e^r - 1 = r + r^2/2! + ... + r^11/11!, by Horner's rule.
  Double2 inverse[12];
  inverseFactorials(inverse, 12);
  Double2 sum = inverse[11];
  for (int n = 10; n >= 1; --n) sum = add(multiply(sum, r), inverse[n]);
  Double2 m = multiply(sum, r);  // e^r - 1
  // (1 + m)^2 = 1 + (2m + m^2), keeping the small part apart.
  for (int i = 0; i < 10; ++i) m = add(multiply(m, 2.0), multiply(m, m));
  const Double2 result = add(Double2{1.0, 0.0}, m);
  return std::ldexp(result.hi + result.lo, static_cast<int>(k));
}

// sin and cos of x (|x| <= about 1.6) by their series.
inline void sinCos(Double2 x, Double2& sine, Double2& cosine) {
  const Double2 x2 = multiply(x, x);
  // Terms up to x^39 / 39!: below 2^-110 for |x| <= 1.6. Horner's rule on
  // x^2; the coefficient of x^n is (-1)^(n/2) / n! (n/2 rounded down).
  Double2 inverse[40];
  inverseFactorials(inverse, 40);
  Double2 s = {0.0, 0.0};
  Double2 c = {0.0, 0.0};
  for (int n = 38; n >= 0; n -= 2) {
    const double sign = (n / 2) % 2 == 1 ? -1.0 : 1.0;
    c = add(multiply(c, x2), multiply(inverse[n], sign));
    s = add(multiply(s, x2), multiply(inverse[n + 1], sign));
  }
  sine = multiply(s, x);
  cosine = c;
}

}  // namespace detail

// e^x.
inline double exp(double x) { return detail::expOf({x, 0.0}); }

// 10^y, as e^(y ln 10) with the product kept exactly.
inline double pow10(double y) {
  if (y != y) return y;
  if (y > 308.3) return HUGE_VAL;
  if (y < -323.7) return 0.0;
  detail::Double2 product = detail::twoProduct(y, detail::kLn10.hi);
  product.lo += y * detail::kLn10.lo;
  return detail::expOf(detail::quickTwoSum(product.hi, product.lo));
}

// tan x.
inline double tan(double x) {
  if (x != x || x == HUGE_VAL || x == -HUGE_VAL) return x - x;
  if (x == 0.0) return x;  // keeps the sign of a zero
  detail::Double2 r = {x, 0.0};
  if (x > 1.5707963267948966 || x < -1.5707963267948966) {
    const double k = std::floor(x / detail::kPi.hi + 0.5);
    r = detail::add(r, detail::multiply(detail::kPi, -k));
  }
  detail::Double2 sine, cosine;
  detail::sinCos(r, sine, cosine);
  const detail::Double2 quotient = detail::divide(sine, cosine);
  return quotient.hi + quotient.lo;
}

}  // namespace portablemath
