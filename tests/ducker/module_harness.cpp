#include "tests/ducker/module_harness.h"

#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include "framework/module_entry.h"
#endif

void TestHost::reset() {
  std::lock_guard<std::mutex> guard(mutex);
  requests.clear();
  versionAnswer = 2400;
  unconnectedInputs = 0;
  unconnectedOutputs = 0;
  sampleRateAnswer = 0.0f;
}

std::vector<HostRequest> TestHost::taken() {
  std::lock_guard<std::mutex> guard(mutex);
  std::vector<HostRequest> result;
  result.swap(requests);
  return result;
}

TestHost& testHost() {
  static TestHost host;
  return host;
}

int32_t PLUGIN_CALL testHostCallback(PluginRecord* record, int32_t opcode, int32_t index,
                                     int32_t value, void*, float) {
  TestHost& host = testHost();
  std::lock_guard<std::mutex> guard(host.mutex);
  host.requests.push_back(HostRequest{record == nullptr, opcode, index, value});
  switch (opcode) {
    case kHostVersion:
      return host.versionAnswer;
    case kPinConnection: {
      const uint32_t mask = value == 0 ? host.unconnectedInputs : host.unconnectedOutputs;
      return index >= 0 && index < 32 && (mask & (1u << index)) != 0 ? 1 : 0;
    }
    case kSampleRateRequest:
      return static_cast<int32_t>(host.sampleRateAnswer);
    default:
      return 0;
  }
}

#ifdef _WIN32
PluginMain duckerMain(std::string& error) {
  static HMODULE module = nullptr;
  // The module is the one this build made: effects/ducker/ beside tests/.
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string file(path, length);
  file = file.substr(0, file.find_last_of("\\/") + 1) + "..\\..\\effects\\ducker\\ducker.dll";
  if (module == nullptr) module = LoadLibraryA(file.c_str());
  if (module == nullptr) {
    error = "cannot load " + file;
    return nullptr;
  }
  auto entry =
      reinterpret_cast<PluginMain>(reinterpret_cast<void*>(GetProcAddress(module, "main")));
  if (entry == nullptr) error = "no main in " + file;
  return entry;
}
#else
namespace {
PluginRecord* PLUGIN_CALL linkedMain(HostCallback host) {
  return runPluginMain(host, createModuleEffect);
}
}  // namespace

PluginMain duckerMain(std::string&) { return linkedMain; }
#endif

Plugin::Plugin(HostCallback host) {
  PluginMain entry = duckerMain(error_);
  if (entry == nullptr) return;
  record_ = entry(host);
  if (record_ == nullptr) error_ = "main answered null";
}

Plugin::~Plugin() {
  if (record_ != nullptr) record_->dispatchEntry(record_, kCloseRequest, 0, 0, nullptr, 0.0f);
}

int32_t Plugin::dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) {
  return record_->dispatchEntry(record_, opcode, index, value, ptr, opt);
}

void Plugin::setParameter(int32_t index, float value) {
  record_->setParameterEntry(record_, index, value);
}

float Plugin::parameter(int32_t index) { return record_->getParameterEntry(record_, index); }

std::string Plugin::text(int32_t opcode, int32_t index) {
  char buffer[256];
  std::memset(buffer, '#', sizeof(buffer));
  buffer[sizeof(buffer) - 1] = '\0';
  dispatch(opcode, index, 0, buffer);
  return std::string(buffer);
}

void Plugin::start(float rate, int32_t block) {
  dispatch(kSampleRateChange, 0, 0, nullptr, rate);
  dispatch(kBlockSizeChange, 0, block);
  dispatch(kProcessingSwitch, 0, 1);
}

void Plugin::processReplace(float** inputs, float** outputs, int32_t frames) {
  record_->processReplaceEntry(record_, inputs, outputs, frames);
}

void Plugin::processAccumulate(float** inputs, float** outputs, int32_t frames) {
  record_->processAccumulateEntry(record_, inputs, outputs, frames);
}
