// The LV2 plug-ins' run() under the real-time sanitizer: each of the four
// shared objects of this build is loaded and instantiated as a host does
// (outside the real-time context), then run() is called inside it with
// single frames, odd sizes and calls above the announced maximum, control
// values that change, are not finite or lie outside their ranges, and
// input samples that are not finite. The first allocation, free, lock or
// system call below run() ends the program with the sanitizer's report.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <lv2/core/lv2.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/realtime/real_time_context.h"

namespace {

struct Bundle {
  const char* name;
  uint32_t audioInputs;
  uint32_t audioOutputs;
  uint32_t controls;  // control ports after the audio ports (inputs and outputs)
};

const Bundle kBundles[] = {
    {"ducker", 4, 2, 8},
    {"widener", 2, 2, 2},
    {"widener_mono", 1, 2, 2},
    {"spatializer", 2, 2, 3},
};

// Control values the calls cycle through: each is taken, ignored (not
// finite) or clamped (outside every range), and every change makes the
// plug-in convert it again.
const float kControlValues[] = {0.0f, 50.0f, NAN, -1e9f, 1e9f, 1.0f, INFINITY, -20.0f, 500.0f};

TEST(Lv2RealTime, RunAllocatesNothingAndTakesNoLock) {
  for (const Bundle& b : kBundles) {
    SCOPED_TRACE(b.name);
    const std::string path = std::string(LV2_BUNDLE_DIR) + "/" + b.name + ".lv2/" + b.name + ".so";
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(library, "lv2_descriptor"));
    ASSERT_NE(entry, nullptr);
    const LV2_Descriptor* d = entry(0);
    ASSERT_NE(d, nullptr);
    for (double rate : {1.0, 44100.0, 384000.0}) {
      // No features: the plug-in assumes no block bound.
      LV2_Handle h = d->instantiate(d, rate, "", nullptr);
      ASSERT_NE(h, nullptr);
      std::vector<std::vector<float>> audio;
      for (uint32_t c = 0; c < b.audioInputs; ++c) {
        audio.push_back(realtime::noise(realtime::kBlockSize, 3u + c, 0.5f, c >= 2 ? 700 : 0));
        audio.back()[5] = NAN;
        audio.back()[9] = -INFINITY;
      }
      for (uint32_t c = 0; c < b.audioOutputs; ++c) audio.emplace_back(realtime::kBlockSize);
      std::vector<float> controls(b.controls, 0.0f);
      for (uint32_t p = 0; p < audio.size(); ++p) d->connect_port(h, p, audio[p].data());
      for (uint32_t k = 0; k < b.controls; ++k) {
        d->connect_port(h, static_cast<uint32_t>(audio.size()) + k, &controls[k]);
      }
      d->activate(h);
      inRealTime([&] {
        std::size_t step = 0;
        for (int32_t frames : realtime::kCallSizes) {
          for (uint32_t k = 0; k < b.controls; ++k) {
            controls[k] = kControlValues[(step + k) % (sizeof(kControlValues) / sizeof(float))];
          }
          ++step;
          d->run(h, static_cast<uint32_t>(frames));
        }
        // In place: every output on the input of its index, then the
        // second output on the first input.
        d->connect_port(h, b.audioInputs, audio[0].data());
        d->run(h, 300);
        d->connect_port(h, b.audioInputs + 1, audio[0].data());
        d->run(h, realtime::kBlockSize);
      });
      d->deactivate(h);
      d->cleanup(h);
    }
    dlclose(library);
  }
}

}  // namespace
