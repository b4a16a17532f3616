// Cost of the spatializer's processing per frame, as ratios measured within
// one run: the processing block against a plain copy of the same buffers,
// the crossfeed filter on each of its paths, and each vector path against
// the ceiling of its registers measured on this machine.
// Where libbs2b is installed (native builds), its crossfeed runs on the same
// input as a peer, and the block's cost is printed as a multiple of it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "effects/spatializer/module/crossfeed_block.h"
#include "effects/spatializer/dsp/crossfeed_filter.h"
#include "effects/spatializer/dsp/crossfeed_kernel.h"
#include "effects/spatializer/module/masked_parameter_table.h"
#include "measure/cycle_clock.h"
#include "measure/multiply_rate.h"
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

// One round of a subject: seconds per frame of enough calls of `frames`
// frames to swamp the clock's grain.
using Round = std::function<double()>;

Round roundOf(int32_t frames, std::function<void()> work) {
  const long framesPerRound = 1L << 20;
  const long calls = framesPerRound / frames > 0 ? framesPerRound / frames : 1;
  return [calls, frames, work] {
    return measure::secondsOf(calls, work) / (static_cast<double>(calls) * frames);
  };
}

// Everything timed at one call size, set up before the first round: the
// copy, the block, the filter alone on each path (in place on the output
// buffers, the input copied in first so every round filters the same
// signal), and the peer.
struct Subjects {
  explicit Subjects(int32_t frames) : buffers(frames), block(2, 44100.0, 2, frames) {
    SpatializerParameters table;
    table.setNormalized(SpatializerParameters::kAmount, 0.8f);
    block.applyParameters(table);
    Buffers& b = buffers;
    copy = roundOf(frames, [&b, frames] {
      std::memcpy(b.outLeft.data(), b.inLeft.data(), sizeof(float) * frames);
      std::memcpy(b.outRight.data(), b.inRight.data(), sizeof(float) * frames);
      sink = b.outLeft[frames - 1];
    });
    CrossfeedBlock& k = block;
    blockRound = roundOf(frames, [&b, &k, frames] {
      float* inputs[2] = {b.inLeft.data(), b.inRight.data()};
      float* outputs[2] = {b.outLeft.data(), b.outRight.data()};
      k.run(inputs, outputs, frames, false);
      sink = b.outLeft[frames - 1];
    });
    for (int p = 0; p < 4; ++p) {
      filters[p] = std::make_unique<CrossfeedFilter>();
      CrossfeedFilter& f = *filters[p];
      f.amount = 0.8f;
      if (!f.selectPath(static_cast<crossfeed::KernelPath>(p))) continue;
      filterRounds[p] = roundOf(frames, [&b, &f, frames] {
        std::memcpy(b.outLeft.data(), b.inLeft.data(), sizeof(float) * frames);
        std::memcpy(b.outRight.data(), b.inRight.data(), sizeof(float) * frames);
        f.process(b.outLeft.data(), b.outRight.data(), frames);
        sink = b.outLeft[frames - 1];
      });
    }
#if defined(BENCH_WITH_BS2B)
    // libbs2b's crossfeed at its default level and 44.1 kHz on the same
    // input. It works in place on interleaved frames, so every call first
    // interleaves the two input buffers into its work buffer: the same
    // reading of the input and writing of one output as the block does.
    peer = bs2b_open();
    if (peer != nullptr) {
      bs2b_set_srate(peer, 44100);
      bs2b_set_level(peer, BS2B_DEFAULT_CLEVEL);
      interleaved.resize(2 * static_cast<size_t>(frames));
      t_bs2bdp filter = peer;
      std::vector<float>& work = interleaved;
      peerRound = roundOf(frames, [&b, &work, filter, frames] {
        for (int32_t i = 0; i < frames; ++i) {
          work[2 * i] = b.inLeft[i];
          work[2 * i + 1] = b.inRight[i];
        }
        bs2b_cross_feed_f(filter, work.data(), frames);
        sink = work[2 * frames - 1];
      });
    }
#endif
  }
  ~Subjects() {
#if defined(BENCH_WITH_BS2B)
    if (peer != nullptr) bs2b_close(peer);
#endif
  }
  Subjects(const Subjects&) = delete;
  Subjects& operator=(const Subjects&) = delete;

  Buffers buffers;
  CrossfeedBlock block;
  std::unique_ptr<CrossfeedFilter> filters[4];
  Round copy, blockRound, filterRounds[4], peerRound;
#if defined(BENCH_WITH_BS2B)
  t_bs2bdp peer = nullptr;
  std::vector<float> interleaved;
#endif
};

constexpr int kRounds = 9;

double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The path that runs at width `w`, and its label in the ceilings table.
struct PathCeiling {
  crossfeed::KernelPath path;
  multiplyrate::Width width;
  const char* label;
};

}  // namespace

