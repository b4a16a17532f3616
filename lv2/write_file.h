// The build-time writers' one way to write a generated file (write_ttl,
// write_pipewire): only when its contents change, so the files keep their
// times and what depends on them is not built again.
#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace lv2gen {

// Writes `text` to `path` unless the file holds it already; a failure is
// said on standard error in the name of `program`.
inline bool writeFileIfChanged(const std::string& path, const std::string& text, const char* program) {
  std::ifstream existing(path, std::ios::binary);
  if (existing) {
    std::ostringstream old;
    old << existing.rdbuf();
    if (old.str() == text) return true;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::fprintf(stderr, "%s: cannot write %s\n", program, path.c_str());
    return false;
  }
  return true;
}

}  // namespace lv2gen
