// The widener's processing block: one per processing set-up. Runs the width
// processor over a host call in chunks of at most 2048 frames, either
// overwriting the host's outputs or adding to them through scratch buffers,
// and takes the amount out of the parameter table when it changed.
//
// Threads: construction allocates every buffer ([set-up only]); run,
// processChunk, applyParameters and feedback are [audio thread] and allocate
// nothing.
#pragma once

#include <cstdint>

#include "effects/widener/dsp/width_processor.h"
#include "framework/block_processor.h"

class WidthBlock : public BlockProcessor {
 public:
  static constexpr int32_t kChunkFrames = 2048;

  // numInputs and numOutputs are the active channel counts (1 or 2; an
  // output count of 0 means as many as inputs). blockSize is the largest
  // call the block must take in accumulating mode.
  WidthBlock(int32_t numInputs, double sampleRate, int32_t numOutputs, int32_t blockSize);
  ~WidthBlock() override;

  void processChunk(float** inputs, float** outputs, int32_t frames) noexcept override;
  void run(float** inputs, float** outputs, int32_t frames, bool accumulate) noexcept override;
  void applyParameters(ParameterTable& table) override;
  int32_t latency() override { return 0; }
  void feedback(ParameterTable& table) override { (void)table; }
  bool isValid() const override;

  // The processor always writes two outputs, so there are always at least
  // two scratch buffers, also with one active output.
  float** scratch;
  int32_t scratchCount;
  int32_t scratchFrames;
  double sampleRate;
  float amount;
  WidthProcessor* processor;
};
