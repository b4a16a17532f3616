// The widener as a host sees it: reached through `main` and its record only
// (the real dist/widener.dll under Wine in the Windows build). State blocks,
// set-up, processing modes and the stream's independence of call sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "effects/widener/dsp/band_pass_filter.h"
#include "framework/opcodes.h"
#include "tests/widener/widener_buffers.h"
#include "tests/widener/widener_module_fixture.h"

namespace {

// Gain that the undelayed input gets on both outputs in mono mode. It is close to 1 but not 1, so
// the exact comparisons below would fail if a plain 1.0 stood here. Products with it are formed in
// double and rounded once to float.
const double kMonoGain = 0.9988148764813304;

class WidenerModuleTest : public WidenerModuleFixture {};

// Shifting the bit pattern, rather than copying its bytes, fixes the order whatever the machine:
// 0.25f has the bits 0x3E800000 and gives 00 00 80 3E.
std::vector<uint8_t> littleEndian(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  return {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
          static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)};
}

// Exact equality of length and of every sample, with no tolerance: the smallest difference between
// the two channels counts as stereo.
bool isMono(const std::vector<float>& a, const std::vector<float>& b) { return a == b; }

// ---------------------------------------------------------------- identity

TEST_F(WidenerModuleTest, RecordAndParameterAfterMain) {
  auto module = open();
  PluginRecord* r = module->record();
  EXPECT_EQ(r->programCount, 4);
  EXPECT_EQ(r->parameterCount, 1);
  EXPECT_EQ(r->inputCount, 2);
  EXPECT_EQ(r->outputCount, 2);
  EXPECT_EQ(r->pluginId, 0x5469726F);
  EXPECT_EQ(r->delay, 0);
  // 0x10 and 0x20, and the editor bit where the module has its editor (the
  // Windows build; the editor sits on the GUI toolkit).
#ifdef _WIN32
  EXPECT_EQ(r->flagBits, 0x31u);
#else
  EXPECT_EQ(r->flagBits, 0x30u);
#endif
  EXPECT_EQ(module->getParameter(0), 0.5f);
  EXPECT_EQ(module->text(kQueryParameterName), "Slider");
  EXPECT_EQ(module->text(kQueryParameterUnit), "");
  EXPECT_EQ(module->text(kQueryParameterText), "0.000000");
  // All four programs start out alike, so selecting each in turn must show the same name and
  // amount.
  for (int32_t p = 0; p < 4; ++p) {
    module->dispatch(kSelectProgram, 0, p);
    EXPECT_EQ(module->text(kQueryProgramName), "Init") << p;
    EXPECT_EQ(module->getParameter(0), 0.5f) << p;
  }
  // Outside the table the texts are empty.
  EXPECT_EQ(module->text(kQueryParameterName, 5), "");
  EXPECT_EQ(module->text(kQueryParameterText, -1), "");
}

// The parameter is stored as a whole number from -100 to 100, so a value between steps does not
// read back as it was set. For 0.0625, floor(12.5 + 0.5) - 100 gives -87, which reads back as
// 13/200 = 0.065. The out-of-range 1.2 is held at 1. Each text is 8 characters wide, sign and
// point included, so the number of decimals depends on the value.
TEST_F(WidenerModuleTest, ParameterMappingAndValueText) {
  auto module = open();
  const struct {
    float x;
    float readBack;
    const char* text;
  } cases[] = {
      {0.0f, 0.0f, "-100.000"},   {1.0f, 1.0f, "100.0000"},   {0.5f, 0.5f, "0.000000"},
      {0.0625f, 0.065f, "-87.0000"}, {0.25f, 0.25f, "-50.0000"}, {1.2f, 1.0f, "100.0000"},
  };
  for (const auto& c : cases) {
    module->setParameter(0, c.x);
    // Compared within a few units in the last place, because the value read back is computed from
    // the stored step and need not equal the literal bit for bit.
    EXPECT_FLOAT_EQ(module->getParameter(0), c.readBack) << c.x;
    EXPECT_EQ(module->text(kQueryParameterText), c.text) << c.x;
  }
}

// ---------------------------------------------------------------- state blocks

