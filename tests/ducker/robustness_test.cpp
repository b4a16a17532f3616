// The ducker against what hosts and files do throw at it, through main and
// the record (the real ducker.dll in the Windows build): samples that are
// not finite on any input, parameter values that are not finite or outside
// 0..1, calls it cannot process, and signals whose output would be
// subnormal. For ordinary input the output is checked bit for bit against a
// model of the ducking written out here from its description, with every
// subnormal sample of the model written as 0.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "framework/opcodes.h"
#include "tests/support/module_under_test.h"
#include "tests/ducker/signal_buffers.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kSmallestNormal = std::numeric_limits<float>::min();

bool isSubnormal(float x) { return x != 0.0f && std::fabs(x) < kSmallestNormal; }
bool sameSample(float a, float b) { return std::memcmp(&a, &b, sizeof(float)) == 0; }
// A sample the host received against the one the model computed: the same
// bits, or a zero (of either sign) where the model's sample is subnormal.
bool asModel(float received, float model) {
  return isSubnormal(model) ? received == 0.0f : sameSample(received, model);
}

class DuckerRobustness : public ::testing::Test {
 protected:
  void SetUp() override { TestHost::current().reset(); }
};

// A four-channel stream (programme left, right, key left, right) and its
// two outputs.
struct Stream {
  explicit Stream(int32_t frames) : in(4, std::vector<float>(frames, 0.0f)), out(2) {
    for (auto& channel : out) channel.assign(static_cast<size_t>(frames), markerNaN());
  }
  int32_t frames() const { return static_cast<int32_t>(in[0].size()); }
  std::vector<std::vector<float>> in;
  std::vector<std::vector<float>> out;
};

// Programme: noise plus a slow sine. Key: loud noise bursts, a stretch
// between the two thresholds of the defaults, silence and a slow fade, so
// the envelope falls, holds, rises and sits still within the stream.
Stream musicAndKey(int32_t frames, int32_t rate, uint32_t seed) {
  Stream s(frames);
  TestSignal signal(seed);
  for (int32_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    const float tone = static_cast<float>(0.3 * std::sin(2.0 * 3.14159265358979 * 220.0 * t));
    s.in[0][i] = tone + signal.next(-0.5f, 0.5f);
    s.in[1][i] = -tone + signal.next(-0.5f, 0.5f);
    const double phase = std::fmod(t, 0.5);
    float level = 0.0f;
    if (phase < 0.1) {
      level = 0.5f;  // far above -36 dB
    } else if (phase < 0.2) {
      level = 0.023f;  // -37.5 dB in power: between the thresholds of the defaults
    } else if (phase >= 0.35) {
      level = static_cast<float>(0.2 * (phase - 0.35));  // a fade in
    }
    s.in[2][i] = level * signal.next(-1.0f, 1.0f);
    s.in[3][i] = level * signal.next(-1.0f, 1.0f);
  }
  return s;
}

// Processes the whole stream in calls whose sizes cycle through `calls`.
void render(ModuleUnderTest& plugin, Stream& s, const std::vector<int32_t>& calls) {
  int32_t at = 0;
  for (size_t k = 0; at < s.frames(); ++k) {
    const int32_t n = std::min(calls[k % calls.size()], s.frames() - at);
    float* inputs[4] = {s.in[0].data() + at, s.in[1].data() + at, s.in[2].data() + at,
                        s.in[3].data() + at};
    float* outputs[2] = {s.out[0].data() + at, s.out[1].data() + at};
    plugin.processReplace(inputs, outputs, n);
    at += n;
  }
}

// ------------------------------------------------------------ the model

// Normalized parameter values as the host sends them, index 0 to 5.
struct Settings {
  float values[6];
};

constexpr Settings kDefaults = {{0.7714286f, 0.6666667f, 0.1f, 0.2f, 0.25f, 0.0f}};

