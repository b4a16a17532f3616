// How a test reaches a module the way a host does: through its `main` only.
// In the Windows build that is the module's own DLL, loaded by file name;
// natively the module's entry steps are linked into the test program and
// run exactly as the DLL's `main` runs them.
#pragma once

#include <string>

#include "framework/plugin_record.h"

#ifdef _WIN32
#include "plughost/core/module_library.h"
#endif

#ifdef _WIN32

// The folder of the running test program, with a trailing separator.
std::string testProgramDirectory();
// A module of dist/ (NAME.dll) as the build knows it.
std::string distModulePath(const char* name);

// Loads a module library with plughost's loader (openModuleLibrary), or
// answers null. A Unix path that the loader does not take as it is is tried
// again in Wine's form for it (drive Z:). moduleMainOf finds its `main`.
void* loadModuleLibrary(const std::string& file);

// Both steps, for a library that then stays loaded as long as the program
// runs. Null with `error` set ("cannot load FILE", "no main in FILE").
PluginMain loadModuleMain(const std::string& file, std::string& error);

#else

// The `main` of the module whose sources are linked into the test program.
PluginMain linkedModuleMain();

#endif
