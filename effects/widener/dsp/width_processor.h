// The per-sample width processing of both modes.
// - Stereo (two inputs): a mid/side matrix whose side gain is the width;
//   0 gives mono, 1 leaves the image, 2 doubles the side signal.
// - Mono (one input): pseudo-stereo. A copy delayed by 7 ms and band-limited
//   to 1000..3000 Hz, scaled by the width, is added to the input on the left
//   and subtracted on the right.
//
// Both modes take an input sample that is not finite as 0 and write an output
// value below the smallest normal float as 0 (dsp/sample_guard.h). Finite
// input gives finite output in both modes: where the matrix, the filter or
// the pseudo-stereo mix would leave the float range (only for input near
// it) the value is held at the largest float of its sign, so no infinity
// reaches the output or the filter's history; every other sample is as the
// design gives it.
//
// Threads: construction allocates ([set-up only]); setWidth and process are
// [audio thread] and allocate nothing.
#pragma once

#include <cstdint>

#include "effects/widener/dsp/band_pass_filter.h"
#include "effects/widener/dsp/delay_line.h"

class WidthProcessor {
 public:
  static constexpr int32_t kScratchFrames = 8192;

  explicit WidthProcessor(float sampleRate);
  virtual ~WidthProcessor();

  WidthProcessor(const WidthProcessor&) = delete;
  WidthProcessor& operator=(const WidthProcessor&) = delete;

  // width = amount + amount: amounts 0, 0.5, 1 give widths 0, 1, 2.
  void setWidth(float amount);
  // Mode 1 is mono, anything else stereo. Reads inputs[0] (and inputs[1] in
  // stereo), writes outputs[0] and outputs[1]. The outputs may be the
  // inputs. Returns frames.
  int32_t process(float** inputs, float** outputs, int32_t frames, int32_t mode) noexcept;

  // True when the scratch buffers, the delay line and the filter exist.
  bool isValid() const;

  float width;
  float sampleRate;
  DelayLine* delayLine;
  BandPassFilter* filter;
  float* scratch;
  // The mono input with every sample that is not finite replaced by 0; as
  // large as the scratch.
  float* input;
  // Whether the stereo matrix runs four doubles to a register (chosen at
  // construction from what the processor runs; the same samples either way).
  bool wideStereo;

 private:
  static bool processorHasAvx();
  void processStereo(float** inputs, float** outputs, int32_t frames) noexcept;
  void processMono(float** inputs, float** outputs, int32_t frames) noexcept;
};
