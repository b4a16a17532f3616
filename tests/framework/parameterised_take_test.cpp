// What another thread's request does when it lands in the middle of a
// processing call, arranged deterministically on one thread: a parameter
// write that lands while the processing block takes the value, and a
// processing call that runs while a set-up builds the next block. Both
// editor modules' tables and blocks, linked in.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "effects/spatializer/module/crossfeed_block.h"
#include "effects/spatializer/module/masked_parameter_table.h"
#include "effects/spatializer/module/spatializer_effect.h"
#include "effects/widener/module/widener_parameters.h"
#include "effects/widener/module/width_block.h"

namespace {

// A table whose next read of a value is met by a write of `later` from
// "another thread": the write lands after the value was read and before the
// take returns, the moment a host's UI thread can hit.
template <typename Table>
class WriteDuringTake : public Table {
 public:
  float getValue(int32_t index) override {
    const float read = Table::getValue(index);
    if (pending) {
      pending = false;
      this->setValue(index, later);
    }
    return read;
  }

  bool pending = false;
  float later = 0.0f;
};

// A table, a block that takes from it, and the amount the block took.
template <typename Table, typename Block>
struct TakeRig {
  WriteDuringTake<Table> table;
  Block block{2, 44100.0, 2, 256};
  float takenAmount() { return block.amount; }
};

struct TakeCase {
  const char* module;
  // Plain values: the one the block takes first and the one written while
  // it takes it.
  float first;
  float later;
  // The block's amount for `later`.
  float laterAmount;
  // Runs the case: writes `first`, takes it with `later` landing in the
  // take, then takes again; answers the block's amount after each take and
  // whether the table still marked the value changed after the first.
  void (*run)(const TakeCase& c, float& afterFirst, bool& stillMarked, float& afterSecond);
};

template <typename Table, typename Block>
void runTake(const TakeCase& c, float& afterFirst, bool& stillMarked, float& afterSecond) {
  TakeRig<Table, Block> rig;
  rig.table.setValue(0, c.first);
  rig.table.pending = true;
  rig.table.later = c.later;
  rig.block.applyParameters(rig.table);
  afterFirst = rig.takenAmount();
  stillMarked = rig.table.isChanged(0) != 0;
  rig.block.applyParameters(rig.table);
  afterSecond = rig.takenAmount();
}

const TakeCase kTakeCases[] = {
    // widener: plain -100..100, amount (v + 100) / 200
    {"widener", -50.0f, 60.0f, 0.8f, runTake<WidenerParameters, WidthBlock>},
    // spatializer: plain 0..1, the amount itself (0.1 and above)
    {"spatializer", 0.25f, 0.75f, 0.75f, runTake<SpatializerParameters, CrossfeedBlock>},
};

TEST(ParameterTakeTest, AWriteThatLandsWhileTheBlockTakesTheValueIsTakenByTheNextTake) {
  for (const TakeCase& c : kTakeCases) {
    SCOPED_TRACE(c.module);
    float afterFirst = -1.0f;
    float afterSecond = -1.0f;
    bool stillMarked = false;
    c.run(c, afterFirst, stillMarked, afterSecond);
    EXPECT_TRUE(stillMarked) << "the write during the take left no mark: it is lost";
    EXPECT_FLOAT_EQ(afterSecond, c.laterAmount) << "the next take missed the later write";
    EXPECT_NE(afterFirst, afterSecond);
  }
}

// A spatializer whose set-up runs a processing call of the host's audio
// thread while it builds the new block: the call still runs the old block.
class CallDuringSetUp : public SpatializerEffect {
 public:
  CallDuringSetUp() : SpatializerEffect(nullptr) {}
  void useOneInput() { setInputCount(1); }
  std::function<void()> duringBuild;

 protected:
  void createBlock(int32_t inputs, int32_t rate, int32_t outputs) override {
    if (duringBuild) {
      duringBuild();
      duringBuild = nullptr;
    }
    SpatializerEffect::createBlock(inputs, rate, outputs);
  }
};

std::vector<float> noise(uint32_t seed, int32_t frames) {
  std::vector<float> x(static_cast<std::size_t>(frames));
  for (float& v : x) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<float>(static_cast<int32_t>(seed >> 8) - (1 << 23)) / static_cast<float>(1 << 24);
  }
  return x;
}

TEST(ParameterTakeTest, ACallDuringASetUpThatDropsAnInputRunsTheOldBlocksTwoChannels) {
  constexpr int32_t kFrames = 256;
  std::vector<float> left = noise(1u, kFrames), right = noise(2u, kFrames);
  float* in[2] = {left.data(), right.data()};

  // What the block of two inputs gives for this call, from a spatializer no
  // set-up disturbs.
  SpatializerEffect reference(nullptr);
  ASSERT_TRUE(reference.initialize());
  reference.changeSampleRate(44100.0f);
  std::vector<float> refLeft(kFrames), refRight(kFrames);
  float* refOut[2] = {refLeft.data(), refRight.data()};
  reference.processReplace(in, refOut, kFrames);

  CallDuringSetUp effect;
  ASSERT_TRUE(effect.initialize());
  effect.changeSampleRate(44100.0f);
  std::vector<float> outLeft(kFrames), outRight(kFrames);
  float* out[2] = {outLeft.data(), outRight.data()};
  bool called = false;
  effect.duringBuild = [&] {
    effect.processReplace(in, out, kFrames);
    called = true;
  };
  // The host drops input 1 and starts again: a set-up for one input.
  effect.useOneInput();
  effect.startProcessing();
  ASSERT_TRUE(called);
  EXPECT_EQ(outLeft, refLeft);
  EXPECT_EQ(outRight, refRight) << "the call copied the left over the right for a block of two inputs";
  EXPECT_NE(outRight, outLeft);

  // The new block of one input does copy the left over the right.
  effect.processReplace(in, out, kFrames);
  EXPECT_EQ(outRight, outLeft);
}

}  // namespace
