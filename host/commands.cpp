/*
 * Runs a plughost command line and carries out the render of audio files through a module.
 * plughostMain parses the arguments, picks the command and prints the error text a failed command
 * leaves behind. runProcess checks files and module first, then brings the module to its starting
 * state, feeds it block by block into a temporary file and puts that file in place at the end.
 * Parameters can be given by number, name or displayed text; a text is turned into a value by
 * trying values on the module and reading what it shows, so this has to happen before processing
 * starts.
 */
#include "host/commands.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "framework/capabilities.h"
#include "framework/opcodes.h"
#include "host/automation.h"
#include "host/file_commit.h"
#include "host/output_health.h"
#include "host/plugin_host.h"
#include "host/state_file.h"
#include "host/text_input.h"
#include "host/user_paths.h"
#include "host/validate/validate.h"
#include "host/wav_file.h"

namespace {

// Sanity limits on what a record reports before the host sizes buffers by it.
constexpr int32_t kMostPins = 1024;

// The size test keeps b[i] in range. The casts matter because tolower is undefined for a negative
// char, which a byte above 127 can be.
bool equalIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

// A parameter made up of digits is taken as an index, so a name consisting of digits cannot be
// reached by name. Names are tried exactly first, then ignoring case, and the lowest index wins
// within a pass. With parameters "Gain" and "gain", asking for "gain" gives index 1 and "GAIN"
// gives index 0. The index is written only on success.
bool resolveParameter(PluginHost& host, const std::string& parameter, int32_t& index,
                      std::string& error) {
  const int32_t count = host.record()->parameterCount;
  const bool numeric = !parameter.empty() &&
                       std::all_of(parameter.begin(), parameter.end(),
                                   [](char c) { return c >= '0' && c <= '9'; });
  if (numeric) {
    // Nine digits fit a 32-bit long; anything longer becomes -1 and is refused with the
    // out-of-range numbers.
    const long value = parameter.size() > 9 ? -1 : std::strtol(parameter.c_str(), nullptr, 10);
    if (value < 0 || value >= count) {
      error = "no parameter " + shownText(parameter) + " (the module has " + std::to_string(count) + ")";
      return false;
    }
    index = static_cast<int32_t>(value);
    return true;
  }
  std::vector<std::string> names;
  for (int32_t i = 0; i < count; ++i) names.push_back(host.text(kQueryParameterName, i));
  for (int32_t pass = 0; pass < 2; ++pass) {
    for (int32_t i = 0; i < count; ++i) {
      if (pass == 0 ? names[i] == parameter : equalIgnoringCase(names[i], parameter)) {
        index = i;
        return true;
      }
    }
  }
  error = "unknown parameter '" + shownText(parameter) + "'";
  if (!names.empty()) {
    error += " (parameters:";
    for (std::size_t i = 0; i < names.size(); ++i) error += (i ? ", " : " ") + shownText(names[i], 32);
    error += ")";
  }
  return false;
}

bool loadModule(PluginHost& host, const Options& options, CommandOutput& output,
                std::string& error) {
  // Version and trace are set before load so that the loading itself already runs with them.
  host.setHostVersion(options.hostVersion);
  if (options.trace) host.setTrace(&output.out);
  if (!host.load(options.module, error)) {
    error = options.module + ": " + error;
    return false;
  }
  return true;
}

namespace {

// Strips spaces and tabs, not line breaks; a blank text gives an empty one.
std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  const std::size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// The number a value text starts with, and what follows it (its unit, if
// the module writes one into the text). False for a text that starts with
// no finite number.
bool leadingNumber(const std::string& text, double& number, std::string& rest) {
  const std::string t = trimmed(text);
  if (t.empty()) return false;
  const unsigned char first = static_cast<unsigned char>(t[0]);
  // The test of the first character keeps words that strtod would accept, such as "inf" or "nan",
  // from passing as numbers.
  if (!(std::isdigit(first) || first == '-' || first == '+' || first == '.')) return false;
  // No hexadecimal: a text such as "0x10" is no value anyone reads.
  const std::size_t sign = (first == '-' || first == '+') ? 1 : 0;
  if (t.size() > sign + 2 && t[sign] == '0' && (t[sign + 1] == 'x' || t[sign + 1] == 'X') &&
      std::isxdigit(static_cast<unsigned char>(t[sign + 2]))) {
    return false;
  }
  char* end = nullptr;
  number = std::strtod(t.c_str(), &end);
  // A lone sign or point converts nothing and leaves end at the start. "-inf" and an overflowing
  // "1e999" do convert, and the finite test refuses them.
  if (end == t.c_str() || !std::isfinite(number)) return false;
  // "-6.0 dB" gives the number -6 and the rest "dB".
  rest = trimmed(std::string(end));
  return true;
}

// Grid points of the first search; a second, as fine, around the best.
constexpr int kSearchSteps = 1000;

std::string numberText(double value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.6g", value);
  return text;
}

}  // namespace

// The module formats its current value, so the value has to be set before the text can be read.
// The earlier value is put back afterwards, which means the module sees two parameter changes per
// call.
std::string parameterTextAt(PluginHost& host, int32_t index, float value) {
  const float kept = host.getParameter(index);
  host.setParameter(index, value);
  const std::string text = host.text(kQueryParameterText, index);
  host.setParameter(index, kept);
  return text;
}

// Inverts the module's own formatting by search, since the host can ask for the text of a value
// but not for the value of a text. A request that starts with a number is matched by number, any
// other by its wording. The probes move the live parameter, so the function has no early return
// and restores the parameter at its end, found or not. value is written only when the search
// succeeds.
bool resolveParameterText(PluginHost& host, int32_t index, const std::string& request, float& value,
                          std::string& error) {
  const std::string name = shownText(host.text(kQueryParameterName, index), 32);
  const std::string unit = trimmed(host.text(kQueryParameterUnit, index));
  const float kept = host.getParameter(index);
  auto textAt = [&host, index](double v) {
    host.setParameter(index, static_cast<float>(v));
    return host.text(kQueryParameterText, index);
  };
  struct Sample {
    double at;
    std::string text;
    bool numeric;
    double number;
    std::string rest;
  };
  // number and rest mean something only when numeric is set; a text such as "Off" is kept for the
  // search by word.
  auto sample = [&](double at) {
    Sample s{at, textAt(at), false, 0.0, std::string()};
    s.numeric = leadingNumber(s.text, s.number, s.rest);
    return s;
  };
  std::vector<Sample> grid;
  // Both ends are included, which gives 1001 points at 0, 0.001 up to 1. The grid is therefore
  // never empty, and the error texts below can index it freely.
  for (int i = 0; i <= kSearchSteps; ++i) grid.push_back(sample(static_cast<double>(i) / kSearchSteps));

  double wanted = 0.0;
  std::string wantedUnit;
  bool found = false;
  if (leadingNumber(request, wanted, wantedUnit)) {
    // The unit given must be the parameter's (or the one its texts carry).
    auto unitMatches = [&](const std::string& other) {
      if (wantedUnit.empty() || equalIgnoringCase(wantedUnit, other)) return true;
      return false;
    };
    // A request without a unit matches at once. Otherwise the unit may come from the module's unit
    // query or from the tail of a displayed number, so the loop goes on looking while it collects
    // the range.
    bool unitSeen = unitMatches(unit);
    // The bounds start crossed and stay crossed when no sample is numeric; the test for low <=
    // high below relies on that.
    double low = INFINITY, high = -INFINITY;
    for (const Sample& s : grid) {
      if (!s.numeric) continue;
      unitSeen = unitSeen || unitMatches(s.rest);
      low = std::min(low, s.number);
      high = std::max(high, s.number);
    }
    const std::string shownUnit = unit.empty() ? std::string() : " " + shownText(unit, 16);
    if (!(low <= high)) {
      error = "parameter " + name + " shows no numbers (e.g. '" + shownText(grid[0].text, 24) +
              "'); give a normalized value from 0 to 1";
    } else if (!unitSeen) {
      error = "parameter " + name + " is in " + (unit.empty() ? std::string("no unit") : "'" + shownText(unit, 16) + "'") +
              ", not '" + shownText(wantedUnit, 16) + "'";
    } else if (wanted < low || wanted > high) {
      error = "the value " + shownText(request) + " is outside the range of " + name + ", " + numberText(low) +
              " to " + numberText(high) + shownUnit;
    } else {
      // The first bracket of neighbouring grid points around the value, then
      // a fine grid inside it; the point whose text is nearest wins.
      std::size_t k = 0;
      for (; k + 1 < grid.size(); ++k) {
        const Sample& a = grid[k];
        const Sample& b = grid[k + 1];
        // min and max let the bracket work on falling scales as well as rising ones. If the scale
        // passes the wanted number more than once, the lowest stretch of the range is used.
        if (a.numeric && b.numeric && std::min(a.number, b.number) <= wanted && wanted <= std::max(a.number, b.number)) {
          break;
        }
      }
      // This happens when words lie between the numbers, so that no two numeric neighbours enclose
      // the request. The range check above guarantees at least one numeric point to choose.
      if (k + 1 >= grid.size()) {
        // Only isolated numeric texts reach the value: the nearest of them.
        k = 0;
        double best = INFINITY;
        for (std::size_t i = 0; i < grid.size(); ++i) {
          if (grid[i].numeric && std::fabs(grid[i].number - wanted) < best) best = std::fabs(grid[i].number - wanted), k = i;
        }
        value = static_cast<float>(grid[k].at);
      } else {
        double best = INFINITY;
        const double from = grid[k].at;
        const double to = grid[k + 1].at;
        std::vector<Sample> fine;
        std::size_t chosen = 0;
        for (int i = 0; i <= kSearchSteps; ++i) {
          // A thousand steps inside one grid interval give a spacing of one millionth of the whole
          // range.
          fine.push_back(sample(from + (to - from) * i / kSearchSteps));
          const Sample& s = fine.back();
          if (!s.numeric) continue;
          // "-0.00" and "0.00" read as the same number, but the first is
          // a rounded negative value: of equal texts, the one of the sign asked.
          const double distance = std::fabs(s.number - wanted);
          // Asked for 0 on a scale that rises through zero, the first "-0.00" is taken at distance
          // 0. The first "0.00" then replaces it at the same distance, and later ones do not,
          // because the chosen point now has the sign asked for.
          const bool signAsked = std::signbit(s.number) == std::signbit(wanted) &&
                                 std::signbit(fine[chosen].number) != std::signbit(wanted);
          if (distance < best || (distance == best && signAsked)) {
            best = distance;
            chosen = fine.size() - 1;
          }
        }
        // Of the values that show the nearest text, the simplest one: the
        // fewest decimals inside the run, else the run's middle.
        std::size_t low = chosen, high = chosen;
        while (low > 0 && fine[low - 1].text == fine[chosen].text) --low;
        while (high + 1 < fine.size() && fine[high + 1].text == fine[chosen].text) ++high;
        // The run is limited to the fine grid, so its middle is the middle of the part inside this
        // bracket.
        const double middle = (fine[low].at + fine[high].at) / 2.0;
        value = static_cast<float>(middle);
        // Take a parameter that shows 100 times its value with one decimal, and the request "25".
        // The bracket is 0.249 to 0.250, and "25.0" is shown from about 0.2495 on, so the middle
        // is about 0.24975. One decimal rounds it to 0.2, outside the run; two give 0.25, which is
        // inside and is taken.
        for (int decimals = 1; decimals <= 7; ++decimals) {
          const double scale = std::pow(10.0, decimals);
          const double round = std::floor(middle * scale + 0.5) / scale;
          // The rounded value lies between sampled points, so its text is asked for again before
          // it is accepted.
          if (round >= fine[low].at && round <= fine[high].at && textAt(round) == fine[chosen].text) {
            value = static_cast<float>(round);
            break;
          }
        }
      }
      found = true;
    }
  } else {
    // A word: the values whose text reads the same, ignoring letter case;
    // the end of the range when the run reaches one, else its middle.
    const std::string word = trimmed(request);
    int first = -1, last = -1;
    for (int i = 0; i <= kSearchSteps; ++i) {
      // The second comparison lets a request repeat the unit: with the text "-inf" and the unit
      // "dB", both "-inf" and "-inf dB" match.
      const bool same = equalIgnoringCase(trimmed(grid[i].text), word) ||
                        (!unit.empty() && equalIgnoringCase(trimmed(grid[i].text) + " " + unit, word));
      if (same && first < 0) first = i;
      // last grows only while the matches are adjacent, so a text that appears again further up
      // does not stretch the first run.
      if (same && first >= 0 && (last < 0 || last == i - 1)) last = i;
    }
    if (first < 0) {
      std::vector<std::string> shown;
      // Distinct texts are collected in grid order. Up to eight are listed in full, as for a
      // switch; with more, one from the middle of the range serves as an example.
      for (const Sample& s : grid) {
        if (std::find(shown.begin(), shown.end(), s.text) == shown.end()) shown.push_back(s.text);
      }
      error = "no value of " + name + " shows '" + shownText(word, 24) + "'";
      if (shown.size() <= 8) {
        error += " (it shows:";
        for (std::size_t i = 0; i < shown.size(); ++i) error += (i ? ", " : " ") + shownText(shown[i], 16);
        error += ")";
      } else {
        error += " (it shows numbers such as '" + shownText(grid[kSearchSteps / 2].text, 16) + "')";
      }
    } else {
      // For a switch that shows "On" from 0.5 upwards, "on" matches points 500 to 1000 and gives
      // 1; "off" matches 0 to 499 and gives 0. A middle choice on points 334 to 666 gives point
      // 500, the value 0.5. A text shown over the whole range gives 1, as the upper end is tested
      // first.
      value = last == kSearchSteps ? 1.0f
              : first == 0        ? 0.0f
                                  : static_cast<float>(grid[(first + last) / 2].at);
      found = true;
    }
  }
  // Puts back the value from before the probes; the caller sets the one that was found.
  host.setParameter(index, kept);
  return found;
}

// Settings are applied in the order given, so a later one for the same parameter wins, and a text
// is looked up with the earlier settings already in force. On an error the settings before it stay
// applied.
bool applyParameterSettings(PluginHost& host, const std::vector<ParameterSetting>& settings,
                            std::string& error) {
  for (const ParameterSetting& setting : settings) {
    int32_t index = 0;
    if (!resolveParameter(host, setting.parameter, index, error)) return false;
    float value = setting.value;
    if (!setting.text.empty() && !resolveParameterText(host, index, setting.text, value, error)) return false;
    host.setParameter(index, value);
  }
  return true;
}

// ---- process ----

namespace {

// One input with its open reader and one buffer per channel, each a block long. The files'
// channels are laid on the module's input pins one after another, in the order of the inputs.
struct InputFile {
  std::string path;
  std::unique_ptr<WavReader> reader;
  std::vector<std::vector<float>> buffers;
};

// Redraws a single terminal line, and only when the whole percentage changes. A null stream turns
// it off; shown_ starts at -1 so that 0% is drawn too.
class ProgressBar {
 public:
  ProgressBar(std::ostream* stream, uint64_t total) : stream_(stream), total_(total) {}
  void update(uint64_t done) {
    if (stream_ == nullptr || total_ == 0) return;
    // done is 64 bits wide, so the multiplication by 100 does not overflow for a 32-bit frame
    // count.
    const int percent = static_cast<int>(done * 100 / total_);
    if (percent == shown_) return;
    shown_ = percent;
    char bar[64];
    // 45 percent fills 18 of the 40 places; the format pads the rest with spaces.
    const int filled = percent * 40 / 100;
    std::snprintf(bar, sizeof(bar), "\r[%-40.*s] %3d%%", filled,
                  "########################################", percent);
    *stream_ << bar << std::flush;
  }
  void clear() {
    // The bar takes 47 columns, so 48 spaces wipe it out before other text is written on the line.
    if (stream_ != nullptr && shown_ >= 0) *stream_ << "\r" << std::string(48, ' ') << "\r" << std::flush;
  }

