// plughost validate: checks any module of the plug-in interface from
// outside, every check in a child process of its own. Windows only.
#pragma once

#include <ostream>
#include <string>
#include <vector>

// True for the commands this file handles ("validate" and the hidden
// per-check command the validator runs its children with).
bool isValidateCommand(const std::string& command);

// Runs `plughost validate ...` (or one check in a child) with the whole
// argument list, the command word first. Answers the exit status: 0 all
// checks passed, 1 a check failed, 2 bad usage or a module that cannot be
// loaded.
int runValidate(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The text of `plughost validate --help`.
const char* validateUsageText();
