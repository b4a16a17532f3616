// The lines a check's child process writes to its parent, one per line:
// the kind word, a space, the text. A child that ends without the closing
// line has crashed or hung.
#pragma once

namespace validate {

constexpr const char* kStepLine = "step";
constexpr const char* kFailLine = "fail";
constexpr const char* kWarnLine = "warn";
constexpr const char* kInfoLine = "info";
constexpr const char* kFigureLine = "figure";
constexpr const char* kSkipLine = "skip";
constexpr const char* kCrashLine = "crash";
constexpr const char* kDoneLine = "done";

// The exit code of a child that reported a crash: that of an input that
// cannot be read (a damaged module) in the exit status table.
constexpr unsigned kCrashExitCode = 3;

// The hidden command that runs one check in a child process.
constexpr const char* kChildCommand = "validate-check";

}  // namespace validate
