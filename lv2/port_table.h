// The LV2 plug-ins' descriptions: URIs, names, classes and ports, made from
// the parameter tables the modules themselves use (the ducker's shared
// table, the widener's and the spatializer's parameter records), so the
// TTL files the build writes and the modules cannot drift apart.
//
// Threads: [set-up only]; builds strings and vectors.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace lv2ports {

// The namespace of our plug-ins' URIs.
constexpr const char* kNamespace = "urn:audio-effect-modules:lv2:";

enum class Direction { kInput, kOutput };
enum class Type { kAudio, kControl };

struct Port {
  uint32_t index;
  std::string symbol;
  std::string name;
  Direction direction;
  Type type;
  // Control ports only.
  float minimum = 0.0f;
  float maximum = 0.0f;
  float defaultValue = 0.0f;
  std::string unit;  // a unit of the LV2 units vocabulary ("db", "ms", "pc"), or empty
  bool toggled = false;
  bool integer = false;
  bool logarithmic = false;  // a generic UI's slider moves on a log scale
  // "enabled" (the host's bypass switch) or "latency" (the delay the
  // plug-in reports, in frames), or empty.
  std::string role;
  // What the control does, in the words a host shows as its tooltip.
  std::string comment;
  // Audio ports only.
  bool sideChain = false;
  std::string group;        // symbol of the port group, or empty
  std::string designation;  // "left", "right", "center" within the group
};

struct Group {
  std::string symbol;
  std::string name;
  std::string kind;  // "StereoGroup" or "MonoGroup"
  bool input;
  std::string sideChainOf;  // symbol of the group this one is the side chain of
};

// A preset a user picks by name: values of control input ports by symbol.
struct Preset {
  std::string uri;
  std::string label;
  std::string comment;  // one line: why these values
  std::vector<std::pair<std::string, float>> values;
};

struct Plugin {
  std::string bundle;  // directory name without ".lv2", also the binary's and TTL's name
  std::string uri;
  std::string name;
  std::string pluginClass;  // "DynamicsPlugin" or "SpatialPlugin"
  std::vector<Port> ports;
  std::vector<Group> groups;
  std::string comment;  // what the plug-in is for, as a host's description shows it
  std::vector<Preset> presets;
};

// The release of every plug-in, from the build's project version: LV2 has
// no major version (that is in the URI); hosts prefer the copy with the
// higher minor, then micro version.
struct Version {
  int minor;
  int micro;
};
Version version();

// Who answers for the plug-ins, and the licence they are under (the
// LICENSE file at the root of the sources).
constexpr const char* kMaintainerName = "Audio Effect Modules";
constexpr const char* kMaintainerHomepage = "https://audio-effect-modules.org/";
constexpr const char* kLicense = "http://opensource.org/licenses/isc";

// The four plug-ins: ducker, widener, widener mono, spatializer.
std::vector<Plugin> plugins();

// Each effect's descriptions, written in its own room
// (effects/<module>/lv2/<module>_ports.cpp) from its parameter table.
Plugin duckerPlugin();
Plugin widenerPlugin();
Plugin widenerMonoPlugin();
Plugin spatializerPlugin();

// What the descriptions are built of (port_table.cpp). An audio port of a
// group, with its designation (a channel); a control input port with its
// range, default, unit and comment; the host's bypass switch (lv2:enabled,
// on by default; any value above 0 is on, as for every toggle); a preset
// of the plug-in; the stereo input pair (ports 0 and 1) and an output pair
// from `first` on.
Port audio(uint32_t index, const std::string& symbol, const std::string& name,
           Direction direction, const std::string& group, const std::string& designation,
           bool sideChain = false);
Port control(uint32_t index, const std::string& symbol, const std::string& name, double minimum,
             double maximum, double defaultValue, const std::string& unit,
             const std::string& comment);
Port enabledPort(uint32_t index, const std::string& comment);
void addPreset(Plugin& plugin, const std::string& name, const std::string& label,
               const std::string& comment, std::vector<std::pair<std::string, float>> values);
void stereoIn(Plugin& plugin);
void stereoOut(Plugin& plugin, uint32_t first);

// Port indexes, shared by the plug-ins' code and the descriptions.
namespace ducker {
enum : uint32_t {
  kInLeft, kInRight, kKeyLeft, kKeyRight, kOutLeft, kOutRight,
  kThreshold, kDamping, kFallTime, kRiseTime, kHoldTime, kMixMode, kEnabled, kGainReduction,
  kPortCount
};
}
namespace widener {
enum : uint32_t { kInLeft, kInRight, kOutLeft, kOutRight, kWidth, kEnabled, kPortCount };
}
namespace widenerMono {
enum : uint32_t { kIn, kOutLeft, kOutRight, kWidth, kEnabled, kPortCount };
}
namespace spatializer {
enum : uint32_t { kInLeft, kInRight, kOutLeft, kOutRight, kAmount, kEnabled, kLatency, kPortCount };
}

// The ducker's gain-reduction meter: 0 dB (programme untouched) down to the
// deepest damping.
constexpr float kGainReductionRange = 60.0f;

// The control ports show the modules' values in the units the module and
// its editors show: the ducker's times in ms (stored in seconds), the
// spatializer's amount in percent (stored as 0..1), everything else as
// stored.
constexpr double kMillisecondsPerSecond = 1000.0;
constexpr double kPercentPerUnit = 100.0;

}  // namespace lv2ports
