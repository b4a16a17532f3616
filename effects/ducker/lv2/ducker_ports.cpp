// The ducker's LV2 description: its ports, read from the parameter table,
// and its presets.
#include "lv2/port_table.h"

#include "effects/ducker/dsp/ducker_parameters.h"

namespace lv2ports {

// Builds the ducker's whole port and preset description, which DuckerPlugin later reads back for
// ranges and defaults. The plug-in's constructor looks up control i at position kThreshold + i of
// the port list, so the order of the additions has to agree with the port numbers. The processor's
// program fields keep their own units; only the times are converted for the ports.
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
  // The group's symbol is the string both key ports pass, so a rename has to touch all three
  // places.
  plugin.groups.push_back({"key", "Key", "StereoGroup", true, "in"});
  stereoOut(plugin, ducker::kOutLeft);

  // The six parameters of the module's table, in its order; times in ms.
  const char* symbols[duckerparameters::kCount] = {"threshold", "damping", "fall",
                                                   "rise", "hold", "mix"};
  // Indexed like the parameter table, as are the symbols; reordering one alone would mislabel
  // ports. The 3 dB comes from applyProgram: a threshold of -45 dB lets go at -48 dB.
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
        // The table holds seconds: a hold of 0.4 becomes 400 at the port, and programFromPorts
        // divides by the same constant. Minimum, maximum and default must scale together, since
        // the plug-in limits port values to that range.
        scale = kMillisecondsPerSecond;
        break;
      case duckerparameters::Display::kOnOff: break;
    }
    Port p = control(ducker::kThreshold + static_cast<uint32_t>(i), symbols[i], d.name,
                     d.minimum * scale, d.maximum * scale,
                     duckerparameters::defaultValue(i) * scale, unit, comments[i]);
    p.toggled = d.display == duckerparameters::Display::kOnOff;
    p.integer = p.toggled;
    // A hint for the host's control only; the port still carries plain milliseconds.
    p.logarithmic = d.display == duckerparameters::Display::kMilliseconds;
    plugin.ports.push_back(p);
  }
  plugin.ports.push_back(enabledPort(
      ducker::kEnabled, "Off: the programme passes unchanged (switched with a short crossfade)."));
  // A positive figure, limited to the same range in reductionDb: a gain of 0.5 shows about 6.02
  // dB, and a gain of 0 shows the full range.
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
  // The hold starts once the smoothed key power is below -43 dB; at 48000 Hz it lasts 7200
  // samples, then the gain climbs linearly from about 0.079 to 1 in about 12000.
  addPreset(plugin, "broadcast-fast", "Broadcast: fast",
            "22 dB down within 10 ms of the first word and back in 0.25 s after 0.15 s: the "
            "presenter is never masked.",
            {{"threshold", -40.0f}, {"damping", -22.0f}, {"fall", 10.0f}, {"rise", 250.0f},
             {"hold", 150.0f}, {"mix", 0.0f}});
  return plugin;
}

}  // namespace lv2ports
