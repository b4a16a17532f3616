#include "tests/support/module_loader.h"

#ifdef _WIN32
#include <windows.h>
#else
#include "framework/module_entry.h"
#endif

#ifdef _WIN32

std::string testProgramDirectory() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  const std::string file(path, length);
  // Keeps everything up to the last separator: C:\t\a.exe gives C:\t\. With no separator, npos + 1
  // wraps to 0 and the result is empty.
  return file.substr(0, file.find_last_of("\\/") + 1);
}

std::string distModulePath(const char* name) {
  return std::string(PROJECT_DIST_DIR) + "/" + name + ".dll";
}

void* loadModuleLibrary(const std::string& file) {
  void* library = openModuleLibrary(file);
  if (library == nullptr && !file.empty() && file[0] == '/') {
    std::string wine = "Z:" + file;
    for (char& c : wine)
      if (c == '/') c = '\\';
    library = openModuleLibrary(wine);
  }
  return library;
}

PluginMain loadModuleMain(const std::string& file, std::string& error) {
  // Loading the same file again only counts up the loader's reference, so
  // every call answers the same module.
  void* library = loadModuleLibrary(file);
  if (library == nullptr) {
    error = "cannot load " + file;
    return nullptr;
  }
  PluginMain entry = moduleMainOf(library);
  if (entry == nullptr) error = "no main in " + file;
  return entry;
}

#else

namespace {

PluginRecord* PLUGIN_CALL linkedMain(HostCallback host) {
  return runPluginMain(host, createModuleEffect);
}

}  // namespace

PluginMain linkedModuleMain() { return linkedMain; }

#endif