// The ducking written out straight from its description, in separate passes
// as described: the per-frame loop, then the copy of a mono programme, then
// the key added.
struct Model {
  Model(const Settings& settings, int32_t rate, int32_t mainCount, int32_t outputCount,
        int32_t keyCount)
      : mainChannels(mainCount), outputChannels(outputCount), keyChannels(keyCount) {
    const double v[6] = {settings.values[0], settings.values[1], settings.values[2],
                         settings.values[3], settings.values[4], settings.values[5]};
    const float threshold = static_cast<float>(70.0 * v[0] - 90.0);
    const float damping = static_cast<float>(60.0 * v[1] - 60.0);
    const float fallTime = static_cast<float>(v[2]);
    const float riseTime = static_cast<float>(5.0 * v[3]);
    const float holdTime = static_cast<float>(2.0 * v[4]);
    mix = (v[5] >= 0.0 ? std::floor(v[5] + 0.5) : std::ceil(v[5] - 0.5)) != 0.0;
    c = std::exp(-1.0 / (static_cast<double>(rate) * 10.0 * 0.001));
    complement = 1.0 - c;
    const double g = std::pow(10.0, static_cast<double>(damping) * 0.05);
    floorGain = static_cast<float>(g);
    riseStep = riseTime == 0.0f ? 1.0 : (1.0 - g) / (rate * static_cast<double>(riseTime));
    fallStep = fallTime == 0.0f
                   ? -1.0
                   : (static_cast<double>(floorGain) - 1.0) / (rate * static_cast<double>(fallTime));
    holdSamples = static_cast<int32_t>(rate * static_cast<double>(holdTime));
    const double on = std::pow(10.0, static_cast<double>(threshold) * 0.05);
    const double off = std::pow(10.0, (static_cast<double>(threshold) - 3.0) * 0.05);
    onThreshold = static_cast<float>(on * on);
    offThreshold = static_cast<float>(off * off);
  }

  void process(Stream& s) {
    const int32_t frames = s.frames();
    const int32_t m = outputChannels == 1 ? 1 : mainChannels;
    if (keyChannels == 0) {
      for (int32_t k = 0; k < m; ++k) s.out[k] = s.in[k];
    } else {
      for (int32_t i = 0; i < frames; ++i) {
        const double kl = s.in[2][i];
        const double x = keyChannels == 2 ? (kl * kl + double(s.in[3][i]) * s.in[3][i]) * 0.5
                                          : kl * kl;
        level = x * complement + level * c;
        if (hold != 0) {
          --hold;
        } else if (level > onThreshold) {
          if (phase == 1 || phase == 3) phase = 0;
        } else if (level < offThreshold) {
          if (phase == 0 || phase == 2) {
            phase = 1;
            hold = holdSamples;
          }
        }
        if (hold == 0) {
          if (phase == 0) {
            gain += fallStep;
            if (gain <= floorGain) {
              gain = floorGain;
              phase = 2;
            }
          } else if (phase == 1) {
            gain += riseStep;
            if (gain >= 1.0) {
              gain = 1.0;
              phase = 3;
            }
          }
        }
        s.out[0][i] = static_cast<float>(static_cast<double>(s.in[0][i]) * gain);
        if (m == 2) s.out[1][i] = static_cast<float>(static_cast<double>(s.in[1][i]) * gain);
      }
    }
    if (m == 1 && outputChannels == 2) s.out[1] = s.out[0];
    if (mix && keyChannels != 0) {
      auto add = [frames](const std::vector<float>& from, std::vector<float>& to) {
        for (int32_t i = 0; i < frames; ++i) to[i] += from[i];
      };
      if (keyChannels == 2) {
        add(s.in[2], s.out[0]);
        add(s.in[3], outputChannels == 1 ? s.out[0] : s.out[1]);
      } else {
        add(s.in[2], s.out[0]);
        if (outputChannels == 2) add(s.in[2], s.out[1]);
      }
    }
  }

  int32_t mainChannels, outputChannels, keyChannels;
  bool mix;
  double c, complement, riseStep, fallStep;
  float floorGain, onThreshold, offThreshold;
  int32_t holdSamples;
  double gain = 1.0;
  double level = 0.0;
  int32_t phase = 3;
  int32_t hold = 0;
};

struct Layout {
  int32_t mainChannels, outputChannels, keyChannels;
};

void connect(const Layout& layout) {
  TestHost::current().setUnconnectedPins(((layout.mainChannels == 1 ? 1u << 1 : 0u) |
                                          (layout.keyChannels < 2 ? 1u << 3 : 0u) |
                                          (layout.keyChannels < 1 ? 1u << 2 : 0u)),
                                         layout.outputChannels == 1 ? 1u << 1 : 0u);
}

