// The commands of plughost over one loaded module. Each answers the process
// exit status and, on failure, a one-line reason in `error`. Windows only.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "plughost/core/exit_status.h"
#include "plughost/core/options.h"


// Output of a command: `out` for results, summaries and the trace; `err`
// for warnings and notes ("plughost: warning: ..."); `progress` for the
// progress bar (null: none).
struct CommandOutput {
  std::ostream& out;
  std::ostream& err;
  std::ostream* progress;
  // The text for `out` goes to `err` instead (the output file is `-`).
  std::ostream& text() { return textToErr ? err : out; }
  bool textToErr = false;
  void warn(const std::string& message) { err << "plughost: warning: " << message << "\n" << std::flush; }
  void note(const std::string& message) { err << "plughost: note: " << message << "\n" << std::flush; }
};

class PluginHost;

// Shared by the commands (command_support.cpp): loads the module with the command's host settings
// (version answer, trace), and applies --set values by index or name.
bool loadModule(PluginHost& host, const Options& options, CommandOutput& output, std::string& error);
bool applyParameterSettings(PluginHost& host, const std::vector<ParameterSetting>& settings,
                            std::string& error);
// The normalized value at which parameter `index` shows `request` in its
// own texts: a number with or without the parameter's unit ("-30dB",
// "250 ms") or a word ("On"). The host knows no module's formula, so it
// searches the texts the module writes; the parameter keeps its value.
// False with a reason, e.g. for a value outside the parameter's range.
bool resolveParameterText(PluginHost& host, int32_t index, const std::string& request, float& value,
                          std::string& error);
// The value of a --set or automation value `text` for parameter `index`,
// given by `parameter` (an index or a name). A plain number (`plain`: one
// from 0 to 1, already in `value`) is normalized, except where the parameter
// has no unit and shows numbers: there a number given by name, or any
// number outside 0 to 1, is a value as the module shows it ("Slider=80").
// A plain number outside 0 to 1 for a parameter with a unit is refused.
bool resolveValue(PluginHost& host, int32_t index, const std::string& parameter, const std::string& text,
                  bool plain, float& value, std::string& error);
// The parameter's value text at `value`; the parameter keeps its value.
std::string parameterTextAt(PluginHost& host, int32_t index, float value);
// A parameter given by index or name (exact, else ignoring letter case).
bool resolveParameter(PluginHost& host, const std::string& parameter, int32_t& index, std::string& error);

int runInfo(const Options& options, CommandOutput& output, std::string& error);
int runProcess(const Options& options, CommandOutput& output, std::string& error);
int runEditor(const Options& options, CommandOutput& output, std::string& error);
int runCompare(const Options& options, CommandOutput& output, std::string& error);
int runAnalyze(const Options& options, CommandOutput& output, std::string& error);
int runBench(const Options& options, CommandOutput& output, std::string& error);

// The whole program behind main(): parses `args` (without the program name),
// runs the command, prints errors as one "plughost: ..." line on `err`.
int plughostMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                 bool errIsTerminal);
