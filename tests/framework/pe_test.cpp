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

#include "plughost/core/state_file.h"
#include "tests/support/module_loader.h"

namespace {

// Reads a PE file into memory and answers questions about it from its own headers, without loading
// it as a module. A successful load comes first, since it fills the bytes, the header pointer and
// the section list that the lookups work on. Export and import names are reached by turning
// relative virtual addresses into file positions through the section list. The tests apply this to
// the test module and the shipped DLLs, and compare each shipped DLL with its build-tree copy and
// its symbol file.
struct PeImage {
  std::vector<uint8_t> bytes;
  std::vector<IMAGE_SECTION_HEADER> sections;
  // Points into bytes, so it holds only while that buffer is neither resized nor replaced; a
  // copied image would still point at the buffer of the first.
  const IMAGE_NT_HEADERS32* headers = nullptr;

  // Expects a fresh object, because sections are appended and not cleared first. On failure the
  // reason is left in error and the lookups must not be used.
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
    // The offset is a signed field, so a negative one is refused before it takes part in the size
    // sum.
    if (dos.e_lfanew < 0 || bytes.size() < dos.e_lfanew + sizeof(IMAGE_NT_HEADERS32)) {
      return fail(error, "truncated PE header");
    }
    headers = reinterpret_cast<const IMAGE_NT_HEADERS32*>(bytes.data() + dos.e_lfanew);
    if (headers->Signature != IMAGE_NT_SIGNATURE) return fail(error, "no PE signature");
    // The section table starts where the optional header ends, and that header's length is taken
    // from the file rather than from the structure's size.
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
      // Either size can be the larger: the raw size is padded to the file alignment, while the
      // virtual size also counts zero-filled data that has no bytes in the file.
      uint32_t size = std::max(s.Misc.VirtualSize, s.SizeOfRawData);
      if (rva >= s.VirtualAddress && rva < s.VirtualAddress + size) {
        // For a section at address 0x1000 whose data starts at file offset 0x400, the address
        // 0x1010 gives offset 0x410.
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
    // A function exported by ordinal alone has no entry in the name table. The placeholder makes
    // such a module differ from the expected list even when its only name is right.
    if (table->NumberOfFunctions != table->NumberOfNames) names.emplace_back("<unnamed export>");
    return names;
  }

  // A section's name, a long one looked up in the string table that
  // follows the symbols ("/4" is the name at offset 4).
  std::string sectionName(const IMAGE_SECTION_HEADER& section) const {
    // A name of exactly eight characters fills the field and has no terminator, hence the bounded
    // length.
    std::string name(reinterpret_cast<const char*>(section.Name),
                     strnlen(reinterpret_cast<const char*>(section.Name), IMAGE_SIZEOF_SHORT_NAME));
    if (name.size() < 2 || name[0] != '/') return name;
    // A COFF symbol record takes 18 bytes, and the string table follows the last one. With symbols
    // at 4096 and 10 of them, the strings start at 4276 and "/4" is read at 4280.
    const std::size_t strings =
        headers->FileHeader.PointerToSymbolTable + headers->FileHeader.NumberOfSymbols * 18u;
    const std::size_t offset = strings + std::stoul(name.substr(1));
    if (headers->FileHeader.PointerToSymbolTable == 0 || offset >= bytes.size()) return name;
    const char* text = reinterpret_cast<const char*>(bytes.data() + offset);
    return std::string(text, strnlen(text, bytes.size() - offset));
  }

  // Returns the first section of that name, or null. The pointer is into sections and lives no
  // longer than the image.
  const IMAGE_SECTION_HEADER* section(const std::string& name) const {
    for (const auto& s : sections) {
      if (sectionName(s) == name) return &s;
    }
    return nullptr;
  }

