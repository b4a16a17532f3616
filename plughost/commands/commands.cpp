// The program behind main(): reads the command line and runs the command
// it names.
#include <cstdlib>
#include <string>
#include <vector>

#include "plughost/commands/commands.h"
#include "plughost/core/options.h"
#include "plughost/core/text_input.h"
#include "plughost/core/user_paths.h"
#include "plughost/validate/validate.h"

// Turns an argument list into one command run and its exit status. A validator child is recognised
// by its first argument and handed off before normal parsing, because its arguments follow another
// protocol. Otherwise parseCommandLine fills Options, the switch picks the command, and a failing
// command leaves its reason in `error` for the single line printed at the end.
int plughostMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                 bool errIsTerminal) {
  setTypedPaths(std::getenv("PLUGHOST_TYPED_PATHS"));
  // A child of the validator, started with the validator's own protocol.
  if (!args.empty() && isValidateCheckCommand(args[0])) return runValidateCheck(args, err);
  Options options;
  std::string error;
  if (!parseCommandLine(args, options, error)) {
    err << "plughost: " << withTypedPaths(error) << "\n" << std::flush;
    return kExitUsage;
  }
  // Progress gets a stream only when `err` is a terminal, so redirected error output holds no
  // progress bar.
  CommandOutput output{out, err, errIsTerminal ? &err : nullptr};
  int status = kExitOk;
  switch (options.command) {
    case Command::kHelp:
      out << (options.helpTopic.empty()           ? usageText()
              : options.helpTopic == "validate" ? validateUsageText()
                                                : commandUsageText(options.helpTopic))
          << std::flush;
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
    // Returns directly because runValidate takes no `error`; the shared error line below would
    // have no reason to print.
    case Command::kValidate: return runValidate(options, out, err);
  }
  if (status != kExitOk) err << "plughost: " << withTypedPaths(error) << "\n" << std::flush;
  return status;
}
