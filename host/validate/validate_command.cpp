// The validator's harness, which runs every check in a child process
// (plughost itself, with the hidden per-check command), and its results:
// one line per check, the summary, the JSON report.
#include "host/validate/validate.h"

#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "host/core/exit_status.h"
#include "host/core/file_commit.h"
#include "host/core/json_text.h"
#include "host/core/module_file.h"
#include "host/core/text_input.h"
#include "host/core/user_paths.h"
#include "host/validate/checks.h"
#include "host/validate/protocol.h"

namespace {

using validate::CheckSpec;

// The time a module gets to load in the probe before the checks.
constexpr int kLoadSeconds = 60;

// ---- which checks ----

// '*' matches any run of characters, '?' any one.
bool globMatch(const char* pattern, const char* text) {
  // The pattern must cover the whole text: 'state' does not match 'state.bank', 'state.*' does.
  // Each call settles the first pattern character and leaves the rest to the recursion, which ends
  // when the pattern is used up.
  if (*pattern == '\0') return *text == '\0';
  // The star first stands for nothing, then takes one character of the text and stays in the
  // pattern for the next. '*b' against 'ab' fails on 'b' against 'ab', then matches with '*b'
  // against 'b'.
  if (*pattern == '*') return globMatch(pattern + 1, text) || (*text != '\0' && globMatch(pattern, text + 1));
  if (*text == '\0') return false;
  return (*pattern == '?' || *pattern == *text) && globMatch(pattern + 1, text + 1);
}

// A bare group name such as 'processing' selects the whole group, since the pattern is tried on
// the group as well as on the full name. An empty list matches nothing, so runValidate tests for
// an empty --only list itself.
bool matchesAny(const std::vector<std::string>& patterns, const CheckSpec& spec) {
  for (const std::string& pattern : patterns) {
    if (globMatch(pattern.c_str(), spec.name) || globMatch(pattern.c_str(), spec.group)) return true;
  }
  return false;
}

// ---- children ----

struct Result {
  // Index into options.modules, not into the modules that loaded.
  std::size_t module = 0;
  const CheckSpec* spec = nullptr;
  std::string status;  // "passed", "failed", "skipped"
  std::string reason;  // why it failed or was skipped
  std::string figure;
  std::vector<std::string> failures;
  std::vector<std::string> warnings;
  std::vector<std::string> infos;
  // The count the child sent with its done line. It stays 0 when the child ended before that line,
  // even if failures holds entries.
  int failureCount = 0;
  double seconds = 0.0;
  // Set by the worker in its own copy and stored with the rest of the result under the mutex; the
  // printing loop waits for it.
  bool done = false;
};

std::string ownPath() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  return std::string(path, length);
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Wine's ntdll exports wine_get_version and the one of Windows does not, so the presence of the
// export tells the two apart.
bool runningUnderWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// On Windows itself a display is taken for granted. Under Wine one of the two variables must hold
// a value: the call answers 0 for an unset or empty one, and the needed size, also above 0, for
// one longer than the buffer.
bool haveDisplay() {
  if (!runningUnderWine()) return true;
  char value[256];
  return GetEnvironmentVariableA("DISPLAY", value, sizeof(value)) > 0 ||
         GetEnvironmentVariableA("WAYLAND_DISPLAY", value, sizeof(value)) > 0;
}

// Child processes get only the handles meant for them: creation is
// serialised and the pipe end is inheritable only for that moment.
std::mutex gSpawnMutex;

// What came of one child. error is filled only when started is false, and after a timeout exitCode
// is the 1 given to TerminateProcess.
struct ChildRun {
  std::string output;
  bool started = false;
  bool timedOut = false;
  DWORD exitCode = 0;
  std::string error;
};

// Starts the child with its standard output on a pipe, collects that output on a second thread
// while this one waits for the process, and returns when both have ended. It blocks for the length
// of the check, so each worker of runValidate has one child at a time.
ChildRun runChild(const std::string& commandLine, int timeoutSeconds) {
  ChildRun run;
  // Both ends start out not inheritable. The read end stays that way, and the write end is opened
  // to inheritance under the lock below.
  SECURITY_ATTRIBUTES attributes = {sizeof(attributes), nullptr, FALSE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &attributes, 0)) {
    run.error = "cannot create a pipe";
    return run;
  }
  PROCESS_INFORMATION process = {};
  {
    // Held from the moment the handles become inheritable until they are closed here. Another
    // child created in between would inherit this write end too, and the reader would then see no
    // end of output until that other child had ended as well.
    std::lock_guard<std::mutex> lock(gSpawnMutex);
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE nul = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);
    SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul;
    startup.hStdOutput = writeEnd;
    startup.hStdError = nul;
    // CreateProcessA takes a writable, null-terminated buffer, which the const string cannot give.
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    run.started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                 &process) != 0;
    if (!run.started) run.error = "cannot start the check process: " + fileProblem(GetLastError(), ownPath());
    // The parent must drop its own write end, whether or not the child started: while it is open
    // ReadFile never reports the end of the pipe, and the reader's join would hang.
    CloseHandle(writeEnd);
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  }
  if (!run.started) {
    CloseHandle(readEnd);
    return run;
  }
  // The pipe is emptied while the child runs. A pipe holds a limited amount, and a child with more
  // to say would block in its write until the timeout if the output were read only after its end.
  // Until the join only this thread touches run.output.
  std::thread reader([&run, readEnd] {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(readEnd, buffer, sizeof(buffer), &got, nullptr) && got > 0) run.output.append(buffer, got);
  });
  if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(timeoutSeconds) * 1000) == WAIT_TIMEOUT) {
    run.timedOut = true;
    TerminateProcess(process.hProcess, 1);
    // TerminateProcess returns before the process is gone. Without this second wait the exit code
    // read below could still be the one of a running process.
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  GetExitCodeProcess(process.hProcess, &run.exitCode);
  // The join comes before the read end is closed, since the reader still uses that handle, and
  // before the return, since it writes into run.
  reader.join();
  CloseHandle(readEnd);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return run;
}

