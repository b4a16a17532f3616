// One fresh instance of a module set up for processing, as the measuring
// commands (analyze, bench) use it: loaded with the command's host
// settings, program and --set values applied, the first --inputs pins
// connected, the sample rate and block size told, processing switched on
// (the set-up of PreparedModule). Windows only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plughost/commands/commands.h"
#include "plughost/core/plugin_host.h"
#include "plughost/core/prepared_module.h"

class ModuleSession {
 public:
  ModuleSession() = default;
  // Switches processing off; the host then closes the module.
  ~ModuleSession();
  ModuleSession(const ModuleSession&) = delete;
  ModuleSession& operator=(const ModuleSession&) = delete;

  bool open(const Options& options, CommandOutput& output, double rate, int32_t block,
            std::string& error);

  // The exit status that fits the last failure of open().
  int failureStatus() const { return failure_; }
  int32_t inputCount() const { return inputCount_; }
  int32_t outputCount() const { return outputCount_; }
  int32_t connectedInputs() const { return connected_; }
  PluginHost& host() { return module_.host(); }

  // One processing call on the caller's buffers: `inputs` holds one pointer
  // per input pin of the module, `outputs` one per output.
  void process(float** inputs, float** outputs, int32_t frames);

  // Renders `frames` frames in calls of at most the block size: `signals`
  // holds one signal per connected pin (shorter ones continue as silence;
  // the pins that are not connected get silence); answers one signal per
  // output.
  std::vector<std::vector<float>> render(const std::vector<std::vector<float>>& signals,
                                         std::size_t frames);

  // "Name text unit" of every parameter, comma-separated.
  std::string settingsText();
  // The value of the parameter called `name` (ignoring letter case) whose
  // unit text is `unit`, read from its value text; NaN when there is none.
  double parameterValue(const std::string& name, const std::string& unit);

 private:
  PreparedModule module_;
  bool processing_ = false;
  int failure_ = kExitFailed;
  int32_t inputCount_ = 0;
  int32_t outputCount_ = 0;
  int32_t connected_ = 0;
  int32_t block_ = 0;
  std::vector<float> silence_;
  std::vector<std::vector<float>> chunkOutputs_;
};
