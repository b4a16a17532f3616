/*
 * Builds the four Plugin records in memory: audio ports and groups from literals, control ports
 * from the modules' parameter tables, scaled to the unit shown. Each builder pushes its ports in
 * ascending index order, because the plug-in code takes a port by position, as in ports[kAmount],
 * while the TTL writer prints the index field. Position and index must therefore stay equal, and
 * both must follow the enums in the header.
 */
#include "lv2/port_table.h"

#include "effects/ducker/ducker_parameters.h"
#include "effects/spatializer/masked_parameter_table.h"
#include "effects/widener/widener_parameters.h"

namespace lv2ports {

namespace {

// The control fields keep Port's defaults. A group named here needs a Group with the same symbol
// in the same plug-in, since the TTL refers to it by that symbol.
Port audio(uint32_t index, const std::string& symbol, const std::string& name,
           Direction direction, const std::string& group, const std::string& designation,
           bool sideChain = false) {
  Port p;
  p.index = index;
  p.symbol = symbol;
  p.name = name;
  p.direction = direction;
  p.type = Type::kAudio;
  p.group = group;
  p.designation = designation;
  p.sideChain = sideChain;
  return p;
}

// Limits arrive as double, so callers scale in double and the result is narrowed here. The toggled
// and integer flags stay false until the caller sets them.
Port control(uint32_t index, const std::string& symbol, const std::string& name, double minimum,
             double maximum, double defaultValue, const std::string& unit) {
  Port p;
  p.index = index;
  p.symbol = symbol;
  p.name = name;
  p.direction = Direction::kInput;
  p.type = Type::kControl;
  p.minimum = static_cast<float>(minimum);
  p.maximum = static_cast<float>(maximum);
  p.defaultValue = static_cast<float>(defaultValue);
  p.unit = unit;
  return p;
}

// Must run before other ports are added, because its indexes 0 and 1 are fixed.
void stereoIn(Plugin& plugin) {
  plugin.ports.push_back(audio(0, "in_l", "Left in", Direction::kInput, "in", "left"));
  plugin.ports.push_back(audio(1, "in_r", "Right in", Direction::kInput, "in", "right"));
  plugin.groups.push_back({"in", "Input", "StereoGroup", true, ""});
}

// The right output takes first + 1, so the enums must keep kOutRight directly after kOutLeft: 4
// and 5 for the ducker, 1 and 2 for the mono widener.
void stereoOut(Plugin& plugin, uint32_t first) {
  plugin.ports.push_back(audio(first, "out_l", "Left out", Direction::kOutput, "out", "left"));
  plugin.ports.push_back(
      audio(first + 1, "out_r", "Right out", Direction::kOutput, "out", "right"));
  plugin.groups.push_back({"out", "Output", "StereoGroup", false, ""});
}

Plugin duckerPlugin() {
  Plugin plugin;
  plugin.bundle = "ducker";
  plugin.uri = std::string(kNamespace) + "ducker";
  plugin.name = "Ducker";
  plugin.pluginClass = "DynamicsPlugin";
  stereoIn(plugin);
  plugin.ports.push_back(
      audio(ducker::kKeyLeft, "key_l", "Key left", Direction::kInput, "key", "left", true));
  plugin.ports.push_back(
      audio(ducker::kKeyRight, "key_r", "Key right", Direction::kInput, "key", "right", true));
  plugin.groups.push_back({"key", "Key", "StereoGroup", true, "in"});
  stereoOut(plugin, ducker::kOutLeft);

  // The six parameters of the module's table, in its order; times in ms.
  const char* symbols[duckerparameters::kCount] = {"threshold", "damping", "fall",
                                                   "rise", "hold", "mix"};
  // Record i lands on index kThreshold + i, from 6 to 11, so the table, the symbols and the enum
  // must share one order. A symbol missing from the list would leave a null pointer, which
  // std::string cannot take.
  for (int32_t i = 0; i < duckerparameters::kCount; ++i) {
    const duckerparameters::Definition& d = duckerparameters::kDefinitions[i];
    double scale = 1.0;
    std::string unit;
    switch (d.display) {
      case duckerparameters::Display::kDecibels: unit = "db"; break;
      case duckerparameters::Display::kMilliseconds:
        unit = "ms";
        scale = kMillisecondsPerSecond;
        break;
      case duckerparameters::Display::kOnOff: break;
    }
    // Limits and default share one scale, so they stay in proportion: a stored 0.25 s becomes 250
    // ms, while decibel and on/off values keep scale 1.
    Port p = control(ducker::kThreshold + static_cast<uint32_t>(i), symbols[i], d.name,
                     d.minimum * scale, d.maximum * scale,
                     duckerparameters::defaultValue(i) * scale, unit);
    p.toggled = d.display == duckerparameters::Display::kOnOff;
    plugin.ports.push_back(p);
  }
  return plugin;
}

// The widener's amount as its editor's number box shows it: the plain value
// of record 0 in whole steps (-100 .. 100), no unit.
Port widthPort(uint32_t index) {
  WidenerParameters table;
  const ParameterRecord& r = table.records[0];
  Port p = control(index, "width", "Width", r.minimum, r.maximum, r.defaultValue, "");
  p.integer = r.step == 1.0f;
  return p;
}

Plugin widenerPlugin() {
  Plugin plugin;
  plugin.bundle = "widener";
  plugin.uri = std::string(kNamespace) + "widener";
  plugin.name = "Widener";
  plugin.pluginClass = "SpatialPlugin";
  stereoIn(plugin);
  stereoOut(plugin, widener::kOutLeft);
  plugin.ports.push_back(widthPort(widener::kWidth));
  return plugin;
}

Plugin widenerMonoPlugin() {
  Plugin plugin;
  plugin.bundle = "widener_mono";
  plugin.uri = std::string(kNamespace) + "widener-mono";
  plugin.name = "Widener (mono to stereo)";
  plugin.pluginClass = "SpatialPlugin";
  plugin.ports.push_back(audio(widenerMono::kIn, "in", "In", Direction::kInput, "in", "center"));
  plugin.groups.push_back({"in", "Input", "MonoGroup", true, ""});
  stereoOut(plugin, widenerMono::kOutLeft);
  plugin.ports.push_back(widthPort(widenerMono::kWidth));
  return plugin;
}

// The spatializer's amount as its editor's scale shows it: percent of the
// record's range.
Plugin spatializerPlugin() {
  Plugin plugin;
  plugin.bundle = "spatializer";
  plugin.uri = std::string(kNamespace) + "spatializer";
  plugin.name = "Spatializer (headphone crossfeed)";
  plugin.pluginClass = "SpatialPlugin";
  stereoIn(plugin);
  stereoOut(plugin, spatializer::kOutLeft);
  SpatializerParameters table;
  const ParameterRecord& r = table.records[SpatializerParameters::kAmount];
  // amountToNormalized divides by the same constant, so a stored 0.5 is shown as 50 and comes back
  // as 0.5.
  plugin.ports.push_back(control(spatializer::kAmount, "amount", "Amount",
                                 r.minimum * kPercentPerUnit, r.maximum * kPercentPerUnit,
                                 r.defaultValue * kPercentPerUnit, "pc"));
  return plugin;
}

}  // namespace

// The order matters: the plug-ins' kWhich constants are positions in this list, 2 for the mono
// widener and 3 for the spatializer.
std::vector<Plugin> plugins() {
  return {duckerPlugin(), widenerPlugin(), widenerMonoPlugin(), spatializerPlugin()};
}

}  // namespace lv2ports
