#include "effects/spatializer/dsp/crossfeed_filter.h"

#include <cstring>
#include <new>

#include "dsp/sample_guard.h"

using crossfeed::kTapCount;

namespace {

// Inputs from this magnitude up (2^120, about 1.3e36) could add up beyond
// the float range in the taps; a block that has one gets its outputs looked
// at. No audio comes near it.
constexpr float kLargeInput = 1.329228e36f;

// The carry of a large sample ends once the taps no longer reach it.
constexpr int32_t kLargeReach = kTapCount - 1;
constexpr int32_t kNoLargeSample = 1 << 30;

// destination[i] = finiteOrZero(source[i]), the ranges apart (a null source
// is silence); answers true when some sample is not finite or at least
// kLargeInput in magnitude.
bool copyFinite(const float* source, float* destination, int32_t count) {
  if (source == nullptr) {
    std::memset(destination, 0, sizeof(float) * static_cast<std::size_t>(count));
    return false;
  }
  int32_t i = 0;
  bool large = false;
#if defined(__SSE2__)
  __m128 largest = _mm_setzero_ps();
  for (; i + 4 <= count; i += 4) {
    const __m128 x = _mm_loadu_ps(source + i);
    _mm_storeu_ps(destination + i, sampleguard::finiteOrZeroFour(x));
    // An infinity counts as large; a NaN is left out by the maximum, and
    // harmless, as it enters the history as 0.
    largest = _mm_max_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), x), largest);
  }
  large = _mm_movemask_ps(_mm_cmpge_ps(largest, _mm_set1_ps(kLargeInput))) != 0;
#endif
  for (; i < count; ++i) {
    const float x = source[i];
    destination[i] = sampleguard::finiteOrZero(x);
    const uint32_t magnitude = sampleguard::bitsOf(x) & sampleguard::kMagnitude;
    large = large || (magnitude >= sampleguard::bitsOf(kLargeInput) && magnitude < 0x7fc00000u);
  }
  return large;
}

// The rare look at the outputs of a block with large input: the overflow of
// enormous finite input becomes a zero of its sign. The processor itself
// writes subnormal results as zeros (FlushToZero), so this is needed only
// where an overflow is possible at all.
void cleanOutputs(float* samples, int32_t count) {
  for (int32_t i = 0; i < count; ++i) samples[i] = sampleguard::normalOrSignedZero(samples[i]);
}

// While it lives, results of the vector unit that would be subnormal are
// written as zeros (of their sign) by the processor itself: so the kernels'
// output samples never are, at no cost per sample. Normal results and the
// reading of subnormal inputs (they are not taken as zero) are unchanged,
// and the kernels' double-precision sums of float products never come near
// the subnormal range, so every other sample comes out bit for bit as
// without it. The host thread's setting is back when it goes.
// [audio thread] no allocation.
class FlushToZero {
 public:
#if defined(__SSE2__)
  FlushToZero() : saved(_mm_getcsr()) { _mm_setcsr(saved | kFlushBit); }
  ~FlushToZero() { _mm_setcsr(saved); }

 private:
  static constexpr unsigned kFlushBit = 0x8000u;
  unsigned saved;
#endif
 public:
  FlushToZero(const FlushToZero&) = delete;
  FlushToZero& operator=(const FlushToZero&) = delete;
};

}  // namespace

CrossfeedFilter::CrossfeedFilter()
    : tapCount(kTapCount),
      amount(0.0f),
      blockLength(kBlockLength),
      sinceLarge(kNoLargeSample),
      writePosition(kTapCount),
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

void CrossfeedFilter::process(float* left, float* right, int32_t frames) noexcept {
  process(left, right, left, right, frames);
}

void CrossfeedFilter::process(const float* inLeft, const float* inRight, float* outLeft,
                              float* outRight, int32_t frames) noexcept {
  if (!isReady() || frames <= 0) return;
  // The gains are single-precision values, as the kernel's exactness argument
  // needs; the amount holds for the whole call.
  const float wetGain = amount * 0.5f;
  const float dryGain = 1.0f - amount;
  const FlushToZero flush;
  while (frames > 0) {
    if (writePosition >= kHistoryLength) {
      // Full: carry the last 43 inputs to the front (the ranges never
      // overlap, the buffer holds 1024 more).
      std::memcpy(leftHistory, leftHistory + kHistoryLength - kTapCount, sizeof(float) * kTapCount);
      std::memcpy(rightHistory, rightHistory + kHistoryLength - kTapCount, sizeof(float) * kTapCount);
      writePosition = kTapCount;
    }
    const int32_t room = kHistoryLength - writePosition;
    const int32_t b = frames < room ? frames : room;
    float* const leftInput = leftHistory + writePosition;
    float* const rightInput = rightHistory + writePosition;
    // The one look at each input sample, on its way into the history: one
    // that is not finite enters it, and so the taps and the dry path, as
    // silence. An input that is also the output is read before the kernel
    // writes it.
    const bool leftLarge = copyFinite(inLeft, leftInput, b);
    const bool rightLarge = copyFinite(inRight, rightInput, b);
    const bool large = leftLarge || rightLarge;
    kernel(leftInput, rightInput, outLeft, outRight, b, dryGain, wetGain);
    // The taps reach 42 samples back, also into earlier blocks and calls.
    if (large || sinceLarge < kLargeReach) {
      cleanOutputs(outLeft, b);
      cleanOutputs(outRight, b);
    }
    sinceLarge = large ? 0 : (sinceLarge < kNoLargeSample - b ? sinceLarge + b : kNoLargeSample);
    writePosition += b;
    if (inLeft != nullptr) inLeft += b;
    if (inRight != nullptr) inRight += b;
    outLeft += b;
    outRight += b;
    frames -= b;
  }
}
