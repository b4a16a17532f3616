// Processing allocates nothing once the block exists. This program replaces
// the global allocation functions to count what happens while it watches.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <vector>

#include "framework/module_entry.h"
#include "framework/opcodes.h"

namespace {

std::atomic<bool> watching{false};
std::atomic<long> allocations{0};
bool secondInputConnected = true;

void* allocate(std::size_t size) {
  if (watching.load()) allocations.fetch_add(1);
  return std::malloc(size == 0 ? 1 : size);
}

int32_t PLUGIN_CALL host(PluginRecord*, int32_t opcode, int32_t index, int32_t value, void*,
                         float) {
  if (opcode == kHostVersion) return 2400;
  // Only input 1 may be reported missing, by the test below.
  if (opcode == kPinConnection && value == 0 && index == 1) return secondInputConnected ? 0 : 1;
  return 0;
}

}  // namespace

void* operator new(std::size_t size) {
  void* p = allocate(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

struct Render {
  PluginRecord* record;
  std::vector<float> inLeft, inRight, outLeft, outRight;

  explicit Render(int32_t frames)
      : record(runPluginMain(host, createModuleEffect)),
        inLeft(frames, 0.25f), inRight(frames, -0.5f), outLeft(frames), outRight(frames) {}
  ~Render() { record->dispatchEntry(record, kCloseRequest, 0, 0, nullptr, 0.0f); }

  void call(bool accumulate, int32_t frames) {
    float* inputs[2] = {inLeft.data(), inRight.data()};
    float* outputs[2] = {outLeft.data(), outRight.data()};
    (accumulate ? record->processAccumulateEntry : record->processReplaceEntry)(record, inputs,
                                                                                outputs, frames);
  }
};

long countWhile(const std::function<void()>& work) {
  allocations.store(0);
  watching.store(true);
  work();
  watching.store(false);
  return allocations.load();
}

}  // namespace

TEST(SpatializerAllocation, ProcessingAllocatesNothingOnceTheBlockExists) {
  for (bool connected : {true, false}) {
    SCOPED_TRACE(connected);
    secondInputConnected = connected;
    Render render(4096);
    ASSERT_NE(render.record, nullptr);
    render.record->dispatchEntry(render.record, kBlockSizeChange, 0, 4096, nullptr, 0.0f);
    render.record->dispatchEntry(render.record, kProcessingSwitch, 0, 1, nullptr, 0.0f);
    const long during = countWhile([&] {
      for (int32_t frames : {4096, 1, 7, 1024, 2048, 2049, 0}) {
        render.record->setParameterEntry(render.record, 0, frames % 2 ? 0.3f : 0.05f);
        render.call(false, frames);
        render.call(true, frames);
      }
    });
    EXPECT_EQ(during, 0);
    // The one processing path that may allocate: a call larger than the block
    // size rebuilds the block first. Seeing it proves the count works.
    for (std::vector<float>* v : {&render.inLeft, &render.inRight, &render.outLeft, &render.outRight})
      v->resize(5000);
    EXPECT_GT(countWhile([&] { render.call(false, 5000); }), 0);
  }
}
