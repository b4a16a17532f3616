// The modules as files: 32-bit PE images whose only export is `main` and
// whose imports are system libraries only (the runtime is linked in).
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tests/support/module_loader.h"

namespace {

struct PeImage {
  std::vector<uint8_t> bytes;
  std::vector<IMAGE_SECTION_HEADER> sections;
  const IMAGE_NT_HEADERS32* headers = nullptr;

  bool load(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      error = "cannot open " + path;
      return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (bytes.size() < sizeof(IMAGE_DOS_HEADER)) return fail(error, "too short");
    IMAGE_DOS_HEADER dos;
    std::memcpy(&dos, bytes.data(), sizeof(dos));
    if (dos.e_magic != IMAGE_DOS_SIGNATURE) return fail(error, "no MZ header");
    if (dos.e_lfanew < 0 || bytes.size() < dos.e_lfanew + sizeof(IMAGE_NT_HEADERS32)) {
      return fail(error, "truncated PE header");
    }
    headers = reinterpret_cast<const IMAGE_NT_HEADERS32*>(bytes.data() + dos.e_lfanew);
    if (headers->Signature != IMAGE_NT_SIGNATURE) return fail(error, "no PE signature");
    const auto* first = reinterpret_cast<const IMAGE_SECTION_HEADER*>(
        reinterpret_cast<const uint8_t*>(&headers->OptionalHeader) +
        headers->FileHeader.SizeOfOptionalHeader);
    for (int i = 0; i < headers->FileHeader.NumberOfSections; ++i) sections.push_back(first[i]);
    return true;
  }

  static bool fail(std::string& error, const char* what) {
    error = what;
    return false;
  }

  // The file bytes at a relative virtual address, or null.
  const uint8_t* at(uint32_t rva) const {
    for (const auto& s : sections) {
      uint32_t size = std::max(s.Misc.VirtualSize, s.SizeOfRawData);
      if (rva >= s.VirtualAddress && rva < s.VirtualAddress + size) {
        uint32_t offset = rva - s.VirtualAddress + s.PointerToRawData;
        return offset < bytes.size() ? bytes.data() + offset : nullptr;
      }
    }
    return nullptr;
  }

  std::vector<std::string> exports() const {
    std::vector<std::string> names;
    const auto& dir = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (dir.VirtualAddress == 0) return names;
    const auto* table = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(at(dir.VirtualAddress));
    if (table == nullptr) return names;
    const auto* nameRvas = reinterpret_cast<const uint32_t*>(at(table->AddressOfNames));
    for (DWORD i = 0; i < table->NumberOfNames && nameRvas != nullptr; ++i) {
      names.emplace_back(reinterpret_cast<const char*>(at(nameRvas[i])));
    }
    if (table->NumberOfFunctions != table->NumberOfNames) names.emplace_back("<unnamed export>");
    return names;
  }

  std::vector<std::string> imports() const {
    std::vector<std::string> names;
    const auto& dir = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0) return names;
    const auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(at(dir.VirtualAddress));
    for (; entry != nullptr && entry->Name != 0; ++entry) {
      std::string name(reinterpret_cast<const char*>(at(entry->Name)));
      std::transform(name.begin(), name.end(), name.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      names.push_back(name);
    }
    return names;
  }
};

// The test module, and each shipped module that has been built.
std::vector<std::string> modules() {
  std::vector<std::string> found = {testProgramDirectory() + "testmodule.dll"};
  for (const char* name : {"ducker", "widener", "spatializer"}) {
    std::string path = distModulePath(name);
    if (std::ifstream(path).good()) found.push_back(path);
  }
  return found;
}

TEST(ModuleFile, IsA32BitDllExportingOnlyMain) {
  for (const std::string& path : modules()) {
    SCOPED_TRACE(path);
    PeImage image;
    std::string error;
    ASSERT_TRUE(image.load(path, error)) << error;
    EXPECT_EQ(image.headers->FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
    EXPECT_EQ(image.headers->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
    EXPECT_NE(image.headers->FileHeader.Characteristics & IMAGE_FILE_DLL, 0);
    EXPECT_EQ(image.exports(), std::vector<std::string>{"main"});
  }
}

TEST(ModuleFile, ImportsOnlySystemLibraries) {
  const std::set<std::string> system = {"kernel32.dll", "user32.dll",   "gdi32.dll",
                                        "ole32.dll",    "oleaut32.dll", "shell32.dll",
                                        "msvcrt.dll",   "advapi32.dll", "comctl32.dll"};
  for (const std::string& path : modules()) {
    SCOPED_TRACE(path);
    PeImage image;
    std::string error;
    ASSERT_TRUE(image.load(path, error)) << error;
    std::vector<std::string> imports = image.imports();
    EXPECT_FALSE(imports.empty());
    for (const std::string& name : imports) {
      EXPECT_TRUE(system.count(name) == 1 || name.rfind("api-ms-win-", 0) == 0) << name;
    }
  }
}

}  // namespace
