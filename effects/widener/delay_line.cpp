#include "effects/widener/delay_line.h"

#include <cstring>
#include <new>

DelayLine::DelayLine(int32_t channelCount, int32_t delay, int32_t chunkFrames)
    : channels(channelCount), delaySamples(delay), chunk(chunkFrames), buffers(nullptr) {
  allocate();
}

DelayLine::~DelayLine() { release(); }

void DelayLine::allocate() {
  buffers = nullptr;
  // A negative size or an empty working space would leave the in-place path
  // without progress; such a line stays invalid and processes nothing.
  if (channels <= 0 || delaySamples < 0 || chunk <= 0 || delaySamples > INT32_MAX - chunk) return;
  buffers = new (std::nothrow) float*[channels]();
  if (buffers == nullptr) return;
  const std::size_t length = static_cast<std::size_t>(delaySamples) + static_cast<std::size_t>(chunk);
  for (int32_t c = 0; c < channels; ++c) {
    buffers[c] = new (std::nothrow) float[length];
    if (buffers[c] != nullptr) {
      std::memset(buffers[c], 0, sizeof(float) * static_cast<std::size_t>(delaySamples));
    }
  }
}

void DelayLine::release() {
  if (buffers == nullptr) return;
  for (int32_t c = 0; c < channels; ++c) delete[] buffers[c];
  delete[] buffers;
  buffers = nullptr;
}

bool DelayLine::isValid() const {
  if (buffers == nullptr) return false;
  for (int32_t c = 0; c < channels; ++c) {
    if (buffers[c] == nullptr) return false;
  }
  return true;
}

void DelayLine::setDelaySamples(int32_t d) {
  // The old buffers must go first, since allocate overwrites the pointer.
  release();
  delaySamples = d;
  allocate();
}

void DelayLine::clear() {
  if (!isValid()) return;
  for (int32_t c = 0; c < channels; ++c) {
    std::memset(buffers[c], 0, sizeof(float) * static_cast<std::size_t>(delaySamples));
  }
}

void DelayLine::process(float** inputs, int32_t inputOffset, float** outputs, int32_t outputOffset,
                        int32_t frames) {
  if (frames <= 0 || !isValid()) return;
  const std::size_t d = static_cast<std::size_t>(delaySamples);
  for (int32_t c = 0; c < channels; ++c) {
    const float* src = inputs[c] + inputOffset;
    float* dst = outputs[c] + outputOffset;
    float* held = buffers[c];
    if (src != dst && frames >= delaySamples) {
      // Direct: the held samples, then the input shifted by D, and the
      // input's last D samples become the new history.
      const std::size_t n = static_cast<std::size_t>(frames);
      std::memmove(dst, held, d * sizeof(float));
      std::memmove(dst + d, src, (n - d) * sizeof(float));
      std::memcpy(held, src + (n - d), d * sizeof(float));
    } else {
      // In place (or shorter than the delay): pass through the working space
      // behind the history, one chunk at a time.
      int32_t remaining = frames;
      while (remaining > 0) {
        const std::size_t n = static_cast<std::size_t>(remaining < chunk ? remaining : chunk);
        std::memcpy(held + d, src, n * sizeof(float));
        std::memcpy(dst, held, n * sizeof(float));
        std::memmove(held, held + n, d * sizeof(float));
        src += n;
        dst += n;
        remaining -= static_cast<int32_t>(n);
      }
    }
  }
}
