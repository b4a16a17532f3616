// Checks of the record, the texts and the programs.
#include <windows.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "framework/opcodes.h"
#include "plughost/validate/checks.h"

namespace validate {

namespace {

// Upper plausibility bound for the program and parameter counts of a record: 100000 passes, while
// 100001 or a negative count fails.
constexpr int32_t kMostCount = 100000;

// True needs both a non-zero answer and a filled-in pointer, since either one alone gives no
// usable rectangle. The rectangle is copied out, so the caller keeps no pointer into the module.
// On false, `bounds` keeps what the caller put there.
bool rectangleOf(Instance& instance, EditorRectangle& bounds) {
  EditorRectangle* pointer = nullptr;
  const int32_t answer = instance.dispatch(kEditorRectangle, 0, 0, &pointer);
  if (answer == 0 || pointer == nullptr) return false;
  bounds = *pointer;
  return true;
}

// The result goes straight into a %s, so an opcode not listed here must still yield a string; it
// gets the general "text".
const char* textName(int32_t opcode) {
  switch (opcode) {
    case kQueryParameterName: return "parameter name";
    case kQueryParameterUnit: return "parameter unit";
    case kQueryParameterText: return "parameter value text";
    case kQueryProgramName: return "program name";
    default: return "text";
  }
}

// Checks one text; answers false when it broke a rule.
bool checkText(CheckContext& ctx, Instance& instance, int32_t opcode, int32_t index, const char* where,
               std::size_t customary) {
  // Whatever breaks a rule is recorded in ctx before this returns, so the callers in this file can
  // ignore the answer and go on to the next text.
  const TextResult t = readText(instance, opcode, index);
  // This test comes first and ends the check, because the tests and messages below treat the text
  // as a complete string.
  if (!t.terminated) {
    ctx.fail("%s %ld %s: no terminator within %lu bytes", textName(opcode), static_cast<long>(index), where,
             static_cast<unsigned long>(kTextBuffer));
    return false;
  }
  if (t.pastTerminator) {
    ctx.fail("%s %ld %s: \"%s\" wrote past its terminator", textName(opcode), static_cast<long>(index), where,
             t.text.c_str());
    return false;
  }
  // Length is a matter of custom, so it only warns and the check still answers true. With a
  // customary 8, a name of 8 characters passes silently and one of 9 draws the warning.
  if (t.length > customary) {
    ctx.warn("%s %ld %s: \"%s\" is %lu characters, more than the customary %lu", textName(opcode),
             static_cast<long>(index), where, t.text.c_str(), static_cast<unsigned long>(t.length),
             static_cast<unsigned long>(customary));
  }
  return true;
}

}  // namespace

// ---- record ----

void checkRecordFields(CheckContext& ctx) {
  Instance instance;
  if (!instance.load(ctx)) return;
  const PluginRecord& r = *instance.record();
  if (r.signature != kRecordSignature) ctx.fail("signature 0x%08lX, not 0x%08lX", static_cast<unsigned long>(r.signature), static_cast<unsigned long>(kRecordSignature));
  // Each entry is paired with a label so that one loop can report it. The loop does not stop at
  // the first null, so a record with three unset entries gives three messages.
  const struct {
    const char* name;
    const void* entry;
  } entries[] = {{"dispatch", reinterpret_cast<const void*>(r.dispatchEntry)},
                 {"accumulating process", reinterpret_cast<const void*>(r.processAccumulateEntry)},
                 {"parameter set", reinterpret_cast<const void*>(r.setParameterEntry)},
                 {"parameter get", reinterpret_cast<const void*>(r.getParameterEntry)},
                 {"replacing process", reinterpret_cast<const void*>(r.processReplaceEntry)}};
  for (const auto& entry : entries) {
    if (entry.entry == nullptr) ctx.fail("the %s entry is not set", entry.name);
  }
  if (r.programCount < 0 || r.programCount > kMostCount) ctx.fail("programCount %ld", static_cast<long>(r.programCount));
  if (r.parameterCount < 0 || r.parameterCount > kMostCount) ctx.fail("parameterCount %ld", static_cast<long>(r.parameterCount));
  if (r.inputCount < 0 || r.inputCount > 64) ctx.fail("inputCount %ld", static_cast<long>(r.inputCount));
  // Inputs may be zero, but a module must have at least one output; both are capped at 64.
  if (r.outputCount < 1 || r.outputCount > 64) ctx.fail("outputCount %ld", static_cast<long>(r.outputCount));
  // A null replacing entry was already reported by the loop above. This adds that the flag
  // promises it, so such a module collects two failures.
  if ((r.flagBits & kFlagBit4) != 0 && r.processReplaceEntry == nullptr) {
    ctx.fail("flag 0x10 (replacing process) set without a replacing entry");
  }
  EditorRectangle bounds{};
  const bool rectangle = rectangleOf(instance, bounds);
  // Flag and rectangle have to agree in both directions: a flag without a rectangle fails, and so
  // does a rectangle without the flag.
  const bool flagged = (r.flagBits & kFlagHasEditor) != 0;
  if (flagged && !rectangle) ctx.fail("flag 0x01 (editor) set, but the rectangle request answers no rectangle");
  if (!flagged && rectangle) ctx.fail("an editor rectangle without flag 0x01 (editor)");
  // Width and height must both be positive: left 0 and right 0 gives width 0 and fails, and top 10
  // with bottom 5 gives -5 and fails. The bounds count only when the request succeeded, hence the
  // test of `rectangle` first.
  if (rectangle && (bounds.right - bounds.left <= 0 || bounds.bottom - bounds.top <= 0)) {
    ctx.fail("editor rectangle top %d left %d bottom %d right %d is empty", bounds.top, bounds.left, bounds.bottom,
             bounds.right);
  }
  if (r.owner == nullptr) ctx.warn("owner is null");
  ctx.figure("%ld programs, %ld parameters, %ld in, %ld out, flags 0x%lX%s", static_cast<long>(r.programCount),
             static_cast<long>(r.parameterCount), static_cast<long>(r.inputCount), static_cast<long>(r.outputCount),
             static_cast<unsigned long>(r.flagBits), rectangle ? ", editor rectangle" : "");
}

void checkRecordExports(CheckContext& ctx) {
  Instance instance;
  if (!instance.load(ctx)) return;
  // The module is found through an address inside it, its dispatch entry. The unchanged-refcount
  // flag means no FreeLibrary is owed, but the handle is then good only while `instance` keeps the
  // module loaded.
  HMODULE module = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCSTR>(instance.record()->dispatchEntry), &module)) {
    ctx.fail("the dispatch entry lies outside every loaded module");
    return;
  }
  // A module handle is the address at which the image is mapped, so every relative address in the
  // headers becomes a pointer by adding it to `base`.
  auto* base = reinterpret_cast<const uint8_t*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  // This is the 32-bit header layout. The optional header of a 64-bit image has its data
  // directories at another offset, so the lookup below holds for 32-bit modules.
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  if (directory.VirtualAddress == 0) {
    ctx.fail("the module has no export table");
    return;
  }
  const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
  const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  std::string list;
  bool haveMain = false;
  // The search for main covers all names, while the list for the messages stops after the first
  // eight to keep them short.
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    const char* name = reinterpret_cast<const char*>(base + names[i]);
    haveMain = haveMain || std::strcmp(name, "main") == 0;
    if (i < 8) list += (list.empty() ? "" : ", ") + std::string(name);
  }
  if (!haveMain) ctx.fail("no export named main");
  // Both counts are needed: a function exported by ordinal alone has no name, so a module with
  // main and one such function shows 1 name but 2 functions.
  if (exports->NumberOfNames != 1 || exports->NumberOfFunctions != 1) {
    ctx.fail("%lu named exports of %lu functions (%s): main must be the only one",
             static_cast<unsigned long>(exports->NumberOfNames), static_cast<unsigned long>(exports->NumberOfFunctions),
             list.c_str());
  }
  ctx.figure("exports: %s", list.c_str());
}

