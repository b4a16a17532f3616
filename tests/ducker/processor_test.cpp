// The ducking processor on its own: derived values, the envelope over key
// bursts, the thresholds' dead band, zero times, holds, and the edges of the
// process call.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <utility>
#include <vector>

#include "effects/ducker/dsp/ducking_processor.h"
#include "tests/ducker/signal_buffers.h"

namespace {

using State = DuckingProcessor::State;

// A processor with a stereo programme of 1.0 and a stereo key of one
// constant value, so the left output is the gain in single precision.
class Rig {
 public:
  explicit Rig(const DuckerProgram& program, int32_t rate = 44100) {
    processor.configure(rate, 2, 2, 2, program);
  }

  // One block of `frames` frames; answers the left output.
  std::vector<float> run(int32_t frames, float key) {
    ChannelBuffer in[4] = {ChannelBuffer(frames, 1.0f), ChannelBuffer(frames, 1.0f),
                           ChannelBuffer(frames, key), ChannelBuffer(frames, key)};
    ChannelBuffer out[2] = {ChannelBuffer(frames, markerNaN()),
                            ChannelBuffer(frames, markerNaN())};
    float* inputs[4] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    EXPECT_EQ(processor.process(inputs, outputs, frames), frames);
    EXPECT_TRUE(out[0].guardIntact() && out[1].guardIntact());
    for (int32_t i = 0; i < frames; ++i) EXPECT_TRUE(sameBits(out[0][i], out[1][i])) << i;
    return std::vector<float>(out[0].data(), out[0].data() + frames);
  }

  float step(float key) { return run(1, key)[0]; }

  // Single frames until the phase is `phase`; answers the frames taken, or
  // -1 when `limit` frames pass first.
  int32_t stepUntilPhase(int32_t phase, float key, int32_t limit) {
    for (int32_t n = 1; n <= limit; ++n) {
      step(key);
      if (processor.state().phase == phase) return n;
    }
    return -1;
  }

