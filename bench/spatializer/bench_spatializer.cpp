// Cost of the spatializer's processing per frame, as ratios measured within
// one run: the processing block against a plain copy of the same buffers,
// and the crossfeed kernel's scalar formula against its vector paths.
// Where libbs2b is installed (native builds), its crossfeed runs on the same
// input as a peer, and the block's cost is printed as a multiple of it.
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "effects/spatializer/module/crossfeed_block.h"
#include "effects/spatializer/dsp/crossfeed_filter.h"
#include "effects/spatializer/dsp/crossfeed_kernel.h"
#include "effects/spatializer/module/masked_parameter_table.h"
#include "measure/cycle_clock.h"
#include "measure/noise.h"
#include "measure/timing.h"

#if defined(BENCH_WITH_BS2B)
#include <bs2b/bs2b.h>
#endif

namespace {

struct Buffers {
  std::vector<float> inLeft, inRight, outLeft, outRight;
  explicit Buffers(int32_t frames)
      : inLeft(frames), inRight(frames), outLeft(frames), outRight(frames) {
    measure::Lcg noise(12345u);
    for (int32_t i = 0; i < frames; ++i) {
      inLeft[i] = noise.plusMinusHalf();
      inRight[i] = noise.plusMinusHalf();
    }
  }
};

volatile float sink;

// Seconds per frame of `work`, which processes `frames` frames per call:
// the best of several rounds, each long enough to swamp the clock's grain.
double secondsPerFrame(int32_t frames, const std::function<void()>& work) {
  const long framesPerRound = 1L << 21;
  const long calls = framesPerRound / frames > 0 ? framesPerRound / frames : 1;
  return measure::bestSecondsPerFrame(7, calls, frames, work);
}

double measureCopy(Buffers& b, int32_t frames) {
  return secondsPerFrame(frames, [&] {
    std::memcpy(b.outLeft.data(), b.inLeft.data(), sizeof(float) * frames);
    std::memcpy(b.outRight.data(), b.inRight.data(), sizeof(float) * frames);
    sink = b.outLeft[frames - 1];
  });
}

double measureBlock(Buffers& b, int32_t frames) {
  SpatializerParameters table;
  table.setNormalized(SpatializerParameters::kAmount, 0.8f);
  CrossfeedBlock block(2, 44100.0, 2, frames);
  block.applyParameters(table);
  return secondsPerFrame(frames, [&] {
    float* inputs[2] = {b.inLeft.data(), b.inRight.data()};
    float* outputs[2] = {b.outLeft.data(), b.outRight.data()};
    block.run(inputs, outputs, frames, false);
    sink = b.outLeft[frames - 1];
  });
}

// The filter alone on one path, in place on the output buffers; the input
// is copied in first so every round filters the same signal.
double measureFilter(Buffers& b, int32_t frames, crossfeed::KernelPath path) {
  CrossfeedFilter filter;
  if (!filter.selectPath(path)) return 0.0;
  filter.amount = 0.8f;
  return secondsPerFrame(frames, [&] {
    std::memcpy(b.outLeft.data(), b.inLeft.data(), sizeof(float) * frames);
    std::memcpy(b.outRight.data(), b.inRight.data(), sizeof(float) * frames);
    filter.process(b.outLeft.data(), b.outRight.data(), frames);
    sink = b.outLeft[frames - 1];
  });
}

#if defined(BENCH_WITH_BS2B)
// libbs2b's crossfeed at its default level and 44.1 kHz on the same input.
// It works in place on interleaved frames, so every call first interleaves
// the two input buffers into its work buffer: the same reading of the input
// and writing of one output as the block does.
double measurePeer(Buffers& b, int32_t frames) {
  t_bs2bdp peer = bs2b_open();
  if (peer == nullptr) return 0.0;
  bs2b_set_srate(peer, 44100);
  bs2b_set_level(peer, BS2B_DEFAULT_CLEVEL);
  std::vector<float> interleaved(2 * static_cast<size_t>(frames));
  const double perFrame = secondsPerFrame(frames, [&] {
    for (int32_t i = 0; i < frames; ++i) {
      interleaved[2 * i] = b.inLeft[i];
      interleaved[2 * i + 1] = b.inRight[i];
    }
    bs2b_cross_feed_f(peer, interleaved.data(), frames);
    sink = interleaved[2 * frames - 1];
  });
  bs2b_close(peer);
  return perFrame;
}
#else
double measurePeer(Buffers&, int32_t) { return 0.0; }
#endif

}  // namespace

