// The ducker as a host sees it: main, the record, the parameter and program
// requests, the capability query, the start of processing and the replacing
// process call, all through the record's entry points.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "effects/ducker/dsp/ducker_parameters.h"
#include "framework/opcodes.h"
#include "framework/plugin_record.h"
#include "tests/support/module_under_test.h"
#include "tests/ducker/signal_buffers.h"

namespace {

constexpr int32_t kDuckerId = 0x4D6F7061;  // 'Mopa'

// The test host is shared by the whole process, so its recorded requests, prepared answers and pin
// masks are put back before each test; otherwise the request counts below would depend on which
// test ran before.
class DuckerModule : public ::testing::Test {
 protected:
  void SetUp() override { TestHost::current().reset(); }
};

// ---------------------------------------------------------------- entry

TEST_F(DuckerModule, MainAsksTheHostVersionWithANullRecordFirst) {
  ModuleUnderTest plugin;
  ASSERT_NE(plugin.record(), nullptr) << plugin.error();
  std::vector<HostRequest> requests = TestHost::current().takeCalls();
  ASSERT_FALSE(requests.empty());
  // The version question reaches the host with no record at all, so a host callback must answer it
  // without looking into one.
  EXPECT_EQ(requests[0].record, nullptr);
  EXPECT_EQ(requests[0].opcode, kHostVersion);
  // Construction asks nothing more.
  EXPECT_EQ(requests.size(), 1u);
}

TEST_F(DuckerModule, MainAnswersNullWhenTheHostVersionIsZero) {
  // The answer has to be in place before the entry is called, because main asks for the version
  // during that call.
  TestHost::current().answer(kHostVersion, 0);
  std::string error;
  PluginMain entry = moduleUnderTestMain(error);
  ASSERT_NE(entry, nullptr) << error;
  EXPECT_EQ(entry(TestHost::callback), nullptr);
  // One request means that main gives up right after the version question.
  EXPECT_EQ(TestHost::current().takeCalls().size(), 1u);
}

TEST_F(DuckerModule, RecordReadsAsTheDuckerReportsIt) {
  ModuleUnderTest plugin;
  ASSERT_NE(plugin.record(), nullptr) << plugin.error();
  const PluginRecord& r = *plugin.record();
  EXPECT_EQ(r.signature, 0x4E757650);
  EXPECT_EQ(r.programCount, 16);
  EXPECT_EQ(r.parameterCount, 6);
  EXPECT_EQ(r.inputCount, 4);
  EXPECT_EQ(r.outputCount, 2);
  EXPECT_EQ(r.flagBits, 0x18u);
  EXPECT_EQ(r.inputOutputRatio, 1.0f);
  EXPECT_EQ(r.pluginId, kDuckerId);
  EXPECT_EQ(r.pluginVersion, 1);
  EXPECT_NE(r.owner, nullptr);
  EXPECT_EQ(r.reserved1, 0);
  EXPECT_EQ(r.reserved2, 0);
  EXPECT_EQ(r.delay, 0);
  EXPECT_EQ(r.realtimeQuality, 0);
  EXPECT_EQ(r.offlineQuality, 0);
  EXPECT_EQ(r.userData, nullptr);
  // The tail is checked byte by byte, so a stray write anywhere in it fails the test.
  for (uint8_t byte : r.reservedTail) EXPECT_EQ(byte, 0);
  EXPECT_NE(r.dispatchEntry, nullptr);
  EXPECT_NE(r.processAccumulateEntry, nullptr);
  EXPECT_NE(r.processReplaceEntry, nullptr);
  EXPECT_NE(r.setParameterEntry, nullptr);
  EXPECT_NE(r.getParameterEntry, nullptr);
  // No editor and no state block.
  EXPECT_EQ(plugin.dispatch(kEditorRectangle), 0);
  void* block = nullptr;
  EXPECT_EQ(plugin.dispatch(kStateSave, 0, 0, &block), 0);
}

// ----------------------------------------------------------- parameters

struct ParameterDefault {
  int32_t index;
  const char* name;
  const char* unit;
  // Compared exactly with the value read back, so it must be the same single-precision number, not
  // a close one.
  float normalized;
  const char* text;
};

TEST_F(DuckerModule, ParametersStartAtTheirDefaults) {
  // The two columns are one setting in two scales: threshold covers -90 to -20 dB, so -90 +
  // 0.7714286 * 70 = -36, and damping covers -60 to 0 dB, so -60 + 0.6666667 * 60 = -20. The times
  // start at 0 and end at 1000, 5000 and 2000 ms, which makes a rise time of 0.2 read 1000.
  const ParameterDefault table[] = {
      {0, "Threshold", "dB", 0.7714286f, "-36.00"}, {1, "Damping", "dB", 0.6666667f, "-20.00"},
      {2, "Fall time", "ms", 0.1f, "100"},          {3, "Rise time", "ms", 0.2f, "1000"},
      {4, "Hold time", "ms", 0.25f, "500"},         {5, "Mix mode", "", 0.0f, "Off"},
  };
  ModuleUnderTest plugin;
  ASSERT_NE(plugin.record(), nullptr) << plugin.error();
  for (const ParameterDefault& row : table) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(plugin.text(kQueryParameterName, row.index), row.name);
    EXPECT_EQ(plugin.text(kQueryParameterUnit, row.index), row.unit);
    EXPECT_EQ(plugin.getParameter(row.index), row.normalized);
    EXPECT_EQ(plugin.text(kQueryParameterText, row.index), row.text);
  }
}

