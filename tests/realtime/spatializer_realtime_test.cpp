// The spatializer's processing runs inside the real-time context
// (real_time_context.h): the crossfeed block on every arithmetic path this
// processor has, and the module through its record, in every channel
// configuration, replacing and accumulating, with the amount changing
// between calls (across the dry-only threshold). Any allocation, lock or
// system call in a processing call stops this program with the sanitizer's
// report.
#include <gtest/gtest.h>

#include "effects/spatializer/module/crossfeed_block.h"
#include "effects/spatializer/dsp/crossfeed_kernel.h"
#include "effects/spatializer/module/masked_parameter_table.h"
#include "tests/realtime/real_time_context.h"

namespace {

using realtime::Channels;
using realtime::kBlockSize;
using realtime::kCallSizes;

// Amounts below, at and above the threshold under which only the dry signal passes.
constexpr float kAmounts[] = {0.0f, 0.05f, 0.1f, 0.5f, 1.0f};

TEST(SpatializerRealTime, CrossfeedBlockProcessesWithoutAllocationLockOrSystemCall) {
  using crossfeed::KernelPath;
  for (KernelPath path : {KernelPath::kScalar, KernelPath::kSse2, KernelPath::kAvx2Fma}) {
    for (const realtime::Layout& c : realtime::kLayouts) {
      SCOPED_TRACE(testing::Message() << crossfeed::pathName(path) << ", " << c.inputs
                                      << " in, " << c.outputs << " out");
      CrossfeedBlock block(c.inputs, 44100.0, c.outputs, kBlockSize);
      ASSERT_TRUE(block.isValid());
      if (!block.filter.selectPath(path)) continue;  // not on this processor
      SpatializerParameters table;
      Channels in(2, 5u, 0.5f), out(2, 0u, 0.0f);
      int32_t call = 0;
      for (int32_t frames : kCallSizes) {
        table.setNormalized(SpatializerParameters::kAmount, kAmounts[call++ % 5]);
        inRealTime([&] {
          block.applyParameters(table);
          block.run(in.data(), out.data(), frames, false);
          block.run(in.data(), out.data(), frames, true);
        });
      }
    }
  }
}

TEST(SpatializerRealTime, ModuleProcessingCallsWithoutAllocationLockOrSystemCall) {
  realtime::moduleCallsInRealTime({44100.0f, 48000.0f}, SpatializerParameters::kAmount, kAmounts, 31u);
}

}  // namespace
