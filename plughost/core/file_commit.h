// Whole-file helpers of the host: every file it produces is written under a
// temporary name and moved over the destination only when complete, so a
// failed run never leaves a partial file. Windows only.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// A name beside `path` that no other run uses; for `-` (standard output) a
// file in the temporary folder.
std::string temporaryName(const std::string& path);
// Moves `temporary` over `path` in one step; on failure removes `temporary`.
// For `path` "-" the file's bytes go to `standardOutput` instead.
bool commitFile(const std::string& temporary, const std::string& path, std::string& error,
                std::ostream* standardOutput = nullptr);

// Reads at most `most` bytes; a larger file is refused with its size.
bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error,
                   uint64_t most = UINT64_MAX);
// Writes `path` (through a temporary file).
bool writeWholeFile(const std::string& path, const void* data, std::size_t size, std::string& error);

// What a failed file operation on `path` means, in words, from the Windows
// error code (and what is at `path` now).
std::string fileProblem(unsigned long code, const std::string& path);
// False with the reason when `path` exists and cannot be replaced: a folder,
// or a read-only file. "-" and paths that do not exist yet pass.
bool canReplace(const std::string& path, std::string& why);
// True when the two paths name the same file (whether or not it exists).
bool samePath(const std::string& a, const std::string& b);
