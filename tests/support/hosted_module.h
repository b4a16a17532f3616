// One module instance driven the way a host drives it: through the record's
// entry points only. Closes the effect (PluginOpcode 1) when it goes unless a
// test closed it before. Every request without a record answers 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/plugin_record.h"

class HostedModule {
 public:
  explicit HostedModule(PluginRecord* record = nullptr) : record_(record) {}
  ~HostedModule() { close(); }
  HostedModule(const HostedModule&) = delete;
  HostedModule& operator=(const HostedModule&) = delete;

  PluginRecord* record() const { return record_; }

  int32_t dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0, void* ptr = nullptr,
                   float opt = 0.0f);
  void setParameter(int32_t index, float value);
  float getParameter(int32_t index);
  void processReplace(float** inputs, float** outputs, int32_t frames);
  void processAccumulate(float** inputs, float** outputs, int32_t frames);
  // The text a query writes into a host buffer of `size` bytes that holds
  // `fill` everywhere but in its last byte, a terminator.
  std::string queryText(int32_t opcode, int32_t index, char fill, std::size_t size);
  // A copy of the state block the module hands over (PluginOpcode 23): its
  // bank, or with `preset` its current program; empty when it hands none.
  std::vector<uint8_t> savedState(bool preset);
  // Destroys the effect; the record is gone afterwards.
  void close();

 protected:
  PluginRecord* record_;
};
