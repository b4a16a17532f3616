// The spatializer module as a host sees it: through `main`, the record and
// its entry points (the real DLL in the Windows build).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <cstring>
#include <limits>
#include <vector>

#include "framework/opcodes.h"
#include "tests/support/module_under_test.h"
#include "signals.h"

using testsignal::Stereo;

namespace {

// Fills output buffers before a render. Noise stays within [-1, 1), so a frame the module failed
// to write stands out.
constexpr float kMarker = -12345.0f;

class SpatializerModule : public ::testing::Test {
 protected:
  void SetUp() override {
    // The host object is shared by the whole program, so a fresh one drops the answers and pin
    // states an earlier test left. This has to precede the module's construction, because main
    // already depends on the host's version answer.
    TestHost::current() = TestHost();
    module.reset(new ModuleUnderTest);
    ASSERT_NE(module->record(), nullptr) << module->error();
  }
  void TearDown() override { module.reset(); }

  // Sends the block size first and then the sample rate. The rate change is the message that sets
  // processing up and starts the filter from silence, so tests also send it alone to clear the
  // history.
  void setUpProcessing(int32_t blockSize) {
    module->dispatch(kBlockSizeChange, 0, blockSize);
    module->dispatch(kSampleRateChange, 0, 0, nullptr, 44100.0f);
  }

  // Renders `in` in calls whose sizes cycle through `calls`.
  Stereo render(const Stereo& in, const std::vector<int32_t>& calls, bool accumulate = false,
                const Stereo* onto = nullptr) {
    // The processing call takes writable pointers, so it gets a copy and the caller's stream stays
    // const.
    Stereo source = in;
    Stereo out = onto != nullptr ? *onto
                                 : Stereo{std::vector<float>(in.left.size(), kMarker),
                                          std::vector<float>(in.right.size(), kMarker)};
    std::size_t at = 0;
    for (std::size_t k = 0; at < in.left.size(); ++k) {
      // The last call is cut to what remains. With {1, 7, 1024, 2048, 2049} and 8000 frames, one
      // cycle covers 5129, the next three calls reach 6161, and the following one gets 1839
      // instead of 2048. The list must not be empty and its sizes must be positive, or the loop
      // could not advance.
      const std::size_t want = static_cast<std::size_t>(calls[k % calls.size()]);
      const int32_t n = static_cast<int32_t>(std::min(want, in.left.size() - at));
      module->processStereo(accumulate, source.left.data() + at, source.right.data() + at,
                      out.left.data() + at, out.right.data() + at, n);
      at += static_cast<std::size_t>(n);
    }
    return out;
  }

  std::unique_ptr<ModuleUnderTest> module;
};

// The two channels use different seeds, so swapped or duplicated channels cannot pass a
// comparison.
Stereo noiseStream(std::size_t frames, uint32_t seed) {
  return Stereo{testsignal::noise(frames, seed), testsignal::noise(frames, seed + 1000u)};
}

}  // namespace

TEST_F(SpatializerModule, AnnouncesItselfAfterMain) {
  const PluginRecord& r = *module->record();
  EXPECT_EQ(r.pluginId, 0x5A656C75);
  EXPECT_EQ(r.programCount, 4);
  EXPECT_EQ(r.parameterCount, 1);
  EXPECT_EQ(r.inputCount, 2);
  EXPECT_EQ(r.outputCount, 2);
  // 0x10 and 0x20 set, 0x08 clear; 0x01 follows the editor, which comes later.
  EXPECT_EQ(r.flagBits & ~static_cast<uint32_t>(kFlagHasEditor), 0x30u);
  EXPECT_EQ(r.delay, 0);
  EXPECT_EQ(module->getParameter(0), 1.0f);
  EXPECT_EQ(module->text(kQueryParameterName, 0), "Slider");
  EXPECT_EQ(module->text(kQueryParameterUnit, 0), "");
  EXPECT_EQ(module->text(kQueryParameterText, 0), "1.000000");
  EXPECT_EQ(module->text(kQueryProgramName), "Init");
  // The other three programs share the name and the amount of the first, so selecting one must
  // leave both readings unchanged.
  for (int32_t p = 1; p < 4; ++p) {
    module->dispatch(kSelectProgram, 0, p);
    EXPECT_EQ(module->text(kQueryProgramName), "Init");
    EXPECT_EQ(module->getParameter(0), 1.0f);
  }
}

TEST_F(SpatializerModule, HostWithoutVersionGetsNoModule) {
  // Has to be set before the next line, since main runs inside the constructor. The fixture's own
  // module was already made with the default answer.
  TestHost::current().answer(kHostVersion, 0);
  ModuleUnderTest refused;
  EXPECT_EQ(refused.record(), nullptr);
}