struct Conversion {
  int32_t index;
  float set;       // normalized value the host sends
  float readBack;  // what the host reads back
  const char* text;
};

TEST_F(DuckerModule, NormalizedValuesConvertToPhysicalAndBack) {
  // Dial positions map linearly: threshold 0.5 gives -90 + 0.5 * 70 = -55 dB, and rise time 0.3
  // gives 0.3 * 5000 = 1500 ms. A hold time of 0.0001 is 0.2 ms and shows as 0, while a fall time
  // of 0.0005 is 0.5 ms and shows as 1. Mix mode is a switch with its limit at 0.5, so it reads
  // back 0 or 1 and not the value sent.
  const Conversion table[] = {
      {0, 1.0f, 1.0f, "-20.00"},
      {0, 0.0f, 0.0f, "-90.00"},
      {0, 0.5f, 0.5f, "-55.00"},
      {0, -0.5f, 0.0f, "-90.00"},  // clamped to 0..1 on the way in
      {1, 0.0f, 0.0f, "-60.00"},
      {1, 1.0f, 1.0f, "0.00"},
      {1, 0.25f, 0.25f, "-45.00"},
      {2, 0.0f, 0.0f, "0"},
      {2, 1.0f, 1.0f, "1000"},
      {2, 1.5f, 1.0f, "1000"},
      // 0.0025 s is 2.4999999 ms in double precision but 2.5 in single:
      // the text rounds the single-precision value, halves away from zero.
      {2, 0.0025f, 0.0025f, "3"},
      {2, 0.0005f, 0.0005f, "1"},
      {3, 0.3f, 0.3f, "1500"},
      {3, 0.0f, 0.0f, "0"},
      {3, 1.0f, 1.0f, "5000"},
      {4, 1.0f, 1.0f, "2000"},
      {4, 0.25f, 0.25f, "500"},
      {4, 0.0001f, 0.0001f, "0"},
      {5, 0.5f, 1.0f, "On"},
      {5, 0.49f, 0.0f, "Off"},
      {5, 0.4999999f, 0.0f, "Off"},
      {5, 1.0f, 1.0f, "On"},
      {5, 0.0f, 0.0f, "Off"},
      {5, -0.5f, 0.0f, "Off"},  // clamped to 0
  };
  for (const Conversion& row : table) {
    SCOPED_TRACE(::testing::Message() << "index " << row.index << " value " << row.set);
    // A new module for each row keeps rows independent: a dropped write shows the default, for
    // instance 0.7714286 where the clamped threshold should read 0.
    ModuleUnderTest plugin;
    ASSERT_NE(plugin.record(), nullptr) << plugin.error();
    plugin.setParameter(row.index, row.set);
    EXPECT_EQ(plugin.getParameter(row.index), row.readBack);
    EXPECT_EQ(plugin.text(kQueryParameterText, row.index), row.text);
  }
}

