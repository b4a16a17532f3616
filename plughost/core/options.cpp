/*
 * Turns the argument list into an Options record and supplies the help texts. parseCommandLine
 * settles the command first, then walks the remaining words: an option is looked up in a table,
 * checked against the command's bit and handed to its handler, which checks and stores the value,
 * while other words become modules or files. Rules that join several options wait until the walk
 * is over, so the options may come in any order. The validate command has a table of its own. The
 * help texts are joined once, on first use, and callers get pointers into the stored strings.
 */
#include "plughost/core/options.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "plughost/core/text_input.h"
#include "plughost/core/wav_compare.h"

namespace {

// kAll: the commands that load a module.
enum CommandMask : unsigned {
  kInfoOnly = 1,
  kProcessOnly = 2,
  kEditorOnly = 4,
  kAnalyzeOnly = 8,
  kBenchOnly = 16,
  // 31 is 1 + 2 + 4 + 8 + 16. A further command that loads a module needs a free bit, and that bit
  // must be added here too, or the shared options such as --trace will be refused for it. The
  // compare bit is 32, and 31 & 32 is 0, so compare does not take them.
  kAll = 31,
  kCompareOnly = 32,
  kValidateOnly = 64
};

// Gives the bit that is tested against OptionSpec::commands. A command without a case gets 0,
// which matches no row, so each of its options would be refused.
unsigned maskOf(Command command) {
  switch (command) {
    case Command::kInfo: return kInfoOnly;
    case Command::kProcess: return kProcessOnly;
    case Command::kEditor: return kEditorOnly;
    case Command::kCompare: return kCompareOnly;
    case Command::kAnalyze: return kAnalyzeOnly;
    case Command::kBench: return kBenchOnly;
    case Command::kValidate: return kValidateOnly;
    default: return 0;
  }
}

// Accepts the text only when the whole of it is a decimal integer from low to high. strtoll skips
// leading blanks by itself, so they are refused beforehand; errno catches numbers too big for long
// long, and the end pointer catches rests such as the "x" in "12x". Callers must keep low and high
// within 32 bits, because the result is narrowed. On failure out keeps its old value.
bool parseInteger(const std::string& text, long long low, long long high, int32_t& out) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < low || v > high) return false;
  out = static_cast<int32_t>(v);
  return true;
}

// The same strict reading for a double. strtod also takes hexadecimal, "inf" and "nan"; the last
// two are stopped by isfinite, while hexadecimal passes here and is refused only by plainNumber.
bool parseNumber(const std::string& text, double& out) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(v)) return false;
  out = v;
  return true;
}

// A number as strtod reads it, without hexadecimal, infinities or NaN.
bool plainNumber(const std::string& text, double& out) {
  // Looking for these letters first keeps "0x10", "inf" and "nan" from being read as numbers. A
  // text with a unit, such as "-30dB", gets past this line and the next ones but fails in
  // parseNumber, because "dB" is left over.
  if (text.empty() || text.find_first_of("xXiInN") != std::string::npos) return false;
  const unsigned char first = static_cast<unsigned char>(text[0]);
  if (!(std::isdigit(first) || first == '-' || first == '+' || first == '.')) return false;
  return parseNumber(text, out);
}

// "X,Y" in editor coordinates.
bool parsePoint(const std::string& text, int32_t& x, int32_t& y) {
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos) return false;
  // A second comma lands in the Y part and makes it fail: "10,20,30" leaves "20,30", which is no
  // integer. x may already be set when Y fails, so a caller must not use the point after false.
  return parseInteger(text.substr(0, comma), -32768, 32767, x) &&
         parseInteger(text.substr(comma + 1), -32768, 32767, y);
}

using Handler = bool (*)(Options&, const std::string&, std::string&);

// One row of an option table. The name includes its dashes and is compared exactly. When
// takesValue is false the handler gets an empty string; a handler returns false only after it has
// set the error text.
struct OptionSpec {
  const char* name;
  bool takesValue;
  unsigned commands;
  Handler apply;
};

// Always returns false, so a handler can end with "parse || badValue(...)": the message is built
// only when the parse failed, and the handler's result is then right in both cases.
bool badValue(std::string& error, const char* option, const std::string& value, const char* want) {
  error = std::string("bad value for ") + option + ": '" + shownText(value) + "' (" + want + ")";
  return false;
}

