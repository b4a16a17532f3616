// Whole-file helpers of the host: every file it produces is written under a
// temporary name and moved over the destination only when complete, so a
// failed run never leaves a partial file. Windows only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A name beside `path` that no other run uses.
std::string temporaryName(const std::string& path);
// Moves `temporary` over `path` in one step; on failure removes `temporary`.
bool commitFile(const std::string& temporary, const std::string& path, std::string& error);

bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);
// Writes `path` (through a temporary file).
bool writeWholeFile(const std::string& path, const void* data, std::size_t size, std::string& error);
