// The two per-sample guards of the widener's signal path, written as bit
// operations so that loops over them vectorise and no floating-point
// operation ever runs on a value the guard is there to remove.
// - finiteOrSilence: what comes in; a sample that is not finite (NaN or
//   infinite) is taken as 0, so it reaches neither the output formula nor
//   the delay line and the filter.
// - flushSubnormal: what goes out; a value below the smallest normal float
//   (about 1.18e-38, far below audibility) is written as a zero of its sign,
//   every other value passes bit for bit.
//
// Threads: plain functions, [any thread].
#pragma once

#include <cstdint>
#include <cstring>

namespace sample_guard {

constexpr uint32_t kExponentBits = 0x7F800000u;
constexpr uint32_t kSignBit = 0x80000000u;

inline uint32_t bitsOf(float x) {
  uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

inline float floatOf(uint32_t bits) {
  float x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

inline float finiteOrSilence(float x) {
  const uint32_t bits = bitsOf(x);
  // All exponent bits set: infinite or not a number.
  return floatOf((bits & kExponentBits) == kExponentBits ? 0u : bits);
}

inline float flushSubnormal(float x) {
  const uint32_t bits = bitsOf(x);
  // No exponent bits: zero or subnormal; only the sign is kept.
  return floatOf((bits & kExponentBits) == 0u ? (bits & kSignBit) : bits);
}

}  // namespace sample_guard
