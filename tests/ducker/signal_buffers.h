// Channel buffers for driving a process call: each has a guard zone past the
// block end holding a canary, and can be prefilled with a marker NaN so a
// sample the module should have written but did not shows at once.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

constexpr int32_t kGuardFrames = 16;
constexpr float kCanary = -7777.25f;

inline float markerNaN() { return std::numeric_limits<float>::quiet_NaN(); }

inline bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof(float)) == 0; }

class ChannelBuffer {
 public:
  explicit ChannelBuffer(int32_t frames = 0, float fill = 0.0f) { reset(frames, fill); }

  void reset(int32_t frames, float fill) {
    frames_ = frames;
    samples_.assign(static_cast<size_t>(frames + kGuardFrames), kCanary);
    for (int32_t i = 0; i < frames; ++i) samples_[static_cast<size_t>(i)] = fill;
  }

  float* data() { return samples_.data(); }
  float& operator[](int32_t i) { return samples_[static_cast<size_t>(i)]; }
  int32_t frames() const { return frames_; }

  bool guardIntact() const {
    for (int32_t i = 0; i < kGuardFrames; ++i) {
      if (!sameBits(samples_[static_cast<size_t>(frames_ + i)], kCanary)) return false;
    }
    return true;
  }

  bool allBits(float value) const {
    for (int32_t i = 0; i < frames_; ++i) {
      if (!sameBits(samples_[static_cast<size_t>(i)], value)) return false;
    }
    return true;
  }

 private:
  int32_t frames_ = 0;
  std::vector<float> samples_;
};

// A small deterministic generator for test signals.
class TestSignal {
 public:
  explicit TestSignal(uint32_t seed) : state_(seed) {}
  // Uniform in [low, high).
  float next(float low, float high) {
    state_ = state_ * 1664525u + 1013904223u;
    const float unit = static_cast<float>(state_ >> 8) / 16777216.0f;
    return low + (high - low) * unit;
  }
  // Magnitude in [low, high), random sign.
  float signedMagnitude(float low, float high) {
    const float magnitude = next(low, high);
    return next(0.0f, 1.0f) < 0.5f ? -magnitude : magnitude;
  }

 private:
  uint32_t state_;
};