// The handlers capture nothing, which is what lets a lambda convert to the plain function pointer
// in the row. Those of the flags return the assignment itself: its value is true, and true means
// accepted.
const OptionSpec kOptions[] = {
    {"--trace", false, kAll,
     [](Options& o, const std::string&, std::string&) { return o.trace = true; }},
    {"--host-version", true, kAll,
     [](Options& o, const std::string& v, std::string& e) {
       return parseInteger(v, INT32_MIN, INT32_MAX, o.hostVersion) ||
              badValue(e, "--host-version", v, "an integer");
     }},
    {"--in", true, kProcessOnly,
     [](Options& o, const std::string& v, std::string&) {
       // Each --in adds a file, and the order on the command line is kept. Options that assign a
       // plain field, such as --out, keep the last value given.
       o.inputs.push_back(v);
       return true;
     }},
    {"--key", true, kProcessOnly,
     [](Options& o, const std::string& v, std::string& e) {
       if (!o.key.empty()) {
         e = "--key may be given once";
         return false;
       }
       o.key = v;
       return true;
     }},
    {"--out", true, kProcessOnly | kAnalyzeOnly,
     [](Options& o, const std::string& v, std::string&) {
       o.output = v;
       return true;
     }},
    {"--set", true, kProcessOnly | kEditorOnly | kAnalyzeOnly | kBenchOnly,
     [](Options& o, const std::string& v, std::string& e) {
       // Splits at the last equals sign, so a parameter name may contain one but a value may not:
       // "a=b=0.5" sets parameter "a=b" to 0.5. An equals sign in first place would leave no name
       // and is refused.
       const std::size_t equals = v.rfind('=');
       if (equals == std::string::npos || equals == 0) {
         return badValue(e, "--set", v, "PARAM=VALUE");
       }
       ParameterSetting setting;
       setting.parameter = v.substr(0, equals);
       std::string why;
       if (!parseParameterValue(v.substr(equals + 1), setting.value, setting.text, why)) {
         e = "bad parameter value '" + shownText(v.substr(equals + 1)) + "' for " + shownText(setting.parameter) +
             ": " + why;
         return false;
       }
       double number = 0.0;
       // Keeps the digits as typed for any plain number, inside 0 to 1 or not. "0.5" gives value
       // 0.5, plain "0.5" and no text; "80" gives text and plain "80"; "-30dB" gives text only.
       if (plainNumber(v.substr(equals + 1), number)) setting.plain = v.substr(equals + 1);
       o.settings.push_back(setting);
       return true;
     }},
    {"--program", true, kProcessOnly | kAnalyzeOnly | kBenchOnly,
     [](Options& o, const std::string& v, std::string& e) {
       return parseInteger(v, 0, INT32_MAX, o.program) ||
              badValue(e, "--program", v, "a program number from 0");
     }},
    {"--block", true, kProcessOnly | kAnalyzeOnly | kBenchOnly,
     [](Options& o, const std::string& v, std::string& e) {
       // The message spells the limits out, so a change of kLargestBlockFrames needs a change
       // there as well.
       if (!parseInteger(v, 1, kLargestBlockFrames, o.blockFrames)) {
         return badValue(e, "--block", v, "frames from 1 to 1048576");
       }
       // The single field holds the last size given and the list holds each of them in order,
       // because bench may be given several.
       o.blocks.push_back(o.blockFrames);
       return true;
     }},
    {"--rate", true, kProcessOnly | kAnalyzeOnly | kBenchOnly,
     [](Options& o, const std::string& v, std::string& e) {
       // A whole number: the WAV header holds the rate as an integer, and
       // its bytes per second must fit in 32 bits for any channel count.
       int32_t rate = 0;
       // Read into a local integer first, so sampleRate is not touched by a bad value. The text
       // must be whole: "44100.5" is refused.
       if (!parseInteger(v, 1, kHighestRate, rate)) {
         return badValue(e, "--rate", v, "a whole number of Hz from 1 to 1000000");
       }
       o.sampleRate = rate;
       return true;
     }},
    {"--format", true, kProcessOnly,
     [](Options& o, const std::string& v, std::string& e) {
       if (v == "pcm16") {
         o.outputEncoding = SampleEncoding::kPcm16;
       } else if (v == "pcm24") {
         o.outputEncoding = SampleEncoding::kPcm24;
       } else if (v == "float32") {
         o.outputEncoding = SampleEncoding::kFloat32;
       } else {
         return badValue(e, "--format", v, "pcm16, pcm24 or float32");
       }
       return true;
     }},
    {"--state-in", true, kProcessOnly,
     [](Options& o, const std::string& v, std::string&) {
       o.stateIn = v;
       return true;
     }},
    {"--state-out", true, kProcessOnly,
     [](Options& o, const std::string& v, std::string&) {
       o.stateOut = v;
       return true;
     }},
    {"--bank", false, kProcessOnly,
     [](Options& o, const std::string&, std::string&) { return o.bank = true; }},
    {"--click", true, kEditorOnly,
     [](Options& o, const std::string& v, std::string& e) {
       Gesture g;
       if (!parsePoint(v, g.x0, g.y0)) return badValue(e, "--click", v, "X,Y");
       // A click is stored as a gesture whose end equals its start. Clicks and drags share one
       // list, which keeps them in the order given.
       g.x1 = g.x0;
       g.y1 = g.y0;
       o.gestures.push_back(g);
       return true;
     }},
    {"--drag", true, kEditorOnly,
     [](Options& o, const std::string& v, std::string& e) {
       Gesture g;
       g.drag = true;
       const std::size_t colon = v.find(':');
       // The colon parts the two points and each half goes through parsePoint: "10,20:30,40" gives
       // start 10,20 and end 30,40. The gesture is added only when both halves were read.
       if (colon == std::string::npos || !parsePoint(v.substr(0, colon), g.x0, g.y0) ||
           !parsePoint(v.substr(colon + 1), g.x1, g.y1)) {
         return badValue(e, "--drag", v, "X0,Y0:X1,Y1");
       }
       o.gestures.push_back(g);
       return true;
     }},
    {"--screenshot", true, kEditorOnly,
     [](Options& o, const std::string& v, std::string&) {
       o.screenshot = v;
       return true;
     }},
    {"--json", false, kInfoOnly,
     [](Options& o, const std::string&, std::string&) { return o.json = true; }},
    {"--automation", true, kProcessOnly,
     [](Options& o, const std::string& v, std::string&) {
       o.automation = v;
       return true;
     }},
    {"--allow-nonfinite", false, kProcessOnly,
     [](Options& o, const std::string&, std::string&) { return o.allowNonfinite = true; }},
    {"--tolerance", true, kCompareOnly,
     [](Options& o, const std::string& v, std::string& e) {
       // The text as typed is kept beside the parsed number, and is stored even when the parse
       // then fails; that does no harm, since a false result ends the whole command line.
       o.toleranceText = v;
       return parseTolerance(v, o.tolerance) ||
              badValue(e, "--tolerance", v, "a difference from 0, or a level in dB such as -120dB");
     }},
    {"--diff", true, kCompareOnly,
     [](Options& o, const std::string& v, std::string&) {
       o.diff = v;
       return true;
     }},
    {"--inputs", true, kAnalyzeOnly | kBenchOnly,
     [](Options& o, const std::string& v, std::string& e) {
       return parseInteger(v, 1, 1024, o.connectedInputs) ||
              badValue(e, "--inputs", v, "a number of input pins from 1");
     }},
    {"--reference", true, kBenchOnly,
     [](Options& o, const std::string& v, std::string&) {
       o.reference = v;
       return true;
     }},
    {"--roofline", true, kBenchOnly,
     [](Options& o, const std::string& v, std::string& e) {
       // The last equals sign is the separator here too, so the file part may hold one.
       // "ducker.dll=12.5" adds the pair ducker.dll and 12.5; zero and negative cycle counts are
       // refused.
       const std::size_t equals = v.rfind('=');
       double cycles = 0.0;
       if (equals == std::string::npos || equals == 0 || !parseNumber(v.substr(equals + 1), cycles) ||
           cycles <= 0.0) {
         return badValue(e, "--roofline", v, "FILE=CYCLES, cycles per frame above 0");
       }
       o.rooflines.emplace_back(v.substr(0, equals), cycles);
       return true;
     }},
    {"--name", true, kAnalyzeOnly,
     [](Options& o, const std::string& v, std::string& e) {
       // A plain file name: it becomes the start of every file written.
       if (v.empty() || v.find_first_of("/\\:*?\"<>|") != std::string::npos) {
         return badValue(e, "--name", v, "a file name without a directory");
       }
       o.name = v;
       return true;
     }},
};

