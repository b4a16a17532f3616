/*
 * Replaces global operator new and delete so that a test can count allocations and make a chosen
 * one fail. The replaced forms of new go through allocate(), which reads the shared atomics that
 * the two functions at the end set around the work.
 */
#include "tests/support/allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
// The number (from 0) of the counted allocation to refuse; -1 for none.
std::atomic<long> refused{-1};

void* allocate(std::size_t size) {
  // While counting is off, no number is used up. fetch_add gives the old count, so refusing 0 hits
  // the first request; a refused request is still counted.
  if (counting.load() && allocations.fetch_add(1) == refused.load()) return nullptr;
  // malloc(0) may return null, which would look like a failure.
  return std::malloc(size == 0 ? 1 : size);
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

long countAllocations(const std::function<void()>& work) {
  allocations.store(0);
  counting.store(true);
  work();
  counting.store(false);
  return allocations.load();
}

long refusingAllocation(long number, const std::function<void()>& work) {
  refused.store(number);
  const long made = countAllocations(work);
  refused.store(-1);
  return made;
}
