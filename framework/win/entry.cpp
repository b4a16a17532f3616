// The Windows side of a module: the load hook and the exported entry
// function. The module definition file exports `pluginMain` as "main".
#include <windows.h>

#include "framework/module_entry.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH || reason == DLL_PROCESS_DETACH) setModuleInstance(instance);
  return TRUE;
}

extern "C" PluginRecord* PLUGIN_CALL pluginMain(HostCallback host) { return runPluginMain(host, createModuleEffect);
}
