/*
 * Carries output from memory to a finished file and puts file errors into short phrases. A write
 * goes through three stages: temporaryName picks a scratch name, writeWholeFile fills and closes
 * that file, and commitFile moves it into place or, for "-", copies it to a stream. A stage that
 * fails after the scratch file exists removes it. No state is kept between calls.
 */
#include "plughost/core/file_commit.h"

#include "plughost/core/user_paths.h"

#include <windows.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

std::string temporaryName(const std::string& path) {
  if (path == "-") {
    char folder[MAX_PATH];
    const DWORD length = GetTempPathA(MAX_PATH, folder);
    // GetTempPathA returns the length it needs when the buffer is too small, so MAX_PATH or more
    // means no usable text. The base is then empty and the name is relative to the current
    // directory.
    const std::string base = length > 0 && length < MAX_PATH ? std::string(folder, length) : std::string();
    return base + "plughost-stdout-" + std::to_string(GetCurrentProcessId()) + ".tmp";
  }
  // In process 1234, out.wav gives out.wav.partial-1234. The same process gets the same name again
  // for the same path, so one write must end before the next begins.
  return path + ".partial-" + std::to_string(GetCurrentProcessId());
}

std::string fileProblem(unsigned long code, const std::string& path) {
  // This lookup may change the thread's last error, which is why the code comes in as an argument:
  // callers fetch it before calling.
  const DWORD attributes = GetFileAttributesA(path.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  switch (code) {
    case ERROR_ACCESS_DENIED:
      // Windows gives this one code for several causes, so the attributes pick the more exact
      // reason.
      if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return "it is a folder";
      if (exists && (attributes & FILE_ATTRIBUTE_READONLY)) return "the file is read-only";
      return "access denied (the file or its folder is read-only, or the file is open in another program)";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return "the file is open in another program";
    case ERROR_FILE_NOT_FOUND: return "no such file";
    case ERROR_PATH_NOT_FOUND: return "no such folder";
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      if (exists && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return "a file of that name is in the way";
      return "it exists already";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "the disk is full";
    case ERROR_WRITE_PROTECT: return "the disk is write-protected";
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME: return "not a valid file name";
    case ERROR_NOT_SAME_DEVICE: return "it lies on another drive";
    default: break;
  }
  char text[256] = {0};
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                sizeof(text), nullptr);
  // System messages end in a full stop and a line break. Trimmed and with a small first letter,
  // "The handle is invalid.\r\n" can follow a colon as "the handle is invalid".
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == ' ' ||
                        text[length - 1] == '.')) {
    text[--length] = '\0';
  }
  if (length > 0) {
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
  }
  return "the system gave no reason";
}

bool canReplace(const std::string& path, std::string& why) {
  if (path == "-") return true;
  const DWORD attributes = GetFileAttributesA(path.c_str());
  // Attributes that cannot be read count as nothing in the way; if the move fails later,
  // commitFile gives the reason.
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    why = "it is a folder";
    return false;
  }
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    why = "the file is read-only";
    return false;
  }
  return true;
}

// Compares expanded spellings and opens nothing, which is why missing files work too: from one
// folder, sub/../A.wav and a.wav match. When a path cannot be expanded into its buffer, the texts
// must be equal as given.
bool samePath(const std::string& a, const std::string& b) {
  if (a == "-" || b == "-") return false;
  char fullA[MAX_PATH * 2];
  char fullB[MAX_PATH * 2];
  const DWORD lengthA = GetFullPathNameA(a.c_str(), sizeof(fullA), fullA, nullptr);
  const DWORD lengthB = GetFullPathNameA(b.c_str(), sizeof(fullB), fullB, nullptr);
  if (lengthA == 0 || lengthB == 0 || lengthA >= sizeof(fullA) || lengthB >= sizeof(fullB)) return a == b;
  for (DWORD i = 0; i < lengthA; ++i) fullA[i] = fullA[i] == '/' ? '\\' : fullA[i];
  for (DWORD i = 0; i < lengthB; ++i) fullB[i] = fullB[i] == '/' ? '\\' : fullB[i];
  return lengthA == lengthB && CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, fullA, static_cast<int>(lengthA),
                                              fullB, static_cast<int>(lengthB)) == CSTR_EQUAL;
}

bool commitFile(const std::string& temporary, const std::string& path, std::string& error,
                std::ostream* standardOutput) {
  if (path == "-") {
    std::vector<uint8_t> bytes;
    // Everything is read before the first byte goes out, and the scratch file is removed whether
    // or not the read worked.
    const bool read = readWholeFile(temporary, bytes, error);
    std::remove(temporary.c_str());
    if (!read) return false;
    if (standardOutput == nullptr) {
      error = "-: standard output is not available here";
      return false;
    }
    standardOutput->write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    standardOutput->flush();
    if (!*standardOutput) {
      error = "-: cannot write to standard output";
      return false;
    }
    return true;
  }
  if (MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
    return true;
  }
  const DWORD code = GetLastError();
  error = path + ": cannot replace the file: " + fileProblem(code, path);
  std::remove(temporary.c_str());
  return false;
}

bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error, uint64_t most) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = path + ": cannot open: " + openProblem(path, errno);
    return false;
  }
  // The size first, so a huge file is refused before any of it is read.
  if (most != UINT64_MAX && _fseeki64(file, 0, SEEK_END) == 0) {
    const long long size = _ftelli64(file);
    if (size > static_cast<long long>(most)) {
      std::fclose(file);
      error = path + ": too large (" + std::to_string(size) + " bytes; the largest read is " +
              std::to_string(most) + " bytes)";
      return false;
    }
    _fseeki64(file, 0, SEEK_SET);
  }
  bytes.clear();
  uint8_t chunk[65536];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof(chunk), file)) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + n);
    // Checked again while reading, because the size test above is skipped when seeking fails and a
    // file can grow after it.
    if (bytes.size() > most) {
      std::fclose(file);
      error = path + ": too large (the largest read is " + std::to_string(most) + " bytes)";
      return false;
    }
  }
  // fread returns 0 at the end and on an error alike; only ferror tells them apart, and it must be
  // asked before the file is closed.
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
  // fclose comes first in the condition so that the file is closed even after a short write.
  // Buffered bytes may reach the disk only here, so its result counts as part of the write.
  if (std::fclose(file) != 0 || !written) {
    error = path + ": cannot write: disk full?";
    std::remove(temporary.c_str());
    return false;
  }
  return commitFile(temporary, path, error);
}
