/*
 * Reads only a file's leading headers and accepts it when they describe a 32-bit DLL. The tests
 * run from the general to the particular, so the reason names the first thing that does not fit.
 */
#include "plughost/core/module_file.h"

#include "plughost/core/user_paths.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint16_t kMachineI386 = 0x014C;
constexpr uint16_t kMachineAmd64 = 0x8664;
constexpr uint16_t kMachineArm64 = 0xAA64;
constexpr uint16_t kCharacteristicDll = 0x2000;
constexpr uint16_t kOptionalMagicPe32 = 0x010B;
constexpr uint16_t kOptionalMagicPe32Plus = 0x020B;

// Built byte by byte, so neither the host's byte order nor the alignment of the buffer matters.
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(get16(p)) | (static_cast<uint32_t>(get16(p + 2)) << 16);
}

// Closes the file on every return path of the check.
struct FileCloser {
  std::FILE* file;
  ~FileCloser() {
    if (file != nullptr) std::fclose(file);
  }
};

}  // namespace

bool checkModuleFile(const std::string& path, std::string& error) {
  FileCloser f{std::fopen(path.c_str(), "rb")};
  if (f.file == nullptr) {
    error = errno == ENOENT ? "no such file" : "cannot open: " + openProblem(path, errno);
    return false;
  }
  uint8_t dos[64];
  if (std::fread(dos, 1, sizeof(dos), f.file) != sizeof(dos) || dos[0] != 'M' || dos[1] != 'Z') {
    error = "not a Windows DLL (no MZ header)";
    return false;
  }
  // The DOS header keeps the position of the PE header at 0x3C. A wrong offset shows up below as a
  // failed seek, a short read or a missing signature.
  const uint32_t peOffset = get32(dos + 0x3C);
  // Signature, file header (20 bytes) and the optional header's magic.
  uint8_t pe[26];
  if (std::fseek(f.file, static_cast<long>(peOffset), SEEK_SET) != 0 ||
      std::fread(pe, 1, sizeof(pe), f.file) != sizeof(pe) || std::memcmp(pe, "PE\0\0", 4) != 0) {
    error = "not a Windows DLL (no PE header)";
    return false;
  }
  const uint16_t machine = get16(pe + 4);
  const uint16_t optionalSize = get16(pe + 20);
  const uint16_t characteristics = get16(pe + 22);
  // With fewer than two bytes of optional header, the bytes at 24 belong to something else and
  // must not be read as its magic.
  const uint16_t magic = optionalSize >= 2 ? get16(pe + 24) : 0;
  // An i386 file with a PE32+ magic is refused here too, with no extra words after its machine
  // number.
  if (machine != kMachineI386 || magic == kOptionalMagicPe32Plus) {
    char text[96];
    const char* kind = machine == kMachineAmd64   ? ", 64-bit x86-64"
                       : machine == kMachineArm64 ? ", 64-bit ARM"
                                                  : "";
    std::snprintf(text, sizeof(text), "not a 32-bit Windows DLL (machine 0x%04X%s)", machine, kind);
    error = text;
    return false;
  }
  if (magic != kOptionalMagicPe32) {
    error = "not a 32-bit Windows DLL (no PE32 optional header)";
    return false;
  }
  if ((characteristics & kCharacteristicDll) == 0) {
    error = "not a DLL (a Windows program)";
    return false;
  }
  return true;
}
