// How the ducker tests reach the module the way a host does: through `main`
// and the record's entry points only. The Windows build loads the real
// ducker.dll; the native build links the same entry steps in. The test host
// answers pin queries from a table and remembers every request.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "framework/opcodes.h"
#include "framework/plugin_record.h"

struct HostRequest {
  bool recordWasNull;
  int32_t opcode;
  int32_t index;
  int32_t value;
};

struct TestHost {
  std::mutex mutex;
  std::vector<HostRequest> requests;
  int32_t versionAnswer = 2400;
  // Pins the host reports unconnected (answers 1 for them), as bit masks.
  uint32_t unconnectedInputs = 0;
  uint32_t unconnectedOutputs = 0;
  float sampleRateAnswer = 0.0f;  // what it answers to the rate request

  void reset();
  std::vector<HostRequest> taken();  // the requests so far, then forgets them
};

TestHost& testHost();
int32_t PLUGIN_CALL testHostCallback(PluginRecord* record, int32_t opcode, int32_t index,
                                     int32_t value, void* ptr, float opt);

// The module's `main`, or null with `error` set.
PluginMain duckerMain(std::string& error);

// One module instance, closed through the dispatch entry at the end.
class Plugin {
 public:
  explicit Plugin(HostCallback host = testHostCallback);
  ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  PluginRecord* record() const { return record_; }
  std::string error() const { return error_; }

  int32_t dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0, void* ptr = nullptr,
                   float opt = 0.0f);
  void setParameter(int32_t index, float value);
  float parameter(int32_t index);
  // The text a query writes into a host buffer (index for parameter queries).
  std::string text(int32_t opcode, int32_t index = 0);
  void selectProgram(int32_t program) { dispatch(kSelectProgram, 0, program); }
  void start(float rate = 44100.0f, int32_t block = 2048);
  void processReplace(float** inputs, float** outputs, int32_t frames);
  void processAccumulate(float** inputs, float** outputs, int32_t frames);

 private:
  PluginRecord* record_ = nullptr;
  std::string error_;
};