  std::vector<std::string> imports() const {
    std::vector<std::string> names;
    const auto& dir = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0) return names;
    const auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(at(dir.VirtualAddress));
    // The descriptor array has no count; an entry with a zero name address ends it.
    for (; entry != nullptr && entry->Name != 0; ++entry) {
      std::string name(reinterpret_cast<const char*>(at(entry->Name)));
      // Windows ignores case in DLL names, so they are lowered to match the lower-case set they
      // are checked against.
      std::transform(name.begin(), name.end(), name.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      names.push_back(name);
    }
    return names;
  }
};

// The test module, and each shipped module that has been built.
std::vector<std::string> modules() {
  // The test module is listed without a look at the disk, so its absence fails the tests, while a
  // shipped module that was not built is skipped.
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
    // With an empty list the loop below would check nothing and pass.
    EXPECT_FALSE(imports.empty());
    for (const std::string& name : imports) {
      // A rfind from position 0 tests for a prefix: names starting with api-ms-win- are Windows
      // API sets and are too many to list.
      EXPECT_TRUE(system.count(name) == 1 || name.rfind("api-ms-win-", 0) == 0) << name;
    }
  }
}

// dist/ ships the modules stripped; their symbols stay beside the build's
// DLLs, named by each shipped DLL's debug link with the CRC-32 of the
// symbol file, and at the same addresses, so that a crash's module+offset
// reads the same against either file.
TEST(ModuleFile, ShippedStrippedWithADebugLinkToTheirSymbols) {
  const struct {
    const char* name;
    const char* built;  // the build tree's DLL
  } cases[] = {{"ducker", HOST_TEST_BUILT_DUCKER}, {"widener", HOST_TEST_BUILT_WIDENER},
               {"spatializer", HOST_TEST_BUILT_SPATIALIZER}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PeImage shipped, built, symbols;
    std::string error;
    ASSERT_TRUE(shipped.load(distModulePath(c.name), error)) << error;
    ASSERT_TRUE(built.load(c.built, error)) << error;
    EXPECT_EQ(shipped.headers->FileHeader.NumberOfSymbols, 0u);
    EXPECT_LT(shipped.bytes.size(), built.bytes.size());
    for (const auto& section : shipped.sections) {
      EXPECT_NE(shipped.sectionName(section).rfind(".debug", 0), 0u) << shipped.sectionName(section);
    }
    // The link: the symbol file's name, zero bytes to a multiple of 4, and
    // the file's CRC-32.
    const IMAGE_SECTION_HEADER* link = shipped.section(".gnu_debuglink");
    ASSERT_NE(link, nullptr);
    ASSERT_LE(link->PointerToRawData + link->Misc.VirtualSize, shipped.bytes.size());
    const char* text = reinterpret_cast<const char*>(shipped.bytes.data() + link->PointerToRawData);
    const std::string file(text, strnlen(text, link->Misc.VirtualSize));
    EXPECT_EQ(file, std::string(c.name) + ".dll.debug");
    // The name and at least one zero byte, rounded up to a multiple of 4: 16 characters give 20,
    // and so do 17, while 21 give 24.
    const std::size_t crcAt = (file.size() + 4) / 4 * 4;
    ASSERT_EQ(link->Misc.VirtualSize, crcAt + 4);
    uint32_t crc = 0;
    std::memcpy(&crc, text + crcAt, 4);
    const std::string builtPath = c.built;
    // Keeps the directory with its trailing separator; a path without a separator gives an empty
    // prefix, as npos + 1 is 0.
    const std::string symbolPath = builtPath.substr(0, builtPath.find_last_of("/\\") + 1) + file;
    ASSERT_TRUE(symbols.load(symbolPath, error)) << error;
    // Computed over the whole symbol file, so a symbol file from another build is noticed even if
    // its name fits.
    EXPECT_EQ(crc, crc32Of(symbols.bytes.data(), symbols.bytes.size())) << symbolPath;
    EXPECT_GT(symbols.headers->FileHeader.NumberOfSymbols, 100u);
    // Every section of the shipped DLL where the symbols place it.
    EXPECT_EQ(shipped.headers->OptionalHeader.ImageBase, symbols.headers->OptionalHeader.ImageBase);
    for (const auto& section : shipped.sections) {
      const std::string name = shipped.sectionName(section);
      // The link section is left out of the comparison of names and addresses with the symbol
      // file.
      if (name == ".gnu_debuglink") continue;
      const IMAGE_SECTION_HEADER* same = symbols.section(name);
      ASSERT_NE(same, nullptr) << name;
      EXPECT_EQ(section.VirtualAddress, same->VirtualAddress) << name;
      EXPECT_EQ(section.Misc.VirtualSize, same->Misc.VirtualSize) << name;
    }
  }
}

}  // namespace