void configure(ModuleUnderTest& plugin, const Settings& settings, float rate) {
  for (int32_t index = 0; index < 6; ++index) plugin.setParameter(index, settings.values[index]);
  plugin.start(rate);
}

// ------------------------------------------- valid input: as it always was

struct ValidCase {
  const char* name;
  Settings settings;
  int32_t rate;
  Layout layout;
};

// The cases of ordinary input: settings, rates and layouts.
std::vector<ValidCase> validCases() {
  const Settings quick = {{0.5f, 0.3f, 0.01f, 0.004f, 0.025f, 0.0f}};
  const Settings quickMix = {{0.5f, 0.3f, 0.01f, 0.004f, 0.025f, 1.0f}};
  const Settings instant = {{0.8f, 1.0f, 0.0f, 0.0f, 0.0f, 0.7f}};
  const Settings deep = {{0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f}};
  return {
      {"defaults, all stereo", kDefaults, 44100, {2, 2, 2}},
      {"quick, all stereo", quick, 44100, {2, 2, 2}},
      {"quick mix, all stereo", quickMix, 48000, {2, 2, 2}},
      {"quick mix, mono programme, one key", quickMix, 44100, {1, 2, 1}},
      {"quick mix, mono output, two keys", quickMix, 96000, {2, 1, 2}},
      {"quick, mono programme and output", quick, 2021, {1, 1, 1}},
      {"instant mix, lowest rate", instant, 2021, {2, 2, 2}},
      {"deep, mono key", deep, 22050, {2, 2, 1}},
      {"no key, mix set", quickMix, 44100, {2, 2, 0}},
      {"no key, mono programme", kDefaults, 44100, {1, 2, 0}},
  };
}

// The stream of a case: music and key, with tiny programme stretches:
// normal samples whose ducked value is subnormal, and subnormal samples
// themselves (also in the key, where the mix adds them).
Stream validStream(const ValidCase& c) {
  const int32_t frames = c.rate * 3 / 2;
  Stream stream = musicAndKey(frames, c.rate, 17u + static_cast<uint32_t>(c.rate));
  TestSignal tiny(99);
  for (int32_t i = frames / 7; i < frames / 7 + frames / 15; ++i) {
    stream.in[0][i] = tiny.signedMagnitude(1e-38f, 3e-37f);
    stream.in[1][i] = tiny.signedMagnitude(1e-45f, 1e-38f);
  }
  for (int32_t i = frames * 5 / 7; i < frames * 5 / 7 + frames / 20; ++i) {
    stream.in[0][i] = tiny.signedMagnitude(1e-45f, 1e-38f);
    stream.in[2][i] = tiny.signedMagnitude(1e-45f, 1e-38f);
    stream.in[3][i] = tiny.signedMagnitude(1e-45f, 1e-38f);
  }
  return stream;
}

// Ordinary input, parameters within 0..1 and rates from 2021 Hz: every
// output sample is the model's, except that a subnormal one is 0. The
// programme carries stretches of tiny and subnormal samples, so the flush
// is exercised along with everything else.
TEST_F(DuckerRobustness, ValidInputGivesTheModelsSamplesWithSubnormalsWrittenAsZero) {
  for (const ValidCase& c : validCases()) {
    SCOPED_TRACE(c.name);
    TestHost::current().reset();
    connect(c.layout);
    ModuleUnderTest plugin;
    ASSERT_NE(plugin.record(), nullptr) << plugin.error();
    configure(plugin, c.settings, static_cast<float>(c.rate));

    Stream stream = validStream(c);
    const int32_t frames = stream.frames();
    Stream expected = stream;
    Model model(c.settings, c.rate, c.layout.mainChannels, c.layout.outputChannels,
                c.layout.keyChannels);
    model.process(expected);
    render(plugin, stream, {511, 1, 2048, 64, 1000});

    int32_t subnormals = 0;
    for (int32_t k = 0; k < c.layout.outputChannels; ++k) {
      for (int32_t i = 0; i < frames; ++i) {
        const float want = expected.out[k][i];
        if (isSubnormal(want)) ++subnormals;
        ASSERT_TRUE(asModel(stream.out[k][i], want))
            << "output " << k << " frame " << i << ": " << stream.out[k][i] << ", model "
            << want;
      }
    }
    // The stream is made to give subnormal samples in the model, so the
    // comparison above covers the flush.
    EXPECT_GT(subnormals, 0);
  }
}

