// What the modules let into their arithmetic and out to the host, one sample
// (or four) at a time. Hosts and files do deliver NaN and infinite samples:
// one of them in a smoother, a delay line or a filter's history would stay
// there for good, and one in the output travels on into the host's next
// effect. Subnormal numbers are harmless in sound (they lie far below
// audibility) but cost many times a normal number in whatever runs on them
// next.
//
// - In: finiteOrZero. A sample that is not finite (NaN or infinite) is taken
//   as silence (+0); every finite value, subnormal ones included, is kept as
//   it is, so finite input gives exactly the samples it always gave.
// - Out, three ways, which differ only in what happens to a value that is
//   not finite (a subnormal always becomes a zero of its sign, a normal
//   number or a zero always passes bit for bit):
//   - normalOrZero: a value that is not finite becomes +0 (the ducker's
//     output).
//   - normalOrSignedZero: a value that is not finite becomes a zero of its
//     sign, like a subnormal (the spatializer's output, the ducker's sums
//     of key and programme in mix mode).
//   - flushSubnormal: a value that is not finite passes unchanged (the
//     widener's output).
//
// Scalar and four-lane forms give the same bits. They work on the bit
// pattern and masks only, so they compile to a few integer or vector
// instructions, never run a floating-point operation on a value they are
// there to remove, and behave the same whatever the floating-point
// environment of the host's thread is.
//
// Threads: plain functions, [any thread]; no allocation.
#pragma once

#include <cfloat>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sampleguard {

inline uint32_t bitsOf(float x) {
  uint32_t bits;
  std::memcpy(&bits, &x, sizeof(bits));
  return bits;
}

inline float floatOf(uint32_t bits) {
  float x;
  std::memcpy(&x, &bits, sizeof(x));
  return x;
}

constexpr uint32_t kSignBit = 0x80000000u;
constexpr uint32_t kMagnitude = 0x7fffffffu;
// All exponent bits set: the smallest magnitude that is not finite.
constexpr uint32_t kInfinity = 0x7f800000u;
constexpr uint32_t kSmallestNormal = 0x00800000u;  // about 1.18e-38

inline bool isFinite(float x) { return (bitsOf(x) & kMagnitude) < kInfinity; }

// An input sample as the arithmetic takes it. In a loop the selection
// becomes a vector compare and mask; in scalar code it may be a branch,
// which predicts well, as samples that are not finite are rare.
inline float finiteOrZero(float x) {
  const uint32_t bits = bitsOf(x);
  return floatOf((bits & kMagnitude) < kInfinity ? bits : 0u);
}

// An output sample: a normal number or a zero passes unchanged; a subnormal
// becomes a zero of its sign, and a value that is not finite becomes +0.
inline float normalOrZero(float x) {
  const uint32_t bits = bitsOf(x);
  const uint32_t magnitude = bits & kMagnitude;
  uint32_t mask = ~0u;
  if (magnitude < kSmallestNormal) mask = kSignBit;
  if (magnitude >= kInfinity) mask = 0u;
  return floatOf(bits & mask);
}

// An output sample: a normal number passes unchanged; anything else (a
// zero, a subnormal, an infinity or a NaN) becomes a zero of its sign.
inline float normalOrSignedZero(float x) {
  const uint32_t bits = bitsOf(x);
  // One unsigned comparison: magnitudes below the smallest normal wrap round
  // to the top of the range, so only normal numbers fall below the bound.
  const bool normal = (bits & kMagnitude) - kSmallestNormal < kInfinity - kSmallestNormal;
  return floatOf(normal ? bits : bits & kSignBit);
}

// A double-precision result as a float sample that stays finite: a value
// beyond the float range becomes the largest float of its sign, every other
// value rounds as a plain conversion rounds it (one that rounds to the
// largest float still does). Each comparison has the form of the processor's
// minimum and maximum instructions, so a loop keeps its vector form. Not for
// NaN (which becomes -FLT_MAX).
inline float finiteSample(double y) {
  const double below = y < static_cast<double>(FLT_MAX) ? y : static_cast<double>(FLT_MAX);
  return static_cast<float>(below > -static_cast<double>(FLT_MAX) ? below
                                                                  : -static_cast<double>(FLT_MAX));
}

// An output sample: a value below the smallest normal float is written as a
// zero of its sign; every other value, infinities and NaN included, passes
// bit for bit.
inline float flushSubnormal(float x) {
  const uint32_t bits = bitsOf(x);
  // 1 when no exponent bit is set (zero or subnormal): only then does
  // subtracting 1 borrow into the sign position.
  const uint32_t tiny = ((bits & kInfinity) - 1u) >> 31;
  // Such a value keeps its sign bit alone.
  return floatOf(bits & ~((0u - tiny) & ~kSignBit));
}

#if defined(__SSE2__)

// finiteOrZero on four samples at once.
inline __m128 finiteOrZeroFour(__m128 v) {
  const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), v);
  // False for NaN and both infinities.
  return _mm_and_ps(v, _mm_cmple_ps(magnitude, _mm_set1_ps(3.40282347e38f)));
}

// normalOrZero on four samples at once.
inline __m128 normalOrZeroFour(__m128 v) {
  const __m128 sign = _mm_set1_ps(-0.0f);
  const __m128 magnitude = _mm_andnot_ps(sign, v);
  const __m128 smallestNormal = _mm_set1_ps(1.17549435e-38f);
  // Comparisons with NaN are false, so a NaN is neither normal nor tiny.
  const __m128 normal = _mm_and_ps(_mm_cmpge_ps(magnitude, smallestNormal),
                                   _mm_cmple_ps(magnitude, _mm_set1_ps(3.40282347e38f)));
  const __m128 tiny = _mm_and_ps(_mm_cmplt_ps(magnitude, smallestNormal), sign);
  return _mm_and_ps(v, _mm_or_ps(normal, tiny));
}

// normalOrSignedZero on four samples at once. Works on the exponent bits
// alone (all clear or all set), which is cheaper than normalOrZeroFour.
inline __m128 normalOrSignedZeroFour(__m128 v) {
  const __m128i bits = _mm_castps_si128(v);
  const __m128i exponentMask = _mm_set1_epi32(static_cast<int>(kInfinity));
  const __m128i exponent = _mm_and_si128(bits, exponentMask);
  const __m128i odd = _mm_or_si128(_mm_cmpeq_epi32(exponent, _mm_setzero_si128()),
                                   _mm_cmpeq_epi32(exponent, exponentMask));
  const __m128i clear = _mm_and_si128(odd, _mm_set1_epi32(static_cast<int>(kMagnitude)));
  return _mm_castsi128_ps(_mm_andnot_si128(clear, bits));
}

// flushSubnormal on four samples at once: values below the smallest normal
// float keep their sign bit alone.
inline __m128 flushSubnormalFour(__m128 x) {
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  const __m128 tiny = _mm_cmplt_ps(_mm_and_ps(x, magnitude), _mm_set1_ps(FLT_MIN));
  return _mm_andnot_ps(_mm_and_ps(tiny, magnitude), x);
}

#endif

}  // namespace sampleguard
