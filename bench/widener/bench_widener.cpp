// Cost per frame of the widener's processing calls at block sizes 32, 256
// and 2048, in stereo and mono (pseudo-stereo) mode, replacing and
// accumulating, each as a ratio to a plain copy of the same buffers timed in
// the same run. The best of several rounds is kept, so a busy machine
// disturbs the ratio as little as possible.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "effects/widener/module/widener_effect.h"
#include "measure/noise.h"
#include "measure/timing.h"

namespace {

bool secondInput = true;

int32_t PLUGIN_CALL pins(PluginRecord*, int32_t opcode, int32_t index, int32_t value, void*, float) {
  if (opcode == 4 && index == 1 && value == 0) return secondInput ? 0 : 1;
  return 0;
}

const int64_t kFramesPerRound = 1 << 20;
const int kRounds = 7;

struct Buffers {
  explicit Buffers(int32_t frames)
      : in0(frames), in1(frames), out0(frames), out1(frames) {
    measure::Lcg noise(7);
    for (int32_t i = 0; i < frames; ++i) {
      in0[static_cast<std::size_t>(i)] = noise.signedFraction();
      in1[static_cast<std::size_t>(i)] = noise.signedFraction();
    }
  }
  std::vector<float> in0, in1, out0, out1;
};

template <typename Body>
double bestNanosecondsPerFrame(int32_t blockSize, Body body) {
  const long calls = static_cast<long>(kFramesPerRound / blockSize);
  return 1e9 * measure::bestSecondsPerFrame(kRounds, calls, blockSize, body);
}

// Summed from every round and printed, so no call can be left out.
double checksum = 0.0;

}  // namespace

int main() {
  std::printf("widener: cost per frame as a ratio to a plain copy of the same buffers\n");
  std::printf("%-22s %6s %10s %10s %8s\n", "mode", "block", "copy ns", "widener ns", "ratio");
  const int32_t sizes[] = {32, 256, 2048};
  const struct {
    const char* name;
    bool mono;
    bool accumulate;
  } modes[] = {{"stereo replacing", false, false},
               {"stereo accumulating", false, true},
               {"mono replacing", true, false},
               {"mono accumulating", true, true}};
  for (const auto& mode : modes) {
    for (int32_t blockSize : sizes) {
      Buffers b(blockSize);
      float* in[2] = {b.in0.data(), b.in1.data()};
      float* out[2] = {b.out0.data(), b.out1.data()};

      // The reference: copy both inputs to both outputs, the least any
      // stereo processing of these buffers must do.
      const double copy = bestNanosecondsPerFrame(blockSize, [&] {
        float* __restrict o0 = out[0];
        float* __restrict o1 = out[1];
        const float* __restrict i0 = in[0];
        const float* __restrict i1 = in[1];
        for (int32_t i = 0; i < blockSize; ++i) {
          o0[i] = i0[i];
          o1[i] = i1[i];
        }
        checksum += o0[blockSize - 1];
      });

      secondInput = !mode.mono;
      WidenerEffect effect(pins);
      if (!effect.initialize()) return 1;
      effect.changeBlockSize(blockSize);
      effect.setParameterValue(0, 0.8f);
      const double widener = bestNanosecondsPerFrame(blockSize, [&] {
        if (mode.accumulate) {
          effect.processAccumulate(in, out, blockSize);
        } else {
          effect.processReplace(in, out, blockSize);
        }
        checksum += out[0][blockSize - 1];
      });
      std::printf("%-22s %6d %10.3f %10.3f %8.2f\n", mode.name, blockSize, copy, widener,
                  widener / copy);
    }
  }
  std::printf("(checksum %g)\n", checksum);
  return 0;
}