// The same streams with a NaN on the programme's left channel every 32
// frames, so that nearly every stretch of the input holds a sample that is
// not finite: the ducking around them (key detector, thresholds, hold,
// gain, channels, mix) is still the model's, fed 0 in place of each NaN.
TEST_F(DuckerRobustness, BesideNaNSamplesTheDuckingIsTheModels) {
  for (const ValidCase& c : validCases()) {
    if (c.layout.keyChannels == 0) continue;  // nothing is ducked
    SCOPED_TRACE(c.name);
    TestHost::current().reset();
    connect(c.layout);
    ModuleUnderTest plugin;
    ASSERT_NE(plugin.record(), nullptr) << plugin.error();
    configure(plugin, c.settings, static_cast<float>(c.rate));

    Stream stream = validStream(c);
    const int32_t frames = stream.frames();
    for (int32_t i = 0; i < frames; i += 32) stream.in[0][i] = 0.0f;
    Stream expected = stream;
    Model model(c.settings, c.rate, c.layout.mainChannels, c.layout.outputChannels,
                c.layout.keyChannels);
    model.process(expected);
    for (int32_t i = 0; i < frames; i += 32) stream.in[0][i] = std::numeric_limits<float>::quiet_NaN();
    render(plugin, stream, {511, 1, 2048, 64, 1000});

    for (int32_t k = 0; k < c.layout.outputChannels; ++k) {
      for (int32_t i = 0; i < frames; ++i) {
        ASSERT_TRUE(asModel(stream.out[k][i], expected.out[k][i]))
            << "output " << k << " frame " << i << ": " << stream.out[k][i] << ", model "
            << expected.out[k][i];
      }
    }
  }
}

// ------------------------------------------------- non-finite samples

struct BadSample {
  int32_t input;  // 0, 1 programme; 2, 3 key
  float value;
  bool mix;
  int32_t frame;  // where it arrives
};

// A sample that is not finite, on any input, in any part of the envelope:
// the outputs are those of an instance fed 0 in its place, bit for bit, from
// that frame on, and finite throughout.
TEST_F(DuckerRobustness, ANonFiniteSampleIsTakenAsSilence) {
  std::vector<BadSample> cases;
  for (int32_t input = 0; input < 4; ++input) {
    for (float value : {std::numeric_limits<float>::quiet_NaN(), kInf, -kInf}) {
      for (bool mix : {false, true}) {
        // In a loud burst (also in the last frame of a call of 509), ducked
        // under a quieter key, in the hold after it, and open in silence.
        for (int32_t frame : {2000, 3 * 509 + 508, 6000, 12000, 14500}) {
          cases.push_back({input, value, mix, frame});
        }
      }
    }
  }
  const int32_t rate = 44100;
  const int32_t frames = rate;
  const Settings quick = {{0.5f, 0.3f, 0.01f, 0.004f, 0.025f, 0.0f}};
  for (const BadSample& c : cases) {
    SCOPED_TRACE(::testing::Message() << "input " << c.input << " value " << c.value
                                      << (c.mix ? " mix" : "") << " at " << c.frame);
    Settings settings = quick;
    settings.values[5] = c.mix ? 1.0f : 0.0f;
    ModuleUnderTest bad;
    ModuleUnderTest clean;
    ASSERT_NE(bad.record(), nullptr) << bad.error();
    ASSERT_NE(clean.record(), nullptr) << clean.error();
    configure(bad, settings, static_cast<float>(rate));
    configure(clean, settings, static_cast<float>(rate));
    Stream withBad = musicAndKey(frames, rate, 5);
    Stream withZero = withBad;
    withBad.in[c.input][c.frame] = c.value;
    withZero.in[c.input][c.frame] = 0.0f;
    render(bad, withBad, {509});
    render(clean, withZero, {509});
    for (int32_t k = 0; k < 2; ++k) {
      for (int32_t i = 0; i < frames; ++i) {
        ASSERT_TRUE(std::isfinite(withBad.out[k][i])) << "output " << k << " frame " << i;
        ASSERT_TRUE(sameSample(withBad.out[k][i], withZero.out[k][i]))
            << "output " << k << " frame " << i << ": " << withBad.out[k][i] << ", fed 0: "
            << withZero.out[k][i];
      }
    }
  }
}