TEST_F(DuckerModule, IndexesOutsideTheTableAreIgnored) {
  ModuleUnderTest plugin;
  ASSERT_NE(plugin.record(), nullptr) << plugin.error();
  // What the text helper returns when the module leaves the buffer alone. Name and value queries
  // must write nothing for a bad index, whereas the unit query does write, namely an empty string.
  const std::string untouched(255, '#');
  // One below the first index, one past the last, and one far outside.
  for (int32_t index : {-1, 6, 1000}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(plugin.getParameter(index), 0.0f);
    EXPECT_EQ(plugin.text(kQueryParameterName, index), untouched);
    EXPECT_EQ(plugin.text(kQueryParameterText, index), untouched);
    EXPECT_EQ(plugin.text(kQueryParameterUnit, index), "");
    plugin.setParameter(index, 0.3f);
    // The shared table converts none either.
    EXPECT_EQ(duckerparameters::toPhysical(index, 0.3), 0.0);
  }
  // Read after the rejected writes, so a 0.3 that landed in one of the six real parameters shows
  // here.
  const char* const defaults[6] = {"-36.00", "-20.00", "100", "1000", "500", "Off"};
  for (int32_t index = 0; index < 6; ++index) {
    EXPECT_EQ(plugin.text(kQueryParameterText, index), defaults[index]);
  }
}

TEST_F(DuckerModule, ValueTextsOfOutOfRangeValuesStayWithinEightCharacters) {
  ModuleUnderTest plugin;
  ASSERT_NE(plugin.record(), nullptr) << plugin.error();
  // Index 5 is left out because mix mode has only the texts On and Off, not a formatted number.
  for (int32_t index = 0; index < 5; ++index) {
    for (float value : {1e30f, -1e30f, INFINITY, NAN}) {
      SCOPED_TRACE(::testing::Message() << "index " << index << " value " << value);
      plugin.setParameter(index, value);
      char buffer[64];
      std::memset(buffer, '#', sizeof(buffer));
      plugin.dispatch(kQueryParameterText, index, 0, buffer);
      // The bounded search returns 64 when there is no terminator, so that case fails the length
      // check instead of reading past the buffer.
      const size_t length = strnlen(buffer, sizeof(buffer));
      EXPECT_LE(length, 8u);
      // Starts behind the terminator: the formatting may use the text and its zero byte and must
      // leave the rest of the host's buffer as it was.
      for (size_t i = length + 1; i < sizeof(buffer); ++i) ASSERT_EQ(buffer[i], '#');
    }
  }
}

// ------------------------------------------------------------- programs

TEST_F(DuckerModule, SixteenProgramsAllNamedInit) {
  ModuleUnderTest plugin;
  ASSERT_NE(plugin.record(), nullptr) << plugin.error();
  EXPECT_EQ(plugin.dispatch(kQueryProgram), 0);
  for (int32_t p = 0; p < 16; ++p) {
    plugin.selectProgram(p);
    EXPECT_EQ(plugin.dispatch(kQueryProgram), p);
    EXPECT_EQ(plugin.text(kQueryProgramName), "Init");
  }
}

TEST_F(DuckerModule, SelectionOutsideTheProgramsIsIgnored) {
  ModuleUnderTest plugin;
  ASSERT_NE(plugin.record(), nullptr) << plugin.error();
  // Program 15 rather than the initial 0, so that a bad selection falling back to program 0 shows.
  // 16 is the first number past the end.
  plugin.selectProgram(15);
  EXPECT_EQ(plugin.dispatch(kQueryProgram), 15);
  for (int32_t p : {16, -1, 1 << 30}) {
    plugin.selectProgram(p);
    EXPECT_EQ(plugin.dispatch(kQueryProgram), 15);
  }
}

