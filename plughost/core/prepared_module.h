// One instance of a module made ready for processing, the one set-up that
// process, analyze, bench and the validator's instances share: the record's
// pin counts checked before buffers are sized by them, the program chosen,
// the pins connected, then the sample rate, the block size and the start of
// processing, in that order. Windows only.
#pragma once

#include <cstdint>
#include <string>

#include "plughost/core/plugin_host.h"

// Sanity limit on the pins a record reports before the host sizes buffers
// by them.
constexpr int32_t kMostPins = 1024;

class PreparedModule {
 public:
  PreparedModule() = default;
  PreparedModule(const PreparedModule&) = delete;
  PreparedModule& operator=(const PreparedModule&) = delete;

  PluginHost& host() { return host_; }
  PluginRecord* record() const { return host_.record(); }
  int32_t inputs() const { return record()->inputCount; }
  int32_t outputs() const { return record()->outputCount; }

  // The record has a replacing process entry, from `leastInputs` to
  // kMostPins inputs and 1 to kMostPins outputs. False with the reason,
  // which starts with `module`.
  bool checkPins(const std::string& module, int32_t leastInputs, std::string& error) const;
  // Selects program `program` (none when negative). False with the reason
  // when the module has no such program.
  bool selectProgram(int32_t program, std::string& error);
  // Input pins below `inputs` and every output are reported connected.
  void connect(int32_t inputs) { host_.setConnectedPins(inputs, outputs()); }
  // Tells the sample rate and the block size, then switches processing on.
  void start(double rate, int32_t block);
  // Switches processing off.
  void stop();
  // connect(), then start().
  void prepare(double rate, int32_t block, int32_t connected) {
    connect(connected);
    start(rate, block);
  }

  // One replacing processing call on the caller's buffers.
  void process(float** inputs, float** outputs, int32_t frames) { host_.processReplace(inputs, outputs, frames); }

 private:
  PluginHost host_;
};