TEST_F(SpatializerModule, NothingIsProcessedBeforeASetUp) {
  // Accumulating adds nothing; replacing writes silence.
  const Stereo in = noiseStream(512, 1);
  for (bool accumulate : {false, true}) {
    // The render starts from marker-filled buffers: accumulating must leave the marker untouched,
    // while replacing must overwrite it with 0.
    const std::vector<float> expected(512, accumulate ? kMarker : 0.0f);
    const Stereo out = render(in, {512}, accumulate);
    EXPECT_TRUE(testsignal::sameBits(out.left, expected));
    EXPECT_TRUE(testsignal::sameBits(out.right, expected));
  }
  // All four pins connected: the counts match the initial 2 and 2, so a start
  // alone builds nothing.
  module->dispatch(kProcessingSwitch, 0, 1);
  const Stereo still = render(in, {512});
  EXPECT_TRUE(testsignal::sameBits(still.left, std::vector<float>(512, 0.0f)));

  // The set-up reports the block's processing delay to the host: none.
  module->record()->delay = 99;
  // The rate change alone is enough to start processing. The delay was set to 99 just before, so
  // reading 0 afterwards shows that the set-up wrote it.
  module->dispatch(kSampleRateChange, 0, 0, nullptr, 48000.0f);
  EXPECT_EQ(module->record()->delay, 0);
  const Stereo processed = render(in, {512});
  const Stereo expected = testsignal::referenceCrossfeed(in.left, in.right, 1.0f);
  EXPECT_EQ(testsignal::firstDifference(processed.left, expected.left), -1);
  EXPECT_EQ(testsignal::firstDifference(processed.right, expected.right), -1);
}

// Pairs the value sent to the module with the amount the sound must follow; the two differ only
// below the threshold of 0.1.
struct AmountCase {
  float parameter;
  float amount;  // after the threshold
};

class SpatializerImpulse : public SpatializerModule,
                           public ::testing::WithParamInterface<AmountCase> {};

// A single 1 at frame 0 makes output frame n show tap n directly: the direct table on the left and
// the cross table on the right, both scaled by wet. The dry part appears on the left at frame 7
// only. For amount 0.8, wet is about 0.4 and dry about 0.2, so left frame 7 is about 0.2 + 0.4 *
// directCoefficients[7].
TEST_P(SpatializerImpulse, LeftImpulseFollowsTheTapTables) {
  const AmountCase c = GetParam();
  setUpProcessing(1024);
  module->setParameter(0, c.parameter);
  Stereo in{std::vector<float>(100, 0.0f), std::vector<float>(100, 0.0f)};
  in.left[0] = 1.0f;
  const Stereo out = render(in, {100});
  // Both factors are computed in float and only then widened to double, as in referenceCrossfeed.
  // Computing them in double could change the last bit and break the exact comparisons below.
  const double wet = c.amount * 0.5f;
  const double dry = 1.0f - c.amount;
  for (int n = 0; n < 100; ++n) {
    SCOPED_TRACE(n);
    const bool inKernel = n < crossfeed::kTapCount;
    EXPECT_EQ(out.left[n],
              static_cast<float>((n == 7 ? dry : 0.0) + (inKernel ? wet * directCoefficients[n] : 0.0)));
    EXPECT_EQ(out.right[n], static_cast<float>(inKernel ? wet * crossCoefficients[n] : 0.0));
  }
}

// The values sit on both sides of the threshold: 0.1 is still applied, while 0.0999 counts as 0
// and leaves only the impulse, delayed by 7 frames.
INSTANTIATE_TEST_SUITE_P(Amounts, SpatializerImpulse,
                         ::testing::Values(AmountCase{0.8f, 0.8f}, AmountCase{0.1f, 0.1f},
                                           AmountCase{0.0999f, 0.0f}, AmountCase{0.0f, 0.0f}));

TEST_F(SpatializerModule, StreamGivesTheSameSamplesHoweverTheHostCutsIt) {
  // The block size exceeds the longest call below, 8000 frames, so each cut stays within what the
  // host announced.
  setUpProcessing(8192);
  module->setParameter(0, 0.8f);
  const Stereo in = noiseStream(8000, 2);
  const Stereo expected = testsignal::referenceCrossfeed(in.left, in.right, 0.8f);
  const std::vector<std::vector<int32_t>> cuts = {
      {8000}, {1}, {7}, {1024}, {2048}, {2049}, {1, 7, 1024, 2048, 2049}};
  for (const std::vector<int32_t>& calls : cuts) {
    SCOPED_TRACE(::testing::PrintToString(calls));
    // A new sample rate starts every render from silence.
    module->dispatch(kSampleRateChange, 0, 0, nullptr, 44100.0f);
    const Stereo out = render(in, calls);
    EXPECT_EQ(testsignal::firstDifference(out.left, expected.left), -1);
    EXPECT_EQ(testsignal::firstDifference(out.right, expected.right), -1);
  }
}

