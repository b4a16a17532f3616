#include "framework/module_entry.h"

#include "framework/effect.h"
#include "framework/opcodes.h"

PluginRecord* runPluginMain(HostCallback host, EffectFactory create) {
  // Every step needs the host: without a callback there is no module.
  if (host == nullptr) return nullptr;
  if (host(nullptr, kHostVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
  // Nothing thrown while the effect is made may reach the host: no module.
  Effect* effect = nullptr;
  try {
    effect = create(host);
  } catch (...) {
    return nullptr;
  }
  if (effect == nullptr) return nullptr;
  return effect->pluginRecord();
}
