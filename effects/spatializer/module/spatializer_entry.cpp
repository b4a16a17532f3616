// The module's entry: the framework's `main` creates the effect through this.
#include "framework/module_entry.h"
#include "effects/spatializer/module/spatializer_effect.h"

Effect* createModuleEffect(HostCallback host) { return createSpatializerEffect(host); }
