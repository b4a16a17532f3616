// Processing allocates nothing once the block exists, and a set-up that
// cannot take its memory leaves a silent effect: this program counts (and
// refuses) the allocations (tests/support/allocation_counter.h) while it
// drives the widener through every processing path.
// The test host keeps no record here (TestHost::fresh(false)), so what the
// module asks of it while the count runs adds no allocation of the test's.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "effects/widener/module/widener_effect.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/test_host.h"

namespace {

TEST(WidenerAllocationTest, ProcessingAllocatesNothingOnceTheBlockExists) {
  const int32_t blockSize = 4096;
  std::vector<float> a(blockSize, 0.3f), b(blockSize, -0.2f), c(blockSize), d(blockSize);
  float* in[2] = {a.data(), b.data()};
  float* out[2] = {c.data(), d.data()};
  for (bool mono : {false, true}) {
    for (bool oneOutput : {false, true}) {
      SCOPED_TRACE(testing::Message() << "mono " << mono << " one output " << oneOutput);
      TestHost& host = TestHost::fresh(false);
      host.setInputConnected(1, !mono);
      host.setOutputConnected(1, !oneOutput);
      WidenerEffect effect(TestHost::callback);
      ASSERT_TRUE(effect.initialize());
      effect.changeBlockSize(blockSize);
      ASSERT_EQ(effect.ready, 1);

      const long during = countAllocations([&] {
        for (int32_t frames : {1, 7, 2048, 2049, 4096, 0}) {
          effect.setParameterValue(0, frames / 4096.0f);
          effect.processReplace(in, out, frames);
          effect.processAccumulate(in, out, frames);
        }
      });
      EXPECT_EQ(during, 0);
    }
  }
}

TEST(WidenerAllocationTest, ACallLargerThanTheBlockSizeAllocatesNothing) {
  for (bool mono : {false, true}) {
    SCOPED_TRACE(mono);
    TestHost::fresh(false).setInputConnected(1, !mono);
    WidenerEffect effect(TestHost::callback);
    ASSERT_TRUE(effect.initialize());
    // The set-up allocates, so the counter is known to see the module's
    // allocations.
    EXPECT_GT(countAllocations([&] { effect.changeBlockSize(256); }), 0);
    std::vector<float> a(5000, 0.25f), b(5000, -0.5f), c(5000), d(5000);
    float* in[2] = {a.data(), b.data()};
    float* out[2] = {c.data(), d.data()};
    EXPECT_EQ(countAllocations([&] {
                effect.processReplace(in, out, 5000);
                effect.processAccumulate(in, out, 5000);
              }),
              0);
    EXPECT_EQ(effect.blockSize, 256);
  }
  TestHost::current().reset();
}

}  // namespace

// A set-up whose memory is refused, allocation by allocation: whichever one
// fails (the block, its scratch array or buffers, the processor, its delay
// line or filter), the effect either is left without a block, and so gives
// silence and leaves accumulated outputs alone, or (a buffer that the set-up
// replaces at once) has recovered and sounds as after a set-up that had all
// its memory. A set-up that gets its memory brings the sound back.
TEST(WidenerAllocationTest, ASetUpWithoutItsMemoryGivesSilenceUntilOneThatHasIt) {
  const int32_t blockSize = 512;
  std::vector<float> a(blockSize, 0.3f), b(blockSize, -0.2f), c(blockSize), d(blockSize);
  float* in[2] = {a.data(), b.data()};
  float* out[2] = {c.data(), d.data()};
  auto filled = [&](float value) {
    return std::all_of(c.begin(), c.end(), [=](float x) { return x == value; }) &&
           std::all_of(d.begin(), d.end(), [=](float x) { return x == value; });
  };
  for (bool mono : {false, true}) {
    TestHost& host = TestHost::fresh(false);
    host.setInputConnected(1, !mono);
    host.setOutputConnected(1, true);
    // The first call after a whole set-up, which every later one must match.
    WidenerEffect whole(TestHost::callback);
    ASSERT_TRUE(whole.initialize());
    whole.setParameterValue(0, 1.0f);
    whole.changeBlockSize(blockSize);
    whole.processReplace(in, out, blockSize);
    const std::vector<float> wholeLeft = c, wholeRight = d;
    ASSERT_FALSE(filled(0.0f));

    WidenerEffect effect(TestHost::callback);
    ASSERT_TRUE(effect.initialize());
    effect.setParameterValue(0, 1.0f);
    // The block, two scratch buffers and their array, the processor with its
    // scratch, delay line and filter.
    const long asked = countAllocations([&] { effect.changeBlockSize(blockSize); });
    ASSERT_GE(asked, 6);
    int withoutBlock = 0;
    for (long refused = 0; refused < asked; ++refused) {
      SCOPED_TRACE(testing::Message() << "mono " << mono << ", allocation " << refused << " of "
                                      << asked << " refused");
      refusingAllocation(refused, [&] { effect.changeBlockSize(blockSize); });
      if (effect.ready == 0) {
        ++withoutBlock;
        std::fill(c.begin(), c.end(), 0.75f);
        std::fill(d.begin(), d.end(), 0.75f);
        effect.processReplace(in, out, blockSize);
        EXPECT_TRUE(filled(0.0f)) << "replacing call not silent";
        std::fill(c.begin(), c.end(), 0.75f);
        std::fill(d.begin(), d.end(), 0.75f);
        effect.processAccumulate(in, out, blockSize);
        EXPECT_TRUE(filled(0.75f)) << "accumulating call changed the outputs";
        effect.changeBlockSize(blockSize);
        ASSERT_EQ(effect.ready, 1);
      }
      // Accumulated onto silence, which also works the scratch buffers.
      std::fill(c.begin(), c.end(), 0.0f);
      std::fill(d.begin(), d.end(), 0.0f);
      effect.processAccumulate(in, out, blockSize);
      EXPECT_TRUE(c == wholeLeft && d == wholeRight) << "not the sound of a whole set-up";
    }
    // Most of the set-up's allocations cannot be done without.
    EXPECT_GE(withoutBlock, asked / 2);
  }
  TestHost::current().reset();
}

// Making the effect whole with one of its allocations refused, whichever:
// it is refused as a whole (the module's main then answers null) or its
// parameter takes and keeps a value; never one without its table.
TEST(WidenerAllocationTest, AnInitializationWithAnAllocationRefusedFailsOrGivesAWholeEffect) {
  TestHost::fresh(false);
  long asked = 0;
  {
    WidenerEffect effect(TestHost::callback);
    // The table, its records and data buffer, and the program memory at least.
    asked = countAllocations([&] { ASSERT_TRUE(effect.initialize()); });
  }
  ASSERT_GE(asked, 3);
  for (long refused = 0; refused < asked; ++refused) {
    SCOPED_TRACE(testing::Message() << "allocation " << refused << " of " << asked << " refused");
    WidenerEffect effect(TestHost::callback);
    bool made = false;
    refusingAllocation(refused, [&] { made = effect.initialize(); });
    if (!made) continue;
    // 0.75 is the amount 50, which converts back exactly.
    effect.setParameterValue(0, 0.75f);
    EXPECT_EQ(effect.getParameterValue(0), 0.75f);
  }
}
