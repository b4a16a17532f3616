/*
 * Holds the reference arithmetic of the crossfeed, the portable copy that cleans input on its way
 * into the history, and the choice between implementations. A filter asks fastestPath for a path,
 * then takes its kernel from frameKernel and its copy from inputCopy. For each block the copy has
 * to run before the kernel, which reads the samples just stored and the 42 before them.
 */
#include "effects/spatializer/dsp/crossfeed_kernel.h"

#include <cstdlib>
#include <cstring>

#include "effects/spatializer/dsp/crossfeed_coefficients.h"
#include "effects/spatializer/dsp/crossfeed_kernel_internal.h"
#include "dsp/sample_guard.h"

namespace crossfeed {

void computeFramesScalar(const float* left, const float* right, float* outLeft, float* outRight,
                         int32_t count, float dryGain, float wetGain) {
  // Frames n to n + 42 all read input n, so an output written over the inputs would corrupt later
  // frames.
  for (int32_t n = 0; n < count; ++n) {
    double sumLeft = 0.0;
    double sumRight = 0.0;
    for (int32_t j = 0; j < kTapCount; ++j) {
      const double l = left[n - j];
      const double r = right[n - j];
      sumLeft += kDoubleTaps.direct[j] * l + kDoubleTaps.cross[j] * r;
      sumRight += kDoubleTaps.direct[j] * r + kDoubleTaps.cross[j] * l;
    }
    // Narrowing to float is where enormous sums overflow and tiny ones turn subnormal; the filter
    // deals with both outside this loop.
    outLeft[n] = static_cast<float>(static_cast<double>(dryGain) * left[n - kDryDelay] +
                                    static_cast<double>(wetGain) * sumLeft);
    outRight[n] = static_cast<float>(static_cast<double>(dryGain) * right[n - kDryDelay] +
                                     static_cast<double>(wetGain) * sumRight);
  }
}

bool copyFinitePortable(const float* source, float* destination, int32_t count, float large) {
  if (source == nullptr) {
    std::memset(destination, 0, sizeof(float) * static_cast<std::size_t>(count));
    return false;
  }
  int32_t i = 0;
  bool found = false;
#if defined(__SSE2__)
  // The running maximum has to stay the second operand of _mm_max_ps, which returns that operand
  // when either one is NaN; swapped, a NaN would replace the maximum gathered so far.
  __m128 largest = _mm_setzero_ps();
  for (; i + 4 <= count; i += 4) {
    const __m128 x = _mm_loadu_ps(source + i);
    _mm_storeu_ps(destination + i, sampleguard::finiteOrZeroFour(x));
    // An infinity counts as large; a NaN is left out by the maximum, and
    // harmless, as it enters the history as 0.
    largest = _mm_max_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), x), largest);
  }
  found = _mm_movemask_ps(_mm_cmpge_ps(largest, _mm_set1_ps(large))) != 0;
#endif
  // Takes what the groups of four leave: with count 10 the vector loop covers 0 to 7 and this one
  // 8 and 9. Without SSE2 it starts at 0 and does everything.
  for (; i < count; ++i) {
    const float x = source[i];
    destination[i] = sampleguard::finiteOrZero(x);
    const uint32_t magnitude = sampleguard::bitsOf(x) & sampleguard::kMagnitude;
    // With the sign masked off, float bit patterns order as integers like their values, so `large`
    // must not be negative. Infinity, 0x7f800000, passes both bounds and is reported although it
    // was stored as 0.
    found = found || (magnitude >= sampleguard::bitsOf(large) && magnitude < 0x7fc00000u);
  }
  return found;
}

InputCopy inputCopy(KernelPath path) {
  if (path == KernelPath::kAvx512 && avx512InputCopy() != nullptr) return avx512InputCopy();
  return copyFinitePortable;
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
  return KernelPath::kAvx512;
}

KernelPath fastestPath() {
  const KernelPath widest = widestAllowedPath();
  for (KernelPath path : kPreference) {
    // The cap compares enum values: with "sse2" named, widest is 1, so kAvx512 (3) and kAvx2Fma
    // (2) are passed over and kSse2 is taken if supported, else kScalar.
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
