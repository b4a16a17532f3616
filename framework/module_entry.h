// What a module supplies to the framework's entry function, and what the
// framework offers back to the module's Windows-only code.
#pragma once

#include "plugin_record.h"

class Effect;

// Defined once by every module: constructs the module's effect for `host`
// (and initialises it where the module has that step). Answers null when the
// effect cannot be created. Must not throw.
Effect* createModuleEffect(HostCallback host);

typedef Effect* (*EffectFactory)(HostCallback host);

// The entry steps behind the exported `main`, usable without Windows:
// asks the host for its version (a null record), creates the effect with
// `create` and answers its record, or null.
PluginRecord* runPluginMain(HostCallback host, EffectFactory create);

// The module's instance handle, stored by the load hook (null in the native
// build). The GUI toolkit loads bitmaps and registers its class with it.
void* moduleInstance();
void setModuleInstance(void* instance);