bool parseUnsigned(const std::string& text, unsigned long long most, unsigned long long& out) {
  // strtoull accepts a minus sign and wraps the result round, so "-1" would come out as the
  // largest value. Refusing a leading sign avoids that.
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || value > most) return false;
  out = value;
  return true;
}

void splitPatterns(const std::string& text, std::vector<std::string>& into) {
  std::size_t start = 0;
  // Empty parts are dropped: "a,,b," adds "a" and "b". After the last comma start equals the size,
  // which substr still allows and which yields one more empty part before the loop ends.
  while (start <= text.size()) {
    const std::size_t comma = text.find(',', start);
    const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!part.empty()) into.push_back(part);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
}

// validate's options: a table of their own, since validate takes none of
// the others (their names are unknown to it, as its names are to the
// other commands). Bad values are quoted as given.
const OptionSpec kValidateOptions[] = {
    {"--seed", true, kValidateOnly,
     [](Options& o, const std::string& v, std::string& e) {
       unsigned long long seed = 0;
       if (!parseUnsigned(v, 0xFFFFFFFFull, seed)) {
         e = "bad value for --seed: '" + v + "' (an integer from 0 to 4294967295)";
         return false;
       }
       o.validate.seed = static_cast<uint32_t>(seed);
       // Records that a seed was given, since 0 is a valid seed and could not serve as the sign
       // for none.
       o.validate.seedGiven = true;
       return true;
     }},
    {"--only", true, kValidateOnly,
     [](Options& o, const std::string& v, std::string& e) {
       if (v.empty()) {
         e = "option --only needs a pattern";
         return false;
       }
       // Appends, so a repeated --only adds patterns to those already there; --skip works the same
       // way with its own list.
       splitPatterns(v, o.validate.only);
       return true;
     }},
    {"--skip", true, kValidateOnly,
     [](Options& o, const std::string& v, std::string& e) {
       if (v.empty()) {
         e = "option --skip needs a pattern";
         return false;
       }
       splitPatterns(v, o.validate.skip);
       return true;
     }},
    {"--no-editor", false, kValidateOnly,
     [](Options& o, const std::string&, std::string&) { return o.validate.noEditor = true; }},
    {"--jobs", true, kValidateOnly,
     [](Options& o, const std::string& v, std::string& e) {
       unsigned long long jobs = 0;
       // The parser knows only an upper limit, so zero has to be refused separately. The same
       // holds for --timeout.
       if (!parseUnsigned(v, 256, jobs) || jobs == 0) {
         e = "bad value for --jobs: '" + v + "' (from 1 to 256)";
         return false;
       }
       o.validate.jobs = static_cast<int>(jobs);
       return true;
     }},
    {"--timeout", true, kValidateOnly,
     [](Options& o, const std::string& v, std::string& e) {
       unsigned long long seconds = 0;
       if (!parseUnsigned(v, 86400, seconds) || seconds == 0) {
         e = "bad value for --timeout: '" + v + "' (seconds from 1 to 86400)";
         return false;
       }
       o.validate.timeout = static_cast<int>(seconds);
       return true;
     }},
    {"--list", false, kValidateOnly,
     [](Options& o, const std::string&, std::string&) { return o.validate.list = true; }},
    {"--report", true, kValidateOnly,
     [](Options& o, const std::string& v, std::string& e) {
       if (v.empty()) {
         e = "option --report needs a file";
         return false;
       }
       o.validate.report = v;
       return true;
     }},
};

