// plughost as its users meet it, against the gain test module under Wine:
// one exit status table in every command, help per command, state files
// that know their module, values in the module's own units, what process
// connected, standard input and output, and file problems in words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

#include "framework/opcodes.h"
#include "plughost/commands/commands.h"
#include "plughost/core/file_commit.h"
#include "plughost/core/options.h"
#include "plughost/core/plugin_host.h"
#include "plughost/core/state_file.h"
#include "plughost/core/text_input.h"
#include "plughost/core/wav_file.h"
#include "plughost/validate/validate.h"
#include "tests/plughost/host_test_support.h"
#include "tests/plughost/modules/gain_module.h"
#include "tests/plughost/wav_bytes.h"

using namespace hosttest;
using namespace wavbytes;

namespace {

// Drives the plughost commands with small input files built on the spot and compares exit status,
// message text and written files with tables of expected results. The fixture gives a test its own
// directory and helpers that write a WAV, state or automation file and return its path, ready for
// an argument list. That list goes to runHost, which works inside this process, or to runProgram,
// which starts the real program; a few tests call the host's functions directly instead. Because
// runHost shares this process, an environment variable set for one run must not be left set for
// later ones.
const std::string kGain = modulePath("hostgain.dll");
// State files built in the tests carry this id in their header, so it must equal the id the gain
// module reports, or the cases meant to load would be refused as belonging to another module.
constexpr int32_t kGainId = 0x48476169;  // 'HGai'
// A header with a different version still loads but earns a note: the "older version" case writes
// 2 here and expects "written by version 2".
constexpr int32_t kGainVersion = 3;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Counts line ends, not lines: text after the last '\n' adds nothing. A result of 1 for a message
// therefore means one finished line, or one finished line with an unfinished tail.
std::size_t lineCount(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

// Fixture shared by the tests below. Its helpers report trouble with EXPECT, because the fatal
// ASSERT macros can only be used in functions that return void, and these return a path or a
// sample.
class UsageTest : public ::testing::Test {
 protected:
  // Runs before the test body, on a new fixture object. Naming the directory after the running
  // test lets two tests both use names such as in.wav without meeting each other's files.
  void SetUp() override { dir = scratchDirectory(::testing::UnitTest::GetInstance()->current_test_info()->name()); }
  // Plain joining with no separator added, so dir has to end in one.
  std::string file(const std::string& name) { return dir + name; }

  // Stereo 16-bit samples 8192 (0.25) on the left, -8192 on the right.
  std::string stereo(const std::string& name, uint32_t frames) {
    Format f;
    f.channels = 2;
    std::vector<int32_t> samples;
    // The samples are interleaved, left then right, so 4 frames give 8 values. Left and right
    // cancel exactly, which the widener test relies on when it expects a mid signal of zero.
    for (uint32_t i = 0; i < frames; ++i) samples.insert(samples.end(), {8192, -8192});
    EXPECT_TRUE(writeFile(file(name), wav(f, pcmData(samples, 16))));
    return file(name);
  }
  std::string bytesFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    // The bytes are handed over unchanged, which is what lets a state file be damaged at a chosen
    // offset.
    EXPECT_TRUE(writeFile(file(name), Bytes(bytes.begin(), bytes.end())));
    return file(name);
  }
  std::string textFile(const std::string& name, const std::string& text) {
    // Text is passed on by its length, not as a C string, so the zero bytes that the fuzz test
    // inserts do not cut it short here.
    return bytesFile(name, std::vector<uint8_t>(text.begin(), text.end()));
  }
  // The first sample of output channel 0.
  float firstOutput(const std::string& path) {
    WavReader reader;
    EXPECT_TRUE(reader.open(path)) << reader.error();
    // Four buffers match the gain module's four outputs; the two-channel files of the widener also
    // fit. Reading the output of a module with more outputs would need larger arrays.
    std::vector<float> channels[4];
    float* pointers[4];
    for (int c = 0; c < 4; ++c) {
      // At least one element is made, so that channels[0][0] exists even for a file without
      // frames; resize fills it with 0, and that is then the result.
      channels[c].resize(std::max<uint32_t>(reader.frames(), 1));
      pointers[c] = channels[c].data();
    }
    uint32_t done = 0;
    EXPECT_TRUE(reader.read(pointers, reader.frames(), done));
    return channels[0][0];
  }

  // Set in SetUp and read through file(); it is empty until then, so paths cannot be built in a
  // constructor.
  std::string dir;
};

// ---- one exit status table ----

TEST_F(UsageTest, EveryCommandUsesTheOneExitStatusTable) {
  // The same samples in 4 and in 3 frames: the compare case can fail only by the length, not by a
  // differing sample.
  const std::string in = stereo("in.wav", 4);
  const std::string shorter = stereo("short.wav", 3);
  const std::string missing = file("missing.dll");
  // One row is a command line, its expected status and a part of the error text. Only a part is
  // compared, since the full message also holds the scratch path. The rows are grouped by status,
  // and the missing module is tried with each command that loads one.
  const struct {
    std::vector<std::string> args;
    int status;
    const char* error;
  } cases[] = {
      // 1: a failed check or comparison
      {{"compare", in, shorter}, 1, "lengths differ"},
      // 2: usage
      {{"process", kGain, "--in", in, "--out", file("o.wav"), "--set", "0=2"}, 2, "bad parameter value '2'"},
      {{"process", kGain, "--in", in, "--out", file("o.wav"), "--set", "Width=0.5"}, 2, "unknown parameter 'Width'"},
      {{"compare", in}, 2, "compare needs two WAV files"},
      {{"validate"}, 2, "validate needs at least one MODULE"},
      {{"info", kGain, "--in", in}, 2, "does not apply to the info command"},
      {{"editor", kGain}, 2, "the module has no editor"},
      {{"analyze", kGain, "--out", file("plots"), "--inputs", "9"}, 2, "--inputs 9: the module has 4 inputs"},
      // 3: an input that cannot be read
      {{"info", missing}, 3, "missing.dll: no such file"},
      {{"validate", missing}, 3, "missing.dll: no such file"},
      {{"process", missing, "--in", in, "--out", file("o.wav")}, 3, "missing.dll: no such file"},
      {{"analyze", missing, "--out", file("plots")}, 3, "missing.dll: no such file"},
      {{"bench", missing}, 3, "missing.dll: no such file"},
      {{"editor", missing}, 3, "missing.dll: no such file"},
      {{"compare", in, file("none.wav")}, 3, "none.wav: cannot open"},
  };
  for (const auto& c : cases) {
    // Joined only to label a failure; the command itself receives the separate arguments, so
    // blanks in a path do no harm.
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    const HostRun run = runHost(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    // The status alone would not show that the run failed for the intended reason, for example a
    // missing module and not a bad option.
    EXPECT_TRUE(contains(run.err, c.error)) << run.err;
  }
  // validate runs its checks in children of the real program.
  const HostRun partly = runProgram("validate \"" + missing + "\" \"" + kGain + "\" --only record.fields");
  EXPECT_EQ(partly.status, 1) << partly.out << partly.err;
  EXPECT_TRUE(contains(partly.err, "plughost: cannot load " + missing + ": no such file")) << partly.err;
  EXPECT_TRUE(contains(partly.out, "hostgain.dll  record.fields")) << partly.out;
  // The module that did not load is counted apart from the failed checks, which is why the line
  // can say 0 failed while the status is 1.
  EXPECT_TRUE(contains(partly.out, "validate: 1 passed, 0 failed, 1 module not loaded\n")) << partly.out;
  // The hidden command of the checks' children refuses a check it does not
  // know, or no module, as any command refuses bad usage.
  for (const std::string& args : {"validate-check --check nothing.matches --seed 1 --display 0 \"" + kGain + "\"",
                                  std::string("validate-check --check record.fields --seed 1 --display 0")}) {
    SCOPED_TRACE(args);
    // The first line names a check that matches nothing, the second leaves out the module; both
    // end in the same message, compared in full.
    const HostRun child = runProgram(args);
    EXPECT_EQ(child.status, 2) << child.out << child.err;
    EXPECT_EQ(child.err, "plughost: validate-check needs --check NAME and a MODULE\n");
  }
  // The table is in the help of every command, and in validate's.
  for (const char* command : {"info", "process", "editor", "compare", "analyze", "bench"}) {
    EXPECT_TRUE(contains(commandUsageText(command), "3  an input cannot be read")) << command;
  }
  // The general help repeats the table, while validate has its own wording for status 3, since it
  // can take several modules and carry on with those that load.
  EXPECT_TRUE(contains(usageText(), "3  an input cannot be read"));
  EXPECT_TRUE(contains(validateUsageText(), "3 when no module given can be loaded"));
}

// ---- help per command, and the version ----

TEST_F(UsageTest, HelpPerCommandWithItsOptionsAndAnExample) {
  // The parts are short pieces of the help text: the usage line, options that belong to the
  // command, and the heading of its example followed by the start of a real command line.
  const struct {
    const char* command;
    std::vector<const char*> parts;
  } cases[] = {
      {"info", {"usage: plughost info MODULE", "--json", "example:\n  plughost info "}},
      {"process", {"usage: plughost process MODULE", "--state-in FILE", "--automation FILE", "Threshold=-30dB",
                   "example:\n  plughost process "}},
      {"editor", {"usage: plughost editor MODULE", "--screenshot FILE", "example:\n  plughost editor "}},
      {"compare", {"usage: plughost compare A.wav B.wav", "--tolerance T", "common part", "example:\n  plughost compare "}},
      {"analyze", {"usage: plughost analyze MODULE --out DIR", "--inputs N", "example:\n  plughost analyze "}},
      {"bench", {"usage: plughost bench MODULE...", "--block FRAMES", "example:\n  plughost bench "}},
      {"validate", {"usage: plughost validate MODULE...", "--timeout S", "--list", "example:\n  plughost validate "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // Both ways to ask for help are run and must give the same text, so the parts need to be
    // looked for in only one of them.
    const HostRun help = runHost({"help", c.command});
    const HostRun flag = runHost({c.command, "--help"});
    ASSERT_EQ(help.status, 0) << help.err;
    EXPECT_EQ(flag.status, 0) << flag.err;
    EXPECT_EQ(help.out, flag.out);
    for (const char* part : c.parts) EXPECT_TRUE(contains(help.out, part)) << part << "\n" << help.out;
    // Only this command's options: no other command's synopsis.
    if (std::string(c.command) != "process") {
      // --automation serves as the marker because it belongs to process alone; finding it
      // elsewhere would mean that the help of all commands was printed together.
      EXPECT_FALSE(contains(help.out, "--automation")) << help.out;
    }
  }
  const HostRun version = runHost({"--version"});
  EXPECT_EQ(version.status, 0);
  // rfind with start position 0 can only match at the very beginning, so this is a "starts with"
  // test. The same form is used further down for error lines and parameter texts.
  EXPECT_EQ(version.out.rfind("plughost ", 0), 0u) << version.out;
  EXPECT_EQ(lineCount(version.out), 1u);
  // Asking for help on an unknown command is a usage error with status 2, and the message goes to
  // the error stream.
  const HostRun unknown = runHost({"help", "mix"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_TRUE(contains(unknown.err, "no help on 'mix'")) << unknown.err;
}

// ---- state files ----

TEST_F(UsageTest, StateFilesKnowTheirModuleAndOldOnesStillLoad) {
  const std::string in = stereo("in.wav", 2);
  // The stored value is normalized and the module's gain is twice that, so 0.3 gives 0.6 and the
  // input sample 0.25 comes out as 0.15.
  float program = 0.3f;  // gain 0.6
  std::vector<uint8_t> bare(4);
  std::memcpy(bare.data(), &program, 4);
  // Two programs of one float each. The first equals the single program above, so bank and program
  // cases expect the same output; a host that took the second one would give 0.25 * 0.2 = 0.05 and
  // fail.
  float bank[2] = {0.3f, 0.1f};
  std::vector<uint8_t> bareBank(8);
  std::memcpy(bareBank.data(), bank, 8);
  std::vector<uint8_t> damaged = encodeStateFile(kGainId, kGainVersion, false, bare.data(), 4);
  // The header takes 28 bytes, so offset 29 lies in the saved data. One flipped bit there leaves
  // module id, version and size correct, and the damage has to be noticed from the contents.
  damaged[29] ^= 0x40;
  // Covers files with a header, bare files recognized only by their size (4 bytes a program, 8 a
  // bank), and files that must be refused. The ten bytes of text match neither size, and the
  // "wrong size" row has a valid header whose program is 8 bytes long where the module uses 4.
  const struct {
    const char* name;
    std::vector<uint8_t> file;
    int status;
    const char* message;  // the note (status 0) or the error
    float gain;           // output of 0.25 times the loaded gain, status 0
  } cases[] = {
      {"headed program", encodeStateFile(kGainId, kGainVersion, false, bare.data(), 4), 0, "", 0.25f * 0.6f},
      {"headed bank", encodeStateFile(kGainId, kGainVersion, true, bareBank.data(), 8), 0,
       "the file holds a bank, so the whole bank is loaded", 0.25f * 0.6f},
      {"older version", encodeStateFile(kGainId, 2, false, bare.data(), 4), 0, "written by version 2",
       0.25f * 0.6f},
      {"bare program", bare, 0, "the file has no header", 0.25f * 0.6f},
      {"bare bank", bareBank, 0, "exactly a bank of module 'HGai'", 0.25f * 0.6f},
      {"ten bytes of text", {'0', '.', '5', ' ', 'g', 'a', 'i', 'n', '!', '\n'}, 3,
       "neither a program (4 bytes) nor a bank (8 bytes) of module 'HGai'", 0.0f},
      {"another module", encodeStateFile(0x4E767346, 1, false, bare.data(), 4), 3,
       "a state file of module 'NvsF' (another effect), not of hostgain.dll (module 'HGai')", 0.0f},
      {"damaged", damaged, 3, "damaged state file", 0.0f},
      {"wrong size", encodeStateFile(kGainId, kGainVersion, false, bareBank.data(), 8), 3,
       "the file holds a program of 8 bytes, but module 'HGai' uses 4 bytes", 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The output of the previous row must go first. Otherwise firstOutput could read an old
    // result, and the check that a refused state file leaves no output would find the old file.
    std::remove(file("out.wav").c_str());
    const std::string state = bytesFile("state.bin", c.file);
    const HostRun run = runHost({"process", kGain, "--in", in, "--out", file("out.wav"), "--state-in", state});
    ASSERT_EQ(run.status, c.status) << run.err;
    if (c.status == 0) {
      EXPECT_FLOAT_EQ(firstOutput(file("out.wav")), c.gain);
      // A row without a message demands silence on the error stream; a row with one demands
      // exactly one line that names the state file.
      if (std::string(c.message).empty()) {
        EXPECT_EQ(run.err, "");
      } else {
        EXPECT_TRUE(contains(run.err, std::string("plughost: note: ") + state + ": " )) << run.err;
        EXPECT_TRUE(contains(run.err, c.message)) << run.err;
        EXPECT_EQ(lineCount(run.err), 1u) << run.err;
      }
    } else {
      // Tests that the message starts with the path. 12 is the length of "plughost: " (10) plus ":
      // " (2), so the text after the prefix is put back behind the expected prefix, and the two
      // sides are equal only if the real prefix matches.
      EXPECT_EQ(run.err, "plughost: " + state + ": " + run.err.substr(12 + state.size(), std::string::npos));
      EXPECT_TRUE(contains(run.err, c.message)) << run.err;
      EXPECT_EQ(lineCount(run.err), 1u) << run.err;
      // The state is checked before any output is made, so a refused file leaves nothing behind
      // that could be taken for a result.
      EXPECT_FALSE(fileExists(file("out.wav")));
    }
  }
  // A state file of 300 MB is refused by its size, before it is read.
  const std::string huge = file("huge.bin");
  HANDLE handle = CreateFileA(huge.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  LARGE_INTEGER size;
  // 300 * 1048576 = 314572800 bytes, the number the message must show.
  size.QuadPart = 300LL << 20;
  // Moving the file pointer past the end and setting the end of file there gives the file its size
  // without writing 300 MB from this test.
  SetFilePointerEx(handle, size, nullptr, FILE_BEGIN);
  SetEndOfFile(handle);
  CloseHandle(handle);
  const HostRun run = runHost({"process", kGain, "--in", in, "--out", file("out.wav"), "--state-in", huge});
  EXPECT_EQ(run.status, 3);
  EXPECT_TRUE(contains(run.err, "huge.bin: too large (314572800 bytes")) << run.err;
  // Removed at once because of its size; the small files are left where they are.
  DeleteFileA(huge.c_str());
  // What --state-out writes carries the header: module, version, kind, size.
  ASSERT_EQ(runHost({"process", kGain, "--in", in, "--out", file("out.wav"), "--state-out", file("s.bin"),
                     "--bank"}).status, 0);
  const Bytes saved = readFile(file("s.bin"));
  // 28 bytes of header, then a bank of two programs with 4 bytes each, 36 in all.
  ASSERT_EQ(saved.size(), 28u + 8u);
  // The length 8 is given explicitly because the mark ends in a zero byte, which a plain C string
  // would drop.
  EXPECT_EQ(std::string(saved.begin(), saved.begin() + 8), std::string("PHSTATE\0", 8));
  // The id lies at offset 8, lowest byte first: 0x48476169 is stored as 69 61 47 48. The checks
  // after it read only the lowest byte of their fields, enough for values this small.
  EXPECT_EQ(saved[8] | saved[9] << 8 | saved[10] << 16 | saved[11] << 24, kGainId);
  EXPECT_EQ(saved[12], kGainVersion);
  // Kind 1 stands for a bank; a later test finds kind 2 in a file that holds a program number and
  // parameter values.
  EXPECT_EQ(saved[16], 1) << "a bank";
  // The size field counts the data alone, 8 bytes, without the header.
  EXPECT_EQ(saved[20], 8);
}

// ---- values in the module's units ----

TEST_F(UsageTest, ValuesInTheModulesOwnUnits) {
  PluginHost host;
  std::string error;
  ASSERT_TRUE(host.load(kGain, error)) << error;
  // The gain module shows 2 * value with three decimals, unit "x".
  const struct {
    const char* request;
    bool found;
    const char* text;  // what the module shows at the value found, or the reason
  } cases[] = {
      {"1.5x", true, "1.500"},
      {"1.5 x", true, "1.500"},
      {"1.5X", true, "1.500"},
      {"0.25", true, "0.250"},
      {"0x", true, "0.000"},
      {"2x", true, "2.000"},
      {"1.2346x", true, "1.235"},
      {"2.5x", false, "the value 2.5x is outside the range of Gain, 0 to 2 x"},
      {"-1x", false, "outside the range of Gain"},
      {"1dB", false, "parameter Gain is in 'x', not 'dB'"},
      {"loud", false, "no value of Gain shows 'loud'"},
      {"0x10", false, "no value of Gain shows '0x10'"},
  };
  // A known value to compare with after each search. 0.125 is exact in binary, so it can be
  // compared for equality without a tolerance.
  host.setParameter(0, 0.125f);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    float value = -1.0f;
    const bool found = resolveParameterText(host, 0, c.request, value, error);
    ASSERT_EQ(found, c.found) << error;
    if (found) {
      // Compares the text and not the number, because many normalized values show the same three
      // decimals and any of them is a right answer.
      EXPECT_EQ(parameterTextAt(host, 0, value), c.text) << value;
    } else {
      EXPECT_TRUE(contains(error, c.text)) << error;
    }
    EXPECT_EQ(host.getParameter(0), 0.125f) << "the search leaves the parameter as it was";
  }
  // Through --set and through an automation file the same.
  const std::string in = stereo("in.wav", 100);
  HostRun run = runHost({"process", kGain, "--in", in, "--out", file("set.wav"), "--set", "Gain=1.5x"});
  ASSERT_EQ(run.status, 0) << run.err;
  // 0.25 * 1.5 = 0.375: the normalized value found must also be the one that is in force from the
  // first sample.
  EXPECT_FLOAT_EQ(firstOutput(file("set.wav")), 0.25f * 1.5f);
  const std::string automation = textFile("auto.txt", "0 Gain 0.5x\n");
  run = runHost({"process", kGain, "--in", in, "--out", file("auto.wav"), "--automation", automation});
  ASSERT_EQ(run.status, 0) << run.err;
  // A line of the file is a time, a parameter and a value. The change is at time 0, so the first
  // sample already has it: 0.25 * 0.5 = 0.125.
  EXPECT_FLOAT_EQ(firstOutput(file("auto.wav")), 0.25f * 0.5f);
  run = runHost({"process", kGain, "--in", in, "--out", file("bad.wav"), "--automation",
                 textFile("bad.txt", "0 Gain 0.5x\n0.001 Gain 3x\n")});
  // A bad value inside an automation file counts as bad usage, status 2, not as an unreadable
  // input, since the file itself could be read.
  EXPECT_EQ(run.status, 2);
  // The message gives file and line: the first line is good, the second asks for 3x where the
  // range ends at 2x.
  EXPECT_TRUE(contains(run.err, "bad.txt:2: the value 3x is outside the range of Gain, 0 to 2 x")) << run.err;
}

// ---- what process connected, and its warnings ----

TEST_F(UsageTest, ProcessSaysWhatItConnectedAndWarnsOfWhatIsNotHeard) {
  // Left at its default of one channel, in contrast to stereo().
  Format mono;
  const std::string monoFile = file("mono.wav");
  ASSERT_TRUE(writeFile(monoFile, wav(mono, pcmData({100, 200, 300}, 16))));
  const std::string in = stereo("in.wav", 100);
  // Input files fill the pins in the order given: a stereo file takes pins 0-1, and the next file
  // starts at pin 2. A mono file there takes one pin and leaves pin 3 to be named as silent. The
  // same file may be given twice.
  const struct {
    std::vector<std::string> inputs;
    std::vector<std::string> lines;
  } cases[] = {
      {{in}, {"in: pins 0-1 <- " + in + " (2 channels, 100 frames)\n", "in: pins 2-3 not connected, silent\n"}},
      {{in, monoFile}, {"in: pins 0-1 <- " + in, "in: pin 2 <- " + monoFile + " (1 channel, 3 frames)\n",
                        "in: pin 3 not connected, silent\n"}},
      {{in, in}, {"in: pins 2-3 <- " + in}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"process", kGain, "--out", file("out.wav")};
    // Each input needs an --in of its own, and their order decides the pins.
    for (const std::string& input : c.inputs) args.insert(args.end(), {"--in", input});
    const HostRun run = runHost(args);
    ASSERT_EQ(run.status, 0) << run.err;
    for (const std::string& line : c.lines) EXPECT_TRUE(contains(run.out, line)) << line << "\n" << run.out;
    EXPECT_TRUE(contains(run.out, "out: pins 0-3 -> " + file("out.wav") + "\n")) << run.out;
  }
  // 100 frames at 44.1 kHz: a change at 1 s lies past the end.
  const HostRun late = runHost({"process", kGain, "--in", in, "--out", file("out.wav"), "--automation",
                                textFile("late.txt", "0 Gain 0.5\n1 Gain 0.25\n")});
  ASSERT_EQ(late.status, 0) << late.err;
  EXPECT_EQ(late.err, "plughost: warning: " + file("late.txt") +
                          ":2: the change at frame 44100 lies past the end of the input (100 frames) and is not "
                          "heard\n");
  // "99f" is a time in frames. The frames count from 0, so 99 is the last of 100 and still heard:
  // the edge where no warning may appear.
  const HostRun inTime = runHost({"process", kGain, "--in", in, "--out", file("out.wav"), "--automation",
                                  textFile("early.txt", "0 Gain 0.5\n99f Gain 0.25\n")});
  EXPECT_EQ(inTime.err, "");
}

// ---- standard input and output ----

TEST_F(UsageTest, MinusReadsStandardInputAndWritesStandardOutput) {
  const std::string in = stereo("in.wav", 50);
  // The same run written to a file is the reference for both comparisons below.
  ASSERT_EQ(runHost({"process", kGain, "--in", in, "--out", file("file.wav")}).status, 0);
  // In this process: the WAV goes to the output stream, every message to the error stream.
  const HostRun out = runHost({"process", kGain, "--in", in, "--out", "-"});
  ASSERT_EQ(out.status, 0) << out.err;
  // Compared byte by byte, so a single message that strayed into the output stream would show up.
  EXPECT_EQ(Bytes(out.out.begin(), out.out.end()), readFile(file("file.wav")));
  EXPECT_TRUE(contains(out.err, "out: pins 0-3 -> standard output\n")) << out.err;
  EXPECT_TRUE(contains(out.err, "output health:")) << out.err;
  // The real program, with the file as its standard input.
  const HostRun piped = runProgram("process \"" + kGain + "\" --in - --out -", in);
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(Bytes(piped.out.begin(), piped.out.end()), readFile(file("file.wav")));
  EXPECT_TRUE(contains(piped.err, "in: pins 0-1 <- standard input (2 channels, 50 frames)")) << piped.err;
  // Its standard error is a file, no terminal: no progress bar, and plain
  // line ends.
  EXPECT_EQ(piped.err.find('\r'), std::string::npos) << piped.err;
  // The output may not overwrite an input.
  const HostRun same = runHost({"process", kGain, "--in", in, "--out", in});
  EXPECT_EQ(same.status, 2);
  // Refused as bad usage, since writing the output would destroy the file that is being read.
  EXPECT_TRUE(contains(same.err, "the output is also an input")) << same.err;
}

// ---- file problems in words ----

TEST_F(UsageTest, FileProblemsAreSaidInWordsWithThePathAsGiven) {
  const std::string in = stereo("in.wav", 10);
  // A real WAV file that only its attribute protects, so the message must come from that attribute
  // and not from the contents.
  const std::string readOnly = stereo("locked.wav", 1);
  SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY);
  // A one-byte file takes the name that analyze wants for its output folder; the next line does
  // the reverse, a folder with the name of an output file.
  ASSERT_TRUE(writeFile(file("plots"), Bytes{'x'}));
  CreateDirectoryA(file("folder.wav").c_str(), nullptr);
  // The status is 3 for these rows too, although the trouble is with the output: file problems
  // share one status, whichever side they are on.
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"process", kGain, "--in", in, "--out", readOnly}, "locked.wav: cannot replace the file: the file is read-only"},
      {{"process", kGain, "--in", in, "--out", file("folder.wav")}, "folder.wav: cannot replace the file: it is a folder"},
      {{"analyze", kGain, "--out", file("plots")}, "plots: cannot make the folder: a file of that name is in the way"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const HostRun run = runHost(c.args);
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_TRUE(contains(run.err, c.error)) << run.err;
    // This text would mean that a bare error number was shown in place of words.
    EXPECT_FALSE(contains(run.err, "Windows error")) << run.err;
    EXPECT_EQ(lineCount(run.err), 1u) << run.err;
  }
  SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
  // Paths as the user typed them (the launcher hands the table over).
  _putenv_s("PLUGHOST_TYPED_PATHS", (file("locked.wav") + "\nmy/locked.wav\n").c_str());
  // The table set above holds pairs of lines, first the full path and then the path as typed. The
  // run is given the full path, and its message must show my/locked.wav.
  SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY);
  const HostRun typed = runHost({"process", kGain, "--in", in, "--out", readOnly});
  // Attribute and variable are dealt with before the check. The variable belongs to the whole
  // process, and later runs through runHost would read the table if it stayed.
  SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
  _putenv_s("PLUGHOST_TYPED_PATHS", "");
  EXPECT_TRUE(contains(typed.err, "plughost: my/locked.wav: cannot replace the file: the file is read-only"))
      << typed.err;
}

TEST_F(UsageTest, FileProblemsInWordsFromTheErrorCodeAndWhatIsThere) {
  const std::string plain = stereo("plain.wav", 1);
  const std::string readOnly = stereo("readonly.wav", 1);
  SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY);
  CreateDirectoryA(file("folder").c_str(), nullptr);
  // Used for two rows: a writable file that exists and a path where nothing exists. Neither offers
  // a visible cause, so the wording lists the possible ones.
  const std::string denied = "access denied (the file or its folder is read-only, or the file is open in another program)";
  // The code alone does not settle the words. Access denied gives three different answers
  // depending on what stands at the path, so these files and folders must exist as prepared when
  // the loop runs.
  const struct {
    unsigned long code;
    std::string path;
    std::string words;
  } cases[] = {
      // Access denied says what is in the way, when something is.
      {ERROR_ACCESS_DENIED, file("folder"), "it is a folder"},
      {ERROR_ACCESS_DENIED, readOnly, "the file is read-only"},
      {ERROR_ACCESS_DENIED, plain, denied},
      {ERROR_ACCESS_DENIED, file("missing.wav"), denied},
      {ERROR_FILE_EXISTS, plain, "a file of that name is in the way"},
      {ERROR_ALREADY_EXISTS, file("folder"), "it exists already"},
      {ERROR_FILE_NOT_FOUND, file("missing.wav"), "no such file"},
      {ERROR_DISK_FULL, plain, "the disk is full"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.code));
    EXPECT_EQ(fileProblem(c.code, c.path), c.words);
  }
  // Only after the loop, because the words for this file depend on its attribute at the time of
  // the call.
  SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
  // Other codes take the system's text as a clause: no line break, full
  // stop or trailing blank, and a lower-case start.
  for (unsigned long code : {ERROR_INVALID_FUNCTION, ERROR_TOO_MANY_OPEN_FILES, ERROR_NOT_ENOUGH_MEMORY}) {
    SCOPED_TRACE(code);
    const std::string words = fileProblem(code, plain);
    // Fatal, since back() and words[0] below need at least one character.
    ASSERT_FALSE(words.empty());
    EXPECT_NE(words, "the system gave no reason");
    EXPECT_EQ(words.find_first_of("\r\n"), std::string::npos) << words;
    // Looks up the last character in the two-character set of full stop and blank; npos means that
    // it is neither.
    EXPECT_EQ(std::string(". ").find(words.back()), std::string::npos) << words;
    // The cast is needed because isupper is undefined for negative values, which a plain char
    // above 127 can have.
    EXPECT_FALSE(std::isupper(static_cast<unsigned char>(words[0]))) << words;
  }
}

// ---- a seeded fuzz of the text inputs against a real module ----

TEST_F(UsageTest, FuzzedSetValuesAndAutomationFilesGiveOneClearLine) {
  // A fixed seed gives the same number sequence on each run, so a failing round comes back when
  // the test is repeated.
  std::mt19937 random(4242);
  const std::string in = stereo("in.wav", 64);
  // Settings and automation lines are mixed on purpose: a text may be given to either input, so
  // some rounds feed a form that belongs to the other one. The 6 in the pick below is the number
  // of entries and must change with the list.
  const char* const seeds[] = {"Gain=0.5", "Gain=1.5x", "0=On", "Gain=-3dB", "0 Gain 0.5\n", "0 Gain 1x ramp\n"};
  for (int round = 0; round < 150; ++round) {
    std::string text = seeds[random() % 6];
    // 0 to 3 changes; with 0 the seed goes in untouched, so valid input is part of the mix as
    // well.
    const int changes = static_cast<int>(random() % 4);
    for (int k = 0; k < changes; ++k) {
      // The position may equal the length, which is valid for inserting at the end but leaves
      // nothing to erase; the erase case checks for that.
      const std::size_t at = random() % (text.size() + 1);
      switch (random() % 3) {
        case 0: text.insert(at, 1, static_cast<char>(random() % 256)); break;
        case 1: if (at < text.size()) text.erase(at, 1); break;
        // Puts in 1 or 300 copies of a zero byte or of the digit 9, to try embedded zeros and very
        // long numbers or names.
        default: text.insert(at, std::string(random() % 2 ? 1 : 300, random() % 2 ? '\0' : '9')); break;
      }
    }
    // Odd rounds use an automation file and even rounds --set, 75 of each.
    const bool asFile = round % 2 == 1;
    std::vector<std::string> args = {"process", kGain, "--in", in, "--out", file("out.wav")};
    if (asFile) {
      args.insert(args.end(), {"--automation", textFile("fuzz.txt", text)});
    } else {
      args.insert(args.end(), {"--set", text});
    }
    // The text may hold control bytes, so the label shows it through shownText and not raw.
    SCOPED_TRACE(shownText(text, 400));
    const HostRun run = runHost(args);
    // Success, bad usage and unreadable input are the outcomes allowed. Status 1 is not among
    // them, since process makes no comparison that could fail.
    ASSERT_TRUE(run.status == 0 || run.status == 2 || run.status == 3) << run.status << " " << run.err;
    if (run.status != 0) {
      EXPECT_EQ(run.err.rfind("plughost: ", 0), 0u) << run.err;
      EXPECT_EQ(lineCount(run.err), 1u) << shownText(run.err, 400);
      // Inserted runs of 300 characters can make the text longer than this by themselves, so a
      // message has to shorten what it quotes.
      EXPECT_LT(run.err.size(), 600u);
      // Stops before the last byte, which is the line end. No other byte may be a control
      // character; the cast lets bytes from 0x80 up count as large and not as negative values.
      for (std::size_t i = 0; i + 1 < run.err.size(); ++i) {
        ASSERT_GE(static_cast<unsigned char>(run.err[i]), 0x20u) << shownText(run.err, 400);
      }
    }
  }
}

// ---- the project's own modules, in their own terms ----

std::string distModule(const char* name) { return buildPath(PROJECT_DIST_DIR) + "\\" + name + ".dll"; }

// Float WAV files of the given channels, each a function of the frame.
std::string floatWav(const std::string& path, int channels, uint32_t frames,
                     float (*sample)(int channel, uint32_t frame)) {
  Format f;
  // Tag 3 marks 32-bit float samples in a WAV file. Values are stored without rounding to 16 bits,
  // so levels can be compared closely.
  f.tag = 3;
  f.bits = 32;
  f.channels = static_cast<uint16_t>(channels);
  std::vector<float> samples;
  for (uint32_t i = 0; i < frames; ++i) {
    // The inner loop runs over the channels, which gives the interleaved order a WAV file needs.
    for (int c = 0; c < channels; ++c) samples.push_back(sample(c, i));
  }
  EXPECT_TRUE(writeFile(path, wav(f, floatData(samples))));
  return path;
}

// The peak of output channel 0 over its last `tail` frames.
float tailPeak(const std::string& path, uint32_t tail) {
  WavReader reader;
  EXPECT_TRUE(reader.open(path)) << reader.error();
  const uint32_t frames = reader.frames();
  // Two buffers, enough for the ducker's two outputs.
  std::vector<float> channels[2] = {std::vector<float>(frames), std::vector<float>(frames)};
  float* pointers[2] = {channels[0].data(), channels[1].data()};
  uint32_t done = 0;
  EXPECT_TRUE(reader.read(pointers, frames, done));
  float peak = 0.0f;
  // With 44100 frames and a tail of 1000 the search starts at frame 43100. A file no longer than
  // the tail is searched from 0, because the unsigned subtraction would otherwise wrap around to a
  // huge start.
  for (uint32_t i = frames > tail ? frames - tail : 0; i < frames; ++i) peak = std::max(peak, std::fabs(channels[0][i]));
  return peak;
}

// A plain number is read as the module shows it where the parameter has no
// unit and shows numbers (by name, or outside 0 to 1); by index a number
// from 0 to 1 stays normalized; a parameter with a unit takes its unit, in
// any metric prefix of it.
TEST_F(UsageTest, ValuesInTheTermsOfTheProjectsModules) {
  // Some traces: the widener's Slider runs from -100 to 100, so "0=0.9" gives 0.9 * 200 - 100 =
  // 80, while "0=80" lies outside 0 to 1 and is read as the shown value. The ducker's Hold time is
  // in ms: 0.25s is 250, and 4000000us for the Rise time is 4000. A bare -30 for Threshold is
  // refused, because that parameter has a unit and the number would have to be normalized.
  const struct {
    const char* module;
    const char* setting;
    const char* shows;  // the value text after the setting, or the error
    bool ok;
  } cases[] = {
      {"widener", "Slider=80", "80.0", true},
      {"widener", "Slider=-35", "-35.0", true},
      {"widener", "slider=0.3", "0.000", true},
      {"widener", "Slider=1", "1.000", true},
      {"widener", "0=0.9", "80.0", true},
      {"widener", "0=80", "80.0", true},
      {"widener", "0=-100", "-100.0", true},
      {"widener", "Slider=180", "bad parameter value '180' for Slider: the value 180 is outside the range of Slider",
       false},
      {"spatializer", "Slider=0.3", "0.300", true},
      {"spatializer", "0=0.3", "0.300", true},
      {"spatializer", "Slider=2", "outside the range of Slider", false},
      {"ducker", "Mix mode=1", "On", true},
      {"ducker", "Damping=0.5", "-30.00", true},
      {"ducker", "Threshold=-30dB", "-30.00", true},
      {"ducker", "Threshold=-30", "bad parameter value '-30' for Threshold: a plain number is a normalized value", false},
      {"ducker", "Hold time=0.25s", "250", true},
      {"ducker", "Hold time=250ms", "250", true},
      {"ducker", "Fall time=0.5 s", "500", true},
      {"ducker", "Rise time=4000000us", "4000", true},
      {"ducker", "Hold time=3s", "outside the range of Hold time", false},
      {"ducker", "Hold time=0.25kHz", "parameter Hold time is in 'ms', not 'kHz'", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.module) + " " + c.setting);
    Options options;
    std::string error;
    // The two WAV names only satisfy the parser, which wants an input and an output for process;
    // nothing is processed in this loop.
    ASSERT_TRUE(parseCommandLine({"process", distModule(c.module), "--in", "i.wav", "--out", "o.wav", "--set",
                                  c.setting},
                                 options, error))
        << error;
    // A new instance for each row, so that a value set by one row cannot make the next one pass.
    PluginHost host;
    ASSERT_TRUE(host.load(options.module, error)) << error;
    const bool ok = applyParameterSettings(host, options.settings, error);
    ASSERT_EQ(ok, c.ok) << error;
    if (ok) {
      int32_t index = 0;
      // Finds the index from the same name or number the setting used, to read back exactly the
      // parameter that was set.
      ASSERT_TRUE(resolveParameter(host, options.settings[0].parameter, index, error));
      // Only the start of the text is compared, so "250" also accepts a text with decimals after
      // it.
      EXPECT_EQ(host.text(kQueryParameterText, index).rfind(c.shows, 0), 0u) << host.text(kQueryParameterText, index);
    } else {
      EXPECT_TRUE(contains(error, c.shows)) << error;
    }
  }
  // An automation file reads its values the same way.
  const std::string in = stereo("in.wav", 100);
  HostRun run = runHost({"process", distModule("widener"), "--in", in, "--out", file("a.wav"), "--automation",
                         textFile("slider.txt", "0 Slider -100\n")});
  ASSERT_EQ(run.status, 0) << run.err;
  // Width 0 (Slider -100): both outputs carry the mid, (0.25 - 0.25) / 2.
  EXPECT_NEAR(firstOutput(file("a.wav")), 0.0f, 1e-6f);
  run = runHost({"process", distModule("widener"), "--in", in, "--out", file("b.wav"), "--automation",
                 textFile("far.txt", "0 Slider 180\n")});
  // The same refusal as through --set, now with file and line in front and the status for bad
  // usage.
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_TRUE(contains(run.err, "far.txt:1: bad value '180' for Slider: the value 180 is outside the range")) << run.err;
}