// A whole block of NaN on the key, then ordinary audio: the envelope goes on
// as after a block of silence.
TEST_F(DuckerRobustness, ABlockOfNaNOnTheKeyIsABlockOfSilence) {
  const int32_t rate = 44100;
  // Long enough for the defaults' hold of 0.5 s to end and the rise to run.
  const int32_t frames = rate * 3 / 2;
  for (int32_t keys : {1, 2}) {
    SCOPED_TRACE(keys);
    TestHost::current().reset();
    connect({2, 2, keys});
    ModuleUnderTest bad;
    ModuleUnderTest clean;
    ASSERT_NE(bad.record(), nullptr) << bad.error();
    configure(bad, kDefaults, static_cast<float>(rate));
    configure(clean, kDefaults, static_cast<float>(rate));
    Stream withBad = musicAndKey(frames, rate, 8);
    Stream withZero = withBad;
    for (int32_t i = 3000; i < 3512; ++i) {
      withBad.in[2][i] = withBad.in[3][i] = std::numeric_limits<float>::quiet_NaN();
      withZero.in[2][i] = withZero.in[3][i] = 0.0f;
    }
    render(bad, withBad, {512});
    render(clean, withZero, {512});
    EXPECT_EQ(withBad.out, withZero.out);
  }
}

// ---------------------------------------------------- parameter values

struct ParameterValue {
  float value;
  bool kept;      // not finite: the parameter keeps its value
  float clamped;  // otherwise the value it takes
};

// Each parameter first gets a value of its own (so that keeping it shows),
// then a bad one while the envelope is in its hold. getParameter answers
// the kept or clamped value, and the output is that of an instance that got
// the clamped value (or nothing) at the same point, and finite.
TEST_F(DuckerRobustness, ParameterValuesAreKeptWhenNotFiniteAndClampedToTheRange) {
  const ParameterValue values[] = {
      {std::numeric_limits<float>::quiet_NaN(), true, 0.0f},
      {kInf, true, 0.0f},
      {-kInf, true, 0.0f},
      {1e30f, false, 1.0f},
      {-1e30f, false, 0.0f},
      {-1.0f, false, 0.0f},
      {2.0f, false, 1.0f},
      {1.0000001f, false, 1.0f},
  };
  // Starting values: a threshold of -55 dB, a damping of -45 dB, and
  // times short enough that the stream holds and rises several times.
  const Settings start = {{0.5f, 0.25f, 0.01f, 0.004f, 0.025f, 0.0f}};
  const int32_t rate = 44100;
  const int32_t frames = rate;
  for (int32_t index = 0; index < 6; ++index) {
    for (const ParameterValue& v : values) {
      SCOPED_TRACE(::testing::Message() << "parameter " << index << " value " << v.value);
      ModuleUnderTest bad;
      ModuleUnderTest clean;
      ASSERT_NE(bad.record(), nullptr) << bad.error();
      configure(bad, start, static_cast<float>(rate));
      configure(clean, start, static_cast<float>(rate));
      Stream withBad = musicAndKey(frames, rate, 3);
      Stream withClamp = withBad;
      // 12000 frames in, the key has stopped and the hold runs.
      const int32_t at = 12000;
      Stream headBad(at), headClean(at);
      for (int32_t k = 0; k < 4; ++k) {
        headBad.in[k].assign(withBad.in[k].begin(), withBad.in[k].begin() + at);
        headClean.in[k] = headBad.in[k];
      }
      render(bad, headBad, {512});
      render(clean, headClean, {512});

      const std::string textBefore = bad.text(kQueryParameterText, index);
      bad.setParameter(index, v.value);
      if (!v.kept) clean.setParameter(index, v.clamped);
      const float expected = v.kept ? clean.getParameter(index) : v.clamped;
      EXPECT_TRUE(sameSample(bad.getParameter(index), expected))
          << bad.getParameter(index) << " expected " << expected;
      EXPECT_EQ(bad.text(kQueryParameterText, index), clean.text(kQueryParameterText, index));
      if (v.kept) {
        EXPECT_EQ(bad.text(kQueryParameterText, index), textBefore);
      }

      Stream tailBad(frames - at), tailClean(frames - at);
      for (int32_t k = 0; k < 4; ++k) {
        tailBad.in[k].assign(withBad.in[k].begin() + at, withBad.in[k].end());
        tailClean.in[k] = tailBad.in[k];
      }
      render(bad, tailBad, {512});
      render(clean, tailClean, {512});
      for (int32_t k = 0; k < 2; ++k) {
        for (int32_t i = 0; i < frames - at; ++i) {
          ASSERT_TRUE(std::isfinite(tailBad.out[k][i])) << "output " << k << " frame " << i;
          ASSERT_TRUE(sameSample(tailBad.out[k][i], tailClean.out[k][i]))
              << "output " << k << " frame " << i;
        }
      }
    }
  }
}

