// Reaches the spatializer module the way a host does: through `main` and the
// record's entry points. In the Windows build that is the real
// dist/spatializer.dll; natively the same entry steps are linked in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/plugin_record.h"
#include "tests/support/host_calls.h"
#include "tests/support/hosted_module.h"
#include "tests/support/module_loader.h"

// The host side of the callback: which pins are connected and which requests
// arrived. One test host at a time.
struct TestHost {
  bool inputConnected[2] = {true, true};
  bool outputConnected[2] = {true, true};
  int32_t versionAnswer = 2400;
  std::vector<HostRequest> calls;

  static TestHost& current();
  static int32_t PLUGIN_CALL callback(PluginRecord* record, int32_t opcode, int32_t index,
                                      int32_t value, void* ptr, float opt);
};

// The module's `main`, or null with `error` set.
PluginMain spatializerMain(std::string& error);

// A loaded instance driven through its record; closed on destruction.
class ModuleInstance : public HostedModule {
 public:
  ModuleInstance();

  // One processing call on the two channels, from `inLeft`/`inRight` into
  // `outLeft`/`outRight`.
  void process(bool accumulate, float* inLeft, float* inRight, float* outLeft, float* outRight,
               int32_t frames);
  std::string text(int32_t opcode, int32_t index = 0) { return queryText(opcode, index, 'x', 256); }

  std::string error;
};