TEST_F(WidenerModuleTest, StateBlockSizesAndByteLayout) {
  auto module = open();
  module->setParameter(0, 0.25f);
  const std::vector<uint8_t> preset = save(*module, true);
  // One program is 4 bytes of amount, 400 further bytes and a 32-byte name field: 4 + 400 + 32 =
  // 436. The name therefore starts at 404, and the offsets in the later tests rest on this layout.
  ASSERT_EQ(preset.size(), 436u);
  EXPECT_EQ(std::vector<uint8_t>(preset.begin(), preset.begin() + 4), littleEndian(0.25f));
  for (int i = 4; i < 404; ++i) ASSERT_EQ(preset[static_cast<std::size_t>(i)], 0) << i;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&preset[404])), "Init");
  // "Init" takes bytes 404 to 407; its terminator and the unused rest of the field must be zero,
  // so that equal programs give equal blocks.
  for (int i = 408; i < 436; ++i) ASSERT_EQ(preset[static_cast<std::size_t>(i)], 0) << i;

  const std::vector<uint8_t> bank = save(*module, false);
  // Four programs of 436 bytes back to back, with no header before or between them. This size
  // check also keeps the comparisons below inside the block.
  ASSERT_EQ(bank.size(), 1744u);
  EXPECT_TRUE(std::equal(preset.begin(), preset.end(), bank.begin()));
  // Only program 0 was edited, so the other three still hold the default 0.5.
  for (int p = 1; p < 4; ++p) {
    const std::size_t at = static_cast<std::size_t>(p) * 436;
    EXPECT_EQ(std::vector<uint8_t>(bank.begin() + at, bank.begin() + at + 4), littleEndian(0.5f));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bank[at + 404])), "Init");
  }
}

TEST_F(WidenerModuleTest, ProgramSwitchingKeepsEachProgramsEdits) {
  auto module = open();
  module->setParameter(0, 0.25f);
  module->dispatch(kSelectProgram, 0, 1);
  EXPECT_EQ(module->getParameter(0), 0.5f);
  module->setParameter(0, 0.75f);
  // Going back and forth shows that an edit is kept in the program itself and not lost when
  // another one is selected.
  module->dispatch(kSelectProgram, 0, 0);
  EXPECT_EQ(module->getParameter(0), 0.25f);
  module->dispatch(kSelectProgram, 0, 1);
  EXPECT_EQ(module->getParameter(0), 0.75f);
  module->dispatch(kSelectProgram, 0, 4);  // no such program: ignored
  // Opcode 3 returns the current program, which must still be 1 after the refused selection of 4.
  EXPECT_EQ(module->dispatch(3), 1);
}

TEST_F(WidenerModuleTest, ProgramNamesAreCutToTheirField) {
  auto module = open();
  char name[41];
  // 40 characters are more than the 32-byte field takes, so 31 are kept and the last byte is left
  // for the terminator.
  std::memset(name, 'n', 40);
  name[40] = '\0';
  module->dispatch(kRenameProgram, 0, 0, name);
  EXPECT_EQ(module->text(kQueryProgramName), std::string(31, 'n'));
  const std::vector<uint8_t> preset = save(*module, true);
  // Byte 435 is the last of the name field (404 + 31) and must hold the terminator.
  EXPECT_EQ(preset[435], 0);
  // A shorter name after a long one: none of the earlier n's may show behind it.
  char shortName[] = "Wide";
  module->dispatch(kRenameProgram, 0, 0, shortName);
  EXPECT_EQ(module->text(kQueryProgramName), "Wide");
  module->dispatch(kSelectProgram, 0, 1);
  EXPECT_EQ(module->text(kQueryProgramName), "Init");
}

