// plughost info: what a module's record says about it and what it answers
// to the host's queries, as text or (--json) as one JSON object for
// scripts. Both forms print the same facts, gathered once.
#include <cstdio>
#include <string>
#include <vector>

#include "framework/capabilities.h"
#include "framework/opcodes.h"
#include "plughost/commands/commands.h"
#include "plughost/core/json_text.h"
#include "plughost/core/plugin_host.h"
#include "plughost/core/text_input.h"
#include "plughost/core/user_paths.h"

namespace {

// One parameter's answers, kept as the module gave them; the printers convert them. text serves
// twice, as the current value text and as the default's, because gatherFacts reads it before it
// selects any program.
struct ParameterFacts {
  std::string name;
  std::string unit;
  std::string text;
  float value;
  std::string textAt0;  // the value text at 0, at 1 and at the default (the value at load)
  std::string textAt1;
};

// word is not a copy but points at the entry in kPluginCapabilityWords. answer keeps the whole
// 32-bit reply, not just yes or no.
struct CapabilityFacts {
  const char* word;
  int32_t answer;
};

// Holds what both output forms need, so that neither has to ask the host again. record is a copy;
// the addresses in it (owner, userData, the entries) are printed or compared with null but never
// followed.
struct ModuleFacts {
  std::string module;  // as the user typed it
  PluginRecord record;
  int tailBytes = 0;   // non-zero bytes in the reserved tail
  int32_t identity = 0;
  std::vector<ParameterFacts> parameters;
  int32_t currentProgram = 0;
  std::vector<std::string> programs;
  std::vector<CapabilityFacts> capabilities;
  // The flag and the rectangle are separate facts: a module may set the flag and give no
  // rectangle, or the other way round, and both forms show either mismatch.
  bool editorFlagged = false;
  bool hasRectangle = false;
  EditorRectangle bounds = {0, 0, 0, 0};
};

struct EntryFacts {
  const char* name;
  const void* entry;
};

// Pairs each entry pointer with its name, in the one order both forms use. The casts to const
// void* let functions of different types share a list whose pointers are only tested for null.
std::vector<EntryFacts> entriesOf(const PluginRecord& r) {
  return {{"dispatch", reinterpret_cast<const void*>(r.dispatchEntry)},
          {"processAccumulate", reinterpret_cast<const void*>(r.processAccumulateEntry)},
          {"setParameter", reinterpret_cast<const void*>(r.setParameterEntry)},
          {"getParameter", reinterpret_cast<const void*>(r.getParameterEntry)},
          {"processReplace", reinterpret_cast<const void*>(r.processReplaceEntry)}};
}

// The order here is the order in which the names are printed. 0x040 and 0x080 have no row, so
// flagList reports them by number.
const struct {
  uint32_t bit;
  const char* name;
} kFlagNames[] = {{0x001, "editor"}, {0x002, "bit1"},  {0x004, "bit2"},   {0x008, "bit3"},
                  {0x010, "replacing"}, {0x020, "stateBlocks"}, {0x100, "bit8"},
                  {0x200, "bit9"}, {0x400, "bit10"}, {0x800, "bit11"}};

// Reads the number as four bytes, the highest first, and always gives four characters: 0x41420043
// becomes "AB.C", the zero byte showing as a dot like any byte outside printable ASCII.
std::string fourChars(int32_t value) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const unsigned char c = static_cast<unsigned char>(static_cast<uint32_t>(value) >> shift);
    text += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '.';
  }
  return text;
}

std::string hex32(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08X", value);
  return text;
}

// The names of the set bits, and "other 0x..." for bits without a name.
std::vector<std::string> flagList(uint32_t flags) {
  std::vector<std::string> names;
  uint32_t rest = flags;
  for (const auto& entry : kFlagNames) {
    if ((flags & entry.bit) == 0) continue;
    names.push_back(entry.name);
    // Clearing each named bit leaves just the unnamed ones. For 0x051 the names are editor and
    // replacing, and rest ends as 0x040, giving "other 0x00000040".
    rest &= ~entry.bit;
  }
  if (rest != 0) names.push_back("other " + hex32(rest));
  return names;
}

