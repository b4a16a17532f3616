// The lock that keeps the set-up requests of one effect (sample rate, block
// size, start of processing) from running at the same time on two threads.
// Re-entrant: a block-size change runs the sample-rate set-up inside it, and
// a module's start rule may run it too. Processing never takes it. On
// Windows it is a critical section (a module imports system libraries
// only), elsewhere a standard recursive mutex, so the native build's
// sanitizers see it.
//
// Also here: yieldProcessor, which gives the rest of the thread's time slice
// to whatever else is ready to run, for a set-up that waits for a
// processing call to end.
#pragma once

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <mutex>
#include <sched.h>
#endif

class SetUpLock {
 public:
#if defined(_WIN32)
  SetUpLock() { InitializeCriticalSection(&section); }
  ~SetUpLock() { DeleteCriticalSection(&section); }
  void lock() { EnterCriticalSection(&section); }
  void unlock() { LeaveCriticalSection(&section); }
#else
  SetUpLock() = default;
  void lock() { mutex.lock(); }
  void unlock() { mutex.unlock(); }
#endif

  SetUpLock(const SetUpLock&) = delete;
  SetUpLock& operator=(const SetUpLock&) = delete;

 private:
#if defined(_WIN32)
  CRITICAL_SECTION section;
#else
  std::recursive_mutex mutex;
#endif
};

// Holds the set-up lock for one scope.
class SetUpScope {
 public:
  explicit SetUpScope(SetUpLock& held) : lock(held) { lock.lock(); }
  ~SetUpScope() { lock.unlock(); }
  SetUpScope(const SetUpScope&) = delete;
  SetUpScope& operator=(const SetUpScope&) = delete;

 private:
  SetUpLock& lock;
};

inline void yieldProcessor() {
#if defined(_WIN32)
  SwitchToThread();
#else
  sched_yield();
#endif
}