TEST_F(WidenerModuleTest, LoadingOneProgramAppliesItAtOnce) {
  auto module = open();
  module->setSampleRate(44100.0f);
  // The two channels must differ. With equal inputs the outputs would be equal at any width, and
  // the check for mono would show nothing.
  const std::vector<float> left = noise(256, 1), right = noise(256, 2);
  std::vector<float> outL, outR;
  render(*module, left, right, 256, false, outL, outR);
  EXPECT_FALSE(isMono(outL, outR));
  const std::vector<uint8_t> bankBefore = save(*module, false);

  // Amount 0: width 0, both outputs the same.
  std::vector<uint8_t> block(bankBefore.begin(), bankBefore.begin() + 436);
  const std::vector<uint8_t> zero = littleEndian(0.0f);
  std::copy(zero.begin(), zero.end(), block.begin());
  const char name[] = "Narrow";
  // sizeof counts the terminator, so 7 bytes are written and the name ends properly over the old
  // "Init".
  std::memcpy(&block[404], name, sizeof name);
  EXPECT_EQ(load(*module, block, true), 0);
  EXPECT_EQ(module->getParameter(0), 0.0f);
  EXPECT_EQ(module->text(kQueryProgramName), "Narrow");
  // No parameter is set and no set-up is made between the load and this call, so a mono result can
  // only come from the loaded amount reaching the running processor.
  render(*module, left, right, 256, false, outL, outR);
  EXPECT_TRUE(isMono(outL, outR));

  // Only the current program changed.
  const std::vector<uint8_t> bankAfter = save(*module, false);
  EXPECT_TRUE(std::equal(bankBefore.begin() + 436, bankBefore.end(), bankAfter.begin() + 436));
}

TEST_F(WidenerModuleTest, BankLoadReachesEveryProgram) {
  auto module = open();
  std::vector<uint8_t> bank = save(*module, false);
  ASSERT_EQ(bank.size(), 1744u);
  // These amounts fall on whole steps of 1/200, so they can be compared exactly after the trip
  // through the stored value.
  const float amounts[4] = {0.0f, 0.25f, 0.75f, 1.0f};
  for (int p = 0; p < 4; ++p) {
    const std::vector<uint8_t> bytes = littleEndian(amounts[p]);
    std::copy(bytes.begin(), bytes.end(), bank.begin() + p * 436);
  }
  EXPECT_EQ(load(*module, bank, false), 0);
  EXPECT_EQ(module->getParameter(0), 0.0f);
  // Counting down from 3 makes the first selection a real change, as program 0 is current after
  // the load.
  for (int p = 3; p >= 0; --p) {
    module->dispatch(kSelectProgram, 0, p);
    EXPECT_EQ(module->getParameter(0), amounts[p]) << p;
  }
}

// A refused load returns 0, and so does a successful one, so the return value cannot tell them
// apart. What proves the refusal is that amount, name and bank stay as they were.
TEST_F(WidenerModuleTest, OversizedAndNullBlocksAreRefusedAndChangeNothing) {
  auto module = open();
  module->setParameter(0, 0.25f);
  const std::vector<uint8_t> before = save(*module, false);
  // Large enough for the longest case, so the sizes one byte too long still point at readable
  // memory. The fill would show in both amount and name if any of it were copied.
  std::vector<uint8_t> ones(1745, 0x41);
  const struct {
    bool preset;
    int32_t size;
    bool null;
  } cases[] = {{true, 437, false}, {false, 1745, false}, {true, 436, true},
               {false, 1744, true}, {true, -1, false},  {false, -436, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "preset " << c.preset << " size " << c.size);
    EXPECT_EQ(module->dispatch(kStateLoad, c.preset ? 1 : 0, c.size,
                               c.null ? nullptr : ones.data()),
              0);
    EXPECT_EQ(module->getParameter(0), 0.25f);
    EXPECT_EQ(module->text(kQueryProgramName), "Init");
  }
  // Comparing the whole bank also catches a write into a program that is not current.
  EXPECT_EQ(save(*module, false), before);
  // Nowhere to put the block's address: nothing handed over.
  EXPECT_EQ(module->dispatch(kStateSave, 1, 0, nullptr), 0);
}

