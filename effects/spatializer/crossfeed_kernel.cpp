/*
 * Works out crossfeed output frame by frame in double precision and decides which implementation
 * of that arithmetic a filter gets. A path becomes a function through frameKernel, whose null
 * answer means the path cannot be used; pathSupported and fastestPath both rely on that null. An
 * environment variable can cap the choice, and the scalar loop is the last resort.
 */
#include "crossfeed_kernel.h"

#include <cstdlib>
#include <cstring>

#include "crossfeed_coefficients.h"
#include "crossfeed_kernel_internal.h"

namespace crossfeed {

void computeFramesScalar(const float* left, const float* right, float* outLeft, float* outRight,
                         int32_t count, float dryGain, float wetGain) {
  for (int32_t n = 0; n < count; ++n) {
    double sumLeft = 0.0;
    double sumRight = 0.0;
    // At n = 0 this reaches back to left[-42], so the caller must keep 42 valid samples before
    // each pointer. Adding the taps in another order would change the rounding.
    for (int32_t j = 0; j < kTapCount; ++j) {
      const double l = left[n - j];
      const double r = right[n - j];
      sumLeft += kDoubleTaps.direct[j] * l + kDoubleTaps.cross[j] * r;
      sumRight += kDoubleTaps.direct[j] * r + kDoubleTaps.cross[j] * l;
    }
    // The dry product is exact, since two 24-bit significands fit into double's 53 bits; the
    // product with the sum may round.
    outLeft[n] = static_cast<float>(static_cast<double>(dryGain) * left[n - kDryDelay] +
                                    static_cast<double>(wetGain) * sumLeft);
    outRight[n] = static_cast<float>(static_cast<double>(dryGain) * right[n - kDryDelay] +
                                     static_cast<double>(wetGain) * sumRight);
  }
}

bool pathSupported(KernelPath path) { return frameKernel(path) != nullptr; }

namespace {

// The paths from the fastest down, as measured on processors that run them
// all.
constexpr KernelPath kPreference[] = {KernelPath::kAvx512, KernelPath::kAvx2Fma, KernelPath::kSse2,
                                      KernelPath::kScalar};

bool sameText(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

}  // namespace

KernelPath widestAllowedPath() {
  const char* named = std::getenv(kWidestPathVariable);
  if (named != nullptr) {
    for (KernelPath path : kPreference) {
      if (sameText(named, pathName(path))) return path;
    }
  }
  // Unset or unrecognised text puts no cap on the search in fastestPath.
  return KernelPath::kAvx512;
}

KernelPath fastestPath() {
  const KernelPath widest = widestAllowedPath();
  for (KernelPath path : kPreference) {
    if (static_cast<int32_t>(path) <= static_cast<int32_t>(widest) && pathSupported(path)) return path;
  }
  return KernelPath::kScalar;
}

const char* pathName(KernelPath path) {
  switch (path) {
    case KernelPath::kScalar:
      return "scalar";
    case KernelPath::kSse2:
      return "sse2";
    case KernelPath::kAvx2Fma:
      return "avx2+fma";
    case KernelPath::kAvx512:
      return "avx-512";
  }
  // Reached only by a value outside the enumerators, as from a cast.
  return "unknown";
}

FrameKernel frameKernel(KernelPath path) {
  switch (path) {
    case KernelPath::kScalar:
      return computeFramesScalar;
    case KernelPath::kSse2:
      return sse2Kernel();
    case KernelPath::kAvx2Fma:
      return avx2FmaKernel();
    case KernelPath::kAvx512:
      return avx512Kernel();
  }
  return nullptr;
}

}  // namespace crossfeed