// The words here must agree with what runValidateCheck parses. The check name goes unquoted, so
// names in the table must hold no spaces. The module path may be relative, because the child is
// started in the parent's current directory.
std::string childCommandLine(const std::string& module, const std::string& check, uint32_t seed, bool display) {
  return quoted(ownPath()) + " " + validate::kChildCommand + " --check " + check + " --seed " + std::to_string(seed) +
         " --display " + (display ? "1" : "0") + " " + quoted(module);
}

// Reads the child's lines into the result.
void readChildOutput(const ChildRun& run, int timeoutSeconds, Result& result) {
  // The step announced last tells where a child was when it hung or died without a word, so it is
  // kept apart from the result until the outcome is known.
  std::string lastStep;
  std::string crash;
  bool done = false;
  bool skipped = false;
  std::size_t start = 0;
  while (start < run.output.size()) {
    std::size_t end = run.output.find('\n', start);
    // A child that was killed may leave a last line without its line break; it is read like the
    // others.
    if (end == std::string::npos) end = run.output.size();
    const std::string line = run.output.substr(start, end - start);
    start = end + 1;
    const std::size_t space = line.find(' ');
    // The first word is the kind and the rest is the text. Without a space find gives npos, and
    // substr then takes the whole line as the kind. A line of an unknown kind matches no branch
    // below and is dropped.
    const std::string kind = line.substr(0, space);
    const std::string text = space == std::string::npos ? std::string() : line.substr(space + 1);
    if (kind == validate::kStepLine) {
      lastStep = text;
    } else if (kind == validate::kFailLine) {
      result.failures.push_back(text);
    } else if (kind == validate::kWarnLine) {
      result.warnings.push_back(text);
    } else if (kind == validate::kInfoLine) {
      result.infos.push_back(text);
    } else if (kind == validate::kFigureLine) {
      result.figure = text;
    } else if (kind == validate::kSkipLine) {
      skipped = true;
      result.reason = text;
    } else if (kind == validate::kCrashLine) {
      crash = text;
    } else if (kind == validate::kDoneLine) {
      done = true;
      result.failureCount = std::atoi(text.c_str());
    }
  }
  // The order of these cases decides the verdict. A reported crash goes before a timeout, and both
  // before a missing done line, because they say more about the cause. Failures go before a skip,
  // so a check that failed and then skipped counts as failed.
  if (!run.started) {
    result.status = "failed";
    result.reason = run.error;
  } else if (!crash.empty()) {
    result.status = "failed";
    // The crash text may carry the step after a bar: 'X | Y' becomes 'crashed: X, in step: Y',
    // where 3 is the length of the separator. Without a bar the whole text is the crash.
    const std::size_t bar = crash.find(" | ");
    result.reason = "crashed: " + crash.substr(0, bar) +
                    (bar == std::string::npos ? std::string() : ", in step: " + crash.substr(bar + 3));
  } else if (run.timedOut) {
    result.status = "failed";
    result.reason = "timed out after " + std::to_string(timeoutSeconds) + " s, in step: " +
                    (lastStep.empty() ? std::string("(none)") : lastStep);
  } else if (!done) {
    // Eight hexadecimal digits, the form in which Windows exception codes are known; exit code 1
    // shows as 0x00000001.
    char code[32];
    std::snprintf(code, sizeof(code), "0x%08lX", static_cast<unsigned long>(run.exitCode));
    result.status = "failed";
    result.reason = std::string("the check process ended (exit code ") + code + ") without a result, in step: " +
                    (lastStep.empty() ? std::string("(none)") : lastStep);
  } else if (!result.failures.empty() || result.failureCount > 0) {
    result.status = "failed";
    // The first failure speaks for the check. With three of them the line reads 'text (3
    // failures)', and printResult lists the others.
    result.reason = result.failures.empty() ? "failed" : result.failures[0];
    if (result.failureCount > 1) result.reason += " (" + std::to_string(result.failureCount) + " failures)";
  } else if (skipped) {
    result.status = "skipped";
  } else {
    result.status = "passed";
  }
}

