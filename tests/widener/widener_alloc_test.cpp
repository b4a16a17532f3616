// Processing allocates nothing once the block exists: this program replaces
// the global allocation functions with counting ones and drives the widener
// through every processing path while counting.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "effects/widener/widener_effect.h"

namespace {
// Both counters are constant-initialized, so an allocation made by another static initializer
// already reads a valid false and zero.
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
}  // namespace

// Counts the request only while the flag is up, then takes the memory from malloc. A size of 0
// asks for 1 byte, because malloc(0) may return null and would then look like exhausted memory.
void* operator new(std::size_t size) {
  if (counting.load()) allocations.fetch_add(1);
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
// Forwards to the single-object form, so an array request is counted once, not twice.
void* operator new[](std::size_t size) { return operator new(size); }
// Counts like the throwing form but hands a failed malloc back as null, since a noexcept function
// may not throw.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (counting.load()) allocations.fetch_add(1);
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
// Each replaced form of new gets its memory from malloc, so each delete must give it back with
// free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

// Pins as a host reports them: answer 0 means connected.
bool secondInput = true;
bool secondOutput = true;
// Only opcode 4 with index 1 can answer 1. There value 0 picks the input flag and another value
// the output flag, so with secondInput false the call (4, 1, 0) returns 1, not connected.
int32_t PLUGIN_CALL pins(PluginRecord*, int32_t opcode, int32_t index, int32_t value, void*, float) {
  if (opcode != 4) return 0;
  if (index == 1) return (value == 0 ? secondInput : secondOutput) ? 0 : 1;
  return 0;
}

TEST(WidenerAllocationTest, ProcessingAllocatesNothingOnceTheBlockExists) {
  const int32_t blockSize = 4096;
  std::vector<float> a(blockSize, 0.3f), b(blockSize, -0.2f), c(blockSize), d(blockSize);
  float* in[2] = {a.data(), b.data()};
  float* out[2] = {c.data(), d.data()};
  for (bool mono : {false, true}) {
    for (bool oneOutput : {false, true}) {
      SCOPED_TRACE(testing::Message() << "mono " << mono << " one output " << oneOutput);
      // Set before the effect is built, so a pin question it asks from construction onwards gets
      // this combination's answer.
      secondInput = !mono;
      secondOutput = !oneOutput;
      WidenerEffect effect(pins);
      ASSERT_TRUE(effect.initialize());
      effect.changeBlockSize(blockSize);
      ASSERT_EQ(effect.ready, 1);

      // Counting starts after the setup, which may allocate, and stops before the expectation, so
      // the test framework's own allocations stay out.
      allocations.store(0);
      counting.store(true);
      // No call exceeds the 4096 frames announced, and 0 covers the empty call. The parameter
      // moves along with the size: 2048 frames set it to 0.5, 4096 to 1.
      for (int32_t frames : {1, 7, 2048, 2049, 4096, 0}) {
        effect.setParameterValue(0, frames / 4096.0f);
        effect.processReplace(in, out, frames);
        effect.processAccumulate(in, out, frames);
      }
      counting.store(false);
      EXPECT_EQ(allocations.load(), 0);
    }
  }
}

TEST(WidenerAllocationTest, TheCounterSeesTheRebuildOfALargerCall) {
  // The one processing path that does allocate, so the counter is known to
  // see the module's allocations.
  secondInput = secondOutput = true;
  WidenerEffect effect(pins);
  ASSERT_TRUE(effect.initialize());
  // Announces half of what the call below passes, so 512 frames do not fit and blockSize must have
  // grown to 512 afterwards.
  effect.changeBlockSize(256);
  std::vector<float> a(512), b(512), c(512), d(512);
  float* in[2] = {a.data(), b.data()};
  float* out[2] = {c.data(), d.data()};
  allocations.store(0);
  counting.store(true);
  effect.processReplace(in, out, 512);
  counting.store(false);
  EXPECT_GT(allocations.load(), 0);
  EXPECT_EQ(effect.blockSize, 512);
}

}  // namespace