// The ducker's key: --key fills its key inputs whatever the other files'
// channels; the mistakes that leave it without a key are warned of.
float programme(int, uint32_t) { return 0.25f; }
// A sine of 1000 Hz with peak 0.5, computed in double so that the phase stays accurate over a
// second of frames. It is loud enough as a key to trigger the ducking that the rows expect.
float tone(int, uint32_t i) { return 0.5f * static_cast<float>(std::sin(2.0 * 3.14159265358979 * 1000.0 * i / 44100.0)); }
// A connected input that carries nothing, which must be told apart from a pin without a file.
float quiet(int, uint32_t) { return 0.0f; }

TEST_F(UsageTest, TheDuckersKeyComesWithKeyAndItsMistakesAreWarnedOf) {
  const uint32_t frames = 44100;  // 1 s: the key ducks the programme by 20 dB within it
  const std::string song = floatWav(file("song.wav"), 1, frames, programme);
  const std::string songStereo = floatWav(file("song2.wav"), 2, frames, programme);
  const std::string voice = floatWav(file("voice.wav"), 1, frames, tone);
  const std::string voiceStereo = floatWav(file("voice2.wav"), 2, frames, tone);
  const std::string silent = floatWav(file("silent.wav"), 1, frames, quiet);
  // Expected when nothing reaches pins 2-3. A file that is connected there but silent has a
  // different warning, so the two never stand for the same mistake.
  const std::string noKey = "the key (pins 2-3) gets no signal, so nothing is keyed; give the key file with --key FILE";
  const std::string half =
      song + " is mono and fills only pin 0 of the pair 0-1; " + voice + " fills pin 1 (for a key signal, use --key FILE)";
  // The ducker takes its programme on pins 0-1 and its key on pins 2-3. A second stereo --in lands
  // on the key pins and works without --key, but a second mono one lands on pin 1 and keys
  // nothing. With --key the key goes to pin 2 whether the programme is mono or stereo, and the
  // order of the two options does not matter.
  const struct {
    std::vector<std::string> args;
    bool ducked;
    std::vector<std::string> lines;    // on standard output
    std::vector<std::string> warned;   // warnings, all of them
  } cases[] = {
      {{"--in", song, "--key", voice}, true, {"in: pin 0 <- " + song, "in: pin 2 <- " + voice + " (1 channel, 44100 frames, the key)\n",
                                              "in: pin 1 not connected, silent\n", "in: pin 3 not connected, silent\n"}, {}},
      {{"--in", songStereo, "--key", voice}, true, {"in: pin 2 <- " + voice}, {}},
      {{"--key", voiceStereo, "--in", song}, true, {"in: pins 2-3 <- " + voiceStereo}, {}},
      {{"--in", songStereo, "--in", voiceStereo}, true, {"in: pins 2-3 <- " + voiceStereo}, {}},
      {{"--in", song, "--in", voice}, false, {"in: pin 1 <- " + voice}, {noKey, half}},
      // Pins 1 and 2 are of two pairs: only the first two files make one.
      {{"--in", song, "--in", voice, "--in", silent}, false, {"in: pin 2 <- " + silent}, {half,
        silent + ": the key signal is silent throughout, so nothing was keyed"}},
      {{"--in", songStereo}, false, {"in: pins 2-3 not connected, silent\n"}, {noKey}},
      {{"--in", song, "--key", silent}, false, {}, {silent + ": the key signal is silent throughout, so nothing was keyed"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"process", distModule("ducker"), "--out", file("out.wav")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    const HostRun run = runHost(args);
    ASSERT_EQ(run.status, 0) << run.err;
    for (const std::string& line : c.lines) EXPECT_TRUE(contains(run.out, line)) << line << "\n" << run.out;
    std::string warnings;
    for (const std::string& w : c.warned) warnings += "plughost: warning: " + w + "\n";
    // Compared in full, so no other warning may appear and the order in the row counts: the
    // missing key comes before the half-filled pair.
    EXPECT_EQ(run.err, warnings);
    // The last 1000 of 44100 frames, about 23 ms, when the gain has had most of a second to come
    // down.
    const float peak = tailPeak(file("out.wav"), 1000);
    if (c.ducked) {
      // The limit is 0.05. Ducking by 20 dB would leave 0.025, so there is a factor of two to
      // spare, while the unducked level of 0.25 is far above it.
      EXPECT_LT(peak, 0.25f * 0.2f) << "the programme is ducked";
    } else {
      EXPECT_NEAR(peak, 0.25f, 0.01f) << "the programme keeps its level";
    }
  }
  // Mistakes that stop the run, unlike the warnings above. The key inputs are those beyond the
  // number of outputs, so the widener with 2 and 2 has none. A stereo and a mono file supply 3
  // channels where the ducker has only 2 places before its key.
  const struct {
    std::vector<std::string> args;
    const char* error;
  } refused[] = {
      {{"process", distModule("widener"), "--in", song, "--key", voice, "--out", file("o.wav")},
       "the module has no key inputs (its 2 inputs do not exceed its 2 outputs)"},
      {{"process", distModule("ducker"), "--in", songStereo, "--in", song, "--key", voice, "--out", file("o.wav")},
       "the --in files supply 3 channels, the module has 2 inputs before its key"},
      {{"process", distModule("ducker"), "--in", song, "--key", song, "--key", voice, "--out", file("o.wav")},
       "--key may be given once"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.error);
    const HostRun run = runHost(r.args);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_TRUE(contains(run.err, r.error)) << run.err;
    EXPECT_EQ(lineCount(run.err), 1u) << run.err;
  }
}

// A module without state blocks (the ducker) has its program and parameter
// values saved and restored; every saved state is said, and a state file
// of another module names the one given.
TEST_F(UsageTest, TheDuckersSettingsAreSavedAndRestored) {
  // Four channels fill all inputs of the ducker, key pins included, so no --key is needed.
  const std::string in = floatWav(file("in.wav"), 4, 100, programme);
  const std::string ducker = distModule("ducker");
  // Program 3 and three changed parameters make the saved state differ from that of a fresh
  // instance, which the last comparison of this part depends on.
  HostRun run = runHost({"process", ducker, "--in", in, "--out", file("a.wav"), "--program", "3", "--set",
                         "Threshold=-30dB", "--set", "Hold time=250ms", "--set", "Mix mode=On", "--state-out",
                         file("set.bin")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "state: program 3 and 6 parameter values (the module saves no state blocks) -> " +
                                    file("set.bin") + "\n"))
      << run.out;
  const Bytes saved = readFile(file("set.bin"));
  // 28 bytes of header, 8 bytes before the values, then 6 floats of 4 bytes: 60 in all.
  ASSERT_EQ(saved.size(), 28u + 8u + 6u * 4u);
  EXPECT_EQ(std::string(saved.begin(), saved.begin() + 8), std::string("PHSTATE\0", 8));
  EXPECT_EQ(saved[16], 2) << "the kind: program and parameter values";
  // The program number is the first thing after the header; the parameter values end the file.
  EXPECT_EQ(saved[28], 3) << "the program";
  // Loaded into a fresh instance and saved again: the same program and values.
  run = runHost({"process", ducker, "--in", in, "--out", file("b.wav"), "--state-in", file("set.bin"),
                 "--state-out", file("again.bin")});
  ASSERT_EQ(run.status, 0) << run.err;
  // Equality of the whole file covers header, program number and all six values at once, without
  // rounding on the way through the module.
  EXPECT_TRUE(readFile(file("again.bin")) == saved);
  // Without the file, a fresh instance saves something else.
  run = runHost({"process", ducker, "--in", in, "--out", file("c.wav"), "--state-out", file("fresh.bin")});
  ASSERT_EQ(run.status, 0) << run.err;
  // Guards the comparison before it: if a fresh instance saved the same bytes, the round trip
  // would prove nothing about loading.
  EXPECT_FALSE(readFile(file("fresh.bin")) == saved);

  // A module with state blocks says what it saved.
  run = runHost({"process", distModule("widener"), "--in", stereo("s.wav", 10), "--out", file("w.wav"), "--state-out",
                 file("w.bin")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "state: the program, a block of 436 bytes -> " + file("w.bin") + "\n")) << run.out;

  // A valid file of a real module, so that the ducker has to refuse it for its id and not for its
  // form.
  const Bytes widenerState = readFile(file("w.bin"));
  // The three built files carry the ducker's own id and are wrong in one point each. Programs
  // count from 0, so with 16 of them the last is 15 and 16 is the first number out of range.
  // Parameters count from 0 as well: the 2.0 in second place is reported as parameter 1.
  const struct {
    const char* name;
    std::vector<uint8_t> file;
    const char* error;
  } cases[] = {
      {"another module's", std::vector<uint8_t>(widenerState.begin(), widenerState.end()),
       "a state file of module 'Tiro' (another effect), not of ducker.dll (module 'Mopa')"},
      {"five values", encodeParameterStateFile(0x4D6F7061, 1, 0, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f}),
       "the file holds 5 parameter values, but module 'Mopa' has 6"},
      {"program 16", encodeParameterStateFile(0x4D6F7061, 1, 16, std::vector<float>(6, 0.5f)),
       "the file selects program 16, but module 'Mopa' has 16"},
      {"a value of 2", encodeParameterStateFile(0x4D6F7061, 1, 0, {0.5f, 2.0f, 0.5f, 0.5f, 0.5f, 0.5f}),
       "damaged state file: parameter 1 holds no normalized value from 0 to 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string state = bytesFile("bad.bin", c.file);
    run = runHost({"process", ducker, "--in", in, "--out", file("d.wav"), "--state-in", state});
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_TRUE(contains(run.err, c.error)) << run.err;
    // A refused state gives one line and nothing more, so no warning about the run may be added to
    // it.
    EXPECT_EQ(lineCount(run.err), 1u) << run.err;
  }
}

// Smaller surprises: help on help, one frame, MODULE@N in its own terms,
// the key burst's level said as peak and RMS.
TEST_F(UsageTest, SmallerThingsSayWhatTheyMean) {
  HostRun run = runHost({"help", "help"});
  EXPECT_EQ(run.status, 0) << run.err;
  // Help on help is the general usage text, the same string and not a page of its own.
  EXPECT_EQ(run.out, usageText());
  // help takes one command at most; a further word is bad usage even if the first one is known.
  run = runHost({"help", "help", "more"});
  EXPECT_EQ(run.status, 2);

  Format mono;
  // The smallest input that still holds audio, used to check the singular forms.
  ASSERT_TRUE(writeFile(file("one.wav"), wav(mono, pcmData({100}, 16))));
  run = runHost({"process", kGain, "--in", file("one.wav"), "--out", file("o.wav")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "(1 channel, 1 frame)\n")) << run.out;
  // One frame at 44100 frames a second lasts about 0.00002 s, which three decimals show as 0.000.
  EXPECT_TRUE(contains(run.out, "\n1 frame, 0.000 s of audio")) << run.out;

  // The number after @ asks for that many connected inputs. Three is one more than the widener
  // has, and the message repeats the module with its @3 as it was given.
  run = runHost({"bench", distModule("widener") + "@3", "--block", "32"});
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_EQ(run.err, "plughost: " + distModule("widener") + "@3: connects 3 inputs, the module has 2 inputs\n");

  // The two levels belong together: the RMS of a sine is 3 dB below its peak, so -6 dBFS peak is
  // -9 dBFS RMS.
  EXPECT_TRUE(contains(commandUsageText("analyze"), "-6 dBFS\n  peak, -9 dBFS RMS")) << commandUsageText("analyze");
  run = runHost({"analyze", distModule("ducker"), "--out", file("plots")});
  ASSERT_EQ(run.status, 0) << run.err;
  // The report of a real run must state the same RMS level as the help text, here with one
  // decimal.
  EXPECT_TRUE(contains(run.out, " s at -9.0 dBFS RMS; gain out1 starts at")) << run.out;
}

}  // namespace