TEST_F(DuckerModule, ParametersAndNamesBelongToTheirProgram) {
  ModuleUnderTest plugin;
  ASSERT_NE(plugin.record(), nullptr) << plugin.error();
  plugin.selectProgram(3);
  plugin.setParameter(0, 1.0f);
  plugin.setParameter(5, 1.0f);
  char name[] = "Voice over";
  plugin.dispatch(kRenameProgram, 0, 0, name);

  // Program 4 is looked at between writing program 3 and reading it back, which shows both that
  // the edits stay out of a neighbour and that they survive a change of program.
  plugin.selectProgram(4);
  EXPECT_EQ(plugin.text(kQueryProgramName), "Init");
  EXPECT_EQ(plugin.text(kQueryParameterText, 0), "-36.00");
  EXPECT_EQ(plugin.text(kQueryParameterText, 5), "Off");

  plugin.selectProgram(3);
  EXPECT_EQ(plugin.text(kQueryProgramName), "Voice over");
  EXPECT_EQ(plugin.text(kQueryParameterText, 0), "-20.00");
  EXPECT_EQ(plugin.text(kQueryParameterText, 5), "On");
}

TEST_F(DuckerModule, RenamingCutsANameToThirtyFourCharacters) {
  ModuleUnderTest plugin;
  ASSERT_NE(plugin.record(), nullptr) << plugin.error();
  // The program after a renamed one gets a damping whose every byte is
  // non-zero, so a terminator written past the name field shows.
  const float damping = 0.1234567f;
  // Program 4 follows the renamed program 3 and program 14 precedes the renamed 15, which is the
  // last and has no follower.
  for (int32_t p : {4, 14}) {
    plugin.selectProgram(p);
    plugin.setParameter(1, damping);
  }
  plugin.selectProgram(4);
  // The later comparison uses what the module reads back, not the value written, so rounding in
  // the conversion to dB and back does not matter.
  const float dampingRead = plugin.getParameter(1);
  const std::string exact(34, 'x');
  // 94 characters, of which the first 34 are y and the rest z, so a cut in the wrong place shows
  // as a z or as a missing y.
  const std::string longName = std::string(34, 'y') + std::string(60, 'z');
  for (int32_t p : {3, 15}) {
    SCOPED_TRACE(p);
    plugin.selectProgram(p);
    std::string name = exact;
    // A name of exactly 34 characters is the longest that must survive whole; one character less
    // room would already cut it.
    plugin.dispatch(kRenameProgram, 0, 0, &name[0]);
    EXPECT_EQ(plugin.text(kQueryProgramName), exact);
    name = longName;
    plugin.dispatch(kRenameProgram, 0, 0, &name[0]);

    char buffer[128];
    std::memset(buffer, '#', sizeof(buffer));
    plugin.dispatch(kQueryProgramName, 0, 0, buffer);
    EXPECT_EQ(std::string(buffer), std::string(34, 'y'));
    // The 34 characters fill positions 0 to 33 and the terminator is at 34, so position 35 is the
    // first that must keep its filler.
    for (size_t i = 35; i < sizeof(buffer); ++i) ASSERT_EQ(buffer[i], '#');
  }
  // The neighbours of the renamed programs keep their names and values.
  for (int32_t p : {2, 4, 14}) {
    SCOPED_TRACE(p);
    plugin.selectProgram(p);
    EXPECT_EQ(plugin.text(kQueryProgramName), "Init");
    EXPECT_EQ(plugin.getParameter(0), 0.7714286f);
    // Program 2 was not edited and still has the default damping; 4 and 14 have the value written
    // above.
    EXPECT_EQ(plugin.getParameter(1), p == 2 ? 0.6666667f : dampingRead);
  }
  plugin.selectProgram(3);
  char empty[] = "";
  plugin.dispatch(kRenameProgram, 0, 0, empty);
  // An empty name is a valid name and does not bring back "Init".
  EXPECT_EQ(plugin.text(kQueryProgramName), "");
}

// --------------------------------------------------------- capabilities

