// Processing allocates nothing once the block exists. This program counts
// the allocations (tests/support/allocation_counter.h) while it watches.
// The test host keeps no record here (TestHost::fresh(false)), so what the
// module asks of it while the count runs adds no allocation of the test's.
#include <gtest/gtest.h>

#include <vector>

#include "framework/module_entry.h"
#include "framework/opcodes.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/test_host.h"

namespace {

struct Render {
  PluginRecord* record;
  std::vector<float> inLeft, inRight, outLeft, outRight;

  explicit Render(int32_t frames)
      : record(runPluginMain(TestHost::callback, createModuleEffect)),
        inLeft(frames, 0.25f), inRight(frames, -0.5f), outLeft(frames), outRight(frames) {}
  ~Render() { record->dispatchEntry(record, kCloseRequest, 0, 0, nullptr, 0.0f); }

  void call(bool accumulate, int32_t frames) {
    float* inputs[2] = {inLeft.data(), inRight.data()};
    float* outputs[2] = {outLeft.data(), outRight.data()};
    (accumulate ? record->processAccumulateEntry : record->processReplaceEntry)(record, inputs,
                                                                                outputs, frames);
  }
};

}  // namespace

TEST(SpatializerAllocation, ProcessingAllocatesNothingOnceTheBlockExists) {
  for (bool connected : {true, false}) {
    SCOPED_TRACE(connected);
    TestHost::fresh(false).setInputConnected(1, connected);
    Render render(4096);
    ASSERT_NE(render.record, nullptr);
    render.record->dispatchEntry(render.record, kBlockSizeChange, 0, 4096, nullptr, 0.0f);
    render.record->dispatchEntry(render.record, kProcessingSwitch, 0, 1, nullptr, 0.0f);
    const long during = countAllocations([&] {
      for (int32_t frames : {4096, 1, 7, 1024, 2048, 2049, 0}) {
        render.record->setParameterEntry(render.record, 0, frames % 2 ? 0.3f : 0.05f);
        render.call(false, frames);
        render.call(true, frames);
      }
    });
    EXPECT_EQ(during, 0);
    // A call larger than the block size is run in pieces through the same
    // block: nothing allocated either.
    for (std::vector<float>* v : {&render.inLeft, &render.inRight, &render.outLeft, &render.outRight})
      v->resize(5000);
    EXPECT_EQ(countAllocations([&] {
                render.call(false, 5000);
                render.call(true, 5000);
              }),
              0);
    // A set-up does allocate: seeing it proves the count works.
    EXPECT_GT(countAllocations([&] {
                render.record->dispatchEntry(render.record, kBlockSizeChange, 0, 4096, nullptr, 0.0f);
              }),
              0);
  }
}
