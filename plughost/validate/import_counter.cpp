#include "plughost/validate/import_counter.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

namespace validate {

namespace {

struct CountedFunction {
  const char* name;
  ImportKind kind;
};

// Allocation: the C runtime's and C++'s allocators (freeing counts too: it
// takes the allocator's lock), the system heap, virtual memory and the old
// global and local handles. Waits: sleeping and every wait function. Files:
// file and console I/O of the system, the C runtime and the multimedia file
// functions. Locks are counted for information only.
const CountedFunction kCounted[] = {
    {"malloc", ImportKind::kAllocation},        {"calloc", ImportKind::kAllocation},
    {"realloc", ImportKind::kAllocation},       {"free", ImportKind::kAllocation},
    {"_aligned_malloc", ImportKind::kAllocation}, {"_aligned_free", ImportKind::kAllocation},
    {"_Znwj", ImportKind::kAllocation},         {"_Znaj", ImportKind::kAllocation},
    {"_ZdlPv", ImportKind::kAllocation},        {"_ZdaPv", ImportKind::kAllocation},
    {"HeapAlloc", ImportKind::kAllocation},     {"HeapReAlloc", ImportKind::kAllocation},
    {"HeapFree", ImportKind::kAllocation},      {"RtlAllocateHeap", ImportKind::kAllocation},
    {"RtlFreeHeap", ImportKind::kAllocation},   {"VirtualAlloc", ImportKind::kAllocation},
    {"VirtualFree", ImportKind::kAllocation},   {"GlobalAlloc", ImportKind::kAllocation},
    {"GlobalFree", ImportKind::kAllocation},    {"LocalAlloc", ImportKind::kAllocation},
    {"LocalFree", ImportKind::kAllocation},     {"Sleep", ImportKind::kWait},
    {"SleepEx", ImportKind::kWait},             {"WaitForSingleObject", ImportKind::kWait},
    {"WaitForSingleObjectEx", ImportKind::kWait}, {"WaitForMultipleObjects", ImportKind::kWait},
    {"WaitForMultipleObjectsEx", ImportKind::kWait}, {"SignalObjectAndWait", ImportKind::kWait},
    {"MsgWaitForMultipleObjects", ImportKind::kWait}, {"SleepConditionVariableCS", ImportKind::kWait},
    {"SleepConditionVariableSRW", ImportKind::kWait}, {"WaitOnAddress", ImportKind::kWait},
    {"SwitchToThread", ImportKind::kWait},      {"CreateFileA", ImportKind::kFile},
    {"CreateFileW", ImportKind::kFile},         {"ReadFile", ImportKind::kFile},
    {"WriteFile", ImportKind::kFile},           {"FlushFileBuffers", ImportKind::kFile},
    {"SetFilePointer", ImportKind::kFile},      {"DeleteFileA", ImportKind::kFile},
    {"WriteConsoleA", ImportKind::kFile},       {"WriteConsoleW", ImportKind::kFile},
    {"OutputDebugStringA", ImportKind::kFile},  {"fopen", ImportKind::kFile},
    {"fclose", ImportKind::kFile},              {"fread", ImportKind::kFile},
    {"fwrite", ImportKind::kFile},              {"fprintf", ImportKind::kFile},
    {"vfprintf", ImportKind::kFile},            {"printf", ImportKind::kFile},
    {"puts", ImportKind::kFile},                {"fputs", ImportKind::kFile},
    {"fputc", ImportKind::kFile},               {"fflush", ImportKind::kFile},
    {"_write", ImportKind::kFile},              {"_read", ImportKind::kFile},
    {"_open", ImportKind::kFile},               {"mmioOpenA", ImportKind::kFile},
    {"mmioRead", ImportKind::kFile},            {"mmioWrite", ImportKind::kFile},
    {"mmioClose", ImportKind::kFile},           {"EnterCriticalSection", ImportKind::kLock},
    {"TryEnterCriticalSection", ImportKind::kLock}, {"AcquireSRWLockExclusive", ImportKind::kLock},
    {"AcquireSRWLockShared", ImportKind::kLock}, {"pthread_mutex_lock", ImportKind::kLock},
};
constexpr int kSlots = sizeof(kCounted) / sizeof(kCounted[0]);

// Read by the stubs: a byte switch, one counter and one real address per
// function.
volatile uint8_t gCounting = 0;
volatile LONG gCounts[kSlots];
void* gOriginals[kSlots];
bool gPatched[kSlots];
bool gInstalled = false;
uint8_t* gStubs = nullptr;
constexpr int kStubSize = 24;

// cmp byte [gCounting], 0 ; je +7 ; lock inc dword [count] ; jmp [original]
void writeStub(uint8_t* stub, int slot) {
  uint8_t* p = stub;
  auto put32 = [&p](const volatile void* address) {
    const uint32_t value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
    std::memcpy(p, &value, 4);
    p += 4;
  };
  *p++ = 0x80;
  *p++ = 0x3D;
  put32(&gCounting);
  *p++ = 0x00;
  *p++ = 0x74;
  *p++ = 0x07;
  *p++ = 0xF0;
  *p++ = 0xFF;
  *p++ = 0x05;
  put32(&gCounts[slot]);
  *p++ = 0xFF;
  *p++ = 0x25;
  put32(&gOriginals[slot]);
  while (p < stub + kStubSize) *p++ = 0xCC;
}

int slotOf(const char* name) {
  for (int i = 0; i < kSlots; ++i) {
    if (std::strcmp(kCounted[i].name, name) == 0) return i;
  }
  return -1;
}

}  // namespace

const char* importKindName(ImportKind kind) {
  switch (kind) {
    case ImportKind::kAllocation: return "allocation";
    case ImportKind::kWait: return "wait";
    case ImportKind::kFile: return "file or console";
    case ImportKind::kLock: return "lock";
  }
  return "";
}

bool installImportCounter(const void* address, std::string& error) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCSTR>(address), &module)) {
    error = "cannot find the module of the record's entries";
    return false;
  }
  auto* base = reinterpret_cast<uint8_t*>(module);
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (directory.VirtualAddress == 0) {
    gInstalled = true;  // nothing imported, nothing to count
    return true;
  }
  gStubs = static_cast<uint8_t*>(VirtualAlloc(nullptr, kSlots * kStubSize, MEM_COMMIT | MEM_RESERVE,
                                              PAGE_EXECUTE_READWRITE));
  if (gStubs == nullptr) {
    error = "cannot allocate the counting stubs";
    return false;
  }
  for (auto* import = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
       import->Name != 0; ++import) {
    if (import->OriginalFirstThunk == 0) continue;  // bound by ordinal only: no names
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA32*>(base + import->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA32*>(base + import->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (names->u1.Ordinal & IMAGE_ORDINAL_FLAG32) continue;
      auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      const int slot = slotOf(reinterpret_cast<const char*>(byName->Name));
      if (slot < 0 || gPatched[slot]) continue;
      gOriginals[slot] = reinterpret_cast<void*>(static_cast<uintptr_t>(slots->u1.Function));
      writeStub(gStubs + slot * kStubSize, slot);
      DWORD old = 0;
      if (!VirtualProtect(&slots->u1.Function, sizeof(DWORD), PAGE_READWRITE, &old)) {
        error = "cannot write the module's import table";
        return false;
      }
      slots->u1.Function = static_cast<DWORD>(reinterpret_cast<uintptr_t>(gStubs + slot * kStubSize));
      VirtualProtect(&slots->u1.Function, sizeof(DWORD), old, &old);
      gPatched[slot] = true;
    }
  }
  FlushInstructionCache(GetCurrentProcess(), gStubs, kSlots * kStubSize);
  gInstalled = true;
  return true;
}

