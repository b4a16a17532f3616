// The Windows side of a module: the load hook and the exported entry
// function. The module definition file exports `pluginMain` as "main".
#include <windows.h>

#include "framework/module_entry.h"

namespace __gnu_cxx {
// The C++ runtime's release of its emergency exception memory (a block of
// about 19 KB it takes when the module is loaded).
void __freeres() noexcept;
}  // namespace __gnu_cxx

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH || reason == DLL_PROCESS_DETACH) setModuleInstance(instance);
  // Unloaded while the process goes on (a null `reserved`): what the
  // statically linked C++ runtime took at load is given back, or every load
  // and unload would leave it behind. At process exit nothing needs it.
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) __gnu_cxx::__freeres();
  return TRUE;
}

extern "C" PluginRecord* PLUGIN_CALL pluginMain(HostCallback host) { return runPluginMain(host, createModuleEffect);
}
