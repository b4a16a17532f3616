#include "tests/framework/host_recorder.h"

#ifdef _WIN32
#include <windows.h>
#else
#include "framework/module_entry.h"
#endif

HostRecorder& hostRecorder() {
  static HostRecorder recorder;
  return recorder;
}

int32_t PLUGIN_CALL recordingHost(PluginRecord* record, int32_t opcode, int32_t index,
                                  int32_t value, void* ptr, float opt) {
  HostRecorder& recorder = hostRecorder();
  recorder.calls.push_back(HostCall{record, opcode, index, value, ptr, opt});
  auto found = recorder.answers.find(opcode);
  return found == recorder.answers.end() ? 0 : found->second;
}

#ifdef _WIN32
PluginMain loadTestModule(std::string& error) {
  // The module is built next to this test program.
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string file(path, length);
  file = file.substr(0, file.find_last_of("\\/") + 1) + "testmodule.dll";
  HMODULE module = LoadLibraryA(file.c_str());
  if (module == nullptr) {
    error = "cannot load " + file;
    return nullptr;
  }
  auto entry = reinterpret_cast<PluginMain>(reinterpret_cast<void*>(GetProcAddress(module, "main")));
  if (entry == nullptr) error = "no main in " + file;
  return entry;
}
#else
namespace {
PluginRecord* PLUGIN_CALL linkedMain(HostCallback host) { return runPluginMain(host, createModuleEffect);
}
}  // namespace

PluginMain loadTestModule(std::string&) { return linkedMain; }
#endif
