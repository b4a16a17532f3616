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

// The masks come from shifts and subtractions, not comparisons, so the
// compiler keeps the loops around them free of branches.
inline float finiteOrSilence(float x) {
  const uint32_t bits = bitsOf(x);
  // 1 when all exponent bits are set (infinite or not a number): only then
  // does adding one exponent step carry into the sign position.
  const uint32_t special = ((bits & kExponentBits) + 0x00800000u) >> 31;
  return floatOf(bits & (special - 1u));
}

inline float flushSubnormal(float x) {
  const uint32_t bits = bitsOf(x);
  // 1 when no exponent bit is set (zero or subnormal): only then does
  // subtracting 1 borrow into the sign position.
  const uint32_t tiny = ((bits & kExponentBits) - 1u) >> 31;
  // Such a value keeps its sign bit alone.
  return floatOf(bits & ~((0u - tiny) & ~kSignBit));
}

}  // namespace sample_guard
