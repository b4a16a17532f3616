// The command line of plughost: commands, their options and the usage text.
// Portable, so parsing is tested natively too.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "plughost/core/wav_file.h"

enum class Command { kHelp, kVersion, kInfo, kProcess, kEditor, kCompare, kAnalyze, kBench, kValidate };

// The answer to the host-version request unless --host-version says otherwise.
constexpr int32_t kDefaultHostVersion = 2400;
constexpr int32_t kDefaultBlockFrames = 1024;
constexpr int32_t kLargestBlockFrames = 1 << 20;
// --rate: whole hertz up to this, so a WAV header's bytes per second fit.
constexpr int32_t kHighestRate = 1000000;

// --set PARAM=VALUE: PARAM is an index or a name, resolved once the module
// is loaded; VALUE is normalized.
// VALUE may instead be in the parameter's own units ("-30dB", "On"), kept
// as text until the module can be asked.
// A plain number is kept as typed too: given by name, a parameter without a
// unit whose texts show numbers takes it as the module shows it.
struct ParameterSetting {
  std::string parameter;
  float value = 0.0f;
  std::string text;   // non-empty: the value in the parameter's units
  std::string plain;  // non-empty: the value was this plain number
};

// A scripted --click X,Y (from == to) or --drag X0,Y0:X1,Y1, in editor
// coordinates.
struct Gesture {
  bool drag = false;
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// validate: which checks run, how, and where the report goes.
struct ValidateSettings {
  uint32_t seed = 0;
  bool seedGiven = false;
  std::vector<std::string> only;  // --only patterns, each comma-separated part
  std::vector<std::string> skip;  // --skip patterns
  bool noEditor = false;
  int jobs = 0;      // --jobs; 0: one per processor core
  int timeout = 0;   // --timeout: every check's limit in seconds; 0: each check's own
  std::string report;
  bool list = false;
};

struct Options {
  Command command = Command::kHelp;
  std::string helpTopic;  // help COMMAND, COMMAND --help: that command's name
  std::string module;
  bool trace = false;
  int32_t hostVersion = kDefaultHostVersion;

  std::vector<std::string> inputs;
  std::string key;  // process --key FILE: the file of the key pins
  std::string output;
  std::vector<ParameterSetting> settings;
  int32_t program = -1;  // -1: keep the module's current program
  int32_t blockFrames = kDefaultBlockFrames;
  double sampleRate = 0.0;  // 0: the input files' rate
  SampleEncoding outputEncoding = SampleEncoding::kFloat32;
  std::string stateIn;
  std::string stateOut;
  bool bank = false;

  std::vector<Gesture> gestures;
  std::string screenshot;

  bool json = false;             // info --json
  std::string automation;        // process --automation FILE
  bool allowNonfinite = false;   // process --allow-nonfinite

  // compare A.wav B.wav: the two files, the largest difference allowed (0:
  // the same values), the file for the difference.
  std::vector<std::string> compareFiles;
  double tolerance = 0.0;
  std::string toleranceText;  // --tolerance as given ("-120dB"), for the echo
  std::string diff;
  // analyze and bench
  std::vector<std::string> modules;  // bench: every MODULE given (module is the first)
  std::vector<int32_t> blocks;       // every --block given, in order
  int32_t connectedInputs = -1;      // --inputs N; -1: every input pin
  std::string name;                  // analyze: the files' base name
  // bench: the module every figure is also given as a multiple of, and the
  // cycles per frame of a compute bound per module file name.
  std::string reference;
  std::vector<std::pair<std::string, double>> rooflines;
  // validate MODULE...: every MODULE is in `modules` (module is the first).
  ValidateSettings validate;
};

// The VALUE of --set PARAM=VALUE and of an automation line: a plain number
// from 0 to 1 is a normalized value; anything else, a plain number outside
// that range too, is a value as the module shows it (`text`), looked up once
// the module is loaded (which refuses a plain number outside 0 to 1 for a
// parameter with a unit). False with a reason (the value is not echoed in it).
bool parseParameterValue(const std::string& word, float& value, std::string& text, std::string& why);

// True for a number as strtod reads it, without hexadecimal, infinities,
// NaN or a unit.
bool isPlainNumber(const std::string& text, double& number);
// The reason a plain number is refused as a normalized value.
extern const char* const kPlainNumberReason;

// Parses the arguments after the program name. False with a one-line
// reason for anything it cannot take.
bool parseCommandLine(const std::vector<std::string>& args, Options& options, std::string& error);

// The text of --help: every command in short, the exit status table.
const char* usageText();
// The help of one command ("info", "process", ...): its options and an
// example; null for a name that is no command of this parser.
const char* commandUsageText(const std::string& command);
// The program's name and version, for --version.
const char* versionText();
