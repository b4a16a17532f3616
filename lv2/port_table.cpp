/*
 * Builds the port, group and preset records that make up a Plugin, and gathers the finished
 * plug-ins into one list. The helpers that take a Plugin append to its vectors and neither check
 * nor sort, so callers must keep indexes and symbols unique.
 */
#include "lv2/port_table.h"


#ifndef LV2_MINOR_VERSION
#error "the build passes the project version as LV2_MINOR_VERSION and LV2_MICRO_VERSION"
#endif

namespace lv2ports {

Version version() { return {LV2_MINOR_VERSION, LV2_MICRO_VERSION}; }

Port audio(uint32_t index, const std::string& symbol, const std::string& name,
           Direction direction, const std::string& group, const std::string& designation,
           bool sideChain) {
  Port p;
  p.index = index;
  p.symbol = symbol;
  p.name = name;
  p.direction = direction;
  // The range fields keep their zero defaults, as they apply to control ports only.
  p.type = Type::kAudio;
  p.group = group;
  p.designation = designation;
  p.sideChain = sideChain;
  return p;
}

Port control(uint32_t index, const std::string& symbol, const std::string& name, double minimum,
             double maximum, double defaultValue, const std::string& unit,
             const std::string& comment) {
  Port p;
  p.index = index;
  p.symbol = symbol;
  p.name = name;
  p.direction = Direction::kInput;
  p.type = Type::kControl;
  // Taking doubles lets a caller scale units before narrowing: 0.05 s times 1000 is stored as 50
  // ms.
  p.minimum = static_cast<float>(minimum);
  p.maximum = static_cast<float>(maximum);
  p.defaultValue = static_cast<float>(defaultValue);
  p.unit = unit;
  p.comment = comment;
  return p;
}

// The host's bypass switch (lv2:enabled): on by default; any value above 0
// is on, as for every toggle.
Port enabledPort(uint32_t index, const std::string& comment) {
  Port p = control(index, "enabled", "Enabled", 0.0, 1.0, 1.0, "", comment);
  p.toggled = true;
  p.integer = true;
  p.role = "enabled";
  return p;
}

namespace {

std::string presetUri(const Plugin& plugin, const std::string& name) {
  // Reads the URI at call time, so it must be set before presets are added; a repeated name gives
  // a repeated URI.
  return plugin.uri + ":preset:" + name;
}

}  // namespace

void addPreset(Plugin& plugin, const std::string& name, const std::string& label,
               const std::string& comment, std::vector<std::pair<std::string, float>> values) {
  plugin.presets.push_back({presetUri(plugin, name), label, comment, std::move(values)});
}

void stereoIn(Plugin& plugin) {
  plugin.ports.push_back(audio(0, "in_l", "Left in", Direction::kInput, "in", "left"));
  plugin.ports.push_back(audio(1, "in_r", "Right in", Direction::kInput, "in", "right"));
  // The symbol "in" must match the group given to both ports above.
  plugin.groups.push_back({"in", "Input", "StereoGroup", true, ""});
}

// Takes indexes first and first + 1: with the ducker's kOutLeft, 4, the pair fills 4 and 5.
void stereoOut(Plugin& plugin, uint32_t first) {
  plugin.ports.push_back(audio(first, "out_l", "Left out", Direction::kOutput, "out", "left"));
  plugin.ports.push_back(
      audio(first + 1, "out_r", "Right out", Direction::kOutput, "out", "right"));
  plugin.groups.push_back({"out", "Output", "StereoGroup", false, ""});
}

std::vector<Plugin> plugins() {
  return {duckerPlugin(), widenerPlugin(), widenerMonoPlugin(), spatializerPlugin()};
}

}  // namespace lv2ports
