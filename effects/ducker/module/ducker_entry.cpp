// The module's effect for the framework's entry function.
#include <new>

#include "effects/ducker/module/ducker_effect.h"
#include "framework/module_entry.h"

Effect* createModuleEffect(HostCallback host) {
  try {
    return new (std::nothrow) DuckerEffect(host);
  } catch (...) {
    return nullptr;
  }
}
