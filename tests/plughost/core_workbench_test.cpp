// The portable pieces behind plughost's workbench commands, under the
// sanitizers of the native build: the automation file and its schedule,
// output health figures, the compare arithmetic and tolerance, JSON text,
// paths shown as typed, the command line of the workbench options, and the
// validator's count of calls that overlapped a rendering.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "plughost/core/automation.h"
#include "plughost/core/json_text.h"
#include "plughost/core/options.h"
#include "plughost/core/output_health.h"
#include "plughost/core/user_paths.h"
#include "plughost/core/wav_compare.h"
#include "plughost/validate/overlap_count.h"

namespace {

// Parameters of a pretend module: 0 "Width", 1 "Hold time".
bool resolveTestParameter(const std::string& parameter, int32_t& index, std::string& error) {
  // The index must stay 0 or 1, because valuesPerFrame keeps two entries and writes to them by
  // this index unchecked.
  if (parameter == "0" || parameter == "Width") {
    index = 0;
  } else if (parameter == "1" || parameter == "Hold time") {
    index = 1;
  } else {
    error = "unknown parameter '" + parameter + "'";
    return false;
  }
  return true;
}

// Runs both stages, parsing and scheduling, and leaves the message of whichever fails. No value
// lookup is passed, so only plain numbers from 0 to 1 can build here.
bool buildFrom(const std::string& text, double rate, Automation& automation, std::string& error) {
  std::vector<AutomationLine> lines;
  return parseAutomation(text, "auto.txt", lines, error) &&
         automation.build(lines, rate, resolveTestParameter, "auto.txt", error);
}

// Runs the schedule the way the process command does, with calls of at
// most `block` frames, and answers each parameter's value at every frame.
std::vector<std::vector<float>> valuesPerFrame(const Automation& automation, uint64_t frames, uint32_t block,
                                               std::vector<uint64_t>* callStarts = nullptr) {
  // Normalized values lie in 0 to 1, so -1 marks the frames before a parameter's first point.
  std::vector<std::vector<float>> values(2, std::vector<float>(frames, -1.0f));
  float current[2] = {-1.0f, -1.0f};
  for (uint64_t done = 0; done < frames;) {
    // Changes are applied before the frames of the call are filled, so a change due at frame
    // `done` is already heard on that frame.
    automation.apply(done, [&](int32_t index, float value) { current[index] = value; });
    uint64_t count = std::min<uint64_t>(block, frames - done);
    // Cuts the call at the next change. With blocks of 499 and a change at 500, the second call
    // starts at 499 and gets 500 - 499 = 1 frame, so the third starts on the change. Asking from
    // done + 1 matters: a change at `done` itself would give a count of 0 and the loop would never
    // end.
    count = std::min<uint64_t>(count, automation.nextChange(done + 1) - done);
    if (callStarts != nullptr) callStarts->push_back(done);
    for (uint64_t i = done; i < done + count; ++i) {
      values[0][i] = current[0];
      values[1][i] = current[1];
    }
    done += count;
  }
  return values;
}

// ---- automation files ----

TEST(AutomationFileTest, ReadsTimesParametersValuesRampsAndComments) {
  std::vector<AutomationLine> lines;
  std::string error;
  // Mixes what one file may hold: a byte-order mark, both line endings, blanks and tabs between
  // words, a quoted name, and a comment with and without a blank before it.
  const std::string text =
      "\xEF\xBB\xBF# a comment line\n"
      "\n"
      "0 Width 0.25\r\n"
      "  1.5s   \"Hold time\"  1   # after the value\n"
      "88200f\t0\t0.5\tramp\n"
      "2.25 1 0#no blank before the comment\n";
  ASSERT_TRUE(parseAutomation(text, "auto.txt", lines, error)) << error;
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].line, 3);
  EXPECT_FALSE(lines[0].inFrames);
  EXPECT_EQ(lines[0].seconds, 0.0);
  EXPECT_EQ(lines[0].parameter, "Width");
  EXPECT_EQ(lines[0].value, 0.25);
  EXPECT_FALSE(lines[0].ramp);
  EXPECT_EQ(lines[1].line, 4);
  EXPECT_EQ(lines[1].seconds, 1.5);
  EXPECT_EQ(lines[1].parameter, "Hold time");
  EXPECT_EQ(lines[1].value, 1.0);
  EXPECT_EQ(lines[2].line, 5);
  EXPECT_TRUE(lines[2].inFrames);
  // A time in frames stays a frame number. Seconds stay seconds too, since parsing is given no
  // sample rate; build turns them into frames.
  EXPECT_EQ(lines[2].frame, 88200u);
  EXPECT_TRUE(lines[2].ramp);
  EXPECT_EQ(lines[3].line, 6);
  EXPECT_EQ(lines[3].seconds, 2.25);
  // The # ends the value even though it touches it, so "0#no" reads as 0.
  EXPECT_EQ(lines[3].value, 0.0);
}

