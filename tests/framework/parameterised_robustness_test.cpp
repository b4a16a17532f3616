// The parameterised effect as both editor modules carry it, against what
// hosts and files really send, through `main` and the record only (each
// module's real DLL under Wine in the Windows build; natively each module's
// effect linked in and created by the framework's entry steps): parameter
// values that are not finite or outside 0..1, damaged state blocks and
// set-ups that leave nothing to process with. Every case runs on both
// modules; what differs between them (the value texts, the sound to expect,
// the rates each cannot process at) is a column of the module table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "framework/opcodes.h"
#include "framework/plugin_record.h"
#include "tests/spatializer/signals.h"
#include "tests/support/module_loader.h"
#include "tests/support/module_under_test.h"

#ifndef _WIN32
#include "effects/spatializer/module/spatializer_effect.h"
#include "effects/widener/module/widener_effect.h"
#include "framework/module_entry.h"
#endif

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// ------------------------------------------------------- the modules

#ifdef _WIN32
PluginMain widenerMain(std::string& error) {
  return loadModuleMain(distModulePath("widener"), error);
}
PluginMain spatializerMain(std::string& error) {
  return loadModuleMain(distModulePath("spatializer"), error);
}
#else
PluginRecord* PLUGIN_CALL linkedWidener(HostCallback host) {
  return runPluginMain(host, createWidenerEffect);
}
PluginRecord* PLUGIN_CALL linkedSpatializer(HostCallback host) {
  return runPluginMain(host, createSpatializerEffect);
}
PluginMain widenerMain(std::string&) { return linkedWidener; }
PluginMain spatializerMain(std::string&) { return linkedSpatializer; }
#endif

using testsignal::Stereo;

struct ModuleRow;

// One instance, set up for `rate` and `blockSize` with input 1 connected
// unless `mono`.
std::unique_ptr<ModuleUnderTest> open(const ModuleRow& m, bool mono, float rate = 44100.0f,
                                      int32_t blockSize = 512);
// `in` through the module in calls of the given sizes, in turn, replacing
// or accumulating onto `prefill`.
Stereo render(ModuleUnderTest& module, const Stereo& in, const std::vector<int32_t>& calls,
              bool accumulate = false, float prefill = 0.0f);
// Calls of `size` frames (the last one shorter) over `total` frames.
std::vector<int32_t> callsOf(int32_t size, int32_t total);

// A row of the module table.
struct ModuleRow {
  const char* name;
  PluginMain (*entry)(std::string& error);
  // The value texts (floatText of the plain value) of the amounts 0.25, 1
  // and 0.
  const char* texts[3];
  // What the module gives for `in` at normalized `amount` from silence,
  // taken from something other than the instance under test.
  Stereo (*expected)(const ModuleRow& m, const Stereo& in, float amount, bool mono);
  // Whether the module is also run with input 1 not connected.
  bool mono;
  // Whether `expected` holds whatever the calls' sizes are: the module's
  // output then does not depend on where the calls are cut.
  bool callsInvisible;
  // Finite sample rates at which the module builds no block (besides the
  // rates that are not finite, which no module builds one for).
  std::vector<float> unusableRates;
};

// The widener's reference is an instance of its own set straight to the
// amount: what a wild value leaves must sound exactly like that.
Stereo widenerExpected(const ModuleRow& m, const Stereo& in, float amount, bool mono) {
  auto reference = open(m, mono);
  reference->setParameter(0, amount);
  return render(*reference, in, callsOf(512, static_cast<int32_t>(in.left.size())));
}

// The spatializer's reference is the crossfeed written out.
Stereo spatializerExpected(const ModuleRow&, const Stereo& in, float amount, bool) {
  return testsignal::referenceCrossfeed(in.left, in.right, amount);
}

// Test names and messages show the module by its name.
void PrintTo(const ModuleRow& m, std::ostream* os) { *os << m.name; }

const ModuleRow kModules[] = {
    // Plain values -100..100: 0.25 is -50.
    {"widener", widenerMain, {"-50.0000", "100.0000", "-100.000"}, widenerExpected, true, false,
     // Below 1 Hz a rate is 0 in whole hertz or less; its block needs 1 at least.
     {0.0f, 0.5f, -44100.0f}},
    // Plain and normalized values are the same.
    {"spatializer", spatializerMain, {"0.250000", "1.000000", "0.000000"}, spatializerExpected,
     false, true, {}},
};

