// Windows test programs: a crash (inside a module or anywhere else) ends the
// program at once with status 3 and one line on stderr that names the
// exception and its address, rather than waiting for a debugger that a test
// run never answers.
#pragma once

#ifdef _WIN32

// Installs the handler for the whole program; call it once at start-up.
void endProgramOnCrash();

#endif
