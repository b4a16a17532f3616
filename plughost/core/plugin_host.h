// Loads one module and drives it the way any host would: through the
// exported `main`, the record it answers and the HostCallback. The callback
// answers the host-version request with a setting, the pin-connection
// request from the current job's connections and 0 to everything else, and
// remembers every request it saw. Windows only.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "framework/editor.h"  // EditorRectangle, the record of the rectangle request
#include "framework/plugin_record.h"
#include "plughost/core/host_request.h"

class PluginHost {
 public:
  PluginHost();
  // Closes the module (the close request destroys its effect), then unloads
  // the library.
  ~PluginHost();
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  // Settings; take effect for the requests that follow.
  void setHostVersion(int32_t version) { hostVersion_ = version; }
  // Pins below these counts answer connected (0), the others unconnected
  // (1). Negative: every pin is connected, as before the first call.
  void setConnectedPins(int32_t inputs, int32_t outputs);
  // Input pins connected one by one (`inputs[i]` for pin i; pins past its
  // end are not), every output pin below `outputs` connected.
  void setConnectedPins(const std::vector<bool>& inputs, int32_t outputs);
  // Each request is printed here as it arrives (null: no trace).
  void setTrace(std::ostream* trace) { trace_ = trace; }
  // Called on the host-idle request (the editor's window pump uses it).
  void setIdleHandler(std::function<void()> idle) { idle_ = std::move(idle); }
  // The answer to the gesture begin and end requests (0 unless an editor
  // session acknowledges them).
  void setGestureAnswer(int32_t answer) { gestureAnswer_ = answer; }

  // Checks the file, loads it, calls `main`. False with a one-line reason.
  bool load(const std::string& path, std::string& error);
  // Sends the close request and forgets the record; the library stays
  // loaded until destruction.
  void close();

  PluginRecord* record() const { return record_; }
  int32_t dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0, void* ptr = nullptr,
                   float opt = 0.0f);
  void setParameter(int32_t index, float value);
  float getParameter(int32_t index);
  // The record's processing entries: false when the record lacks one.
  bool hasProcessReplace() const { return record_ != nullptr && record_->processReplaceEntry != nullptr; }
  bool hasProcessAccumulate() const { return record_ != nullptr && record_->processAccumulateEntry != nullptr; }
  // One processing call: `inputs` holds one pointer per input pin, `outputs`
  // one per output. Nothing else happens around the call (no lock, no
  // allocation), so it may run on a processing thread.
  void processReplace(float** inputs, float** outputs, int32_t frames);
  void processAccumulate(float** inputs, float** outputs, int32_t frames);
  // The text the module writes for a text request (parameter name, unit,
  // value text, program name), always terminated within the host's buffer.
  std::string text(int32_t opcode, int32_t index = 0);

  std::vector<HostRequest> requests() const;
  void clearRequests();

  // The HostCallback handed to `main`.
  static int32_t PLUGIN_CALL callback(PluginRecord* record, int32_t opcode, int32_t index,
                                      int32_t value, void* ptr, float opt);

 private:
  int32_t answer(PluginRecord* record, int32_t opcode, int32_t index, int32_t value, void* ptr,
                 float opt);

  void* library_ = nullptr;
  PluginRecord* record_ = nullptr;
  int32_t hostVersion_;
  int32_t connectedInputs_ = -1;
  std::vector<bool> inputPins_;  // non-empty: the connected inputs one by one
  int32_t connectedOutputs_ = -1;
  std::ostream* trace_ = nullptr;
  std::function<void()> idle_;
  int32_t gestureAnswer_ = 0;
  mutable std::mutex mutex_;
  std::vector<HostRequest> requests_;
};
