// Writes the TTL files of the LV2 bundles from the port table (a build step):
//   write_ttl DIR   makes DIR/<name>.lv2/manifest.ttl, DIR/<name>.lv2/<name>.ttl
// and DIR/<name>.lv2/presets.ttl for every plug-in; the build copies the
// binaries next to them.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include "lv2/port_table.h"
#include "lv2/write_file.h"

namespace {

using lv2ports::Direction;
using lv2ports::Plugin;
using lv2ports::Port;
using lv2ports::Type;

// Turtle resolves a prefix only within the file that declares it, so each vocabulary that
// pluginText and portText use must be listed here.
const char* kPrefixes =
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix pg: <http://lv2plug.in/ns/ext/port-groups#> .\n"
    "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
    "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
    "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n"
    "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
    "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n";

// A float as a Turtle decimal: the shortest fixed-point text that reads
// back as the same float (never an exponent: hosts read decimals as
// floats, but some take doubles for nothing).
std::string decimal(float value) {
  char text[64];
  // Each try adds one decimal and reads the text back, so 0.25 fails as 0.2 and stops at 0.25,
  // while 1 stops at once as 1.0. Forty-five decimals reach the smallest subnormal float, about
  // 1.4e-45, and large floats are whole and stop at the first try, so the text fits the buffer.
  for (int digits = 1; digits <= 45; ++digits) {
    std::snprintf(text, sizeof(text), "%.*f", digits, static_cast<double>(value));
    if (std::strtof(text, nullptr) == value) break;
  }
  return text;
}

// A whole number as a Turtle integer (toggles and stepped ports, whose
// values hosts compare with whole numbers).
std::string integer(float value) { return std::to_string(static_cast<long>(value)); }

// Makes a Turtle string literal, turning a"b into "a\"b". Only quotes and backslashes are escaped,
// so the text must hold no line breaks, which this form of literal does not allow.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Returns only the inside of a port's blank node. The brackets around it and the separators
// between ports come from pluginText.
std::string portText(const Plugin& plugin, const Port& port) {
  std::ostringstream out;
  // The separator goes before each further property, not after it, so any optional property can
  // drop out without leaving a stray semicolon at the end.
  const char* next = " ;\n        ";
  out << "        a lv2:" << (port.type == Type::kAudio ? "AudioPort" : "ControlPort") << " , lv2:"
      << (port.direction == Direction::kInput ? "InputPort" : "OutputPort");
  out << next << "lv2:index " << port.index;
  out << next << "lv2:symbol " << quoted(port.symbol);
  out << next << "lv2:name " << quoted(port.name);
  if (port.type == Type::kAudio) {
    // This address must match a subject that pluginText writes for the plug-in's groups, so
    // port.group has to equal the symbol of one of them.
    if (!port.group.empty()) out << next << "pg:group <" << plugin.uri << "#" << port.group << ">";
    if (!port.designation.empty()) out << next << "lv2:designation pg:" << port.designation;
    if (port.sideChain) out << next << "lv2:portProperty lv2:isSideChain";
  } else {
    // Default, minimum and maximum share one number form: a toggle's default of 1 is written 1, a
    // continuous port's 1.0. The cast in integer drops any fraction.
    const bool whole = port.toggled || port.integer;
    auto number = [whole](float v) { return whole ? integer(v) : decimal(v); };
    out << next << "lv2:default " << number(port.defaultValue);
    out << next << "lv2:minimum " << number(port.minimum);
    out << next << "lv2:maximum " << number(port.maximum);
    if (!port.unit.empty()) out << next << "units:unit units:" << port.unit;
    // Repeating lv2:portProperty adds a value and replaces none, so a port may carry several of
    // these properties at once.
    if (port.toggled) out << next << "lv2:portProperty lv2:toggled";
    if (port.integer) out << next << "lv2:portProperty lv2:integer";
    if (port.logarithmic) out << next << "lv2:portProperty pprops:logarithmic";
    if (port.role == "enabled") out << next << "lv2:designation lv2:enabled";
    // Latency is stated both as a designation and as a port property, so a host that looks for
    // either one finds the port.
    if (port.role == "latency") {
      out << next << "lv2:designation lv2:latency";
      out << next << "lv2:portProperty lv2:reportsLatency";
    }
  }
  if (!port.comment.empty()) out << next << "rdfs:comment " << quoted(port.comment);
  out << "\n";
  return out.str();
}

// Writes the groups first, each a statement closed by its own full stop, then one long statement
// for the plug-in that stays open until the last port closes it.
std::string pluginText(const Plugin& plugin) {
  std::ostringstream out;
  out << kPrefixes << "\n";
  for (const lv2ports::Group& group : plugin.groups) {
    out << "<" << plugin.uri << "#" << group.symbol << ">\n";
    out << "    a pg:" << group.kind << " , pg:" << (group.input ? "InputGroup" : "OutputGroup")
        << " ;\n";
    out << "    lv2:symbol " << quoted(group.symbol) << " ;\n";
    out << "    rdfs:label " << quoted(group.name);
    // The label above is left without an ending because only here is it known whether another
    // property follows it.
    if (!group.sideChainOf.empty()) {
      out << " ;\n    pg:sideChainOf <" << plugin.uri << "#" << group.sideChainOf << ">";
    }
    out << " .\n\n";
  }
  out << "<" << plugin.uri << ">\n";
  // A project as DOAP describes one, so that it may have a maintainer.
  out << "    a lv2:Plugin , lv2:" << plugin.pluginClass << " , doap:Project ;\n";
  out << "    doap:name " << quoted(plugin.name) << " ;\n";
  out << "    rdfs:comment " << quoted(plugin.comment) << " ;\n";
  out << "    lv2:minorVersion " << lv2ports::version().minor << " ;\n";
  out << "    lv2:microVersion " << lv2ports::version().micro << " ;\n";
  out << "    doap:license <" << lv2ports::kLicense << "> ;\n";
  out << "    doap:maintainer [\n"
      << "        foaf:name " << quoted(lv2ports::kMaintainerName) << " ;\n"
      << "        foaf:homepage <" << lv2ports::kMaintainerHomepage << ">\n"
      << "    ] ;\n";
  out << "    lv2:optionalFeature lv2:hardRTCapable , opts:options , urid:map ;\n";
  out << "    opts:supportedOption bufsz:maxBlockLength ;\n";
  // Only groups with exactly the symbols "in" and "out" become the main ones. A group with another
  // symbol, such as a side chain's, is still described above but not marked as main.
  for (const lv2ports::Group& group : plugin.groups) {
    if (group.symbol == "in") out << "    pg:mainInput <" << plugin.uri << "#in> ;\n";
    if (group.symbol == "out") out << "    pg:mainOutput <" << plugin.uri << "#out> ;\n";
  }
  out << "    lv2:port [\n";
  // The loop also closes the bracket opened above, so the plug-in needs at least one port. Three
  // ports give "] , [" twice and then "] .".
  for (std::size_t i = 0; i < plugin.ports.size(); ++i) {
    out << portText(plugin, plugin.ports[i]);
    out << (i + 1 < plugin.ports.size() ? "    ] , [\n" : "    ] .\n");
  }
  return out.str();
}

// Shared by manifestText and presetsText, which write separate files that each need their own
// declarations.
const char* kPresetPrefixes =
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n";

// The manifest names the plug-in and its presets, so that hosts list the
// presets without reading the plug-in's data.
std::string manifestText(const Plugin& plugin) {
  std::ostringstream out;
  // The binary and data file are relative references, resolved against the manifest's own place.
  // They hold only while the binary is called <bundle>.so and main writes <bundle>.ttl into the
  // same folder.
  out << kPresetPrefixes << "\n"
      << "<" << plugin.uri << ">\n"
      << "    a lv2:Plugin ;\n"
      << "    lv2:binary <" << plugin.bundle << ".so> ;\n"
      << "    rdfs:seeAlso <" << plugin.bundle << ".ttl> .\n";
  // Each preset repeats the address, type and label that presetsText writes, so both must use the
  // same preset.uri for a host to find the values behind a listed preset. Without presets the
  // manifest ends after the plug-in.
  for (const lv2ports::Preset& preset : plugin.presets) {
    out << "\n<" << preset.uri << ">\n"
        << "    a pset:Preset ;\n"
        << "    lv2:appliesTo <" << plugin.uri << "> ;\n"
        << "    rdfs:label " << quoted(preset.label) << " ;\n"
        << "    rdfs:seeAlso <presets.ttl> .\n";
  }
  return out.str();
}

// Writes one statement per preset; with no presets the result is the prefixes alone, and main
// still writes the file.
std::string presetsText(const Plugin& plugin) {
  std::ostringstream out;
  out << kPresetPrefixes;
  for (const lv2ports::Preset& preset : plugin.presets) {
    out << "\n<" << preset.uri << ">\n"
        << "    a pset:Preset ;\n"
        << "    lv2:appliesTo <" << plugin.uri << "> ;\n"
        << "    rdfs:label " << quoted(preset.label) << " ;\n"
        << "    rdfs:comment " << quoted(preset.comment) << " ;\n"
        << "    lv2:port [\n";
    // A value is tied to its port by symbol, not index, so renaming a port's symbol means changing
    // it in the presets too. As with ports, the loop closes the list, so a preset needs at least
    // one value.
    for (std::size_t i = 0; i < preset.values.size(); ++i) {
      out << "        lv2:symbol " << quoted(preset.values[i].first) << " ;\n"
          << "        pset:value " << decimal(preset.values[i].second) << "\n"
          << (i + 1 < preset.values.size() ? "    ] , [\n" : "    ] .\n");
    }
  }
  return out.str();
}

bool writeFile(const std::string& path, const std::string& text) {
  return lv2gen::writeFileIfChanged(path, text, "write_ttl");
}

}  // namespace

// Exits with 2 for a wrong call, 1 when a folder or file cannot be made, and 0 otherwise.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_ttl DIR\n");
    return 2;
  }
  const std::string root = argv[1];
  for (const Plugin& plugin : lv2ports::plugins()) {
    const std::string dir = root + "/" + plugin.bundle + ".lv2";
    // A folder that already exists counts as success, so the tool can run again over its own
    // output, and this call can repeat for each plug-in. mkdir makes one level only, so the parent
    // of DIR must exist.
    if (mkdir(root.c_str(), 0777) != 0 && errno != EEXIST) {
      std::fprintf(stderr, "write_ttl: cannot make %s\n", root.c_str());
      return 1;
    }
    if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
      std::fprintf(stderr, "write_ttl: cannot make %s\n", dir.c_str());
      return 1;
    }
    // The first failed write skips the rest and ends the run; files and bundles written before it
    // stay in place.
    if (!writeFile(dir + "/manifest.ttl", manifestText(plugin)) ||
        !writeFile(dir + "/" + plugin.bundle + ".ttl", pluginText(plugin)) ||
        !writeFile(dir + "/presets.ttl", presetsText(plugin))) {
      return 1;
    }
  }
  return 0;
}
