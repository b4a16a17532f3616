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
#include "tests/support/host_calls.h"
#include "tests/support/hosted_module.h"
#include "tests/support/module_loader.h"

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
class Plugin : public HostedModule {
 public:
  explicit Plugin(HostCallback host = testHostCallback);

  std::string error() const { return error_; }

  float parameter(int32_t index) { return getParameter(index); }
  // The text a query writes into a host buffer (index for parameter queries).
  std::string text(int32_t opcode, int32_t index = 0) { return queryText(opcode, index, '#', 256); }
  void selectProgram(int32_t program) { dispatch(kSelectProgram, 0, program); }
  void start(float rate = 44100.0f, int32_t block = 2048);

 private:
  std::string error_;
};
