// What the crossfeed lets into its history and out to the host. A NaN or an
// infinity in the history would reach 43 output frames of both channels
// through the taps; a subnormal output costs whatever runs on it next many
// times a normal number (it lies far below audibility).
//
// - Into the history: a sample that is not finite becomes +0, so the filter
//   goes on exactly as if it had been fed silence there. Finite samples,
//   subnormal ones included, are kept: they are the input the filter has
//   always been given.
// - Out to the host: a normal number or a zero passes unchanged; anything
//   else (a subnormal, or the overflow of enormous finite input) becomes a
//   zero of its sign. The filter lets the processor flush subnormal results
//   (FlushToZero below) and applies normalOrZero only where an overflow is
//   possible at all.
//
// Scalar and four-lane forms give the same bits. They work on the bit
// pattern and masks only, so they do not depend on the floating-point
// environment of the host's thread. [audio thread] no allocation.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace crossfeed {

inline uint32_t sampleBits(float x) {
  uint32_t bits;
  std::memcpy(&bits, &x, sizeof(bits));
  return bits;
}

inline float sampleOf(uint32_t bits) {
  float x;
  std::memcpy(&x, &bits, sizeof(x));
  return x;
}

constexpr uint32_t kSignBit = 0x80000000u;
constexpr uint32_t kMagnitudeBits = 0x7fffffffu;
constexpr uint32_t kInfinityBits = 0x7f800000u;       // smallest magnitude that is not finite
constexpr uint32_t kSmallestNormalBits = 0x00800000u;  // about 1.18e-38

inline float finiteOrZero(float x) {
  const uint32_t bits = sampleBits(x);
  return sampleOf((bits & kMagnitudeBits) < kInfinityBits ? bits : 0u);
}

inline float normalOrZero(float x) {
  const uint32_t bits = sampleBits(x);
  // One unsigned comparison: magnitudes below the smallest normal wrap round
  // to the top of the range, so only normal numbers fall below the bound.
  const bool normal =
      (bits & kMagnitudeBits) - kSmallestNormalBits < kInfinityBits - kSmallestNormalBits;
  return sampleOf(normal ? bits : bits & kSignBit);
}

#if defined(__SSE2__)

inline __m128 finiteOrZeroFour(__m128 x) {
  const __m128 signBit = _mm_set1_ps(-0.0f);
  const __m128 magnitude = _mm_andnot_ps(signBit, x);
  // False for NaN and for both infinities.
  const __m128 finite = _mm_cmple_ps(magnitude, _mm_set1_ps(3.40282347e38f));
  return _mm_and_ps(x, finite);
}

#endif

// While it lives, results of the vector unit that would be subnormal are
// written as zeros (of their sign) by the processor itself: so the kernels'
// output samples never are, at no cost per sample. Normal results and the
// reading of subnormal inputs (they are not taken as zero) are unchanged,
// and the kernels' double-precision sums of float products never come near
// the subnormal range, so every other sample comes out bit for bit as
// without it. The host thread's setting is back when it goes.
class FlushToZero {
 public:
#if defined(__SSE2__)
  FlushToZero() : saved(_mm_getcsr()) { _mm_setcsr(saved | kFlushBit); }
  ~FlushToZero() { _mm_setcsr(saved); }

 private:
  static constexpr unsigned kFlushBit = 0x8000u;
  unsigned saved;
#endif
 public:
  FlushToZero(const FlushToZero&) = delete;
  FlushToZero& operator=(const FlushToZero&) = delete;
};

}  // namespace crossfeed
