// plughost against real DLLs under Wine: the info command, the host
// callback, refused modules, and offline processing of WAV files. The gain
// test module (tests/plughost/modules) reports in its output what the host did.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "framework/opcodes.h"
#include "plughost/core/module_library.h"
#include "plughost/core/plugin_host.h"
#include "plughost/core/prepared_module.h"
#include "plughost/core/wav_file.h"
#include "tests/plughost/host_test_support.h"
#include "tests/plughost/modules/gain_module.h"
#include "tests/plughost/wav_bytes.h"

using namespace hosttest;
using namespace wavbytes;

namespace {

const std::string kGain = modulePath("hostgain.dll");
const std::string kNoMain = modulePath("hostnomain.dll");

// Line ends are dropped. A final line without one still counts, a trailing line end adds no empty
// entry, and empty text gives an empty list.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) result.push_back(line);
  return result;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
// Searching backwards from position 0 can match only at the very start, so the rest of the text is
// not scanned.
bool startsWith(const std::string& text, const std::string& part) { return text.rfind(part, 0) == 0; }

// An error is one line naming the problem, and nothing on standard output
// besides what the command printed before it failed.
void expectOneLineError(const HostRun& run, int status, const std::string& part) {
  // These are EXPECTs so that one failing run reports its status and its message together.
  EXPECT_EQ(run.status, status);
  EXPECT_TRUE(startsWith(run.err, "plughost: ")) << run.err;
  EXPECT_TRUE(contains(run.err, part)) << run.err;
  // One line end in total, which is also the last character, means the message is exactly one
  // complete line.
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_EQ(run.err.back(), '\n');
}

// The result is indexed by channel, then frame, so `out[1][0]` is the first sample of the second
// channel. `format` may be left out when only the samples matter.
std::vector<std::vector<float>> readWav(const std::string& path, WavFormat* format = nullptr) {
  WavReader reader;
  EXPECT_TRUE(reader.open(path)) << path << ": " << reader.error();
  std::vector<std::vector<float>> channels(reader.format().channels, std::vector<float>(reader.frames()));
  std::vector<float*> pointers;
  // The pointers are taken once `channels` has its final size; growing it afterwards could move
  // the vectors they point into.
  for (auto& c : channels) pointers.push_back(c.data());
  uint32_t done = 0;
  EXPECT_TRUE(reader.read(pointers.data(), reader.frames(), done));
  if (format != nullptr) *format = reader.format();
  return channels;
}

// ---- info ----

TEST(InfoTest, ShowsTheRecordParametersProgramsCapabilitiesAndEditor) {
  const HostRun run = runHost({"info", kGain});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  for (const char* line : {"signature        0x4E757650 'NuvP'", "pluginId         0x48476169 'HGai'",
                           "pluginVersion    3", "programCount     2", "parameterCount   1",
                           "inputCount       4", "outputCount      4",
                           "flagBits         0x00000030 (replacing stateBlocks)", "delay            7",
                           "realtimeQuality  0", "offlineQuality   0", "inputOutputRatio 1",
                           "reserved1        0", "reserved2        0", "userData         0x00000000",
                           "reservedTail     all zero",
                           "entries          dispatch processAccumulate setParameter getParameter processReplace",
                           "identity         0x4E764566 'NvEf'", "parameters       1",
                           "  0 name \"Gain\" unit \"x\" text \"1.000\" value 0.5",
                           "    from \"0.000\" at 0 to \"2.000\" at 1, default \"1.000\"",
                           "programs         2 (current 0)", "  0 \"Unity\"", "  1 \"Quiet\"",
                           "  4in4out                1", "editor           no"}) {
    // The added line end pins down the end of each value: "parameterCount   1" would otherwise
    // also be found in a line that says 10.
    EXPECT_TRUE(contains(run.out, std::string(line) + "\n")) << line << "\n" << run.out;
  }
  // All 25 capability words, only one of them answered 1 by this module.
  const std::vector<std::string> all = lines(run.out);
  const auto start = std::find(all.begin(), all.end(), "capabilities");
  ASSERT_NE(start, all.end());
  // The heading plus 25 entries makes 26 lines. This must hold before the loop runs to `start +
  // 26` and `start[25]` is read.
  ASSERT_GE(all.end() - start, 26);
  int ones = 0;
  for (auto line = start + 1; line != start + 26; ++line) {
    ASSERT_TRUE(startsWith(*line, "  ")) << *line;
    // The answer is the last character of the line, and the comparison adds 1 or 0 to the count.
    ones += line->back() == '1';
  }
  EXPECT_EQ(ones, 1);
  // Checking the first and the last entry by name shows that the 25 lines counted are the whole
  // list and start where expected.
  EXPECT_EQ(start[1], "  sendNuvEvents          0");
  EXPECT_EQ(start[25], "  conformsToWindowRules  0");
}

TEST(InfoTest, TraceShowsEachRequestWhenItHappens) {
  const HostRun run = runHost({"info", "--trace", kGain});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> all = lines(run.out);
  ASSERT_FALSE(all.empty());
  // The version request comes from `main`, before any record exists and
  // before anything is printed.
  EXPECT_TRUE(startsWith(all[0], "trace: host opcode 1 (HostVersion) index 0 value 0 ")) << all[0];
  EXPECT_TRUE(contains(all[0], "record null -> 2400")) << all[0];
  // The module's own line comes right after the version request, so the info text starts only once
  // `main` has been called.
  EXPECT_TRUE(startsWith(all[1], "module ")) << all[1];
  // Without --trace nothing is traced.
  EXPECT_FALSE(contains(runHost({"info", kGain}).out, "trace:"));
}

TEST(InfoTest, ShowsTheFrameworkTestModule) {
#ifdef HOST_TEST_FRAMEWORK_MODULE
  // The path comes from the build through a macro; a build without that module takes the skipping
  // branch instead.
  const HostRun run = runHost({"info", "--trace", buildPath(HOST_TEST_FRAMEWORK_MODULE)});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "record null -> 2400")) << run.out;
  EXPECT_TRUE(contains(run.out, "pluginId         0x4E6F4566 'NoEf'\n")) << run.out;
  EXPECT_TRUE(contains(run.out, "inputCount       1\n")) << run.out;
  EXPECT_TRUE(contains(run.out, "outputCount      2\n")) << run.out;
  // Answered 0 as the host version, this module's `main` hands back no record, which the host
  // reports as a module it cannot use.
  const HostRun refused = runHost({"info", "--host-version", "0", buildPath(HOST_TEST_FRAMEWORK_MODULE)});
  expectOneLineError(refused, 3, "main answered no plug-in record");
