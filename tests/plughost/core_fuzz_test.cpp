// Seeded fuzzing of every text plughost reads: automation files, --set
// values, option values and state files with and without the host's header,
// over random bytes, NUL bytes and UTF-16. Each input must give either an
// answer or one clear line: no crash (the native build runs this under the
// sanitizers), no hang, no control byte or unbounded echo in the message.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "plughost/core/automation.h"
#include "plughost/core/options.h"
#include "plughost/core/state_file.h"
#include "plughost/core/text_input.h"

namespace {

// Each test adds its own offset, 0 to 3, so the four draw different inputs, while one build
// repeats the same rounds on every run and a failing round can be replayed.
constexpr uint32_t kSeed = 20261225;
constexpr int kRounds = 3000;

// A message a user can read: one line, printable or UTF-8, of bounded length.
void expectClearMessage(const std::string& message, const std::string& input) {
  SCOPED_TRACE(shownText(input, 200));
  EXPECT_FALSE(message.empty());
  EXPECT_LT(message.size(), 600u) << message;
  for (const char c : message) {
    // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would fail the test against
    // 0x20 without this cast.
    const unsigned char u = static_cast<unsigned char>(c);
    // ASSERT leaves only this helper, so one bad byte gives one failure and the caller's loop goes
    // on with its next round.
    ASSERT_TRUE(u >= 0x20 && u != 0x7F) << "control byte " << static_cast<int>(u) << " in: " << shownText(message);
  }
}

// Inputs of the kinds that broke hosts before: random bytes, text with NUL
// bytes, UTF-16 of a good line, good lines with one byte changed, and long
// runs.
class Inputs {
 public:
  explicit Inputs(uint32_t seed) : random_(seed) {}

  // Picks one of six kinds evenly. Each draw advances the one generator, so the order of calls
  // decides what later rounds see.
  std::string next() {
    switch (pick(6)) {
      case 0: return randomBytes(pick(64));
      case 1: {
        std::string text = goodLine();
        // The added 1 makes the end a valid place too: a line of 7 bytes takes the NUL at 0 to 7.
        text.insert(pick(static_cast<uint32_t>(text.size()) + 1), 1, '\0');
        return text;
      }
      case 2: return utf16(goodLine(), pick(2) == 0, pick(2) == 0);
      case 3: {
        std::string text = goodLine();
        // No added 1 here, because the index must name an existing byte; goodLine never answers an
        // empty text.
        text[pick(static_cast<uint32_t>(text.size()))] = static_cast<char>(pick(256));
        return text;
      }
      // Lengths run from 0 to 19999, so this kind also yields the empty input.
      case 4: return std::string(pick(20000), static_cast<char>(pick(256)));
      default: return goodLine() + goodLine() + randomBytes(pick(8));
    }
  }

  // Answers 0 to below - 1. A bound of 0 gives 0 without a draw, since the remainder by 0 is
  // undefined.
  uint32_t pick(uint32_t below) { return below == 0 ? 0 : static_cast<uint32_t>(random_() % below); }

  std::string randomBytes(uint32_t count) {
    std::string bytes;
    for (uint32_t i = 0; i < count; ++i) bytes += static_cast<char>(pick(256));
    return bytes;
  }

 private:
  // Each line is well formed, but "Hold time" and parameter 1 are unknown to resolveAny, so even
  // unchanged lines can be refused. The 6 below must match the array.
  std::string goodLine() {
    static const char* const lines[] = {"0 Width 0.5\n", "1.5 \"Hold time\" 0.25 ramp\n", "88200f 0 1\r\n",
                                        "# comment\n", "2 Width -20dB\n", "0 1 On\n"};
    return lines[pick(6)];
  }

