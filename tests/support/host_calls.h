// The requests a module makes of a test host, as the tests' host callbacks
// record them.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/plugin_record.h"

// One request, with every argument the host callback received.
struct HostCall {
  PluginRecord* record;
  int32_t opcode;
  int32_t index;
  int32_t value;
  void* ptr;
  float opt;
};

// The calls with the given opcode, in their order.
std::vector<HostCall> callsWithOpcode(const std::vector<HostCall>& calls, int32_t opcode);