std::unique_ptr<ModuleUnderTest> open(const ModuleRow& m, bool mono, float rate,
                                      int32_t blockSize) {
  TestHost::current().setInputConnected(1, !mono);
  std::string error;
  PluginMain entry = m.entry(error);
  EXPECT_NE(entry, nullptr) << error;
  auto module = std::make_unique<ModuleUnderTest>(entry);
  EXPECT_NE(module->record(), nullptr);
  module->setSampleRate(rate);
  module->setBlockSize(blockSize);
  return module;
}

Stereo render(ModuleUnderTest& module, const Stereo& in, const std::vector<int32_t>& calls,
              bool accumulate, float prefill) {
  Stereo source = in;
  Stereo out{std::vector<float>(in.left.size(), prefill),
             std::vector<float>(in.right.size(), prefill)};
  std::size_t at = 0;
  for (int32_t n : calls) {
    float* inputs[2] = {source.left.data() + at, source.right.data() + at};
    float* outputs[2] = {out.left.data() + at, out.right.data() + at};
    if (accumulate) {
      module.processAccumulate(inputs, outputs, n);
    } else {
      module.processReplace(inputs, outputs, n);
    }
    at += static_cast<std::size_t>(n);
  }
  return out;
}

std::vector<int32_t> callsOf(int32_t size, int32_t total) {
  std::vector<int32_t> calls;
  for (int32_t at = 0; at < total; at += size) calls.push_back(std::min(size, total - at));
  return calls;
}

// Noise at half of full scale.
std::vector<float> noise(std::size_t frames, uint32_t seed) {
  std::vector<float> samples = testsignal::noise(frames, seed);
  for (float& x : samples) x *= 0.5f;
  return samples;
}

float peak(const std::vector<float>& samples) {
  float p = 0.0f;
  for (float x : samples) p = std::fmax(p, std::fabs(x));
  return p;
}

// Two channels of `frames` samples with guard zones of NaN before and after
// them, so a write outside the frames shows.
struct GuardedStereo {
  static constexpr std::size_t kGuard = 16;

  GuardedStereo(int32_t count, float fill) : frames(static_cast<std::size_t>(count)) {
    for (auto& channel : data) {
      channel.assign(frames + 2 * kGuard, fill);
      for (std::size_t i = 0; i < kGuard; ++i) channel[i] = channel[frames + kGuard + i] = kNaN;
    }
  }
  float** pointers() {
    for (int c = 0; c < 2; ++c) ptr[c] = &data[c][kGuard];
    return ptr;
  }
  bool holdsOnly(float value) const {
    for (const auto& channel : data) {
      for (std::size_t i = 0; i < frames; ++i) {
        const float x = channel[kGuard + i];
        if (std::memcmp(&x, &value, sizeof x) != 0) return false;
      }
    }
    return true;
  }
  bool guardsIntact() const {
    for (const auto& channel : data) {
      for (std::size_t i = 0; i < kGuard; ++i) {
        if (!std::isnan(channel[i]) || !std::isnan(channel[frames + kGuard + i])) return false;
      }
    }
    return true;
  }

  std::size_t frames;
  std::vector<float> data[2];
  float* ptr[2] = {nullptr, nullptr};
};

std::vector<bool> channelModes(const ModuleRow& m) {
  return m.mono ? std::vector<bool>{false, true} : std::vector<bool>{false};
}

// The test host keeps no record here: nothing reads one.
class ParameterisedRobustness : public ::testing::TestWithParam<ModuleRow> {
 protected:
  void SetUp() override { TestHost::fresh(false); }
  void TearDown() override { TestHost::current().reset(); }
};

// ------------------------------------------------------- parameter values

