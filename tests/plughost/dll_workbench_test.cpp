// plughost's workbench commands against real files and DLLs under Wine:
// compare, process with automation, the output health report and its
// refusal of non-finite output, and info --json against the text form.
// The gain test module (tests/plughost/modules) makes each output's expected
// samples plain arithmetic: output c is 2 x Gain x input c.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>

#include "plughost/core/wav_file.h"
#include "tests/plughost/host_test_support.h"
#include "tests/plughost/json_reader.h"
#include "tests/plughost/modules/gain_module.h"
#include "tests/plughost/wav_bytes.h"

using namespace hosttest;
using namespace wavbytes;

namespace {

const std::string kGain = modulePath("hostgain.dll");
const std::string kGainEditor = modulePath("hostgain_editor.dll");
const std::string kNonFinite = modulePath("hostnonfinite.dll");

// A find from the front, so an empty part matches any text; each caller passes a fixed phrase or
// one built from file names, and an empty verdict is never looked up.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// States the shape every refused or failed run must have: the expected exit status, the program's
// prefix and the reason on exactly one line. All checks are non-fatal, so a caller's loop goes on
// to its next case and a failure prints the whole error text.
void expectOneLineError(const HostRun& run, int status, const std::string& part) {
  EXPECT_EQ(run.status, status);
  // Searching backwards from position 0 can only match at index 0, so a result of 0 means the text
  // starts with the prefix.
  EXPECT_EQ(run.err.rfind("plughost: ", 0), 0u) << run.err;
  EXPECT_TRUE(contains(run.err, part)) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

// Decodes a file through the host's own reader and returns samples as [channel][frame], not
// interleaved. The tests take PCM as fractions of full scale: 32767 in 16 bits comes back as
// 32767/32768. The format is copied out only when the caller passes a pointer.
std::vector<std::vector<float>> readWav(const std::string& path, WavFormat* format = nullptr) {
  WavReader reader;
  EXPECT_TRUE(reader.open(path)) << path << ": " << reader.error();
  std::vector<std::vector<float>> channels(reader.format().channels, std::vector<float>(reader.frames()));
  // The pointers are collected once every channel vector has its final size; resizing one after
  // this would leave its pointer dangling before the read.
  std::vector<float*> pointers;
  for (auto& c : channels) pointers.push_back(c.data());
  uint32_t done = 0;
  EXPECT_TRUE(reader.read(pointers.data(), reader.frames(), done));
  if (format != nullptr) *format = reader.format();
  return channels;
}

// Fixture shared by the compare, automation and health suites. Each helper writes one input file
// into the test's own directory and returns its path, so a call can stand directly in a command
// line.
class ToolsTest : public ::testing::Test {
 protected:
  // The directory is derived from the test's name alone, without its suite, so test names should
  // stay distinct across the suites here. NonFiniteOutputIsRefusedAndNoFileIsLeft lists the whole
  // directory and needs it to start out empty.
  void SetUp() override { dir = scratchDirectory(::testing::UnitTest::GetInstance()->current_test_info()->name()); }
  // Plain concatenation: dir has to end in a path separator already.
  std::string file(const std::string& name) { return dir + name; }

  // A WAV file of interleaved 16-bit samples.
  std::string pcm16(const std::string& name, uint16_t channels, const std::vector<int32_t>& samples,
                    uint32_t rate = 44100) {
    // Tag and bit depth are left at their defaults, which must therefore describe 16-bit PCM. The
    // sample count should be a multiple of the channel count, since samples are laid out frame by
    // frame.
    Format f;
    f.channels = channels;
    f.rate = rate;
    EXPECT_TRUE(writeFile(file(name), wav(f, pcmData(samples, 16))));
    return file(name);
  }
  std::string float32(const std::string& name, uint16_t channels, const std::vector<float>& samples) {
    Format f;
    // Tag 3 is IEEE float in a WAV header, and bits has to be set with it because the default
    // depth is 16. The rate stays at its default, which TheDiffFileHoldsAMinusB expects to be
    // 44100.
    f.tag = 3;
    f.bits = 32;
    f.channels = channels;
    EXPECT_TRUE(writeFile(file(name), wav(f, floatData(samples))));
    return file(name);
  }
  std::string text(const std::string& name, const std::string& content) {
    const Bytes bytes(content.begin(), content.end());
    EXPECT_TRUE(writeFile(file(name), bytes));
    return file(name);
  }

  // Set in SetUp, before any helper can use it.
  std::string dir;
};

// ---- compare ----

using CompareTest = ToolsTest;

TEST_F(CompareTest, TheSameValuesInEveryEncodingAreIdentical) {
  // Values on the 16-bit grid, two channels of four frames.
  const std::vector<int32_t> grid = {0, -32768, 16384, 32767, 1, -1, -12345, 20000};
  const std::string reference = pcm16("ref.wav", 2, grid);
  // With tag 0xFFFE, the extensible header, the real encoding sits in the sub-format. The plain
  // rows repeat their tag in subTag, so the loop can choose float or integer data from subTag
  // alone.
  const struct {
    const char* name;
    uint16_t tag, bits, subTag;
  } encodings[] = {{"pcm24", 1, 24, 1},  {"pcm32", 1, 32, 1},         {"float32", 3, 32, 3},
                   {"ext-pcm16", 0xFFFE, 16, 1}, {"ext-pcm24", 0xFFFE, 24, 1}, {"ext-float32", 0xFFFE, 32, 3}};
  for (const auto& e : encodings) {
    SCOPED_TRACE(e.name);
    Format f;
    f.tag = e.tag;
    f.bits = e.bits;
    f.subTag = e.subTag;
    f.channels = 2;
    Bytes data;
    if (e.subTag == 3) {
      std::vector<float> floats;
      // Exact for every 16-bit value: it fits a float's 24-bit significand and the divisor is a
      // power of two, so 16384 becomes 0.5 and no rounding can show up as a difference.
      for (int32_t v : grid) floats.push_back(static_cast<float>(v) / 32768.0f);
      data = floatData(floats);
    } else {
      std::vector<int32_t> wide;
      // Moves the value to the top of the wider sample so it keeps its level: for 24 bits the
      // shift is 8, and 16384 becomes 4194304, still half of full scale. The shift is done
      // unsigned because shifting a negative signed value left is undefined before C++20; -1
      // becomes -256.
      for (int32_t v : grid) wide.push_back(static_cast<int32_t>(static_cast<uint32_t>(v) << (e.bits - 16)));
      data = pcmData(wide, e.bits);
    }
    // Each round overwrites the same file. The assertion is fatal because a failed write would
    // leave the previous encoding in place, and the comparison would then pass without testing
    // this one.
    ASSERT_TRUE(writeFile(file("other.wav"), wav(f, data)));
    const HostRun run = runHost({"compare", reference, file("other.wav")});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(contains(run.out, "channel 0  identical 4 of 4 samples (100%)\n")) << run.out;
    EXPECT_TRUE(contains(run.out, "channel 1  identical 4 of 4 samples (100%)\n")) << run.out;
    // The newline in front makes this the verdict line of its own; the channel lines also contain
    // the word identical.
    EXPECT_TRUE(contains(run.out, "\nidentical\n")) << run.out;
  }
}

TEST_F(CompareTest, OneSampleOffIsFoundWithItsFrameTimeAndLevel) {
  std::vector<int32_t> a(20, 1000), b(20, 1000);  // stereo, ten frames
  b[2 * 3 + 1] += 1;                              // channel 1, frame 3: one step of 2^-15
  const HostRun run = runHost({"compare", pcm16("a.wav", 2, a), pcm16("b.wav", 2, b)});
  // The message holds the full path of a.wav between these two pieces, so the text before and
  // after the directory is checked separately.
  expectOneLineError(run, 1, "b.wav differs from ");
  EXPECT_TRUE(contains(run.err, "a.wav by up to 3.05176e-05, beyond the tolerance 0")) << run.err;
  EXPECT_TRUE(contains(run.out, "44100 Hz, 2 channels, 10 frames, pcm16\n")) << run.out;
  // The changed sample sits right beside channel 0's sample of the same frame, so a clean channel
  // 0 shows that the interleaved data is split correctly.
  EXPECT_TRUE(contains(run.out, "channel 0  identical 10 of 10 samples (100%)\n")) << run.out;
  // 20 log10(2^-15) = -90.3; the RMS over ten samples is 10 dB lower; 3 / 44100 s.
  EXPECT_TRUE(contains(run.out,
                       "channel 1  identical 9 of 10 samples (90.0000%)  first difference at frame 3  largest "
                       "difference 3.05176e-05 (-90.3 dBFS) at frame 3 (0.000068 s)  difference RMS -100.3 dBFS\n"))
      << run.out;
  EXPECT_TRUE(contains(run.out, "outside the tolerance 0: largest difference 3.05176e-05 on channel 1 at frame 3\n"))
      << run.out;
}

TEST_F(CompareTest, ThirtyTwoBitSamplesKeepTheirLastBit) {
  Format f;
  f.bits = 32;
  // 0x40000000 is 0.5 of full scale, where neighbouring floats lie 2^-24 apart. One step of 2^-31
  // vanishes if the samples pass through float, and the files would then count as identical; the
  // comparison has to keep 32-bit samples at higher precision.
  ASSERT_TRUE(writeFile(file("a.wav"), wav(f, pcmData({0x40000000, 7}, 32))));
  ASSERT_TRUE(writeFile(file("b.wav"), wav(f, pcmData({0x40000001, 7}, 32))));
  const HostRun run = runHost({"compare", file("a.wav"), file("b.wav")});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  // 2^-31
  EXPECT_TRUE(contains(run.out, "largest difference 4.65661e-10 (-186.6 dBFS) at frame 0")) << run.out;
}

TEST_F(CompareTest, ToleranceAsValueOrDecibels) {
  const std::string a = pcm16("a.wav", 1, {0, 100, 200, 300});
  const std::string b = pcm16("b.wav", 1, {0, 101, 200, 300});  // 3.0518e-05 apart at frame 1
  // The limits bracket the real difference of 3.0518e-05 closely in both notations: 3e-5 and -91
  // dB (2.81838e-05) lie just below it, 3.1e-5 and -90 dB (3.16228e-05) just above. The -120 rows
  // show that a space before the unit and a lower-case unit are accepted.
  const struct {
    const char* tolerance;
    int status;
    const char* verdict;
  } cases[] = {{"0", 1, "outside the tolerance 0:"},
               {"3e-5", 1, "outside the tolerance 3e-05:"},
               {"3.1e-5", 0, "within the tolerance 3.1e-05:"},
               // A level in dB is echoed in dB, with the value it stands for.
               {"-91dB", 1, "outside the tolerance -91 dB (2.81838e-05):"},
               {"-90dB", 0, "within the tolerance -90 dB (3.16228e-05):"},
               {"-120 dB", 1, "outside the tolerance -120 dB (1e-06):"},
               {"-120db", 1, "outside the tolerance -120 dB (1e-06):"},
               {"1", 0, "within the tolerance 1:"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tolerance);
    // The decibel values start with a minus sign, so the argument after --tolerance must be taken
    // as its value and not as another option.
    const HostRun run = runHost({"compare", a, b, "--tolerance", c.tolerance});
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_TRUE(contains(run.out, c.verdict)) << run.out;
    // Standard error is empty exactly when the files pass; a difference beyond the tolerance must
    // leave a message there.
    EXPECT_EQ(run.err.empty(), c.status == 0) << run.err;
  }
}

TEST_F(CompareTest, MismatchedFilesFailAndOnlyTheCommonPartIsCompared) {
  const std::string mono = pcm16("mono.wav", 1, {1, 2, 3});
  // Building this table also writes the four files, before the loop starts. Differing rates or
  // channel counts stop the comparison outright, while differing lengths still compare the frames
  // both files have.
  const struct {
    std::string other;
    std::string error;
    bool diffWritten;  // of the common part
    std::string verdict;
  } cases[] = {
      {pcm16("rate.wav", 1, {1, 2, 3}, 48000),
       "sample rates differ: " + mono + " is 44100 Hz, " + file("rate.wav") + " is 48000 Hz", false, ""},
      {pcm16("stereo.wav", 2, {1, 2, 3, 4, 5, 6}),
       "channel counts differ: " + mono + " has 1, " + file("stereo.wav") + " has 2", false, ""},
      {pcm16("long.wav", 1, {1, 2, 3, 4}), "lengths differ: " + mono + " has 3 frames, " + file("long.wav") + " has 4",
       true, "lengths differ: compared the first 3 frames, the common part\n"},
      {pcm16("longer.wav", 1, {1, 5, 3, 4, 4}),
       "lengths differ: " + mono + " has 3 frames, " + file("longer.wav") + " has 5", true,
       "first difference at frame 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.other);
    // The last two cases both write this file, so without the removal the longer.wav case could
    // pass on the diff left by long.wav.
    std::remove(file("d.wav").c_str());
    const HostRun run = runHost({"compare", mono, c.other, "--diff", file("d.wav")});
    // The lengths alone make the run fail: long.wav equals mono.wav over the common three frames
    // and still gives status 1. When longer.wav also differs in a sample, the error line still
    // names the lengths.
    expectOneLineError(run, 1, c.error);
    EXPECT_EQ(fileExists(file("d.wav")), c.diffWritten);
    if (c.diffWritten) {
      EXPECT_TRUE(contains(run.out, c.verdict)) << run.out;
      EXPECT_EQ(readWav(file("d.wav"))[0].size(), 3u);
    } else {
      // Nothing was compared, so there is no report at all, not even the format line.
      EXPECT_EQ(run.out, "");
    }
  }
  // A file that cannot be read is refused, not a mismatch.
  expectOneLineError(runHost({"compare", mono, file("none.wav")}), 3, "none.wav: cannot open");
  // The damaged file is given first here, while the missing one above came second, so the refusal
  // is checked in both positions.
  ASSERT_TRUE(writeFile(file("text.wav"), Bytes{'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o', '!', '!', '!', '!'}));
  expectOneLineError(runHost({"compare", file("text.wav"), mono}), 3, "text.wav: not a WAV file");
  // A header claiming 32767 channels is refused before anything is sized by it.
  Format crowd;
  crowd.channels = 32767;
  // 32767 channels of two bytes make 65534 bytes, exactly one frame. The data therefore fits the
  // header, and only the channel count is left as a reason to refuse the file.
  ASSERT_TRUE(writeFile(file("crowd.wav"), wav(crowd, Bytes(65534))));
  expectOneLineError(runHost({"compare", file("crowd.wav"), file("crowd.wav")}), 3,
                     "crowd.wav: a WAV file of 32767 channels (the host reads up to 1024)");
}

TEST_F(CompareTest, TheDiffFileHoldsAMinusB) {
  // Interleaved stereo: channel 0 is 0.5, 0.25, -1 against 0.5, 0.5, 1, and channel 1 is 0, 1,
  // 0.125 against 0, -1, 0. All values and their differences are exact in binary, so the diff can
  // be checked with plain equality.
  const std::string a = float32("a.wav", 2, {0.5f, 0.0f, 0.25f, 1.0f, -1.0f, 0.125f});
  const std::string b = float32("b.wav", 2, {0.5f, 0.0f, 0.5f, -1.0f, 1.0f, 0.0f});
  // The tolerance equals the largest difference, so the status of 0 also shows that the limit
  // itself still counts as within.
  const HostRun run = runHost({"compare", a, b, "--diff", file("d.wav"), "--tolerance", "2"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(contains(run.out, "difference (A - B) -> " + file("d.wav") + "\n")) << run.out;
  WavFormat format;
  const auto d = readWav(file("d.wav"), &format);
  // The diff must be float: two full-scale samples can lie 2 apart, which integer PCM would clip.
  EXPECT_EQ(format.encoding, SampleEncoding::kFloat32);
  EXPECT_EQ(format.sampleRate, 44100u);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0], (std::vector<float>{0.0f, -0.25f, -2.0f}));
  // The sign matters here: frame 1 is 1 - (-1) = 2, and subtracting the other way round would give
  // -2.
  EXPECT_EQ(d[1], (std::vector<float>{0.0f, 2.0f, 0.125f}));
  // Both channels differ by 2 at most; the verdict names the first. Channel
  // 0's RMS: sqrt((0.25^2 + 2^2) / 3) = 1.164, 1.3 dBFS.
  EXPECT_TRUE(contains(run.out, "within the tolerance 2: largest difference 2 on channel 0 at frame 2\n")) << run.out;
  EXPECT_TRUE(contains(run.out,
                       "channel 0  identical 1 of 3 samples (33.3333%)  first difference at frame 1  largest "
                       "difference 2 (6.0 dBFS) at frame 2 (0.000045 s)  difference RMS 1.3 dBFS\n"))
      << run.out;
}

TEST_F(CompareTest, ANonFiniteSampleIsOutsideAnyTolerance) {
  const std::string a = float32("a.wav", 1, {0.0f, std::nanf(""), 0.0f});
  const std::string b = float32("b.wav", 1, {0.0f, 0.0f, 0.0f});
  // A NaN makes every ordered comparison false, so a plain test for a difference above 1000 would
  // let it through. The host has to treat it as an infinite difference, which is what the report
  // line shows.
  const HostRun run = runHost({"compare", a, b, "--tolerance", "1000"});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_TRUE(contains(run.out, "largest difference inf (inf dBFS) at frame 1")) << run.out;
}

// ---- automation ----

class AutomationTest : public ToolsTest {
 protected:
  // A mono float input of `frames` samples of 0.25: output 0 is 0.5 x Gain.
  std::string constantInput(uint32_t frames) { return float32("in.wav", 1, std::vector<float>(frames, 0.25f)); }
};

TEST_F(AutomationTest, AStepLandsOnItsExactFrameAtEveryBlockSize) {
  const std::string input = constantInput(3000);
  // 1000f: Gain 0.5 (output 0.25); 0.05 s at 44100 Hz is frame 2205: Gain
  // 0.75 (output 0.375). Before both, --set Gain=0.25 (output 0.125).
  const std::string automation = text("auto.txt", "# steps\n1000f Gain 0.5\n0.05 0 0.75\n");
  // The sizes around 1000 move the first change within its block: at 999 it is the second frame of
  // block two, at 1000 the first frame of block two, at 1001 the last frame of block one. With
  // 4096 both changes fall into a single block, and with 1 every frame is a block of its own.
  for (const char* block : {"1", "7", "64", "999", "1000", "1001", "1024", "4096"}) {
    SCOPED_TRACE(block);
    const HostRun run = runHost({"process", kGain, "--in", input, "--out", file("out.wav"), "--set", "Gain=0.25",
                                 "--automation", automation, "--block", block});
    // Fatal, because out.wav from the previous block size would otherwise be read and could
    // satisfy the checks below.
    ASSERT_EQ(run.status, 0) << run.err;
    const auto out = readWav(file("out.wav"));
    ASSERT_EQ(out[0].size(), 3000u);
    for (uint32_t f = 0; f < 3000; ++f) {
      // The fault marker would show a call longer than the announced block.
      ASSERT_EQ(out[0][f], f < 1000 ? 0.125f : f < 2205 ? 0.25f : 0.375f) << f;
    }
  }
}

TEST_F(AutomationTest, ARampAdvancesEvery32FramesToItsEndValue) {
  const std::string input = constantInput(400);
  const std::string automation = text("auto.txt", "100f Gain 0\n200f Gain 1 ramp\n");
  // None of these sizes is a multiple of 32 except 1024, which holds the whole ramp in one block.
  // The steps must be counted from the ramp's start and not from a block's, or the outputs would
  // differ between sizes.
  for (const char* block : {"1", "50", "1024"}) {
    SCOPED_TRACE(block);
    const HostRun run = runHost({"process", kGain, "--in", input, "--out", file("out.wav"), "--set", "Gain=0.5",
                                 "--automation", automation, "--block", block});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto out = readWav(file("out.wav"));
    for (uint32_t f = 0; f < 400; ++f) {
      // Gain 0.5 until the first point; from it, k x 32 / 100 at the k-th
      // step of 32 frames; 1 from frame 200 on. Output 0 is half the gain.
      double gain = 0.5;
      // The integer division is what forms the steps: frame 131 gives 31 / 32 = 0, frame 132 gives
      // 1 and so gain 0.32. The test on f >= 100 comes first because f is unsigned and the
      // subtraction would wrap.
      if (f >= 100 && f < 200) gain = 32.0 * ((f - 100) / 32) / 100.0;
      if (f >= 200) gain = 1.0;
      ASSERT_FLOAT_EQ(out[0][f], 0.5 * gain) << f;
    }
    // Fixed numbers at the edges, independent of the formula above: the last frame of the first
    // step, the first of the second, then the step at 196, which is cut short. It holds 0.96 for
    // four frames, and frame 200 takes the end value.
    EXPECT_FLOAT_EQ(out[0][131], 0.0f);
    EXPECT_FLOAT_EQ(out[0][132], 0.16f);
    EXPECT_FLOAT_EQ(out[0][196], 0.48f);
    EXPECT_FLOAT_EQ(out[0][199], 0.48f);
    EXPECT_FLOAT_EQ(out[0][200], 0.5f);
  }
}

TEST_F(AutomationTest, ErrorsNameTheFileAndLineAndLeaveNoOutput) {
  const std::string input = constantInput(10);
  // A change the module refuses is a usage error (2), as the same --set
  // would be; a line that reads as no change is a damaged file (3).
  const struct {
    const char* content;
    int status;
    const char* error;
  } cases[] = {
      {"0 Gain 0.5\n1 Width 0.5\n", 2, "auto.txt:2: unknown parameter 'Width' (parameters: Gain)"},
      {"0 5 0.5\n", 2, "auto.txt:1: no parameter 5 (the module has 1)"},
      {"# header\n\n0 gain 1.5\n", 2, "auto.txt:3: bad value '1.5' for gain"},
      {"0 Gain 9x\n", 2, "auto.txt:1: the value 9x is outside the range of Gain"},
      {"0 Gain\n", 3, "auto.txt:1: expected TIME PARAMETER VALUE [ramp]"},
      {"soon Gain 0.5\n", 3, "auto.txt:1: bad time 'soon'"},
      {"0 Gain 0.5 slowly\n", 3, "auto.txt:1: unexpected 'slowly' after the value"},
      {"0 \"Gain 0.5\n", 3, "auto.txt:1: a quoted parameter name has no closing quote"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    const std::string automation = text("auto.txt", c.content);
    const HostRun run =
        runHost({"process", kGain, "--in", input, "--out", file("out.wav"), "--automation", automation});
    expectOneLineError(run, c.status, c.error);
    EXPECT_FALSE(fileExists(file("out.wav")));
  }
  expectOneLineError(runHost({"process", kGain, "--in", input, "--out", file("out.wav"), "--automation",
                              file("missing.txt")}),
                     3, "missing.txt: cannot open");
}

// ---- output health ----

using HealthTest = ToolsTest;

TEST_F(HealthTest, ReportsEachChannelAfterTheRender) {
  // 0.75 and -0.25 at gain 2: 1.5 (beyond full scale) and -0.5. The other
  // three outputs hold the unconnected marker -0.25.
  const std::string input = pcm16("in.wav", 1, {24576, -8192});
  // Only one input channel is supplied, while the report covers every output of the module. The
  // levels describe the render before conversion: channel 0 peaks at 1.5 although a pcm16 file
  // cannot hold that.
  const HostRun run = runHost({"process", kGain, "--in", input, "--out", file("out.wav"), "--set", "Gain=1",
                               "--format", "pcm16"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Peak 20 log10 1.5 = 3.5 dB; RMS sqrt((2.25 + 0.25) / 2) = 1.118, 1.0 dB.
  EXPECT_TRUE(contains(run.out,
                       "output health:\n"
                       "  channel 0  peak 3.5 dBFS  RMS 1.0 dBFS  beyond full scale 1 (clipped in the pcm16 file)  "
                       "non-finite 0\n"
                       "  channel 1  peak -12.0 dBFS  RMS -12.0 dBFS  beyond full scale 0  non-finite 0\n"))
      << run.out;
  // The marker's constant magnitude of 0.25 is 20 log10 0.25 = -12.0 dB, and a constant signal has
  // the same peak and RMS.
  EXPECT_TRUE(contains(run.out, "  channel 3  peak -12.0 dBFS  RMS -12.0 dBFS  beyond full scale 0  non-finite 0\n"))
      << run.out;
  // The file holds the clipped sample.
  EXPECT_EQ(readWav(file("out.wav"))[0][0], 32767.0f / 32768.0f);
}

TEST_F(HealthTest, NonFiniteOutputIsRefusedAndNoFileIsLeft) {
  // The module writes NaN to output 1 and infinity to output 2 at frames 1 and 4.
  const std::string input =
      float32("in.wav", 1, {0.0f, kNonFiniteTrigger, 0.0f, 0.0f, kNonFiniteTrigger, 0.0f});
  const HostRun run = runHost({"process", kNonFinite, "--in", input, "--out", file("out.wav"), "--state-out",
                               file("state.bin")});
  // Two outputs times two trigger frames make four samples. The first one is found by frame and
  // then by channel: frame 1 is bad on channels 1 and 2, and the message names channel 1.
  expectOneLineError(run, 1,
                     "the output holds 4 non-finite samples (the first at frame 1 of channel 1); no file written "
                     "(--allow-nonfinite writes it)");
  // The finite samples of output 1 are the unconnected marker -0.25.
  EXPECT_TRUE(contains(run.out, "  channel 1  peak -12.0 dBFS  RMS -12.0 dBFS  beyond full scale 0  non-finite 2 (first "
                                "at frame 1)\n"))
      << run.out;
  EXPECT_TRUE(contains(run.out, "  channel 2  peak -12.0 dBFS  RMS -12.0 dBFS  beyond full scale 0  non-finite 2"))
      << run.out;
  // Only the input may remain, so the refusal covers the --state-out file as well as the audio,
  // and no partly written file stays behind.
  EXPECT_EQ(filesIn(dir), std::vector<std::string>{"in.wav"});

  // Asked for, the file is written: as they are in float, as 0 in PCM.
  HostRun allowed = runHost({"process", kNonFinite, "--in", input, "--out", file("out.wav"), "--allow-nonfinite"});
  ASSERT_EQ(allowed.status, 0) << allowed.err;
  auto out = readWav(file("out.wav"));
  EXPECT_TRUE(std::isnan(out[1][1]));
  EXPECT_TRUE(std::isinf(out[2][4]));
  EXPECT_EQ(out[1][0], kUnconnectedMarker);
  // A PCM sample has no way to express NaN or infinity, so the same render is repeated in pcm16 to
  // check the replacement and its mention in the report.
  allowed = runHost({"process", kNonFinite, "--in", input, "--out", file("out16.wav"), "--allow-nonfinite",
                     "--format", "pcm16"});
  ASSERT_EQ(allowed.status, 0) << allowed.err;
  EXPECT_TRUE(contains(allowed.out, "non-finite 2 (first at frame 1; written as 0)")) << allowed.out;
  out = readWav(file("out16.wav"));
  EXPECT_EQ(out[1][1], 0.0f);
}

// ---- info --json ----

// The text form as name -> rest of line, for the lines of one word and a value.
std::map<std::string, std::string> textFields(const std::string& text) {
  std::map<std::string, std::string> fields;
  std::istringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) {
    // Indented lines are details of parameters, programs and capabilities; their names could
    // collide with real fields, and expectJsonMatchesText checks them as a block instead.
    if (line.empty() || line[0] == ' ') continue;
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    // Skips the column padding, so a line with parameters, several spaces and 1 is stored as
    // parameters -> 1. If a name came twice, the later line would win.
    fields[line.substr(0, space)] = line.substr(line.find_first_not_of(' ', space));
  }
  return fields;
}

// Default stream formatting with six significant digits: 4 gives 4 and 0.5 gives 0.5, but 1000000
// gives 1e+06. The comparisons with plain integer text therefore suit values below a million.
std::string numberText(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

void expectJsonMatchesText(const std::string& module) {
  SCOPED_TRACE(module);
  // Two separate runs, one per form, so anything that depends on where the module was loaded may
  // differ between them. A fatal failure leaves only this function, and the caller still goes on
  // to its next module.
  const HostRun textRun = runHost({"info", module});
  const HostRun jsonRun = runHost({"info", module, "--json"});
  ASSERT_EQ(textRun.status, 0) << textRun.err;
  ASSERT_EQ(jsonRun.status, 0) << jsonRun.err;
  json::Value v;
  std::string error;
  ASSERT_TRUE(json::Reader(jsonRun.out).parse(v, error)) << error << "\n" << jsonRun.out;
  ASSERT_EQ(v.kind, json::Value::kObject);
  // Looking up a missing name in this map yields an empty string instead of an error, so a field
  // absent from the text form shows up as a mismatch below.
  std::map<std::string, std::string> t = textFields(textRun.out);

  EXPECT_EQ(v["module"].text, t["module"]);
  for (const char* name : {"signature", "pluginId", "identity"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(v[name]["hex"].text + " '" + v[name]["text"].text + "'", t[name]);
    // The JSON number may be negative when a 32-bit value has its top bit set. Going through
    // int64_t makes that wrap as intended, so -1 becomes 0xFFFFFFFF; converting a negative double
    // straight to an unsigned type is undefined.
    EXPECT_EQ(static_cast<uint32_t>(static_cast<int64_t>(v[name]["value"].number)),
              std::stoul(v[name]["hex"].text, nullptr, 16));
  }
  for (const char* name : {"pluginVersion", "programCount", "parameterCount", "inputCount", "outputCount", "delay",
                           "realtimeQuality", "offlineQuality", "reserved1", "reserved2", "inputOutputRatio"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(v[name].kind, json::Value::kNumber);
    EXPECT_EQ(numberText(v[name].number), t[name]);
  }
  std::string flagNames;
  for (const json::Value& n : v["flagBits"]["names"].items) flagNames += (flagNames.empty() ? "" : " ") + n.text;
  EXPECT_EQ(v["flagBits"]["hex"].text + " (" + (flagNames.empty() ? "none" : flagNames) + ")", t["flagBits"]);
  EXPECT_EQ(numberText(v["flagBits"]["value"].number), std::to_string(std::stoul(v["flagBits"]["hex"].text, nullptr, 16)));
  // The owner is an address of each run's own load.
  EXPECT_EQ(v["owner"].text.size(), t["owner"].size());
  EXPECT_EQ(v["owner"].text.rfind("0x", 0), 0u);
  EXPECT_EQ(v["userData"].text, t["userData"]);
  // Only an all-zero tail has an expected text. For a module with other bytes there, the question
  // mark stands in and the check is meant to fail.
  EXPECT_EQ(t["reservedTail"], v["reservedTailNonZeroBytes"].number == 0 ? "all zero" : "?");
  std::string entries;
  // Walks the keys in the order the JSON lists them, so the order of the entries is compared too.
  // An absent entry carries (none) directly after its name, without a space.
  for (const std::string& name : v["entries"].order) {
    entries += (entries.empty() ? "" : " ") + name + (v["entries"][name].boolean ? "" : "(none)");
  }
  EXPECT_EQ(entries, t["entries"]);

  // Parameters, programs and capabilities line by line.
  std::string expected = "parameters       " + numberText(v["parameters"].items.size()) + "\n";
  // The detail lines are rebuilt from the JSON into one string and searched for as a whole, which
  // also checks their order, their indentation and that nothing stands between them.
  for (const json::Value& p : v["parameters"].items) {
    expected += "  " + numberText(p["index"].number) + " name \"" + p["name"].text + "\" unit \"" + p["unit"].text +
                "\" text \"" + p["text"].text + "\" value " + numberText(p["value"].number) + "\n";
    expected += "    from \"" + p["textAt0"].text + "\" at 0 to \"" + p["textAt1"].text + "\" at 1, default \"" +
                p["textAtDefault"].text + "\"\n";
  }
  expected += "programs         " + numberText(v["programs"].items.size()) + " (current " +
              numberText(v["currentProgram"].number) + ")\n";
  for (const json::Value& p : v["programs"].items) {
    expected += "  " + numberText(p["index"].number) + " \"" + p["name"].text + "\"\n";
  }
  expected += "capabilities\n";
  for (const std::string& word : v["capabilities"].order) {
    char line[96];
    // Names are padded to 22 columns and a longer one is printed in full. The text is cut at the
    // buffer's size, and a cut line would lose its newline and no longer match.
    std::snprintf(line, sizeof(line), "  %-22s %.0f\n", word.c_str(), v["capabilities"][word].number);
    expected += line;
  }
  EXPECT_TRUE(contains(textRun.out, expected)) << expected << "\n---\n" << textRun.out;
  // The search above would still succeed if the JSON dropped capabilities from the end of the
  // list, because the shorter text is contained in the longer one. The fixed count closes that gap
  // and has to change with the list.
  EXPECT_EQ(v["capabilities"].order.size(), 25u);

  const json::Value& editor = v["editor"];
  std::string editorText = editor["flagged"].boolean ? "yes" : "no";
  // A rectangle is added whether or not the editor flag is set, while its absence is mentioned
  // only for a flagged editor. For the spot-checked module the text starts with its flag and then
  // 200 x 100; a module with neither reads just no.
  if (editor["rectangle"].kind == json::Value::kObject) {
    const json::Value& r = editor["rectangle"];
    editorText += ", " + numberText(r["width"].number) + " x " + numberText(r["height"].number) + " (top " +
                  numberText(r["top"].number) + " left " + numberText(r["left"].number) + " bottom " +
                  numberText(r["bottom"].number) + " right " + numberText(r["right"].number) + ")";
  } else if (editor["flagged"].boolean) {
    editorText += ", no rectangle";
  }
  EXPECT_EQ(editorText, t["editor"]);
}

TEST(InfoJsonTest, ParsesAndHoldsTheSameValuesAsTheTextForm) {
  expectJsonMatchesText(kGain);
  expectJsonMatchesText(kGainEditor);
#ifdef HOST_TEST_FRAMEWORK_MODULE
  // Included only when the build defines this module's path; otherwise the two gain modules are
  // the whole comparison.
  expectJsonMatchesText(buildPath(HOST_TEST_FRAMEWORK_MODULE));
#endif
  // Spot checks of the gain module against its own definition.
  const HostRun run = runHost({"info", kGainEditor, "--json"});
  json::Value v;
  std::string error;
  ASSERT_TRUE(json::Reader(run.out).parse(v, error)) << error;
  EXPECT_EQ(v["pluginId"]["text"].text, "HGai");
  EXPECT_EQ(v["inputCount"].number, 4);
  EXPECT_EQ(v["parameters"][0]["name"].text, "Gain");
  EXPECT_EQ(v["parameters"][0]["value"].number, 0.5);
  EXPECT_EQ(v["programs"][1]["name"].text, "Quiet");
  EXPECT_EQ(v["capabilities"]["4in4out"].number, 1);
  EXPECT_EQ(v["editor"]["rectangle"]["width"].number, 200);
  EXPECT_EQ(v["editor"]["rectangle"]["height"].number, 100);
  EXPECT_TRUE(v["entries"]["processReplace"].boolean);
}

}  // namespace
