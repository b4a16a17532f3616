// The ducking rules sample by sample: a model written from the rules of the
// detector, the thresholds, the hold and the two gain steps, in the
// precision each step has, runs beside the processor (and beside the
// module, started as a host starts it) and every output must match it bit
// for bit. The cases are chosen so that each rule shapes the output: a key
// on one channel only, levels at and near the thresholds, floors where the
// precision of a step changes last bits, rates that change the steps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "effects/ducker/dsp/ducking_processor.h"
#include "framework/opcodes.h"
#include "tests/support/module_under_test.h"
#include "tests/ducker/signal_buffers.h"

namespace {

// A program in physical units, typed here rather than taken from the
// module: the defaults are -20 dB, 0.1 s, 1 s, 0.5 s and -36 dB.
struct Settings {
  float damping = -20.0f;
  float fallTime = 0.1f;
  float riseTime = 1.0f;
  float holdTime = 0.5f;
  float threshold = -36.0f;
  bool mix = false;
};

DuckerProgram program(const Settings& s) {
  DuckerProgram p;
  p.damping = s.damping;
  p.fallTime = s.fallTime;
  p.riseTime = s.riseTime;
  p.holdTime = s.holdTime;
  p.threshold = s.threshold;
  p.mixMode = s.mix;
  return p;
}

// The model. Phases: 0 falling, 1 rising, 2 ducked, 3 open.
class Model {
 public:
  Model(int32_t rate, int32_t keys, const Settings& s) : keys_(keys) {
    const double r = rate;
    c_ = std::exp(-1.0 / (r * 10.0 * 0.001));
    complement_ = 1.0 - c_;
    const double g = std::pow(10.0, static_cast<double>(s.damping) * 0.05);
    floor_ = static_cast<float>(g);
    rise_ = s.riseTime == 0.0f ? 1.0 : (1.0 - g) / (r * static_cast<double>(s.riseTime));
    fall_ = s.fallTime == 0.0f ? -1.0
                               : (static_cast<double>(floor_) - 1.0) /
                                     (r * static_cast<double>(s.fallTime));
    holdSamples_ = static_cast<int32_t>(r * static_cast<double>(s.holdTime));
    const double on = std::pow(10.0, static_cast<double>(s.threshold) * 0.05);
    const double off = std::pow(10.0, (static_cast<double>(s.threshold) - 3.0) * 0.05);
    on_ = static_cast<float>(on * on);
    off_ = static_cast<float>(off * off);
  }

  // One frame; answers the gain applied to it.
  double frame(float keyLeft, float keyRight) {
    const double l = keyLeft;
    const double x = keys_ == 2 ? (l * l + static_cast<double>(keyRight) * keyRight) * 0.5 : l * l;
    level_ = x * complement_ + level_ * c_;
    if (hold_ != 0) {
      --hold_;
    } else if (level_ > on_) {
      if (phase_ == 1 || phase_ == 3) phase_ = 0;
    } else if (level_ < off_) {
      if (phase_ == 0 || phase_ == 2) {
        phase_ = 1;
        hold_ = holdSamples_;
      }
    }
    if (hold_ == 0) {
      if (phase_ == 0) {
        gain_ += fall_;
        if (gain_ <= floor_) {
          gain_ = floor_;
          phase_ = 2;
        }
      } else if (phase_ == 1) {
        gain_ += rise_;
        if (gain_ >= 1.0) {
          gain_ = 1.0;
          phase_ = 3;
        }
      }
    }
    return gain_;
  }

  float onThreshold() const { return on_; }
  float offThreshold() const { return off_; }
  double smoothing() const { return c_; }

