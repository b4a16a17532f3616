// The hand-over of a new processing block while a processing call runs: the
// call keeps the block it started with, the set-up never deletes a block a
// call may be running, and every replaced block is deleted as soon as no call
// can reach it, before the set-up that replaced it returns. A test block
// holds a call open until the test lets it go.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "effects/widener/module/widener_effect.h"
#include "framework/block_processor.h"
#include "framework/parameter_table.h"

namespace {

std::atomic<int> gBlocksDeleted{0};

// Records which block ran and holds a call open while `gate` is closed.
class GateBlock : public BlockProcessor {
 public:
  GateBlock(int32_t inputs, int32_t rate, int32_t outputs)
      : BlockProcessor(inputs, 2048, outputs), rate(rate) {}
  ~GateBlock() override { gBlocksDeleted.fetch_add(1); }
  void processChunk(float**, float**, int32_t) override {}
  void run(float**, float** outputs, int32_t frames, bool) override {
    for (int32_t i = 0; i < frames; ++i) outputs[0][i] = static_cast<float>(rate);
    entered.store(true);
    while (holding.load()) std::this_thread::yield();
  }
  void applyParameters(ParameterTable& table) override {
    if (table.isChanged(0) != 0) {
      table.takeValue(0);
      ++valuesTaken;
    }
  }

  const int32_t rate;
  int valuesTaken = 0;
  std::atomic<bool> holding{false};
  std::atomic<bool> entered{false};
};

class GatedWidener : public WidenerEffect {
 public:
  GatedWidener() : WidenerEffect(nullptr) {}
  GateBlock* current() { return static_cast<GateBlock*>(block); }

 protected:
  void createBlock(int32_t inputs, int32_t rate, int32_t outputs) override {
    block = new GateBlock(inputs, rate, outputs);
  }
};

// Waits for a condition the other thread brings about, with a generous
// limit for a loaded machine.
template <typename Condition>
bool eventually(Condition condition) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(HandOverTest, ABlockACallStillRunsIsDeletedOnlyOnceTheCallIsOver) {
  gBlocksDeleted = 0;
  {
    GatedWidener effect;
    ASSERT_TRUE(effect.initialize());
    effect.changeSampleRate(44100.0f);
    GateBlock* first = effect.current();
    ASSERT_NE(first, nullptr);
    first->holding = true;

    std::vector<float> a(64, 0.0f), b(64, 0.0f), c(64), d(64);
    float* in[2] = {a.data(), b.data()};
    float* out[2] = {c.data(), d.data()};
    std::thread audio([&effect, &in, &out] { effect.processReplace(in, out, 64); });
    ASSERT_TRUE(eventually([first] { return first->entered.load(); }));

    // A set-up while the call runs the first block: the new block is handed
    // over at once, the first one stays as long as the call runs it.
    std::atomic<bool> setUpDone{false};
    std::thread setUp([&effect, &setUpDone] {
      effect.changeSampleRate(48000.0f);
      setUpDone = true;
    });
    ASSERT_TRUE(eventually([&effect, first] {
      BlockProcessor* live = effect.liveBlock.load();
      return live != nullptr && live != first;
    }));
    EXPECT_EQ(gBlocksDeleted.load(), 0) << "a block a call still runs was deleted";
    EXPECT_FALSE(setUpDone.load()) << "the set-up returned with the replaced block alive";

    first->holding = false;
    audio.join();
    setUp.join();
    EXPECT_EQ(c[0], 44100.0f) << "the running call keeps the block it started with";
    EXPECT_EQ(gBlocksDeleted.load(), 1)
        << "the replaced block is deleted once the call is over, by the set-up that replaced it";

    // With no call under way the replaced block goes at once.
    effect.changeBlockSize(256);
    EXPECT_EQ(gBlocksDeleted.load(), 2);
    effect.changeSampleRate(96000.0f);
    EXPECT_EQ(gBlocksDeleted.load(), 3);
    effect.processReplace(in, out, 64);
    EXPECT_EQ(c[0], 96000.0f);
  }
  EXPECT_EQ(gBlocksDeleted.load(), 4) << "the last block goes with the effect";
}

TEST(HandOverTest, ABlocksFirstCallTakesEveryValueAgain) {
  GatedWidener effect;
  ASSERT_TRUE(effect.initialize());
  effect.changeSampleRate(44100.0f);
  GateBlock* block = effect.current();
  // Built with every value; the changed marks were taken by the set-up.
  EXPECT_EQ(block->valuesTaken, 1);
  EXPECT_EQ(effect.parameters->isChanged(0), 0);
  std::vector<float> a(16), b(16), c(16), d(16);
  float* in[2] = {a.data(), b.data()};
  float* out[2] = {c.data(), d.data()};
  // A call that ran the old block while this one was built could have taken
  // a mark meant for it: the block's first call takes the values again.
  effect.processReplace(in, out, 16);
  EXPECT_EQ(block->valuesTaken, 2);
  effect.processReplace(in, out, 16);
  EXPECT_EQ(block->valuesTaken, 2) << "later calls take changed values only";
  effect.setParameterValue(0, 0.25f);
  effect.processReplace(in, out, 16);
  EXPECT_EQ(block->valuesTaken, 3);
}

}  // namespace
