// Test signals and comparisons shared by the spatializer tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "effects/spatializer/dsp/crossfeed_coefficients.h"

namespace testsignal {

// Deterministic noise in [-1, 1), the same on every platform.
inline std::vector<float> noise(std::size_t frames, uint32_t seed) {
  std::vector<float> samples(frames);
  uint32_t state = seed * 2654435761u + 1u;
  for (float& s : samples) {
    state = state * 1664525u + 1013904223u;
    s = static_cast<float>(static_cast<int32_t>(state >> 8) - (1 << 23)) / static_cast<float>(1 << 23);
  }
  return samples;
}

inline bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

inline bool isSubnormal(float x) {
  return x != 0.0f && std::fabs(x) < std::numeric_limits<float>::min();
}
inline bool sameSample(float a, float b) { return std::memcmp(&a, &b, sizeof(float)) == 0; }
// The host's sample against the reference's: the same bits, or a zero (of
// either sign) where the reference sample is subnormal.
inline bool asReference(float received, float reference) {
  return isSubnormal(reference) ? received == 0.0f : sameSample(received, reference);
}

// First frame where the two differ bit for bit, or -1.
inline long firstDifference(const std::vector<float>& a, const std::vector<float>& b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return static_cast<long>(i);
  }
  return a.size() == b.size() ? -1 : static_cast<long>(n);
}

// The crossfeed written out over a whole stream that starts from silence,
// independently of the filter's history and block handling.
struct Stereo {
  std::vector<float> left;
  std::vector<float> right;
};

inline Stereo referenceCrossfeed(const std::vector<float>& left, const std::vector<float>& right,
                                 float amount) {
  const float wet = amount * 0.5f;
  const float dry = 1.0f - amount;
  const long frames = static_cast<long>(left.size());
  Stereo out{std::vector<float>(left.size()), std::vector<float>(right.size())};
  auto at = [](const std::vector<float>& x, long i) { return i < 0 ? 0.0 : double(x[i]); };
  for (long n = 0; n < frames; ++n) {
    double sl = 0.0;
    double sr = 0.0;
    for (long j = 0; j < crossfeed::kTapCount; ++j) {
      const double d = directCoefficients[j];
      const double c = crossCoefficients[j];
      sl += d * at(left, n - j) + c * at(right, n - j);
      sr += d * at(right, n - j) + c * at(left, n - j);
    }
    out.left[n] = static_cast<float>(double(dry) * at(left, n - 7) + double(wet) * sl);
    out.right[n] = static_cast<float>(double(dry) * at(right, n - 7) + double(wet) * sr);
  }
  return out;
}

}  // namespace testsignal
