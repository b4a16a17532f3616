#include "lv2/port_table.h"

#include "effects/ducker/dsp/ducker_parameters.h"
#include "effects/spatializer/dsp/crossfeed_coefficients.h"
#include "effects/spatializer/module/masked_parameter_table.h"
#include "effects/widener/module/widener_parameters.h"

#ifndef LV2_MINOR_VERSION
#error "the build passes the project version as LV2_MINOR_VERSION and LV2_MICRO_VERSION"
#endif

namespace lv2ports {

Version version() { return {LV2_MINOR_VERSION, LV2_MICRO_VERSION}; }

namespace {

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

Port control(uint32_t index, const std::string& symbol, const std::string& name, double minimum,
             double maximum, double defaultValue, const std::string& unit,
             const std::string& comment) {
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

std::string presetUri(const Plugin& plugin, const std::string& name) {
  return plugin.uri + ":preset:" + name;
}

void addPreset(Plugin& plugin, const std::string& name, const std::string& label,
               const std::string& comment, std::vector<std::pair<std::string, float>> values) {
  plugin.presets.push_back({presetUri(plugin, name), label, comment, std::move(values)});
}

void stereoIn(Plugin& plugin) {
  plugin.ports.push_back(audio(0, "in_l", "Left in", Direction::kInput, "in", "left"));
  plugin.ports.push_back(audio(1, "in_r", "Right in", Direction::kInput, "in", "right"));
  plugin.groups.push_back({"in", "Input", "StereoGroup", true, ""});
}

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
  plugin.comment =
      "Lowers the programme while a key signal (a voice) is present on the side chain and "
      "brings it back when the key stops: for voice-overs, podcasts and radio.";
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
  const char* comments[duckerparameters::kCount] = {
      "Key level above which the programme is lowered; it comes back once the key is 3 dB "
      "below it.",
      "How far the programme is lowered while the key is present (0 dB: not at all).",
      "How quickly the programme goes down once the key starts.",
      "How slowly the programme comes back up after the hold.",
      "How long the programme stays down after the key stops, so that it does not pump "
      "between words.",
      "On: the key is mixed into the output, over the lowered programme."};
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
    Port p = control(ducker::kThreshold + static_cast<uint32_t>(i), symbols[i], d.name,
                     d.minimum * scale, d.maximum * scale,
                     duckerparameters::defaultValue(i) * scale, unit, comments[i]);
    p.toggled = d.display == duckerparameters::Display::kOnOff;
    p.integer = p.toggled;
    p.logarithmic = d.display == duckerparameters::Display::kMilliseconds;
    plugin.ports.push_back(p);
  }
  plugin.ports.push_back(enabledPort(
      ducker::kEnabled, "Off: the programme passes unchanged (switched with a short crossfade)."));
  Port reduction = control(ducker::kGainReduction, "gain_reduction", "Gain reduction", 0.0,
                           kGainReductionRange, 0.0, "db",
                           "How far the programme is lowered at this moment.");
  reduction.direction = Direction::kOutput;
  plugin.ports.push_back(reduction);

  // Values the module's own parameters reach exactly, so that a preset
  // sounds the same in the module.
  addPreset(plugin, "voice-over-music", "Voice over music",
            "Music 15 dB under a voice within 40 ms, back over 0.75 s after a 0.4 s pause; the "
            "voice is mixed in.",
            {{"threshold", -45.0f}, {"damping", -15.0f}, {"fall", 40.0f}, {"rise", 750.0f},
             {"hold", 400.0f}, {"mix", 1.0f}});
  addPreset(plugin, "podcast-gentle", "Podcast: gentle",
            "Only 11 dB down, in 0.2 s and back over 2 s after 0.8 s: a bed that breathes with "
            "the speech without pumping.",
            {{"threshold", -50.0f}, {"damping", -11.0f}, {"fall", 200.0f}, {"rise", 2000.0f},
             {"hold", 800.0f}, {"mix", 0.0f}});
  addPreset(plugin, "broadcast-fast", "Broadcast: fast",
            "22 dB down within 10 ms of the first word and back in 0.25 s after 0.15 s: the "
            "presenter is never masked.",
            {{"threshold", -40.0f}, {"damping", -22.0f}, {"fall", 10.0f}, {"rise", 250.0f},
             {"hold", 150.0f}, {"mix", 0.0f}});
  return plugin;
}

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

// The spatializer's amount as its editor's scale shows it: percent of the
// record's range.
Plugin spatializerPlugin() {
  Plugin plugin;
  plugin.bundle = "spatializer";
  plugin.uri = std::string(kNamespace) + "spatializer";
  plugin.name = "Spatializer (headphone crossfeed)";
  plugin.pluginClass = "SpatialPlugin";
  plugin.comment =
      "Headphone crossfeed: mixes a filtered part of each channel into the other, so that a "
      "stereo mix heard on headphones seems to come from in front rather than from inside the "
      "head. The output lags the input by 7 samples; the plug-in reports it to the host.";
  stereoIn(plugin);
  stereoOut(plugin, spatializer::kOutLeft);
  SpatializerParameters table;
  const ParameterRecord& r = table.records[SpatializerParameters::kAmount];
  plugin.ports.push_back(control(
      spatializer::kAmount, "amount", "Amount", r.minimum * kPercentPerUnit,
      r.maximum * kPercentPerUnit, r.defaultValue * kPercentPerUnit, "pc",
      "How much of each channel is fed across; below 10 % the signal passes dry."));
  plugin.ports.push_back(enabledPort(
      spatializer::kEnabled,
      "Off: the signal passes dry, as far behind the input as when on (switched with a short "
      "crossfade)."));
  // The crossfeed's dry path, which the wet path is centred on.
  const double lag = crossfeed::kDryDelay;
  Port latency = control(spatializer::kLatency, "latency", "Latency", 0.0, lag, lag, "frame",
                         "How many samples the output lags the input, for the host's delay "
                         "compensation.");
  latency.direction = Direction::kOutput;
  latency.integer = true;
  latency.role = "latency";
  plugin.ports.push_back(latency);
  addPreset(plugin, "light", "Light",
            "A quarter of the crossfeed: takes the edge off hard-panned mixes and keeps their "
            "width.",
            {{"amount", 25.0f}});
  addPreset(plugin, "medium", "Medium",
            "Half the crossfeed: the image moves forward, for long listening to most mixes.",
            {{"amount", 50.0f}});
  addPreset(plugin, "strong", "Strong",
            "The full crossfeed: for old records with instruments on one side only.",
            {{"amount", 100.0f}});
  return plugin;
}

}  // namespace

std::vector<Plugin> plugins() {
  return {duckerPlugin(), widenerPlugin(), widenerMonoPlugin(), spatializerPlugin()};
}

}  // namespace lv2ports
