// Buffers, a signal and a renderer for the widener's module tests: stereo
// buffers with guard zones, noise, and a whole signal run through the
// module in calls of a given size.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/module_under_test.h"

// A stereo buffer pair with guard zones: NaN markers before and after the
// frames show a write outside them.
struct StereoBuffer {
  explicit StereoBuffer(int32_t frames, float fill = 0.0f);
  float* channel(int c) { return &data[c][kGuard]; }
  float** pointers() {
    ptr[0] = channel(0);
    ptr[1] = channel(1);
    return ptr;
  }
  bool guardsIntact() const;
  std::vector<float> samples(int c) const {
    return std::vector<float>(data[c].begin() + kGuard, data[c].end() - kGuard);
  }

  static constexpr int32_t kGuard = 16;
  int32_t frames;
  std::vector<float> data[2];
  float* ptr[2];
};

// Noise of `frames` samples within +-`level`, the same for the same seed on
// every platform.
std::vector<float> noise(int32_t frames, uint32_t seed, float level = 0.5f);

// Runs `input` through the module in calls of `callFrames` (replacing, or
// accumulating onto the given prefill) and returns both output channels.
void render(ModuleUnderTest& module, const std::vector<float>& left,
            const std::vector<float>& right, int32_t callFrames, bool accumulate,
            std::vector<float>& outLeft, std::vector<float>& outRight, float prefill = 0.0f);
