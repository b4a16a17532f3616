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

// Under the real-time sanitizer (the native-rtsan build) a processing call
// may take no lock, but this one is part of the ducker's design: the audio
// thread tries it (never waits for it) to copy the coefficients; set-up,
// parameter and program requests hold it briefly. Only the lock calls
// themselves are exempt from the sanitizer's check; everything else in a
// processing call stays checked.
#if defined(__has_feature)
#if __has_feature(realtime_sanitizer)
#include <sanitizer/rtsan_interface.h>
#define REENTRANT_LOCK_EXEMPT_FROM_REALTIME_CHECK __rtsan::ScopedDisabler exempt
#endif
#endif
#ifndef REENTRANT_LOCK_EXEMPT_FROM_REALTIME_CHECK
#define REENTRANT_LOCK_EXEMPT_FROM_REALTIME_CHECK
#endif

class ReentrantLock {
 public:
#if defined(DUCKER_SINGLE_THREADED_PROCESSOR)
  // A build whose processor is only ever called from one thread at a time
  // (the LV2 plug-in: its host never runs the processing call together with
  // the set-up, and there is no second thread): there is nothing to guard,
  // and the processing call takes no lock.
  ReentrantLock() = default;
  void lock() {}
  bool tryLock() { return true; }
  void unlock() {}
#elif defined(_WIN32)
  ReentrantLock() { InitializeCriticalSection(&section); }
  ~ReentrantLock() { DeleteCriticalSection(&section); }
  void lock() { EnterCriticalSection(&section); }
  // Takes the lock when no other thread holds it; never waits.
  bool tryLock() { return TryEnterCriticalSection(&section) != 0; }
  void unlock() { LeaveCriticalSection(&section); }
#else
  ReentrantLock() = default;
  void lock() {
    REENTRANT_LOCK_EXEMPT_FROM_REALTIME_CHECK;
    mutex.lock();
  }
  // Takes the lock when no other thread holds it; never waits.
  bool tryLock() {
    REENTRANT_LOCK_EXEMPT_FROM_REALTIME_CHECK;
    return mutex.try_lock();
  }
  void unlock() {
    REENTRANT_LOCK_EXEMPT_FROM_REALTIME_CHECK;
    mutex.unlock();
  }
#endif

  ReentrantLock(const ReentrantLock&) = delete;
  ReentrantLock& operator=(const ReentrantLock&) = delete;

 private:
#if defined(DUCKER_SINGLE_THREADED_PROCESSOR)
#elif defined(_WIN32)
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
