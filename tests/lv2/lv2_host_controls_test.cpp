// What a host does with the LV2 plug-ins beyond their own controls: the URIs
// a host's saved project refers to, the latency it compensates (measured on
// the impulse response), the bypass it switches through the enable port (the
// dry signal, delay-aligned, and a fade without a click), the ducker's
// gain-reduction meter, and the presets it lists by name.
#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/presets/presets.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/lv2/lv2_test_host.h"

namespace {

using lv2test::Instance;
using lv2test::World;
using Audio = std::vector<std::vector<float>>;
using Settings = std::vector<std::pair<const char*, float>>;

// A null node gives an empty string, so a missing value fails a comparison with the expected text
// instead of crashing. The characters are copied, so the node may be freed straight afterwards.
std::string text(const LilvNode* node) { return node != nullptr ? lilv_node_as_string(node) : ""; }

// --- URIs -----------------------------------------------------------------

// Written out in full: a project a host saved today names these, so they
// never change (the port symbols are pinned in lv2_ports_test).
const char* const kPluginUris[] = {
    "urn:audio-effect-modules:lv2:ducker",
    "urn:audio-effect-modules:lv2:widener",
    "urn:audio-effect-modules:lv2:widener-mono",
    "urn:audio-effect-modules:lv2:spatializer",
};

// One row per preset the bundles must offer. The URI is matched against what lilv finds, and the
// plugin and label together are the key valueOf() searches by.
struct ExpectedPreset {
  const char* plugin;  // after the namespace
  const char* uri;
  const char* label;
};

const ExpectedPreset kPresets[] = {
    {"ducker", "urn:audio-effect-modules:lv2:ducker:preset:voice-over-music", "Voice over music"},
    {"ducker", "urn:audio-effect-modules:lv2:ducker:preset:podcast-gentle", "Podcast: gentle"},
    {"ducker", "urn:audio-effect-modules:lv2:ducker:preset:broadcast-fast", "Broadcast: fast"},
    {"widener", "urn:audio-effect-modules:lv2:widener:preset:narrow", "Narrow"},
    {"widener", "urn:audio-effect-modules:lv2:widener:preset:wide", "Wide"},
    {"widener", "urn:audio-effect-modules:lv2:widener:preset:extra-wide", "Extra wide"},
    {"widener-mono", "urn:audio-effect-modules:lv2:widener-mono:preset:narrow", "Narrow"},
    {"widener-mono", "urn:audio-effect-modules:lv2:widener-mono:preset:wide", "Wide"},
    {"widener-mono", "urn:audio-effect-modules:lv2:widener-mono:preset:extra-wide", "Extra wide"},
    {"spatializer", "urn:audio-effect-modules:lv2:spatializer:preset:light", "Light"},
    {"spatializer", "urn:audio-effect-modules:lv2:spatializer:preset:medium", "Medium"},
    {"spatializer", "urn:audio-effect-modules:lv2:spatializer:preset:strong", "Strong"},
};

// Compares two sets of URIs with the pinned tables: the plug-ins lilv lists, and the presets
// related to them. Sets make the order of discovery irrelevant.
TEST(Lv2Uris, ThePluginsAndPresetsAreThoseSavedProjectsReferTo) {
  World world;
  std::set<std::string> plugins;
  LILV_FOREACH(plugins, i, lilv_world_get_all_plugins(world.world)) {
    plugins.insert(
        text(lilv_plugin_get_uri(lilv_plugins_get(lilv_world_get_all_plugins(world.world), i))));
  }
  // Equality works both ways: a pinned plug-in that is not found fails, and so does a found one
  // that is not pinned. A new plug-in therefore needs its row in kPluginUris.
  EXPECT_EQ(plugins, std::set<std::string>(std::begin(kPluginUris), std::end(kPluginUris)));

  LilvNode* presetClass = world.uri(LV2_PRESETS__Preset);
  std::set<std::string> expected, found;
  for (const ExpectedPreset& p : kPresets) expected.insert(p.uri);
  for (const char* uri : kPluginUris) {
    LilvNode* node = world.uri(uri);
    const LilvPlugin* plugin =
        lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world.world), node);
    // The node was needed only for the lookup. The plug-in belongs to the world and stays valid
    // after this.
    lilv_node_free(node);
    // Has to stop the test, because the next call would be given a null plug-in.
    ASSERT_NE(plugin, nullptr) << uri;
    // Asks for resources of the preset class that declare they apply to this plug-in. The
    // collection belongs to the caller, and the URIs are copied out of it before it is freed.
    LilvNodes* related = lilv_plugin_get_related(plugin, presetClass);
    LILV_FOREACH(nodes, i, related) found.insert(text(lilv_nodes_get(related, i)));
    lilv_nodes_free(related);
  }
  lilv_node_free(presetClass);
  EXPECT_EQ(found, expected);
}

