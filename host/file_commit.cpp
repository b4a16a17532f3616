/*
 * Replaces files in two steps: writeWholeFile() writes and closes a temporary file beside the
 * destination, then commitFile() moves it over the destination. Failures put a message led by the
 * path into `error`, and the temporary file is removed.
 */
#include "host/file_commit.h"

#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

std::string temporaryName(const std::string& path) {
  return path + ".partial-" + std::to_string(GetCurrentProcessId());
}

bool commitFile(const std::string& temporary, const std::string& path, std::string& error) {
  if (MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
    return true;
  }
  error = path + ": cannot replace the file (Windows error " + std::to_string(GetLastError()) + ")";
  std::remove(temporary.c_str());
  return false;
}

bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  bytes.clear();
  uint8_t chunk[65536];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof(chunk), file)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  // fread() also returns 0 on an error, so the flag is read before the stream is closed.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    error = path + ": cannot read the file";
    return false;
  }
  return true;
}

bool writeWholeFile(const std::string& path, const void* data, std::size_t size, std::string& error) {
  const std::string temporary = temporaryName(path);
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) {
    error = path + ": cannot create: " + std::strerror(errno);
    return false;
  }
  const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
  // fclose() is evaluated first, so the file is closed even after a short write; its own failure
  // counts too, as buffered bytes may be written only then.
  if (std::fclose(file) != 0 || !written) {
    error = path + ": cannot write: disk full?";
    std::remove(temporary.c_str());
    return false;
  }
  return commitFile(temporary, path, error);
}