TEST(AutomationFileTest, EveryMalformedLineNamesTheFileAndLine) {
  // Each expected text is the start of the message, and some cases leave out its tail. Common
  // number parsers such as strtod accept nan, inf and 0x10, so these cases hold the time reader to
  // plain decimal numbers; 1e400 is decimal but beyond a double. Control bytes must come back
  // escaped, as \x1B does.
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"0 Width\n", "auto.txt:1: expected TIME PARAMETER VALUE [ramp], found 2 words"},
      {"# ok\n5\n", "auto.txt:2: expected TIME PARAMETER VALUE [ramp], found 1 word"},
      {"x Width 0.5\n", "auto.txt:1: bad time 'x' (seconds from 0, or frames with an f suffix)"},
      {"-1 Width 0.5\n", "auto.txt:1: bad time '-1'"},
      {"1.5f Width 0.5\n", "auto.txt:1: bad time '1.5f'"},
      {"f Width 0.5\n", "auto.txt:1: bad time 'f'"},
      {"nan Width 0.5\n", "auto.txt:1: bad time 'nan'"},
      {"inf Width 0.5\n", "auto.txt:1: bad time 'inf'"},
      {"0x10 Width 0.5\n", "auto.txt:1: bad time '0x10'"},
      {"1e400 Width 0.5\n", "auto.txt:1: bad time '1e400'"},
      {"\"\" Width 0.5\n", "auto.txt:1: bad time ''"},
      {"1 Width \x01\x02\n", "auto.txt:1: bad value '\\x01\\x02' for Width: control characters in the value"},
      {"\x01 Width 0.5\n", "auto.txt:1: bad time '\\x01'"},
      {"1 Width 0.5 \x1b[2J\n", "auto.txt:1: unexpected '\\x1B[2J' after the value"},
      {"1 Width 0.5 slowly\n", "auto.txt:1: unexpected 'slowly' after the value (only 'ramp' may follow)"},
      {"0 Width 0\n1 Width 0.5 ramp now\n", "auto.txt:2: unexpected 'now' after 'ramp'"},
      {"1 \"Hold time 0.5\n", "auto.txt:1: a quoted parameter name has no closing quote"},
      {"1 \"\" 0.5\n", "auto.txt:1: empty parameter name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<AutomationLine> lines;
    std::string error;
    EXPECT_FALSE(parseAutomation(c.text, "auto.txt", lines, error));
    // Searching backwards from position 0 can match only at the start, so this is a test for a
    // prefix.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
}

TEST(AutomationFileTest, ScheduleErrorsNameTheFileAndLine) {
  // At the 100 Hz used below, 2 s is frame 200 and 1 s is frame 100. Order is kept per parameter:
  // in the case with three lines, parameter 1 may go back to frame 0 after Width at 200, but Width
  // itself may not go back to 100. 1e300 is a finite number of seconds whose frame does not fit in
  // 64 bits.
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"0 Width 0\n1 Gain 0.5\n", "auto.txt:2: unknown parameter 'Gain'"},
      {"# first\n1 Width 0.5 ramp\n", "auto.txt:2: a ramp needs an earlier point of Width to start from"},
      // A point of another parameter does not start a ramp.
      {"0 1 0\n1 Width 0.5 ramp\n", "auto.txt:2: a ramp needs an earlier point of Width"},
      {"2 Width 0\n0 1 0\n1 Width 0.5\n",
       "auto.txt:3: frame 100 comes before the previous change of Width (line 1, frame 200)"},
      // Seconds and frames mix: 1 s at 100 Hz is frame 100.
      {"1 Width 0\n99f 0 1\n", "auto.txt:2: frame 99 comes before the previous change of 0 (line 1, frame 100)"},
      {"1e300 Width 0\n", "auto.txt:1: time "},
      // A plain number outside 0 to 1 is a value only the module can read.
      {"1 Width 1.5\n", "auto.txt:1: bad value '1.5' for Width: a plain number is a normalized value from 0 to 1"},
      {"1 Width -0.1\n", "auto.txt:1: bad value '-0.1'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Automation automation;
    std::string error;
    EXPECT_FALSE(buildFrom(c.text, 100.0, automation, error));
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
  // The same parameter may change twice on one frame: the later line wins.
  Automation automation;
  std::string error;
  // At 100 Hz, 1 s and 100f are the same frame, so an equal frame has to pass the order check that
  // refuses an earlier one.
  ASSERT_TRUE(buildFrom("1 Width 0.25\n100f Width 0.75\n", 100.0, automation, error)) << error;
  // Frames count from 0, so 101 of them are needed to reach frame 100.
  EXPECT_EQ(valuesPerFrame(automation, 101, 64)[0][100], 0.75f);
}

TEST(AutomationFileTest, LoadingNamesTheFileAsGiven) {
  Automation automation;
  std::string error;
  // The path that is opened and the name that is shown are separate arguments; messages must carry
  // the second one.
  EXPECT_FALSE(loadAutomation(testing::TempDir() + "no-such-automation.txt", "typed/name.txt", 100.0,
                              resolveTestParameter, automation, error));
  EXPECT_EQ(error.rfind("typed/name.txt: cannot open", 0), 0u) << error;

  const std::string path = testing::TempDir() + "host_tools_automation.txt";
  // Binary mode keeps the line endings as written on Windows too.
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("0 Width 0.5\n1 Width 2\n", file);
  // Closing flushes the buffered text; loading before that could find an empty file.
  std::fclose(file);
  EXPECT_FALSE(loadAutomation(path, "typed/name.txt", 100.0, resolveTestParameter, automation, error));
  EXPECT_EQ(error.rfind("typed/name.txt:2: bad value '2'", 0), 0u) << error;
}

