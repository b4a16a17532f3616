#include "effects/spatializer/dsp/crossfeed_filter.h"

#include <cstring>
#include <new>

#include "dsp/sample_guard.h"
#include "dsp/vector_unit.h"

using crossfeed::kTapCount;

namespace {

// Inputs from this magnitude up (2^120, about 1.3e36) could add up beyond
// the float range in the taps; a block that has one gets its outputs looked
// at. No audio comes near it.
constexpr float kLargeInput = 1.329228e36f;

// The carry of a large sample ends once the taps no longer reach it.
constexpr int32_t kLargeReach = kTapCount - 1;
constexpr int32_t kNoLargeSample = 1 << 30;

// Calls of up to this many frames leave the processor's flush-to-zero
// setting alone.
constexpr int32_t kShortCall = 16;

// The rare look at the outputs of a block with large input: the overflow of
// enormous finite input becomes a zero of its sign. The processor itself
// writes subnormal results as zeros (FlushToZero), so this is needed only
// where an overflow is possible at all, and in short calls, which leave
// that setting alone.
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
// Writing the setting costs about as much as filtering a frame or two, so
// a short call leaves it alone (`engage` false) and looks at its few
// outputs instead: cleanOutputs writes a subnormal one as the zero of its
// sign, as the processor would.
using vectorunit::FlushToZero;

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
      copyInput(crossfeed::copyFinitePortable),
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
  copyInput = crossfeed::inputCopy(path);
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
  // A short call: the outputs looked at one by one rather than the
  // processor's setting written twice.
  const bool shortCall = frames <= kShortCall;
  const FlushToZero flush(!shortCall);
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
    const bool leftLarge = copyInput(inLeft, leftInput, b, kLargeInput);
    const bool rightLarge = copyInput(inRight, rightInput, b, kLargeInput);
    const bool large = leftLarge || rightLarge;
    kernel(leftInput, rightInput, outLeft, outRight, b, dryGain, wetGain);
    // The taps reach 42 samples back, also into earlier blocks and calls.
    if (shortCall || large || sinceLarge < kLargeReach) {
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