// --------------------------------------------- calls it cannot process

struct Unprocessable {
  const char* name;
  bool start;
  float rate;
  int32_t outputs;  // connected outputs
};

// Before the first start, or started at a rate that is not finite or below
// 1 Hz, the replacing call writes silence to the outputs and the
// accumulating one adds nothing. A start at a proper rate then processes.
TEST_F(DuckerRobustness, CallsThatCannotProcessWriteSilenceOrAddNothing) {
  const Unprocessable cases[] = {
      {"never started", false, 44100.0f, 2},
      {"rate 0", true, 0.0f, 2},
      {"rate 0.5", true, 0.5f, 2},
      {"rate -44100", true, -44100.0f, 2},
      {"rate NaN", true, std::numeric_limits<float>::quiet_NaN(), 2},
      {"rate +Inf", true, kInf, 2},
      {"rate -Inf", true, -kInf, 2},
      {"rate NaN, mono output", true, std::numeric_limits<float>::quiet_NaN(), 1},
      {"rate 0, mono output", true, 0.0f, 1},
  };
  const int32_t frames = 300;
  for (const Unprocessable& c : cases) {
    for (int32_t keys : {0, 2}) {
      for (float mix : {0.0f, 1.0f}) {
        SCOPED_TRACE(::testing::Message() << c.name << ", keys " << keys << ", mix " << mix);
        TestHost::current().reset();
        connect({2, c.outputs, keys});
        ModuleUnderTest plugin;
        ASSERT_NE(plugin.record(), nullptr) << plugin.error();
        plugin.setParameter(5, mix);
        if (c.start) plugin.start(c.rate);
        Stream s = musicAndKey(frames, 44100, 4);
        ChannelBuffer out[2] = {ChannelBuffer(frames, 0.25f), ChannelBuffer(frames, -0.5f)};
        float* inputs[4] = {s.in[0].data(), s.in[1].data(), s.in[2].data(), s.in[3].data()};
        float* outputs[2] = {out[0].data(), out[1].data()};

        plugin.processAccumulate(inputs, outputs, frames);
        EXPECT_TRUE(out[0].allBits(0.25f));
        EXPECT_TRUE(out[1].allBits(-0.5f));

        plugin.processReplace(inputs, outputs, frames);
        EXPECT_TRUE(out[0].allBits(0.0f));
        // A mono configuration does not touch the right output.
        EXPECT_TRUE(out[1].allBits(c.outputs == 2 ? 0.0f : -0.5f));
        EXPECT_TRUE(out[0].guardIntact() && out[1].guardIntact());

        // At a proper rate the same instance processes again.
        plugin.start(44100.0f);
        plugin.processReplace(inputs, outputs, frames);
        EXPECT_TRUE(sameSample(out[0][10], s.in[0][10]) || keys != 0);
        bool sound = false;
        for (int32_t i = 0; i < frames; ++i) sound = sound || out[0][i] != 0.0f;
        EXPECT_TRUE(sound);
      }
    }
  }
}

// ------------------------------------------------------------ subnormals