#else
  GTEST_SKIP() << "the framework's test module is not part of this build";
#endif
}

// ---- modules the host refuses ----

TEST(RefusedModuleTest, EachGetsAOneLineReason) {
  const std::string dir = scratchDirectory("refused");
  // Plain text has no "MZ" at its start, so this file fails at the first check of the image.
  ASSERT_TRUE(writeFile(dir + "x.dll", Bytes{'j', 'u', 's', 't', ' ', 't', 'e', 'x', 't', '\n'}));
  // A 64-bit image header: MZ stub, PE signature, x86-64 machine, PE32+ magic.
  Bytes wide(64, 0);
  wide[0] = 'M';
  wide[1] = 'Z';
  // Offset 0x3C of the stub holds the position of the PE signature. 64 is the end of the stub,
  // exactly where `header` is appended below.
  wide[0x3C] = 64;
  // The 26 bytes are the signature (4), the file header (20) and the first field of the optional
  // header (2). Numbers are little-endian: 0x64, 0x86 reads as machine 0x8664, and 0x0B, 0x02 as
  // 0x020B, the 64-bit format.
  const uint8_t header[] = {'P', 'E', 0, 0, 0x64, 0x86, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                            0,   0,   0, 0, 0xF0, 0,    0x22, 0x20, 0x0B, 0x02};
  wide.insert(wide.end(), header, header + sizeof(header));
  // Zero padding keeps the file from ending straight after the last field that matters here.
  wide.resize(512, 0);
  ASSERT_TRUE(writeFile(dir + "wide.dll", wide));
  // The running test program serves as a genuine Windows image that is not a DLL, which separates
  // that refusal from the one for a broken header.
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);

  // Status 3 goes with a file or module that cannot be used, status 2 with a command that does not
  // fit, such as an unknown option or an editor the module lacks. The last case names two unusable
  // files and expects the complaint about the WAV file, so inputs are opened before the module.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string error;
  } cases[] = {
      {{"info", dir + "missing.dll"}, 3, "missing.dll: no such file"},
      {{"info", dir + "x.dll"}, 3, "x.dll: not a Windows DLL (no MZ header)"},
      {{"info", dir + "wide.dll"}, 3, "wide.dll: not a 32-bit Windows DLL (machine 0x8664, 64-bit x86-64)"},
      {{"info", self}, 3, "not a DLL (a Windows program)"},
      {{"info", kNoMain}, 3, "hostnomain.dll: the DLL exports no function 'main'"},
      {{"info", modulePath("hostrefuse.dll")}, 3, "hostrefuse.dll: cannot load the DLL: its start-up code refused to load"},
      {{"info", modulePath("hostnodispatch.dll")}, 3, "hostnodispatch.dll: the plug-in record has no dispatch entry"},
      {{"info", "--host-version", "0", kGain},
       3,
       "main answered no plug-in record (the host answered 0 to the version request)"},
      {{"info", kGain, "--frobnicate"}, 2, "unknown option: --frobnicate"},
      {{"editor", kGain}, 2, "hostgain.dll: the module has no editor"},
      {{"process", dir + "x.dll", "--in", dir + "none.wav", "--out", dir + "o.wav"}, 3, "none.wav: cannot open"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const HostRun run = runHost(c.args);
    expectOneLineError(run, c.status, c.error);
    // The refusals come before any output, so a script reading standard output gets nothing
    // instead of half a report.
    EXPECT_EQ(run.out, "");
  }
}

// ---- the host callback, through plughost_core ----