TEST_F(SpatializerModule, AccumulatingAddsToWhatTheOutputsHold) {
  setUpProcessing(4096);
  module->setParameter(0, 0.6f);
  const Stereo in = noiseStream(4096, 3);
  const Stereo before = noiseStream(4096, 4);
  const Stereo replaced = render(in, {1000});
  // Clears the history so that both renders start alike; otherwise the second would begin with the
  // filter tail of the first.
  module->dispatch(kSampleRateChange, 0, 0, nullptr, 44100.0f);
  const Stereo accumulated = render(in, {1000}, true, &before);
  for (std::size_t i = 0; i < in.left.size(); ++i) {
    // Exact equality holds because the expected value is the same single float addition of
    // finished output and buffer content.
    ASSERT_EQ(accumulated.left[i], replaced.left[i] + before.left[i]) << i;
    ASSERT_EQ(accumulated.right[i], replaced.right[i] + before.right[i]) << i;
  }
}

// A start with the connections unchanged keeps the block and its history; a
// start after a pin change rebuilds it from silence with the new counts.
TEST_F(SpatializerModule, StartKeepsOrRebuildsTheBlockByThePinRule) {
  setUpProcessing(2048);
  module->setParameter(0, 0.9f);
  const Stereo in = noiseStream(4000, 5);
  // The reference runs over the uncut stream, so the second half can match it only if the filter
  // still holds the last frames of the first.
  const Stereo whole = testsignal::referenceCrossfeed(in.left, in.right, 0.9f);
  const Stereo firstHalf{std::vector<float>(in.left.begin(), in.left.begin() + 2000),
                         std::vector<float>(in.right.begin(), in.right.begin() + 2000)};
  const Stereo secondHalf{std::vector<float>(in.left.begin() + 2000, in.left.end()),
                          std::vector<float>(in.right.begin() + 2000, in.right.end())};

  const Stereo a = render(firstHalf, {2000});
  // Start, stop and start again with the same pins: none of these messages may clear the history.
  module->dispatch(kProcessingSwitch, 0, 1);
  module->dispatch(kProcessingSwitch, 0, 0);
  module->dispatch(kProcessingSwitch, 0, 1);
  const Stereo b = render(secondHalf, {2000});
  EXPECT_EQ(testsignal::firstDifference(
                a.left, std::vector<float>(whole.left.begin(), whole.left.begin() + 2000)),
            -1);
  EXPECT_EQ(testsignal::firstDifference(
                b.left, std::vector<float>(whole.left.begin() + 2000, whole.left.end())),
            -1);
  EXPECT_EQ(testsignal::firstDifference(
                b.right, std::vector<float>(whole.right.begin() + 2000, whole.right.end())),
            -1);

  // Input 1 disconnected: one active input, history from silence, and the
  // replacing process copies the left result over the right.
  TestHost::current().setInputConnected(1, false);
  // The pin change takes effect with this start. The rebuilt block has no history, so the
  // reference below covers the second half alone, with zeros for the right input although the host
  // still passes real samples there.
  module->dispatch(kProcessingSwitch, 0, 1);
  const Stereo mono = render(secondHalf, {700});
  const Stereo monoExpected = testsignal::referenceCrossfeed(
      secondHalf.left, std::vector<float>(secondHalf.left.size(), 0.0f), 0.9f);
  EXPECT_EQ(testsignal::firstDifference(mono.left, monoExpected.left), -1);
  EXPECT_TRUE(testsignal::sameBits(mono.right, mono.left));

  // Reconnected: two inputs again, from silence.
  TestHost::current().setInputConnected(1, true);
  module->dispatch(kProcessingSwitch, 0, 1);
  const Stereo fresh = render(secondHalf, {2000});
  // If anything from the mono render or the earlier halves remained in the history, the first
  // frames would differ from this reference.
  const Stereo freshExpected = testsignal::referenceCrossfeed(secondHalf.left, secondHalf.right, 0.9f);
  EXPECT_EQ(testsignal::firstDifference(fresh.left, freshExpected.left), -1);
  EXPECT_EQ(testsignal::firstDifference(fresh.right, freshExpected.right), -1);
}

// Unlike the replacing call, accumulating with one input gives the right output its own
// cross-filtered signal instead of a copy of the left. The pin is disconnected before the set-up,
// so the rate change already builds for one input and no start is needed.
TEST_F(SpatializerModule, OneInputAccumulatingAddsWithoutTheCopy) {
  TestHost::current().setInputConnected(1, false);
  setUpProcessing(1024);
  module->setParameter(0, 0.5f);
  const Stereo in = noiseStream(1024, 6);
  const Stereo before = noiseStream(1024, 7);
  const Stereo out = render(in, {1024}, true, &before);
  const Stereo wet = testsignal::referenceCrossfeed(in.left, std::vector<float>(1024, 0.0f), 0.5f);
  for (std::size_t i = 0; i < 1024; ++i) {
    ASSERT_EQ(out.left[i], wet.left[i] + before.left[i]) << i;
    ASSERT_EQ(out.right[i], wet.right[i] + before.right[i]) << i;
  }
}
