/*
 * Keeps one recorder shared by the whole test program, fed by a host callback, and obtains the
 * module's entry function from a DLL on Windows or from linked code elsewhere.
 */
#include "tests/framework/host_recorder.h"

HostRecorder& hostRecorder() {
  static HostRecorder recorder;
  return recorder;
}

int32_t PLUGIN_CALL recordingHost(PluginRecord* record, int32_t opcode, int32_t index,
                                  int32_t value, void* ptr, float opt) {
  HostRecorder& recorder = hostRecorder();
  // Recorded before the lookup, so requests without an answer are logged too.
  recorder.calls.push_back(HostRequest{record, opcode, index, value, ptr, opt});
  auto found = recorder.answers.find(opcode);
  return found == recorder.answers.end() ? 0 : found->second;
}

#ifdef _WIN32
// The module is built next to this test program.
PluginMain loadTestModule(std::string& error) {
  return loadModuleMain(testProgramDirectory() + "testmodule.dll", error);
}
#else
PluginMain loadTestModule(std::string&) { return linkedModuleMain(); }
#endif