TEST_F(WidenerModuleTest, ShorterBlocksAreCopiedOverTheStart) {
  auto module = open();
  // Four bytes cover just the amount. The copy ends before the name field at 404, so "Init" must
  // survive.
  std::vector<uint8_t> amountOnly = littleEndian(1.0f);
  EXPECT_EQ(load(*module, amountOnly, true), 0);
  EXPECT_EQ(module->getParameter(0), 1.0f);
  EXPECT_EQ(module->text(kQueryProgramName), "Init");

  // A bank block of one and a half programs: program 1's amount is in it.
  std::vector<uint8_t> bank = save(*module, false);
  const std::vector<uint8_t> quarter = littleEndian(0.25f);
  std::copy(quarter.begin(), quarter.end(), bank.begin() + 436);
  // 636 bytes: program 1's amount lies at 436 to 439 and is included, while its name field, from
  // 840 on, is not.
  bank.resize(436 + 200);
  EXPECT_EQ(load(*module, bank, false), 0);
  module->dispatch(kSelectProgram, 0, 1);
  EXPECT_EQ(module->getParameter(0), 0.25f);
}

TEST_F(WidenerModuleTest, AnUnterminatedNameStaysWithinItsField) {
  auto module = open();
  // The last program: a read past its name would leave program memory.
  module->dispatch(kSelectProgram, 0, 3);
  std::vector<uint8_t> block = save(*module, true);
  ASSERT_EQ(block.size(), 436u);
  // Fills all 32 bytes, the last one too, so the field has no terminator. Whoever reads the name
  // has to stop after 31 characters by itself.
  std::memset(&block[404], 'Z', 32);
  EXPECT_EQ(load(*module, block, true), 0);
  EXPECT_EQ(module->text(kQueryProgramName), std::string(31, 'Z'));
  // The block itself is kept byte for byte.
  EXPECT_EQ(save(*module, true), block);
}

// ---------------------------------------------------------------- set-up

TEST_F(WidenerModuleTest, NoProcessingBeforeASetUp) {
  auto module = open();
  // Accumulating adds nothing, replacing writes silence.
  StereoBuffer in(512, 0.5f), out(512, 7.0f);
  module->processAccumulate(in.pointers(), out.pointers(), 512);
  EXPECT_EQ(out.samples(0), std::vector<float>(512, 7.0f));
  EXPECT_EQ(out.samples(1), std::vector<float>(512, 7.0f));
  module->processReplace(in.pointers(), out.pointers(), 512);
  EXPECT_EQ(out.samples(0), std::vector<float>(512, 0.0f));
  EXPECT_EQ(out.samples(1), std::vector<float>(512, 0.0f));
  EXPECT_TRUE(out.guardsIntact());
  // A set-up switches processing on.
  module->setBlockSize(512);
  module->processReplace(in.pointers(), out.pointers(), 512);
  EXPECT_NE(out.samples(0), std::vector<float>(512, 0.0f));
  EXPECT_TRUE(out.guardsIntact());
}

TEST_F(WidenerModuleTest, SetUpAsksForTheFourPinsInOrder) {
  auto module = open();
  // Drops whatever the module asked while it was being opened, leaving the calls of this one
  // set-up.
  TestHost::current().clearCalls();
  module->setSampleRate(48000.0f);
  std::vector<std::pair<int32_t, int32_t>> pins;
  for (const auto& call : TestHost::current().calls()) {
    if (call.opcode == 4) pins.emplace_back(call.index, call.value);
  }
  // Both pins of value 0 come before both of value 1. Comparing the whole list also fails on a
  // repeated or additional question.
  const std::vector<std::pair<int32_t, int32_t>> expected = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  EXPECT_EQ(pins, expected);
  EXPECT_EQ(module->record()->delay, 0);
}

// The mono mode's delayed copy shows whether history survived: an impulse
// into a block, then silence. Silence out means a fresh block.
class MonoHistory {
 public:
  explicit MonoHistory(ModuleUnderTest& m) : module(m) {}
  // Rendered as one call of `frames`. With fewer frames than the delay, the copy is still waiting
  // in the block when the call returns, and only tail() can bring it out.
  void impulse(int32_t frames) {
    std::vector<float> x(static_cast<std::size_t>(frames), 0.0f), y(x.size());
    x[0] = 1.0f;
    std::vector<float> o0, o1;
    render(module, x, y, frames, false, o0, o1);
  }
  // The largest magnitude that comes out while silence goes in.
  float tail(int32_t frames) {
    std::vector<float> x(static_cast<std::size_t>(frames), 0.0f), o0, o1;
    render(module, x, x, frames, false, o0, o1);
    float peak = 0.0f;
    // The left output is enough: in mono mode the right one carries the same delayed signal with
    // its sign turned.
    for (float v : o0) peak = std::fmax(peak, std::fabs(v));
    return peak;
  }
  // Held by reference, so the module has to outlive this helper.
  ModuleUnderTest& module;
};