// --- latency ----------------------------------------------------------------

// Renders `in` in calls cycling through `schedule` with the settings
// applied before activation.
Audio renderWith(const World& world, const char* plugin, const Settings& settings, const Audio& in,
                 const std::vector<uint32_t>& schedule = {64}) {
  // A new instance for each rendering, so no filter, delay or gain state carries over from one
  // rendering to the next.
  Instance instance(world, world.plugin(plugin), 48000.0, 4096);
  // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and cannot be
  // used in a function that returns Audio.
  EXPECT_TRUE(instance.ok());
  for (const auto& s : settings) instance.set(s.first, s.second);
  instance.activate();
  return instance.render(in, schedule);
}

struct LatencyCase {
  const char* plugin;
  Settings settings;
};

// The same plug-in appears at different strengths and switched off, because each of these may take
// another path through the processing, and the reported latency has to be right on every one
// listed.
const LatencyCase kLatencyCases[] = {
    {"spatializer", {{"amount", 100.0f}}}, {"spatializer", {{"amount", 25.0f}}},
    {"spatializer", {{"amount", 0.0f}}},   {"spatializer", {{"amount", 100.0f}, {"enabled", 0.0f}}},
    {"widener", {{"width", 0.0f}}},        {"widener", {{"width", 100.0f}}},
    {"widener-mono", {{"width", 0.0f}}},   {"ducker", {}},
    {"ducker", {{"enabled", 0.0f}}},
};

// Sends a single-sample impulse through each case and takes the frame of the largest output
// magnitude as its arrival. The distance from the input frame must equal the latency port exactly:
// an impulse put in at 100 that peaks at 164 needs a report of 64.
TEST(Lv2Latency, TheReportedLatencyIsWhereTheImpulseComesOut) {
  World world;
  constexpr std::size_t kFrames = 2000, kAt = 100;
  for (const LatencyCase& c : kLatencyCases) {
    // Names the number of settings as well as the first one, which tells the two spatializer cases
    // with amount 100 apart: one has a single setting, the other also sets enabled to 0.
    SCOPED_TRACE(std::string(c.plugin) + " " + std::to_string(c.settings.size()) + " settings" +
                 (c.settings.empty() ? ""
                                     : std::string(", first ") + c.settings[0].first + "=" +
                                           std::to_string(c.settings[0].second)));
    Instance instance(world, world.plugin(c.plugin), 48000.0, 4096);
    ASSERT_TRUE(instance.ok());
    for (const auto& s : c.settings) instance.set(s.first, s.second);
    // A plug-in without a latency port has none.
    const bool reports = instance.has("latency");
    if (reports) instance.set("latency", -1.0f);  // must be written by run()
    instance.activate();
    // At most the first two inputs are tried. The ducker's further inputs are its key, which
    // steers the gain and is not the programme whose delay is measured.
    for (std::size_t channel = 0; channel < std::min<std::size_t>(instance.audioIn.size(), 2);
         ++channel) {
      Audio in(instance.audioIn.size(), std::vector<float>(kFrames, 0.0f));
      in[channel][kAt] = 1.0f;
      const Audio out = instance.render(in, {64});
      // Looks at the output on the same side as the input, or at the last output if there are
      // fewer outputs than that.
      const std::size_t side = std::min(channel, out.size() - 1);
      std::size_t peak = 0;
      for (std::size_t i = 0; i < kFrames; ++i) {
        // The strict comparison keeps the earliest of equal peaks. A silent output leaves the peak
        // at 0, which gives 0 - 100 = -100 and so fails against a latency of zero or more.
        if (std::fabs(out[side][i]) > std::fabs(out[side][peak])) peak = i;
      }
      const float reported = reports ? instance.get("latency") : 0.0f;
      EXPECT_EQ(static_cast<float>(peak) - static_cast<float>(kAt), reported)
          << "input channel " << channel;
    }
  }
}

