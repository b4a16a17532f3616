// Processing allocates nothing once the block exists: this program counts
// the allocations (tests/support/allocation_counter.h) while it drives the
// widener through every processing path.
// The test host keeps no record here (TestHost::fresh(false)), so what the
// module asks of it while the count runs adds no allocation of the test's.
#include <gtest/gtest.h>

#include <vector>

#include "effects/widener/widener_effect.h"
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
