// Processing allocates nothing once the block exists, and a set-up that
// cannot take its memory leaves a silent module. This program counts (and
// refuses) the allocations (tests/support/allocation_counter.h) while it
// watches.
// The test host keeps no record here (TestHost::fresh(false)), so what the
// module asks of it while the count runs adds no allocation of the test's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

// A set-up whose memory is refused, allocation by allocation: whichever one
// fails (the block, a filter history, the scratch array or one of its two
// buffers), the module is left without a block, so it gives silence and
// leaves accumulated outputs alone, and a set-up that gets its memory brings
// the sound back.
TEST(SpatializerAllocation, ASetUpWithoutItsMemoryGivesSilenceUntilOneThatHasIt) {
  TestHost::fresh(false);
  const int32_t frames = 512;
  Render render(frames);
  ASSERT_NE(render.record, nullptr);
  render.record->setParameterEntry(render.record, 0, 1.0f);
  render.record->dispatchEntry(render.record, kProcessingSwitch, 0, 1, nullptr, 0.0f);
  auto setUp = [&] {
    render.record->dispatchEntry(render.record, kBlockSizeChange, 0, frames, nullptr, 0.0f);
  };
  auto peak = [&] {
    float largest = 0.0f;
    for (std::size_t i = 0; i < render.outLeft.size(); ++i)
      largest = std::max({largest, std::fabs(render.outLeft[i]), std::fabs(render.outRight[i])});
    return largest;
  };
  // The block, its two histories, the scratch array and its two buffers.
  const long asked = countAllocations(setUp);
  ASSERT_GE(asked, 6);
  for (long refused = 0; refused < asked; ++refused) {
    SCOPED_TRACE(testing::Message() << "allocation " << refused << " of " << asked << " refused");
    refusingAllocation(refused, setUp);
    std::fill(render.outLeft.begin(), render.outLeft.end(), 0.75f);
    std::fill(render.outRight.begin(), render.outRight.end(), 0.75f);
    render.call(false, frames);
    EXPECT_EQ(peak(), 0.0f) << "replacing call not silent";
    std::fill(render.outLeft.begin(), render.outLeft.end(), 0.75f);
    std::fill(render.outRight.begin(), render.outRight.end(), 0.75f);
    render.call(true, frames);
    EXPECT_TRUE(std::all_of(render.outLeft.begin(), render.outLeft.end(), [](float x) { return x == 0.75f; }) &&
                std::all_of(render.outRight.begin(), render.outRight.end(), [](float x) { return x == 0.75f; }))
        << "accumulating call changed the outputs";
    setUp();
    render.call(false, frames);
    EXPECT_GT(peak(), 0.0f) << "silent after a set-up that got its memory";
  }
}

// Making the module with one of its allocations refused, whichever: main
// answers null (the effect could not be made whole) or a module whose
// parameter takes and keeps a value; never one with a table missing its
// records.
TEST(SpatializerAllocation, MainWithAnAllocationRefusedAnswersNullOrAWholeModule) {
  TestHost::fresh(false);
  PluginRecord* record = nullptr;
  // The effect, its parameter table and the table's records at least.
  const long asked = countAllocations([&] { record = runPluginMain(TestHost::callback, createModuleEffect); });
  ASSERT_NE(record, nullptr);
  record->dispatchEntry(record, kCloseRequest, 0, 0, nullptr, 0.0f);
  ASSERT_GE(asked, 3);
  for (long refused = 0; refused < asked; ++refused) {
    SCOPED_TRACE(testing::Message() << "allocation " << refused << " of " << asked << " refused");
    refusingAllocation(refused, [&] { record = runPluginMain(TestHost::callback, createModuleEffect); });
    if (record == nullptr) continue;
    record->setParameterEntry(record, 0, 0.3f);
    EXPECT_EQ(record->getParameterEntry(record, 0), 0.3f);
    record->dispatchEntry(record, kCloseRequest, 0, 0, nullptr, 0.0f);
  }
}