  DuckingProcessor processor;
};

// ------------------------------------------------------- derived values

TEST(DuckingProcessor, StartsUnconfiguredAndWritesSilence) {
  DuckingProcessor processor;
  const State s = processor.state();
  EXPECT_EQ(s.phase, -1);
  EXPECT_EQ(s.keyChannels, 0);
  EXPECT_EQ(s.mainChannels, 0);
  EXPECT_EQ(s.outputChannels, 0);
  EXPECT_EQ(s.sampleRate, 0);
  EXPECT_EQ(s.gain, 0.0);

  // Coefficients from a rate of 0 are not finite; nothing uses them.
  processor.applyProgram(DuckerProgram());
  const int32_t frames = 16;
  ChannelBuffer in[4] = {ChannelBuffer(frames, 1.0f), ChannelBuffer(frames, 1.0f),
                         ChannelBuffer(frames, 1.0f), ChannelBuffer(frames, 1.0f)};
  ChannelBuffer out[2] = {ChannelBuffer(frames, markerNaN()), ChannelBuffer(frames, markerNaN())};
  float* inputs[4] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
  float* outputs[2] = {out[0].data(), out[1].data()};
  EXPECT_EQ(processor.process(inputs, outputs, frames), frames);
  // Unconfigured it cannot process: the host hears silence, not whatever
  // its buffers held before.
  EXPECT_TRUE(out[0].allBits(0.0f));
  EXPECT_TRUE(out[1].allBits(0.0f));
  EXPECT_TRUE(out[0].guardIntact() && out[1].guardIntact());
}

TEST(DuckingProcessor, DerivedValuesAt44100HzWithTheDefaults) {
  DuckingProcessor processor;
  EXPECT_TRUE(processor.configure(44100, 2, 2, 2, DuckerProgram()));
  const State s = processor.state();
  EXPECT_NEAR(s.smoothing, 0.9977350, 5e-8);
  EXPECT_NEAR(s.smoothingComplement, 0.0022650, 5e-8);
  EXPECT_EQ(s.smoothing + s.smoothingComplement, 1.0);
  EXPECT_EQ(s.floorGain, 0.1f);
  EXPECT_NEAR(s.fallStep, -0.000204082, 5e-10);
  EXPECT_NEAR(s.riseStep, 0.0000204082, 5e-11);
  EXPECT_EQ(s.holdSamples, 22050);
  EXPECT_EQ(s.holdRemaining, 0);
  EXPECT_NEAR(s.onThreshold, 0.000251189f, 5e-10);
  EXPECT_NEAR(s.offThreshold, 0.000125893f, 5e-10);
  EXPECT_EQ(s.gain, 1.0);
  EXPECT_EQ(s.level, 0.0);
  EXPECT_EQ(s.phase, DuckingProcessor::kPhaseOpen);
  EXPECT_FALSE(s.mixMode);
  EXPECT_EQ(s.sampleRate, 44100);
}

TEST(DuckingProcessor, ZeroTimesGiveOneSampleSteps) {
  DuckerProgram program;
  program.fallTime = 0.0f;
  program.riseTime = 0.0f;
  program.holdTime = 0.0f;
  DuckingProcessor processor;
  processor.configure(44100, 2, 2, 2, program);
  const State s = processor.state();
  EXPECT_EQ(s.fallStep, -1.0);
  EXPECT_EQ(s.riseStep, 1.0);
  EXPECT_EQ(s.holdSamples, 0);
}

TEST(DuckingProcessor, TheFloorFollowsTheDamping) {
  struct Row {
    float damping;
    float floorGain;
  };
  const Row table[] = {{0.0f, 1.0f}, {-6.0f, 0.5011872f}, {-40.0f, 0.01f}, {-60.0f, 0.001f}};
  for (const Row& row : table) {
    DuckerProgram program;
    program.damping = row.damping;
    DuckingProcessor processor;
    processor.configure(48000, 2, 2, 2, program);
    const State s = processor.state();
    EXPECT_FLOAT_EQ(s.floorGain, row.floorGain) << row.damping;
    // The fall covers unity to the floor in the fall time, the rise the
    // floor back to unity in the rise time.
    EXPECT_NEAR(s.fallStep * 48000 * 0.1, row.floorGain - 1.0, 1e-6);
    EXPECT_NEAR(s.riseStep * 48000 * 1.0, 1.0 - row.floorGain, 1e-6);
  }
}

// ----------------------------------------------------------- envelope

TEST(DuckingProcessor, AKeyBurstFallsToTheFloorHoldsAndRisesToExactlyOne) {
  Rig rig{DuckerProgram()};
  const State derived = rig.processor.state();

  // Key on: the fall is linear from the first frame and stops exactly at
  // the floor after about 0.1 s.
  const std::vector<float> fall = rig.run(22050, 0.5f);
  EXPECT_EQ(fall[0], static_cast<float>(1.0 + derived.fallStep));
  int32_t floorFrame = -1;
  for (int32_t i = 1; i < 22050 && floorFrame < 0; ++i) {
    if (fall[i] == 0.1f) {
      floorFrame = i;
    } else {
      ASSERT_NEAR(fall[i] - fall[i - 1], derived.fallStep, 1e-7) << i;
    }
  }
  EXPECT_GE(floorFrame, 4408);
  EXPECT_LE(floorFrame, 4411);
  for (int32_t i = floorFrame; i < 22050; ++i) ASSERT_EQ(fall[i], 0.1f) << i;
  EXPECT_EQ(rig.processor.state().phase, DuckingProcessor::kPhaseDucked);
  EXPECT_EQ(rig.processor.state().gain, static_cast<double>(0.1f));

  // Key off: the smoothed power decays (a 10 ms time constant from 0.25)
  // and the release starts in the first frame under the lower threshold.
  const int32_t released = rig.stepUntilPhase(DuckingProcessor::kPhaseRising, 0.0f, 10000);
  ASSERT_GT(released, 0);
  const double expected = std::log(0.25 / derived.offThreshold) / (100.0 / 44100.0);
  EXPECT_NEAR(released, expected, 2.0);
  State s = rig.processor.state();
  EXPECT_LT(s.level, derived.offThreshold);
  EXPECT_EQ(s.holdRemaining, 22050);
  EXPECT_EQ(s.gain, static_cast<double>(0.1f));

  // The hold: 22050 frames, the last of which already moves the gain.
  const std::vector<float> hold = rig.run(22049, 0.0f);
  for (int32_t i = 0; i < 22049; ++i) ASSERT_EQ(hold[i], 0.1f) << i;
  EXPECT_EQ(rig.processor.state().holdRemaining, 1);
  const std::vector<float> rise = rig.run(60000, 0.0f);
  EXPECT_EQ(rise[0], static_cast<float>(static_cast<double>(0.1f) + derived.riseStep));
  int32_t openFrame = -1;
  for (int32_t i = 1; i < 60000 && openFrame < 0; ++i) {
    if (rise[i] == 1.0f) {
      openFrame = i;
    } else {
      ASSERT_NEAR(rise[i] - rise[i - 1], derived.riseStep, 1e-7) << i;
    }
  }
  // About 1 s from the floor to unity, and then exactly unity.
  EXPECT_NEAR(openFrame, 44100, 2);
  for (int32_t i = openFrame; i < 60000; ++i) ASSERT_EQ(rise[i], 1.0f) << i;
  s = rig.processor.state();
  EXPECT_EQ(s.gain, 1.0);
  EXPECT_EQ(s.phase, DuckingProcessor::kPhaseOpen);
}

TEST(DuckingProcessor, LevelsBetweenTheThresholdsChangeNothing) {
  // -37.5 dB lies between the thresholds (-36 dB and -39 dB).
  const float deadBand = static_cast<float>(std::pow(10.0, -37.5 / 20.0));

  // From open: no fall starts.
  Rig open{DuckerProgram()};
  for (float sample : open.run(3 * 44100, deadBand)) ASSERT_EQ(sample, 1.0f);
  State s = open.processor.state();
  EXPECT_EQ(s.phase, DuckingProcessor::kPhaseOpen);
  EXPECT_GT(s.level, s.offThreshold);
  EXPECT_LT(s.level, s.onThreshold);

  // From ducked: no release starts.
  Rig ducked{DuckerProgram()};
  ducked.run(22050, 0.5f);
  ASSERT_EQ(ducked.processor.state().phase, DuckingProcessor::kPhaseDucked);
  for (float sample : ducked.run(3 * 44100, deadBand)) ASSERT_EQ(sample, 0.1f);
  s = ducked.processor.state();
  EXPECT_EQ(s.phase, DuckingProcessor::kPhaseDucked);
  EXPECT_GT(s.level, s.offThreshold);
  EXPECT_LT(s.level, s.onThreshold);

  // Just outside the band on either side, the phase does change.
  Rig above{DuckerProgram()};
  above.run(3 * 44100, static_cast<float>(std::pow(10.0, -35.5 / 20.0)));
  EXPECT_EQ(above.processor.state().phase, DuckingProcessor::kPhaseDucked);
  Rig below{DuckerProgram()};
  below.run(22050, 0.5f);
  below.run(3 * 44100, static_cast<float>(std::pow(10.0, -39.5 / 20.0)));
  EXPECT_NE(below.processor.state().phase, DuckingProcessor::kPhaseDucked);
}

TEST(DuckingProcessor, ZeroFallAndRiseTimesJumpWithinOneFrame) {
  DuckerProgram program;
  program.fallTime = 0.0f;
  program.riseTime = 0.0f;
  program.holdTime = 0.1f;  // 4410 frames
  Rig rig(program);
  const std::vector<float> ducked = rig.run(1000, 0.5f);
  for (float sample : ducked) ASSERT_EQ(sample, 0.1f);

  const int32_t released = rig.stepUntilPhase(DuckingProcessor::kPhaseRising, 0.0f, 10000);
  ASSERT_GT(released, 0);
  ASSERT_EQ(rig.processor.state().holdRemaining, 4410);
  const std::vector<float> after = rig.run(4411, 0.0f);
  for (int32_t i = 0; i < 4409; ++i) ASSERT_EQ(after[i], 0.1f) << i;
  // The frame in which the hold runs out jumps to unity.
  EXPECT_EQ(after[4409], 1.0f);
  EXPECT_EQ(after[4410], 1.0f);
  EXPECT_EQ(rig.processor.state().phase, DuckingProcessor::kPhaseOpen);

  // Without a hold, the release frame itself jumps.
  program.holdTime = 0.0f;
  Rig noHold(program);
  noHold.run(1000, 0.5f);
  float sample = 0.1f;
  for (int32_t n = 0; n < 10000 && sample == 0.1f; ++n) sample = noHold.step(0.0f);
  EXPECT_EQ(sample, 1.0f);
  EXPECT_EQ(noHold.processor.state().phase, DuckingProcessor::kPhaseOpen);
}

// At 8 Hz with a fall time of 0.25 s the fall takes two steps of exactly half
// of (floor - 1), so the second lands on the floor itself, not below it: the
// gain that reaches the floor ends the fall in that frame. Both loops: the
// plain one, and the guarded one that a piece with a sample that is not
// finite takes (the first key sample, which counts as 0 like silence).
TEST(DuckingProcessor, AFallLandingExactlyOnTheFloorIsDuckedInThatFrame) {
  struct Case {
    const char* loop;
    float firstKey;
  };
  const Case cases[] = {{"plain", 0.0f}, {"guarded", markerNaN()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loop);
    DuckerProgram program;
    program.fallTime = 0.25f;
    DuckingProcessor processor;
    ASSERT_TRUE(processor.configure(8, 2, 2, 2, program));
    const double floorGain = processor.state().floorGain;
    const double halfStep = (floorGain - 1.0) / 2.0;
    ASSERT_EQ(processor.state().fallStep, halfStep);
    ASSERT_EQ(1.0 + halfStep + halfStep, floorGain);  // exact in double precision

    ChannelBuffer in[4] = {ChannelBuffer(3, 1.0f), ChannelBuffer(3, 1.0f), ChannelBuffer(3, 0.5f),
                           ChannelBuffer(3, 0.5f)};
    in[2][0] = c.firstKey;
    in[3][0] = c.firstKey;
    ChannelBuffer out[2] = {ChannelBuffer(3, markerNaN()), ChannelBuffer(3, markerNaN())};
    float* inputs[4] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    ASSERT_EQ(processor.process(inputs, outputs, 3), 3);
    EXPECT_EQ(out[0][0], 1.0f);
    EXPECT_EQ(out[0][1], static_cast<float>(1.0 + halfStep));
    EXPECT_EQ(out[0][2], static_cast<float>(floorGain));
    const State s = processor.state();
    EXPECT_EQ(s.gain, floorGain);
    EXPECT_EQ(s.phase, DuckingProcessor::kPhaseDucked);
  }
}

TEST(DuckingProcessor, ANewProgramDuringAHoldEndsItAndKeepsTheGain) {
  DuckerProgram program;
  Rig rig(program);
  rig.run(22050, 0.5f);
  ASSERT_GT(rig.stepUntilPhase(DuckingProcessor::kPhaseRising, 0.0f, 10000), 0);
  rig.run(10000, 0.0f);
  ASSERT_EQ(rig.processor.state().holdRemaining, 22050 - 10000);

  program.riseTime = 0.5f;
  rig.processor.applyProgram(program);
  State s = rig.processor.state();
  EXPECT_EQ(s.holdRemaining, 0);
  EXPECT_EQ(s.phase, DuckingProcessor::kPhaseRising);
  EXPECT_EQ(s.gain, static_cast<double>(0.1f));
  EXPECT_EQ(rig.step(0.0f), static_cast<float>(static_cast<double>(0.1f) + s.riseStep));
}

TEST(DuckingProcessor, AProgramChangeContinuesFromTheCurrentGain) {
  DuckerProgram program;
  Rig rig(program);
  const std::vector<float> first = rig.run(1000, 0.5f);  // part of the way down
  const double gain = rig.processor.state().gain;
  program.fallTime = 0.2f;
  rig.processor.applyProgram(program);
  const State s = rig.processor.state();
  EXPECT_EQ(s.gain, gain);
  EXPECT_EQ(s.phase, DuckingProcessor::kPhaseFalling);
  EXPECT_EQ(rig.step(0.5f), static_cast<float>(gain + s.fallStep));
  EXPECT_LT(first.back(), 1.0f);
}

TEST(DuckingProcessor, ConfigureResetsTheEnvelope) {
  DuckerProgram program;
  Rig rig(program);
  rig.run(22050, 0.5f);
  ASSERT_EQ(rig.processor.state().phase, DuckingProcessor::kPhaseDucked);
  rig.processor.configure(44100, 2, 2, 2, program);
  const State s = rig.processor.state();
  EXPECT_EQ(s.gain, 1.0);
  EXPECT_EQ(s.level, 0.0);
  EXPECT_EQ(s.phase, DuckingProcessor::kPhaseOpen);
  EXPECT_EQ(rig.step(0.0f), 1.0f);
}

// After a duck, a configuration of any layout starts open from its first
// block: the phase open, gain 1, no hold, the programme as it came. Without
// a key the envelope never runs, so nothing but the restart itself can open
// the phase there.
TEST(DuckingProcessor, ConfigureOpensTheEnvelopeForEveryLayout) {
  struct Layout {
    int32_t mains, outputs, keys;
  };
  const Layout layouts[] = {{2, 2, 2}, {2, 2, 1}, {1, 2, 2}, {1, 1, 1},
                            {2, 2, 0}, {1, 2, 0}, {1, 1, 0}};
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(testing::Message() << layout.mains << " in, " << layout.outputs << " out, "
                                    << layout.keys << " key");
    Rig rig{DuckerProgram()};
    rig.run(22050, 0.5f);
    ASSERT_EQ(rig.processor.state().phase, DuckingProcessor::kPhaseDucked);
    ASSERT_TRUE(
        rig.processor.configure(44100, layout.mains, layout.outputs, layout.keys, DuckerProgram()));
    const int32_t frames = 64;
    ChannelBuffer in[4] = {ChannelBuffer(frames, 1.0f), ChannelBuffer(frames, 1.0f),
                           ChannelBuffer(frames, 0.0f), ChannelBuffer(frames, 0.0f)};
    ChannelBuffer out[2] = {ChannelBuffer(frames, markerNaN()),
                            ChannelBuffer(frames, markerNaN())};
    float* inputs[4] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    EXPECT_EQ(rig.processor.process(inputs, outputs, frames), frames);
    EXPECT_TRUE(out[0].allBits(1.0f));
    const State s = rig.processor.state();
    EXPECT_EQ(s.phase, DuckingProcessor::kPhaseOpen);
    EXPECT_EQ(s.gain, 1.0);
    EXPECT_EQ(s.holdRemaining, 0);
  }
}

