// The yardstick of plughost bench: a module written directly on the plug-in
// record that copies its two inputs to its two outputs with memcpy and does
// nothing else. Timed through the same host path as a real module, its cost
// per frame is what any module pays for being called and for touching its
// buffers once; the bench divides the other modules' figures by it.
#include <cstring>
#include <new>

#include "framework/opcodes.h"
#include "framework/plugin_record.h"
#include "tests/support/record_module.h"

namespace {

struct CopyModule {
  PluginRecord record;
};

int32_t PLUGIN_CALL dispatch(PluginRecord* record, int32_t opcode, int32_t, int32_t, void* ptr,
                             float) {
  switch (opcode) {
    case kCloseRequest:
      delete static_cast<CopyModule*>(record->owner);
      return 1;
    case kIdentityQuery:
      return kIdentityAnswer;
    case kCapabilityQuery:
      return ptr != nullptr && std::strcmp(static_cast<const char*>(ptr), "2in2out") == 0 ? 1 : 0;
    default:
      return 0;
  }
}

void copy(float** inputs, float** outputs, int32_t frames) {
  if (frames <= 0) return;
  const std::size_t bytes = sizeof(float) * static_cast<std::size_t>(frames);
  std::memcpy(outputs[0], inputs[0], bytes);
  std::memcpy(outputs[1], inputs[1], bytes);
}

void PLUGIN_CALL processReplace(PluginRecord*, float** inputs, float** outputs, int32_t frames) {
  copy(inputs, outputs, frames);
}

void PLUGIN_CALL processAccumulate(PluginRecord*, float** inputs, float** outputs, int32_t frames) {
  for (int32_t c = 0; c < 2 && frames > 0; ++c) {
    for (int32_t i = 0; i < frames; ++i) outputs[c][i] += inputs[c][i];
  }
}

void PLUGIN_CALL setParameter(PluginRecord*, int32_t, float) {}

float PLUGIN_CALL getParameter(PluginRecord*, int32_t) { return 0.0f; }

}  // namespace

extern "C" PluginRecord* PLUGIN_CALL copyMain(HostCallback host) {
  if (!record_module::hostAllowsModule(host)) return nullptr;
  CopyModule* m = new (std::nothrow) CopyModule;
  if (m == nullptr) return nullptr;
  PluginRecord& r = record_module::setUpRecord(
      m->record, {dispatch, processAccumulate, setParameter, getParameter, processReplace}, m);
  r.programCount = 1;
  r.parameterCount = 0;
  r.inputCount = 2;
  r.outputCount = 2;
  r.flagBits = kFlagBit4;
  r.pluginId = fourCharCode("BCpy");
  r.pluginVersion = 1;
  return &r;
}
