// The LV2 plug-ins of the build tree against the modules' effect classes in
// this program, driven as a host drives a module (rate, block size,
// normalized parameters, processing on, replacing calls of 1024 frames):
// for three settings of each plug-in and two call schedules of the plug-in
// (one of single frames, odd sizes and calls above the announced maximum),
// the outputs are the same bit for bit. The port values are the physical
// values the module shows for the normalized ones. (The Windows test suite
// compares the real modules, the DLLs, the same way.)
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "effects/ducker/module/ducker_effect.h"
#include "effects/spatializer/dsp/crossfeed_kernel.h"
#include "effects/spatializer/module/spatializer_effect.h"
#include "effects/widener/module/widener_effect.h"
#include "framework/opcodes.h"
#include "tests/lv2/lv2_test_host.h"
#include "tests/support/test_host.h"
#include "tests/support/widest_path.h"

namespace {

using lv2test::Instance;
using lv2test::World;

struct Setting {
  // The module's parameter index and normalized value, and the port's
  // symbol and value: the physical value the module shows for it.
  std::vector<std::pair<int32_t, float>> normalized;
  std::vector<std::pair<const char*, float>> ports;
};

struct Case {
  const char* plugin;
  int32_t moduleInputs;  // connected input pins of the module
  std::vector<Setting> settings;
};

const Case kCases[] = {
    {"ducker",
     4,
     {
         {{}, {}},  // the defaults
         {{{0, 0.5f}, {1, 0.25f}, {2, 0.05f}, {3, 0.1f}, {4, 0.05f}, {5, 1.0f}},
          {{"threshold", -55.0f}, {"damping", -45.0f}, {"fall", 50.0f}, {"rise", 500.0f},
           {"hold", 100.0f}, {"mix", 1.0f}}},
         {{{0, 0.25f}, {1, 1.0f}, {2, 0.0f}, {3, 0.0f}, {4, 0.5f}, {5, 0.0f}},
          {{"threshold", -72.5f}, {"damping", 0.0f}, {"fall", 0.0f}, {"rise", 0.0f},
           {"hold", 1000.0f}, {"mix", 0.0f}}},
     }},
    {"widener",
     2,
     {
         {{{0, 0.9f}}, {{"width", 80.0f}}},
         {{{0, 0.1f}}, {{"width", -80.0f}}},
         {{{0, 0.0f}}, {{"width", -100.0f}}},
     }},
    {"widener-mono",
     1,
     {
         {{{0, 0.9f}}, {{"width", 80.0f}}},
         {{{0, 0.5f}}, {{"width", 0.0f}}},
         {{{0, 1.0f}}, {{"width", 100.0f}}},
     }},
    {"spatializer",
     2,
     {
         {{}, {}},  // amount 1.0, 100 %
         {{{0, 0.25f}}, {{"amount", 25.0f}}},
         {{{0, 0.05f}}, {{"amount", 5.0f}}},
     }},
};

std::unique_ptr<Effect> moduleFor(const std::string& plugin) {
  if (plugin == "ducker") return std::make_unique<DuckerEffect>(TestHost::callback);
  std::unique_ptr<ParameterisedEffect> effect;
  if (plugin == "spatializer") {
    effect = std::make_unique<SpatializerEffect>(TestHost::callback);
  } else {
    effect = std::make_unique<WidenerEffect>(TestHost::callback);
  }
  EXPECT_TRUE(effect->initialize());
  return effect;
}

// The module's output for `in` (its connected inputs; pins beyond get
// silence), with the setting applied as a host applies it.
std::vector<std::vector<float>> moduleRender(const Case& c, const Setting& s,
                                             const std::vector<std::vector<float>>& in,
                                             double rate) {
  // The module side's host: input pins from the case's count on are
  // unconnected, every output pin connected.
  TestHost::current().setPins(c.moduleInputs, 32);
  std::unique_ptr<Effect> effect = moduleFor(c.plugin);
  for (const auto& p : s.normalized) effect->setParameterValue(p.first, p.second);
  constexpr int32_t kBlock = 1024;
  effect->dispatch(kSampleRateChange, 0, 0, nullptr, static_cast<float>(rate));
  effect->dispatch(kBlockSizeChange, 0, kBlock, nullptr, 0.0f);
  effect->dispatch(kProcessingSwitch, 0, 1, nullptr, 0.0f);
  const std::size_t frames = in[0].size();
  std::vector<std::vector<float>> out(2, std::vector<float>(frames));
  std::vector<std::vector<float>> input = in;
  std::vector<float> silence(kBlock, 0.0f);
  const int32_t pins = effect->pluginRecord()->inputCount;
  for (std::size_t done = 0; done < frames; done += kBlock) {
    const int32_t n = static_cast<int32_t>(std::min<std::size_t>(kBlock, frames - done));
    std::vector<float*> ins;
    for (int32_t k = 0; k < pins; ++k) {
      ins.push_back(k < static_cast<int32_t>(input.size()) ? input[k].data() + done : silence.data());
    }
    float* outs[2] = {out[0].data() + done, out[1].data() + done};
    effect->processReplace(ins.data(), outs, n);
  }
  effect->dispatch(kProcessingSwitch, 0, 0, nullptr, 0.0f);
  return out;
}

TEST(Lv2Identity, PluginsRenderWhatTheModulesRender) {
  World world;
  const std::size_t frames = 30000;
  for (const Case& c : kCases) {
    const LilvPlugin* plugin = world.plugin(c.plugin);
    ASSERT_NE(plugin, nullptr) << c.plugin;
    for (std::size_t k = 0; k < c.settings.size(); ++k) {
      const Setting& s = c.settings[k];
      for (double rate : {44100.0, 96000.0}) {
        // Programme noise; the ducker's key in bursts well above its
        // thresholds, so that it falls, holds and rises.
        std::vector<std::vector<float>> in;
        const std::size_t channels = c.moduleInputs == 4 ? 4 : c.moduleInputs;
        for (std::size_t ch = 0; ch < channels; ++ch) {
          const bool key = ch >= 2;
          in.push_back(lv2test::noise(frames, 101u + 13u * static_cast<uint32_t>(ch),
                                      key ? 0.4f : 0.5f, key ? 6000 : 0));
        }
        const auto expected = moduleRender(c, s, in, rate);
        const std::vector<std::vector<uint32_t>> schedules = {{1024},
                                                              {1, 7, 513, 4097, 3, 2048, 1}};
        for (std::size_t sc = 0; sc < schedules.size(); ++sc) {
          SCOPED_TRACE(std::string(c.plugin) + " setting " + std::to_string(k) + " at " +
                       std::to_string(rate) + " schedule " + std::to_string(sc));
          Instance instance(world, plugin, rate, 4096);
          ASSERT_TRUE(instance.ok());
          for (const auto& p : s.ports) instance.set(p.first, p.second);
          instance.activate();
          const auto got = instance.render(in, schedules[sc]);
          ASSERT_EQ(got.size(), expected.size());
          for (std::size_t ch = 0; ch < got.size(); ++ch) {
            std::size_t differ = 0, first = frames;
            for (std::size_t i = 0; i < frames; ++i) {
              if (std::memcmp(&got[ch][i], &expected[ch][i], sizeof(float)) != 0) {
                if (differ++ == 0) first = i;
              }
            }
            EXPECT_EQ(differ, 0u) << "channel " << ch << ", first at frame " << first;
          }
        }
      }
    }
  }
}

// The spatializer plug-in kept to each kernel path this processor runs (its
// filters read the variable when they are created), against the module on
// the path it chooses itself, in calls of 1 to 3 frames and odd sizes: every
// path gives the module's samples.
TEST(Lv2Identity, TheSpatializerPluginRendersTheModulesSamplesOnEveryKernelPath) {
  World world;
  const LilvPlugin* plugin = world.plugin("spatializer");
  ASSERT_NE(plugin, nullptr);
  const Case& c = kCases[3];
  ASSERT_STREQ(c.plugin, "spatializer");
  const std::size_t frames = 6000;
  const std::vector<std::vector<float>> in = {lv2test::noise(frames, 7u, 0.5f, 0),
                                              lv2test::noise(frames, 8u, 0.5f, 0)};
  int pathsRun = 0;
  for (crossfeed::KernelPath path : {crossfeed::KernelPath::kScalar, crossfeed::KernelPath::kSse2,
                                     crossfeed::KernelPath::kAvx2Fma,
                                     crossfeed::KernelPath::kAvx512}) {
    if (!crossfeed::pathSupported(path)) continue;
    ++pathsRun;
    for (std::size_t k = 0; k < c.settings.size(); ++k) {
      const Setting& s = c.settings[k];
      SCOPED_TRACE(std::string(crossfeed::pathName(path)) + " setting " + std::to_string(k));
      const auto expected = moduleRender(c, s, in, 44100.0);
      const ScopedWidestPath limit(crossfeed::kWidestPathVariable, crossfeed::pathName(path));
      Instance instance(world, plugin, 44100.0, 4096);
      ASSERT_TRUE(instance.ok());
      for (const auto& p : s.ports) instance.set(p.first, p.second);
      instance.activate();
      const auto got = instance.render(in, {1, 2, 3, 17, 1, 1024, 2, 9, 3, 4097});
      ASSERT_EQ(got.size(), expected.size());
      for (std::size_t ch = 0; ch < got.size(); ++ch) {
        EXPECT_EQ(std::memcmp(got[ch].data(), expected[ch].data(), sizeof(float) * frames), 0)
            << "channel " << ch;
      }
    }
  }
  EXPECT_GE(pathsRun, 2);
}

}  // namespace
