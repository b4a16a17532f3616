// The noise that the benchmarks, the module comparison and the host's bench
// command feed the modules: one linear congruential generator (the 32-bit
// constants of Numerical Recipes), read through the few scalings their
// buffers are made with. Each scaling is a fixed sequence of float
// operations, so a seed gives the same samples on every build.
#pragma once

#include <cstdint>

namespace measure {

class Lcg {
 public:
  explicit Lcg(uint32_t seed) : state_(seed) {}

  // The next state, which is also the next 32 random bits.
  uint32_t next() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_;
  }

  // 0 .. n-1 (n > 0), from the top 24 bits: the low bits of this generator
  // repeat with a short period.
  int32_t below(int32_t n) { return static_cast<int32_t>((next() >> 8) % static_cast<uint32_t>(n)); }

  // [0, 1) in steps of 2^-24: the top 24 bits.
  float unit() { return static_cast<float>(next() >> 8) / 16777216.0f; }

  // [-1, 1) in steps of 2^-23: the top 24 bits.
  float plusMinusOne() { return static_cast<float>(next() >> 8) / 8388608.0f - 1.0f; }

  // [-0.5, 0.5) in steps of 2^-23: the top 23 bits.
  float plusMinusHalf() { return static_cast<float>(next() >> 9) / 8388608.0f - 0.5f; }

  // [-0.5, 0.5]: the whole state as a signed fraction of 2^32, rounded to
  // float once (the largest states round up to 0.5).
  float signedFraction() { return static_cast<float>(static_cast<int32_t>(next()) / 4294967296.0); }

 private:
  uint32_t state_;
};

}  // namespace measure
