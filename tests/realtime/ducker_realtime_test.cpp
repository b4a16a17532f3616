// The ducker's processing runs inside the real-time context
// (real_time_context.h): the processor on its own and the module through its
// record, with and without a key, mono and stereo, in and out of mix mode,
// while bursts on the key move the gain through falling, hold and rising.
// Any allocation, lock or system call in a processing call stops this
// program with the sanitizer's report, except the processor's own
// re-entrant lock: its lock and unlock are an explicit exception of the
// sanitizer (effects/ducker/dsp/reentrant_lock.h), and only they.
#include <gtest/gtest.h>

#include "effects/ducker/dsp/ducker_program.h"
#include "effects/ducker/dsp/ducking_processor.h"
#include "tests/realtime/real_time_context.h"

namespace {

using realtime::Channels;
using realtime::kCallSizes;

struct Configuration {
  int32_t mainChannels;
  int32_t outputs;
  int32_t keyChannels;
};
constexpr Configuration kConfigurations[] = {
    {2, 2, 2}, {2, 2, 1}, {2, 2, 0}, {1, 2, 2}, {2, 1, 1}, {1, 1, 0}};

// Programme and key buffers: the key's bursts (gated every 300 frames) lie
// far above the threshold, with a short hold and fast fall and rise so every
// phase of the envelope occurs within the calls.
struct Signals {
  Channels inputs{4, 3u, 0.5f, 300};
  Channels outputs{2, 0u, 0.0f};
};

DuckerProgram quickProgram(bool mixMode) {
  DuckerProgram program;
  program.fallTime = 0.001f;
  program.riseTime = 0.002f;
  program.holdTime = 0.002f;
  program.mixMode = mixMode;
  return program;
}

TEST(DuckerRealTime, ProcessorProcessesWithoutAllocationOrSystemCall) {
  for (const Configuration& c : kConfigurations) {
    for (bool mixMode : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.mainChannels << " programme, " << c.outputs
                                      << " out, " << c.keyChannels << " key, mix " << mixMode);
      DuckingProcessor processor;
      processor.configure(44100, c.mainChannels, c.outputs, c.keyChannels,
                          quickProgram(mixMode));
      Signals s;
      for (int pass = 0; pass < 3; ++pass) {
        for (int32_t frames : kCallSizes) {
          inRealTime([&] { processor.process(s.inputs.data(), s.outputs.data(), frames); });
        }
      }
    }
  }
}

TEST(DuckerRealTime, ModuleProcessingCallsWithoutAllocationOrSystemCall) {
  for (const Configuration& c : kConfigurations) {
    SCOPED_TRACE(testing::Message() << c.mainChannels << " programme, " << c.outputs << " out, "
                                    << c.keyChannels << " key");
    // Inputs: programme left, right, key left, right.
    TestHost::current().setUnconnectedPins((c.mainChannels == 1 ? 2u : 0u) |
                                               (c.keyChannels < 2 ? 8u : 0u) |
                                               (c.keyChannels < 1 ? 4u : 0u),
                                           c.outputs == 1 ? 2u : 0u);
    realtime::Module module(48000.0f);
    ASSERT_TRUE(module.ready());
    PluginRecord* record = module.record();
    Signals s;
    int32_t call = 0;
    for (int pass = 0; pass < 2; ++pass) {
      for (int32_t frames : kCallSizes) {
        // Automation from the audio thread between calls: threshold, fall
        // and hold times, and mix mode on every other call.
        const float setting = static_cast<float>(call % 4) / 3.0f;
        const float mixMode = call++ % 2 ? 1.0f : 0.0f;
        inRealTime([&] {
          record->setParameterEntry(record, 0, setting);
          record->setParameterEntry(record, 2, setting * 0.01f);
          record->setParameterEntry(record, 4, setting * 0.01f);
          record->setParameterEntry(record, 5, mixMode);
          record->processReplaceEntry(record, s.inputs.data(), s.outputs.data(), frames);
          record->processAccumulateEntry(record, s.inputs.data(), s.outputs.data(), frames);
        });
      }
    }
  }
  TestHost::current().setUnconnectedPins(0, 0);
}

}  // namespace
