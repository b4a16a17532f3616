// plughost: a console host that loads one plug-in module and drives it
// through its record only.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "host/commands/commands.h"

int main(int argc, char** argv) {
  // Plain "\n" line ends, so the output reads the same through Wine on Linux.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // WAV data may come on standard input ("--in -").
  _setmode(_fileno(stdin), _O_BINARY);
  std::vector<std::string> args(argv + 1, argv + argc);
  return plughostMain(args, std::cout, std::cerr, _isatty(_fileno(stderr)) != 0);
}
