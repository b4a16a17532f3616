#include "module_harness.h"

#include <cstring>

#include "framework/opcodes.h"

#ifdef _WIN32
#include <windows.h>
#else
#include "framework/module_entry.h"
#endif

TestHost& TestHost::current() {
  static TestHost host;
  return host;
}

int32_t PLUGIN_CALL TestHost::callback(PluginRecord*, int32_t opcode, int32_t index,
                                       int32_t value, void*, float) {
  TestHost& host = current();
  host.opcodes.push_back(opcode);
  if (opcode == kHostVersion) return host.versionAnswer;
  if (opcode == kPinConnection && (index == 0 || index == 1)) {
    // The host answers 0 for a connected pin.
    const bool connected = value == 0 ? host.inputConnected[index] : host.outputConnected[index];
    return connected ? 0 : 1;
  }
  return 0;
}

#ifdef _WIN32
PluginMain spatializerMain(std::string& error) {
  static HMODULE module = nullptr;
  if (module == nullptr) {
    const std::string dist = PROJECT_DIST_DIR "/spatializer.dll";
    module = LoadLibraryA(dist.c_str());
    // Wine maps the Unix root to drive Z: when the plain path is not found.
    if (module == nullptr) module = LoadLibraryA(("Z:" + dist).c_str());
    if (module == nullptr) {
      error = "cannot load " + dist;
      return nullptr;
    }
  }
  auto entry = reinterpret_cast<PluginMain>(reinterpret_cast<void*>(GetProcAddress(module, "main")));
  if (entry == nullptr) error = "no main in spatializer.dll";
  return entry;
}
#else
namespace {
PluginRecord* PLUGIN_CALL linkedMain(HostCallback host) {
  return runPluginMain(host, createModuleEffect);
}
}  // namespace

PluginMain spatializerMain(std::string&) { return linkedMain; }
#endif

ModuleInstance::ModuleInstance() {
  PluginMain entry = spatializerMain(error);
  if (entry == nullptr) return;
  record_ = entry(TestHost::callback);
  if (record_ == nullptr) error = "main answered null";
}

ModuleInstance::~ModuleInstance() {
  if (record_ != nullptr) record_->dispatchEntry(record_, kCloseRequest, 0, 0, nullptr, 0.0f);
}

int32_t ModuleInstance::dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr,
                                 float opt) {
  return record_->dispatchEntry(record_, opcode, index, value, ptr, opt);
}

void ModuleInstance::setParameter(int32_t index, float value) {
  record_->setParameterEntry(record_, index, value);
}

float ModuleInstance::getParameter(int32_t index) {
  return record_->getParameterEntry(record_, index);
}

void ModuleInstance::process(bool accumulate, float* inLeft, float* inRight, float* outLeft,
                             float* outRight, int32_t frames) {
  float* inputs[2] = {inLeft, inRight};
  float* outputs[2] = {outLeft, outRight};
  ProcessEntry entry = accumulate ? record_->processAccumulateEntry : record_->processReplaceEntry;
  entry(record_, inputs, outputs, frames);
}

std::string ModuleInstance::text(int32_t opcode, int32_t index) {
  char buffer[256];
  std::memset(buffer, 'x', sizeof(buffer));
  buffer[255] = '\0';
  dispatch(opcode, index, 0, buffer);
  return std::string(buffer);
}
