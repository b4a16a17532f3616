#include "plughost/core/user_paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Received path -> typed path, longest received path first, so a path that
// begins another one is never replaced inside it.
std::vector<std::pair<std::string, std::string>> gTypedPaths;

}  // namespace

void setTypedPaths(const char* table) {
  gTypedPaths.clear();
  if (table == nullptr) return;
  std::vector<std::string> lines;
  std::string text(table);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
    if (!lines[i].empty() && !lines[i + 1].empty() && lines[i] != lines[i + 1]) {
      gTypedPaths.emplace_back(lines[i], lines[i + 1]);
    }
  }
  // Longest first, equal lengths in the order given: each entry goes before
  // the first shorter one. (The library's stable sort draws a deprecation
  // warning from clang on these headers.)
  std::vector<std::pair<std::string, std::string>> sorted;
  for (auto& entry : gTypedPaths) {
    const auto at = std::find_if(sorted.begin(), sorted.end(),
                                 [&](const auto& s) { return s.first.size() < entry.first.size(); });
    sorted.insert(at, std::move(entry));
  }
  gTypedPaths.swap(sorted);
}

std::string shownPath(const std::string& path) {
  for (const auto& entry : gTypedPaths) {
    if (entry.first == path) return entry.second;
  }
  return path;
}

std::string withTypedPaths(const std::string& message) {
  if (gTypedPaths.empty()) return message;
  // One left-to-right pass: at each position the longest received path
  // that starts there is replaced; replaced text is not searched again.
  std::string result;
  std::size_t i = 0;
  while (i < message.size()) {
    bool replaced = false;
    for (const auto& entry : gTypedPaths) {
      if (message.compare(i, entry.first.size(), entry.first) == 0) {
        result += entry.second;
        i += entry.first.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) result += message[i++];
  }
  return result;
}

std::string openProblem(const std::string& path, int error) {
  struct stat status;
  if (stat(path.c_str(), &status) == 0 && (status.st_mode & S_IFMT) == S_IFDIR) return "it is a folder, not a file";
  return std::strerror(error);
}