// Both kinds of slash separate directories on Windows: 'dist/ducker.dll' gives 'ducker.dll', and a
// path without a slash is returned whole.
std::string baseName(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The seed is always written out, also when it was drawn by freshSeed, so that the random choices
// of the failed run come back.
std::string rerunLine(const Options& options, const Result& result) {
  return "plughost validate " + shownPath(options.modules[result.module]) + " --seed " +
         std::to_string(options.validate.seed) + " --only " + result.spec->name;
}

void printResult(std::ostream& out, const Options& options, const Result& r, std::size_t nameWidth) {
  std::string name = r.spec->name;
  // The max keeps resize from cutting a name longer than the column; shorter ones are padded with
  // spaces.
  name.resize(std::max(name.size(), nameWidth), ' ');
  std::string status = r.status;
  // The longest status, 'skipped', has seven letters, so a width of 8 leaves at least one space
  // before the text.
  status.resize(8, ' ');
  const std::string& text = r.status == "passed" ? r.figure : r.reason;
  out << baseName(options.modules[r.module]) << "  " << name << "  " << status << text << "\n";
  if (r.status == "failed") {
    // For a check that ran to its end, failures[0] already stands in the reason, hence the start
    // at 1.
    for (std::size_t i = 1; i < r.failures.size(); ++i) out << "    also: " << r.failures[i] << "\n";
  }
  for (const std::string& warning : r.warnings) out << "    warning: " << warning << "\n";
  for (const std::string& info : r.infos) out << "    info: " << info << "\n";
  if (r.status == "failed") out << "    rerun: " << rerunLine(options, r) << "\n";
  // Each result shows at once even where out is buffered, as it is when sent to a file or a pipe.
  out << std::flush;
}

std::string jsonList(const std::vector<std::string>& items) {
  std::string json = "[";
  for (std::size_t i = 0; i < items.size(); ++i) json += (i ? ", " : "") + jsonString(items[i]);
  return json + "]";
}

// Reads the results without a lock, so it may run only after the workers have been joined.
bool writeReport(const Options& options, const std::vector<Result>& results, int passed, int failed,
                 int skipped, std::string& error) {
  std::ofstream file(options.validate.report, std::ios::binary | std::ios::trunc);
  if (!file) {
    error = options.validate.report + ": cannot write the report";
    return false;
  }
  file << "{\n  \"seed\": " << options.validate.seed << ",\n  \"modules\": " << jsonList(options.modules) << ",\n";
  file << "  \"passed\": " << passed << ",\n  \"failed\": " << failed << ",\n  \"skipped\": " << skipped << ",\n";
  file << "  \"checks\": [\n";
  for (std::size_t i = 0; i < results.size(); ++i) {
    const Result& r = results[i];
    char seconds[32];
    std::snprintf(seconds, sizeof(seconds), "%.3f", r.seconds);
    file << "    {\"module\": " << jsonString(options.modules[r.module]) << ", \"check\": " << jsonString(r.spec->name)
         << ", \"group\": " << jsonString(r.spec->group) << ", \"status\": " << jsonString(r.status)
         << ", \"reason\": " << jsonString(r.reason) << ", \"figure\": " << jsonString(r.figure)
         << ", \"failures\": " << jsonList(r.failures) << ", \"failureCount\": " << r.failureCount
         << ", \"warnings\": " << jsonList(r.warnings) << ", \"info\": " << jsonList(r.infos)
         << ", \"seconds\": " << seconds << ", \"rerun\": "
         << (r.status == "failed" ? jsonString(rerunLine(options, r)) : std::string("null")) << "}"
         << (i + 1 < results.size() ? "," : "") << "\n";
  }
  file << "  ]\n}\n";
  // Buffered data may reach the disk only at the close, so a full disk can show up as late as
  // here. The stream keeps its error state, and one test after the close covers every write above.
  file.close();
  if (!file) {
    error = options.validate.report + ": cannot write the report";
    return false;
  }
  return true;
}

// Counter, process id and tick count differ little between two runs started close together. The
// shifts and the multiplication spread those few bits over the whole seed; each step is reversible
// in 32 bits, so no two mixed values fall onto one seed.
uint32_t freshSeed() {
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  uint32_t seed = static_cast<uint32_t>(counter.QuadPart) ^ (GetCurrentProcessId() << 16) ^ GetTickCount();
  seed ^= seed >> 15;
  seed *= 0x2C1B3C6Du;
  return seed ^ (seed >> 12);
}

}  // namespace

