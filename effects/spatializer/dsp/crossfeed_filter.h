// The crossfeed kernel: two fixed 43-tap filters per output channel (same
// side and opposite side) mixed with the dry same-side input delayed by 7
// samples. Knows nothing of the host; processes two channel buffers in place.
#pragma once

#include <cstdint>

#include "effects/spatializer/dsp/crossfeed_coefficients.h"
#include "effects/spatializer/dsp/crossfeed_kernel.h"

class CrossfeedFilter {
 public:
  static constexpr int32_t kBlockLength = 1024;
  static constexpr int32_t kHistoryLength = crossfeed::kTapCount + kBlockLength;

  // Allocates both history buffers and silences their first 43 samples; on
  // allocation failure the filter is not ready and processes nothing.
  // Picks the fastest arithmetic path of this processor. [ui thread]
  CrossfeedFilter();
  ~CrossfeedFilter();
  CrossfeedFilter(const CrossfeedFilter&) = delete;
  CrossfeedFilter& operator=(const CrossfeedFilter&) = delete;

  bool isReady() const { return leftHistory != nullptr && rightHistory != nullptr; }

  // `left` and `right` hold `frames` input samples on entry and the output on
  // return. Works in inner blocks of at most 1024 frames; the result does not
  // depend on how a stream is divided into calls. An input sample that is
  // not finite enters the history as 0; no output sample is subnormal or
  // non-finite. Holds the processor's flush-to-zero setting for the call.
  // [audio thread] allocates nothing.
  void process(float* left, float* right, int32_t frames) noexcept;
  // The same from separate input and output buffers: each input may be its
  // output (in place) or null (silence), and is read only here, straight
  // into the history.
  void process(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
               int32_t frames) noexcept;

  // Switches the arithmetic; false (and nothing changes) when this processor
  // cannot run `path`. All paths give identical samples.
  bool selectPath(crossfeed::KernelPath path);
  crossfeed::KernelPath path() const { return currentPath; }

  int32_t tapCount;
  // Effect amount 0..1, written by the owner before processing.
  float amount;
  int32_t blockLength;

 private:
  // Frames since the end of the last inner block that had an input sample
  // large enough that the sums of the taps might overflow (saturating); the
  // taps reach such a sample while this is below 42.
  int32_t sinceLarge;
  // Where the next input sample goes. Below it the history: the last 43
  // inputs at least. The input is written on from here, call after call,
  // and the last 43 are carried to the front only when the buffer is full,
  // once per 1024 frames.
  int32_t writePosition;
  float* leftHistory;
  float* rightHistory;
  crossfeed::FrameKernel kernel;
  crossfeed::InputCopy copyInput;
  crossfeed::KernelPath currentPath;
};
