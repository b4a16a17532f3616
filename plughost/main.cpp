// plughost: a console host that loads one plug-in module and drives it
// through its record only.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "plughost/commands/commands.h"

namespace {

std::string narrowed(const std::wstring& text, UINT codePage) {
  if (text.empty()) return std::string();
  const int size = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                       nullptr, nullptr);
  std::string result(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), &result[0], size, nullptr,
                        nullptr);
  }
  return result;
}

// The launcher's table of typed paths (pairs of lines: the path as received,
// the path as typed) comes, as the arguments do, in the ANSI code page. The
// received paths stay so, to match the arguments; the typed ones are shown,
// so they become UTF-8, as the terminal of the user who typed them reads
// (a path outside the code page would otherwise come out garbled).
void typedPathsForOutput() {
  const DWORD length = GetEnvironmentVariableW(L"PLUGHOST_TYPED_PATHS", nullptr, 0);
  if (length == 0) return;
  std::wstring table(length, L'\0');
  table.resize(GetEnvironmentVariableW(L"PLUGHOST_TYPED_PATHS", &table[0], length));
  std::string converted;
  std::size_t start = 0;
  for (int line = 0; start < table.size(); ++line) {
    std::size_t end = table.find(L'\n', start);
    if (end == std::wstring::npos) end = table.size();
    converted += narrowed(table.substr(start, end - start), line % 2 == 0 ? CP_ACP : CP_UTF8) + "\n";
    start = end + 1;
  }
  _putenv_s("PLUGHOST_TYPED_PATHS", converted.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // Plain "\n" line ends, so the output reads the same through Wine on Linux.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // WAV data may come on standard input ("--in -").
  _setmode(_fileno(stdin), _O_BINARY);
  typedPathsForOutput();
  std::vector<std::string> args(argv + 1, argv + argc);
  return plughostMain(args, std::cout, std::cerr, _isatty(_fileno(stderr)) != 0);
}