 private:
  int32_t keys_;
  double c_, complement_, rise_, fall_;
  float floor_, on_, off_;
  int32_t holdSamples_;
  double gain_ = 1.0;
  double level_ = 0.0;
  int32_t phase_ = 3;
  int32_t hold_ = 0;
};

// A key signal as a list of segments: `frames` frames of a constant pair.
struct Segment {
  int32_t frames;
  float left, right;
};

struct Signal {
  std::vector<float> keyLeft, keyRight, programmeLeft, programmeRight;
};

Signal makeSignal(const std::vector<Segment>& segments, uint32_t seed) {
  Signal s;
  TestSignal noise(seed);
  for (const Segment& segment : segments) {
    for (int32_t i = 0; i < segment.frames; ++i) {
      s.keyLeft.push_back(segment.left);
      s.keyRight.push_back(segment.right);
      s.programmeLeft.push_back(noise.next(-1.0f, 1.0f));
      s.programmeRight.push_back(noise.next(-1.0f, 1.0f));
    }
  }
  return s;
}

// Runs the signal through `process` in blocks of `block` frames; answers
// the first mismatch against the model, or an empty string.
template <typename Process>
std::string compare(const Signal& s, Model& model, int32_t keys, int32_t block, Process process) {
  const int32_t total = static_cast<int32_t>(s.keyLeft.size());
  for (int32_t start = 0; start < total; start += block) {
    const int32_t n = total - start < block ? total - start : block;
    std::vector<float> in[4] = {
        std::vector<float>(s.programmeLeft.begin() + start, s.programmeLeft.begin() + start + n),
        std::vector<float>(s.programmeRight.begin() + start, s.programmeRight.begin() + start + n),
        std::vector<float>(s.keyLeft.begin() + start, s.keyLeft.begin() + start + n),
        std::vector<float>(s.keyRight.begin() + start, s.keyRight.begin() + start + n)};
    std::vector<float> out[2] = {std::vector<float>(n, markerNaN()),
                                 std::vector<float>(n, markerNaN())};
    float* inputs[4] = {in[0].data(), in[1].data(), in[2].data(), keys == 2 ? in[3].data() : nullptr};
    float* outputs[2] = {out[0].data(), out[1].data()};
    process(inputs, outputs, n);
    for (int32_t i = 0; i < n; ++i) {
      const double gain = model.frame(in[2][i], in[3][i]);
      const float left = static_cast<float>(static_cast<double>(in[0][i]) * gain);
      const float right = static_cast<float>(static_cast<double>(in[1][i]) * gain);
      if (!sameBits(out[0][i], left) || !sameBits(out[1][i], right)) {
        return "frame " + std::to_string(start + i) + ": " + std::to_string(out[0][i]) + ", " +
               std::to_string(out[1][i]) + " expected " + std::to_string(left) + ", " +
               std::to_string(right) + " (gain " + std::to_string(gain) + ")";
      }
    }
  }
  return "";
}

struct Case {
  const char* name;
  Settings settings;
  int32_t keys;
  std::vector<Segment> key;
};

// Amplitudes: the default on-threshold is -36 dB (a power of about
// 2.512e-4), the off-threshold -39 dB (1.259e-4).
const float kLoud = 0.5f;
const float kQuiet = 0.0f;

std::vector<Case> cases() {
  Settings deep;
  deep.fallTime = 0.05f;
  deep.riseTime = 0.08f;
  deep.holdTime = 0.01f;
  Settings shallow = deep;
  shallow.damping = -6.0f;
  Settings zeroTimes = deep;
  zeroTimes.fallTime = 0.0f;
  zeroTimes.riseTime = 0.0f;
  zeroTimes.holdTime = 0.0f;
  Settings longHold = deep;
  longHold.holdTime = 0.1f;
  Settings slowFall = deep;
  slowFall.fallTime = 0.2f;
  Settings slowFallNoHold = slowFall;
  slowFallNoHold.holdTime = 0.0f;
  // A two-channel key power of 0.5 * a^2; a = 0.0224 keeps it above -36 dB
  // only when both channels count, a = 0.03 is above it with one channel.
  return {
      {"key on the right channel only", deep, 2, {{6000, kQuiet, kLoud}, {12000, kQuiet, kQuiet}}},
      {"key on the left channel only", deep, 2, {{6000, kLoud, kQuiet}, {12000, kQuiet, kQuiet}}},
      {"right key just loud enough", deep, 2, {{6000, kQuiet, 0.0230f}, {9000, kQuiet, kQuiet}}},
      {"left key just loud enough", deep, 2, {{6000, 0.0230f, kQuiet}, {9000, kQuiet, kQuiet}}},
      {"halved power of two channels", deep, 2, {{6000, 0.0162f, 0.0162f}, {9000, 0.0f, 0.0f}}},
      {"one key channel", deep, 1, {{6000, 0.0162f, 0.9f}, {9000, 0.0f, 0.9f}}},
      {"fall and rise at -20 dB", deep, 2, {{8000, kLoud, kLoud}, {12000, kQuiet, kQuiet}}},
      {"fall and rise at -6 dB", shallow, 2, {{8000, kLoud, kLoud}, {12000, kQuiet, kQuiet}}},
      {"zero times jump within a frame", zeroTimes, 2,
       {{300, kLoud, kLoud}, {3000, kQuiet, kQuiet}, {300, kLoud, kLoud}, {3000, kQuiet, kQuiet}}},
      // The level takes about 3350 frames to decay from a loud key to the
      // off-threshold; the rise then takes 0.08 s (3528 frames) after the hold.
      // A key that returns during the rise falls again from where the gain is.
      {"new key during the rise", deep, 2,
       {{5000, kLoud, kLoud}, {5000, kQuiet, kQuiet}, {4000, kLoud, kLoud}, {8000, kQuiet, kQuiet}}},
      // A key that returns during a hold of 0.1 s is looked at when it ends.
      {"new key during the hold", longHold, 2,
       {{5000, kLoud, kLoud}, {3800, kQuiet, kQuiet}, {6000, kLoud, kLoud}, {10000, kQuiet, kQuiet}}},
      // A key that stops during a fall of 0.2 s turns back before the floor.
      {"key ends during the fall", slowFall, 2,
       {{300, kLoud, kLoud}, {14000, kQuiet, kQuiet}}},
      {"key ends during the fall without hold", slowFallNoHold, 2,
       {{300, kLoud, kLoud}, {14000, kQuiet, kQuiet}}},
      // Between the two thresholds nothing changes, in either direction.
      {"dead band after ducking", deep, 2,
       {{5000, kLoud, kLoud}, {6000, 0.0134f, 0.0134f}, {6000, kQuiet, kQuiet}}},
      {"dead band from open", deep, 2, {{6000, 0.0134f, 0.0134f}}},
  };
}

TEST(DuckingRules, ProcessorFollowsTheModelBitForBit) {
  for (const Case& c : cases()) {
    for (int32_t block : {4096, 441}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", blocks of " << block);
      DuckingProcessor processor;
      processor.configure(44100, 2, 2, c.keys, program(c.settings));
      Model model(44100, c.keys, c.settings);
      const Signal s = makeSignal(c.key, 7);
      EXPECT_EQ(compare(s, model, c.keys, block,
                        [&](float** in, float** out, int32_t n) { processor.process(in, out, n); }),
                "");
    }
  }
}

