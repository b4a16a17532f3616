// The processor's whole-buffer copy and add keep the contract of the
// functions they stand in for: (source, destination, count), nothing done
// for a count of 0 or less, and a buffer given as both source and
// destination left as it is (copy) or doubled (add).
#include <gtest/gtest.h>

#include <vector>

#include "effects/ducker/dsp/vector_ops.h"

namespace {

TEST(VectorOps, CopyAndAddTouchExactlyCountSamples) {
  const std::vector<float> source = {1.5f, -2.0f, 0.25f, 8.0f};
  const std::vector<float> before = {10.0f, 20.0f, 30.0f, 40.0f};
  const struct {
    int count;
    std::vector<float> copied;
    std::vector<float> added;
  } cases[] = {
      {-7, before, before},
      {-1, before, before},
      {0, before, before},
      {1, {1.5f, 20.0f, 30.0f, 40.0f}, {11.5f, 20.0f, 30.0f, 40.0f}},
      {3, {1.5f, -2.0f, 0.25f, 40.0f}, {11.5f, 18.0f, 30.25f, 40.0f}},
      {4, source, {11.5f, 18.0f, 30.25f, 48.0f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    std::vector<float> destination = before;
    vectorops::nspsbCopy(source.data(), destination.data(), c.count);
    EXPECT_EQ(destination, c.copied);
    destination = before;
    vectorops::nspsbAdd2(source.data(), destination.data(), c.count);
    EXPECT_EQ(destination, c.added);
  }
}

TEST(VectorOps, OneBufferAsSourceAndDestination) {
  std::vector<float> buffer = {1.0f, -3.0f, 0.5f};
  vectorops::nspsbCopy(buffer.data(), buffer.data(), 3);
  EXPECT_EQ(buffer, (std::vector<float>{1.0f, -3.0f, 0.5f}));
  vectorops::nspsbAdd2(buffer.data(), buffer.data(), 3);
  EXPECT_EQ(buffer, (std::vector<float>{2.0f, -6.0f, 1.0f}));
  // Overlapping by one sample, as a host's in-place buffers may: the
  // source's values as they were before the copy.
  std::vector<float> shifted = {1.0f, 2.0f, 3.0f, 4.0f};
  vectorops::nspsbCopy(shifted.data(), shifted.data() + 1, 3);
  EXPECT_EQ(shifted, (std::vector<float>{1.0f, 1.0f, 2.0f, 3.0f}));
}

}  // namespace
