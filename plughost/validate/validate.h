// plughost validate: checks any module of the plug-in interface from
// outside, every check in a child process of its own. Windows only.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "plughost/core/options.h"

// True for the hidden command the validator runs each check in a child
// process with; its command line is the validator's own protocol.
bool isValidateCheckCommand(const std::string& command);
// Runs one check in a child, with the whole argument list, the command word
// first.
int runValidateCheck(const std::vector<std::string>& args, std::ostream& err);

// Runs `plughost validate` with its parsed options. Prints its own errors
// and answers the exit status: 0 all checks passed (or were skipped), 1 a
// check failed or a module did not load while others did, 2 bad usage, 3 no
// module given can be loaded.
int runValidate(const Options& options, std::ostream& out, std::ostream& err);

// The text of `plughost validate --help`.
const char* validateUsageText();