TEST_P(ParameterisedRobustness, ParameterValuesAreClampedAndNonFiniteOnesIgnored) {
  const ModuleRow& m = GetParam();
  enum Stored { kEarlier, kOne, kZero };  // 0.25 was set before
  const struct {
    float sent;
    Stored stored;
  } cases[] = {
      {kNaN, kEarlier}, {-kNaN, kEarlier}, {kInf, kEarlier}, {-kInf, kEarlier},
      {1e30f, kOne},    {-1e30f, kZero},   {1.5f, kOne},     {-0.2f, kZero},
      {1.0f, kOne},     {0.0f, kZero},
  };
  const float storedValue[] = {0.25f, 1.0f, 0.0f};
  const Stereo in{noise(3000, 51), noise(3000, 52)};
  for (bool mono : channelModes(m)) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << "mono " << mono << " value " << c.sent);
      const float stored = storedValue[c.stored];
      const Stereo expected = m.expected(m, in, stored, mono);
      auto module = open(m, mono);
      module->setParameter(0, 0.25f);
      module->setParameter(0, c.sent);
      EXPECT_EQ(module->getParameter(0), stored);
      EXPECT_EQ(module->text(kQueryParameterText), m.texts[c.stored]);
      const Stereo out = render(*module, in, callsOf(512, 3000));
      EXPECT_EQ(testsignal::firstDifference(out.left, expected.left), -1);
      EXPECT_EQ(testsignal::firstDifference(out.right, expected.right), -1);
      EXPECT_LT(peak(out.left), 2.0f);
    }
  }
}

// ------------------------------------------------------- state blocks

TEST_P(ParameterisedRobustness, StateBlocksWithWildAmountsAreRefusedWhole) {
  const ModuleRow& m = GetParam();
  // Each case damages a saved block (preset or bank) in one place: the
  // amount of one program, and its name, which must not arrive either.
  const struct {
    const char* what;
    bool preset;
    std::size_t at;  // byte offset of the damaged amount
    float amount;
  } cases[] = {
      {"preset NaN", true, 0, kNaN},          {"preset +Inf", true, 0, kInf},
      {"preset -Inf", true, 0, -kInf},        {"preset huge", true, 0, 4.2e19f},
      {"preset large", true, 0, 4.95e14f},    {"preset negative", true, 0, -1.0e29f},
      {"preset above 1", true, 0, 1.0000001f}, {"preset below 0", true, 0, -1e-7f},
      {"preset -0.001", true, 0, -0.001f},    {"bank program 0", false, 0, kNaN},
      {"bank program 1", false, 436, kNaN},   {"bank program 2", false, 2 * 436, 4.95e14f},
      {"bank program 3", false, 3 * 436, -0.5f}, {"bank program 3 huge", false, 3 * 436, -1.0e29f},
  };
  for (bool mono : channelModes(m)) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << " mono " << mono);
      auto module = open(m, mono);
      module->setParameter(0, 0.75f);
      const std::vector<uint8_t> before = module->savedState(false);
      std::vector<uint8_t> block = module->savedState(c.preset);
      ASSERT_EQ(block.size(), c.preset ? 436u : 1744u);
      std::memcpy(&block[c.at], &c.amount, 4);
      std::memcpy(&block[c.at + 404], "Damaged", 8);
      EXPECT_EQ(module->dispatch(kStateLoad, c.preset ? 1 : 0, static_cast<int32_t>(block.size()),
                                 block.data()),
                0);
      EXPECT_EQ(module->getParameter(0), 0.75f);
      EXPECT_EQ(module->text(kQueryProgramName), "Init");
      EXPECT_TRUE(module->savedState(false) == before);
    }
  }
  // A valid block still loads.
  auto module = open(m, false);
  std::vector<uint8_t> block = module->savedState(true);
  ASSERT_EQ(block.size(), 436u);
  const float quarter = 0.25f;
  std::memcpy(&block[0], &quarter, 4);
  module->dispatch(kStateLoad, 1, static_cast<int32_t>(block.size()), block.data());
  EXPECT_EQ(module->getParameter(0), 0.25f);
}

// ------------------------------------------------------- nothing to process with