int main() {
  using crossfeed::KernelPath;
  const KernelPath fastest = crossfeed::fastestPath();
  const double gigahertz = benchclock::measuredGigahertz();
  // The compute bound of the crossfeed at the clock measured now.
  const double roofline = gigahertz > 0.0 ? benchclock::kCrossfeedCyclesPerFrame / gigahertz * 1e-9 : 0.0;
  std::printf("spatializer: crossfeed block (path %s), ratios within this run; roofline %.4g cycles "
              "per frame at %.2f GHz = %.2f ns\n",
              crossfeed::pathName(fastest), benchclock::kCrossfeedCyclesPerFrame, gigahertz, roofline * 1e9);
  std::printf("%6s %12s %14s %12s %14s %14s %12s %12s %14s\n", "frames", "copy ns/fr",
              "block ns/fr", "block/copy", "scalar/sse2", "scalar/avx2", "bs2b ns/fr",
              "block/bs2b", "block/roofline");
  double worstSpeedUp = 1e30;
  for (int32_t frames : {32, 256, 2048}) {
    Buffers buffers(frames);
    const double copy = measureCopy(buffers, frames);
    const double block = measureBlock(buffers, frames);
    const double scalar = measureFilter(buffers, frames, KernelPath::kScalar);
    const double sse2 = measureFilter(buffers, frames, KernelPath::kSse2);
    const double avx2 = measureFilter(buffers, frames, KernelPath::kAvx2Fma);
    const double fastestTime = fastest == KernelPath::kAvx2Fma ? avx2
                               : fastest == KernelPath::kSse2  ? sse2
                                                               : scalar;
    if (scalar / fastestTime < worstSpeedUp) worstSpeedUp = scalar / fastestTime;
    char sseText[32] = "-";
    char avxText[32] = "-";
    if (sse2 > 0.0) std::snprintf(sseText, sizeof(sseText), "%.2f", scalar / sse2);
    if (avx2 > 0.0) std::snprintf(avxText, sizeof(avxText), "%.2f", scalar / avx2);
    const double peer = measurePeer(buffers, frames);
    char peerText[32] = "-";
    char peerRatio[32] = "-";
    if (peer > 0.0) {
      std::snprintf(peerText, sizeof(peerText), "%.2f", peer * 1e9);
      std::snprintf(peerRatio, sizeof(peerRatio), "%.2f", block / peer);
    }
    char rooflineText[32] = "-";
    if (roofline > 0.0) std::snprintf(rooflineText, sizeof(rooflineText), "%.2f", block / roofline);
    std::printf("%6d %12.2f %14.2f %12.1f %14s %14s %12s %12s %14s\n", frames, copy * 1e9,
                block * 1e9, block / copy, sseText, avxText, peerText, peerRatio, rooflineText);
  }
  std::printf("scalar formula / chosen path (%s): at least %.2f times faster\n",
              crossfeed::pathName(fastest), worstSpeedUp);
#if defined(BENCH_WITH_BS2B)
  std::printf("block/bs2b: the block's cost per frame as a multiple of libbs2b's crossfeed "
              "(its default level) on the same input\n");
#else
  std::printf("block/bs2b: not measured (this build has no libbs2b)\n");
#endif
  return 0;
}
