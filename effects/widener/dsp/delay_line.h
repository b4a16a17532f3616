// A whole-sample delay per channel. Each channel's buffer holds the last D
// input samples as a ring: from the read position on the oldest, wrapping
// round at D. A call exchanges its samples with the ring's, so no history
// moves, whatever the call size, and an in-place call needs no memory of its
// own. (The buffer keeps `chunk` samples of room behind the ring.)
//
// Threads: construction and setDelaySamples allocate ([set-up only]);
// process and clear are [audio thread] and allocate nothing.
#pragma once

#include <cstdint>

class DelayLine {
 public:
  // Silent history of `delaySamples` samples per channel.
  DelayLine(int32_t channels, int32_t delaySamples, int32_t chunk);

  DelayLine(const DelayLine&) = delete;
  DelayLine& operator=(const DelayLine&) = delete;

  // True when the buffer array and every buffer were allocated.
  virtual bool isValid() const;
  // Reallocates for delay d; the history becomes silent.
  virtual void setDelaySamples(int32_t d);
  // Output = input delayed by delaySamples, continuing the history. The
  // output may be the input's memory.
  virtual void process(float** inputs, int32_t inputOffset, float** outputs, int32_t outputOffset,
                       int32_t frames) noexcept;
  virtual ~DelayLine();
  // Silences the history.
  virtual void clear();

  int32_t channels;
  int32_t delaySamples;
  int32_t chunk;
  float** buffers;
  // Where the oldest held sample of every channel lies, 0 .. D-1.
  int32_t readPosition;

 private:
  void allocate();
  void release();
};