TEST_P(ParameterisedRobustness, AReplacingCallThatCannotProcessWritesSilence) {
  const ModuleRow& m = GetParam();
  struct SetUp {
    std::string what;
    bool setUp;
    float rate;
  };
  std::vector<SetUp> setUps = {{"no set-up", false, 0.0f},
                               {"rate NaN", true, kNaN},
                               {"rate +Inf", true, kInf},
                               {"rate -Inf", true, -kInf}};
  for (float rate : m.unusableRates) {
    setUps.push_back({"rate " + std::to_string(rate), true, rate});
  }
  for (const auto& s : setUps) {
    // The rate, the block size and a start of processing; or the block size
    // and then the rate.
    for (bool rateFirst : {true, false}) {
      if (!s.setUp && !rateFirst) continue;
      for (bool mono : channelModes(m)) {
        for (int32_t frames : {1, 64, 100, 512, 2048, 3000, 4096}) {
          SCOPED_TRACE(testing::Message() << s.what << " rate first " << rateFirst << " mono "
                                          << mono << " frames " << frames);
          TestHost::current().setInputConnected(1, !mono);
          std::string error;
          PluginMain entry = m.entry(error);
          ASSERT_NE(entry, nullptr) << error;
          ModuleUnderTest module(entry);
          ASSERT_NE(module.record(), nullptr);
          if (s.setUp) {
            if (rateFirst) module.setSampleRate(s.rate);
            module.setBlockSize(frames);
            if (rateFirst) {
              module.processingOn();
            } else {
              module.setSampleRate(s.rate);
            }
          }
          GuardedStereo in(frames, 0.5f), out(frames, 7.0f);
          module.processAccumulate(in.pointers(), out.pointers(), frames);
          EXPECT_TRUE(out.holdsOnly(7.0f));
          module.processReplace(in.pointers(), out.pointers(), frames);
          EXPECT_TRUE(out.holdsOnly(0.0f));
          EXPECT_TRUE(out.guardsIntact());
        }
      }
    }
  }
}

// ------------------------------------------------------- calls larger than announced

TEST_P(ParameterisedRobustness, ACallLargerThanAnnouncedGivesTheSamplesOfAnnouncedCalls) {
  const ModuleRow& m = GetParam();
  const struct {
    int32_t blockSize;
    int32_t call;
  } cases[] = {{256, 1000}, {256, 5000}, {1000, 2049}, {64, 4097}, {1, 300}, {0, 64}};
  const int32_t total = 10000;
  const int32_t head = 3000;
  // Noise, and an impulse whose tail a filter may end wherever a call ends
  // (the widener's does below 1e-15): that shows where the calls were cut.
  std::vector<float> impulse(total, 0.0f);
  impulse[2900] = 1.0f;
  const Stereo noiseIn{noise(total, 71), noise(total, 72)};
  const Stereo impulseIn{impulse, impulse};
  for (bool pulse : {false, true}) {
    const Stereo& in = pulse ? impulseIn : noiseIn;
    for (const auto& c : cases) {
      const int32_t announced = c.blockSize > 0 ? c.blockSize : 1;
      // The first part in announced calls builds up history, the rest comes
      // in larger calls; the reference run cuts each of those into pieces of
      // the announced size itself.
      std::vector<int32_t> large = callsOf(announced, head), pieces = large;
      for (int32_t n : callsOf(c.call, total - head)) {
        large.push_back(n);
        for (int32_t piece : callsOf(announced, n)) pieces.push_back(piece);
      }
      for (bool mono : channelModes(m)) {
        for (bool accumulate : {false, true}) {
          SCOPED_TRACE(testing::Message() << "impulse " << pulse << " block " << c.blockSize
                                          << " call " << c.call << " mono " << mono
                                          << " accumulate " << accumulate);
          auto reference = open(m, mono, 44100.0f, c.blockSize);
          reference->setParameter(0, 0.9f);
          const Stereo ref = render(*reference, in, pieces, accumulate, 1e-20f);
          auto module = open(m, mono, 44100.0f, c.blockSize);
          module->setParameter(0, 0.9f);
          const Stereo out = render(*module, in, large, accumulate, 1e-20f);
          EXPECT_EQ(testsignal::firstDifference(out.left, ref.left), -1);
          EXPECT_EQ(testsignal::firstDifference(out.right, ref.right), -1);
          if (!m.callsInvisible) continue;
          // Then the larger calls go on from the same history as one long
          // stream would: the whole output is the expected one (replacing
          // over a marker, or accumulating onto silence).
          auto whole = open(m, mono, 44100.0f, c.blockSize);
          whole->setParameter(0, 0.9f);
          const Stereo stream = render(*whole, in, large, accumulate, accumulate ? 0.0f : -12345.0f);
          const Stereo expected = m.expected(m, in, 0.9f, mono);
          EXPECT_EQ(testsignal::firstDifference(stream.left, expected.left), -1);
          EXPECT_EQ(testsignal::firstDifference(stream.right, expected.right), -1);
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothModules, ParameterisedRobustness, ::testing::ValuesIn(kModules),
                         [](const ::testing::TestParamInfo<ModuleRow>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
