// What the real-time tests share: the real-time context, a module reached
// through `main` and its record as a host does, with the test host in its
// mode that keeps no record (its callback then neither allocates nor locks,
// so it may be called inside the context), and test signals.
//
// `inRealTime(work)` runs `work` inside a nonblocking function. In this
// build (clang with -fsanitize=realtime) the real-time sanitizer then stops
// the program at the first allocation, free, lock, wait or system call made
// anywhere below it, and prints the call with its stack. Set-up (creating
// the effect, the rate, the block size, switching processing on) runs
// outside it; only the processing calls run inside.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "framework/module_entry.h"
#include "framework/opcodes.h"
#include "framework/plugin_record.h"
#include "tests/support/module_loader.h"
#include "tests/support/module_under_test.h"
#include "tests/support/test_host.h"

template <typename Work>
void inRealTime(Work&& work) [[clang::nonblocking]] {
  std::forward<Work>(work)();
}

namespace realtime {

// Call sizes of every test: single frames, odd sizes, a chunk and one over,
// the whole block, and an empty call.
constexpr int32_t kBlockSize = 4096;
constexpr int32_t kCallSizes[] = {1, 2, 3, 7, 32, 64, 511, 2048, 2049, 4096, 0};

// Deterministic noise of amplitude `level`, gated on and off every `gate`
// frames when `gate` is not 0 (bursts that move an envelope through its
// phases).
inline std::vector<float> noise(int32_t frames, uint32_t seed, float level, int32_t gate = 0) {
  std::vector<float> samples(frames);
  uint32_t state = seed;
  for (int32_t i = 0; i < frames; ++i) {
    state = state * 1664525u + 1013904223u;
    const float value = (static_cast<float>(state >> 8) / 8388608.0f - 1.0f) * level;
    samples[i] = gate != 0 && (i / gate) % 2 == 1 ? 0.0f : value;
  }
  return samples;
}

// Channel buffers of `kBlockSize` frames and their pointer arrays.
struct Channels {
  std::vector<std::vector<float>> buffers;
  std::vector<float*> pointers;

  Channels(int32_t count, uint32_t seed, float level, int32_t gate = 0) {
    for (int32_t c = 0; c < count; ++c)
      buffers.push_back(noise(kBlockSize, seed + 7919u * static_cast<uint32_t>(c), level, gate));
    for (std::vector<float>& b : buffers) pointers.push_back(b.data());
  }
  float** data() { return pointers.data(); }
};

// The module made by this program's `createModuleEffect` (the test
// programs' module driver on the linked entry), set up for processing the
// way a host does it: rate, block size, processing on; processing off and
// the close request when it goes. The test host records nothing, so its
// callback neither allocates nor locks.
class Module : public ModuleUnderTest {
 public:
  explicit Module(float rate) : ModuleUnderTest(quietHostMain()) {
    if (record_ != nullptr) start(rate, kBlockSize);
  }
  ~Module() {
    if (record_ != nullptr) processingOff();
  }

  bool ready() const { return record_ != nullptr; }

 private:
  static PluginMain quietHostMain() {
    TestHost::current().setRecording(false);
    return linkedModuleMain();
  }
};

// The pins a one-parameter module is set up with: stereo or mono in, one or
// two outputs (a mono input puts the editor modules in their mono mode).
struct Layout {
  int32_t inputs;
  int32_t outputs;
};
constexpr Layout kLayouts[] = {{2, 2}, {1, 2}, {2, 1}, {1, 1}};

// The module's processing calls through its record, in every layout at each
// of `rates`: every call size, replacing then accumulating, with `parameter`
// set between calls to the next of `amounts` as a host's audio thread does.
inline void moduleCallsInRealTime(std::initializer_list<float> rates, int32_t parameter,
                                  const float (&amounts)[5], uint32_t seed) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(testing::Message() << layout.inputs << " in, " << layout.outputs << " out");
    TestHost::current().setUnconnectedPins(layout.inputs == 1 ? 2u : 0u,
                                           layout.outputs == 1 ? 2u : 0u);
    for (float rate : rates) {
      Module module(rate);
      ASSERT_TRUE(module.ready());
      PluginRecord* record = module.record();
      Channels in(2, seed, 0.5f), out(2, 0u, 0.0f);
      int32_t call = 0;
      for (int32_t frames : kCallSizes) {
        const float amount = amounts[call++ % 5];
        inRealTime([&] {
          record->setParameterEntry(record, parameter, amount);
          record->processReplaceEntry(record, in.data(), out.data(), frames);
          record->processAccumulateEntry(record, in.data(), out.data(), frames);
        });
      }
    }
  }
  TestHost::current().setUnconnectedPins(0, 0);
}

}  // namespace realtime