// The per-frame envelope written plainly, with the processor's own
// coefficients and nothing done about very small numbers. Answers the left
// output for a programme `main` and a stereo key of `key` on both channels;
// `smallest` receives the smallest positive level it went through.
std::vector<float> plainEnvelope(const State& s, const std::vector<float>& main,
                                 const std::vector<float>& key, double& smallest) {
  std::vector<float> out(main.size());
  double gain = s.gain, level = s.level;
  int32_t phase = s.phase, hold = s.holdRemaining;
  smallest = 1.0;
  for (size_t i = 0; i < main.size(); ++i) {
    const double k = key[i];
    level = (k * k + k * k) * 0.5 * s.smoothingComplement + level * s.smoothing;
    if (level > 0.0 && level < smallest) smallest = level;
    if (hold != 0) {
      --hold;
    } else if (level > s.onThreshold) {
      if (phase == 1 || phase == 3) phase = 0;
    } else if (level < s.offThreshold) {
      if (phase == 0 || phase == 2) {
        phase = 1;
        hold = s.holdSamples;
      }
    }
    if (hold == 0 && phase == 0) {
      gain += s.fallStep;
      if (gain <= s.floorGain) {
        gain = s.floorGain;
        phase = 2;
      }
    } else if (hold == 0 && phase == 1) {
      gain += s.riseStep;
      if (gain >= 1.0) {
        gain = 1.0;
        phase = 3;
      }
    }
    out[i] = static_cast<float>(main[i] * gain);
  }
  return out;
}

