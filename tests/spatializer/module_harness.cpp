/*
 * Plays the host for the spatializer and loads the module under test. ModuleInstance obtains main,
 * calls it with the static callback, and ends up with either a record or an error text. The
 * callback logs each request in the one shared TestHost before answering it, so a test can set
 * answers first and read the calls afterwards.
 */
#include "module_harness.h"

#include "framework/opcodes.h"

TestHost& TestHost::current() {
  static TestHost host;
  return host;
}

int32_t PLUGIN_CALL TestHost::callback(PluginRecord* record, int32_t opcode, int32_t index,
                                       int32_t value, void* ptr, float opt) {
  TestHost& host = current();
  host.calls.push_back(HostRequest{record, opcode, index, value, ptr, opt});
  if (opcode == kHostVersion) return host.versionAnswer;
  // Value 0 asks about an input and any other value about an output; an index other than 0 or 1
  // falls through to 0.
  if (opcode == kPinConnection && (index == 0 || index == 1)) {
    // The host answers 0 for a connected pin.
    const bool connected = value == 0 ? host.inputConnected[index] : host.outputConnected[index];
    return connected ? 0 : 1;
  }
  return 0;
}

#ifdef _WIN32
PluginMain spatializerMain(std::string& error) {
  return loadModuleMain(distModulePath("spatializer"), error);
}
#else
PluginMain spatializerMain(std::string&) { return linkedModuleMain(); }
#endif

ModuleInstance::ModuleInstance() {
  PluginMain entry = spatializerMain(error);
  if (entry == nullptr) return;
  record_ = entry(TestHost::callback);
  if (record_ == nullptr) error = "main answered null";
}

void ModuleInstance::process(bool accumulate, float* inLeft, float* inRight, float* outLeft,
                             float* outRight, int32_t frames) {
  float* inputs[2] = {inLeft, inRight};
  float* outputs[2] = {outLeft, outRight};
  if (accumulate) {
    processAccumulate(inputs, outputs, frames);
  } else {
    processReplace(inputs, outputs, frames);
  }
}