void checkRecordHostVersionZero(CheckContext& ctx) {
  PluginHost host;
  // The version has to be in place before load, because main runs and asks for it during the load.
  // That is why this check drives a PluginHost itself instead of using an Instance.
  host.setHostVersion(0);
  std::string error;
  // Success and failure are reversed here: a load that works means main ignored the version, and
  // is the fault being looked for.
  if (host.load(ctx.module(), error)) {
    ctx.fail("main answered a record although the host answered 0 to the version request");
    return;
  }
  // Only a refusal by main counts, and it is recognised by the wording of the loader's error. If
  // that wording changes, this string must change with it, or the check fails for every module.
  if (error.find("no plug-in record") == std::string::npos) {
    ctx.fail("loading failed for another reason: %s", error.c_str());
    return;
  }
  ctx.figure("main answered null to a host answering 0");
}

void checkRecordIdentity(CheckContext& ctx) {
  Instance instance;
  if (!instance.load(ctx)) return;
  const int32_t identity = instance.dispatch(kIdentityQuery);
  if (identity != kIdentityAnswer) {
    ctx.fail("identity request answered 0x%08lX, expected 0x%08lX", static_cast<unsigned long>(identity),
             static_cast<unsigned long>(kIdentityAnswer));
    return;
  }
  ctx.figure("identity 0x%08lX", static_cast<unsigned long>(identity));
}

