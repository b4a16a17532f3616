// Counts the module's calls of selected system and C runtime functions by
// patching its import table: each patched slot points at a small stub that
// counts while counting is on, then jumps to the real function. Only calls
// the module makes through its imports are seen. Windows (32-bit) only.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace validate {

enum class ImportKind { kAllocation, kWait, kFile, kLock };

const char* importKindName(ImportKind kind);

// Patches the imports of the module that contains `address`. False with a
// reason when the table cannot be read or written.
bool installImportCounter(const void* address, std::string& error);
// Names of the functions found and patched in the module's imports.
std::vector<std::string> patchedImports(ImportKind kind);

// Counting is on only while a processing call runs (render() switches it).
void setImportCounting(bool on);
bool importCounterInstalled();
void resetImportCounts();
// The functions of `kind` called while counting was on, with their counts.
std::vector<std::pair<std::string, long>> importCounts(ImportKind kind);

// Points the import of `name` (from whichever library) of the module that
// contains `address` at `replacement`. Answers the function it pointed at,
// or null when the module does not import it by name or the table cannot
// be written. Independent of the counter above.
void* replaceImport(const void* address, const char* name, void* replacement);

}  // namespace validate
