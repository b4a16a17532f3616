// The processor's lock. It must be re-entrant: the set-up takes it and then
// recomputes the coefficients, which take it again. On Windows it is a
// critical section (the module imports nothing but the system), elsewhere
// a standard recursive mutex, so the native build's sanitizers see it.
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
#endif

class ReentrantLock {
 public:
#if defined(_WIN32)
  ReentrantLock() { InitializeCriticalSection(&section); }
  ~ReentrantLock() { DeleteCriticalSection(&section); }
  void lock() { EnterCriticalSection(&section); }
  void unlock() { LeaveCriticalSection(&section); }
#else
  ReentrantLock() = default;
  void lock() { mutex.lock(); }
  void unlock() { mutex.unlock(); }
#endif

  ReentrantLock(const ReentrantLock&) = delete;
  ReentrantLock& operator=(const ReentrantLock&) = delete;

 private:
#if defined(_WIN32)
  CRITICAL_SECTION section;
#else
  std::recursive_mutex mutex;
#endif
};

// Holds the lock for one scope.
class LockHolder {
 public:
  explicit LockHolder(ReentrantLock& held) : lock(held) { lock.lock(); }
  ~LockHolder() { lock.unlock(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

 private:
  ReentrantLock& lock;
};