std::vector<std::string> patchedImports(ImportKind kind) {
  std::vector<std::string> names;
  for (int i = 0; i < kSlots; ++i) {
    if (gPatched[i] && kCounted[i].kind == kind) names.push_back(kCounted[i].name);
  }
  return names;
}

void setImportCounting(bool on) { gCounting = on ? 1 : 0; }
bool importCounterInstalled() { return gInstalled; }

void resetImportCounts() {
  for (int i = 0; i < kSlots; ++i) gCounts[i] = 0;
}

std::vector<std::pair<std::string, long>> importCounts(ImportKind kind) {
  std::vector<std::pair<std::string, long>> counts;
  for (int i = 0; i < kSlots; ++i) {
    if (kCounted[i].kind == kind && gCounts[i] != 0) counts.emplace_back(kCounted[i].name, gCounts[i]);
  }
  return counts;
}

void* replaceImport(const void* address, const char* name, void* replacement) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCSTR>(address), &module)) {
    return nullptr;
  }
  auto* base = reinterpret_cast<uint8_t*>(module);
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (directory.VirtualAddress == 0) return nullptr;
  for (auto* import = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
       import->Name != 0; ++import) {
    if (import->OriginalFirstThunk == 0) continue;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA32*>(base + import->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA32*>(base + import->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (names->u1.Ordinal & IMAGE_ORDINAL_FLAG32) continue;
      auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) != 0) continue;
      void* original = reinterpret_cast<void*>(static_cast<uintptr_t>(slots->u1.Function));
      DWORD old = 0;
      if (!VirtualProtect(&slots->u1.Function, sizeof(DWORD), PAGE_READWRITE, &old)) return nullptr;
      slots->u1.Function = static_cast<DWORD>(reinterpret_cast<uintptr_t>(replacement));
      VirtualProtect(&slots->u1.Function, sizeof(DWORD), old, &old);
      return original;
    }
  }
  return nullptr;
}

}  // namespace validate