// The model's own thresholds, checked against the stated figures, so that
// the model is not only consistent with itself.
TEST(DuckingRules, ModelThresholdsAreTheStatedOnes) {
  Model model(44100, 2, Settings());
  EXPECT_NEAR(model.onThreshold(), 0.000251189, 1e-9);
  EXPECT_NEAR(model.offThreshold(), 0.000125893, 1e-9);
  EXPECT_NEAR(model.smoothing(), 0.9977350, 1e-7);
}

// A key power just above the on-threshold ducks, one just below does not:
// with a constant key the smoothed level converges to the key power.
TEST(DuckingRules, LevelsJustAboveAndBelowTheOnThreshold) {
  const Settings s;
  const Model model(44100, 1, s);
  struct Row {
    double power;
    bool ducks;
  };
  const float on = model.onThreshold();
  const Row rows[] = {
      {static_cast<double>(std::nextafter(on, 1.0f)) * 1.001, true},
      {static_cast<double>(on) * 0.999, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.power);
    DuckingProcessor processor;
    processor.configure(44100, 1, 1, 1, program(s));
    const int32_t frames = 20000;
    std::vector<float> main(frames, 1.0f), key(frames, static_cast<float>(std::sqrt(row.power)));
    std::vector<float> out(frames);
    float* in[4] = {main.data(), nullptr, key.data(), nullptr};
    float* outputs[2] = {out.data(), nullptr};
    processor.process(in, outputs, frames);
    EXPECT_EQ(out[frames - 1] < 1.0f, row.ducks);
  }
}

// ------------------------------------------------------------------ module

class DuckerModuleRules : public ::testing::Test {
 protected:
  void SetUp() override { TestHost::current().reset(); }
};

