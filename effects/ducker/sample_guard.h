// What the ducker lets into its arithmetic and out to the host, one sample at
// a time. Hosts and files do deliver NaN and infinite samples; one of them in
// the detector's smoother would stay there for good, and one in the output
// travels on into the host's next effect. Subnormal numbers are harmless in
// sound (they lie far below audibility) but cost many times a normal number
// in whatever runs on them next.
//
// Both tests work on the bit pattern, so they compile to a few integer
// instructions without a branch and behave the same whatever the floating
// point environment of the host thread is. [any thread] no allocation.
#pragma once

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
constexpr uint32_t kInfinity = 0x7f800000u;         // the smallest magnitude that is not finite
constexpr uint32_t kSmallestNormal = 0x00800000u;   // about 1.18e-38

inline bool isFinite(float x) { return (bitsOf(x) & kMagnitude) < kInfinity; }

// An input sample as the arithmetic takes it: a value that is not finite is
// silence (+0); every finite value, subnormal ones included, is kept as it is,
// so that finite input gives exactly the samples it always gave.
inline float finiteOrZero(float x) {
  const uint32_t bits = bitsOf(x);
  return floatOf((bits & kMagnitude) < kInfinity ? bits : 0u);
}

// An output sample as the host receives it: a normal number or a zero passes
// unchanged; a subnormal becomes a zero of its sign, and a value that is not
// finite (only an overflow of enormous finite input gets there) becomes +0.
inline float normalOrZero(float x) {
  const uint32_t bits = bitsOf(x);
  const uint32_t magnitude = bits & kMagnitude;
  uint32_t mask = ~0u;
  if (magnitude < kSmallestNormal) mask = kSignBit;
  if (magnitude >= kInfinity) mask = 0u;
  return floatOf(bits & mask);
}

#if defined(__SSE2__)

// normalOrZero on four samples at once, with the same results.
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

// Four sums of finite samples as the host receives them: a normal number or
// a zero passes, a subnormal becomes a zero of its sign, and so does the
// infinity of an overflow. Works on the exponent bits alone, which is
// cheaper than normalOrZeroFour where no NaN can arrive.
inline __m128 flushSumsFour(__m128 v) {
  const __m128i bits = _mm_castps_si128(v);
  const __m128i exponentMask = _mm_set1_epi32(static_cast<int>(kInfinity));
  const __m128i exponent = _mm_and_si128(bits, exponentMask);
  const __m128i odd = _mm_or_si128(_mm_cmpeq_epi32(exponent, _mm_setzero_si128()),
                                   _mm_cmpeq_epi32(exponent, exponentMask));
  const __m128i clear = _mm_and_si128(odd, _mm_set1_epi32(static_cast<int>(kMagnitude)));
  return _mm_castsi128_ps(_mm_andnot_si128(clear, bits));
}

// finiteOrZero on four samples at once.
inline __m128 finiteOrZeroFour(__m128 v) {
  const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), v);
  // False for NaN and both infinities.
  return _mm_and_ps(v, _mm_cmple_ps(magnitude, _mm_set1_ps(3.40282347e38f)));
}

#endif

}  // namespace sampleguard
