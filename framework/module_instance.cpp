#include "framework/module_entry.h"

namespace {
// Written by the load hook before anything else of the module runs.
void* gModuleInstance = nullptr;
}  // namespace

void* moduleInstance() { return gModuleInstance; }
void setModuleInstance(void* instance) { gModuleInstance = instance; }