struct TinyCase {
  const char* name;
  Layout layout;
  float mix;
  float programme;  // magnitude of the programme samples
  float key;        // magnitude of the key samples
};

// Signals whose ducked, copied or mixed samples are subnormal: every one of
// them reaches the host as 0, and no output sample is subnormal.
TEST_F(DuckerRobustness, NoOutputSampleIsSubnormal) {
  const TinyCase cases[] = {
      // Keyed and ducked to the floor of 0.1: 1e-37 becomes 1e-38.
      {"ducked", {2, 2, 2}, 0.0f, 1e-37f, 0.5f},
      {"ducked, mono programme", {1, 2, 1}, 0.0f, 1e-37f, 0.5f},
      // No key: the programme is copied.
      {"copied", {2, 2, 0}, 0.0f, 5e-39f, 0.0f},
      {"copied, mono output", {2, 1, 0}, 0.0f, 5e-39f, 0.0f},
      // Mix mode with a subnormal key on a silent programme.
      {"mixed", {2, 2, 2}, 1.0f, 0.0f, 3e-39f},
      {"mixed, mono output", {2, 1, 2}, 1.0f, 0.0f, 3e-39f},
  };
  const int32_t frames = 4096;
  for (const TinyCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost::current().reset();
    connect(c.layout);
    ModuleUnderTest plugin;
    ASSERT_NE(plugin.record(), nullptr) << plugin.error();
    Settings settings = kDefaults;
    settings.values[2] = 0.0f;  // ducked from the first frame
    settings.values[5] = c.mix;
    configure(plugin, settings, 44100.0f);
    Stream s(frames);
    TestSignal signal(21);
    for (int32_t i = 0; i < frames; ++i) {
      s.in[0][i] = c.programme * signal.next(-1.0f, 1.0f);
      s.in[1][i] = c.programme * signal.next(-1.0f, 1.0f);
      s.in[2][i] = c.key * signal.next(-1.0f, 1.0f);
      s.in[3][i] = c.key * signal.next(-1.0f, 1.0f);
    }
    render(plugin, s, {1024});
    int32_t zeros = 0;
    for (int32_t k = 0; k < c.layout.outputChannels; ++k) {
      for (int32_t i = 0; i < frames; ++i) {
        ASSERT_FALSE(isSubnormal(s.out[k][i])) << "output " << k << " frame " << i;
        ASSERT_TRUE(std::isfinite(s.out[k][i]));
        if (s.out[k][i] == 0.0f) ++zeros;
      }
    }
    // Most of these samples were subnormal and are now 0.
    EXPECT_GT(zeros, frames / 2);
  }
}

// ------------------------------------------- the host thread's settings

#if defined(__SSE2__)
// The processor's flush-to-zero setting is the module's for the length of a
// call only: whatever the host thread had (here with subnormal results kept,
// and once with the flush already on) it has again afterwards, on every path:
// plain and guarded loops, with and without the mix.
TEST_F(DuckerRobustness, ProcessingLeavesTheHostThreadsFloatingPointSettingAsItWas) {
  const unsigned original = _mm_getcsr();
  const int32_t frames = 1000;
  for (unsigned setting : {original & ~0x8040u, original | 0x8000u}) {
    for (float mix : {0.0f, 1.0f}) {
      for (bool withNaN : {false, true}) {
        SCOPED_TRACE(::testing::Message() << std::hex << setting << " mix " << mix
                                          << (withNaN ? " NaN" : ""));
        ModuleUnderTest plugin;
        ASSERT_NE(plugin.record(), nullptr) << plugin.error();
        Settings settings = kDefaults;
        settings.values[5] = mix;
        configure(plugin, settings, 44100.0f);
        Stream s = musicAndKey(frames, 44100, 6);
        if (withNaN) s.in[2][300] = std::numeric_limits<float>::quiet_NaN();
        _mm_setcsr(setting);
        render(plugin, s, {1000});
        const unsigned after = _mm_getcsr();
        _mm_setcsr(original);
        // The exception flags (the low six bits) may have been raised.
        EXPECT_EQ(after & ~0x3fu, setting & ~0x3fu);
      }
    }
  }
}
#endif

}  // namespace