TEST_F(DuckerModule, CapabilityAnswers) {
  struct Row {
    const char* word;
    int32_t answer;
  };
  // The match is exact: a change of case, a trailing space, a shortened word and the empty string
  // are each answered with 0.
  const Row table[] = {
      {"4in2out", 1},  {"plugAsChannelInsert", 1}, {"4in4out", 0},
      {"2in2out", 0},  {"plugaschannelinsert", 0}, {"PlugAsChannelInsert", 0},
      {"4in2out ", 0}, {"4in2", 0},                {"plugAsSend", 0},
      {"offline", 0},  {"", 0},                    {"receiveNuvEvents", 0},
  };
  ModuleUnderTest plugin;
  ASSERT_NE(plugin.record(), nullptr) << plugin.error();
  for (const Row& row : table) {
    // A copy, because the request takes a pointer to writable text. For the empty word, &word[0]
    // points at the terminator, so the module still gets a valid string.
    std::string word = row.word;
    EXPECT_EQ(plugin.dispatch(kCapabilityQuery, 0, 0, &word[0]), row.answer) << '"' << row.word
                                                                               << '"';
  }
}

// ---------------------------------------------------------------- start

TEST_F(DuckerModule, StartAsksForTheRateThenThePinsInOrder) {
  struct PinQuery {
    int32_t pin;
    int32_t direction;  // 0 input, 1 output
  };
  struct Row {
    // Bit n stands for pin n; a set bit makes the host report that pin as unconnected.
    uint32_t unconnectedInputs;
    uint32_t unconnectedOutputs;
    std::vector<PinQuery> queries;
  };
  // Output 1, input 1 and input 3 are asked about in each row. Input 2 follows only when input 3
  // is unconnected, since a connected right key already means a stereo key. The answers for output
  // 1 and input 1 do not change the sequence, as the third row shows.
  const Row table[] = {
      {0, 0, {{1, 1}, {1, 0}, {3, 0}}},
      {1u << 3, 0, {{1, 1}, {1, 0}, {3, 0}, {2, 0}}},
      {(1u << 3) | (1u << 2), 1u << 1, {{1, 1}, {1, 0}, {3, 0}, {2, 0}}},
      {1u << 2, 0, {{1, 1}, {1, 0}, {3, 0}}},  // pin 2 is not asked when 3 is connected
  };
  for (const Row& row : table) {
    ModuleUnderTest plugin;
    ASSERT_NE(plugin.record(), nullptr) << plugin.error();
    TestHost::current().setUnconnectedPins(row.unconnectedInputs, row.unconnectedOutputs);
    TestHost::current().answer(kSampleRateRequest, 96000);  // not used: the rate set before counts
    // Drops the version request made during construction, so the counts below cover the start
    // alone.
    TestHost::current().takeCalls();
    // 5 instead of 1: any value other than 0 is meant to count as a start.
    plugin.dispatch(kProcessingSwitch, 0, 5);
    std::vector<HostRequest> requests = TestHost::current().takeCalls();
    // One more than the pin queries, for the rate request in front. The assertion must stop the
    // test on a mismatch because the loop below indexes up to this size.
    ASSERT_EQ(requests.size(), row.queries.size() + 1);
    EXPECT_EQ(requests[0].opcode, kSampleRateRequest);
    EXPECT_NE(requests[0].record, nullptr);
    for (size_t i = 0; i < row.queries.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(requests[i + 1].opcode, kPinConnection);
      EXPECT_EQ(requests[i + 1].index, row.queries[i].pin);
      EXPECT_EQ(requests[i + 1].value, row.queries[i].direction);
    }
    // Stopping asks nothing.
    plugin.dispatch(kProcessingSwitch, 0, 0);
    // The start's requests were already taken, so whatever is found here would come from the stop.
    EXPECT_TRUE(TestHost::current().takeCalls().empty());
  }
}

// ----------------------------------------------------------- processing

struct Configuration {
  // Programme and outputs have 1 or 2 channels, the key 0 to 2. With one channel it is the left
  // one: pin 0 for the programme and the outputs, pin 2 for the key.
  int32_t mainChannels;
  int32_t outputChannels;
  int32_t keyChannels;
  bool mix;
};