// The module takes the rate last set by the host, truncated to whole hertz,
// at the start of processing; its answer to the rate request is not used.
// The fall and rise take 0.1 s and 1 s, so every rate gives other steps.
TEST_F(DuckerModuleRules, TheRateSetBeforeTheStartShapesTheSteps) {
  struct Row {
    float rateSet;
    float hostAnswer;
    int32_t rateUsed;
  };
  const Row rows[] = {
      {44100.9f, 96000.0f, 44100},
      {48000.0f, 44100.0f, 48000},
      {22050.5f, 22051.0f, 22050},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.rateSet);
    TestHost::current().reset();
    TestHost::current().answer(kSampleRateRequest, static_cast<int32_t>(row.hostAnswer));
    ModuleUnderTest plugin;
    ASSERT_NE(plugin.record(), nullptr) << plugin.error();
    plugin.start(row.rateSet, 1024);
    const Settings defaults;
    Model model(row.rateUsed, 2, defaults);
    const Signal s = makeSignal({{6000, kLoud, kLoud}, {30000, kQuiet, kQuiet}}, 3);
    EXPECT_EQ(compare(s, model, 2, 1024,
                      [&](float** in, float** out, int32_t n) { plugin.processReplace(in, out, n); }),
              "");
  }
}

// The module's parameters reach the processor in physical units: fall time
// 0.05 s, rise 0.08 s, hold 0.01 s, damping -6 dB, threshold -30 dB.
TEST_F(DuckerModuleRules, ParametersShapeTheEnvelope) {
  ModuleUnderTest plugin;
  ASSERT_NE(plugin.record(), nullptr) << plugin.error();
  plugin.setParameter(0, 60.0f / 70.0f);   // 70 v - 90 = -30 dB
  plugin.setParameter(1, 54.0f / 60.0f);   // 60 v - 60 = -6 dB
  plugin.setParameter(2, 0.05f);
  plugin.setParameter(3, 0.016f);          // 5 v = 0.08 s
  plugin.setParameter(4, 0.005f);          // 2 v = 0.01 s
  plugin.start(44100.0f, 1024);
  Settings s;
  s.threshold = static_cast<float>(70.0 * static_cast<double>(60.0f / 70.0f) - 90.0);
  s.damping = static_cast<float>(60.0 * static_cast<double>(54.0f / 60.0f) - 60.0);
  s.fallTime = 0.05f;
  s.riseTime = static_cast<float>(5.0 * static_cast<double>(0.016f));
  s.holdTime = static_cast<float>(2.0 * static_cast<double>(0.005f));
  Model model(44100, 2, s);
  const Signal signal = makeSignal(
      {{4000, 0.05f, 0.05f}, {5000, 0.0f, 0.0f}, {3000, 0.0f, 0.2f}, {6000, 0.0f, 0.0f}}, 11);
  EXPECT_EQ(compare(signal, model, 2, 1024,
                    [&](float** in, float** out, int32_t n) { plugin.processReplace(in, out, n); }),
            "");
}

// The start of processing configures the processor from the current
// program: program 3 with zero fall time ducks at once to its own floor.
TEST_F(DuckerModuleRules, TheStartUsesTheCurrentProgram) {
  ModuleUnderTest plugin;
  ASSERT_NE(plugin.record(), nullptr) << plugin.error();
  plugin.selectProgram(3);
  plugin.setParameter(1, 0.5f);  // -30 dB
  plugin.setParameter(2, 0.0f);
  plugin.selectProgram(0);
  plugin.selectProgram(3);
  plugin.start(44100.0f, 1024);
  Settings s;
  s.damping = -30.0f;
  s.fallTime = 0.0f;
  Model model(44100, 2, s);
  const Signal signal = makeSignal({{3000, kLoud, kLoud}}, 5);
  EXPECT_EQ(compare(signal, model, 2, 1024,
                    [&](float** in, float** out, int32_t n) { plugin.processReplace(in, out, n); }),
            "");
}

// Mix mode is on when the value rounded to the nearest integer, halves away
// from zero, is not 0; values outside 0..1 are first clamped to that range.
TEST_F(DuckerModuleRules, MixModeRoundsHalvesAwayFromZero) {
  const struct {
    float value;
    const char* text;
  } rows[] = {{0.5f, "On"}, {0.49f, "Off"}, {-0.5f, "Off"}, {-0.49f, "Off"}, {1.4f, "On"},
              {0.0f, "Off"}, {0.4999999f, "Off"}};
  ModuleUnderTest plugin;
  ASSERT_NE(plugin.record(), nullptr) << plugin.error();
  for (const auto& row : rows) {
    plugin.setParameter(5, row.value);
    EXPECT_EQ(plugin.text(kQueryParameterText, 5), row.text) << row.value;
  }
}

}  // namespace
