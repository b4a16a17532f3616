// The real-time context of the module tests is shown to catch what they look
// for: an allocation, a free, a lock, a sleep and file I/O made inside it each
// end the program with the sanitizer's report naming the call. The one
// exception the ducker needs, its processor's re-entrant lock, passes; a
// plain mutex in the same place does not.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "effects/ducker/dsp/reentrant_lock.h"
#include "tests/realtime/real_time_context.h"

namespace {

volatile void* keep;
void* heldBlock = std::malloc(16);

struct Planted {
  const char* what;
  void (*plant)();
  const char* reported;  // the call the sanitizer names
};

const Planted kPlanted[] = {
    {"new", [] { keep = new float[8]; }, "`malloc`"},
    {"free", [] { std::free(heldBlock); }, "`free`"},
    {"mutex", [] {
       static std::mutex mutex;
       std::lock_guard<std::mutex> hold(mutex);
     }, "`pthread_mutex_lock`"},
    {"recursive mutex", [] {
       static std::recursive_mutex mutex;
       std::lock_guard<std::recursive_mutex> hold(mutex);
     }, "`pthread_mutex_lock`"},
    {"sleep", [] { std::this_thread::sleep_for(std::chrono::microseconds(1)); }, "`nanosleep`"},
    {"file", [] { keep = std::fopen("/dev/null", "r"); }, "`fopen`"},
    {"console", [] { std::fputs("x\n", stderr); }, "`fputs`"},
};

TEST(RealTimeContextDeathTest, ReportsEveryUnsafeCallInsideAndNothingOutside) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Planted& p : kPlanted) {
    SCOPED_TRACE(p.what);
    EXPECT_DEATH(inRealTime(p.plant), std::string("real-time unsafe function ") + p.reported +
                                          " in real-time context");
    // The same call outside the context passes: the report comes from the
    // context, not from the call.
    EXPECT_EXIT(
        {
          p.plant();
          std::exit(0);
        },
        testing::ExitedWithCode(0), "");
  }
}

TEST(RealTimeContextDeathTest, TheDuckerLockIsTheOnlyException) {
  ReentrantLock lock;
  EXPECT_EXIT(
      {
        inRealTime([&] {
          LockHolder outer(lock);
          LockHolder inner(lock);  // re-entered, as the processor's set-up does
        });
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
