// A DLL whose load hook refuses to load, so LoadLibrary fails.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) { return reason != DLL_PROCESS_ATTACH; }
extern "C" void* refusedMain() { return nullptr; }
