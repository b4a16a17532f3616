// The spatializer against what hosts and files really send, through `main`
// and its record (the real DLL in the Windows build): wild parameter values,
// damaged state blocks, set-ups that leave nothing to process with and calls
// larger than announced. These pass through the effect pattern the module
// shares with the widener.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "framework/opcodes.h"
#include "module_harness.h"
#include "signals.h"

using testsignal::Stereo;

namespace {

// Fills outputs before a replacing call, so a frame the module did not write is easy to tell from
// silence or sound.
constexpr float kMarker = -12345.0f;
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

class SpatializerRobust : public ::testing::Test {
 protected:
  void SetUp() override {
    // The host is replaced before the module is made, so connections or settings from an earlier
    // test cannot reach the new module. If main fails, the ASSERT here also keeps the test body
    // from running.
    TestHost::current() = TestHost();
    module.reset(new ModuleInstance);
    ASSERT_NE(module->record(), nullptr) << module->error;
  }
  void TearDown() override { module.reset(); }

  // Not the fixture's SetUp: this announces the block size and then the sample rate, which travels
  // in the float argument. Tests that leave it out run a module that was never set up.
  void setUp(float rate, int32_t blockSize) {
    module->dispatch(kBlockSizeChange, 0, blockSize);
    module->dispatch(kSampleRateChange, 0, 0, nullptr, rate);
  }

  // Renders `in` in calls of the given sizes, in turn, onto the marker.
  Stereo render(const Stereo& in, const std::vector<int32_t>& calls, bool accumulate = false) {
    // Works on a copy, so the caller can compare against or reuse its input. The call sizes must
    // not add up to more than the stream; frames they do not reach keep their starting value.
    Stereo source = in;
    Stereo out{std::vector<float>(in.left.size(), accumulate ? 0.0f : kMarker),
               std::vector<float>(in.right.size(), accumulate ? 0.0f : kMarker)};
    std::size_t at = 0;
    for (int32_t n : calls) {
      module->process(accumulate, source.left.data() + at, source.right.data() + at,
                      out.left.data() + at, out.right.data() + at, n);
      at += static_cast<std::size_t>(n);
    }
    return out;
  }

  std::vector<uint8_t> save(bool preset) {
    void* data = nullptr;
    const int32_t size = module->dispatch(kStateSave, preset ? 1 : 0, 0, &data);
    // An empty vector stands for a save that gave nothing. Otherwise the bytes are copied, so a
    // test can damage its block without touching the module's memory.
    if (size <= 0 || data == nullptr) return {};
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + size);
  }

  std::unique_ptr<ModuleInstance> module;
};

Stereo noiseStream(std::size_t frames, uint32_t seed) {
  return Stereo{testsignal::noise(frames, seed), testsignal::noise(frames, seed + 1000u)};
}

// Full calls and then the rest: 7000 frames in calls of 2049 give 2049, 2049, 2049 and 853. `size`
// must be above zero for the loop to end.
std::vector<int32_t> callsOf(int32_t size, int32_t total) {
  std::vector<int32_t> calls;
  for (int32_t at = 0; at < total; at += size) calls.push_back(std::min(size, total - at));
  return calls;
}

}  // namespace

TEST_F(SpatializerRobust, ParameterValuesAreClampedAndNonFiniteOnesIgnored) {
  const struct {
    float sent;
    float stored;  // 0.4 was set before
  } cases[] = {{kNaN, 0.4f}, {-kNaN, 0.4f}, {kInf, 0.4f}, {-kInf, 0.4f},  {1e30f, 1.0f},
               {-1e30f, 0.0f}, {1.5f, 1.0f}, {-0.2f, 0.0f}, {0.0f, 0.0f}, {1.0f, 1.0f}};
  const Stereo in = noiseStream(2000, 11);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    // Setting up again for each case gives a block with a silent history, which the reference also
    // starts from.
    setUp(44100.0f, 1024);
    // 0.4 is neither the default nor a limit, so a value that was ignored can be told from one
    // that was clamped or reset.
    module->setParameter(0, 0.4f);
    module->setParameter(0, c.sent);
    EXPECT_EQ(module->getParameter(0), c.stored);
    const Stereo out = render(in, callsOf(1000, 2000));
    // The sound is checked as well as the reported value, since a module could answer with the
    // clamped number and still process with another.
    const Stereo expected = testsignal::referenceCrossfeed(in.left, in.right, c.stored);
    EXPECT_EQ(testsignal::firstDifference(out.left, expected.left), -1);
    EXPECT_EQ(testsignal::firstDifference(out.right, expected.right), -1);
  }
}