int main() {
  using crossfeed::KernelPath;
  const KernelPath fastest = crossfeed::fastestPath();
  const double gigahertz = benchclock::measuredGigahertz();
  const KernelPath paths[] = {KernelPath::kScalar, KernelPath::kSse2, KernelPath::kAvx2Fma,
                              KernelPath::kAvx512};
  const int32_t sizes[] = {1, 32, 256, 2048};
  constexpr int kPaths = 4;
  constexpr int kSizes = 4;
  std::printf("spatializer: crossfeed block (path %s: the one this processor runs), ratios within "
              "this run; clock %.2f GHz\n",
              crossfeed::pathName(fastest), gigahertz);
  std::printf("%6s %10s %10s %10s %10s %10s %10s %10s %10s %10s\n", "frames", "copy", "block",
              "block/copy", "scalar", "sse2", "avx2+fma", "avx-512", "bs2b", "block/bs2b");
  double filterTime[kPaths][kSizes] = {};
  double blockTime[kSizes] = {};
  const PathCeiling ceilings[] = {
      {KernelPath::kAvx512, multiplyrate::Width::kAvx512, "avx-512"},
      {KernelPath::kAvx2Fma, multiplyrate::Width::kAvx, "avx2+fma"},
      {KernelPath::kSse2, multiplyrate::Width::kSse2, "sse2"},
  };
  std::vector<double> ceilingRounds[3];
  for (int s = 0; s < kSizes; ++s) {
    const int32_t frames = sizes[s];
    Subjects subjects(frames);
    // The rounds in passes over all subjects, so that a busy spell of the
    // machine falls on all alike; each figure is the median of its rounds.
    // At the largest size the ceilings' rounds join the passes.
    std::vector<double> copyRounds, blockRounds, peerRounds, filterRoundTimes[kPaths];
    for (int r = 0; r < kRounds; ++r) {
      copyRounds.push_back(subjects.copy());
      blockRounds.push_back(subjects.blockRound());
      for (int p = 0; p < kPaths; ++p) {
        if (subjects.filterRounds[p]) filterRoundTimes[p].push_back(subjects.filterRounds[p]());
      }
      if (subjects.peerRound) peerRounds.push_back(subjects.peerRound());
      if (s == kSizes - 1) {
        for (int c = 0; c < 3; ++c) {
          ceilingRounds[c].push_back(multiplyrate::crossfeedCeilingNanoseconds(ceilings[c].width));
        }
      }
    }
    const double copy = median(copyRounds);
    blockTime[s] = median(blockRounds);
    char pathText[kPaths][16];
    for (int p = 0; p < kPaths; ++p) {
      filterTime[p][s] = median(filterRoundTimes[p]);
      std::snprintf(pathText[p], sizeof(pathText[p]), filterTime[p][s] > 0.0 ? "%.2f" : "-",
                    filterTime[p][s] * 1e9);
    }
    const double peer = median(peerRounds);
    char peerText[16] = "-";
    char peerRatio[16] = "-";
    if (peer > 0.0) {
      std::snprintf(peerText, sizeof(peerText), "%.2f", peer * 1e9);
      std::snprintf(peerRatio, sizeof(peerRatio), "%.2f", blockTime[s] / peer);
    }
    std::printf("%6d %10.2f %10.2f %10.1f %10s %10s %10s %10s %10s %10s\n", frames, copy * 1e9,
                blockTime[s] * 1e9, blockTime[s] / copy, pathText[0], pathText[1], pathText[2],
                pathText[3], peerText, peerRatio);
  }
  std::printf("(ns per stereo frame, medians of %d interleaved rounds; scalar .. avx-512: the "
              "filter alone on that path)\n",
              kRounds);
  std::printf("block at 1 frame / block at 2048 frames (cost per frame): %.2f\n",
              blockTime[0] / blockTime[kSizes - 1]);
#if defined(BENCH_WITH_BS2B)
  std::printf("block/bs2b: the block's cost per frame as a multiple of libbs2b's crossfeed "
              "(its default level) on the same input\n");
#else
  std::printf("block/bs2b: not measured (this build has no libbs2b)\n");
#endif

  // Each vector path against the bound of its registers on this machine:
  // 4 x 43 multiplies per frame at the peak multiply rate measured in the
  // same passes.
  std::printf("crossfeed against its ceiling measured here (%.0f multiplies per frame at the peak "
              "rate of each register width), filter alone at 2048 frames:\n",
              multiplyrate::kCrossfeedMultipliesPerFrame);
  std::printf("  %-9s %12s %14s %12s %14s\n", "path", "ceiling ns", "ceiling cycles", "filter ns",
              "filter/ceiling");
  for (int k = 0; k < 3; ++k) {
    const PathCeiling& c = ceilings[k];
    const double ceiling = median(ceilingRounds[k]);
    int p = 0;
    while (paths[p] != c.path) ++p;
    const double filter = filterTime[p][kSizes - 1] * 1e9;
    if (ceiling <= 0.0 || filter <= 0.0) {
      std::printf("  %-9s %12s %14s %12s %14s  (not on this processor)\n", c.label, "-", "-", "-",
                  "-");
      continue;
    }
    std::printf("  %-9s %12.2f %14.2f %12.2f %14.2f%s\n", c.label, ceiling, ceiling * gigahertz,
                filter, filter / ceiling, c.path == fastest ? "  <- the path that runs" : "");
  }
  return 0;
}
