// The LV2 tests' host on lilv: loads the bundles of this build tree
// (LV2_BUNDLE_DIR), instantiates a plug-in with a URID map and, when asked,
// the block bound in the options feature, and runs it over channel buffers
// in a schedule of call sizes.
#pragma once

#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace lv2test {

// Wraps lilv for tests: a world finds plug-ins by short name, an instance wires one up, and a
// generator makes repeatable input. A test gets a plug-in pointer from the world, constructs an
// instance from both, checks ok(), then activates, sets controls and renders. Control values live
// in the instance and stay connected from construction on, while audio ports are connected anew
// for each run call.
constexpr const char* kNamespace = "urn:audio-effect-modules:lv2:";

// One world holding only the bundles of the build tree.
class World {
 public:
  World() : world(lilv_world_new()) {
    for (const char* bundle : {"ducker", "widener", "widener_mono", "spatializer"}) {
      // The closing slash matters: lilv takes a bundle URI to be a directory and resolves its
      // manifest against it.
      const std::string path = std::string("file://") + LV2_BUNDLE_DIR + "/" + bundle + ".lv2/";
      LilvNode* node = lilv_new_uri(world, path.c_str());
      lilv_world_load_bundle(world, node);
      lilv_node_free(node);
    }
  }
  ~World() { lilv_world_free(world); }
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // The result is null when no loaded bundle has this URI; otherwise it belongs to the world and
  // must not be freed.
  const LilvPlugin* plugin(const std::string& name) const {
    LilvNode* uri = lilv_new_uri(world, (std::string(kNamespace) + name).c_str());
    const LilvPlugin* p = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    lilv_node_free(uri);
    return p;
  }
  // The caller owns the returned node and releases it with lilv_node_free.
  LilvNode* uri(const char* text) const { return lilv_new_uri(world, text); }

  LilvWorld* world;
};

class UridMap {
 public:
  // The map carries this object's address as its handle, so a copied UridMap would still hand out
  // the original's ids.
  UridMap() : map{this, &UridMap::mapUri} {}
  LV2_URID id(const char* uri) { return mapUri(this, uri); }
  LV2_URID_Map map;

 private:
  static LV2_URID mapUri(LV2_URID_Map_Handle handle, const char* uri) {
    auto* self = static_cast<UridMap*>(handle);
    auto found = self->ids.find(uri);
    if (found != self->ids.end()) return found->second;
    // Ids start at 1 because LV2 reserves 0 for "no URID". Entries are never removed, so the size
    // gives a fresh id: with two URIs stored, the third gets 3.
    const LV2_URID id = static_cast<LV2_URID>(self->ids.size() + 1);
    self->ids[uri] = id;
    return id;
  }
  std::map<std::string, LV2_URID> ids;
};

