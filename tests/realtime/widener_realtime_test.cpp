// The widener's processing runs inside the real-time context
// (real_time_context.h): the block on its own and the module through its
// record, in every channel configuration, replacing and accumulating, with
// the amount changing between calls. Any allocation, lock or system call in
// a processing call stops this program with the sanitizer's report.
#include <gtest/gtest.h>

#include "effects/widener/module/widener_parameters.h"
#include "effects/widener/module/width_block.h"
#include "tests/realtime/real_time_context.h"

namespace {

using realtime::Channels;
using realtime::kBlockSize;
using realtime::kCallSizes;

TEST(WidenerRealTime, BlockProcessesWithoutAllocationLockOrSystemCall) {
  for (const realtime::Layout& c : realtime::kLayouts) {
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
  constexpr float kSteps[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
  realtime::moduleCallsInRealTime({44100.0f, 96000.0f}, 0, kSteps, 23u);
}

}  // namespace
