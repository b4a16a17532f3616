// The module's entry: the framework's `main` creates the effect through this.
#include "effects/widener/module/widener_effect.h"
#include "framework/module_entry.h"

Effect* createModuleEffect(HostCallback host) { return createWidenerEffect(host); }