// These words serve both ways: commandNamed compares against them to read a command, and the
// messages and help lookups print or pass them on. A command left out of the cases would be called
// "help".
const char* commandName(Command command) {
  switch (command) {
    case Command::kInfo: return "info";
    case Command::kProcess: return "process";
    case Command::kEditor: return "editor";
    case Command::kCompare: return "compare";
    case Command::kAnalyze: return "analyze";
    case Command::kBench: return "bench";
    case Command::kValidate: return "validate";
    default: return "help";
  }
}

bool commandNamed(const std::string& word, Command& command) {
  // Lists just the commands that take arguments. Help and version are handled earlier in
  // parseCommandLine, so "help" is not found here and needs its own test there.
  for (Command c : {Command::kInfo, Command::kProcess, Command::kEditor, Command::kCompare, Command::kAnalyze,
                    Command::kBench, Command::kValidate}) {
    if (word == commandName(c)) {
      command = c;
      return true;
    }
  }
  return false;
}

}  // namespace

const char* const kPlainNumberReason =
    "a plain number is a normalized value from 0 to 1; give a value in the parameter's units with its unit, "
    "such as -30dB";

bool isPlainNumber(const std::string& text, double& number) { return plainNumber(text, number); }

// Sorts a value into one of two kinds. A plain number from 0 to 1 goes into value and leaves text
// empty; anything else goes into text unchanged and leaves value as it was. After true, callers
// must therefore look at text first: "0.25" gives value 0.25, while "1.5" and "On" give text.
// Whether the module can show such a text is not decided here.
bool parseParameterValue(const std::string& word, float& value, std::string& text, std::string& why) {
  text.clear();
  double number = 0.0;
  if (word.empty()) {
    why = "no value";
    return false;
  }
  // Outside 0 to 1 a plain number can only be a value as the module shows
  // it, and is checked as any such text.
  if (plainNumber(word, number) && number >= 0.0 && number <= 1.0) {
    value = static_cast<float>(number);
    return true;
  }
  for (const char c : word) {
    // The cast matters: where char is signed, bytes from 0x80 up are negative and would count as
    // control characters, which would refuse 8-bit and UTF-8 texts.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      why = "control characters in the value";
      return false;
    }
  }
  if (word.size() > 64) {
    why = "too long for a value (" + std::to_string(word.size()) + " bytes)";
    return false;
  }
  text = word;
  return true;
}