// --- bypass -------------------------------------------------------------------

double sine(std::size_t i, double hertz, double level) {
  return level * std::sin(2.0 * 3.14159265358979323846 * hertz * static_cast<double>(i) / 48000.0);
}

// A plug-in with the tones to feed it and the routing expected of its bypass. The hertz list needs
// one entry per audio input and dryInput one per audio output, since both are indexed by channel.
struct BypassCase {
  const char* plugin;
  Settings settings;  // settings under which the plug-in's output is far from the dry signal
  std::vector<double> hertz;          // a tone per audio input, 0 for silence
  std::vector<std::size_t> dryInput;  // the input each output passes when bypassed
};

// Where both programme inputs carry a tone, the frequencies differ, so swapped channels show up as
// wrong samples. The mono widener passes its one input to both outputs. The spatializer's right
// input is silent, so its right output must fall silent when bypassed. For the ducker, 60 dB down
// turns a peak of 0.5 into 0.0005.
const BypassCase kBypassCases[] = {
    // The key always far above the threshold: the programme 60 dB down.
    {"ducker",
     {{"threshold", -90.0f}, {"damping", -60.0f}, {"fall", 0.0f}},
     {220.0, 230.0, 500.0, 500.0},
     {0, 1}},
    {"widener", {{"width", 100.0f}}, {300.0, 450.0}, {0, 1}},
    {"widener-mono", {{"width", 100.0f}}, {1500.0}, {0, 0}},
    {"spatializer", {{"amount", 100.0f}}, {200.0, 0.0}, {0, 1}},
};

Audio tones(const std::vector<double>& hertz, std::size_t frames) {
  Audio in;
  for (double f : hertz) {
    std::vector<float> channel(frames, 0.0f);
    if (f > 0.0) {
      for (std::size_t i = 0; i < frames; ++i) channel[i] = static_cast<float>(sine(i, f, 0.5));
    }
    in.push_back(channel);
  }
  return in;
}

// The same instance switched at the given frames (the value from there on).
Audio renderSwitching(Instance& instance, const Audio& in,
                      const std::vector<std::pair<std::size_t, float>>& switches) {
  // Works in pieces that end where the next switch is due. With switches at 0, 12000 and 26000 and
  // 40000 frames of input, the pieces are 0-12000, 12000-26000 and 26000-40000. The switch frames
  // must be in ascending order and lie within the input, since they become iterator offsets.
  const std::size_t frames = in[0].size();
  Audio out(instance.audioOut.size());
  std::size_t from = 0;
  std::size_t next = 0;
  while (from < frames) {
    // Takes every switch due by now, so several at one frame are applied in order and the last one
    // counts. It also leaves the next switch strictly ahead, which guarantees that each piece has
    // at least one frame.
    while (next < switches.size() && switches[next].first <= from) {
      instance.set("enabled", switches[next++].second);
    }
    const std::size_t to = next < switches.size() ? switches[next].first : frames;
    Audio piece;
    for (const auto& channel : in) {
      piece.emplace_back(channel.begin() + static_cast<std::ptrdiff_t>(from),
                         channel.begin() + static_cast<std::ptrdiff_t>(to));
    }
    // Call lengths unlike those of the reference renderings, so the bit comparisons also demand an
    // output that does not depend on how the host divides the time.
    const Audio got = instance.render(piece, {256, 77});
    for (std::size_t c = 0; c < got.size(); ++c)
      out[c].insert(out[c].end(), got[c].begin(), got[c].end());
    from = to;
  }
  return out;
}

// Frames of `a` and `b` in [from, to) that differ in their bits.
std::size_t differing(const std::vector<float>& a, const std::vector<float>& b, std::size_t from,
                      std::size_t to) {
  // Comparing bytes is stricter than ==: 0.0 and -0.0 count as different, while two NaNs with the
  // same bits count as equal.
  std::size_t n = 0;
  for (std::size_t i = from; i < to; ++i) n += std::memcmp(&a[i], &b[i], sizeof(float)) != 0;
  return n;
}