TEST(DuckingProcessor, LongSilencesAfterALoudKeyChangeNoOutputSample) {
  // Key segments: (amplitude, seconds). Between the loud parts the level
  // decays far into the subnormal range; the quiet keys are the smallest
  // ones a float can carry.
  const std::pair<float, double> segments[] = {
      {0.5f, 0.5},   {0.0f, 9.0},    {1e-30f, 0.05}, {0.0f, 0.5},  {1.4e-45f, 0.05},
      {0.0f, 9.0},   {1e-20f, 0.01}, {0.02f, 0.3},   {0.0f, 9.0},  {0.3f, 0.2},
      {0.0f, 0.001}, {0.3f, 0.2},    {0.0f, 2.0},
  };
  std::vector<float> key;
  for (const auto& segment : segments) {
    key.insert(key.end(), static_cast<size_t>(segment.second * 44100), segment.first);
  }
  TestSignal signal(5);
  std::vector<float> main(key.size());
  for (float& sample : main) sample = signal.next(-1.0f, 1.0f);

  DuckerProgram program;
  program.holdTime = 0.0f;
  DuckingProcessor processor;
  processor.configure(44100, 1, 2, 2, program);
  double smallest = 0.0;
  const std::vector<float> expected = plainEnvelope(processor.state(), main, key, smallest);
  EXPECT_LT(smallest, 1e-310);  // the plain envelope did go subnormal

  const int32_t block = 1024;
  std::vector<float> unused(block, markerNaN());
  std::vector<float> left(block), right(block);
  for (size_t start = 0; start < main.size(); start += block) {
    const int32_t frames = static_cast<int32_t>(std::min<size_t>(block, main.size() - start));
    float* inputs[4] = {&main[start], unused.data(), &key[start], &key[start]};
    float* outputs[2] = {left.data(), right.data()};
    processor.process(inputs, outputs, frames);
    for (int32_t i = 0; i < frames; ++i) {
      ASSERT_TRUE(sameBits(left[i], expected[start + i])) << "frame " << start + i;
    }
  }
}

