// The spatializer's LV2 description: its ports, the amount read from the
// parameter table, the latency from the crossfeed, and its presets.
#include "lv2/port_table.h"

#include "effects/spatializer/dsp/crossfeed_coefficients.h"
#include "effects/spatializer/module/masked_parameter_table.h"

namespace lv2ports {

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

}  // namespace lv2ports