// ---- texts ----

void checkTextsTerminated(CheckContext& ctx) {
  Instance instance;
  if (!instance.load(ctx)) return;
  const int32_t parameters = std::min<int32_t>(instance.parameters(), 256);
  int texts = 0;
  for (int32_t p = 0; p < parameters; ++p) {
    ctx.step("parameter %ld", static_cast<long>(p));
    // Kept so that the sweep can put the parameter back before the next one is examined.
    const float original = instance.getParameter(p);
    checkText(ctx, instance, kQueryParameterName, p, "", 8);
    checkText(ctx, instance, kQueryParameterUnit, p, "", 8);
    checkText(ctx, instance, kQueryParameterText, p, "at its initial value", 8);
    texts += 3;
    // The value text depends on the value, so it is read at both ends and three points between.
    // With the three texts above that makes 8 per parameter: 10 parameters and 4 programs give 84
    // texts.
    for (float value : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
      instance.setParameter(p, value);
      char where[32];
      std::snprintf(where, sizeof(where), "at %.2f", static_cast<double>(value));
      checkText(ctx, instance, kQueryParameterText, p, where, 8);
      ++texts;
    }
    instance.setParameter(p, original);
  }
  const int32_t programs = std::min<int32_t>(instance.programs(), 1024);
  for (int32_t p = 0; p < programs; ++p) {
    ctx.step("program %ld", static_cast<long>(p));
    instance.dispatch(kSelectProgram, 0, p);
    checkText(ctx, instance, kQueryProgramName, p, "", 24);
    ++texts;
  }
  ctx.figure("%d texts terminated within 256 bytes, nothing written past the terminator", texts);
}

// ---- programs ----

void checkProgramsSelect(CheckContext& ctx) {
  Instance instance;
  if (!instance.load(ctx)) return;
  const int32_t count = instance.programs();
  if (count <= 0) {
    ctx.skip("the module has no programs");
    return;
  }
  for (int32_t p = 0; p < std::min<int32_t>(count, 1024); ++p) {
    ctx.step("select program %ld", static_cast<long>(p));
    instance.dispatch(kSelectProgram, 0, p);
    const int32_t current = instance.dispatch(kQueryProgram);
    if (current != p) ctx.fail("program %ld selected, the module answers %ld", static_cast<long>(p), static_cast<long>(current));
  }
  // With two or more programs the resting place is 1, not 0, so that a module which falls back to
  // program 0 on a bad number is caught. With a single program only 0 is possible.
  const int32_t kept = count > 1 ? 1 : 0;
  instance.dispatch(kSelectProgram, 0, kept);
  // The values just outside the range on either side, then the extremes of the type. With 16
  // programs, 16 is the first invalid number.
  for (int32_t bad : {-1, count, INT_MAX, INT_MIN}) {
    ctx.step("select program %ld", static_cast<long>(bad));
    instance.dispatch(kSelectProgram, 0, bad);
    const int32_t current = instance.dispatch(kQueryProgram);
    if (current != kept) {
      ctx.fail("selecting program %ld changed the current program from %ld to %ld", static_cast<long>(bad),
               static_cast<long>(kept), static_cast<long>(current));
    }
    // The limit of 1000 keeps the length warning out of the way; only the terminator matters here.
    checkText(ctx, instance, kQueryProgramName, current, "after the bad selection", 1000);
  }
  ctx.figure("%ld programs selectable; -1, %ld, INT_MAX and INT_MIN ignored", static_cast<long>(count),
             static_cast<long>(count));
}