// ---- the child side ----

int runValidateCheck(const std::vector<std::string>& args, std::ostream& err) {
  std::string check;
  std::string module;
  uint32_t seed = 0;
  bool display = false;
  // Starts at 1 because args[0] is the command word.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--check" && i + 1 < args.size()) {
      check = args[++i];
    } else if (args[i] == "--seed" && i + 1 < args.size()) {
      seed = static_cast<uint32_t>(std::strtoul(args[++i].c_str(), nullptr, 10));
    } else if (args[i] == "--display" && i + 1 < args.size()) {
      display = args[++i] == "1";
    } else {
      module = args[i];
    }
  }
  // Installed before the module is loaded, so that a crash while loading is reported like one in a
  // check.
  validate::installCrashReporter();
  validate::CheckContext ctx(module, seed, display);
  // The probe of runValidate. This name is handled ahead of findCheck and needs no row in the
  // table.
  if (check == "load") {
    validate::Instance instance;
    instance.load(ctx);
    ctx.finish();
    // The status is the same whether or not the module loaded. The verdict travels in the printed
    // lines, and the parent looks at the exit code only when the done line is missing.
    return kExitOk;
  }
  const CheckSpec* spec = validate::findCheck(check);
  if (spec == nullptr || module.empty()) {
    err << "plughost: " << validate::kChildCommand << " needs --check NAME and a MODULE\n";
    return kExitUsage;
  }
  spec->run(ctx);
  ctx.finish();
  return kExitOk;
}

bool isValidateCheckCommand(const std::string& command) { return command == validate::kChildCommand; }

