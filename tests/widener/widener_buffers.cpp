/*
 * Builds guarded stereo buffers, repeatable noise, and whole-signal renders cut into calls of a
 * chosen size. A guarded buffer is filled once, and its markers are checked after the code under
 * test has written to it. The renderer keeps the module's state running from one call to the next.
 */
#include "tests/widener/widener_buffers.h"

#include <cmath>
#include <limits>

// With count 4 a channel holds 36 floats: markers at 0 to 15, frames at 16 to 19, markers at 20 to
// 35.
StereoBuffer::StereoBuffer(int32_t count, float fill) : frames(count), ptr{nullptr, nullptr} {
  const float marker = std::numeric_limits<float>::quiet_NaN();
  for (auto& channel : data) {
    channel.assign(static_cast<std::size_t>(count + 2 * kGuard), fill);
    for (int32_t i = 0; i < kGuard; ++i) {
      channel[static_cast<std::size_t>(i)] = marker;
      channel[static_cast<std::size_t>(count + kGuard + i)] = marker;
    }
  }
}

bool StereoBuffer::guardsIntact() const {
  for (const auto& channel : data) {
    for (int32_t i = 0; i < kGuard; ++i) {
      // NaN never equals itself, so isnan is needed here instead of a comparison.
      if (!std::isnan(channel[static_cast<std::size_t>(i)])) return false;
      if (!std::isnan(channel[static_cast<std::size_t>(frames + kGuard + i)])) return false;
    }
  }
  return true;
}

std::vector<float> noise(int32_t frames, uint32_t seed, float level) {
  std::vector<float> samples(static_cast<std::size_t>(frames));
  for (float& x : samples) {
    // Unsigned arithmetic wraps modulo 2^32, which keeps the sequence identical everywhere. Read
    // as signed and divided by 2^31, it lies in -1 to just under 1.
    seed = seed * 1664525u + 1013904223u;
    x = level * static_cast<float>(static_cast<int32_t>(seed) / 2147483648.0);
  }
  return samples;
}

void render(ModuleUnderTest& module, const std::vector<float>& left,
            const std::vector<float>& right, int32_t callFrames, bool accumulate,
            std::vector<float>& outLeft, std::vector<float>& outRight, float prefill) {
  const int32_t total = static_cast<int32_t>(left.size());
  outLeft.assign(left.size(), prefill);
  outRight.assign(left.size(), prefill);
  std::vector<float> inL(left), inR(right);
  for (int32_t done = 0; done < total; done += callFrames) {
    // The last call takes the rest: 1000 frames in calls of 512 run as 512 and 488. callFrames
    // must be positive, or the loop would not advance.
    const int32_t n = total - done < callFrames ? total - done : callFrames;
    float* in[2] = {inL.data() + done, inR.data() + done};
    float* out[2] = {outLeft.data() + done, outRight.data() + done};
    if (accumulate) {
      module.processAccumulate(in, out, n);
    } else {
      module.processReplace(in, out, n);
    }
  }
}
