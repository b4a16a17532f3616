#include "effects/widener/module/width_block.h"

#include <new>

#include "effects/widener/module/widener_parameters.h"
#include "framework/parameter_table.h"
#include "dsp/sample_guard.h"

namespace {

int32_t activeOutputs(int32_t inputs, int32_t outputs) { return outputs == 0 ? inputs : outputs; }

}  // namespace

WidthBlock::WidthBlock(int32_t inputs, double rate, int32_t outputs, int32_t blockSize)
    : BlockProcessor(inputs, kChunkFrames, activeOutputs(inputs, outputs)),
      scratch(nullptr),
      scratchCount(0),
      // At least one frame, so that every call, in whatever pieces the
      // effect hands it over, has room to accumulate.
      scratchFrames(blockSize > 0 ? blockSize : 1),
      sampleRate(rate),
      amount(0.5f),
      processor(nullptr) {
  const int32_t count = numOutputs > 2 ? numOutputs : 2;
  scratch = new (std::nothrow) float*[count]();
  if (scratch != nullptr) {
    scratchCount = count;
    for (int32_t k = 0; k < count; ++k) {
      scratch[k] = newSampleBuffer(scratchFrames, false);
    }
  }
  processor = new (std::nothrow) WidthProcessor(static_cast<float>(sampleRate));
}

WidthBlock::~WidthBlock() {
  if (scratch != nullptr) {
    for (int32_t k = 0; k < scratchCount; ++k) delete[] scratch[k];
  }
  delete[] scratch;
  delete processor;
}

bool WidthBlock::isValid() const {
  // Rates below 1 Hz (including the refused values 0 and negative) have no
  // meaningful delay or filter.
  if (!(sampleRate >= 1.0) || numInputs < 1 || numInputs > 2 || numOutputs < 1 ||
      numOutputs > 2) {
    return false;
  }
  if (scratch == nullptr || processor == nullptr || !processor->isValid()) return false;
  for (int32_t k = 0; k < scratchCount; ++k) {
    if (scratch[k] == nullptr) return false;
  }
  return true;
}

void WidthBlock::processChunk(float** inputs, float** outputs, int32_t frames) noexcept {
  processor->process(inputs, outputs, frames, numInputs);
}

void WidthBlock::run(float** inputs, float** outputs, int32_t frames, bool accumulate) noexcept {
  if (frames <= 0) return;
  if (!accumulate) {
    process(inputs, outputs, frames);
    return;
  }
  // The effect never brings more than scratchFrames per call; should a caller
  // do so anyway, the call is served in pieces that fit the scratch buffers.
  float* in[2] = {inputs[0], numInputs > 1 ? inputs[1] : nullptr};
  float* acc[2] = {scratch[0], scratch[1]};
  for (int32_t done = 0; done < frames;) {
    const int32_t n = frames - done < scratchFrames ? frames - done : scratchFrames;
    process(in, acc, n);
    for (int32_t k = 0; k < numOutputs; ++k) {
      float* out = outputs[k] + done;
      const float* wet = scratch[k];
      // The sum with what the host's buffer held may fall below the
      // smallest normal float, too.
      for (int32_t i = 0; i < n; ++i) out[i] = sampleguard::flushSubnormal(wet[i] + out[i]);
    }
    for (int32_t c = 0; c < numInputs; ++c) in[c] += n;
    done += n;
  }
}

void WidthBlock::applyParameters(ParameterTable& table) {
  if (table.isChanged(0) == 0) return;
  const float v = table.takeValue(0);
  // The amount's normalized value, as the table converts it: the range's
  // single-precision minimum and scale, double-precision arithmetic, one
  // rounding.
  const ParameterRange& range = WidenerParameters::kAmountRange;
  amount = static_cast<float>(normalizedFromPlain(v, range.minimum, range.scale()));
  processor->setWidth(amount);
}