TEST(PluginHostTest, AnswersVersionAndPinsAndKeepsTheRequests) {
  PluginHost host;
  std::string error;
  ASSERT_TRUE(host.load(kGain, error)) << error;
  // `seen` is a copy of its own, so clearing the host's list later does not change what is
  // examined here.
  std::vector<HostRequest> seen = host.requests();
  ASSERT_EQ(seen.size(), 1u);
  // The request arrives while `main` is still running, when there is no record yet to pass along.
  EXPECT_EQ(seen[0].record, nullptr);
  EXPECT_EQ(seen[0].opcode, kHostVersion);
  EXPECT_EQ(seen[0].answer, 2400);

  // One input and all outputs connected: the module asks pins 0-3 as inputs
  // (value 0), then 0-3 as outputs (value 1), when processing starts.
  host.clearRequests();
  host.setConnectedPins(1, 4);
  // The module asks its questions from inside this call, so the complete list is there when
  // `dispatch` returns.
  host.dispatch(kProcessingSwitch, 0, 1);
  seen = host.requests();
  ASSERT_EQ(seen.size(), 8u);
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    // Unlike the version request during loading, these come from a module whose record exists, and
    // they have to carry that very record.
    EXPECT_EQ(seen[i].record, host.record());
    EXPECT_EQ(seen[i].opcode, kPinConnection);
    // The eight requests are two runs of four: i = 5 is pin 5 % 4 = 1 with value 5 / 4 = 1, that
    // is output 1.
    EXPECT_EQ(seen[i].index, i % 4);
    EXPECT_EQ(seen[i].value, i / 4);
    // The module reads 0 as connected.
    EXPECT_EQ(seen[i].answer, i == 0 || i >= 4 ? 0 : 1);
  }
}

TEST(PluginHostTest, EveryPinIsConnectedUntilTheCountsAreSet) {
  PluginHost host;
  std::string error;
  ASSERT_TRUE(host.load(kGain, error)) << error;
  // Drops the version request left over from loading, so that the count of 8 below covers the pin
  // questions alone.
  host.clearRequests();
  host.dispatch(kProcessingSwitch, 0, 1);
  const std::vector<HostRequest> seen = host.requests();
  ASSERT_EQ(seen.size(), 8u);
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].opcode, kPinConnection);
    EXPECT_EQ(seen[i].answer, 0);
  }
}