// ------------------------------------------------------ process edges

TEST(DuckingProcessor, NoFramesTouchNothing) {
  Rig rig{DuckerProgram()};
  DuckerProgram mix;
  mix.mixMode = true;
  rig.processor.applyProgram(mix);
  rig.run(3000, 0.5f);
  const State before = rig.processor.state();
  const int32_t frames = 8;
  ChannelBuffer in[4] = {ChannelBuffer(frames, 1.0f), ChannelBuffer(frames, 1.0f),
                         ChannelBuffer(frames, 0.5f), ChannelBuffer(frames, 0.5f)};
  ChannelBuffer out[2] = {ChannelBuffer(frames, markerNaN()), ChannelBuffer(frames, markerNaN())};
  float* inputs[4] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
  float* outputs[2] = {out[0].data(), out[1].data()};
  for (int32_t count : {0, -1, -100000}) {
    EXPECT_EQ(rig.processor.process(inputs, outputs, count), count);
    EXPECT_TRUE(out[0].allBits(markerNaN()));
    EXPECT_TRUE(out[1].allBits(markerNaN()));
  }
  const State after = rig.processor.state();
  EXPECT_EQ(after.gain, before.gain);
  EXPECT_EQ(after.level, before.level);
  EXPECT_EQ(after.phase, before.phase);
  EXPECT_EQ(after.holdRemaining, before.holdRemaining);
}