// One instance; audio ports in index order, control ports by symbol.
class Instance {
 public:
  // maxBlock > 0 is announced as bufsz:maxBlockLength.
  Instance(const World& world, const LilvPlugin* plugin, double rate, int32_t maxBlock = 0)
      : plugin(plugin), maxBlock(maxBlock) {
    mapFeature = {LV2_URID__map, &urids.map};
    if (maxBlock > 0) {
      // The option stores a pointer, not a value, so it has to name the member; the constructor
      // parameter of the same name is gone after construction.
      options.push_back({LV2_OPTIONS_INSTANCE, 0, urids.id(LV2_BUF_SIZE__maxBlockLength),
                         sizeof(int32_t), urids.id(LV2_ATOM__Int), &this->maxBlock});
    }
    // A zeroed entry ends the list. It is pushed before data() is taken below, since a later
    // push_back could move the array.
    options.push_back({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});
    optionsFeature = {LV2_OPTIONS__options, options.data()};
    features = {&mapFeature, &optionsFeature, nullptr};
    instance = lilv_plugin_instantiate(plugin, rate, features.data());
    if (instance == nullptr) return;
    LilvNode* audio = world.uri(LV2_CORE__AudioPort);
    LilvNode* input = world.uri(LV2_CORE__InputPort);
    const uint32_t count = lilv_plugin_get_num_ports(plugin);
    // Sized once, before any port is connected: the plug-in keeps the addresses of these elements,
    // and a resize would leave them dangling.
    controls.assign(count, 0.0f);
    std::vector<float> minimum(count), maximum(count), defaults(count);
    lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), defaults.data());
    for (uint32_t i = 0; i < count; ++i) {
      const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
      if (lilv_port_is_a(plugin, port, audio)) {
        (lilv_port_is_a(plugin, port, input) ? audioIn : audioOut).push_back(i);
      } else {
        controls[i] = defaults[i];
        symbols[lilv_node_as_string(lilv_port_get_symbol(plugin, port))] = i;
        lilv_instance_connect_port(instance, i, &controls[i]);
      }
    }
    lilv_node_free(audio);
    lilv_node_free(input);
  }
  // The instance is freed while the members still exist, so the features and control values
  // outlive the plug-in that points at them.
  ~Instance() {
    if (instance != nullptr) lilv_instance_free(instance);
  }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  bool ok() const { return instance != nullptr; }

  void set(const std::string& symbol, float value) {
    // ASSERT returns from this function on an unknown symbol, so nothing is written.
    ASSERT_EQ(symbols.count(symbol), 1u) << symbol;
    controls[symbols[symbol]] = value;
  }
  float get(const std::string& symbol) {
    EXPECT_EQ(symbols.count(symbol), 1u) << symbol;
    return controls[symbols[symbol]];
  }
  bool has(const std::string& symbol) const { return symbols.count(symbol) == 1; }
  void activate() { lilv_instance_activate(instance); }
  void deactivate() { lilv_instance_deactivate(instance); }

  // Runs the whole of `in` (one vector per audio input) in calls that cycle
  // through `schedule`; returns one vector per audio output.
  std::vector<std::vector<float>> render(const std::vector<std::vector<float>>& in,
                                         const std::vector<uint32_t>& schedule) {
    const std::size_t frames = in.empty() ? 0 : in[0].size();
    std::vector<std::vector<float>> out(audioOut.size(), std::vector<float>(frames));
    // Ports take non-const pointers, so the plug-in is given a copy and the caller's input stays
    // untouched.
    std::vector<std::vector<float>> inCopy = in;
    std::size_t step = 0;
    for (std::size_t done = 0; done < frames;) {
      // The last call is cut to what remains: 10 frames with schedule {4, 3} run as 4, 3, 3. The
      // schedule needs at least one non-zero entry to make progress.
      const std::size_t n = std::min<std::size_t>(schedule[step++ % schedule.size()], frames - done);
      for (std::size_t c = 0; c < audioIn.size(); ++c) {
        lilv_instance_connect_port(instance, audioIn[c], inCopy[c].data() + done);
      }
      for (std::size_t c = 0; c < audioOut.size(); ++c) {
        lilv_instance_connect_port(instance, audioOut[c], out[c].data() + done);
      }
      lilv_instance_run(instance, static_cast<uint32_t>(n));
      done += n;
    }
    return out;
  }

  const LilvPlugin* plugin;
  LilvInstance* instance = nullptr;
  std::vector<uint32_t> audioIn, audioOut;

 private:
  int32_t maxBlock;
  UridMap urids;
  LV2_Feature mapFeature;
  LV2_Feature optionsFeature;
  std::vector<LV2_Options_Option> options;
  std::vector<const LV2_Feature*> features;
  std::vector<float> controls;
  std::map<std::string, uint32_t> symbols;
};

// Deterministic noise of amplitude `level`, silent in every other stretch
// of `gate` frames when `gate` is not 0 (bursts for the ducker's key).
inline std::vector<float> noise(std::size_t frames, uint32_t seed, float level,
                                std::size_t gate = 0) {
  std::vector<float> samples(frames);
  uint32_t state = seed;
  for (std::size_t i = 0; i < frames; ++i) {
    state = state * 1664525u + 1013904223u;
    // The top 24 bits fit a float exactly and map to -1 up to just under 1, before scaling by
    // level.
    const float value = (static_cast<float>(state >> 8) / 8388608.0f - 1.0f) * level;
    // The generator advances through silent frames too, so gating leaves the audible samples
    // unchanged. With gate 4, frames 0-3 sound, 4-7 are silent and 8-11 sound again.
    samples[i] = gate != 0 && (i / gate) % 2 == 1 ? 0.0f : value;
  }
  return samples;
}

}  // namespace lv2test