bool parseCommandLine(const std::vector<std::string>& args, Options& options, std::string& error) {
  // Starts from defaults, so nothing from an earlier call remains. After a false result the record
  // may be half filled and only the error is meaningful.
  options = Options();
  if (args.empty()) {
    error = "no command given (try --help)";
    return false;
  }
  const std::string& first = args[0];
  if (first == "--version" || first == "-V") {
    options.command = Command::kVersion;
    return true;
  }
  if (first == "--help" || first == "-h" || first == "help") {
    options.command = Command::kHelp;
    // Only the word "help" takes a topic. After --help or -h at the start, further words are not
    // looked at.
    if (first == "help" && args.size() > 1) {
      Command topic;
      // "help help" is the general help, as "help" alone.
      if (args[1] == "help") {
        if (args.size() > 2) {
          error = "unexpected argument: " + shownText(args[2]);
          return false;
        }
        return true;
      }
      if (!commandNamed(args[1], topic)) {
        error = "no help on '" + shownText(args[1]) +
                "' (commands: info, process, editor, compare, analyze, bench, validate, help)";
        return false;
      }
      options.helpTopic = args[1];
      // "help validate" reads no further words.
      if (args.size() > 2 && topic != Command::kValidate) {
        error = "unexpected argument: " + shownText(args[2]);
        return false;
      }
    }
    return true;
  }
  if (!commandNamed(first, options.command)) {
    // Comparing at most one character also works for an empty first argument, which is then
    // reported as an unknown command.
    error = (first.compare(0, 1, "-") == 0 ? "unknown option: " : "unknown command: ") + shownText(first) +
            " (try --help)";
    return false;
  }
  const unsigned mask = maskOf(options.command);
  const char* command = commandName(options.command);

  const bool validate = options.command == Command::kValidate;
  bool haveModule = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // validate takes a value after '=' in long options only, and reads
    // "--help=..." as --help.
    const bool splits = !validate || (arg.size() > 2 && arg[0] == '-' && arg[1] == '-');
    // The first equals sign ends the option's name, and any later one belongs to the value:
    // "--set=0=0.75" gives the name "--set" and the value "0=0.75", which the handler splits
    // again. Without an equals sign, substr with npos takes the whole argument as the name.
    const std::size_t equals = splits ? arg.find('=') : std::string::npos;
    const std::string name = arg.substr(0, equals);
    const std::string& word = validate ? name : arg;
    if (word == "--help" || word == "-h") {
      const std::string topic = commandName(options.command);
      // Help wins over whatever was collected so far, so the record is cleared. Words are read
      // from left to right, so a bad option before --help is still reported, and a --help that
      // follows an option needing a value is taken as that value.
      options = Options();
      options.command = Command::kHelp;
      options.helpTopic = topic;
      return true;
    }
    // A lone "-" and an empty string count as file or module names, not as options.
    if (arg.size() < 2 || arg[0] != '-') {
      if (options.command == Command::kCompare && options.compareFiles.size() < 2) {
        options.compareFiles.push_back(arg);
        continue;
      }
      // These two commands collect any number of modules. For them options.module still gets the
      // first one; the other commands that load a module fill that field alone and refuse a second
      // name.
      const bool many = options.command == Command::kBench || validate;
      if (many) options.modules.push_back(arg);
      if (options.command == Command::kCompare || (haveModule && !many)) {
        error = "unexpected argument: " + shownText(arg);
        return false;
      }
      if (!haveModule) options.module = arg;
      haveModule = true;
      continue;
    }
    const OptionSpec* spec = nullptr;
    if (validate) {
      for (const OptionSpec& candidate : kValidateOptions) {
        if (name == candidate.name) spec = &candidate;
      }
    } else {
      for (const OptionSpec& candidate : kOptions) {
        if (name == candidate.name) spec = &candidate;
      }
    }
    if (spec == nullptr) {
      error = validate ? "unknown option for validate: " + shownText(name) + " (try plughost validate --help)"
                       : "unknown option: " + shownText(name) + " (try plughost help " + command + ")";
      return false;
    }
    // The option exists but belongs to other commands, which gets a message of its own. For
    // example, --json has bit 1 and process has bit 2, and 1 & 2 is 0.
    if ((spec->commands & mask) == 0) {
      error = "option " + name + " does not apply to the " + command + " command (try plughost help " + command + ")";
      return false;
    }
    std::string value;
    if (spec->takesValue) {
      if (equals != std::string::npos) {
        value = arg.substr(equals + 1);
      } else if (i + 1 < args.size()) {
        // The next word is taken whatever it looks like, so negative numbers and "-" work as
        // values: "--host-version -1" passes -1. The increment makes the loop skip that word.
        value = args[++i];
      } else {
        error = "option " + name + " needs a value";
        return false;
      }
    } else if (equals != std::string::npos) {
      error = "option " + name + " takes no value";
      return false;
    }
    // The first handler that refuses ends the parse with its own message; later words are not
    // examined.
    if (!spec->apply(options, value, error)) return false;
  }
  if (validate) {
    // --list is the one case in which validate needs no module.
    if (options.modules.empty() && !options.validate.list) {
      error = "validate needs at least one MODULE (a .dll file)";
      return false;
    }
    return true;
  }
  // Compare must leave before the module test below, since its two files are never recorded as a
  // module.
  if (options.command == Command::kCompare) {
    if (options.compareFiles.size() < 2) {
      error = "compare needs two WAV files";
      return false;
    }
    return true;
  }
  if (!haveModule) {
    error = std::string("the ") + command + " command needs a MODULE (a .dll file)";
    return false;
  }
  if (options.command == Command::kProcess) {
    // Empty strings stand for options not given, so "--out=" is caught by the checks here in the
    // same way as a missing --out.
    if (options.inputs.empty() && options.key.empty()) {
      error = "process needs at least one --in FILE";
      return false;
    }
    if (options.output.empty()) {
      error = "process needs --out FILE";
      return false;
    }
    // Checked after the walk, because --bank may come before the state option it depends on.
    if (options.bank && options.stateIn.empty() && options.stateOut.empty()) {
      error = "--bank applies only with --state-in or --state-out";
      return false;
    }
  }
  if (options.json && options.trace) {
    error = "--json and --trace do not go together (the trace would break the JSON)";
    return false;
  }
  if (options.command == Command::kAnalyze && options.output.empty()) {
    error = "analyze needs --out DIR";
    return false;
  }
  // The option itself takes a wider range, and these two commands narrow it once the command's
  // rate is known: 50 passes for process and fails here. Since --rate starts at 1, a rate of 0 can
  // only mean that none was given, and it passes.
  if ((options.command == Command::kAnalyze || options.command == Command::kBench) &&
      options.sampleRate != 0.0 && (options.sampleRate < 100.0 || options.sampleRate > 384000.0)) {
    error = std::string("bad value for --rate: the ") + commandName(options.command) +
            " command takes 100 to 384000 Hz";
    return false;
  }
  return true;
}

