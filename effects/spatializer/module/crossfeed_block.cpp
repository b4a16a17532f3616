#include "effects/spatializer/module/crossfeed_block.h"

#include <cstring>
#include <new>

#include "framework/parameter_table.h"
#include "dsp/sample_guard.h"
#include "effects/spatializer/module/masked_parameter_table.h"

namespace {

constexpr int32_t kScratchCount = 2;

}  // namespace

CrossfeedBlock::CrossfeedBlock(int32_t inputs, double rate, int32_t outputs, int32_t frames)
    : BlockProcessor(inputs, kMaxChunk, outputs),
      // Never below one chunk: with one active output the filter's right channel
      // is worked in scratch chunk by chunk, whatever the call size.
      scratchFrames(frames > kMaxChunk ? frames : kMaxChunk),
      scratch(new (std::nothrow) float*[kScratchCount]()),
      sampleRate(rate),
      amount(0.0f) {
  if (scratch == nullptr) return;
  for (int32_t k = 0; k < kScratchCount; ++k) {
    // Zeroed so that a channel the filter reads but nothing fills is silence.
    scratch[k] = newSampleBuffer(scratchFrames, true);
    if (scratch[k] == nullptr) {
      for (int32_t i = 0; i < k; ++i) delete[] scratch[i];
      delete[] scratch;
      scratch = nullptr;
      return;
    }
  }
}

CrossfeedBlock::~CrossfeedBlock() {
  if (scratch == nullptr) return;
  for (int32_t k = 0; k < kScratchCount; ++k) delete[] scratch[k];
  delete[] scratch;
}

void CrossfeedBlock::processChunk(float** inputs, float** outputs, int32_t frames) noexcept {
  // With one active output the right channel is worked in scratch; the
  // host's second buffer is left alone. Only the active inputs advance from
  // chunk to chunk, so an inactive second input is silence rather than a
  // stale read of its first frames. The filter reads the inputs straight
  // into its history (a null one as silence), so the outputs may be them.
  filter.process(inputs[0], numInputs >= 2 ? inputs[1] : nullptr, outputs[0],
                 numOutputs >= 2 ? outputs[1] : scratch[1], frames);
}

void CrossfeedBlock::run(float** inputs, float** outputs, int32_t frames,
                         bool accumulate) noexcept {
  if (frames <= 0 || !isValid()) return;
  if (!accumulate) {
    process(inputs, outputs, frames);
    return;
  }
  // Into scratch, then added to the host's outputs. The effect never passes
  // more than scratchFrames; a larger call is taken in pieces that fit.
  float* in[2] = {inputs[0], numInputs >= 2 ? inputs[1] : nullptr};
  float* out[2] = {outputs[0], numOutputs >= 2 ? outputs[1] : nullptr};
  while (frames > 0) {
    const int32_t piece = frames < scratchFrames ? frames : scratchFrames;
    float* targets[kScratchCount] = {scratch[0], scratch[1]};
    process(in, targets, piece);
    for (int32_t k = 0; k < numOutputs && k < kScratchCount; ++k) {
      float* output = out[k];
      const float* wet = scratch[k];
      // The sum is the sample the host receives, so it is the one cleaned.
      for (int32_t i = 0; i < piece; ++i) {
        output[i] = sampleguard::normalOrSignedZero(wet[i] + output[i]);
      }
      out[k] += piece;
    }
    for (int32_t k = 0; k < numInputs && k < kScratchCount; ++k) in[k] += piece;
    frames -= piece;
  }
}

void CrossfeedBlock::applyParameters(ParameterTable& table) {
  if (table.isChanged(SpatializerParameters::kAmount) != 0) {
    const float value = table.takeValue(SpatializerParameters::kAmount);
    // Compared in double: the float nearest 0.1 lies above 0.1 and passes.
    amount = static_cast<double>(value) < kAmountThreshold ? 0.0f : value;
    filter.amount = amount;
  }
  // The data parameter does not touch the sound; taking it only clears its mark.
  if (table.isChanged(SpatializerParameters::kData) != 0) {
    table.takeData(SpatializerParameters::kData, nullptr, 0, 0);
  }
}