// Runs one block through a module started with the pins of `config`. The
// key is loud from the first frame and the fall time is 0, so the whole
// block is ducked to the floor (0.1 with the default damping) whenever a
// key is connected. Unconnected inputs hold NaN, so reading one shows; an
// unconnected right output holds a marker that must stay.
void checkConfiguration(const Configuration& config, float rate) {
  SCOPED_TRACE(::testing::Message() << "programme " << config.mainChannels << ", outputs "
                                    << config.outputChannels << ", key " << config.keyChannels
                                    << (config.mix ? ", mix" : ""));
  TestHost::current().reset();
  // A mono programme with a mono key, for example, gives input mask 0b1010: pins 1 and 3
  // unconnected. The masks must be set before the start, which is when the module asks for them.
  TestHost::current().setUnconnectedPins(((config.mainChannels == 1 ? 1u << 1 : 0u) |
                                          (config.keyChannels < 2 ? 1u << 3 : 0u) |
                                          (config.keyChannels < 1 ? 1u << 2 : 0u)),
                                         config.outputChannels == 1 ? 1u << 1 : 0u);

  ModuleUnderTest plugin;
  ASSERT_NE(plugin.record(), nullptr) << plugin.error();
  plugin.setParameter(2, 0.0f);
  plugin.setParameter(5, config.mix ? 1.0f : 0.0f);
  plugin.start(rate);

  // An odd count, so a loop that handled frames in groups would have a remainder to deal with.
  const int32_t frames = 511;
  const float unwritten = 4242.5f;
  // The seed differs for each channel layout, 222 or 121 for instance, but not for the mix
  // setting, so both mix runs of a layout see the same signal and a failure can be repeated.
  TestSignal signal(config.mainChannels * 100 + config.outputChannels * 10 + config.keyChannels);
  ChannelBuffer in[4];
  for (int32_t k = 0; k < 4; ++k) in[k].reset(frames, markerNaN());
  for (int32_t i = 0; i < frames; ++i) {
    in[0][i] = signal.next(-1.0f, 1.0f);
    if (config.mainChannels == 2) in[1][i] = signal.next(-1.0f, 1.0f);
    // At least 0.5 in magnitude, about -6 dB, is far above the default threshold of -36 dB. The
    // random sign means the level has to be taken from the magnitude.
    if (config.keyChannels >= 1) in[2][i] = signal.signedMagnitude(0.5f, 1.0f);
    if (config.keyChannels == 2) in[3][i] = signal.signedMagnitude(0.5f, 1.0f);
  }
  ChannelBuffer out[2] = {ChannelBuffer(frames, markerNaN()),
                          ChannelBuffer(frames, config.outputChannels == 2 ? markerNaN()
                                                                           : unwritten)};
  float* inputs[4] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
  float* outputs[2] = {out[0].data(), out[1].data()};
  plugin.processReplace(inputs, outputs, frames);

  // The floor is the single-precision 0.1 widened to double, about 0.1000000015, not the double
  // 0.1. The comparison is bit for bit, so the difference can matter.
  const double gain = config.keyChannels > 0 ? static_cast<double>(0.1f) : 1.0;
  // Without a key there is nothing to add, even in mix mode; adding an unconnected key input would
  // carry its NaN into the output.
  const bool addKey = config.mix && config.keyChannels > 0;
  for (int32_t i = 0; i < frames; ++i) {
    SCOPED_TRACE(i);
    // The order of rounding is part of the expectation: multiply in double, round to single, then
    // add the key in single precision. Another order could change the last bit.
    float left = static_cast<float>(static_cast<double>(in[0][i]) * gain);
    if (addKey) {
      left += in[2][i];
      // With a single output both key channels go into it, left first and then right. With two
      // outputs each gets its own key channel.
      if (config.keyChannels == 2 && config.outputChannels == 1) left += in[3][i];
    }
    ASSERT_TRUE(sameBits(out[0][i], left)) << out[0][i] << " expected " << left;
    if (config.outputChannels == 2) {
      // A mono programme feeds both outputs, and so does a mono key below.
      const float source = config.mainChannels == 2 ? in[1][i] : in[0][i];
      float right = static_cast<float>(static_cast<double>(source) * gain);
      if (addKey) right += config.keyChannels == 2 ? in[3][i] : in[2][i];
      ASSERT_TRUE(sameBits(out[1][i], right)) << out[1][i] << " expected " << right;
    }
  }
  if (config.outputChannels == 1) {
    EXPECT_TRUE(out[1].allBits(unwritten));
  }
  for (auto& buffer : in) EXPECT_TRUE(buffer.guardIntact());
  for (auto& buffer : out) EXPECT_TRUE(buffer.guardIntact());
}

