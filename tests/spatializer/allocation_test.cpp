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
#include "tests/support/module_loader.h"
#include "tests/support/module_under_test.h"
#include "tests/support/test_host.h"

namespace {

// The spatializer through the test programs' module driver on its linked
// entry, with two channels of buffers of its own.
struct Render : ModuleUnderTest {
  std::vector<float> inLeft, inRight, outLeft, outRight;

  explicit Render(int32_t frames)
      : ModuleUnderTest(linkedModuleMain()),
        inLeft(frames, 0.25f), inRight(frames, -0.5f), outLeft(frames), outRight(frames) {}

  void call(bool accumulate, int32_t frames) {
    processStereo(accumulate, inLeft.data(), inRight.data(), outLeft.data(), outRight.data(), frames);
  }
};

}  // namespace

TEST(SpatializerAllocation, ProcessingAllocatesNothingOnceTheBlockExists) {
  for (bool connected : {true, false}) {
    SCOPED_TRACE(connected);
    TestHost::fresh(false).setInputConnected(1, connected);
    Render render(4096);
    ASSERT_NE(render.record(), nullptr);
    render.setBlockSize(4096);
    render.processingOn();
    const long during = countAllocations([&] {
      for (int32_t frames : {4096, 1, 7, 1024, 2048, 2049, 0}) {
        render.setParameter(0, frames % 2 ? 0.3f : 0.05f);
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
                render.setBlockSize(4096);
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
  ASSERT_NE(render.record(), nullptr);
  render.setParameter(0, 1.0f);
  render.processingOn();
  auto setUp = [&] {
    render.setBlockSize(frames);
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
