#include "framework/module_entry.h"

#include "framework/effect.h"
#include "framework/opcodes.h"

PluginRecord* runPluginMain(HostCallback host, EffectFactory create) {
  // Every step needs the host: without a callback there is no module.
  if (host == nullptr) return nullptr;
  if (host(nullptr, kHostVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
  Effect* effect = create(host);
  if (effect == nullptr) return nullptr;
  return effect->pluginRecord();
}
