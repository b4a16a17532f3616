// The commands of plughost over one loaded module. Each answers the process
// exit status and, on failure, a one-line reason in `error`. Windows only.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "host/options.h"

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // a module or file was refused
constexpr int kExitUsage = 2;    // the command line was not understood

// Output of a command: `out` for results, summaries and the trace;
// `progress` for the progress bar (null: none).
struct CommandOutput {
  std::ostream& out;
  std::ostream* progress;
};

class PluginHost;

// Shared by the commands: loads the module with the command's host settings
// (version answer, trace), and applies --set values by index or name.
bool loadModule(PluginHost& host, const Options& options, CommandOutput& output, std::string& error);
bool applyParameterSettings(PluginHost& host, const std::vector<ParameterSetting>& settings,
                            std::string& error);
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
