// Loading a module's DLL and finding its `main`: the one loader of plughost
// and of the tests that load real DLLs. Windows only.
#pragma once

#include <string>

#include "framework/plugin_record.h"

// Loads the DLL at `path`. Null when the system refuses it, with `problem`
// (when given) set to why, in words ("a DLL it needs is missing", ...).
void* openModuleLibrary(const std::string& path, std::string* problem = nullptr);
// The library's `main` export, or null (also for a null library).
PluginMain moduleMainOf(void* library);
// Gives back a library openModuleLibrary loaded; null is ignored.
void closeModuleLibrary(void* library);

// A system message (`length` characters in `text`) as the end of a one-line
// error: the line breaks, blanks and full stop it ends with are cut off in
// place; "the system gave no reason" when nothing is left.
std::string messageClause(char* text, unsigned long length);