namespace {

// Each command's help: what it does, its options, an example. The whole
// --help is these sections in order, so the two never disagree.
struct CommandHelp {
  // The name is matched by commandUsageText. The text has to begin with the same word, because
  // buildCommandUsage puts "usage: plughost " straight in front of it.
  const char* name;
  const char* text;
};

const CommandHelp kCommandHelp[] = {
    {"info",
     "info MODULE [--json] [--trace] [--host-version N]\n"
     "  Shows the record, the parameters (with the value text at 0, at 1 and\n"
     "  at the default), the programs, the capability answers and the editor\n"
     "  rectangle.\n"
     "\n"
     "info options:\n"
     "  --json             the same facts as one JSON object\n"
     "\n"
     "example:\n"
     "  plughost info dist/ducker.dll\n"},
    {"process",
     "process MODULE --in FILE [--in FILE]... --out FILE [OPTIONS]\n"
     "  Renders WAV files through the module: the input files' channels fill\n"
     "  the module's inputs in order, the pins no file fills get silence (the\n"
     "  command says which).\n"
     "\n"
     "process options:\n"
     "  --in FILE          input WAV (8/16/24/32-bit PCM, 32/64-bit float; '-'\n"
     "                     reads standard input); shorter inputs are padded\n"
     "                     with silence\n"
     "  --key FILE         the key signal of a module with key inputs (the\n"
     "                     inputs past its output count, as the ducker's 2-3):\n"
     "                     it fills them whatever the --in files' channels\n"
     "  --out FILE         output WAV, one channel per module output ('-'\n"
     "                     writes standard output; the messages go to\n"
     "                     standard error)\n"
     "  --set PARAM=VALUE  set a parameter (index or name) to a normalized\n"
     "                     value from 0 to 1, or to a value in its own units\n"
     "                     as the module shows it (\"Threshold=-30dB\",\n"
     "                     \"Hold time=250ms\", \"Mix mode=On\"); a parameter without\n"
     "                     a unit that shows numbers takes a plain number by\n"
     "                     name as it shows it (\"Slider=80\"); may be repeated\n"
     "  --program N        select program N before processing\n"
     "  --block FRAMES     frames per processing call (default 1024)\n"
     "  --rate HZ          sample rate told to the module and written to the\n"
     "                     output, a whole number from 1 to 1000000 (default:\n"
     "                     the inputs' rate; no resampling)\n"
     "  --format F         output encoding: float32 (default), pcm16, pcm24\n"
     "  --state-in FILE    load a state block before processing: a file of\n"
     "                     --state-out, or a bare block of exactly a program's\n"
     "                     or a bank's size\n"
     "  --state-out FILE   save a state block after processing, with a header\n"
     "                     naming the module, its version and the kind of block\n"
     "                     (a module without state blocks: its program and\n"
     "                     parameter values)\n"
     "  --bank             the state block is the whole bank, not the current\n"
     "                     program\n"
     "  --automation FILE  parameter changes during the render, one a line:\n"
     "                     TIME PARAMETER VALUE [ramp]. TIME in seconds, or in\n"
     "                     frames with an f suffix (88200f); PARAMETER an index\n"
     "                     or a name (\"in quotes\" when it holds spaces); VALUE\n"
     "                     normalized, 0 to 1, or in the parameter's units\n"
     "                     (-20dB); ramp: linear from the parameter's previous\n"
     "                     point instead of a step. A step lands on its exact\n"
     "                     frame (processing calls are split there); a ramp\n"
     "                     advances in steps of at most 32 frames. # starts a\n"
     "                     comment. UTF-8 or UTF-16 text. Applied after\n"
     "                     --program, --state-in, --set\n"
     "  --allow-nonfinite  write the output even when it holds NaN or infinite\n"
     "                     samples (otherwise the render fails, no file written)\n"
     "  After every render plughost prints each output channel's peak and RMS\n"
     "  level in dBFS (full scale 1.0), its samples beyond full scale (clipped in\n"
     "  pcm16/pcm24 output) and its non-finite samples.\n"
     "\n"
     "example:\n"
     "  plughost process dist/ducker.dll --in song.wav --in voice.wav \\\n"
     "      --out ducked.wav --set \"Threshold=-30dB\"\n"},
    {"editor",
     "editor MODULE [--set PARAM=VALUE]... [--click X,Y]... [--drag ...]\n"
     "  Opens the module's editor in a window of its own.\n"
     "\n"
     "editor options:\n"
     "  --set PARAM=VALUE  set a parameter before the editor opens\n"
     "  --click X,Y        click at X,Y in the editor (real mouse input)\n"
     "  --drag X0,Y0:X1,Y1 drag from X0,Y0 to X1,Y1 in the editor\n"
     "  --screenshot FILE  write the editor's pixels as PNG after the clicks\n"
     "                     and drags, then exit\n"
     "\n"
     "example:\n"
     "  plughost editor dist/widener.dll --set 0=0.75 --screenshot w.png\n"},
    {"compare",
     "compare A.wav B.wav [--tolerance T] [--diff D.wav]\n"
     "  Compares two WAV files sample by sample: per channel the identical\n"
     "  samples, the first difference, the largest with its frame and time,\n"
     "  and the RMS of the difference in dBFS. Files of different lengths are\n"
     "  compared over their common part and fail; a different rate or channel\n"
     "  count fails too (exit status 1).\n"
     "\n"
     "compare options (A.wav and B.wav in any encoding the host reads):\n"
     "  --tolerance T      the largest difference that still passes: a value\n"
     "                     (0.001) or a level in dB (-120dB); default 0, the\n"
     "                     files must hold the same values. Exit 0 within it,\n"
     "                     1 outside\n"
     "  --diff D.wav       write A minus B (over the common part) as a 32-bit\n"
     "                     float WAV file\n"
     "\n"
     "example:\n"
     "  plughost compare golden.wav new.wav --tolerance -120dB --diff d.wav\n"},
    {"analyze",
     "analyze MODULE --out DIR [OPTIONS]\n"
     "  Measures the module through its processing calls: CSV figures and\n"
     "  gnuplot scripts in DIR (the Linux launcher bin/plughost renders them\n"
     "  as PNG).\n"
     "\n"
     "analyze options:\n"
     "  --out DIR          where the files go (made when missing)\n"
     "  --name NAME        start of every file name (default: the module's\n"
     "                     file name): NAME_response.csv/.gp, NAME_impulse.csv/.gp\n"
     "                     for a fixed filter, NAME_gain.csv/.gp for a keyed\n"
     "                     module; each script draws NAME_*.png\n"
     "  --set PARAM=VALUE  set a parameter before measuring; may be repeated\n"
     "  --program N        select program N before measuring\n"
     "  --rate HZ          sample rate told to the module (default 44100)\n"
     "  --inputs N         connect only the first N input pins (1 puts a\n"
     "                     stereo module with a mono mode into it)\n"
     "  --block FRAMES     frames per processing call (default 1024)\n"
     "  Each connected input gets a unit impulse in a fresh instance; every\n"
     "  input-to-output path gives its impulse response and its magnitude and\n"
     "  phase from 20 Hz to the Nyquist frequency (with one input and two\n"
     "  outputs also the sum (L+R)/2 and difference (L-R)/2). A module that is\n"
     "  not a fixed filter (pulses on all inputs do not add up) and has more\n"
     "  inputs than outputs is measured as a keyed module instead: the inputs\n"
     "  past the output count are the key, a 1 kHz key burst (1 s, -6 dBFS\n"
     "  peak, -9 dBFS RMS, louder where the Threshold parameter asks) over a\n"
     "  constant programme gives the programme's gain over time, with the\n"
     "  key's RMS level against the parameter named Threshold when there is one.\n"
     "\n"
     "example:\n"
     "  plughost analyze dist/spatializer.dll --set 0=0.3 --out plots\n"},
    {"bench",
     "bench MODULE... [--block FRAMES]... [OPTIONS]\n"
     "  Times the processing calls of each module.\n"
     "\n"
     "bench options:\n"
     "  --block FRAMES     frames per call; may be repeated (default 32, 256\n"
     "                     and 2048); the per-call overhead compares the\n"
     "                     smallest with the largest\n"
     "  --rate HZ          sample rate (default 44100)\n"
     "  --set, --program, --inputs as for analyze\n"
     "  --reference MODULE a module timed first, whose cost per frame divides\n"
     "                     every other module's in the summary (a plain copy)\n"
     "  --roofline FILE=CYCLES  for the modules of that file name, the cost\n"
     "                     per frame over CYCLES at the clock measured now\n"
     "  MODULE@N           that module with only its first N inputs connected\n"
     "  Every input gets noise at -12 dBFS; reported per block size: the cost\n"
     "  per frame, the multiple of real time, and the cost in the silence that\n"
     "  follows the signal against the cost with it; then one summary line per\n"
     "  module.\n"
     "\n"
     "example:\n"
     "  plughost bench dist/ducker.dll dist/widener.dll --block 64\n"},
};

const char* const kUsageHead =
    "usage: plughost COMMAND MODULE [OPTIONS]\n"
    "       plughost help COMMAND      the options of one command, with an example\n"
    "       plughost --version\n"
    "\n"
    "Loads a plug-in module (a 32-bit Windows DLL exporting `main`) and drives it\n"
    "through its plug-in record.\n"
    "\n"
    "commands:\n"
    "  info MODULE        show the record, parameters, programs, capability\n"
    "                     answers and the editor rectangle\n"
    "  process MODULE --in FILE [--in FILE]... --out FILE\n"
    "                     render WAV files through the module\n"
    "  editor MODULE      open the module's editor in a window of its own\n"
    "  compare A.wav B.wav [--tolerance T] [--diff D.wav]\n"
    "                     compare two WAV files sample by sample\n"
    "  analyze MODULE --out DIR\n"
    "                     measure the module through its processing calls\n"
    "  bench MODULE...    time the processing calls of each module\n"
    "  validate MODULE... check modules from outside, each check in a child\n"
    "                     process (see plughost help validate)\n"
    "  help [COMMAND]     show this text, or one command's (also COMMAND --help)\n"
    "  --version          show the program's version\n"
    "\n"
    "options of every command that loads a module:\n"
    "  --trace            print every request the module sends to the host\n"
    "  --host-version N   answer N to the host-version request (0 refuses\n"
    "                     the module; default 2400)\n";

const char* const kExitTable =
    "exit status (every command):\n"
    "  0  success\n"
    "  1  a check or comparison failed (validate, compare, a render with\n"
    "     non-finite output), or the module did not do what was asked\n"
    "  2  a usage error: an unknown command, option or parameter, a value out\n"
    "     of range (also in an automation file), a program or channel count\n"
    "     the module does not have\n"
    "  3  an input cannot be read (a missing or damaged module, WAV, state or\n"
    "     automation file, such as a line that is no change), or an output\n"
    "     cannot be written\n";

std::string buildUsage() {
  std::string text = kUsageHead;
  // Each section ends in a line break, so the one added in front leaves a blank line between
  // sections.
  for (const CommandHelp& help : kCommandHelp) text += std::string("\n") + help.text;
  text += "\nOptions also take the form --option=VALUE.\n\n";
  text += kExitTable;
  return text;
}

std::string buildCommandUsage(const CommandHelp& help) {
  return std::string("usage: plughost ") + help.text +
         "\noptions of every command that loads a module: --trace, --host-version N\n"
         "Options also take the form --option=VALUE.\n\n" +
         kExitTable;
}

}  // namespace

const char* usageText() {
  // Built on the first call and kept until the program ends, so the returned pointer stays valid
  // and callers must not free it.
  static const std::string text = buildUsage();
  return text.c_str();
}

const char* commandUsageText(const std::string& command) {
  // Built in the order of kCommandHelp, one text for each row, so the loop below can use one index
  // for both. The vector is never changed afterwards, which keeps the returned pointers valid.
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> all;
    for (const CommandHelp& help : kCommandHelp) all.push_back(buildCommandUsage(help));
    return all;
  }();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (command == kCommandHelp[i].name) return texts[i].c_str();
  }
  // Reached for any name without a section, validate among them, so callers must test for null
  // before printing.
  return nullptr;
}

const char* versionText() { return "plughost 1.1\n"; }