void checkProgramsRename(CheckContext& ctx) {
  Instance instance;
  if (!instance.load(ctx)) return;
  const int32_t count = instance.programs();
  if (count <= 0) {
    ctx.skip("the module has no programs");
    return;
  }
  // With three or more programs the target is 1, so it has a neighbour on each side. With two it
  // is 0 and has one neighbour; with one there is none, and only the target's own name and the
  // heaps are checked.
  const int32_t target = count >= 3 ? 1 : 0;
  const int32_t parameters = std::min<int32_t>(instance.parameters(), 64);
  struct Snapshot {
    std::string name;
    std::vector<float> values;
  };
  // Reading a program's parameters requires selecting it, and it stays selected afterwards. The
  // rename loop therefore selects the target again on each pass.
  auto snapshot = [&](int32_t program) {
    instance.dispatch(kSelectProgram, 0, program);
    Snapshot s;
    s.name = readText(instance, kQueryProgramName, program).text;
    for (int32_t p = 0; p < parameters; ++p) s.values.push_back(instance.getParameter(p));
    return s;
  };
  std::vector<int32_t> neighbours;
  if (target > 0) neighbours.push_back(target - 1);
  if (target + 1 < count) neighbours.push_back(target + 1);
  std::vector<Snapshot> before;
  for (int32_t n : neighbours) before.push_back(snapshot(n));
  // Lengths just below, at and just above round sizes, where a copy that is off by one shows.
  const int lengths[] = {0, 1, 7, 8, 23, 24, 25, 31, 32, 35, 63, 64, 255, 256, 300};
  for (int length : lengths) {
    ctx.step("rename program %ld to %d characters", static_cast<long>(target), length);
    // One byte for the terminator and 64 spare zeros, so even the empty name has a 65-byte buffer
    // and a module reading somewhat past the end meets zeros.
    std::vector<char> name(static_cast<std::size_t>(length) + 1 + 64, '\0');
    for (int i = 0; i < length; ++i) name[i] = static_cast<char>('A' + i % 26);
    instance.dispatch(kSelectProgram, 0, target);
    instance.dispatch(kRenameProgram, 0, 0, name.data());
    const TextResult t = readText(instance, kQueryProgramName, target);
    if (!t.terminated || t.pastTerminator) {
      ctx.fail("after a rename to %d characters the program name is %s", length,
               t.terminated ? "written past its terminator" : "not terminated within 256 bytes");
    } else if (length > 0 && t.text != std::string(name.data(), std::min<std::size_t>(t.length, length))) {
      // A shortened name is accepted: if 24 characters are stored as 23, the first 23 letters are
      // compared. A name reading longer than the one sent cannot match. Length 0 is not compared
      // at all.
      ctx.warn("after a rename to %d characters the name reads \"%s\", not a prefix of the new name", length,
               t.text.c_str());
    }
    for (std::size_t n = 0; n < neighbours.size(); ++n) {
      const Snapshot now = snapshot(neighbours[n]);
      if (now.name != before[n].name) {
        ctx.fail("a rename of program %ld to %d characters changed the name of program %ld from \"%s\" to \"%s\"",
                 static_cast<long>(target), length, static_cast<long>(neighbours[n]), before[n].name.c_str(),
                 now.name.c_str());
        // The changed state becomes the new baseline, so damage done once is not reported again
        // for each later length.
        before[n] = now;
      }
      for (int32_t p = 0; p < parameters; ++p) {
        // Comparing bits lets an unchanged NaN count as equal, which a comparison of the floats
        // would not.
        if (bitsOf(now.values[p]) != bitsOf(before[n].values[p])) {
          ctx.fail("a rename of program %ld to %d characters changed parameter %ld of program %ld from %s to %s",
                   static_cast<long>(target), length, static_cast<long>(p), static_cast<long>(neighbours[n]),
                   sampleText(before[n].values[p]).c_str(), sampleText(now.values[p]).c_str());
          before[n] = now;
          break;
        }
      }
    }
    std::string heap;
    if (!heapsValid(heap)) {
      ctx.fail("after a rename to %d characters %s is damaged", length, heap.c_str());
      // With a damaged heap, later results would mean nothing, so the remaining lengths are not
      // tried.
      return;
    }
  }
  ctx.figure("renames of 0 to 300 characters stay in program %ld", static_cast<long>(target));
}

}  // namespace validate
