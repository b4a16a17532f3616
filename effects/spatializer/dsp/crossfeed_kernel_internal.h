// Shared by the kernel implementations only.
#pragma once

#include "effects/spatializer/dsp/crossfeed_coefficients.h"
#include "effects/spatializer/dsp/crossfeed_kernel.h"

namespace crossfeed {

// The taps widened to double once, at compile time; the conversion is exact,
// so multiplying by these is multiplying by the single-precision taps.
struct DoubleTaps {
  double direct[kTapCount];
  double cross[kTapCount];
};

constexpr DoubleTaps widenTaps() {
  DoubleTaps taps{};
  for (int32_t j = 0; j < kTapCount; ++j) {
    taps.direct[j] = directCoefficients[j];
    taps.cross[j] = crossCoefficients[j];
  }
  return taps;
}

inline constexpr DoubleTaps kDoubleTaps = widenTaps();

// The vector implementations; null where the build or the processor has none.
FrameKernel sse2Kernel();
FrameKernel avx2FmaKernel();
FrameKernel avx512Kernel();
InputCopy avx512InputCopy();

}  // namespace crossfeed