// Any encoding a Windows editor saves reads as the same lines; bytes that
// are no text get one line naming the file.
std::string utf16(const std::string& ascii, bool bigEndian) {
  // Neither mark contains a NUL, so a plain literal can hold it; the loop then appends zero bytes
  // one at a time.
  std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char c : ascii) {
    bytes += bigEndian ? '\0' : c;
    bytes += bigEndian ? c : '\0';
  }
  return bytes;
}

TEST(AutomationFileTest, ReadsUtf8AndUtf16AndRefusesOtherBytesByName) {
  const std::string text = "0 Width 0.25\r\n0.5 \"Hold time\" 0.75\r\n";
  // Drops the two bytes of the mark and leaves the UTF-16 text as it was.
  const std::string withoutMark = utf16(text, false).substr(2);
  // Texts with a NUL are built with an explicit length, because a string made from a bare literal
  // stops at the first NUL. The UTF-32 mark FF FE 00 00 begins with the UTF-16 mark FF FE, so the
  // loader has to tell the longer one apart before it settles on UTF-16.
  const struct {
    const char* name;
    std::string bytes;
    const char* error;  // empty: reads as `text`
  } cases[] = {
      {"UTF-8", text, ""},
      {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + text, ""},
      {"UTF-16 little-endian", utf16(text, false), ""},
      {"UTF-16 big-endian", utf16(text, true), ""},
      {"UTF-16 without a byte-order mark", withoutMark, "typed.txt: UTF-16 text without a byte-order mark"},
      {"UTF-32", std::string("\xFF\xFE\0\0", 4) + "0\0\0\0", "typed.txt: UTF-32 text"},
      {"a NUL on line 2", std::string("0 Width 0.5\n1 Width\0 0.5\n", 24), "typed.txt: line 2: a NUL byte"},
      {"UTF-16 with a NUL", utf16(std::string("0 W\0", 4), false), "typed.txt: line 1: a NUL character"},
      {"UTF-16 of odd length", utf16(text, false) + "x", "typed.txt: UTF-16 text with an odd number of bytes"},
  };
  std::vector<AutomationLine> expected;
  std::string error;
  // Shows first that the plain text itself gives two points, so a failure in the loop lies in the
  // decoding.
  ASSERT_TRUE(parseAutomation(text, "typed.txt", expected, error)) << error;
  ASSERT_EQ(expected.size(), 2u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case rewrites the same file, and mode "wb" truncates what the case before it left.
    const std::string path = testing::TempDir() + "host_tools_encoding.txt";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(c.bytes.data(), 1, c.bytes.size(), file);
    std::fclose(file);
    Automation automation;
    // Starts false so that the refused cases prove the loader sets it.
    bool unreadable = false;
    const bool loaded = loadAutomation(path, "typed.txt", 100.0, resolveTestParameter, automation, error, nullptr,
                                       &unreadable);
    if (std::string(c.error).empty()) {
      ASSERT_TRUE(loaded) << error;
      // At 100 Hz the second point, 0.5 s, is frame 50, so 60 frames cover both checks.
      const auto values = valuesPerFrame(automation, 60, 16);
      EXPECT_EQ(values[0][10], 0.25f);
      EXPECT_EQ(values[1][50], 0.75f);
    } else {
      EXPECT_FALSE(loaded);
      EXPECT_TRUE(unreadable);
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
      // The message must stay on one line even when the bytes it complains about contain line
      // ends.
      EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
  }
}

TEST(AutomationFileTest, ValuesInUnitsGoThroughTheModulesTexts) {
  // A pretend lookup: "-20dB" is 0.5 for Width; every other text is refused.
  const ValueResolver lookup = [](int32_t index, const std::string&, const std::string& text, bool plain,
                                  float& value, std::string& why) {
    // A plain number needs no lookup, so the value stays as build passed it in.
    if (plain) return true;
    if (index == 0 && text == "-20dB") {
      value = 0.5f;
      return true;
    }
    why = "no value of parameter " + std::to_string(index) + " shows '" + text + "'";
    return false;
  };
  // Both accepted cases reach 0.5 through the lookup, once as a step and once as the end of a
  // ramp. The text "nan" goes to the lookup like any other word and is not taken for a number.
  const struct {
    const char* text;
    bool built;
    const char* error;
  } cases[] = {
      {"0 Width -20dB\n", true, ""},
      {"0 Width 0\n1 Width -20dB ramp\n", true, ""},
      {"0 Width loud\n", false, "auto.txt:1: no value of parameter 0 shows 'loud'"},
      {"0 \"Hold time\" -20dB\n", false, "auto.txt:1: no value of parameter 1 shows '-20dB'"},
      {"0 Width nan\n", false, "auto.txt:1: no value of parameter 0 shows 'nan'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<AutomationLine> lines;
    std::string error;
    // Parsing accepts even "loud": whether a text is a value depends on the parameter, so refusing
    // it is left to build.
    ASSERT_TRUE(parseAutomation(c.text, "auto.txt", lines, error)) << error;
    Automation automation;
    EXPECT_EQ(automation.build(lines, 100.0, resolveTestParameter, "auto.txt", error, lookup), c.built) << error;
    if (c.built) {
      // Frame 100 is 1 s, the exact end of the ramp in the second case; the step in the first case
      // has held its value since frame 0.
      EXPECT_EQ(valuesPerFrame(automation, 101, 32)[0][100], 0.5f);
    } else {
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
    // Without a lookup a value in units is refused, not guessed.
    Automation plain;
    // An empty valueText marks a plain number, which would build without a lookup, so such a case
    // is skipped.
    if (lines.back().valueText.empty()) continue;
    EXPECT_FALSE(plain.build(lines, 100.0, resolveTestParameter, "auto.txt", error));
  }
}

// ---- the schedule ----

TEST(AutomationScheduleTest, AStepLandsOnItsExactFrameAtEveryBlockSize) {
  Automation automation;
  std::string error;
  // 0.5 s at 1000 Hz is frame 500; frame 777 given directly.
  ASSERT_TRUE(buildFrom("0 Width 0.25\n0.5 Width 0.75\n777f 1 1\n", 1000.0, automation, error)) << error;
  // The sizes fall just below, on and just above the change at 500; 4096 is longer than the whole
  // run, so there only the changes can cut the calls.
  for (uint32_t block : {1u, 7u, 32u, 499u, 500u, 501u, 1024u, 4096u}) {
    SCOPED_TRACE(block);
    std::vector<uint64_t> starts;
    const auto values = valuesPerFrame(automation, 1000, block, &starts);
    for (uint64_t f = 0; f < 1000; ++f) {
      ASSERT_EQ(values[0][f], f < 500 ? 0.25f : 0.75f) << f;
      // Parameter 1 has no point before 777, and nothing may be sent for it until then, so its
      // marker of -1 must survive.
      ASSERT_EQ(values[1][f], f < 777 ? -1.0f : 1.0f) << f;
    }
    // Calls start at the changes.
    EXPECT_NE(std::find(starts.begin(), starts.end(), 500u), starts.end());
    // Finding the right values is not enough: a call that began earlier would have applied the
    // change to frames before it.
    EXPECT_NE(std::find(starts.begin(), starts.end(), 777u), starts.end());
  }
}

TEST(AutomationScheduleTest, SecondsBecomeTheNearestFrame) {
  Automation automation;
  std::string error;
  // At 1000 Hz: 0.2996 s is frame 299.6, so 300; 0.4004 s is 400.4, so 400.
  ASSERT_TRUE(buildFrom("0 Width 0\n0.2996 Width 0.5\n0.4004s Width 1\n", 1000.0, automation, error)) << error;
  // Frames on both sides of each point are checked. Cutting off the fraction would put the first
  // at 299, and rounding up would put the second at 401.
  const auto values = valuesPerFrame(automation, 500, 1024);
  EXPECT_EQ(values[0][299], 0.0f);
  EXPECT_EQ(values[0][300], 0.5f);
  EXPECT_EQ(values[0][399], 0.5f);
  EXPECT_EQ(values[0][400], 1.0f);
}

// A ramp is a staircase: it takes the line's value at each step's first frame, holds it, and lands
// on the exact end value at the end frame whatever length the last step has.
TEST(AutomationScheduleTest, ARampStepsEvery32FramesFromItsStartAndEndsOnItsValue) {
  Automation automation;
  std::string error;
  ASSERT_TRUE(buildFrom("100f Width 0.2\n200f Width 1 ramp\n300f Width 0 ramp\n", 1000.0, automation, error))
      << error;
  std::vector<uint64_t> changes;
  // Walks the schedule without rendering; f + 1 asks for a strictly later change, so each frame is
  // listed once and the walk ends at kNever.
  for (uint64_t f = automation.nextChange(0); f != Automation::kNever; f = automation.nextChange(f + 1)) {
    changes.push_back(f);
  }
  // The last step of each ramp has only 4 frames, 196 to 200 and 296 to 300. The second ramp
  // counts its steps from its own start, 200, so 232 follows and not 228.
  EXPECT_EQ(changes, (std::vector<uint64_t>{100, 132, 164, 196, 200, 232, 264, 296, 300}));
  // Blocks shorter and longer than a step must give the same staircase.
  for (uint32_t block : {1u, 5u, 64u, 4096u}) {
    SCOPED_TRACE(block);
    const auto values = valuesPerFrame(automation, 400, block);
    for (uint64_t f = 0; f < 400; ++f) {
      // The line's value at the step's first frame, held for the step.
      double expected = -1.0;
      if (f >= 100 && f < 200) {
        // Integer division rounds down to the start of the step. For frame 170, 70 / 32 is 2, so
        // the step began at 164 and its value is 0.2 + 0.8 * 0.64 = 0.712.
        const double at = 100 + 32 * ((f - 100) / 32);
        expected = 0.2 + 0.8 * (at - 100) / 100;
      } else if (f >= 200 && f < 300) {
        const double at = 200 + 32 * ((f - 200) / 32);
        expected = 1.0 - (at - 200) / 100;
      } else if (f >= 300) {
        expected = 0.0;
      }
      // The schedule answers floats and the expectation is a double; rounding to float near 1
      // costs up to about 3e-8, which this bound allows.
      ASSERT_NEAR(values[0][f], expected, 1e-7) << f;
    }
  }
  // The figures typed out: 0.2 + 0.8 * 32/100 at frame 132, 0.2 + 0.8 * 96/100 at 196.
  const auto values = valuesPerFrame(automation, 400, 4096);
  EXPECT_FLOAT_EQ(values[0][131], 0.2f);
  EXPECT_FLOAT_EQ(values[0][132], 0.456f);
  EXPECT_FLOAT_EQ(values[0][196], 0.968f);
  // Frame 199 still holds the step from 196; the ramp reaches 1 only by the change at 200.
  EXPECT_FLOAT_EQ(values[0][199], 0.968f);
  EXPECT_FLOAT_EQ(values[0][200], 1.0f);
  EXPECT_FLOAT_EQ(values[0][232], 0.68f);
}

TEST(AutomationScheduleTest, EmptyFileChangesNothing) {
  Automation automation;
  std::string error;
  // A file with no points is valid and is not an error.
  ASSERT_TRUE(buildFrom("# nothing yet\n\n", 44100.0, automation, error)) << error;
  EXPECT_TRUE(automation.empty());
  // With no change ahead, a rendering loop is limited by its block size alone.
  EXPECT_EQ(automation.nextChange(0), Automation::kNever);
}

// ---- output health ----

TEST(OutputHealthTest, FiguresOfAKnownSignal) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Channel 0: a square wave of amplitude 0.5: peak and RMS 0.5, -6.0 dBFS.
  // Channel 1: one sample of 2 among zeros: peak +6.0 dBFS, RMS 1 (0.0 dBFS).
  // Channel 2: NaN and infinity (frames 12 and 13), then +-0.25: -12.0 dBFS.
  const std::vector<std::vector<float>> first = {{0.5f, -0.5f}, {2.0f, 0.0f}, {0.25f, -0.25f}};
  const std::vector<std::vector<float>> second = {{0.5f, -0.5f}, {0.0f, 0.0f}, {nan, -inf}};
  OutputHealth health(3);
  // Audio is passed as one pointer per channel, so each chunk needs its own array of three.
  std::vector<const float*> p1, p2;
  for (int c = 0; c < 3; ++c) {
    p1.push_back(first[c].data());
    p2.push_back(second[c].data());
  }
  // The last argument is the chunk's first frame in the whole signal. The second chunk starts at
  // 12, so the NaN in its first frame is reported as frame 12 and not as 0.
  health.add(p1.data(), 2, 10);
  health.add(p2.data(), 2, 12);
  const auto& ch = health.channels();
  EXPECT_EQ(ch[0].peak, 0.5);
  EXPECT_EQ(ch[0].rms(), 0.5);
  EXPECT_EQ(ch[1].peak, 2.0);
  // One sample of 2 in four frames: sqrt(4 / 4) = 1, taken over both chunks together.
  EXPECT_EQ(ch[1].rms(), 1.0);
  EXPECT_EQ(ch[1].beyondFullScale, 1u);
  EXPECT_EQ(ch[2].nonFinite, 2u);
  EXPECT_EQ(ch[2].firstNonFinite, 12u);
  EXPECT_EQ(ch[2].peak, 0.25);
  // The NaN and the infinity are left out of the sum and of the count: sqrt(0.125 / 2) = 0.25.
  // Dividing by all four frames would give about 0.18.
  EXPECT_EQ(ch[2].rms(), 0.25);
  EXPECT_EQ(health.nonFinite(), 2u);
  EXPECT_EQ(health.firstNonFiniteChannel(), 2);

  std::ostringstream pcm;
  // The figures are 20 * log10 of the value to one decimal: 0.5 gives -6.02, shown as -6.0. For a
  // PCM file the report also says what became of samples the format cannot hold.
  health.report(pcm, SampleEncoding::kPcm16);
  EXPECT_EQ(pcm.str(),
            "output health:\n"
            "  channel 0  peak -6.0 dBFS  RMS -6.0 dBFS  beyond full scale 0  non-finite 0\n"
            "  channel 1  peak 6.0 dBFS  RMS 0.0 dBFS  beyond full scale 1 (clipped in the pcm16 file)  "
            "non-finite 0\n"
            "  channel 2  peak -12.0 dBFS  RMS -12.0 dBFS  beyond full scale 0  non-finite 2 (first at frame "
            "12; written as 0)\n");
  std::ostringstream floats;
  // A float file can hold values beyond full scale, NaN and infinity, so the remarks on clipping
  // and on zeros written must be absent.
  health.report(floats, SampleEncoding::kFloat32);
  EXPECT_NE(floats.str().find("  channel 1  peak 6.0 dBFS  RMS 0.0 dBFS  beyond full scale 1  non-finite 0\n"),
            std::string::npos)
      << floats.str();
  // The closing parenthesis and line end in the searched text prove that nothing follows the frame
  // number.
  EXPECT_NE(floats.str().find("non-finite 2 (first at frame 12)\n"), std::string::npos) << floats.str();
}

// The two ends of the scale: the logarithm of 0 must print as -inf, and samples of exactly 1 or -1
// must not count as beyond it.
TEST(OutputHealthTest, SilenceAndFullScale) {
  const std::vector<float> silence(8, 0.0f);
  // Exactly full scale is not beyond it.
  const std::vector<float> full = {1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f};
  const float* channels[] = {silence.data(), full.data()};
  OutputHealth health(2);
  health.add(channels, 8, 0);
  std::ostringstream out;
  health.report(out, SampleEncoding::kPcm24);
  EXPECT_EQ(out.str(),
            "output health:\n"
            "  channel 0  peak -inf dBFS  RMS -inf dBFS  beyond full scale 0  non-finite 0\n"
            "  channel 1  peak 0.0 dBFS  RMS 0.0 dBFS  beyond full scale 0  non-finite 0\n");
  // -1 means that no channel had a NaN or an infinity.
  EXPECT_EQ(health.firstNonFiniteChannel(), -1);
}

// ---- compare ----

TEST(CompareTest, CountsIdenticalSamplesAndFindsTheLargestDifference) {
  // Channel 0 the same; channel 1 differs by 0.5 at frame 37 of 100 and by
  // 0.25 at frame 40 (frames 100 on of the second chunk).
  std::vector<double> a0(100, 0.125), b0 = a0, a1(100, 0.0), b1(100, 0.0);
  b1[37] = 0.5;
  b1[40] = -0.25;
  const double* a[] = {a0.data(), a1.data()};
  const double* b[] = {b0.data(), b1.data()};
  // Filled with 9 so that the zeros checked at the end prove add writes the identical frames too.
  std::vector<float> d0(100, 9.0f), d1(100, 9.0f);
  float* d[] = {d0.data(), d1.data()};
  WavComparison comparison(2);
  // 1000 is the chunk's first frame, so index 37 is reported as frame 1037.
  comparison.add(a, b, 100, 1000, d);
  const ChannelDifference& same = comparison.channels()[0];
  EXPECT_FALSE(same.differs);
  EXPECT_EQ(same.identical, 100u);
  EXPECT_EQ(same.largest, 0.0);
  const ChannelDifference& off = comparison.channels()[1];
  EXPECT_TRUE(off.differs);
  // 100 frames less the two that were changed.
  EXPECT_EQ(off.identical, 98u);
  EXPECT_EQ(off.firstDifference, 1037u);
  EXPECT_EQ(off.largest, 0.5);
  EXPECT_EQ(off.largestFrame, 1037u);
  // sqrt((0.25 + 0.0625) / 100)
  EXPECT_DOUBLE_EQ(off.rms(), std::sqrt(0.3125 / 100.0));
  EXPECT_EQ(comparison.largest(), 0.5);
  // The difference is A - B, 0 where identical.
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(d0[i], 0.0f);
    // The sign shows the direction: 0 - 0.5 is -0.5 at 37, and 0 - (-0.25) is 0.25 at 40.
    EXPECT_EQ(d1[i], i == 37 ? -0.5f : i == 40 ? 0.25f : 0.0f) << i;
  }
}

// Samples are identical when their bits are. The == operator would get two channels wrong, since
// it holds +0 equal to -0 and a NaN unequal to itself.
TEST(CompareTest, NonFiniteAndSignedZeroAreDifferences) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Channel 0: +0 against -0 (equal values, other bits); channel 1: the
  // same NaN on both sides; channel 2: NaN against 0.
  const double a[3][2] = {{0.0, 1.0}, {nan, 1.0}, {1.0, nan}};
  const double b[3][2] = {{-0.0, 1.0}, {nan, 1.0}, {1.0, 0.0}};
  const double* pa[] = {a[0], a[1], a[2]};
  const double* pb[] = {b[0], b[1], b[2]};
  WavComparison comparison(3);
  // The difference output is optional; a null pointer asks for the figures alone.
  comparison.add(pa, pb, 2, 0, nullptr);
  const auto& c = comparison.channels();
  EXPECT_EQ(c[0].identical, 1u);
  EXPECT_TRUE(c[0].differs);
  // Differing and having a size are separate: the zeros differ in their sign bit, but the
  // difference between them is 0.
  EXPECT_EQ(c[0].largest, 0.0);
  // The largest difference, 0, is first seen at frame 0.
  EXPECT_EQ(c[0].largestFrame, 0u);
  EXPECT_EQ(c[1].identical, 2u);
  EXPECT_FALSE(c[1].differs);
  EXPECT_EQ(c[2].identical, 1u);
  // A NaN against a number has no measurable distance, so it counts as infinite and no finite
  // tolerance lets it through.
  EXPECT_TRUE(std::isinf(c[2].largest));
  EXPECT_EQ(c[2].largestFrame, 1u);
  EXPECT_EQ(c[2].firstDifference, 1u);
  // Written as a negation so that it would hold for a NaN as well as for infinity.
  EXPECT_FALSE(comparison.largest() <= 1e30);
}