std::string pointerText(const void* p) {
  char text[24];
  std::snprintf(text, sizeof(text), "0x%08lX", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
  return text;
}

// Seven significant digits hide the tail a float shows once widened: 0.1f is 0.10000000149 as a
// double and prints as 0.1.
std::string floatText(float value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.7g", static_cast<double>(value));
  return text;
}

// Asks the module everything in one pass. The order matters: parameters are read before the
// program walk, since selecting a program can change their values, and the walk ends by selecting
// the program found at the start again. The module must be loaded, because host.record() is
// dereferenced at once.
ModuleFacts gatherFacts(PluginHost& host, const Options& options) {
  ModuleFacts facts;
  facts.module = shownPath(options.module);
  facts.record = *host.record();
  const PluginRecord& r = facts.record;
  for (uint8_t byte : r.reservedTail) facts.tailBytes += byte != 0;
  facts.identity = host.dispatch(kIdentityQuery);
  for (int32_t i = 0; i < r.parameterCount; ++i) {
    // Braced initialisers run from left to right, so the present text and value are read before
    // parameterTextAt asks about 0 and 1.
    facts.parameters.push_back(ParameterFacts{host.text(kQueryParameterName, i), host.text(kQueryParameterUnit, i),
                                              host.text(kQueryParameterText, i), host.getParameter(i),
                                              parameterTextAt(host, i, 0.0f), parameterTextAt(host, i, 1.0f)});
  }
  // Has to be noted before the loop below, which changes the selection.
  facts.currentProgram = host.dispatch(kQueryProgram);
  for (int32_t p = 0; p < r.programCount; ++p) {
    // The name query carries no program index, so each program is made current before its name is
    // asked for.
    host.dispatch(kSelectProgram, 0, p);
    facts.programs.push_back(host.text(kQueryProgramName));
  }
  if (r.programCount > 0) host.dispatch(kSelectProgram, 0, facts.currentProgram);
  for (const char* word : kPluginCapabilityWords) {
    // The module is handed a copy of the word, so the table's own text is not passed out. snprintf
    // would cut a longer word to 63 characters plus the terminator.
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%s", word);
    facts.capabilities.push_back(CapabilityFacts{word, host.dispatch(kCapabilityQuery, 0, 0, buffer)});
  }
  EditorRectangle* bounds = nullptr;
  // Asked whatever the flag says. A rectangle counts only if the answer is non-zero and the
  // pointer was filled in; both are settled before the pointer is dereferenced.
  facts.hasRectangle = host.dispatch(kEditorRectangle, 0, 0, &bounds) != 0 && bounds != nullptr;
  if (facts.hasRectangle) facts.bounds = *bounds;
  facts.editorFlagged = (r.flagBits & kFlagHasEditor) != 0;
  return facts;
}

// Names and value texts come from the module, so they go through shownText on their way out.
// Values start in column 18, after labels padded to 17 characters.
void printText(const ModuleFacts& facts, std::ostream& out) {
  const PluginRecord& r = facts.record;
  out << "module           " << facts.module << "\n";
  out << "signature        " << hex32(static_cast<uint32_t>(r.signature)) << " '" << fourChars(r.signature) << "'\n";
  out << "pluginId         " << hex32(static_cast<uint32_t>(r.pluginId)) << " '" << fourChars(r.pluginId) << "'\n";
  out << "pluginVersion    " << r.pluginVersion << "\n";
  out << "programCount     " << r.programCount << "\n";
  out << "parameterCount   " << r.parameterCount << "\n";
  out << "inputCount       " << r.inputCount << "\n";
  out << "outputCount      " << r.outputCount << "\n";
  std::string flags;
  for (const std::string& name : flagList(r.flagBits)) flags += (flags.empty() ? "" : " ") + name;
  out << "flagBits         " << hex32(r.flagBits) << " (" << (flags.empty() ? "none" : flags) << ")\n";
  out << "delay            " << r.delay << "\n";
  out << "realtimeQuality  " << r.realtimeQuality << "\n";
  out << "offlineQuality   " << r.offlineQuality << "\n";
  out << "inputOutputRatio " << floatText(r.inputOutputRatio) << "\n";
  out << "reserved1        " << r.reserved1 << "\n";
  out << "reserved2        " << r.reserved2 << "\n";
  out << "owner            " << pointerText(r.owner) << "\n";
  out << "userData         " << pointerText(r.userData) << "\n";
  out << "reservedTail     "
      << (facts.tailBytes == 0 ? std::string("all zero") : std::to_string(facts.tailBytes) + " non-zero bytes")
      << "\n";
  // This label is one character shorter than the others because each name brings its own leading
  // space. A null entry reads like "processReplace(none)".
  out << "entries         ";
  for (const EntryFacts& entry : entriesOf(r)) out << " " << entry.name << (entry.entry ? "" : "(none)");
  out << "\n";
  out << "identity         " << hex32(static_cast<uint32_t>(facts.identity)) << " '" << fourChars(facts.identity)
      << "'\n";

  out << "parameters       " << r.parameterCount << "\n";
  for (std::size_t i = 0; i < facts.parameters.size(); ++i) {
    const ParameterFacts& p = facts.parameters[i];
    out << "  " << i << " name \"" << shownText(p.name) << "\" unit \"" << shownText(p.unit) << "\" text \""
        << shownText(p.text) << "\" value " << floatText(p.value) << "\n";
    out << "    from \"" << shownText(p.textAt0) << "\" at 0 to \"" << shownText(p.textAt1) << "\" at 1, default \""
        << shownText(p.text) << "\"\n";
  }
  out << "programs         " << r.programCount << " (current " << facts.currentProgram << ")\n";
  for (std::size_t p = 0; p < facts.programs.size(); ++p) {
    out << "  " << p << " \"" << shownText(facts.programs[p]) << "\"\n";
  }

  out << "capabilities\n";
  for (const CapabilityFacts& c : facts.capabilities) {
    char line[96];
    std::snprintf(line, sizeof(line), "  %-22s %ld\n", c.word, static_cast<long>(c.answer));
    out << line;
  }

  const EditorRectangle& b = facts.bounds;
  // The size is printed with yes and with no: a rectangle from left 10 to right 410 and top 0 to
  // bottom 300 reads "400 x 300" even if the flag is clear.
  out << "editor           " << (facts.editorFlagged ? "yes" : "no");
  if (facts.hasRectangle) {
    out << ", " << (b.right - b.left) << " x " << (b.bottom - b.top) << " (top " << b.top << " left " << b.left
        << " bottom " << b.bottom << " right " << b.right << ")";
  } else if (facts.editorFlagged) {
    out << ", no rectangle";
  }
  out << "\n" << std::flush;
}

// Four-character values appear as their number, their hex form and their
// characters; everything else has the text form's value and name.
std::string fourCharJson(int32_t value) {
  // All three forms come from the same 32 bits: -1 gives the value -1, the hex 0xFFFFFFFF and the
  // text "....".
  return "{\"value\": " + std::to_string(value) + ", \"hex\": " + jsonString(hex32(static_cast<uint32_t>(value))) +
         ", \"text\": " + jsonString(fourChars(value)) + "}";
}

// Writes the object by hand. List items put their comma in front, except the first, so a list of
// any length ends without a stray one; text goes through jsonString and floats through jsonFloat.
void printJson(const ModuleFacts& facts, std::ostream& out) {
  const PluginRecord& r = facts.record;
  out << "{\n";
  out << "  \"module\": " << jsonString(facts.module) << ",\n";
  out << "  \"signature\": " << fourCharJson(r.signature) << ",\n";
  out << "  \"pluginId\": " << fourCharJson(r.pluginId) << ",\n";
  out << "  \"pluginVersion\": " << r.pluginVersion << ",\n";
  out << "  \"programCount\": " << r.programCount << ",\n";
  out << "  \"parameterCount\": " << r.parameterCount << ",\n";
  out << "  \"inputCount\": " << r.inputCount << ",\n";
  out << "  \"outputCount\": " << r.outputCount << ",\n";
  out << "  \"flagBits\": {\"value\": " << r.flagBits << ", \"hex\": " << jsonString(hex32(r.flagBits))
      << ", \"names\": [";
  const std::vector<std::string> flags = flagList(r.flagBits);
  for (std::size_t i = 0; i < flags.size(); ++i) out << (i ? ", " : "") << jsonString(flags[i]);
  out << "]},\n";
  out << "  \"delay\": " << r.delay << ",\n";
  out << "  \"realtimeQuality\": " << r.realtimeQuality << ",\n";
  out << "  \"offlineQuality\": " << r.offlineQuality << ",\n";
  out << "  \"inputOutputRatio\": " << jsonFloat(r.inputOutputRatio) << ",\n";
  out << "  \"reserved1\": " << r.reserved1 << ",\n";
  out << "  \"reserved2\": " << r.reserved2 << ",\n";
  // Addresses are strings because JSON has no hexadecimal numbers.
  out << "  \"owner\": " << jsonString(pointerText(r.owner)) << ",\n";
  out << "  \"userData\": " << jsonString(pointerText(r.userData)) << ",\n";
  out << "  \"reservedTailNonZeroBytes\": " << facts.tailBytes << ",\n";
  out << "  \"entries\": {";
  const std::vector<EntryFacts> entries = entriesOf(r);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    out << (i ? ", " : "") << jsonString(entries[i].name) << ": " << (entries[i].entry ? "true" : "false");
  }
  out << "},\n";
  out << "  \"identity\": " << fourCharJson(facts.identity) << ",\n";
  out << "  \"parameters\": [";
  for (std::size_t i = 0; i < facts.parameters.size(); ++i) {
    const ParameterFacts& p = facts.parameters[i];
    out << (i ? "," : "") << "\n    {\"index\": " << i << ", \"name\": " << jsonString(p.name)
        << ", \"unit\": " << jsonString(p.unit) << ", \"text\": " << jsonString(p.text)
        << ", \"value\": " << jsonFloat(p.value) << ", \"textAt0\": " << jsonString(p.textAt0)
        << ", \"textAt1\": " << jsonString(p.textAt1) << ", \"textAtDefault\": " << jsonString(p.text) << "}";
  }
  // The line break is left out for an empty list, which then prints as [].
  out << (facts.parameters.empty() ? "" : "\n  ") << "],\n";
  out << "  \"currentProgram\": " << facts.currentProgram << ",\n";
  out << "  \"programs\": [";
  for (std::size_t p = 0; p < facts.programs.size(); ++p) {
    out << (p ? "," : "") << "\n    {\"index\": " << p << ", \"name\": " << jsonString(facts.programs[p]) << "}";
  }
  out << (facts.programs.empty() ? "" : "\n  ") << "],\n";
  out << "  \"capabilities\": {";
  for (std::size_t i = 0; i < facts.capabilities.size(); ++i) {
    out << (i ? "," : "") << "\n    " << jsonString(facts.capabilities[i].word) << ": "
        << facts.capabilities[i].answer;
  }
  out << "\n  },\n";
  out << "  \"editor\": {\"flagged\": " << (facts.editorFlagged ? "true" : "false") << ", \"rectangle\": ";
  if (facts.hasRectangle) {
    const EditorRectangle& b = facts.bounds;
    out << "{\"width\": " << (b.right - b.left) << ", \"height\": " << (b.bottom - b.top) << ", \"top\": " << b.top
        << ", \"left\": " << b.left << ", \"bottom\": " << b.bottom << ", \"right\": " << b.right << "}";
  } else {
    // null tells a missing rectangle apart from one that is present but has no size.
    out << "null";
  }
  out << "}\n}\n" << std::flush;
}

}  // namespace

// All queries are finished before the first fact is printed, and the host lives until the return.
// If loading fails, the command ends without printing any facts.
int runInfo(const Options& options, CommandOutput& output, std::string& error) {
  PluginHost host;
  if (!loadModule(host, options, output, error)) return kExitUnreadable;
  const ModuleFacts facts = gatherFacts(host, options);
  if (options.json) {
    printJson(facts, output.out);
  } else {
    printText(facts, output.out);
  }
  return kExitOk;
}
