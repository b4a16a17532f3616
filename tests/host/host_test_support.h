// Shared by the host's Windows tests: where the test modules and plughost
// are, a scratch directory, and running plughost in-process or as a program.
#pragma once

#include <windows.h>

#include <sstream>
#include <string>
#include <vector>

#include "host/commands.h"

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

}  // namespace hosttest
