// What every module written directly on the plug-in record (no framework)
// repeats: the host's consent at `main`, the record's fixed fields, and the
// two processing entries over one render function. The host's test modules,
// the validator's rule modules and the bench's copy module use it; header
// only, so each of those DLLs stays free of any library.
#pragma once

#include <cstdint>
#include <cstring>

#include "framework/opcodes.h"
#include "framework/plugin_record.h"

namespace record_module {

// Whether `main` may create a module: a host callback that answers the
// version request with anything but 0.
inline bool hostAllowsModule(HostCallback host) {
  return host != nullptr && host(nullptr, kHostVersion, 0, 0, nullptr, 0.0f) != 0;
}

struct Entries {
  DispatchEntry dispatch;
  ProcessEntry processAccumulate;
  SetParameterEntry setParameter;
  GetParameterEntry getParameter;
  ProcessEntry processReplace;
};

// Zeroes the record and sets the signature, the entries, the owner and an
// input/output ratio of 1; the counts, flags and identity are the module's.
inline PluginRecord& setUpRecord(PluginRecord& r, const Entries& entries, void* owner) {
  std::memset(&r, 0, sizeof(r));
  r.signature = kRecordSignature;
  r.dispatchEntry = entries.dispatch;
  r.processAccumulateEntry = entries.processAccumulate;
  r.setParameterEntry = entries.setParameter;
  r.getParameterEntry = entries.getParameter;
  r.processReplaceEntry = entries.processReplace;
  r.inputOutputRatio = 1.0f;
  r.owner = owner;
  return r;
}

// The processing entries of a module whose one render function either adds
// to the outputs (`add`) or replaces them.
using RenderFunction = void (*)(PluginRecord*, float**, float**, int32_t, bool add);

template <RenderFunction Render>
void PLUGIN_CALL accumulating(PluginRecord* record, float** inputs, float** outputs,
                              int32_t frames) {
  Render(record, inputs, outputs, frames, true);
}

template <RenderFunction Render>
void PLUGIN_CALL replacing(PluginRecord* record, float** inputs, float** outputs,
                           int32_t frames) {
  Render(record, inputs, outputs, frames, false);
}

}  // namespace record_module
