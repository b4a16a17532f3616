/*
 * Wraps the system's DLL loader behind untyped handles and words its refusals. A caller opens a
 * library, asks for its entry point and closes it last, since the entry point is valid only while
 * the library stays loaded.
 */
#include "plughost/core/module_library.h"

#include <windows.h>

namespace {

// Why LoadLibrary refused a file, in words.
std::string loadProblem(DWORD code) {
  switch (code) {
    case ERROR_MOD_NOT_FOUND: return "a DLL it needs is missing";
    case ERROR_PROC_NOT_FOUND: return "a DLL it needs lacks a function it imports";
    case ERROR_DLL_INIT_FAILED: return "its start-up code refused to load";
    case ERROR_BAD_EXE_FORMAT: return "not a valid Windows DLL";
    case ERROR_ACCESS_DENIED: return "access denied";
    case ERROR_NOACCESS: return "it crashed while loading";
    default: break;
  }
  char text[256] = {0};
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                      code, 0, text, sizeof(text), nullptr);
  return messageClause(text, length);
}

}  // namespace

std::string messageClause(char* text, unsigned long length) {
  // Edits the caller's buffer, so it must be writable and hold at least the given number of
  // characters.
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' ||
                        text[length - 1] == ' ' || text[length - 1] == '.')) {
    text[--length] = '\0';
  }
  return length > 0 ? std::string(text, length) : std::string("the system gave no reason");
}

void* openModuleLibrary(const std::string& path, std::string* problem) {
  // The DLL's own start-up code runs inside this call.
  HMODULE library = LoadLibraryA(path.c_str());
  // The error code is fetched at once, before another system call can replace it.
  if (library == nullptr && problem != nullptr) *problem = loadProblem(GetLastError());
  return library;
}

PluginMain moduleMainOf(void* library) {
  if (library == nullptr) return nullptr;
  return reinterpret_cast<PluginMain>(
      reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), "main")));
}

void closeModuleLibrary(void* library) {
  if (library != nullptr) FreeLibrary(static_cast<HMODULE>(library));
}