// The largest jump between neighbouring samples, used as the measure of a click. The first step
// taken is from x[from] to x[from + 1], so a range of fewer than two frames gives 0.
double largestStep(const std::vector<float>& x, std::size_t from, std::size_t to) {
  double step = 0.0;
  for (std::size_t i = from + 1; i < to; ++i) {
    step = std::max(step, std::fabs(static_cast<double>(x[i]) - x[i - 1]));
  }
  return step;
}

// Makes three renderings of the same tones: always on, always bypassed, and one instance switched
// off at 12000 and on again at 26000. Outside the two fade windows the switched one must equal the
// matching reference bit for bit; inside them its steps are limited by those of the references.
TEST(Lv2Bypass, OffIsTheDryInputInTimeAndTheSwitchFadesWithoutAClick) {
  World world;
  constexpr std::size_t kFrames = 40000, kOff = 12000, kOn = 26000;
  // A fade is short: over within 20 ms.
  constexpr std::size_t kFadeBound = 960;
  for (const BypassCase& c : kBypassCases) {
    SCOPED_TRACE(c.plugin);
    const Audio in = tones(c.hertz, kFrames);
    Settings off = c.settings;
    off.push_back({"enabled", 0.0f});
    const Audio on = renderWith(world, c.plugin, c.settings, in);
    // Calls shorter than the latency too: the delayed dry signal spans calls.
    const Audio bypassed = renderWith(world, c.plugin, off, in, {3, 1, 5, 4096, 2, 700});
    Instance probe(world, world.plugin(c.plugin), 48000.0);
    const std::size_t lag =
        probe.has("latency") ? static_cast<std::size_t>(probe.get("latency")) : 0;

    Instance instance(world, world.plugin(c.plugin), 48000.0, 4096);
    for (const auto& s : c.settings) instance.set(s.first, s.second);
    instance.activate();
    const Audio switched = renderSwitching(instance, in, {{0, 1.0f}, {kOff, 0.0f}, {kOn, 1.0f}});

    for (std::size_t ch = 0; ch < on.size(); ++ch) {
      SCOPED_TRACE("output " + std::to_string(ch));
      // Bypassed throughout: the input, as late as the plug-in's output.
      const std::vector<float>& dry = in[c.dryInput[ch]];
      // The first `lag` frames must be zeros, as nothing has come through the delay yet. Testing i
      // < lag first also keeps the unsigned i - lag from wrapping round.
      std::size_t notDry = 0;
      for (std::size_t i = 0; i < kFrames; ++i) {
        const float expected = i < lag ? 0.0f : dry[i - lag];
        notDry += std::memcmp(&bypassed[ch][i], &expected, sizeof(float)) != 0;
      }
      EXPECT_EQ(notDry, 0u);
      // The settings make the plug-in's output far from the dry signal, so
      // that a switch without a fade would jump.
      double apart = 0.0;
      // Measured over the very frames in which the switch-off happens. If the two references were
      // alike there, the fade checks below would prove nothing.
      for (std::size_t i = kOff; i < kOff + kFadeBound; ++i) {
        apart = std::max(apart, std::fabs(static_cast<double>(on[ch][i]) - bypassed[ch][i]));
      }
      EXPECT_GT(apart, 0.05);

      EXPECT_EQ(differing(switched[ch], on[ch], 0, kOff), 0u) << "before the switch off";
      EXPECT_EQ(differing(switched[ch], bypassed[ch], kOff + kFadeBound, kOn), 0u) << "while off";
      // Bit equality after the return means that the processing state must end up as if the
      // plug-in had never been bypassed; one that froze or reset its state while off would differ
      // here.
      EXPECT_EQ(differing(switched[ch], on[ch], kOn + kFadeBound, kFrames), 0u) << "back on";
      EXPECT_GT(differing(switched[ch], on[ch], kOff, kOff + kFadeBound), 0u) << "no fade at all";
      for (std::size_t at : {kOff, kOn}) {
        SCOPED_TRACE("fade at " + std::to_string(at));
        // Starts one frame early so that the step from the last sample before the switch to the
        // first one after it is included; that is where an abrupt switch would jump.
        const std::size_t from = at - 1, to = at + kFadeBound;
        const double natural =
            std::max(largestStep(on[ch], from, to), largestStep(bypassed[ch], from, to));
        // The limit scales with the steep parts of the signals themselves. A 220 Hz tone of peak
        // 0.5 moves at most about 0.0144 per frame, which allows about 0.018. The extra quarter
        // leaves room for the slope of the fade, and the small constant for rounding when both
        // references are silent.
        EXPECT_LE(largestStep(switched[ch], from, to), 1.25 * natural + 1e-6);
      }
    }
  }
}

