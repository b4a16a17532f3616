// The hand-over of a control value from a thread that sets parameters to the
// interface thread: takes never go back to an older value, and the last value
// posted is the one the interface thread ends with. Runs in every build, the
// ThreadSanitizer one included.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "gui/posted_value.h"

namespace {

TEST(PostedValueTest, TakesFollowTheOrderOfPostsAndEndWithTheLastOne) {
  constexpr int kPosts = 200000;  // whole numbers, exact as floats
  PostedValue posted;
  std::atomic<bool> done{false};
  std::thread poster([&] {
    for (int i = 1; i <= kPosts; ++i) posted.post(static_cast<float>(i));
    done.store(true);
  });
  float previous = 0.0f;
  bool backwards = false;
  while (!done.load()) {
    float v;
    if (!posted.take(v)) continue;
    if (v < previous) backwards = true;
    previous = v;
  }
  poster.join();
  EXPECT_FALSE(backwards);
  // The last post is either taken already or still waiting.
  float last = previous;
  posted.take(last);
  EXPECT_EQ(last, static_cast<float>(kPosts));
  float none;
  EXPECT_FALSE(posted.take(none)) << "a value is taken once";
}

TEST(PostedValueTest, DiscardForgetsOnlyWhatWasPostedBeforeIt) {
  PostedValue posted;
  float v = -1.0f;
  EXPECT_FALSE(posted.take(v));
  posted.post(0.25f);
  posted.discard();
  EXPECT_FALSE(posted.take(v));
  posted.post(0.75f);
  ASSERT_TRUE(posted.take(v));
  EXPECT_EQ(v, 0.75f);
}

}  // namespace