// The text repeats facts kept elsewhere, such as the range of the timeouts in the check table and
// the exit statuses, and has to be changed along with them.
const char* validateUsageText() {
  return "usage: plughost validate MODULE... [--seed N] [--only PATTERN] [--skip PATTERN]\n"
         "                         [--no-editor] [--jobs N] [--timeout S] [--report FILE]\n"
         "       plughost validate --list\n"
         "\n"
         "Checks each module from outside, through its record and `main` only: the\n"
         "record, the texts, processing at many rates and call sizes, bad input\n"
         "signals, bad parameter values and threads, state blocks, programs, the\n"
         "editor, and what the module calls while it processes. Every check runs in\n"
         "a child process of its own with a timeout: a crash or a hang fails that\n"
         "check (with the exception, the faulting address as module+offset and the\n"
         "step) and the run goes on. One line per check, then the summary\n"
         "'validate: N passed, N failed'.\n"
         "\n"
         "options:\n"
         "  --seed N         seed of every random choice (default: a fresh one, shown\n"
         "                   in the header); a failed check prints the command line\n"
         "                   that runs it alone with the same seed\n"
         "  --only PATTERN   run only the checks whose name or group matches; '*'\n"
         "                   matches any text, '?' one character; a comma-separated\n"
         "                   list or the option repeated gives several patterns\n"
         "                   (e.g. --only processing, --only 'state.*,texts.*')\n"
         "  --skip PATTERN   leave out the matching checks (same patterns)\n"
         "  --no-editor      skip the editor checks (they need a display, and are\n"
         "                   skipped with a warning without one)\n"
         "  --jobs N         run N checks side by side (default: the number of\n"
         "                   processors this process may run on)\n"
         "  --timeout S      the time limit of every check in seconds (default: each\n"
         "                   check's own, 60 to 600 s)\n"
         "  --list           print the checks, one line each, and exit\n"
         "  --report FILE    also write the results as JSON: per check the module,\n"
         "                   name, group, status, reason, figure, failures,\n"
         "                   warnings, information, seconds and the rerun command\n"
         "  --help           show this text\n"
         "\n"
         "A module that cannot be loaded is reported and the others are checked.\n"
         "\n"
         "example:\n"
         "  plughost validate dist/ducker.dll dist/widener.dll --only 'state.*'\n"
         "\n"
         "exit status: 0 when every check passed (or was skipped), 1 when a check\n"
         "failed or a module could not be loaded while others could, 2 for a bad\n"
         "command line, 3 when no module given can be loaded.\n";
}

namespace {

// The processors this process may run on: its affinity mask, and no more
// than PLUGHOST_PROCESSORS says (the Linux launcher puts the affinity of
// the Linux process there, since Wine reports every processor).
int usableProcessors() {
  DWORD_PTR process = 0, system = 0;
  int count = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
    // Each turn clears the lowest set bit, so the loop runs once per processor: a mask of binary
    // 1011 gives 3.
    for (; process != 0; process &= process - 1) ++count;
  }
  // Reached when the mask could not be had or came back as 0.
  if (count == 0) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    count = static_cast<int>(info.dwNumberOfProcessors);
  }
  if (const char* given = std::getenv("PLUGHOST_PROCESSORS")) {
    char* end = nullptr;
    const long limit = std::strtol(given, &end, 10);
    // The variable can only lower the count, and only if all of it is a positive number. With 16
    // processors '4' gives 4, while '4x', '0' and '32' change nothing.
    if (end != given && *end == '\0' && limit > 0 && limit < count) count = static_cast<int>(limit);
  }
  // Never 0: without a worker the printing loop of runValidate would wait for ever.
  return std::max(1, count);
}

}  // namespace