TEST(CompareTest, ToleranceAsValueOrDecibels) {
  // Decibels become a value by 10^(dB / 20): -120 gives 1e-6, -6.0206 gives 0.5 and +20 gives 10.
  // The unit may follow a blank and may be in small letters.
  const struct {
    const char* text;
    double value;
  } good[] = {{"0", 0.0}, {"0.001", 0.001}, {"1e-6", 1e-6}, {"-120dB", 1e-6}, {"-120 dB", 1e-6},
              {"-6.0206dB", 0.5}, {"0dB", 1.0}, {"+20db", 10.0}};
  for (const auto& c : good) {
    SCOPED_TRACE(c.text);
    double tolerance = -1.0;
    ASSERT_TRUE(parseTolerance(c.text, tolerance));
    // The bound scales with the value, as 1e-6 and 10 cannot share one. For "0" it is 0, so that
    // result has to be exact.
    EXPECT_NEAR(tolerance, c.value, c.value * 1e-5);
  }
  // A negative plain number is refused, although negative decibels are fine because they still
  // give a positive value. The unit needs a number before it and nothing after it, and 1e999 is
  // beyond a double.
  for (const char* bad : {"", "-0.1", "dB", " dB", "abc", "1e-6x", "nan", "inf", "infdB", "0x10", "-120dBFS", "1e999"}) {
    SCOPED_TRACE(bad);
    double tolerance = 0.0;
    EXPECT_FALSE(parseTolerance(bad, tolerance));
  }
}