TEST_F(DuckerModule, EveryChannelConfigurationWithAndWithoutMixMode) {
  // 2 programme layouts, 2 output layouts, 3 key layouts and 2 mix settings make 24 runs, each
  // with a new module.
  for (int32_t main = 1; main <= 2; ++main) {
    for (int32_t outputs = 1; outputs <= 2; ++outputs) {
      for (int32_t keys = 0; keys <= 2; ++keys) {
        for (bool mix : {false, true}) checkConfiguration({main, outputs, keys, mix}, 44100.0f);
      }
    }
  }
}

TEST_F(DuckerModule, RateIsTheOneSetBeforeTheStart) {
  // A fractional rate is truncated; the ducking still starts in frame 0.
  checkConfiguration({2, 2, 2, true}, 48000.9f);
  checkConfiguration({1, 2, 1, false}, 8000.0f);
}

TEST_F(DuckerModule, AccumulatingProcessLeavesTheOutputsAlone) {
  ModuleUnderTest plugin;
  ASSERT_NE(plugin.record(), nullptr) << plugin.error();
  // With mix mode on and a loud key, a replacing call would have plenty to write. The outputs
  // start at two different non-zero values, so overwriting, adding and clearing would each show.
  plugin.setParameter(5, 1.0f);
  plugin.start();
  const int32_t frames = 64;
  ChannelBuffer in[4] = {ChannelBuffer(frames, 0.5f), ChannelBuffer(frames, 0.5f),
                         ChannelBuffer(frames, 0.9f), ChannelBuffer(frames, 0.9f)};
  ChannelBuffer out[2] = {ChannelBuffer(frames, 0.25f), ChannelBuffer(frames, -0.75f)};
  float* inputs[4] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
  float* outputs[2] = {out[0].data(), out[1].data()};
  plugin.processAccumulate(inputs, outputs, frames);
  EXPECT_TRUE(out[0].allBits(0.25f));
  EXPECT_TRUE(out[1].allBits(-0.75f));
  EXPECT_TRUE(out[0].guardIntact());
  EXPECT_TRUE(out[1].guardIntact());
}

TEST_F(DuckerModule, SilenceBeforeTheFirstStartAndNothingWrittenForNoFrames) {
  ModuleUnderTest plugin;
  ASSERT_NE(plugin.record(), nullptr) << plugin.error();
  const int32_t frames = 32;
  ChannelBuffer in[4] = {ChannelBuffer(frames, 0.5f), ChannelBuffer(frames, 0.5f),
                         ChannelBuffer(frames, 0.9f), ChannelBuffer(frames, 0.9f)};
  ChannelBuffer out[2] = {ChannelBuffer(frames, markerNaN()), ChannelBuffer(frames, markerNaN())};
  float* inputs[4] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
  float* outputs[2] = {out[0].data(), out[1].data()};
  plugin.processReplace(inputs, outputs, frames);
  // Before a start the module writes zeros: it neither passes the programme through nor leaves the
  // buffer unwritten, as the NaN it held would reveal.
  EXPECT_TRUE(out[0].allBits(0.0f));
  EXPECT_TRUE(out[1].allBits(0.0f));

  out[0].reset(frames, markerNaN());
  out[1].reset(frames, markerNaN());
  plugin.setParameter(5, 1.0f);
  // Started and in mix mode, the module would now write real output, so only the frame count can
  // keep the markers in place.
  plugin.start();
  // Negative counts must behave like 0. Taken as an unsigned number, -2048 would become 4294965248
  // frames.
  for (int32_t count : {0, -1, -2048}) {
    plugin.processReplace(inputs, outputs, count);
    EXPECT_TRUE(out[0].allBits(markerNaN()));
    EXPECT_TRUE(out[1].allBits(markerNaN()));
  }
  // Null channel pointers are fine when nothing is to be done.
  float* none[4] = {nullptr, nullptr, nullptr, nullptr};
  plugin.processReplace(none, none, 0);
  for (auto& buffer : out) EXPECT_TRUE(buffer.guardIntact());
}