  // Pairing each byte with a zero byte is UTF-16 only for ASCII, which the good lines are.
  static std::string utf16(const std::string& text, bool bigEndian, bool mark) {
    std::string bytes = mark ? (bigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
    for (const char c : text) {
      bytes += bigEndian ? '\0' : c;
      bytes += bigEndian ? c : '\0';
    }
    return bytes;
  }

  std::mt19937 random_;
};

bool resolveAny(const std::string& parameter, int32_t& index, std::string& error) {
  if (parameter == "0" || parameter == "Width") {
    index = 0;
    return true;
  }
  error = "unknown parameter '" + shownText(parameter) + "'";
  return false;
}

// For a plain number the value is left as passed in; of the texts in units only -20dB is known.
bool valueAny(int32_t, const std::string&, const std::string& text, bool plain, float& value, std::string& error) {
  if (plain) return true;
  if (text == "-20dB") {
    value = 0.5f;
    return true;
  }
  error = "no value shows '" + shownText(text) + "'";
  return false;
}

TEST(FuzzTest, AutomationFilesGiveAScheduleOrOneClearLine) {
  Inputs inputs(kSeed);
  int refused = 0;
  for (int round = 0; round < kRounds; ++round) {
    const std::string bytes = inputs.next();
    std::string text, error;
    std::vector<AutomationLine> lines;
    Automation automation;
    // The first stage to fail skips the rest, so error holds that stage's message.
    if (!decodeTextFile(bytes, text, error) || !parseAutomation(text, "f.txt", lines, error) ||
        !automation.build(lines, 44100.0, resolveAny, "f.txt", error, valueAny)) {
      ++refused;
      expectClearMessage(error, bytes);
    }
  }
  // The generator makes both kinds.
  EXPECT_GT(refused, kRounds / 4);
  // If every input were refused, the path that builds a schedule would go unproven.
  EXPECT_LT(refused, kRounds);
}

TEST(FuzzTest, OptionValuesGiveOptionsOrOneClearLine) {
  Inputs inputs(kSeed + 1);
  const char* const options[] = {"--set", "--rate", "--block", "--program", "--format", "--host-version",
                                 "--tolerance", "--click", "--drag", "--inputs", "--name", "--bogus"};
  for (int round = 0; round < kRounds; ++round) {
    const std::string value = inputs.next();
    // The 12 must match the number of entries in options.
    const char* option = options[inputs.pick(12)];
    // An option is refused under a command it does not apply to, so each is placed under a fitting
    // one to let its value be judged.
    std::vector<std::string> args;
    if (std::string(option) == "--tolerance") {
      args = {"compare", "a.wav", "b.wav", option, value};
    } else if (std::string(option) == "--click" || std::string(option) == "--drag") {
      args = {"editor", "m.dll", option, value};
    } else if (std::string(option) == "--inputs" || std::string(option) == "--name") {
      args = {"analyze", "m.dll", "--out", "d", option, value};
    } else {
      args = {"process", "m.dll", "--in", "i.wav", "--out", "o.wav", option, value};
    }
    if (inputs.pick(4) == 0) args = {value, "m.dll"};  // as the command itself
    Options parsed;
    std::string error;
    if (!parseCommandLine(args, parsed, error)) expectClearMessage(error, value);
  }
}

TEST(FuzzTest, SetValuesGiveAValueATextOrOneClearLine) {
  Inputs inputs(kSeed + 2);
  for (int round = 0; round < kRounds; ++round) {
    const std::string value = inputs.next();
    // Lies outside 0 to 1, so a success that sets neither the number nor the text fails below.
    float normalized = -1.0f;
    std::string text, why;
    if (parseParameterValue(value, normalized, text, why)) {
      // Success has two forms: an empty text means the number is in normalized, any other text is
      // a value still to be looked up.
      if (text.empty()) {
        EXPECT_TRUE(normalized >= 0.0f && normalized <= 1.0f) << normalized;
      } else {
        for (const char c : text) EXPECT_GE(static_cast<unsigned char>(c), 0x20u);
        EXPECT_LE(text.size(), 64u);
      }
    } else {
      expectClearMessage(why, value);
    }
  }
}

TEST(FuzzTest, StateFilesWithAndWithoutHeaderGiveABlockOrOneClearLine) {
  Inputs inputs(kSeed + 3);
  StateTarget target;
  target.moduleId = 0x4E767744;
  target.moduleVersion = 3;
  target.programSize = 436;
  target.bankSize = 1744;
  // Must hold at least the 436 bytes that encodeStateFile is told to take from it.
  std::vector<uint8_t> program(436, 7);
  int loaded = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<uint8_t> file;
    switch (inputs.pick(4)) {
      case 0: {
        const std::string bytes = inputs.next();
        file.assign(bytes.begin(), bytes.end());
        break;
      }
      case 1: {
        // A good file with bytes changed, cut or added.
        file = encodeStateFile(target.moduleId, target.moduleVersion, inputs.pick(2) == 1, program.data(),
                               inputs.pick(2) == 0 ? 436 : 400);
        const uint32_t changes = inputs.pick(4);
        // XOR with 1 to 255 never leaves the hit byte as it was, though two hits on one byte may
        // cancel out.
        for (uint32_t i = 0; i < changes; ++i) file[inputs.pick(static_cast<uint32_t>(file.size()))] ^= 1 + inputs.pick(255);
        if (inputs.pick(3) == 0) file.resize(inputs.pick(static_cast<uint32_t>(file.size())));
        break;
      }
      // Blocks without a header: 436 and 1744 are the exact program and bank sizes, 1745 and 1746
      // match neither.
      case 2: file.assign(inputs.pick(2) == 0 ? 436 : 1744 + inputs.pick(3), 0x5A); break;
      // An untouched good file, about one round in four, which keeps the count of loaded files
      // above 0.
      default: file = encodeStateFile(target.moduleId, target.moduleVersion, false, program.data(), 436); break;
    }
    StateBlock block;
    std::string why;
    if (decodeStateFile(file, target, false, block, why)) {
      ++loaded;
      EXPECT_EQ(block.bytes.size(), block.bank ? 1744u : 436u);
    } else {
      // The trace needs only the first 64 bytes; the minimum keeps the end iterator inside a
      // shorter or empty file.
      expectClearMessage(why, std::string(file.begin(), file.begin() + std::min<std::size_t>(file.size(), 64)));
    }
  }
  EXPECT_GT(loaded, 0);
}

}  // namespace
