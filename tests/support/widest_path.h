// Keeps the spatializer's filters created while it lives to one kernel path
// or a narrower one, through the environment variable the kernel reads when
// a filter is created, so a test can run a whole module (also the real DLL
// or an LV2 plug-in in this process) on each path. The variable is removed
// again when it goes.
#pragma once

#include <cstdlib>
#include <string>

class ScopedWidestPath {
 public:
  ScopedWidestPath(const char* variable, const char* pathName) : name(variable) {
    set((std::string(name) + "=" + pathName).c_str(), pathName);
  }
  ~ScopedWidestPath() { set((std::string(name) + "=").c_str(), nullptr); }
  ScopedWidestPath(const ScopedWidestPath&) = delete;
  ScopedWidestPath& operator=(const ScopedWidestPath&) = delete;

 private:
  // `assignment` is NAME=VALUE (VALUE empty to remove it on Windows).
  void set(const char* assignment, const char* value) {
#if defined(_WIN32)
    (void)value;
    _putenv(assignment);
#else
    (void)assignment;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
#endif
  }
  const char* name;
};