// Ducks with the defaults, lets the key fall silent, and processes into the
// hold (which lasts until about 25400 frames after the key stopped). Answers
// the output of the next `frames` frames for a programme of 1.0, after
// `change` ran at the point in the hold.
std::vector<float> outputAfterHoldChange(void (*change)(ModuleUnderTest&), int32_t frames) {
  ModuleUnderTest plugin;
  // ASSERT_NE works only in functions returning void, so the failure is recorded here and an empty
  // vector returned, which the callers catch by checking the size.
  EXPECT_NE(plugin.record(), nullptr) << plugin.error();
  if (plugin.record() == nullptr) return {};
  plugin.start();
  const int32_t block = 2000;
  ChannelBuffer in[4] = {ChannelBuffer(block, 1.0f), ChannelBuffer(block, 1.0f),
                         ChannelBuffer(block, 0.5f), ChannelBuffer(block, 0.5f)};
  ChannelBuffer out[2] = {ChannelBuffer(block), ChannelBuffer(block)};
  float* inputs[4] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
  float* outputs[2] = {out[0].data(), out[1].data()};
  // 8000 frames with a key of about -6 dB. The default fall time of 100 ms is 4410 frames at 44100
  // Hz, so the last block lies wholly on the floor, and with a programme of 1.0 the output is the
  // gain itself.
  for (int32_t b = 0; b < 4; ++b) plugin.processReplace(inputs, outputs, block);
  EXPECT_TRUE(out[0].allBits(0.1f));
  in[2].reset(block, 0.0f);
  in[3].reset(block, 0.0f);
  // 12000 frames of silent key, about halfway to the end of the hold, so the gain is still on the
  // floor.
  for (int32_t b = 0; b < 6; ++b) plugin.processReplace(inputs, outputs, block);
  EXPECT_TRUE(out[0].allBits(0.1f));
  if (change != nullptr) change(plugin);
  // `frames` must not exceed the 2000 frames the buffers hold.
  plugin.processReplace(inputs, outputs, frames);
  return std::vector<float>(out[0].data(), out[0].data() + frames);
}

TEST_F(DuckerModule, AParameterChangeDuringAHoldEndsIt) {
  const int32_t frames = 100;
  // The control run: with no change the gain stays on the floor for these 100 frames, so a rise in
  // the runs below comes from the request.
  const std::vector<float> held = outputAfterHoldChange(nullptr, frames);
  ASSERT_EQ(held.size(), static_cast<size_t>(frames));
  for (float sample : held) EXPECT_EQ(sample, 0.1f);

  // None of the three alters a setting: the threshold gets its present value, index 6 does not
  // exist, and program 0 is already selected. The request itself ends the hold, not a new value.
  void (*changes[])(ModuleUnderTest&) = {
      [](ModuleUnderTest& plugin) { plugin.setParameter(0, 0.7714286f); },  // the same threshold
      [](ModuleUnderTest& plugin) { plugin.setParameter(6, 0.3f); },        // no such parameter
      [](ModuleUnderTest& plugin) { plugin.selectProgram(0); },
  };
  // The default rise time of 1000 ms is 44100 frames, in which the gain climbs from 0.1 to 1 in a
  // straight line: 0.9 / 44100, about 0.0000204 per frame.
  const double riseStep = (1.0 - std::pow(10.0, -1.0)) / 44100.0;
  for (auto change : changes) {
    const std::vector<float> rising = outputAfterHoldChange(change, frames);
    ASSERT_EQ(rising.size(), static_cast<size_t>(frames));
    // The rise begins in the first frame after the request, which already gives about 0.1000204.
    EXPECT_EQ(rising[0], static_cast<float>(static_cast<double>(0.1f) + riseStep));
    for (int32_t i = 1; i < frames; ++i) {
      // Neighbouring single-precision values near 0.1 lie about 7.5e-9 apart, so differences of
      // samples carry rounding. The tolerance leaves room for that and is still only about half a
      // percent of a step.
      EXPECT_NEAR(rising[i] - rising[i - 1], riseStep, 1e-7) << i;
    }
  }
}

}  // namespace
