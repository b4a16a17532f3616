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

}  // namespace sampleguard
