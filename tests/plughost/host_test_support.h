// Shared by the host's Windows tests: where the test modules and plughost
// are, a scratch directory, and running plughost in-process or as a program.
#pragma once

#include <windows.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "plughost/commands/commands.h"

namespace hosttest {

// The directory of this test program, with a trailing backslash; the
// test modules are built beside it.
inline std::string programDirectory() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string file(path, length);
  return file.substr(0, file.find_last_of("\\/") + 1);
}

inline std::string modulePath(const char* name) { return programDirectory() + name; }

// A path the build gave as a Linux path, as Wine sees it.
inline std::string buildPath(const char* linuxPath) {
  std::string path = linuxPath;
  if (!path.empty() && path[0] == '/') {
    for (char& c : path) c = c == '/' ? '\\' : c;
    path = "Z:" + path;
  }
  return path;
}

// A fresh empty directory for one test.
inline std::string scratchDirectory(const std::string& name) {
  char base[MAX_PATH];
  GetTempPathA(MAX_PATH, base);
  const std::string directory =
      std::string(base) + "plughost-test-" + name + "-" + std::to_string(GetCurrentProcessId()) + "\\";
  CreateDirectoryA(directory.c_str(), nullptr);
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((directory + "*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileA((directory + found.cFileName).c_str());
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  return directory;
}

inline std::vector<std::string> filesIn(const std::string& directory) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((directory + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return names;
}

inline bool fileExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

struct HostRun {
  int status;
  std::string out;
  std::string err;
};

// plughost's whole program, in this process.
inline HostRun runHost(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  const int status = plughostMain(args, out, err, false);
  return HostRun{status, out.str(), err.str()};
}

inline std::string readText(const std::string& path) {
  std::string text;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0) text.append(buffer, got);
    std::fclose(file);
  }
  return text;
}

// plughost as a program of its own (HOST_TEST_PLUGHOST), with `input` (a
// file) as its standard input when given.
inline HostRun runProgram(const std::string& commandLine, const std::string& input = std::string()) {
  const std::string dir = scratchDirectory("program");
  const std::string outPath = dir + "stdout.txt";
  const std::string errPath = dir + "stderr.txt";
  SECURITY_ATTRIBUTES inherit = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out = CreateFileA(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
  HANDLE err = CreateFileA(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
  HANDLE in = input.empty() ? GetStdHandle(STD_INPUT_HANDLE)
                            : CreateFileA(input.c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING, 0,
                                          nullptr);
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process = {};
#ifdef HOST_TEST_PLUGHOST
  std::string line = "\"" + buildPath(HOST_TEST_PLUGHOST) + "\" " + commandLine;
#else
  std::string line = "plughost.exe " + commandLine;
#endif
  DWORD status = 1000;
  if (CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(out);
  CloseHandle(err);
  if (!input.empty()) CloseHandle(in);
  return HostRun{static_cast<int>(status), readText(outPath), readText(errPath)};
}

}  // namespace hosttest
