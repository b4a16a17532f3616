// The module's entry: the framework's `main` creates the effect through this.
#include <new>

#include "framework/module_entry.h"
#include "spatializer_effect.h"

Effect* createModuleEffect(HostCallback host) {
  SpatializerEffect* effect = new (std::nothrow) SpatializerEffect(host);
  if (effect == nullptr) return nullptr;
  if (!effect->initialize()) {
    delete effect;
    return nullptr;
  }
  return effect;
}
