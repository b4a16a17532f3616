// The ducker's cost per frame, as ratios to measurements made in the same
// run: against a plain copy of the same buffers at three block sizes, and
// the cost of the seconds after a loud key falls silent (when the detector's
// level decays toward the smallest numbers) against the cost with an active
// key. The second ratio should stay at or under 1.2 once the envelope has
// released; the figure is reported against that target, never judged by the
// exit status, since a timing on a shared machine can miss it by noise.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "effects/ducker/dsp/ducking_processor.h"
#include "measure/noise.h"
#include "measure/timing.h"

namespace {

constexpr int32_t kRate = 44100;
constexpr int kRepetitions = 7;

struct Buffers {
  explicit Buffers(int32_t frames) {
    measure::Lcg noise(12345);
    for (auto* channel : {&mainLeft, &mainRight, &keyLeft, &keyRight, &outLeft, &outRight}) {
      channel->resize(static_cast<size_t>(frames));
    }
    for (int32_t i = 0; i < frames; ++i) {
      const float sample = noise.plusMinusOne();
      mainLeft[static_cast<size_t>(i)] = 0.5f * sample;
      mainRight[static_cast<size_t>(i)] = -0.5f * sample;
    }
    setKey(0.0f);
  }

  // A loud noise key (amplitude 0.5) or silence.
  void setKey(float amplitude) {
    measure::Lcg noise(777);
    for (size_t i = 0; i < keyLeft.size(); ++i) {
      const float sample = noise.plusMinusOne();
      keyLeft[i] = amplitude * sample;
      keyRight[i] = amplitude * -sample;
    }
  }

  float* inputs[4];
  float* outputs[2];
  float** in() {
    inputs[0] = mainLeft.data();
    inputs[1] = mainRight.data();
    inputs[2] = keyLeft.data();
    inputs[3] = keyRight.data();
    return inputs;
  }
  float** out() {
    outputs[0] = outLeft.data();
    outputs[1] = outRight.data();
    return outputs;
  }

  std::vector<float> mainLeft, mainRight, keyLeft, keyRight, outLeft, outRight;
};

// Calls of `block` frames that cover `frames` frames, the last one reaching
// past the end where `block` does not divide them.
long callsFor(int32_t frames, int32_t block) { return (frames + block - 1) / block; }

// Keeps the compiler from dropping work whose result is never read.
volatile float gSink = 0.0f;

double timeCopy(Buffers& b, int32_t block, int32_t frames) {
  return measure::secondsOf(callsFor(frames, block), [&] {
    std::memcpy(b.outLeft.data(), b.mainLeft.data(), static_cast<size_t>(block) * sizeof(float));
    std::memcpy(b.outRight.data(), b.mainRight.data(), static_cast<size_t>(block) * sizeof(float));
    gSink = gSink + b.outLeft[0];
  });
}

double timeDucker(DuckingProcessor& processor, Buffers& b, int32_t block, int32_t frames) {
  return measure::secondsOf(callsFor(frames, block), [&] {
    processor.process(b.in(), b.out(), block);
    gSink = gSink + b.outLeft[0];
  });
}

void run(DuckingProcessor& processor, Buffers& b, int32_t block, int32_t frames) {
  for (int32_t done = 0; done < frames; done += block) processor.process(b.in(), b.out(), block);
}

}  // namespace

int main() {
  std::printf("ducker: cost per frame, stereo programme, stereo key, stereo output\n");
  const int32_t frames = 2048 * 256;  // about 12 s of audio per measurement
  for (int32_t block : {32, 256, 2048}) {
    Buffers b(block);
    b.setKey(0.5f);
    DuckingProcessor processor;
    DuckerProgram program;
    processor.configure(kRate, 2, 2, 2, program);
    double copy = 1e30, ducker = 1e30, mix = 1e30;
    for (int r = 0; r < kRepetitions; ++r) {
      copy = std::min(copy, timeCopy(b, block, frames));
      program.mixMode = false;
      processor.applyProgram(program);
      ducker = std::min(ducker, timeDucker(processor, b, block, frames));
      program.mixMode = true;
      processor.applyProgram(program);
      mix = std::min(mix, timeDucker(processor, b, block, frames));
    }
    std::printf("  block %4d: copy %6.2f ns/frame, ducker %6.2f ns/frame (x%.1f), "
                "mix mode %6.2f ns/frame (x%.1f)\n",
                static_cast<int>(block), copy * 1e9 / frames, ducker * 1e9 / frames,
                ducker / copy, mix * 1e9 / frames, mix / copy);
  }

  // After a loud key stops, the smoothed power halves about every 3 ms and
  // reaches the smallest normal double after about 7 s. Each 2 s window of
  // the 12 s after the key stops is timed against the same window with the
  // key still on (the gain then sits at the floor). A window is only about
  // 0.2 ms of work for one processor, so a bank of processors in the same
  // state runs side by side. The first window holds the release: the hold
  // and the rise, in which the gain moves every frame; that extra work is the
  // envelope's own and is shown, but the target applies to the windows after
  // it, where the gain is back at unity and only the detector's decay is
  // left to cost anything.
  const int32_t block = 256;
  const int32_t window = 2 * kRate;
  const int bank = 16;
  double worst = 0.0;
  for (int w = 0; w < 6; ++w) {
    double active = 1e30, silent = 1e30;
    // More repetitions than above: each one is short, and the least
    // disturbed of them counts.
    for (int r = 0; r < 3 * kRepetitions; ++r) {
      for (bool keyStops : {false, true}) {
        Buffers b(block);
        std::vector<std::unique_ptr<DuckingProcessor>> processors;
        for (int p = 0; p < bank; ++p) {
          processors.emplace_back(new DuckingProcessor);
          processors.back()->configure(kRate, 2, 2, 2, DuckerProgram());
        }
        b.setKey(0.5f);
        for (auto& processor : processors) run(*processor, b, block, kRate);
        b.setKey(keyStops ? 0.0f : 0.5f);
        for (auto& processor : processors) run(*processor, b, block, w * window);
        const double seconds = measure::secondsOf(callsFor(window, block), [&] {
          for (auto& processor : processors) processor->process(b.in(), b.out(), block);
          gSink = gSink + b.outLeft[0];
        });
        double& best = keyStops ? silent : active;
        best = std::min(best, seconds);
      }
    }
    const double ratio = silent / active;
    if (w > 0) worst = std::max(worst, ratio);
    std::printf("  %2d to %2d s after the key stops: %6.2f ns/frame, with the key on %6.2f "
                "(x%.2f)%s\n",
                w * 2, w * 2 + 2, silent * 1e9 / (window * bank), active * 1e9 / (window * bank),
                ratio, w == 0 ? " (hold and rise)" : "");
  }
  std::printf("  after the release, worst window x%.2f against an active key (target x1.20): %s\n",
              worst, worst <= 1.2 ? "within" : "above (noise, or a slow decay: look again)");
  return 0;
}
