// The module's entry: the framework's `main` creates the effect through this.
#include <new>

#include "effects/widener/widener_effect.h"
#include "framework/module_entry.h"

Effect* createModuleEffect(HostCallback host) {
  WidenerEffect* effect = new (std::nothrow) WidenerEffect(host);
  if (effect == nullptr) return nullptr;
  if (!effect->initialize()) {
    delete effect;
    return nullptr;
  }
  return effect;
}
