// The check a module file passes before the host hands it to the system
// loader: a 32-bit (PE32, i386) Windows DLL. Loading anything else would
// either fail with an unhelpful system error or, for a program, run its
// start-up code. Portable, so it is tested natively too.
#pragma once

#include <string>

// True for a readable PE32 i386 DLL; otherwise false with a one-line reason
// in `error` ("no such file", "not a Windows DLL (...)", ...).
bool checkModuleFile(const std::string& path, std::string& error);