TEST_F(WidenerModuleTest, EveryStartRebuildsTheBlockAndStopKeepsIt) {
  // Has to come before the sample rate is set, since the set-up is where the module asks which
  // pins are connected.
  TestHost::current().setInputConnected(1, false);  // mono mode
  auto module = open();
  module->setSampleRate(44100.0f);
  MonoHistory history(*module);

  history.impulse(100);
  EXPECT_GT(history.tail(600), 1e-4f);  // the copy arrives 308 frames late

  history.impulse(100);
  module->processingOff();
  // The impulse went in at frame 0 of a 100-frame call, so its copy starts around frame 208 of the
  // tail, well within 600.
  EXPECT_GT(history.tail(600), 1e-4f);

  // Two rounds, because starting a module that is already on must give a fresh block as well.
  for (int start = 0; start < 2; ++start) {
    history.impulse(100);
    module->processingOn();
    EXPECT_EQ(history.tail(600), 0.0f) << start;
  }
}

TEST_F(WidenerModuleTest, StartAloneSetsUpProcessing) {
  auto module = open();
  module->processingOn();
  StereoBuffer in(64, 0.5f), out(64, 7.0f);
  module->processReplace(in.pointers(), out.pointers(), 64);
  // Equal inputs have no side signal, so 0.5 passes through at any width. The small tolerance
  // covers the rounding of the matrix constant.
  EXPECT_NEAR(out.samples(0)[0], 0.5f, 1e-6);
}

TEST_F(WidenerModuleTest, ACallLargerThanTheBlockSizeKeepsTheHistory) {
  TestHost::current().setInputConnected(1, false);
  auto module = open();
  module->setSampleRate(44100.0f);
  module->setBlockSize(256);
  MonoHistory history(*module);
  history.impulse(100);
  // 1500 frames > 256: the same block goes on, so the impulse's delayed
  // copy arrives.
  EXPECT_GT(history.tail(1500), 1e-4f);
  EXPECT_EQ(module->record()->delay, 0);
}

// Mono impulse response at `rate`: frames out of the left output.
std::vector<float> monoImpulseResponse(PluginMain entry, float rate, int32_t frames) {
  TestHost::current().setInputConnected(1, false);
  ModuleUnderTest module(entry);
  module.setSampleRate(rate);
  std::vector<float> x(static_cast<std::size_t>(frames), 0.0f), o0, o1;
  x[0] = 1.0f;
  render(module, x, x, frames, false, o0, o1);
  // The host's pin setting outlives the module; putting it back leaves later modules in stereo
  // mode.
  TestHost::current().setInputConnected(1, true);
  return o0;
}

// Starts at frame 1 because frame 0 holds the undelayed impulse. The first non-zero sample after
// it marks the delay; -1 means that no copy came out.
int32_t firstTailFrame(const std::vector<float>& response) {
  for (std::size_t t = 1; t < response.size(); ++t) {
    if (response[t] != 0.0f) return static_cast<int32_t>(t);
  }
  return -1;
}

TEST_F(WidenerModuleTest, AFractionalSampleRateIsTruncatedToWholeHertz) {
  // 42857 Hz delays by trunc(299.999) = 299 frames; 42857.9 Hz untruncated
  // would delay by 300.
  const std::vector<float> whole = monoImpulseResponse(entry, 42857.0f, 1024);
  const std::vector<float> fractional = monoImpulseResponse(entry, 42857.9f, 1024);
  EXPECT_EQ(firstTailFrame(whole), 299);
  EXPECT_EQ(fractional, whole);
}

