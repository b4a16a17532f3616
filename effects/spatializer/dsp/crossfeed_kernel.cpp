#include "effects/spatializer/dsp/crossfeed_kernel.h"

#include "effects/spatializer/dsp/crossfeed_coefficients.h"
#include "effects/spatializer/dsp/crossfeed_kernel_internal.h"

namespace crossfeed {

void computeFramesScalar(const float* left, const float* right, float* outLeft, float* outRight,
                         int32_t count, float dryGain, float wetGain) {
  for (int32_t n = 0; n < count; ++n) {
    double sumLeft = 0.0;
    double sumRight = 0.0;
    for (int32_t j = 0; j < kTapCount; ++j) {
      const double l = left[n - j];
      const double r = right[n - j];
      sumLeft += kDoubleTaps.direct[j] * l + kDoubleTaps.cross[j] * r;
      sumRight += kDoubleTaps.direct[j] * r + kDoubleTaps.cross[j] * l;
    }
    outLeft[n] = static_cast<float>(static_cast<double>(dryGain) * left[n - kDryDelay] +
                                    static_cast<double>(wetGain) * sumLeft);
    outRight[n] = static_cast<float>(static_cast<double>(dryGain) * right[n - kDryDelay] +
                                     static_cast<double>(wetGain) * sumRight);
  }
}

bool pathSupported(KernelPath path) { return frameKernel(path) != nullptr; }

KernelPath fastestPath() {
  if (pathSupported(KernelPath::kAvx2Fma)) return KernelPath::kAvx2Fma;
  if (pathSupported(KernelPath::kSse2)) return KernelPath::kSse2;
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
  }
  return nullptr;
}

}  // namespace crossfeed
