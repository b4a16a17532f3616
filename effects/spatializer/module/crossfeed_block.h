// The spatializer's processing block: one crossfeed filter run over the
// host's buffers in chunks of at most 2048 frames, in replacing or
// accumulating mode, with the amount taken from the parameter table.
// Built by the effect for one set-up; every buffer is sized here.
#pragma once

#include <cstdint>

#include "effects/spatializer/dsp/crossfeed_filter.h"
#include "framework/block_processor.h"

class CrossfeedBlock : public BlockProcessor {
 public:
  static constexpr int32_t kMaxChunk = 2048;
  // Amounts below this are treated as 0: the dry signal only.
  static constexpr double kAmountThreshold = 0.1;

  // `numInputs` and `numOutputs` are the active channel counts (1 or 2);
  // `blockSize` is the largest call the effect will pass. [ui thread]
  CrossfeedBlock(int32_t numInputs, double sampleRate, int32_t numOutputs, int32_t blockSize);
  ~CrossfeedBlock() override;

  bool isValid() const override { return filter.isReady() && scratch != nullptr; }

  // [audio thread] allocates nothing.
  void processChunk(float** inputs, float** outputs, int32_t frames) noexcept override;
  void run(float** inputs, float** outputs, int32_t frames, bool accumulate) noexcept override;
  void applyParameters(ParameterTable& table) override;

  // Frames each scratch buffer holds.
  int32_t scratchFrames;
  // Two scratch buffers whatever the output count: the filter always works
  // on two channels, and with one active output the second is a work buffer.
  float** scratch;
  double sampleRate;  // kept for the set-up; the filter does not depend on it
  CrossfeedFilter filter;
  // The last amount taken from the table, after the threshold.
  float amount;
};
