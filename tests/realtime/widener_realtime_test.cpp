// The widener's processing runs inside the real-time context
// (real_time_context.h): the block on its own and the module through its
// record, in every channel configuration, replacing and accumulating, with
// the amount changing between calls. Any allocation, lock or system call in
// a processing call stops this program with the sanitizer's report.
#include <gtest/gtest.h>

#include "effects/widener/widener_parameters.h"
#include "effects/widener/width_block.h"
#include "tests/realtime/real_time_context.h"

namespace {

using realtime::Channels;
using realtime::kBlockSize;
using realtime::kCallSizes;

struct Configuration {
  int32_t inputs;
  int32_t outputs;
};
// Stereo, mono in (the pseudo-stereo mode), and each with one output.
constexpr Configuration kConfigurations[] = {{2, 2}, {1, 2}, {2, 1}, {1, 1}};

TEST(WidenerRealTime, BlockProcessesWithoutAllocationLockOrSystemCall) {
  for (const Configuration& c : kConfigurations) {
    SCOPED_TRACE(testing::Message() << c.inputs << " in, " << c.outputs << " out");
    WidthBlock block(c.inputs, 44100.0, c.outputs, kBlockSize);
    ASSERT_TRUE(block.isValid());
    WidenerParameters table;
    Channels in(2, 11u, 0.5f), out(2, 0u, 0.0f);
    int32_t call = 0;
    for (int32_t frames : kCallSizes) {
      table.setNormalized(0, static_cast<float>(call++ % 5) / 4.0f);
      inRealTime([&] {
        block.applyParameters(table);
        block.run(in.data(), out.data(), frames, false);
        block.run(in.data(), out.data(), frames, true);
      });
    }
  }
}

TEST(WidenerRealTime, ModuleProcessingCallsWithoutAllocationLockOrSystemCall) {
  for (const Configuration& c : kConfigurations) {
    SCOPED_TRACE(testing::Message() << c.inputs << " in, " << c.outputs << " out");
    realtime::unconnectedInputs = c.inputs == 1 ? 2u : 0u;
    realtime::unconnectedOutputs = c.outputs == 1 ? 2u : 0u;
    for (float rate : {44100.0f, 96000.0f}) {
      realtime::Module module(rate);
      ASSERT_TRUE(module.ready());
      PluginRecord* record = module.record;
      Channels in(2, 23u, 0.5f), out(2, 0u, 0.0f);
      int32_t call = 0;
      for (int32_t frames : kCallSizes) {
        // Automation as a host sends it from its audio thread, between calls.
        const float amount = static_cast<float>(call++ % 5) / 4.0f;
        inRealTime([&] {
          record->setParameterEntry(record, 0, amount);
          record->processReplaceEntry(record, in.data(), out.data(), frames);
          record->processAccumulateEntry(record, in.data(), out.data(), frames);
        });
      }
    }
  }
  realtime::unconnectedInputs = realtime::unconnectedOutputs = 0;
}

}  // namespace