 private:
  std::ostream* stream_;
  uint64_t total_;
  int shown_ = -1;
};

}  // namespace

namespace {

// "pin 2" or "pins 2-3".
std::string pinsText(int32_t first, int32_t count) {
  if (count == 1) return "pin " + std::to_string(first);
  return "pins " + std::to_string(first) + "-" + std::to_string(first + count - 1);
}

// The sizes of the module's program and bank blocks, learnt by asking it
// to save each (0: it saves none).
StateTarget stateTargetOf(PluginHost& host) {
  StateTarget target;
  target.moduleId = host.record()->pluginId;
  target.moduleVersion = host.record()->pluginVersion;
  void* data = nullptr;
  // Index 1 asks for the current program and index 0 for the whole bank, the same convention as in
  // the loading and saving below.
  const int32_t program = host.dispatch(kStateSave, 1, 0, &data);
  target.programSize = program > 0 && data != nullptr ? static_cast<uint32_t>(program) : 0;
  // Cleared so that the pointer from the first save cannot pass for an answer to the second.
  data = nullptr;
  const int32_t bank = host.dispatch(kStateSave, 0, 0, &data);
  target.bankSize = bank > 0 && data != nullptr ? static_cast<uint32_t>(bank) : 0;
  return target;
}

}  // namespace

// Works in phases ordered so that failures come early: paths, input files, module, state and
// settings, and only then the output file and the render. Without a sample rate option the first
// input supplies the rate, so there must be at least one. Errors go into error, with a status that
// separates wrong usage, unreadable files and a failing module.
int runProcess(const Options& options, CommandOutput& output, std::string& error) {
  // With the audio on standard output, every message goes to standard error.
  if (options.output == "-") output.textToErr = true;
  for (const std::string& path : options.inputs) {
    if (samePath(path, options.output)) {
      error = shownPath(options.output) + ": the output is also an input; write the render to another file";
      return kExitUsage;
    }
  }
  // An output that cannot be replaced is found before the render, not after.
  for (const std::string* path : {&options.output, &options.stateOut}) {
    std::string why;
    if (!path->empty() && !canReplace(*path, why)) {
      error = *path + ": cannot replace the file: " + why;
      return kExitUnreadable;
    }
  }
  if (std::count(options.inputs.begin(), options.inputs.end(), std::string("-")) > 1) {
    error = "standard input ('-') can be read only once";
    return kExitUsage;
  }
  // Inputs first: a bad file is reported before the module is touched.
  std::vector<InputFile> inputs;
  int32_t suppliedChannels = 0;
  uint32_t totalFrames = 0;
  for (const std::string& path : options.inputs) {
    InputFile input;
    input.path = path;
    input.reader.reset(new WavReader);
    if (!input.reader->open(path)) {
      error = path + ": " + input.reader->error();
      return kExitUnreadable;
    }
    for (const std::string& warning : input.reader->warnings()) output.warn(shownPath(path) + ": " + warning);
    const WavFormat& format = input.reader->format();
    // Each file is compared with the first, because the inputs are fed to the module side by side,
    // frame for frame.
    if (!inputs.empty() && format.sampleRate != inputs[0].reader->format().sampleRate) {
      error = "sample rates differ: " + inputs[0].path + " is " +
              std::to_string(inputs[0].reader->format().sampleRate) + " Hz, " + path + " is " +
              std::to_string(format.sampleRate) + " Hz";
      return kExitUsage;
    }
    suppliedChannels += format.channels;
    // The longest input sets the length of the render.
    totalFrames = std::max(totalFrames, input.reader->frames());
    inputs.push_back(std::move(input));
  }
  // A rate given as an option changes what the module and the output file are told; the input
  // samples themselves are passed on unconverted.
  const double rate = options.sampleRate > 0.0 ? options.sampleRate
                                                : static_cast<double>(inputs[0].reader->format().sampleRate);

  PluginHost host;
  if (!loadModule(host, options, output, error)) return kExitUnreadable;
  PluginRecord* record = host.record();
  const int32_t inputCount = record->inputCount;
  const int32_t outputCount = record->outputCount;
  if (record->processReplaceEntry == nullptr) {
    error = options.module + ": the module has no replacing process entry";
    return kExitFailed;
  }
  // A module without inputs is accepted, one without outputs is not. The counts are checked here
  // because the buffers and pointer arrays below are sized by them.
  if (outputCount < 1 || outputCount > kMostPins || inputCount < 0 || inputCount > kMostPins) {
    error = options.module + ": the module reports " + std::to_string(inputCount) + " inputs and " +
            std::to_string(outputCount) + " outputs";
    return kExitFailed;
  }
  if (suppliedChannels > inputCount) {
    error = "the module takes " + std::to_string(inputCount) + " input channel" +
            (inputCount == 1 ? "" : "s") + ", the input files supply " +
            std::to_string(suppliedChannels);
    return kExitUsage;
  }
  // The pins the files fill are connected; the rest are not.
  host.setConnectedPins(suppliedChannels, outputCount);

  const bool stateWanted = !options.stateIn.empty() || !options.stateOut.empty();
  if (stateWanted && (record->flagBits & kFlagBit5) == 0) {
    error = options.module + ": the module offers no state blocks";
    return kExitUsage;
  }

  // Program, state file, single settings and automation follow in this order, and each can
  // overwrite what the one before it set. A setting therefore holds over the loaded state. A
  // negative program number means none was asked for.
  if (options.program >= 0) {
    if (options.program >= record->programCount) {
      error = "no program " + std::to_string(options.program) + " (the module has " +
              std::to_string(record->programCount) + ")";
      return kExitUsage;
    }
    host.dispatch(kSelectProgram, 0, options.program);
  }
  StateTarget target;
  if (stateWanted) target = stateTargetOf(host);
  if (!options.stateIn.empty()) {
    std::vector<uint8_t> file;
    if (!readWholeFile(options.stateIn, file, error, kLargestStateFile)) return kExitUnreadable;
    StateBlock block;
    std::string why;
    if (!decodeStateFile(file, target, options.bank, block, why)) {
      error = options.stateIn + ": " + why;
      return kExitUnreadable;
    }
    if (!block.note.empty()) output.note(shownPath(options.stateIn) + ": " + block.note);
    // index != 0: the current program only
    host.dispatch(kStateLoad, block.bank ? 0 : 1, static_cast<int32_t>(block.bytes.size()), block.bytes.data());
  }
  if (!applyParameterSettings(host, options.settings, error)) return kExitUsage;
  Automation automation;
  bool automationUnreadable = false;
  // The two callbacks let the automation file use the same parameter names and texts as the
  // command line. Looking up a text moves the live parameter, which is why the file is resolved
  // completely before processing is switched on.
  if (!options.automation.empty() &&
      !loadAutomation(
          options.automation, shownPath(options.automation), rate,
          [&host](const std::string& parameter, int32_t& index, std::string& why) {
            return resolveParameter(host, parameter, index, why);
          },
          automation, error,
          [&host](int32_t index, const std::string& text, float& value, std::string& why) {
            return resolveParameterText(host, index, text, value, why);
          },
          &automationUnreadable)) {
    // The flag separates a file that could not be read from one whose content was refused.
    return automationUnreadable ? kExitUnreadable : kExitUsage;
  }
  // Frames count from 0, so with 1000 frames a change at frame 1000 is already too late.
  if (!automation.empty() && automation.lastFrame() >= totalFrames) {
    output.warn(shownPath(options.automation) + ":" + std::to_string(automation.lastLine()) + ": the change at frame " +
                std::to_string(automation.lastFrame()) + " lies past the end of the input (" +
                std::to_string(totalFrames) + " frames) and is not heard");
  }
  auto setAutomated = [&host](int32_t index, float value) { host.setParameter(index, value); };
  OutputHealth health(outputCount);

  const int32_t block = options.blockFrames;
  std::vector<std::vector<float>> outputs(outputCount, std::vector<float>(block));
  std::vector<float> silence(block, 0.0f);
  for (InputFile& input : inputs) {
    input.buffers.assign(input.reader->format().channels, std::vector<float>(block));
  }

  // The render is written under a temporary name, so a failed run does not leave a half-written
  // output in place.
  const std::string temporary = temporaryName(options.output);
  WavWriter writer;
  // The file takes a whole number of hertz: 44100.5 is written as 44100, while the module is told
  // the exact rate.
  const uint32_t fileRate = static_cast<uint32_t>(rate);
  if (!writer.open(temporary, outputCount, fileRate, options.outputEncoding)) {
    error = options.output + ": " + writer.error();
    std::remove(temporary.c_str());
    return kExitUnreadable;
  }
  // From here to the commit, a failure has to remove the temporary file as well as report; this
  // does both and hands the status back for the return.
  auto abandon = [&](const std::string& why, int status) {
    error = why;
    std::remove(temporary.c_str());
    return status;
  };

  // What fills which pins: said before the render, so a silent key is no
  // surprise.
  std::ostream& text = output.text();
  {
    // Counts pins in the same order as the render loop, so the printed assignment is the one used.
    int32_t pin = 0;
    for (const InputFile& input : inputs) {
      const int32_t channels = input.reader->format().channels;
      text << "in: " << pinsText(pin, channels) << " <- "
           << (input.path == "-" ? std::string("standard input") : shownPath(input.path)) << " (" << channels
           << " channel" << (channels == 1 ? "" : "s") << ", " << input.reader->frames() << " frames)\n";
      pin += channels;
    }
    if (pin < inputCount) text << "in: " << pinsText(pin, inputCount - pin) << " not connected, silent\n";
    text << "out: " << pinsText(0, outputCount) << " -> "
         << (options.output == "-" ? std::string("standard output") : shownPath(options.output)) << "\n"
         << std::flush;
  }

  // The module learns rate and block size before processing is switched on. The block size is an
  // upper limit: calls get shorter before an automated change and at the end of the input.
  host.dispatch(kSampleRateChange, 0, 0, nullptr, static_cast<float>(rate));
  host.dispatch(kBlockSizeChange, 0, block);
  host.dispatch(kProcessingSwitch, 0, 1);

  ProgressBar progress(output.progress, totalFrames);
  const auto started = std::chrono::steady_clock::now();
  // At least one entry, so that a module without inputs still gets a valid array.
  std::vector<float*> inputPointers(std::max(inputCount, 1));
  std::vector<float*> outputPointers(outputCount);
  std::vector<const float*> writePointers(outputCount);
  for (uint32_t done = 0; done < totalFrames;) {
    // The last call takes what is left: 1000 frames in blocks of 256 end with a call of 232.
    uint32_t frames = std::min<uint32_t>(static_cast<uint32_t>(block), totalFrames - done);
    // Automated changes land on their exact frame: a call ends before the next one.
    automation.apply(done, setAutomated);
    // With blocks of 256 and a change at frame 300, the calls are 256 and 44 frames long, and the
    // third starts on the change. Looking from done + 1 skips the changes just applied at done;
    // counting those would give a call of 0 frames and the loop would not advance.
    frames = static_cast<uint32_t>(std::min<uint64_t>(frames, automation.nextChange(done + 1) - done));
    int32_t pin = 0;
    for (InputFile& input : inputs) {
      std::vector<float*> channels;
      for (auto& buffer : input.buffers) channels.push_back(buffer.data());
      uint32_t got = 0;
      if (!input.reader->read(channels.data(), frames, got)) {
        // Processing is switched off on the failure paths too, so the module does not leave the
        // loop in the middle of its on and off pair.
        host.dispatch(kProcessingSwitch, 0, 0);
        return abandon(input.path + ": " + input.reader->error(), kExitUnreadable);
      }
      // Inputs of unequal length: the shorter ones continue as silence.
      for (auto& buffer : input.buffers) {
        std::fill(buffer.begin() + got, buffer.begin() + frames, 0.0f);
        inputPointers[pin++] = buffer.data();
      }
    }
    // Pins no file supplies get silence rather than a null pointer.
    std::fill(silence.begin(), silence.end(), 0.0f);
    // The unsupplied pins share one buffer. The bound is the size of the array rather than
    // inputCount, so the extra entry for a module without inputs is filled too.
    for (; pin < static_cast<int32_t>(inputPointers.size()); ++pin) inputPointers[pin] = silence.data();
    for (int32_t c = 0; c < outputCount; ++c) {
      // Cleared so that a channel the module leaves unwritten is silent instead of repeating the
      // previous block.
      std::fill(outputs[c].begin(), outputs[c].begin() + frames, 0.0f);
      outputPointers[c] = outputs[c].data();
      writePointers[c] = outputs[c].data();
    }
    record->processReplaceEntry(record, inputPointers.data(), outputPointers.data(),
                                static_cast<int32_t>(frames));
    // done gives the position of this block, so that findings can be reported as frames of the
    // whole render.
    health.add(writePointers.data(), frames, done);
    if (!writer.write(writePointers.data(), frames)) {
      host.dispatch(kProcessingSwitch, 0, 0);
      return abandon(options.output + ": " + writer.error(), kExitUnreadable);
    }
    done += frames;
    progress.update(done);
  }
  host.dispatch(kProcessingSwitch, 0, 0);
  // The time covers reading, checking and writing as well as the module's own work.
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  progress.clear();

  if (!writer.finish()) return abandon(options.output + ": " + writer.error(), kExitUnreadable);
  // The health report is still printed before the render is given up, as it shows what went wrong.
  if (health.nonFinite() > 0 && !options.allowNonfinite) {
    health.report(text, options.outputEncoding);
    text << std::flush;
    const int32_t channel = health.firstNonFiniteChannel();
    return abandon("the output holds " + std::to_string(health.nonFinite()) +
                       " non-finite samples (the first at frame " +
                       std::to_string(health.channels()[channel].firstNonFinite) + " of channel " +
                       std::to_string(channel) + "); no file written (--allow-nonfinite writes it)",
                   kExitFailed);
  }

  // Saved after the render, so the block holds the parameters as the last automated change left
  // them. It is written before the audio is committed, so a failure here leaves the old output
  // file alone.
  if (!options.stateOut.empty()) {
    const bool bank = options.bank;
    void* data = nullptr;
    const int32_t size = host.dispatch(kStateSave, bank ? 0 : 1, 0, &data);
    if (size <= 0 || data == nullptr) {
      return abandon(options.module + ": the module saved no state block", kExitFailed);
    }
    const std::vector<uint8_t> file = encodeStateFile(record->pluginId, record->pluginVersion, bank,
                                                      static_cast<const uint8_t*>(data), static_cast<uint32_t>(size));
    if (!writeWholeFile(options.stateOut, file.data(), file.size(), error)) {
      std::remove(temporary.c_str());
      return kExitUnreadable;
    }
  }
  if (!commitFile(temporary, options.output, error, &output.out)) return kExitUnreadable;

  const double audioSeconds = totalFrames / rate;
  char summary[256];
  std::snprintf(summary, sizeof(summary),
                "%lu frames, %.3f s of audio at %.10g Hz, in %.3f s (%.1fx real time) -> ",
                static_cast<unsigned long>(totalFrames), audioSeconds, rate, seconds,
                audioSeconds / std::max(seconds, 1e-6));
  text << summary << shownPath(options.output) << "\n";
  health.report(text, options.outputEncoding);
  text << std::flush;
  return kExitOk;
}

// ---- the program ----

int plughostMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                 bool errIsTerminal) {
  setTypedPaths(std::getenv("PLUGHOST_TYPED_PATHS"));
  // Answered before the general parser runs, because the validator's usage text is separate from
  // that of the other commands.
  if (args.size() >= 2 && args[0] == "help" && args[1] == "validate") {
    out << validateUsageText() << std::flush;
    return kExitOk;
  }
  // The validator has a command line of its own.
  if (!args.empty() && isValidateCommand(args[0])) return runValidate(args, out, err);
  Options options;
  std::string error;
  if (!parseCommandLine(args, options, error)) {
    err << "plughost: " << withTypedPaths(error) << "\n" << std::flush;
    return kExitUsage;
  }
  // The progress stream is null unless standard error is a terminal, which keeps the bar out of
  // redirected logs.
  CommandOutput output{out, err, errIsTerminal ? &err : nullptr};
  int status = kExitOk;
  // Help and version return directly; the other commands share the error line below.
  switch (options.command) {
    case Command::kHelp:
      out << (options.helpTopic.empty() ? usageText() : commandUsageText(options.helpTopic)) << std::flush;
      return kExitOk;
    case Command::kVersion:
      out << versionText() << std::flush;
      return kExitOk;
    case Command::kInfo: status = runInfo(options, output, error); break;
    case Command::kProcess: status = runProcess(options, output, error); break;
    case Command::kEditor: status = runEditor(options, output, error); break;
    case Command::kCompare: status = runCompare(options, output, error); break;
    case Command::kAnalyze: status = runAnalyze(options, output, error); break;
    case Command::kBench: status = runBench(options, output, error); break;
  }
  // runProcess and its helpers only fill in error, so the message is printed once, here.
  if (status != kExitOk) err << "plughost: " << withTypedPaths(error) << "\n" << std::flush;
  return status;
}