// Runs in stages: choose the checks, probe each module in a child, run every pair of module and
// check on the workers, and print from this thread. The options are copied because a missing seed
// and job count are filled in, and everything after that must see the same values.
int runValidate(const Options& given, std::ostream& out, std::ostream& err) {
  Options options = given;
  std::string error;
  if (options.validate.list) {
    std::size_t width = 0;
    for (const CheckSpec& spec : validate::checkTable()) width = std::max(width, std::string(spec.name).size());
    for (const CheckSpec& spec : validate::checkTable()) {
      std::string name = spec.name;
      name.resize(width, ' ');
      out << name << "  " << spec.text << "\n";
    }
    out << std::flush;
    return kExitOk;
  }
  // Tested by a flag because 0 is a seed like any other.
  if (!options.validate.seedGiven) options.validate.seed = freshSeed();
  if (options.validate.jobs == 0) options.validate.jobs = usableProcessors();

  std::vector<const CheckSpec*> selected;
  for (const CheckSpec& spec : validate::checkTable()) {
    if (!options.validate.only.empty() && !matchesAny(options.validate.only, spec)) continue;
    // --skip is applied after --only and wins where both match.
    if (matchesAny(options.validate.skip, spec)) continue;
    selected.push_back(&spec);
  }
  if (selected.empty()) {
    err << "plughost: no check matches the --only and --skip patterns\n" << std::flush;
    return kExitUsage;
  }

  // Each module is loaded once before its checks; loading happens in a
  // child too, so a module that crashes on load cannot take the validator
  // with it. One that does not load is reported, and the others are checked.
  std::vector<std::string> unloadable;  // one line per module that did not load
  std::vector<bool> loads(options.modules.size(), true);
  for (std::size_t m = 0; m < options.modules.size(); ++m) {
    const std::string& module = options.modules[m];
    std::string why;
    if (!checkModuleFile(module, why)) {
      loads[m] = false;
      unloadable.push_back(shownPath(module) + ": " + withTypedPaths(why));
      continue;
    }
    Result probe;
    // Only a placeholder: readChildOutput does not look at spec. The first row exists, since at
    // least one check was selected from the table.
    probe.spec = &validate::checkTable()[0];
    // A --timeout given by the user bounds the probe as well as the checks.
    const int limit = options.validate.timeout > 0 ? options.validate.timeout : kLoadSeconds;
    const ChildRun run = runChild(childCommandLine(module, "load", options.validate.seed, false), limit);
    readChildOutput(run, limit, probe);
    if (probe.status != "passed") {
      loads[m] = false;
      unloadable.push_back(shownPath(module) + ": " + withTypedPaths(probe.reason));
    }
  }
  if (unloadable.size() == options.modules.size()) {
    for (const std::string& line : unloadable) err << "plughost: " << line << "\n";
    err << std::flush;
    return kExitUnreadable;
  }

  const bool display = haveDisplay();
  bool anyDisplayCheck = false;
  for (const CheckSpec* spec : selected) anyDisplayCheck = anyDisplayCheck || (spec->needs & validate::kNeedsDisplay);

  const std::size_t checked = options.modules.size() - unloadable.size();
  const int jobs = options.validate.jobs;
  out << "validate: seed " << options.validate.seed << ", " << checked << " module" << (checked == 1 ? "" : "s")
      << ", " << selected.size() << " check" << (selected.size() == 1 ? "" : "s") << " each, " << jobs << " job"
      << (jobs == 1 ? "" : "s") << "\n";
  // Under --no-editor the skip was asked for, so there is nothing to warn of.
  if (anyDisplayCheck && !options.validate.noEditor && !display) {
    out << "validate: warning: no display; the editor checks are skipped\n";
  }
  for (const std::string& line : unloadable) out << "validate: cannot load " << line << "\n";
  out << std::flush;

  // Filled completely before the first worker starts and never resized afterwards, so an index
  // stays valid without the lock. The order, by module and then by table row, is also the order of
  // printing and of the report.
  std::vector<Result> results;
  for (std::size_t m = 0; m < options.modules.size(); ++m) {
    if (!loads[m]) continue;
    for (const CheckSpec* spec : selected) {
      Result r;
      r.module = m;
      r.spec = spec;
      results.push_back(r);
    }
  }
  std::size_t nameWidth = 0;
  for (const CheckSpec* spec : selected) nameWidth = std::max(nameWidth, std::string(spec->name).size());

  std::mutex mutex;
  std::condition_variable finished;
  std::size_t next = 0;
  // Checks that read the screen run one at a time (and on top).
  std::mutex screenMutex;
  // Takes the next index under the mutex, works on a copy of that result without it, and stores
  // the copy back under it. The long wait for the child therefore holds up neither the other
  // workers nor the printing.
  auto worker = [&] {
    for (;;) {
      std::size_t index;
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (next >= results.size()) return;
        index = next++;
      }
      // Needs no lock: each index is handed out once, and nobody else writes this element.
      Result r = results[index];
      const bool needsDisplay = (r.spec->needs & validate::kNeedsDisplay) != 0;
      if (needsDisplay && (options.validate.noEditor || !display)) {
        r.status = "skipped";
        r.reason = options.validate.noEditor ? "--no-editor" : "no display";
      } else {
        // Locked only for checks that read the screen and then held until the child has ended.
        // Other workers with such a check wait here, while checks without the flag go on.
        std::unique_lock<std::mutex> screenLock(screenMutex, std::defer_lock);
        if (r.spec->needs & validate::kReadsScreen) screenLock.lock();
        // Taken after the screen lock, so the time spent waiting for the screen does not count as
        // the check's own.
        const DWORD began = GetTickCount();
        const int limit = options.validate.timeout > 0 ? options.validate.timeout : r.spec->timeoutSeconds;
        const ChildRun run =
            runChild(childCommandLine(options.modules[r.module], r.spec->name, options.validate.seed, display), limit);
        // The unsigned difference stays right when the tick count wraps round to 0: from
        // 0xFFFFFFF0 to 0x10 gives 32 ms, or 0.032 s.
        r.seconds = (GetTickCount() - began) / 1000.0;
        readChildOutput(run, limit, r);
      }
      r.done = true;
      {
        std::lock_guard<std::mutex> lock(mutex);
        results[index] = r;
      }
      finished.notify_all();
    }
  };
  std::vector<std::thread> workers;
  // With more jobs than results the surplus workers find nothing left and return at once.
  for (int j = 0; j < options.validate.jobs; ++j) workers.emplace_back(worker);

  // Results in table order, each as soon as it and those before it are in.
  int passed = 0;
  int failed = 0;
  int skipped = 0;
  for (std::size_t i = 0; i < results.size(); ++i) {
    Result r;
    {
      std::unique_lock<std::mutex> lock(mutex);
      // If the third result is in before the first, it stays unprinted until the first two are
      // out. The predicate is tested under the mutex before any sleep, so a result stored earlier
      // is not missed.
      finished.wait(lock, [&] { return results[i].done; });
      // Copied so that printing happens without the mutex and a slow output does not hold up the
      // workers.
      r = results[i];
    }
    printResult(out, options, r, nameWidth);
    if (r.status == "passed") ++passed;
    else if (r.status == "failed") ++failed;
    else ++skipped;
  }
  // The workers refer to local variables of this function and must have ended before it returns; a
  // std::thread destroyed unjoined would also end the program.
  for (std::thread& t : workers) t.join();

  if (skipped > 0) out << "validate: " << skipped << " skipped\n";
  out << "validate: " << passed << " passed, " << failed << " failed";
  if (!unloadable.empty()) {
    out << ", " << unloadable.size() << " module" << (unloadable.size() == 1 ? "" : "s") << " not loaded";
  }
  out << "\n" << std::flush;
  // Repeated on err, so that the modules left out are noticed when out goes to a file.
  for (const std::string& line : unloadable) err << "plughost: cannot load " << line << "\n";
  err << std::flush;
  // A report that cannot be written decides the exit status, whatever the checks gave.
  if (!options.validate.report.empty() && !writeReport(options, results, passed, failed, skipped, error)) {
    err << "plughost: " << withTypedPaths(error) << "\n" << std::flush;
    return kExitUnreadable;
  }
  // Skipped checks do not count against the run, but a module that did not load does, even if
  // every check on the others passed.
  return failed > 0 || !unloadable.empty() ? kExitFailed : kExitOk;
}
