// The widener's two LV2 descriptions (stereo, mono to stereo): their ports,
// the width read from the parameter table, and their presets.
#include "lv2/port_table.h"

#include "effects/widener/module/widener_parameters.h"

namespace lv2ports {

namespace {

// The widener's amount as its editor's number box shows it: the plain value
// of record 0 in whole steps (-100 .. 100), in percent of the side signal
// (or of the delayed copy) added to or taken from the image as it is.
Port widthPort(uint32_t index, const std::string& comment) {
  WidenerParameters table;
  const ParameterRecord& r = table.records[0];
  Port p = control(index, "width", "Width", r.minimum, r.maximum, r.defaultValue, "pc", comment);
  p.integer = r.step == 1.0f;
  return p;
}

void widthPresets(Plugin& plugin, const std::string& what) {
  addPreset(plugin, "narrow", "Narrow",
            "Half the " + what + ": a busy stereo source that sits back behind the centre.",
            {{"width", -50.0f}});
  addPreset(plugin, "wide", "Wide",
            "The " + what + " up by 40 %: wider, while a mono sum loses little.",
            {{"width", 40.0f}});
  addPreset(plugin, "extra-wide", "Extra wide",
            "The " + what + " up by 80 %: beyond the speakers; check the mono sum.",
            {{"width", 80.0f}});
}

}  // namespace

Plugin widenerPlugin() {
  Plugin plugin;
  plugin.bundle = "widener";
  plugin.uri = std::string(kNamespace) + "widener";
  plugin.name = "Widener";
  plugin.pluginClass = "SpatialPlugin";
  plugin.comment =
      "Widens or narrows the stereo image by raising or lowering the difference between the "
      "channels.";
  stereoIn(plugin);
  stereoOut(plugin, widener::kOutLeft);
  plugin.ports.push_back(widthPort(
      widener::kWidth, "The stereo difference: -100 % mono, 0 % the image unchanged, +100 % "
                       "the difference doubled."));
  plugin.ports.push_back(enabledPort(
      widener::kEnabled, "Off: the signal passes unchanged (switched with a short crossfade)."));
  widthPresets(plugin, "stereo difference");
  return plugin;
}

Plugin widenerMonoPlugin() {
  Plugin plugin;
  plugin.bundle = "widener_mono";
  plugin.uri = std::string(kNamespace) + "widener-mono";
  plugin.name = "Widener (mono to stereo)";
  plugin.pluginClass = "SpatialPlugin";
  plugin.comment =
      "Makes stereo from a mono signal: a copy delayed by 7 ms and limited to 1 to 3 kHz is "
      "added on the left and taken away on the right.";
  plugin.ports.push_back(audio(widenerMono::kIn, "in", "In", Direction::kInput, "in", "center"));
  plugin.groups.push_back({"in", "Input", "MonoGroup", true, ""});
  stereoOut(plugin, widenerMono::kOutLeft);
  plugin.ports.push_back(widthPort(
      widenerMono::kWidth, "The delayed copy: -100 % none (mono on both sides), 0 % once, "
                           "+100 % twice."));
  plugin.ports.push_back(enabledPort(
      widenerMono::kEnabled,
      "Off: the mono signal passes unchanged to both sides (switched with a short crossfade)."));
  widthPresets(plugin, "delayed copy");
  return plugin;
}

}  // namespace lv2ports