// ---- JSON text ----

TEST(JsonTextTest, EscapesWhatJsonCannotHoldAndKeepsUtf8) {
  EXPECT_EQ(jsonString("plain"), "\"plain\"");
  EXPECT_EQ(jsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(jsonString("tab\there\nline\r\x01\x7f"), "\"tab\\there\\nline\\r\\u0001\\u007f\"");
  EXPECT_EQ(jsonString("caf\xC3\xA9"), "\"caf\xC3\xA9\"");  // UTF-8 passes
  EXPECT_EQ(jsonString("caf\xE9"), "\"caf\\u00e9\"");      // an 8-bit text as Latin-1
  EXPECT_EQ(jsonString("\xC3"), "\"\\u00c3\"");            // a cut sequence
  // These bytes have the lead and continuation pattern of a three-byte sequence, but UTF-8 does
  // not allow surrogates. Checking the pattern alone would let them pass, so each byte is escaped
  // on its own.
  EXPECT_EQ(jsonString("\xED\xA0\x80"), "\"\\u00ed\\u00a0\\u0080\"");  // a surrogate
  // Three- and four-byte sequences pass whole; a lead byte whose next byte
  // continues nothing is Latin-1, and the byte after it is read on its own.
  EXPECT_EQ(jsonString("5\xE2\x82\xAC"), "\"5\xE2\x82\xAC\"");
  EXPECT_EQ(jsonString("\xF0\x9F\x8E\xB5!"), "\"\xF0\x9F\x8E\xB5!\"");
  EXPECT_EQ(jsonString("\xC3(x"), "\"\\u00c3(x\"");
  // Two of three bytes are present; both are escaped one by one, and the parenthesis must not be
  // swallowed as the third.
  EXPECT_EQ(jsonString("\xE2\x82("), "\"\\u00e2\\u0082(\"");
  // The explicit length keeps the NUL and the b after it in the string.
  EXPECT_EQ(jsonString(std::string("a\0b", 3)), "\"a\\u0000b\"");
  EXPECT_EQ(jsonFloat(0.5f), "0.5");
  // The text needs enough digits to read back as the very same float, so 0.1f is compared exactly.
  EXPECT_EQ(std::stof(jsonFloat(0.1f)), 0.1f);
  // JSON has no way to write NaN or infinity as a number, so null stands in for them.
  EXPECT_EQ(jsonFloat(std::numeric_limits<float>::quiet_NaN()), "null");
  EXPECT_EQ(jsonFloat(-std::numeric_limits<float>::infinity()), "null");
}

// ---- paths as typed ----

TEST(TypedPathsTest, ShowsTheTypedPathInMessages) {
  setTypedPaths("Z:\\work\\a.wav\na.wav\nZ:\\work\\a.wav.d\\b.wav\na.wav.d/b.wav\nZ:\\same\nZ:\\same\n");
  EXPECT_EQ(shownPath("Z:\\work\\a.wav"), "a.wav");
  EXPECT_EQ(shownPath("Z:\\work\\a.wav.d\\b.wav"), "a.wav.d/b.wav");
  // A path that is not in the table is shown unchanged.
  EXPECT_EQ(shownPath("C:\\other.wav"), "C:\\other.wav");
  // The longer path wins where one begins the other.
  EXPECT_EQ(withTypedPaths("Z:\\work\\a.wav.d\\b.wav: cannot open; Z:\\work\\a.wav is 44100 Hz"),
            "a.wav.d/b.wav: cannot open; a.wav is 44100 Hz");
  // The table outlives the call that sets it, so null has to clear what was set before.
  setTypedPaths(nullptr);
  EXPECT_EQ(shownPath("Z:\\work\\a.wav"), "Z:\\work\\a.wav");
  EXPECT_EQ(withTypedPaths("Z:\\work\\a.wav: x"), "Z:\\work\\a.wav: x");
  // One file typed twice in two ways: the first way is shown.
  setTypedPaths("Z:\\work\\a.wav\na.wav\nZ:\\work\\a.wav\n./a.wav\n");
  EXPECT_EQ(shownPath("Z:\\work\\a.wav"), "a.wav");
  EXPECT_EQ(withTypedPaths("Z:\\work\\a.wav: x"), "a.wav: x");
  // A table cut short keeps its whole pairs.
  setTypedPaths("Z:\\x\nx\nZ:\\y");
  EXPECT_EQ(shownPath("Z:\\x"), "x");
  // Z:\y has no second line and so no typed form; it must not be shown as an empty text.
  EXPECT_EQ(shownPath("Z:\\y"), "Z:\\y");
  // Empties the shared table, so that tests run later in the same process see their paths
  // unchanged.
  setTypedPaths("");
}

// ---- the validator's overlap count ----

// Each script is played on one thread: R and E a rendering's start and end,
// ( and ) a set-up round's.
TEST(OverlapCountTest, ARoundCountsOnlyWhenARenderingIsUnderWayAtBothItsEnds) {
  // Where a round ends matters as much as where it begins: "R(E)" ends with no rendering under way
  // and "(R)E" begins with none, so neither counts. "R()()()E" counts each of its three rounds.
  const struct {
    const char* script;
    long rounds;
  } cases[] = {
      {"R()E", 1},    {"R()()()E", 3}, {"()", 0},    {"R()E()", 1}, {"R()E()R", 1},
      {"R(E)", 0},    {"(R)E", 0},     {"R(ER)E", 1},  // a round across the gap between renderings
  };
  for (const auto& c : cases) {
    validate::OverlapCount count;
    // Carries the answer of roundBegins to the matching roundEnds. One variable is enough because
    // no script opens a second round before the first is closed.
    bool began = false;
    for (const char* step = c.script; *step != '\0'; ++step) {
      switch (*step) {
        case 'R': count.renderingBegins(); break;
        case 'E': count.renderingEnds(); break;
        case '(': began = count.roundBegins(); break;
        // The only character left is the closing parenthesis.
        default: count.roundEnds(began); break;
      }
    }
    EXPECT_EQ(count.rounds(), c.rounds) << c.script;
  }
  // The check marks each rendering by a scope.
  validate::OverlapCount count;
  {
    // The rendering begins when this object is made and ends at the closing brace, so the round on
    // the next line counts.
    const validate::OverlapCount::Marked rendering(count);
    count.roundEnds(count.roundBegins());
  }
  // The scope has ended, so this round finds no rendering and the total stays at 1.
  count.roundEnds(count.roundBegins());
  EXPECT_EQ(count.rounds(), 1);
}

// ---- the command line ----

TEST(ToolsCommandLineTest, ParsesTheNewCommandAndOptions) {
  Options o;
  std::string error;
  // Options may stand between the two files, and a value may follow its option as the next word or
  // after an equals sign. -120dB must be read as a value although it begins with a dash.
  ASSERT_TRUE(parseCommandLine({"compare", "a.wav", "--tolerance", "-120dB", "b.wav", "--diff=d.wav"}, o, error))
      << error;
  EXPECT_EQ(o.command, Command::kCompare);
  EXPECT_EQ(o.compareFiles, (std::vector<std::string>{"a.wav", "b.wav"}));
  EXPECT_NEAR(o.tolerance, 1e-6, 1e-12);
  EXPECT_EQ(o.diff, "d.wav");
  ASSERT_TRUE(parseCommandLine({"compare", "a.wav", "b.wav"}, o, error)) << error;
  // The same Options object is used again, so this and the next check prove that parsing resets
  // what the call before it left there.
  EXPECT_EQ(o.tolerance, 0.0);
  EXPECT_EQ(o.diff, "");

  ASSERT_TRUE(parseCommandLine({"process", "m.dll", "--in", "i.wav", "--out", "o.wav", "--automation", "a.txt",
                                "--allow-nonfinite"},
                               o, error))
      << error;
  EXPECT_EQ(o.automation, "a.txt");
  EXPECT_TRUE(o.allowNonfinite);
  ASSERT_TRUE(parseCommandLine({"info", "m.dll", "--json"}, o, error)) << error;
  EXPECT_TRUE(o.json);
}

// The cases cover the number of files, missing and unwanted values, options under the wrong
// command and options that exclude each other. As above, the expected texts are compared as
// prefixes.
TEST(ToolsCommandLineTest, RefusesWithAReason) {
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"compare", "a.wav"}, "compare needs two WAV files"},
      {{"compare"}, "compare needs two WAV files"},
      {{"compare", "a.wav", "b.wav", "c.wav"}, "unexpected argument: c.wav"},
      {{"compare", "a.wav", "b.wav", "--tolerance", "-1"}, "bad value for --tolerance: '-1'"},
      {{"compare", "a.wav", "b.wav", "--tolerance"}, "option --tolerance needs a value"},
      {{"compare", "a.wav", "b.wav", "--trace"}, "option --trace does not apply to the compare command"},
      {{"info", "m.dll", "--tolerance", "1"}, "option --tolerance does not apply to the info command"},
      {{"info", "m.dll", "--automation", "a.txt"}, "option --automation does not apply to the info command"},
      {{"process", "m.dll", "--json"}, "option --json does not apply to the process command"},
      {{"info", "m.dll", "--json=yes"}, "option --json takes no value"},
      {{"info", "m.dll", "--json", "--trace"}, "--json and --trace do not go together"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    // A fresh object for each case, so that no case depends on what an earlier refusal left
    // behind.
    Options o;
    std::string error;
    EXPECT_FALSE(parseCommandLine(c.args, o, error));
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
}

TEST(ToolsCommandLineTest, HelpDescribesTheNewCommandAndOptions) {
  const std::string help = usageText();
  // Only these fragments are fixed and the wording around them may change. The 32 frames must
  // agree with the ramp steps that the schedule tests check.
  for (const char* part : {"compare A.wav B.wav [--tolerance T] [--diff D.wav]", "--tolerance T", "-120dB",
                           "--diff D.wav", "--json", "--automation FILE", "steps of at most 32 frames",
                           "--allow-nonfinite", "peak and RMS", "exit status (every command)"}) {
    EXPECT_NE(help.find(part), std::string::npos) << part;
  }
}

}  // namespace