// --- the ducker's meter ---------------------------------------------------------

TEST(Lv2GainReduction, TheMeterShowsHowFarTheProgrammeIsDown) {
  // Checks the meter twice: against the loss of level measured between input and output, and
  // against the damping setting. The first catches a meter that repeats the setting while the
  // audio does something else.
  World world;
  struct Case {
    float damping;
    bool key;  // the key on (far above the threshold) or silent
  };
  const Case cases[] = {{-20.0f, true}, {-6.0f, true}, {-45.0f, true}, {-20.0f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("damping " + std::to_string(c.damping) + (c.key ? ", key on" : ", key off"));
    Instance instance(world, world.plugin("ducker"), 48000.0, 4096);
    instance.set("damping", c.damping);
    instance.set("fall", 10.0f);
    // A reduction is expected to be 0 or more, so a meter that run() never writes stays at -1 and
    // fails.
    instance.set("gain_reduction", -1.0f);
    instance.activate();
    const Audio in = tones({220.0, 220.0, c.key ? 500.0 : 0.0, c.key ? 500.0 : 0.0}, 24000);
    const Audio out = instance.render(in, {512});
    // The programme's level after the fall, against the meter.
    double inEnergy = 0.0, outEnergy = 0.0;
    // Skips the first 0.3 s to let the gain settle. The remaining 9600 frames are 0.2 s, exactly
    // 44 periods of 220 Hz, so the energy sums do not depend on where in a period they begin.
    for (std::size_t i = 14400; i < 24000; ++i) {
      inEnergy += static_cast<double>(in[0][i]) * in[0][i];
      outEnergy += static_cast<double>(out[0][i]) * out[0][i];
    }
    // Energies, hence 10 and not 20 times the logarithm, negated so that a reduction is positive.
    // With damping -20 the amplitude falls to 0.1 and the energy to 0.01, which gives 20. With the
    // key silent the ratio is 1 and the result 0.
    const double measured = -10.0 * std::log10(outEnergy / inEnergy);
    EXPECT_NEAR(instance.get("gain_reduction"), measured, 0.01);
    EXPECT_NEAR(instance.get("gain_reduction"), c.key ? -c.damping : 0.0f, 0.01);
  }
}

// --- presets ---------------------------------------------------------------------

class UridMap {
 public:
  // The C struct carries a pointer to this object as its handle, so a copy of a UridMap would
  // still map through the original. Storing the pointer before `ids` is constructed is fine, as
  // nothing is mapped until later.
  UridMap() : map{this, &UridMap::mapUri} {}
  LV2_URID_Map map;

 private:
  static LV2_URID mapUri(LV2_URID_Map_Handle handle, const char* uri) {
    auto* self = static_cast<UridMap*>(handle);
    auto found = self->ids.find(uri);
    // A URI must keep its number for as long as the map lives, because lilv compares the numbers
    // and not the strings.
    if (found != self->ids.end()) return found->second;
    // Adding 1 keeps 0 out of use, which LV2 reserves for a URI that could not be mapped. Entries
    // are never removed, so the growing size does not give a number twice.
    return self->ids[uri] = static_cast<LV2_URID>(self->ids.size() + 1);
  }
  std::map<std::string, LV2_URID> ids;
};

// The port values a preset sets, as lilv restores them.
std::map<std::string, float> presetValues(const World& world, const char* uri) {
  LilvNode* node = world.uri(uri);
  // Reads the data the preset's entry refers to into the world, and must come before the state is
  // built from it. The data stays loaded, which presetLabel() and presetComment() depend on.
  lilv_world_load_resource(world.world, node);
  UridMap urids;
  LilvState* state = lilv_state_new_from_world(world.world, &urids.map, node);
  lilv_node_free(node);
  std::map<std::string, float> values;
  // A preset that cannot be restored gives an empty map, which callers notice as missing symbols.
  if (state == nullptr) return values;
  // lilv takes a plain C function pointer, so the lambda captures nothing and reaches the result
  // map through the user pointer.
  lilv_state_emit_port_values(
      state,
      [](const char* symbol, void* user, const void* value, uint32_t size, uint32_t) {
        // Values of another size are left out, so a control stored that way turns up as missing.
        // The type number passed last is not looked at.
        if (size == sizeof(float)) {
          float v;
          // Copied bytewise because the untyped pointer promises no alignment for a float.
          std::memcpy(&v, value, sizeof v);
          (*static_cast<std::map<std::string, float>*>(user))[symbol] = v;
        }
      },
      &values);
  lilv_state_free(state);
  return values;
}

// Reads what the world has already loaded and loads nothing itself, so call presetValues() for the
// same URI first. Without a comment the result is empty.
std::string presetComment(const World& world, const char* uri) {
  LilvNode* node = world.uri(uri);
  LilvNode* comment = world.uri(LILV_NS_RDFS "comment");
  LilvNode* value = lilv_world_get(world.world, node, comment, nullptr);
  std::string result = text(value);
  lilv_node_free(value);
  lilv_node_free(comment);
  lilv_node_free(node);
  return result;
}

// Works like presetComment(), with the same need for the preset to be loaded beforehand.
std::string presetLabel(const World& world, const char* uri) {
  LilvNode* node = world.uri(uri);
  LilvNode* label = world.uri(LILV_NS_RDFS "label");
  LilvNode* value = lilv_world_get(world.world, node, label, nullptr);
  std::string result = text(value);
  lilv_node_free(value);
  lilv_node_free(label);
  lilv_node_free(node);
  return result;
}

TEST(Lv2Presets, EachPresetIsNamedCommentedAndSetsEveryControlWithinItsRange) {
  World world;
  for (const ExpectedPreset& e : kPresets) {
    SCOPED_TRACE(e.uri);
    // Comes first because it loads the preset into the world; the label and comment are looked up
    // there afterwards.
    const std::map<std::string, float> values = presetValues(world, e.uri);
    EXPECT_EQ(presetLabel(world, e.uri), e.label);
    const std::string comment = presetComment(world, e.uri);
    EXPECT_GT(comment.size(), 20u);
    EXPECT_EQ(comment.find('\n'), std::string::npos) << "one line";
    const LilvPlugin* plugin = world.plugin(e.plugin);
    ASSERT_NE(plugin, nullptr);
    LilvNode* input = world.uri(LV2_CORE__InputPort);
    LilvNode* control = world.uri(LV2_CORE__ControlPort);
    LilvNode* enabled = world.uri(LV2_CORE__enabled);
    LilvNode* designates = world.uri(LV2_CORE__designation);
    std::set<std::string> controls;
    for (uint32_t i = 0; i < lilv_plugin_get_num_ports(plugin); ++i) {
      const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
      // Keeps to the controls a user sets. Audio ports and output controls, such as the latency
      // and the gain-reduction meter, have no place in a preset.
      if (!lilv_port_is_a(plugin, port, input) || !lilv_port_is_a(plugin, port, control)) continue;
      const std::string symbol = text(lilv_port_get_symbol(plugin, port));
      // The enable port is recognised by its designation and not by its symbol. A port without a
      // designation may give null, which the next line allows for.
      LilvNodes* designation = lilv_port_get_value(plugin, port, designates);
      const bool isEnable = designation != nullptr && lilv_nodes_contains(designation, enabled);
      lilv_nodes_free(designation);
      // A preset never switches the plug-in off.
      if (isEnable) {
        EXPECT_EQ(values.count(symbol), 0u);
        continue;
      }
      controls.insert(symbol);
      // Stops the test when the symbol is missing, since values.at() below would throw.
      ASSERT_EQ(values.count(symbol), 1u) << symbol;
      LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
      // Hands out new nodes, freed below. Reading both limits relies on every control checked here
      // declaring a minimum and a maximum.
      lilv_port_get_range(plugin, port, &def, &min, &max);
      EXPECT_GE(values.at(symbol), lilv_node_as_float(min)) << symbol;
      EXPECT_LE(values.at(symbol), lilv_node_as_float(max)) << symbol;
      lilv_node_free(def);
      lilv_node_free(min);
      lilv_node_free(max);
    }
    // Each control was found among the values above, so equal counts mean the preset sets nothing
    // else, such as a misspelt symbol or an output port.
    EXPECT_EQ(values.size(), controls.size());
    lilv_node_free(designates);
    lilv_node_free(enabled);
    lilv_node_free(control);
    lilv_node_free(input);
  }
}

// What the names promise, as relations between the presets' values.
float valueOf(const World& world, const char* plugin, const char* label, const char* symbol) {
  // Both strings have to match, as the two wideners use the same labels. The contents are
  // compared, not the pointers.
  for (const ExpectedPreset& e : kPresets) {
    if (std::strcmp(e.plugin, plugin) == 0 && std::strcmp(e.label, label) == 0) {
      const auto values = presetValues(world, e.uri);
      const auto found = values.find(symbol);
      // NAN makes every comparison with it false, so a missing control or an unknown preset fails
      // the expectation instead of passing as some ordinary number.
      return found == values.end() ? NAN : found->second;
    }
  }
  return NAN;
}

TEST(Lv2Presets, TheValuesDoWhatTheNamesSay) {
  World world;
  for (const char* plugin : {"widener", "widener-mono"}) {
    SCOPED_TRACE(plugin);
    // Narrow below the unchanged image (0), then ever wider.
    EXPECT_LT(valueOf(world, plugin, "Narrow", "width"), 0.0f);
    EXPECT_GT(valueOf(world, plugin, "Wide", "width"), 0.0f);
    EXPECT_GT(valueOf(world, plugin, "Extra wide", "width"),
              valueOf(world, plugin, "Wide", "width"));
  }
  // Every strength above the amount below which the signal passes dry.
  EXPECT_GT(valueOf(world, "spatializer", "Light", "amount"), 10.0f);
  // Together with the check before and the one after, this forms the chain 10 < Light < Medium <
  // Strong.
  EXPECT_GT(valueOf(world, "spatializer", "Medium", "amount"),
            valueOf(world, "spatializer", "Light", "amount"));
  EXPECT_GT(valueOf(world, "spatializer", "Strong", "amount"),
            valueOf(world, "spatializer", "Medium", "amount"));
  // The gentle one lowers least and moves slowest, the fast one moves
  // fastest; the voice-over mixes the voice (the key) in.
  const char* ducker = "ducker";
  const char* labels[] = {"Voice over music", "Podcast: gentle", "Broadcast: fast"};
  for (const char* label : labels) {
    SCOPED_TRACE(label);
    EXPECT_LT(valueOf(world, ducker, label, "damping"), 0.0f);
    // The preset serving as the yardstick is left out, since no value is strictly less than
    // itself. Damping is negative, so a lower value means a deeper reduction.
    if (std::strcmp(label, "Podcast: gentle") != 0) {
      EXPECT_LT(valueOf(world, ducker, label, "damping"),
                valueOf(world, ducker, "Podcast: gentle", "damping"));
      EXPECT_LT(valueOf(world, ducker, label, "rise"),
                valueOf(world, ducker, "Podcast: gentle", "rise"));
    }
    // Here the fast preset is the yardstick: larger fall and rise values mean slower movement, so
    // the other two must lie above it in both.
    if (std::strcmp(label, "Broadcast: fast") != 0) {
      EXPECT_GT(valueOf(world, ducker, label, "fall"),
                valueOf(world, ducker, "Broadcast: fast", "fall"));
      EXPECT_GT(valueOf(world, ducker, label, "rise"),
                valueOf(world, ducker, "Broadcast: fast", "rise"));
    }
  }
  // Exact comparison is fine here, as 1 and 0 have exact float representations.
  EXPECT_EQ(valueOf(world, ducker, "Voice over music", "mix"), 1.0f);
  EXPECT_EQ(valueOf(world, ducker, "Broadcast: fast", "mix"), 0.0f);
}

}  // namespace