TEST_F(WidenerModuleTest, DelayOfTheCopyPerSampleRate) {
  // The delays match the rate times 0.007 with the fraction dropped: 44100 gives 308.7 and so 308.
  // The longest, 672, still fits into the 1024 frames rendered.
  const struct {
    float rate;
    int32_t delay;
  } cases[] = {{44100.0f, 308}, {48000.0f, 336}, {8000.0f, 56}, {96000.0f, 672}};
  for (const auto& c : cases) {
    EXPECT_EQ(firstTailFrame(monoImpulseResponse(entry, c.rate, 1024)), c.delay) << c.rate;
  }
}

// ---------------------------------------------------------------- processing

TEST_F(WidenerModuleTest, MonoModeImpulseResponse) {
  TestHost::current().setInputConnected(1, false);
  auto module = open();
  module->setSampleRate(44100.0f);
  const int32_t frames = 2000;
  std::vector<float> x(frames, 0.0f), garbage = noise(frames, 5), o0, o1;
  x[0] = 1.0f;
  // Input 1 is not connected: whatever it holds is not read.
  render(*module, x, garbage, frames, false, o0, o1);

  BandPassFilter reference(1, 44100.0f, 1000.0f, 3000.0f, 4);
  std::vector<float> copy(frames, 0.0f);
  // The expected tail is an impulse put at the delay and then run through the same kind of
  // band-pass, in place.
  copy[308] = 1.0f;
  float* io[1] = {copy.data()};
  reference.process(io, io, frames);

  EXPECT_EQ(o0[0], static_cast<float>(kMonoGain));
  EXPECT_EQ(o1[0], static_cast<float>(kMonoGain));
  for (int32_t t = 1; t < frames; ++t) {
    const double s = copy[static_cast<std::size_t>(t)];
    // The filtered copy is added on the left and subtracted on the right, which is what makes two
    // different channels out of one. Frames 1 to 307 are zero on both sides.
    ASSERT_EQ(o0[static_cast<std::size_t>(t)], static_cast<float>(s * kMonoGain)) << t;
    ASSERT_EQ(o1[static_cast<std::size_t>(t)], static_cast<float>(-s * kMonoGain)) << t;
  }
}

TEST_F(WidenerModuleTest, StereoModeImpulseResponseAtWidthsZeroOneTwo) {
  // With width w = 2 x parameter, an impulse of 1 on the left gives (1 + w)/2 left and (1 - w)/2
  // right. For parameter 1, w is 2 and the outputs are 1.5 and -0.5.
  const struct {
    float parameter;
    float left;
    float right;
  } cases[] = {{0.0f, 0.5f, 0.5f}, {0.5f, 1.0f, 0.0f}, {1.0f, 1.5f, -0.5f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parameter);
    auto module = open();
    module->setSampleRate(44100.0f);
    module->setParameter(0, c.parameter);
    std::vector<float> l(64, 0.0f), r(64, 0.0f), o0, o1;
    l[0] = 1.0f;
    render(*module, l, r, 64, false, o0, o1);
    EXPECT_NEAR(o0[0], c.left, 1e-6);
    EXPECT_NEAR(o1[0], c.right, 1e-6);
    // No state: nothing follows the impulse.
    for (int t = 1; t < 64; ++t) {
      ASSERT_EQ(o0[static_cast<std::size_t>(t)], 0.0f);
      ASSERT_EQ(o1[static_cast<std::size_t>(t)], 0.0f);
    }
  }
}

TEST_F(WidenerModuleTest, TheSameSamplesWhateverTheCallSizes) {
  const int32_t total = 5000;
  const std::vector<float> left = noise(total, 11), right = noise(total, 12);
  for (bool mono : {false, true}) {
    for (bool accumulate : {false, true}) {
      SCOPED_TRACE(testing::Message() << "mono " << mono << " accumulate " << accumulate);
      TestHost::current().setInputConnected(1, !mono);
      std::vector<float> refL, refR;
      {
        auto module = open();
        module->setSampleRate(44100.0f);
        // Larger than any call made here, so the block size plays no part in the comparison.
        module->setBlockSize(8192);
        module->setParameter(0, 0.9f);
        render(*module, left, right, total, accumulate, refL, refR, 0.25f);
      }
      // None of these sizes except 1 divides 5000 evenly, so the stream also ends in a shorter
      // call: 2048 leaves 904 frames.
      for (int32_t call : {1, 7, 1024, 2048, 2049}) {
        SCOPED_TRACE(call);
        auto module = open();
        module->setSampleRate(44100.0f);
        module->setBlockSize(8192);
        module->setParameter(0, 0.9f);
        std::vector<float> outL, outR;
        render(*module, left, right, call, accumulate, outL, outR, 0.25f);
        // Exact equality: splitting the stream may not change even the last bit, neither through
        // the delay line nor through the filter.
        ASSERT_EQ(outL, refL);
        ASSERT_EQ(outR, refR);
      }
    }
  }
}