TEST(PluginHostTest, ASystemMessageEndsAOneLineError) {
  // Line ends, blanks and full stops are removed from the end only, so "Two. Sentences." keeps its
  // inner stop. When nothing remains, a fixed phrase stands in, so the error line never ends in an
  // empty clause.
  const struct {
    const char* message;
    const char* clause;
  } cases[] = {
      {"Access is denied.\r\n", "Access is denied"},
      {"Access is denied. \r\n", "Access is denied"},
      {"Not enough memory.  ", "Not enough memory"},
      {"Two. Sentences. \n", "Two. Sentences"},
      {"plain", "plain"},
      {" . \r\n", "the system gave no reason"},
      {"", "the system gave no reason"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    char text[256] = {0};
    std::strcpy(text, c.message);
    // The length is passed separately and does not count the terminating zero.
    EXPECT_EQ(messageClause(text, static_cast<unsigned long>(std::strlen(c.message))), c.clause);
  }
}

TEST(PluginHostTest, ProcessEntriesAreThereOnlyWhenTheRecordHasThem) {
  // A host that has loaded nothing must answer too, and without a record the answer is no for both
  // entries.
  PluginHost empty;
  EXPECT_FALSE(empty.hasProcessReplace());
  EXPECT_FALSE(empty.hasProcessAccumulate());
  PluginHost host;
  std::string error;
  ASSERT_TRUE(host.load(kGain, error)) << error;
  EXPECT_TRUE(host.hasProcessReplace());
  EXPECT_TRUE(host.hasProcessAccumulate());
  // The gain module's record with one entry taken out at a time.
  PluginRecord* record = host.record();
  // The entries are saved because the record is the loaded module's live one and is needed intact
  // when the host closes it.
  const auto replace = record->processReplaceEntry;
  const auto accumulate = record->processAccumulateEntry;
  record->processReplaceEntry = nullptr;
  // The answer changes with the record, so the host has to look at the entry on each call and not
  // remember what it saw at load time.
  EXPECT_FALSE(host.hasProcessReplace());
  EXPECT_TRUE(host.hasProcessAccumulate());
  record->processReplaceEntry = replace;
  record->processAccumulateEntry = nullptr;
  EXPECT_TRUE(host.hasProcessReplace());
  EXPECT_FALSE(host.hasProcessAccumulate());
  record->processAccumulateEntry = accumulate;
}

// The table covers the edges: 1024 pins a side pass and 1025 do not, at least one output is
// required, and the least number of inputs is up to the caller. No inputs at all is accepted with
// a minimum of 0 and refused with 1.
TEST(PreparedModuleTest, PinCountsAreCheckedBeforeBuffersAreSized) {
  // The gain module's record with other counts written into it: the host
  // must check whatever a record reports.
  const struct {
    int32_t inputs;
    int32_t outputs;
    int32_t leastInputs;
    bool accepted;
  } cases[] = {
      {4, 4, 1, true},      {1024, 1024, 1, true}, {0, 1, 0, true},      {1025, 4, 1, false},
      {4, 1025, 1, false},  {4, 0, 1, false},      {4, -1, 1, false},    {0, 4, 1, false},
      {1, 4, 2, false},     {-1, 4, 0, false},     {2, 2, 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.inputs << " in, " << c.outputs << " out, at least " << c.leastInputs);
    // A new module for each case, so no case depends on counts left by the one before.
    PreparedModule module;
    std::string error;
    ASSERT_TRUE(module.host().load(kGain, error)) << error;
    module.record()->inputCount = c.inputs;
    module.record()->outputCount = c.outputs;
    // The name is only the label that starts the error text; it need not match the path the module
    // was loaded from.
    EXPECT_EQ(module.checkPins("gain.dll", c.leastInputs, error), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(error, "gain.dll: the module reports " + std::to_string(c.inputs) + " inputs and " +
                           std::to_string(c.outputs) + " outputs");
    }
    // Back to its own counts before the module closes.
    module.record()->inputCount = 4;
    module.record()->outputCount = 4;
  }
}

TEST(PluginHostTest, TwoHostsEachHearTheirOwnModule) {
  PluginHost first;
  PluginHost second;
  std::string error;
  // The version has to be set before `load`, because the module asks for it from `main` while
  // loading.
  first.setHostVersion(7);
  ASSERT_TRUE(first.load(kGain, error)) << error;
  ASSERT_TRUE(second.load(kGain, error)) << error;
  // Loading the same file twice must give two separate records, otherwise the requests could not
  // be told apart.
  ASSERT_NE(first.record(), second.record());
  first.clearRequests();
  second.clearRequests();
  // The two hosts get different pin counts so that the answer to the first question shows which
  // one replied: 0 (connected) from `first`, 1 from `second`.
  first.setConnectedPins(4, 4);
  second.setConnectedPins(0, 4);
  second.dispatch(kProcessingSwitch, 0, 1);
  EXPECT_EQ(first.requests().size(), 0u);
  ASSERT_EQ(second.requests().size(), 8u);
  EXPECT_EQ(second.requests()[0].answer, 1);
  first.dispatch(kProcessingSwitch, 0, 1);
  ASSERT_EQ(first.requests().size(), 8u);
  EXPECT_EQ(first.requests()[0].answer, 0);
  // Checked again after `first` has run: its eight requests must not have been added to the other
  // host's list.
  EXPECT_EQ(second.requests().size(), 8u);
}

TEST(PluginHostTest, TextRequestsStayWithinTheHostsBuffer) {
  PluginHost host;
  std::string error;
  ASSERT_TRUE(host.load(kGain, error)) << error;
  // A name as long as the module's field takes, read back cut to its 31
  // characters.
  char name[64];
  // Fills 63 characters plus the terminator, twice what the host's text request returns, so the
  // cut at 31 is really exercised.
  std::memset(name, 'n', sizeof(name));
  name[63] = '\0';
  host.dispatch(kRenameProgram, 0, 0, name);
  EXPECT_EQ(host.text(kQueryProgramName), std::string(31, 'n'));
  EXPECT_EQ(host.text(kQueryParameterName, 0), "Gain");
  // The module has only parameter 0. Asking for another must give empty text, not what the
  // previous request left behind.
  EXPECT_EQ(host.text(kQueryParameterName, 5), "");
}

// ---- processing ----

class ProcessTest : public ::testing::Test {
 protected:
  // The directory is named after the running test, so files with common names like "in.wav" do not
  // mix between tests.
  void SetUp() override { dir = scratchDirectory(::testing::UnitTest::GetInstance()->current_test_info()->name()); }

  std::string file(const std::string& name) { return dir + name; }

  // `interleaved` alternates left and right, so {16384, -8192} is a single frame of 0.5 and -0.25.
  // The return value is the full path of the file.
  std::string stereo16(const std::string& name, const std::vector<int32_t>& interleaved) {
    Format f;
    f.channels = 2;
    EXPECT_TRUE(writeFile(file(name), wav(f, pcmData(interleaved, 16))));
    return file(name);
  }

  HostRun process(std::vector<std::string> extra) {
    std::vector<std::string> args = {"process", kGain};
    args.insert(args.end(), extra.begin(), extra.end());
    return runHost(args);
  }

  std::string dir;
};

TEST_F(ProcessTest, ReadsEveryEncodingAndFillsTheInputsInOrder) {
  // Sample values on the 16-bit grid read the same from every encoding.
  const std::vector<float> a = {0.5f, -0.25f, 0.125f};
  // -1.0 and 1 / 32768 are the lowest value and the smallest step of 16-bit audio. Every encoding
  // tested holds them exactly, which is why the results can be compared with plain equality.
  const std::vector<float> b = {-1.0f, 0.75f, 1.0f / 32768.0f};
  // Tag 0xFFFE marks the extensible header, where the real encoding stands in the sub-format: 1
  // for integer PCM, 3 for float. The plain rows repeat their tag there, so the loop can decide by
  // `subTag` alone.
  const struct {
    const char* name;
    uint16_t tag;
    uint16_t bits;
    uint16_t subTag;
  } encodings[] = {{"pcm16", 1, 16, 1},       {"pcm24", 1, 24, 1},      {"pcm32", 1, 32, 1},
                   {"float32", 3, 32, 3},     {"ext-pcm16", 0xFFFE, 16, 1}, {"ext-pcm24", 0xFFFE, 24, 1},
                   {"ext-pcm32", 0xFFFE, 32, 1}, {"ext-float32", 0xFFFE, 32, 3}};
  for (const auto& e : encodings) {
    for (uint16_t channels = 1; channels <= 2; ++channels) {
      SCOPED_TRACE(std::string(e.name) + " x" + std::to_string(channels));
      Format f;
      f.tag = e.tag;
      f.bits = e.bits;
      f.subTag = e.subTag;
      f.channels = channels;
      std::vector<float> interleaved;
      for (std::size_t i = 0; i < a.size(); ++i) {
        interleaved.push_back(a[i]);
        if (channels == 2) interleaved.push_back(b[i]);
      }
      Bytes data;
      if (e.subTag == 3) {
        data = floatData(interleaved);
      } else {
        std::vector<int32_t> ints;
        // Scales by 2 to the power of bits - 1: 0.5 becomes 16384 at 16 bits and 4194304 at 24.
        // The samples leave out +1.0, which at 32 bits would be one more than the largest integer.
        for (float s : interleaved) ints.push_back(static_cast<int32_t>(std::ldexp(s, e.bits - 1)));
        data = pcmData(ints, e.bits);
      }
      ASSERT_TRUE(writeFile(file("in.wav"), wav(f, data)));
      const HostRun run = process({"--in", file("in.wav"), "--out", file("out.wav")});
      ASSERT_EQ(run.status, 0) << run.err;
      WavFormat format;
      const auto out = readWav(file("out.wav"), &format);
      // One output channel per module output, float unless asked otherwise.
      EXPECT_EQ(format.encoding, SampleEncoding::kFloat32);
      ASSERT_EQ(out.size(), 4u);
      EXPECT_EQ(out[0], a);
      // A mono file supplies only the first input; the module fills the outputs of its unconnected
      // inputs with the marker.
      EXPECT_EQ(out[1], channels == 2 ? b : std::vector<float>(3, kUnconnectedMarker));
      EXPECT_EQ(out[2], std::vector<float>(3, kUnconnectedMarker));
      EXPECT_EQ(out[3], std::vector<float>(3, kUnconnectedMarker));
    }
  }
}

TEST_F(ProcessTest, FilesOfUnequalLengthArePaddedAndConnectTheirPins) {
  // Channels take the inputs in the order of the files: this one gets inputs 0 and 1, the mono
  // file input 2, and input 3 stays unconnected.
  stereo16("long.wav", {8192, -8192, 16384, -16384, 4096, -4096, 2048, -2048, 1024, -1024});
  Format mono;
  ASSERT_TRUE(writeFile(file("short.wav"), wav(mono, pcmData({-32768, 16384}, 16))));
  const HostRun run = process({"--in", file("long.wav"), "--in", file("short.wav"), "--out", file("out.wav")});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto out = readWav(file("out.wav"));
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0], (std::vector<float>{0.25f, 0.5f, 0.125f, 0.0625f, 0.03125f}));
  EXPECT_EQ(out[1], (std::vector<float>{-0.25f, -0.5f, -0.125f, -0.0625f, -0.03125f}));
  // After its two samples the short file continues as silence. Its input stays connected, so these
  // are zeros and not the marker.
  EXPECT_EQ(out[2], (std::vector<float>{-1.0f, 0.5f, 0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(out[3], std::vector<float>(5, kUnconnectedMarker));
  // The summary: frames, seconds of audio, time taken, times real time.
  EXPECT_TRUE(contains(run.out, "5 frames, 0.000 s of audio at 44100 Hz, in ")) << run.out;
  // The time taken differs from run to run, so the text on either side of it is checked
  // separately.
  EXPECT_TRUE(contains(run.out, "x real time) -> " + file("out.wav") + "\n")) << run.out;
}

TEST_F(ProcessTest, SetsUpBeforeProcessingAndKeepsToTheBlockSize) {
  std::vector<int32_t> samples;
  // The values stay between -15000 and 14999 and none repeats within the 2000, because 97 and
  // 30000 share no factor. A block that is lost, doubled or out of place therefore shows up.
  for (int i = 0; i < 2 * 1000; ++i) samples.push_back((i * 97) % 30000 - 15000);
  stereo16("in.wav", samples);
  // The module writes its fault marker for any call before the rate, block
  // size and start arrive, or with more frames than the block size.
  for (const char* block : {"1", "7", "1000", "4096"}) {
    SCOPED_TRACE(block);
    // 1000 frames divide evenly into blocks of 1 and 1000. With 7 there are 142 full blocks and a
    // last one of 6 frames, and with 4096 the only block is a short one.
    const HostRun run = process({"--in", file("in.wav"), "--out", file("out.wav"), "--block", block});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto out = readWav(file("out.wav"));
    ASSERT_EQ(out[0].size(), 1000u);
    for (std::size_t i = 0; i < 1000; ++i) {
      // Division by a power of two is exact in float, so equality is the right test. The ASSERT
      // stops at the first wrong sample instead of reporting hundreds.
      ASSERT_EQ(out[0][i], samples[2 * i] / 32768.0f) << i;
      ASSERT_EQ(out[1][i], samples[2 * i + 1] / 32768.0f) << i;
    }
  }
}

TEST_F(ProcessTest, SwitchesProcessingOffBeforeTheModuleGoes) {
  stereo16("in.wav", {100, -100, 200, -200, 300, -300});
  // Three frames make three full blocks of 1 or a single short block of 4, and processing has to
  // be switched off after either ending.
  for (const char* block : {"1", "4"}) {
    SCOPED_TRACE(block);
    const HostRun run = process({"--trace", "--in", file("in.wav"), "--out", file("out.wav"), "--block", block});
    ASSERT_EQ(run.status, 0) << run.err;
    // Makes sure the run was traced at all before the missing marker is taken as good news.
    EXPECT_TRUE(run.out.find("trace:") != std::string::npos || run.err.find("trace:") != std::string::npos)
        << "the trace shows the module's requests";
    const std::string marker = "index " + std::to_string(kClosedWhileProcessing) + " ";
    EXPECT_EQ(run.out.find(marker), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find(marker), std::string::npos) << run.err;
  }
}

TEST_F(ProcessTest, ParametersProgramsAndRate) {
  stereo16("in.wav", {16384, -8192});
  // The gain is twice the parameter value, so 0.25 gives 0.5 and 1 gives 2.0. The cases also fix
  // the rules of the options: names ignore case, a parameter may be given by number, `--set` is
  // applied on top of the chosen program, and the later of two settings wins.
  const struct {
    std::vector<std::string> options;
    float gain;
  } cases[] = {
      {{}, 1.0f},
      {{"--set", "Gain=0.25"}, 0.5f},
      {{"--set", "gain=1"}, 2.0f},
      {{"--set=0=0.75"}, 1.5f},
      {{"--program", "1"}, 0.5f},
      {{"--program", "1", "--set", "Gain=0.5"}, 1.0f},
      {{"--set", "Gain=0.1", "--set", "Gain=0.5"}, 1.0f},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--in", file("in.wav"), "--out", file("out.wav")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(args.size() > 4 ? args[4] : "defaults");
    const HostRun run = process(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto out = readWav(file("out.wav"));
    // The input frame is 16384 and -8192 out of 32768, that is 0.5 and -0.25. These products are
    // exact in float.
    EXPECT_EQ(out[0][0], 0.5f * c.gain);
    EXPECT_EQ(out[1][0], -0.25f * c.gain);
  }
  // No resampling is checked here, only that the requested rate ends up in the header of the
  // output file.
  const HostRun run = process({"--in", file("in.wav"), "--out", file("out.wav"), "--rate", "48000"});
  ASSERT_EQ(run.status, 0) << run.err;
  WavFormat format;
  readWav(file("out.wav"), &format);
  EXPECT_EQ(format.sampleRate, 48000u);
}

TEST_F(ProcessTest, WritesEachOutputEncoding) {
  Format f24;
  f24.bits = 24;
  f24.channels = 2;
  // The samples include the smallest steps either side of zero and both ends of the 24-bit range,
  // where rounding to 16 bits could go wrong.
  const std::vector<int32_t> samples = {0x123456, -0x654321, 1, -1, 0x7FFFFF, -0x800000};
  ASSERT_TRUE(writeFile(file("in24.wav"), wav(f24, pcmData(samples, 24))));
  const struct {
    const char* format;
    SampleEncoding encoding;
    int bits;
  } cases[] = {{"pcm24", SampleEncoding::kPcm24, 24}, {"float32", SampleEncoding::kFloat32, 0},
               {"pcm16", SampleEncoding::kPcm16, 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const HostRun run = process({"--in", file("in24.wav"), "--out", file("out.wav"), "--format", c.format});
    ASSERT_EQ(run.status, 0) << run.err;
    WavFormat format;
    const auto out = readWav(file("out.wav"), &format);
    EXPECT_EQ(format.encoding, c.encoding);
    for (std::size_t i = 0; i < 3; ++i) {
      for (int ch = 0; ch < 2; ++ch) {
        // 8388608 is 2 to the power of 23. A 24-bit sample fits a float without loss, so `in` is
        // exactly what the module receives.
        const float in = static_cast<float>(samples[2 * i + ch] / 8388608.0);
        // `bits` of 0 stands for float output, which is not rounded. For the others the quantized
        // integer is scaled back by 2 to the power of 1 - bits, for example by 1 / 32768 at 16
        // bits.
        const float expected =
            c.bits == 0 ? in : static_cast<float>(std::ldexp(quantizeSample(in, c.bits), 1 - c.bits));
        EXPECT_EQ(out[ch][i], expected) << i << " " << ch;
      }
    }
  }
}

TEST_F(ProcessTest, StateOutThenStateInRendersTheSame) {
  stereo16("in.wav", {1000, -2000, 3000, -4000, 5000, -6000});
  HostRun run = process({"--in", file("in.wav"), "--out", file("first.wav"), "--set", "Gain=0.3",
                     "--state-out", file("program.bin")});
  ASSERT_EQ(run.status, 0) << run.err;
  // The block behind the host's 28-byte header.
  const Bytes program = readFile(file("program.bin"));
  // The module's program block is a single 4-byte float, its parameter value.
  ASSERT_EQ(program.size(), 28u + 4u);
  float saved;
  // Copied bytewise because the value sits in the middle of a byte buffer, which may not be read
  // directly as a float.
  std::memcpy(&saved, program.data() + 28, 4);
  EXPECT_EQ(saved, 0.3f);

  run = process({"--in", file("in.wav"), "--out", file("second.wav"), "--state-in", file("program.bin")});
  ASSERT_EQ(run.status, 0) << run.err;
  // The second run sets no gain itself, so equal files mean that the value came from the state
  // file.
  EXPECT_EQ(readFile(file("second.wav")), readFile(file("first.wav")));

  // The bank holds every program; loaded, it brings program 1's gain too.
  run = process({"--in", file("in.wav"), "--out", file("bank.wav"), "--program", "1", "--set", "Gain=0.3",
                 "--state-out", file("bank.bin"), "--bank"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Two programs of one float each make 8 bytes behind the header.
  ASSERT_EQ(readFile(file("bank.bin")).size(), 28u + 8u);
  run = process({"--in", file("in.wav"), "--out", file("again.wav"), "--program", "1", "--state-in",
                 file("bank.bin"), "--bank"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Program 1 was saved with gain 0.3, the value behind the first render, so the files match only
  // if the bank restored that program.
  EXPECT_EQ(readFile(file("again.wav")), readFile(file("first.wav")));
  // A program block loads into the selected program only.
  run = process({"--in", file("in.wav"), "--out", file("other.wav"), "--program", "1", "--state-in",
                 file("program.bin")});
  ASSERT_EQ(run.status, 0) << run.err;
  // The block was saved from program 0 but is loaded here with program 1 selected, and the render
  // still matches.
  EXPECT_EQ(readFile(file("other.wav")), readFile(file("first.wav")));
}

TEST_F(ProcessTest, ReplacesAnExistingOutputOnlyWhenDone) {
  stereo16("in.wav", {1000, -1000});
  ASSERT_TRUE(writeFile(file("out.wav"), Bytes{'o', 'l', 'd'}));
  // The module has no parameter called Volume, so the run fails, and the file already at the
  // output path must keep its three bytes.
  const HostRun failed = process({"--in", file("in.wav"), "--out", file("out.wav"), "--set", "Volume=1"});
  EXPECT_EQ(failed.status, 2);
  EXPECT_EQ(readFile(file("out.wav")), (Bytes{'o', 'l', 'd'}));
  const HostRun run = process({"--in", file("in.wav"), "--out", file("out.wav")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readWav(file("out.wav"))[0], std::vector<float>{1000.0f / 32768.0f});
  // The two files are the input and the finished output.
  EXPECT_EQ(filesIn(dir).size(), 2u) << "no temporary file left behind";
}

TEST_F(ProcessTest, BadInputGetsAOneLineErrorAndNoOutput) {
  stereo16("in.wav", {1, 2, 3, 4});
  // Differs from the rate of the other input file, to provoke the refusal of mixed rates.
  Format at48k;
  at48k.rate = 48000;
  ASSERT_TRUE(writeFile(file("48k.wav"), wav(at48k, pcmData({1, 2}, 16))));
  ASSERT_TRUE(writeFile(file("text.wav"), Bytes{'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o', '.', '.', '.', '.'}));
  Format twelve;
  twelve.bits = 12;
  // 12-bit samples occupy two bytes each. With a matching block size, the bit depth is what the
  // reader has to object to.
  twelve.blockAlign = 2;
  ASSERT_TRUE(writeFile(file("12bit.wav"), wav(twelve, Bytes{1, 2})));
  ASSERT_TRUE(writeFile(file("empty.bin"), Bytes{}));
  const std::string in = file("in.wav");
  const std::string out = file("out.wav");

  // The Gain cases show how a setting is read: a bare number is the raw value from 0 to 1, so 5 is
  // bad; a number with a unit is a displayed value, so 9x is measured against 0 to 2 x; anything
  // else is looked for among the texts the parameter shows.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string error;
  } cases[] = {
      {{"--in", file("none.wav"), "--out", out}, 3, "none.wav: cannot open"},
      {{"--in", file("text.wav"), "--out", out}, 3, "text.wav: not a WAV file"},
      {{"--in", file("12bit.wav"), "--out", out}, 3, "12bit.wav: unsupported WAV encoding: 12-bit integer PCM"},
      {{"--in", in, "--in", file("48k.wav"), "--out", out}, 2, "sample rates differ"},
      {{"--in", in, "--in", in, "--in", in, "--out", out}, 2, "the module takes 4 input channels, the input files supply 6"},
      {{"--in", in, "--out", out, "--set", "Volume=0.5"}, 2, "unknown parameter 'Volume' (parameters: Gain)"},
      {{"--in", in, "--out", out, "--set", "1=0.5"}, 2, "no parameter 1 (the module has 1)"},
      {{"--in", in, "--out", out, "--set", "Gain=5"}, 2, "bad parameter value '5' for Gain"},
      {{"--in", in, "--out", out, "--set", "Gain=loud"}, 2, "no value of Gain shows 'loud'"},
      {{"--in", in, "--out", out, "--set", "Gain=9x"}, 2, "the value 9x is outside the range of Gain, 0 to 2 x"},
      {{"--in", in, "--out", out, "--set", "Gain=1dB"}, 2, "parameter Gain is in 'x', not 'dB'"},
      {{"--in", in, "--out", out, "--program", "2"}, 2, "no program 2 (the module has 2)"},
      {{"--in", in, "--out", out, "--state-in", file("none.bin")}, 3, "none.bin: cannot open"},
      {{"--in", in, "--out", out, "--state-in", file("empty.bin")}, 3, "empty.bin: empty state file"},
      {{"--in", in, "--out", file("no-such-dir\\out.wav")}, 3, "out.wav: cannot create"},
      {{"--in", in, "--out", out, "--state-out", file("no-such-dir\\s.bin")}, 3, "s.bin: cannot create"},
      {{"--in", in, "--out", in}, 2, "in.wav: the output is also an input"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const HostRun run = process(c.args);
    expectOneLineError(run, c.status, c.error);
    // Holds for every case, including the last, which names the input as its output and so never
    // touches `out`.
    EXPECT_FALSE(fileExists(out));
    // Output is first written under a name with ".partial"; a failed run must not leave such a
    // file either.
    for (const std::string& name : filesIn(dir)) EXPECT_EQ(name.find(".partial"), std::string::npos) << name;
  }
}

// A module without state blocks has its program and parameter values saved
// instead (kind 2 of the header); there is no bank of them.
TEST_F(ProcessTest, AModuleWithoutStateBlocksHasItsParametersSaved) {
#ifdef HOST_TEST_FRAMEWORK_MODULE
  Format mono;
  ASSERT_TRUE(writeFile(file("in.wav"), wav(mono, pcmData({1}, 16))));
  const std::string module = buildPath(HOST_TEST_FRAMEWORK_MODULE);
  HostRun run = runHost({"process", module, "--in", file("in.wav"), "--out", file("out.wav"), "--state-out",
                         file("s.bin"), "--bank"});
  expectOneLineError(run, 2, "the module offers no state blocks, so its state file holds the program and the "
                             "parameter values; --bank does not apply");
  // The unsuitable `--bank` has to be refused before the output is written, not when the state
  // comes to be saved after the render.
  EXPECT_FALSE(fileExists(file("out.wav")));
  run = runHost({"process", module, "--in", file("in.wav"), "--out", file("out.wav"), "--state-out", file("s.bin")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "(the module saves no state blocks) -> " + file("s.bin") + "\n")) << run.out;
  const Bytes saved = readFile(file("s.bin"));
  // The size is asserted first because the next check reads byte 16 of the file.
  ASSERT_GE(saved.size(), 36u);
  EXPECT_EQ(saved[16], 2) << "the kind: parameter values and program";
  // The saved file has to be accepted again by the same module; the exit status is what is checked
  // here.
  run = runHost({"process", module, "--in", file("in.wav"), "--out", file("again.wav"), "--state-in", file("s.bin")});
  EXPECT_EQ(run.status, 0) << run.err;
#else
  GTEST_SKIP() << "the framework's test module is not part of this build";
#endif
}

// ---- the program itself ----

TEST(ProgramTest, ExitStatusAndOutputOfTheRealProgram) {
  // `runProgram` takes one command line instead of a list of arguments, so the module path is put
  // in quotes in case it contains spaces.
  HostRun run = runProgram("info \"" + kGain + "\"");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "pluginId         0x48476169 'HGai'\n")) << run.out;
  // Windows text output would turn each line end into "\r\n", which would break callers that
  // compare whole lines.
  EXPECT_FALSE(contains(run.out, "\r")) << "plain line ends";

  run = runProgram("info \"" + modulePath("missing.dll") + "\"");
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, "");
  expectOneLineError(run, 3, "missing.dll: no such file");

  run = runProgram("--help");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(contains(run.out, "usage: plughost COMMAND MODULE")) << run.out;

  // With no arguments at all the program reports a usage error with status 2, whereas asking for
  // `--help` succeeds.
  run = runProgram("");
  expectOneLineError(run, 2, "no command given");
}

}  // namespace
