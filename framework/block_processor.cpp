#include "framework/block_processor.h"

void BlockProcessor::process(float** inputs, float** outputs, int32_t frames) {
  if (frames <= 0 || maxChunk <= 0) return;
  // The common call fits one chunk: the caller's pointers as they are.
  if (frames <= maxChunk) {
    processChunk(inputs, outputs, frames);
    return;
  }
  int32_t remaining = frames;
  while (remaining != 0) {
    const int32_t n = remaining < maxChunk ? remaining : maxChunk;
    processChunk(inputs, outputs, n);
    // The caller's arrays are advanced in place and restored below, so a
    // chunk sees ordinary channel pointers and nothing is copied.
    for (int32_t c = 0; c < numInputs; ++c) inputs[c] += n;
    for (int32_t c = 0; c < numOutputs; ++c) outputs[c] += n;
    remaining -= n;
  }
  for (int32_t c = 0; c < numInputs; ++c) inputs[c] -= frames;
  for (int32_t c = 0; c < numOutputs; ++c) outputs[c] -= frames;
}