TEST(DuckingProcessor, InPlaceBuffersWork) {
  const int32_t frames = 300;
  for (int32_t keys : {0, 2}) {
    SCOPED_TRACE(keys);
    DuckerProgram program;
    program.fallTime = 0.0f;
    DuckingProcessor processor;
    processor.configure(44100, 2, 2, keys, program);
    TestSignal signal(7);
    ChannelBuffer left(frames), right(frames), key(frames, 0.75f);
    std::vector<float> original(frames);
    for (int32_t i = 0; i < frames; ++i) {
      left[i] = original[i] = signal.next(-1.0f, 1.0f);
      right[i] = -left[i];
    }
    float* inputs[4] = {left.data(), right.data(), key.data(), key.data()};
    float* outputs[2] = {left.data(), right.data()};
    processor.process(inputs, outputs, frames);
    const double gain = keys == 0 ? 1.0 : static_cast<double>(0.1f);
    for (int32_t i = 0; i < frames; ++i) {
      ASSERT_EQ(left[i], static_cast<float>(original[i] * gain)) << i;
      ASSERT_EQ(right[i], static_cast<float>(-original[i] * gain)) << i;
    }
  }
}

TEST(DuckingProcessor, BadRatesAndTimesGiveDefinedCoefficients) {
  DuckerProgram program;
  program.holdTime = 1e30f;  // from a host value far outside 0..1
  DuckingProcessor processor;
  processor.configure(44100, 2, 2, 2, program);
  EXPECT_EQ(processor.state().holdSamples, 2147483647);
  program.holdTime = -1e30f;
  processor.applyProgram(program);
  EXPECT_EQ(processor.state().holdSamples, -2147483647 - 1);
  program.holdTime = NAN;
  processor.applyProgram(program);
  EXPECT_EQ(processor.state().holdSamples, 0);
  EXPECT_EQ(truncateToInt32(48000.9), 48000);
  EXPECT_EQ(truncateToInt32(-2.7), -2);
  EXPECT_EQ(truncateToInt32(1e12), 2147483647);
  EXPECT_EQ(truncateToInt32(NAN), 0);
}

}  // namespace

