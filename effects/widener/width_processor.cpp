#include "effects/widener/width_processor.h"

#include <new>

#include "effects/widener/sample_guard.h"

namespace {

// The matrix constant as the design has it: this decimal value, not the
// full-precision 1/sqrt(2), so c * c = 0.4999999999999329.
const double kMatrixGain = 0.7071067811865;
// Output gain of the pseudo-stereo mix.
const double kMonoGain = 0.9988148764813304;
// The delayed copy lags by 7 ms.
const double kDelaySeconds = 0.007;

}  // namespace

WidthProcessor::WidthProcessor(float rate)
    : width(1.0f),
      sampleRate(rate),
      delayLine(nullptr),
      filter(nullptr),
      scratch(new (std::nothrow) float[kScratchFrames]),
      input(new (std::nothrow) float[kScratchFrames]) {
  delayLine = new (std::nothrow) DelayLine(1, 1024, 2048);
  if (delayLine != nullptr) {
    delayLine->setDelaySamples(static_cast<int32_t>(static_cast<double>(sampleRate) * kDelaySeconds));
  }
  filter = new (std::nothrow) BandPassFilter(1, sampleRate, 1000.0f, 3000.0f, 4);
}

WidthProcessor::~WidthProcessor() {
  delete[] scratch;
  delete[] input;
  delete delayLine;
  delete filter;
}

bool WidthProcessor::isValid() const {
  return scratch != nullptr && input != nullptr && delayLine != nullptr && delayLine->isValid() && filter != nullptr &&
         filter->isValid();
}

void WidthProcessor::setWidth(float amount) { width = amount + amount; }

int32_t WidthProcessor::process(float** inputs, float** outputs, int32_t frames, int32_t mode) {
  if (frames <= 0) return frames;
  if (mode == 1) {
    processMono(inputs, outputs, frames);
  } else {
    processStereo(inputs, outputs, frames);
  }
  return frames;
}

void WidthProcessor::processStereo(float** inputs, float** outputs, int32_t frames) {
  const float* left = inputs[0];
  const float* right = inputs[1];
  float* outLeft = outputs[0];
  float* outRight = outputs[1];
  const double w = width;
  for (int32_t i = 0; i < frames; ++i) {
    // Both inputs are read before either output is written: the outputs
    // may be the input buffers.
    const float l = sample_guard::finiteOrSilence(left[i]);
    const float r = sample_guard::finiteOrSilence(right[i]);
    const float mid = static_cast<float>((l + r) * kMatrixGain);
    const double side = (l - r) * kMatrixGain * w;
    outLeft[i] = sample_guard::flushSubnormal(static_cast<float>((side + mid) * kMatrixGain));
    outRight[i] = sample_guard::flushSubnormal(static_cast<float>((mid - side) * kMatrixGain));
  }
}

void WidthProcessor::processMono(float** inputs, float** outputs, int32_t frames) {
  if (!isValid()) return;
  const double w = width;
  for (int32_t p = 0; p < frames; p += kScratchFrames) {
    const int32_t n = frames - p < kScratchFrames ? frames - p : kScratchFrames;
    // The input as the whole path takes it: silence in place of a sample
    // that is not finite, for the dry signal, the delay line and the filter
    // alike, so one bad sample leaves no trace in the history.
    const float* in = inputs[0] + p;
    for (int32_t i = 0; i < n; ++i) input[i] = sample_guard::finiteOrSilence(in[i]);
    float* source[1] = {input};
    float* copy[1] = {scratch};
    delayLine->process(source, 0, copy, 0, n);
    filter->process(copy, copy, n);
    float* outLeft = outputs[0] + p;
    float* outRight = outputs[1] + p;
    for (int32_t i = 0; i < n; ++i) {
      const double x = input[i];
      const double s = static_cast<double>(scratch[i]) * w;
      outLeft[i] = sample_guard::flushSubnormal(static_cast<float>((s + x) * kMonoGain));
      outRight[i] = sample_guard::flushSubnormal(static_cast<float>((x - s) * kMonoGain));
    }
  }
}
