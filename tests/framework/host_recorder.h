// A host callback that remembers every request and answers from a table,
// plus the way a test reaches the module's `main`: the real DLL in the
// Windows build, the same entry steps linked in natively.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "framework/plugin_record.h"
#include "tests/support/host_calls.h"
#include "tests/support/module_loader.h"

struct HostRecorder {
  std::vector<HostRequest> calls;
  std::map<int32_t, int32_t> answers;  // opcode -> answer; 0 when absent

  void reset() {
    calls.clear();
    answers.clear();
    answers[1] = 2400;  // host version: any non-zero answer creates the module
  }
};

HostRecorder& hostRecorder();
int32_t PLUGIN_CALL recordingHost(PluginRecord* record, int32_t opcode, int32_t index,
                                  int32_t value, void* ptr, float opt);

// The entry function of the module under test, or null with `error` set.
PluginMain loadTestModule(std::string& error);
