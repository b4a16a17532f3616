// One request a module made of its host through the HostCallback, with every
// argument the callback received and the answer it gave. The host and the
// test hosts record the same record; portable, so native tests use it too.
#pragma once

#include <cstdint>

#include "framework/plugin_record.h"

struct HostRequest {
  PluginRecord* record;
  int32_t opcode;
  int32_t index;
  int32_t value;
  void* ptr;
  float opt;
  // What the callback answered; 0 in recorders that keep the request only.
  int32_t answer = 0;
};