TEST_F(SpatializerRobust, StateBlocksWithWildAmountsAreRefusedWhole) {
  // `at` is the byte offset of the amount. Programs in a bank lie 436 bytes apart, so program 3
  // starts at 1308. Unlike a parameter call, which clamps 1.5 to 1, a load refuses even the float
  // just above 1.
  const struct {
    const char* what;
    bool preset;
    std::size_t at;
    float amount;
  } cases[] = {{"preset NaN", true, 0, kNaN},           {"preset +Inf", true, 0, kInf},
               {"preset huge", true, 0, 4.95e14f},      {"preset below 0", true, 0, -0.001f},
               {"preset above 1", true, 0, 1.0000001f}, {"bank program 1", false, 436, kNaN},
               {"bank program 3", false, 3 * 436, -1.0e29f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    module->setParameter(0, 0.6f);
    // The whole bank is kept for comparison even when a preset is loaded, so a change to any
    // program would show.
    const std::vector<uint8_t> before = save(false);
    std::vector<uint8_t> block = save(c.preset);
    std::memcpy(&block[c.at], &c.amount, 4);
    // The name follows the 4-byte amount and the 400-byte data record. Changing it too shows
    // whether a refused block was partly taken; the 8 bytes include the terminator.
    std::memcpy(&block[c.at + 404], "Damaged", 8);
    EXPECT_EQ(module->dispatch(kStateLoad, c.preset ? 1 : 0, static_cast<int32_t>(block.size()),
                               block.data()),
              0);
    EXPECT_EQ(module->getParameter(0), 0.6f);
    EXPECT_EQ(module->text(kQueryProgramName), "Init");
    EXPECT_TRUE(save(false) == before);
  }
  // A valid block still loads.
  std::vector<uint8_t> block = save(true);
  const float quarter = 0.25f;
  std::memcpy(&block[0], &quarter, 4);
  // This uses the same path as the refused blocks, so it shows that they were refused for their
  // amounts and not because loading never works.
  module->dispatch(kStateLoad, 1, static_cast<int32_t>(block.size()), block.data());
  EXPECT_EQ(module->getParameter(0), 0.25f);
}

TEST_F(SpatializerRobust, AReplacingCallThatCannotProcessWritesSilence) {
  const struct {
    const char* what;
    bool setUp;
    float rate;
  } cases[] = {{"no set-up", false, 0.0f}, {"rate NaN", true, kNaN}, {"rate +Inf", true, kInf},
               {"rate -Inf", true, -kInf}};
  for (const auto& c : cases) {
    for (int32_t frames : {1, 100, 2048, 3000}) {
      SCOPED_TRACE(testing::Message() << c.what << " frames " << frames);
      module.reset(new ModuleInstance);
      // The announced size equals the call, so only the rate can be what stops the processing.
      if (c.setUp) setUp(c.rate, frames);
      const Stereo in = noiseStream(static_cast<std::size_t>(frames), 12);
      Stereo held{std::vector<float>(static_cast<std::size_t>(frames), kMarker),
                  std::vector<float>(static_cast<std::size_t>(frames), kMarker)};
      Stereo source = in;
      // Accumulating adds nothing here, so the marker must survive. Writing silence in this mode
      // would wipe out what other effects had put in the buffer.
      module->process(true, source.left.data(), source.right.data(), held.left.data(),
                      held.right.data(), frames);
      EXPECT_TRUE(testsignal::sameBits(held.left, std::vector<float>(held.left.size(), kMarker)));
      const Stereo out = render(in, {frames});
      EXPECT_TRUE(testsignal::sameBits(out.left, std::vector<float>(out.left.size(), 0.0f)));
      EXPECT_TRUE(testsignal::sameBits(out.right, std::vector<float>(out.right.size(), 0.0f)));
    }
  }
}

TEST_F(SpatializerRobust, ACallLargerThanAnnouncedKeepsTheHistory) {
  // The first calls are of the announced size; the larger ones after them
  // go on from the same filter history, so the whole stream is the
  // crossfeed of the whole input.
  const struct {
    int32_t blockSize;
    int32_t call;
  } cases[] = {{256, 1000}, {256, 5000}, {1000, 2049}, {64, 4097}};
  const int32_t total = 9000;
  const Stereo in = noiseStream(total, 13);
  // One reference serves every case, because the result may not depend on how the stream is cut
  // into calls.
  const Stereo expected = testsignal::referenceCrossfeed(in.left, in.right, 0.7f);
  for (const auto& c : cases) {
    for (bool accumulate : {false, true}) {
      SCOPED_TRACE(testing::Message() << "block " << c.blockSize << " call " << c.call
                                      << " accumulate " << accumulate);
      module.reset(new ModuleInstance);
      setUp(44100.0f, c.blockSize);
      module->setParameter(0, 0.7f);
      // With blocks of 256 and calls of 5000 the sizes are 256, 256, 5000 and 3488, together 9000.
      // The first two fill the history, so a block rebuilt or cleared for the larger call would
      // give wrong samples right after frame 512.
      std::vector<int32_t> calls = callsOf(c.blockSize, 2 * c.blockSize);
      for (int32_t n : callsOf(c.call, total - 2 * c.blockSize)) calls.push_back(n);
      const Stereo out = render(in, calls, accumulate);
      EXPECT_EQ(testsignal::firstDifference(out.left, expected.left), -1);
      EXPECT_EQ(testsignal::firstDifference(out.right, expected.right), -1);
    }
  }
}
