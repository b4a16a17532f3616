#include "effects/widener/dsp/delay_line.h"

#include <cstring>
#include <new>

namespace {

// Runs up to this length are copied in the loop rather than by memcpy.
constexpr int32_t kShortRun = 16;

}  // namespace

DelayLine::DelayLine(int32_t channelCount, int32_t delay, int32_t chunkFrames)
    : channels(channelCount), delaySamples(delay), chunk(chunkFrames), buffers(nullptr), readPosition(0) {
  allocate();
}

DelayLine::~DelayLine() { release(); }

void DelayLine::allocate() {
  buffers = nullptr;
  readPosition = 0;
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
  release();
  delaySamples = d;
  allocate();
}

void DelayLine::clear() {
  if (!isValid()) return;
  for (int32_t c = 0; c < channels; ++c) {
    std::memset(buffers[c], 0, sizeof(float) * static_cast<std::size_t>(delaySamples));
  }
  readPosition = 0;
}

void DelayLine::process(float** inputs, int32_t inputOffset, float** outputs, int32_t outputOffset,
                        int32_t frames) noexcept {
  if (frames <= 0 || !isValid()) return;
  const int32_t d = delaySamples;
  int32_t end = readPosition;
  for (int32_t c = 0; c < channels; ++c) {
    const float* src = inputs[c] + inputOffset;
    float* dst = outputs[c] + outputOffset;
    if (d == 0) {
      if (src != dst) std::memmove(dst, src, sizeof(float) * static_cast<std::size_t>(frames));
      continue;
    }
    float* ring = buffers[c];
    int32_t position = readPosition;
    int32_t remaining = frames;
    while (remaining > 0) {
      // Up to the end of the ring: the held samples go out and the input
      // takes their places, to come out D samples later.
      const int32_t n = remaining < d - position ? remaining : d - position;
      float* held = ring + position;
      if (src != dst && n > kShortRun) {
        std::memcpy(dst, held, sizeof(float) * static_cast<std::size_t>(n));
        std::memcpy(held, src, sizeof(float) * static_cast<std::size_t>(n));
      } else {
        // In place, or a run too short to be worth two library calls: one
        // sample at a time, each input read before its output is written.
        for (int32_t i = 0; i < n; ++i) {
          const float x = src[i];
          dst[i] = held[i];
          held[i] = x;
        }
      }
      src += n;
      dst += n;
      remaining -= n;
      position += n;
      if (position == d) position = 0;
    }
    end = position;
  }
  readPosition = end;
}
