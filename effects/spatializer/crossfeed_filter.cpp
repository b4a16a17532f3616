#include "crossfeed_filter.h"

#include <cstring>
#include <new>

#include "crossfeed_samples.h"

using crossfeed::kTapCount;

CrossfeedFilter::CrossfeedFilter()
    : tapCount(kTapCount),
      amount(0.0f),
      blockLength(kBlockLength),
      leftHistory(new (std::nothrow) float[kHistoryLength]),
      rightHistory(new (std::nothrow) float[kHistoryLength]),
      kernel(crossfeed::computeFramesScalar),
      currentPath(crossfeed::KernelPath::kScalar) {
  if (!isReady()) {
    delete[] leftHistory;
    delete[] rightHistory;
    leftHistory = nullptr;
    rightHistory = nullptr;
    return;
  }
  std::memset(leftHistory, 0, sizeof(float) * kTapCount);
  std::memset(rightHistory, 0, sizeof(float) * kTapCount);
  selectPath(crossfeed::fastestPath());
}

CrossfeedFilter::~CrossfeedFilter() {
  delete[] leftHistory;
  delete[] rightHistory;
}

bool CrossfeedFilter::selectPath(crossfeed::KernelPath path) {
  const crossfeed::FrameKernel chosen = crossfeed::frameKernel(path);
  if (chosen == nullptr) return false;
  kernel = chosen;
  currentPath = path;
  return true;
}

void CrossfeedFilter::process(float* left, float* right, int32_t frames) {
  if (!isReady()) return;
  // The gains are single-precision values, as the kernel's exactness argument
  // needs; the amount holds for the whole call.
  const float wetGain = amount * 0.5f;
  const float dryGain = 1.0f - amount;
  float* const leftInput = leftHistory + kTapCount;
  float* const rightInput = rightHistory + kTapCount;
  while (frames > 0) {
    const int32_t b = frames < kBlockLength ? frames : kBlockLength;
    // The one look at each input sample: one that is not finite enters the
    // history, and so the taps and the dry path, as silence.
    crossfeed::copyFinite(left, leftInput, b);
    crossfeed::copyFinite(right, rightInput, b);
    kernel(leftInput, rightInput, left, right, b, dryGain, wetGain);
    // Carry the last 43 inputs to the front. The ranges overlap when b < 43;
    // memmove copies as if forward, which is what the carry needs.
    std::memmove(leftHistory, leftHistory + b, sizeof(float) * kTapCount);
    std::memmove(rightHistory, rightHistory + b, sizeof(float) * kTapCount);
    left += b;
    right += b;
    frames -= b;
  }
}