TEST_F(WidenerModuleTest, AccumulatingAddsWhatReplacingWrites) {
  for (bool mono : {false, true}) {
    SCOPED_TRACE(mono);
    TestHost::current().setInputConnected(1, !mono);
    const int32_t frames = 3000;
    const std::vector<float> left = noise(frames, 21), right = noise(frames, 22);
    const std::vector<float> prefill = noise(frames, 23);
    std::vector<float> wetL, wetR;
    {
      auto module = open();
      module->setSampleRate(48000.0f);
      module->setBlockSize(frames);
      render(*module, left, right, frames, false, wetL, wetR, 3.0f);  // prefill ignored
    }
    auto module = open();
    module->setSampleRate(48000.0f);
    module->setBlockSize(frames);
    // The outputs start as copies of the prefill, because accumulating changes them in place and
    // the original is needed for the comparison.
    std::vector<float> outL(prefill), outR(prefill);
    std::vector<float> inL(left), inR(right);
    float* in[2] = {inL.data(), inR.data()};
    float* out[2] = {outL.data(), outR.data()};
    module->processAccumulate(in, out, frames);
    for (int32_t i = 0; i < frames; ++i) {
      const std::size_t k = static_cast<std::size_t>(i);
      // The sum matches exactly only if the wet sample is rounded to single precision first and
      // then added, as done here.
      ASSERT_EQ(outL[k], wetL[k] + prefill[k]) << i;
      ASSERT_EQ(outR[k], wetR[k] + prefill[k]) << i;
    }
  }
}

TEST_F(WidenerModuleTest, OneActiveOutputAccumulatesIntoOutputZeroOnly) {
  TestHost::current().setOutputConnected(1, false);
  for (bool mono : {false, true}) {
    SCOPED_TRACE(mono);
    TestHost::current().setInputConnected(1, !mono);
    auto module = open();
    module->setSampleRate(44100.0f);
    module->setBlockSize(4096);
    const std::vector<float> left = noise(4096, 31), right = noise(4096, 32);
    StereoBuffer in(4096), out(4096, 1.0f);
    std::copy(left.begin(), left.end(), in.channel(0));
    std::copy(right.begin(), right.end(), in.channel(1));
    module->processAccumulate(in.pointers(), out.pointers(), 4096);
    EXPECT_TRUE(out.guardsIntact());
    // The buffer behind output 1 is valid, yet it must keep its fill because the pin is not
    // connected.
    EXPECT_EQ(out.samples(1), std::vector<float>(4096, 1.0f));
    // Shows only that something was added; the exact amounts are checked in rules_test.cpp.
    EXPECT_NE(out.samples(0), std::vector<float>(4096, 1.0f));
  }
}

TEST_F(WidenerModuleTest, ReplacingWritesExactlyTheFramesOfTheCall) {
  auto module = open();
  module->setSampleRate(44100.0f);
  StereoBuffer in(1000, 0.25f), out(1000, 9.0f);
  module->processReplace(in.pointers(), out.pointers(), 1000);
  EXPECT_TRUE(out.guardsIntact());
  // Checks every frame, so one left at 9 would be found, while the guards catch writes outside the
  // call's range.
  for (float v : out.samples(0)) ASSERT_NEAR(v, 0.25f, 1e-6);
  // A call of 0 frames writes nothing.
  StereoBuffer untouched(8, 9.0f);
  module->processReplace(in.pointers(), untouched.pointers(), 0);
  EXPECT_EQ(untouched.samples(0), std::vector<float>(8, 9.0f));
}

}  // namespace