// ------------------------------------------------------- another thread

// The processor's lock, held by a test thread as a configuration or a
// program change on the host's other thread holds it.
struct DuckingProcessorLockAccess {
  static ReentrantLock& lock(DuckingProcessor& processor) { return processor.lock; }
};

namespace {

// Waits for `flag` with a limit no loaded machine comes near.
bool eventuallySet(const std::atomic<bool>& flag) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!flag.load()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(DuckingProcessor, ABlockWhileAnotherThreadHoldsTheLockRunsWithTheLastSettingsAndDoesNotWait) {
  constexpr int32_t kFrames = 200;
  DuckerProgram program;
  DuckerProgram changed = program;
  changed.mixMode = true;
  changed.damping = -6.0f;
  // The same blocks on a processor no other thread touches: the first two
  // with the settings of the first, the third after the change.
  Rig reference(program);
  Rig rig(program);
  EXPECT_EQ(rig.run(kFrames, 0.5f), reference.run(kFrames, 0.5f));

  std::atomic<bool> held{false}, release{false};
  std::thread other([&] {
    ReentrantLock& lock = DuckingProcessorLockAccess::lock(rig.processor);
    lock.lock();
    rig.processor.applyProgram(changed);  // inside the lock, as the set-up writes
    held = true;
    while (!release.load()) std::this_thread::yield();
    lock.unlock();
  });
  ASSERT_TRUE(eventuallySet(held));

  // The audio thread's block while the lock is held: it must come back, with
  // the settings of the block before.
  ChannelBuffer in[4] = {ChannelBuffer(kFrames, 1.0f), ChannelBuffer(kFrames, 1.0f),
                         ChannelBuffer(kFrames, 0.5f), ChannelBuffer(kFrames, 0.5f)};
  ChannelBuffer out[2] = {ChannelBuffer(kFrames, 0.0f), ChannelBuffer(kFrames, 0.0f)};
  float* inputs[4] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
  float* outputs[2] = {out[0].data(), out[1].data()};
  std::atomic<bool> done{false};
  std::thread audio([&] {
    rig.processor.process(inputs, outputs, kFrames);
    done = true;
  });
  const bool returned = eventuallySet(done);
  release = true;
  audio.join();
  other.join();
  EXPECT_TRUE(returned) << "the processing call waited for the other thread's lock";
  EXPECT_EQ(std::vector<float>(out[0].data(), out[0].data() + kFrames), reference.run(kFrames, 0.5f))
      << "the block ran with settings other than the last block's";

  // The next block takes the change.
  reference.processor.applyProgram(changed);
  EXPECT_EQ(rig.run(kFrames, 0.5f), reference.run(kFrames, 0.5f));
}

}  // namespace
