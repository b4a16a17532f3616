#include "framework/block_processor.h"

#include <cstddef>
#include <cstdint>
#include <new>

float* newSampleBuffer(int32_t frames, bool zeroed) {
  if (frames <= 0) return nullptr;
  // An array new whose byte count passes the largest object size throws
  // even in its no-throw form (2^29 samples do on a 32-bit system): such a
  // count is refused before it is asked for.
  const std::size_t count = static_cast<std::size_t>(frames);
  if (count > static_cast<std::size_t>(PTRDIFF_MAX) / sizeof(float)) return nullptr;
  return zeroed ? new (std::nothrow) float[count]() : new (std::nothrow) float[count];
}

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
