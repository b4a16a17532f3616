// lv2render: a small LV2 host on lilv, for the tests and the benchmark.
//
//   lv2render process URI --in FILE [--in FILE]... --out FILE [--preset URI]
//             [--set SYMBOL=VALUE]... [--schedule N,N,...] [--max-block N]
//     Renders the input files through the plug-in: their channels, in
//     order, fill the plug-in's audio inputs (one file per port group, such
//     as a programme and its key, or one file for all). The calls cycle
//     through the schedule's sizes (default 1024 frames); --max-block is the
//     block bound announced through the options feature (default: none).
//     Control ports take their defaults, then the preset's values (as lilv
//     restores the preset), then the --set values. The output is 32-bit
//     float at the input's rate.
//
//   lv2render presets URI
//     Lists the plug-in's presets, one a line: the preset's URI, its label
//     and its port values (SYMBOL=VALUE, space-separated), tab-separated.
//
//   lv2render noise --out FILE --channels N --frames N [--rate HZ]
//             [--seed N] [--level L] [--gate N]
//     Writes deterministic noise (32-bit float), each channel from its own
//     seed; with --gate, silent in every other stretch of N frames.
//
//   lv2render merge --out FILE IN...
//     Writes the channels of the input files, in order, as one file (for a
//     host such as lv2apply that reads all inputs from one file).
//
//   lv2render bench [--block N]... [--seconds S] [--set URI:SYMBOL=VALUE]...
//             [--bs2b] [--ladspa FILE:LABEL]... URI...
//     Times run() of each plug-in at 44.1 kHz on noise, per block size (32,
//     256 and 2048 unless given): ns per frame, the median of 9 rounds taken
//     in passes over all plug-ins in turn.
//     Every audio input gets its own noise; atom ports get empty sequences.
//     --bs2b times libbs2b's crossfeed (not a plug-in) in the same loop;
//     --ladspa a LADSPA plug-in (the one of that label in that library) the
//     same way as the LV2 ones, its controls at their defaults.
//
// Plug-ins are found on LV2_PATH (or the system's LV2 folders). Errors end
// with a one-line message and exit status 1; a bad command line gives 2.
#include <bs2b/bs2b.h>
#include <dlfcn.h>
#include <ladspa.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/presets/presets.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/core/wav_file.h"

namespace {

// --- URID map -----------------------------------------------------------

struct UridMap {
  // The two members are the two directions of one table: ids finds the number of a URI, names
  // finds the URI of a number. Both grow together in map(), and an entry once made is not removed
  // or renumbered, so an ID keeps its meaning for the life of the table.
  std::map<std::string, LV2_URID> ids;
  std::vector<std::string> names;
  static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri) {
    UridMap* self = static_cast<UridMap*>(handle);
    auto found = self->ids.find(uri);
    if (found != self->ids.end()) return found->second;
    self->names.push_back(uri);
    // The ID is the length of names after the push, so numbering starts at 1: the first URI gets 1
    // and is stored at names[0], the second gets 2 at names[1]. Zero is left free because LV2
    // reserves it as "no URID".
    const LV2_URID id = static_cast<LV2_URID>(self->names.size());
    self->ids[uri] = id;
    return id;
  }
  static const char* unmap(LV2_URID_Unmap_Handle handle, LV2_URID id) {
    UridMap* self = static_cast<UridMap*>(handle);
    // IDs are one above their index, hence the id - 1. Zero or a number not yet handed out gives
    // null instead of reading outside the vector.
    return id >= 1 && id <= self->names.size() ? self->names[id - 1].c_str() : nullptr;
  }
};

// Ends the process through std::exit, so the destructors of the caller's local objects do not run
// and nothing after the call is reached. Callers rely on this: they use a pointer right after the
// null check that calls fail(). Status 2 marks a bad command line, 1 any other error.
[[noreturn]] void fail(const std::string& why, int status = 1) {
  std::fprintf(stderr, "lv2render: %s\n", why.c_str());
  std::exit(status);
}

// --- one instance with every port connected -----------------------------------

constexpr uint32_t kAtomCapacity = 8192;

// Owns one plug-in instance and the memory behind its control and atom ports; the audio buffers
// belong to the caller. The order of calls is instantiate(), connectAudio() for the audio ports,
// activate(), any number of run() calls, deactivate(). The features and ports hold addresses of
// members, so a Host has to stay where it was built, and the world has to outlive it.
class Host {
 public:
  explicit Host(LilvWorld* world) : world_(world) {
    // The features point at map_ and unmap_, and those in turn at urids_. Only addresses are taken
    // here, so it does not matter that map_ and unmap_ are filled two lines later; both are
    // complete before instantiate() passes the features on.
    mapFeature_ = {LV2_URID__map, &map_};
    unmapFeature_ = {LV2_URID__unmap, &unmap_};
    map_ = {&urids_, UridMap::map};
    unmap_ = {&urids_, UridMap::unmap};
  }

  // Instantiates `uri` at `rate`; maxBlock > 0 is announced as the block
  // bound. Control ports take their defaults, then `settings`.
  void instantiate(const std::string& uri, double rate, int32_t maxBlock,
                   const std::map<std::string, float>& settings) {
    LilvNode* node = lilv_new_uri(world_, uri.c_str());
    const LilvPlugins* all = lilv_world_get_all_plugins(world_);
    plugin_ = lilv_plugins_get_by_uri(all, node);
    lilv_node_free(node);
    if (plugin_ == nullptr) fail("no plug-in " + uri + " on LV2_PATH");
    uri_ = uri;

    // The bound is kept in a member because the option below stores its address, not its value;
    // the parameter would be gone when instantiate() returns.
    maxBlock_ = maxBlock;
    options_.clear();
    if (maxBlock_ > 0) {
      options_.push_back({LV2_OPTIONS_INSTANCE, 0, map(LV2_BUF_SIZE__maxBlockLength),
                          sizeof(int32_t), map(LV2_ATOM__Int), &maxBlock_});
    }
    // An option with key 0 and a null value ends the array, as the LV2 options extension requires.
    // It is added even without a block bound, so the plug-in then sees an empty list. It must be
    // the last push before options_.data() is taken, since a later one could move the array.
    options_.push_back({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});
    optionsFeature_ = {LV2_OPTIONS__options, options_.data()};
    // The feature list is an array of pointers closed by a null, as LV2 expects. It is a member
    // like the features themselves, so the pointers passed to the plug-in remain valid as long as
    // the Host.
    features_ = {&mapFeature_, &unmapFeature_, &optionsFeature_, nullptr};

    instance_ = lilv_plugin_instantiate(plugin_, rate, features_.data());
    if (instance_ == nullptr) fail(uri + ": the plug-in could not be instantiated");

    LilvNode* audio = lilv_new_uri(world_, LV2_CORE__AudioPort);
    LilvNode* control = lilv_new_uri(world_, LV2_CORE__ControlPort);
    LilvNode* input = lilv_new_uri(world_, LV2_CORE__InputPort);
    LilvNode* atom = lilv_new_uri(world_, LV2_ATOM__AtomPort);
    LilvNode* optional = lilv_new_uri(world_, LV2_CORE__connectionOptional);
    const uint32_t count = lilv_plugin_get_num_ports(plugin_);
    // Both vectors get their full length before the loop, with one slot per port index. The loop
    // hands out addresses of their elements, so neither may be resized while the instance lives.
    controls_.assign(count, 0.0f);
    atoms_.assign(count, std::vector<uint8_t>());
    std::vector<float> minimum(count), maximum(count), defaults(count);
    lilv_plugin_get_port_ranges_float(plugin_, minimum.data(), maximum.data(), defaults.data());
    for (uint32_t i = 0; i < count; ++i) {
      const LilvPort* port = lilv_plugin_get_port_by_index(plugin_, i);
      const bool isInput = lilv_port_is_a(plugin_, port, input);
      const std::string symbol =
          lilv_node_as_string(lilv_port_get_symbol(plugin_, port));
      // Audio ports are only listed here, in port order; their buffers come later through
      // connectAudio(). That order is what decides which file channel or noise buffer reaches
      // which port.
      if (lilv_port_is_a(plugin_, port, audio)) {
        (isInput ? audioIn_ : audioOut_).push_back(i);
      } else if (lilv_port_is_a(plugin_, port, control)) {
        // lilv reports NaN for a port that declares no default; such a port starts at 0. The port
        // is connected to its slot in controls_ once, so set() changes what the plug-in reads by
        // writing the slot, with no new connection.
        controls_[i] = std::isnan(defaults[i]) ? 0.0f : defaults[i];
        symbols_[symbol] = i;
        lilv_instance_connect_port(instance_, i, &controls_[i]);
      } else if (lilv_port_is_a(plugin_, port, atom)) {
        atoms_[i].assign(kAtomCapacity, 0);
        (isInput ? atomIn_ : atomOut_).push_back(i);
        lilv_instance_connect_port(instance_, i, atoms_[i].data());
      } else if (!lilv_port_has_property(plugin_, port, optional)) {
        fail(uri + ": port " + symbol + " is of a kind this host does not serve");
      }
    }
    lilv_node_free(audio);
    lilv_node_free(control);
    lilv_node_free(input);
    lilv_node_free(atom);
    lilv_node_free(optional);
    // The settings come last for two reasons: set() looks symbols up in symbols_, which the loop
    // has just filled, and its values have to replace the defaults written there. An unknown
    // symbol ends the program.
    for (const auto& s : settings) set(s.first, s.second);
  }

  void set(const std::string& symbol, float value) {
    auto found = symbols_.find(symbol);
    if (found == symbols_.end()) fail(uri_ + ": no control port " + symbol);
    // Takes effect at the next run(), because the plug-in is connected to this very float. The
    // value is stored as given, without a check against the port's range.
    controls_[found->second] = value;
  }

  const std::vector<uint32_t>& audioInputs() const { return audioIn_; }
  const std::vector<uint32_t>& audioOutputs() const { return audioOut_; }

  void connectAudio(uint32_t port, float* data) { lilv_instance_connect_port(instance_, port, data); }
  void activate() { lilv_instance_activate(instance_); }
  void deactivate() { lilv_instance_deactivate(instance_); }

  void run(uint32_t frames) {
    // Empty input sequences; output sequences offer their whole capacity.
    for (uint32_t i : atomIn_) {
      auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(atoms_[i].data());
      // An atom's size leaves out its own header. A sequence without events therefore has the size
      // of its body alone, the 8 bytes of unit and pad. The header is written anew before each
      // run.
      seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
      seq->atom.type = map(LV2_ATOM__Sequence);
      seq->body.unit = 0;
      seq->body.pad = 0;
    }
    for (uint32_t i : atomOut_) {
      auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(atoms_[i].data());
      // The capacity offered is what remains after the atom header: 8192 - 8 = 8184 bytes. The
      // plug-in replaces size and type with those of the sequence it writes, so both have to be
      // restored before each run, or the next call would see the last output's size as its room.
      seq->atom.size = kAtomCapacity - sizeof(LV2_Atom);
      seq->atom.type = map(LV2_ATOM__Chunk);
    }
    lilv_instance_run(instance_, frames);
  }

  ~Host() {
    if (instance_ != nullptr) lilv_instance_free(instance_);
  }

 private:
  LV2_URID map(const char* uri) { return UridMap::map(&urids_, uri); }

  LilvWorld* world_;
  const LilvPlugin* plugin_ = nullptr;
  // Null until instantiate() succeeds, which the destructor tests; a Host that was never
  // instantiated has nothing to free.
  LilvInstance* instance_ = nullptr;
  std::string uri_;
  UridMap urids_;
  LV2_URID_Map map_;
  LV2_URID_Unmap unmap_;
  LV2_Feature mapFeature_;
  LV2_Feature unmapFeature_;
  LV2_Feature optionsFeature_;
  int32_t maxBlock_ = 0;
  std::vector<LV2_Options_Option> options_;
  std::vector<const LV2_Feature*> features_;
  std::vector<float> controls_;
  std::vector<std::vector<uint8_t>> atoms_;
  std::map<std::string, uint32_t> symbols_;
  std::vector<uint32_t> audioIn_, audioOut_, atomIn_, atomOut_;
};

// The port values of a preset, by symbol, as lilv restores them.
std::map<std::string, float> presetValues(LilvWorld* world, const std::string& uri) {
  LilvNode* node = lilv_new_uri(world, uri.c_str());
  // Loading all bundles reads their manifests, while a preset's port values usually sit in a file
  // the manifest refers to. This call reads that file into the world, so that the state built
  // below finds them.
  lilv_world_load_resource(world, node);
  UridMap urids;
  LV2_URID_Map map = {&urids, UridMap::map};
  LilvState* state = lilv_state_new_from_world(world, &map, node);
  lilv_node_free(node);
  if (state == nullptr) fail("no preset " + uri + " on LV2_PATH");
  std::map<std::string, float> values;
  bool typed = true;
  // The callback is a C function pointer, so its lambda cannot capture anything. This struct
  // carries the two targets through lilv's user pointer instead.
  struct Sink {
    std::map<std::string, float>* values;
    bool* typed;
  } sink = {&values, &typed};
  lilv_state_emit_port_values(
      state,
      [](const char* symbol, void* user, const void* value, uint32_t size, uint32_t) {
        Sink* out = static_cast<Sink*>(user);
        // A value of another size is not copied; it only clears the flag. The error is raised
        // after the state has been walked and freed, and then none of the values are used.
        if (size != sizeof(float)) {
          *out->typed = false;
          return;
        }
        float v = 0.0f;
        // Copied by bytes because the value arrives as an untyped pointer, which need not be
        // aligned for a float.
        std::memcpy(&v, value, sizeof v);
        (*out->values)[symbol] = v;
      },
      &sink);
  lilv_state_free(state);
  if (!typed) fail(uri + ": a port value that is not a float");
  return values;
}

bool parseFloat(const std::string& text, float& value) {
  char* end = nullptr;
  value = std::strtof(text.c_str(), &end);
  // The whole text has to be a number: "1.5" passes, "1.5dB" fails because strtof stops at the d.
  // An empty text needs its own test, since there the end pointer also rests on the final zero.
  // The output is written even when the result is false.
  return !text.empty() && end != nullptr && *end == '\0';
}

bool parseCount(const std::string& text, int64_t lowest, int64_t highest, int64_t& value) {
  char* end = nullptr;
  value = std::strtoll(text.c_str(), &end, 10);
  // Base 10 only, with both bounds included. A number too large for the type is clamped by strtoll
  // to its limit, which then falls outside the ranges used in this program and is refused.
  return !text.empty() && *end == '\0' && value >= lowest && value <= highest;
}

// --- presets --------------------------------------------------------------

int listPresets(LilvWorld* world, const std::vector<std::string>& args) {
  if (args.size() != 1) fail("presets needs one plug-in URI", 2);
  LilvNode* uri = lilv_new_uri(world, args[0].c_str());
  const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
  lilv_node_free(uri);
  if (plugin == nullptr) fail("no plug-in " + args[0] + " on LV2_PATH");
  LilvNode* presetClass = lilv_new_uri(world, LV2_PRESETS__Preset);
  LilvNode* label = lilv_new_uri(world, LILV_NS_RDFS "label");
  LilvNodes* presets = lilv_plugin_get_related(plugin, presetClass);
  LILV_FOREACH(nodes, i, presets) {
    const LilvNode* preset = lilv_nodes_get(presets, i);
    // The label, like the port values, may be in the preset's own file, so the resource is loaded
    // before the label is asked for. A preset without a label still gets its line, with an empty
    // second column.
    lilv_world_load_resource(world, preset);
    LilvNode* name = lilv_world_get(world, preset, label, nullptr);
    std::printf("%s\t%s\t", lilv_node_as_string(preset),
                name != nullptr ? lilv_node_as_string(name) : "");
    lilv_node_free(name);
    const char* separator = "";
    for (const auto& v : presetValues(world, lilv_node_as_string(preset))) {
      // Nine significant digits are enough to bring a float back bit for bit, so the printed
      // values can be passed to --set without loss. They appear in the alphabetical order of the
      // symbols, as the map sorts them.
      std::printf("%s%s=%.9g", separator, v.first.c_str(), static_cast<double>(v.second));
      separator = " ";
    }
    std::printf("\n");
  }
  lilv_nodes_free(presets);
  lilv_node_free(label);
  lilv_node_free(presetClass);
  return 0;
}

// --- process --------------------------------------------------------------

int process(LilvWorld* world, const std::vector<std::string>& args) {
  std::string uri, outPath;
  std::vector<std::string> inPaths;
  std::map<std::string, float> settings;
  std::string preset;
  std::vector<uint32_t> schedule;
  int32_t maxBlock = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Returns the argument after the option and moves i onto it, so the loop's own increment then
    // steps past the value. The name in a stays valid, since args does not change.
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) fail(a + " needs a value", 2);
      return args[++i];
    };
    if (a == "--in") {
      inPaths.push_back(value());
    } else if (a == "--out") {
      outPath = value();
    } else if (a == "--preset") {
      preset = value();
    } else if (a == "--set") {
      const std::string s = value();
      const std::size_t eq = s.find('=');
      float v = 0.0f;
      if (eq == std::string::npos || !parseFloat(s.substr(eq + 1), v)) {
        fail("bad value for --set: " + s + " (SYMBOL=VALUE)", 2);
      }
      // Repeating a symbol keeps the last value. Whether the symbol exists is not known yet;
      // Host::set() finds out once the plug-in's ports have been read.
      settings[s.substr(0, eq)] = v;
    } else if (a == "--schedule") {
      std::string list = value();
      std::size_t start = 0;
      // The test is <= so that a trailing comma yields one more, empty item, which parseCount
      // refuses. For "64,1" the first pass takes "64" and sets start to 3; the second finds no
      // comma, takes "1" up to the size 4, and sets start to 5, which ends the loop.
      while (start <= list.size()) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        int64_t n = 0;
        if (!parseCount(list.substr(start, comma - start), 1, 1 << 20, n)) {
          fail("bad value for --schedule: " + list + " (frames from 1, comma-separated)", 2);
        }
        schedule.push_back(static_cast<uint32_t>(n));
        start = comma + 1;
      }
    } else if (a == "--max-block") {
      int64_t n = 0;
      if (!parseCount(value(), 1, 1 << 20, n)) fail("bad value for --max-block", 2);
      maxBlock = static_cast<int32_t>(n);
    } else if (!a.empty() && a[0] == '-') {
      fail("unknown option: " + a, 2);
    } else if (uri.empty()) {
      uri = a;
    } else {
      fail("one plug-in URI only", 2);
    }
  }
  if (uri.empty() || inPaths.empty() || outPath.empty()) {
    fail("process needs a URI, --in FILE and --out FILE", 2);
  }
  if (schedule.empty()) schedule.push_back(1024);

  std::vector<std::unique_ptr<WavReader>> readers;
  uint32_t frames = 0;
  int32_t channels = 0;
  for (const std::string& path : inPaths) {
    readers.push_back(std::make_unique<WavReader>());
    if (!readers.back()->open(path)) fail(path + ": " + readers.back()->error());
    if (readers.back()->format().sampleRate != readers[0]->format().sampleRate) {
      fail(path + ": its rate differs from that of " + inPaths[0]);
    }
    // The longest file sets the length of the render, and the channel counts add up over the
    // files. Shorter files are filled up with silence in the loop below.
    frames = std::max(frames, readers.back()->frames());
    channels += readers.back()->format().channels;
  }
  const uint32_t rate = readers[0]->format().sampleRate;

  if (!preset.empty()) {
    std::map<std::string, float> values = presetValues(world, preset);
    // The command line is laid over the preset: with gain=3 in the preset and --set gain=6 the
    // result is 6, and symbols named on one side only are kept. The merged map goes to
    // instantiate(), which lays it over the port defaults.
    for (const auto& s : settings) values[s.first] = s.second;
    settings = values;
  }
  Host host(world);
  host.instantiate(uri, rate, maxBlock, settings);
  if (static_cast<int32_t>(host.audioInputs().size()) != channels) {
    fail("the plug-in has " + std::to_string(host.audioInputs().size()) +
         " audio inputs, the files supply " + std::to_string(channels) + " channels");
  }
  // Buffers are sized for the largest call of the schedule, and no call exceeds it. They can thus
  // be connected once and stay in place, and a shorter call uses just their beginning.
  const uint32_t largest = *std::max_element(schedule.begin(), schedule.end());
  std::vector<std::vector<float>> in(channels, std::vector<float>(largest));
  std::vector<std::vector<float>> out(host.audioOutputs().size(), std::vector<float>(largest));
  for (std::size_t c = 0; c < in.size(); ++c) host.connectAudio(host.audioInputs()[c], in[c].data());
  for (std::size_t c = 0; c < out.size(); ++c) {
    host.connectAudio(host.audioOutputs()[c], out[c].data());
  }

  WavWriter writer;
  // The output is written under a temporary name and renamed after finish() has succeeded. A run
  // that fails midway leaves whatever stood at the output path as it was, and a half-written file
  // never bears the final name.
  const std::string temporary = outPath + ".part";
  if (!writer.open(temporary, static_cast<int32_t>(out.size()), rate, SampleEncoding::kFloat32)) {
    fail(outPath + ": " + writer.error());
  }
  host.activate();
  std::size_t step = 0;
  for (uint32_t done = 0; done < frames;) {
    // The schedule repeats until the input is used up, and the last call is cut to what remains.
    // With a schedule of 100,7 and 250 frames the calls are 100, 7, 100, 7 and 36. Schedule
    // entries are at least 1, so every pass advances.
    const uint32_t n = std::min(schedule[step++ % schedule.size()], frames - done);
    std::size_t c = 0;
    for (auto& reader : readers) {
      std::vector<float*> pointers;
      // c is the plug-in input that takes this file's first channel. With two stereo files the
      // first fills inputs 0 and 1, then c becomes 2 and the second fills inputs 2 and 3. The
      // channel check above keeps c + k within in.
      for (int32_t k = 0; k < reader->format().channels; ++k) pointers.push_back(in[c + k].data());
      uint32_t got = 0;
      if (!reader->read(pointers.data(), n, got)) fail(reader->error());
      // Past the end of a file the buffer would still hold samples of the previous call, so the
      // part that was not read is cleared.
      for (float* p : pointers) std::fill(p + got, p + n, 0.0f);
      c += static_cast<std::size_t>(reader->format().channels);
    }
    host.run(n);
    std::vector<const float*> pointers;
    for (auto& o : out) pointers.push_back(o.data());
    if (!writer.write(pointers.data(), n)) fail(outPath + ": " + writer.error());
    done += n;
  }
  host.deactivate();
  if (!writer.finish()) fail(outPath + ": " + writer.error());
  if (std::rename(temporary.c_str(), outPath.c_str()) != 0) fail(outPath + ": cannot write");
  return 0;
}

// --- noise ----------------------------------------------------------------

std::vector<float> noise(uint32_t frames, uint32_t seed, float level = 0.25f, uint32_t gate = 0);

int writeNoise(const std::vector<std::string>& args) {
  std::string outPath;
  // Zero channels or frames stands for "not given": parseCount accepts these two from 1 up, so the
  // check after the loop can tell. The seed's upper limit is the largest 32-bit value, which lets
  // it be cast to uint32_t unchanged.
  int64_t channels = 0, frames = 0, rate = 44100, seed = 1, gate = 0;
  float level = 0.25f;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) fail(a + " needs a value", 2);
      return args[++i];
    };
    bool ok = true;
    if (a == "--out") {
      outPath = value();
    } else if (a == "--channels") {
      ok = parseCount(value(), 1, 64, channels);
    } else if (a == "--frames") {
      ok = parseCount(value(), 1, 1 << 26, frames);
    } else if (a == "--rate") {
      ok = parseCount(value(), 1, 1 << 22, rate);
    } else if (a == "--seed") {
      ok = parseCount(value(), 0, 0xffffffffll, seed);
    } else if (a == "--gate") {
      ok = parseCount(value(), 0, 1 << 26, gate);
    } else if (a == "--level") {
      ok = parseFloat(value(), level);
    } else {
      fail("unknown option: " + a, 2);
    }
    if (!ok) fail("bad value for " + a, 2);
  }
  if (outPath.empty() || channels == 0 || frames == 0) {
    fail("noise needs --out, --channels and --frames", 2);
  }
  std::vector<std::vector<float>> data;
  std::vector<const float*> pointers;
  for (int64_t c = 0; c < channels; ++c) {
    // Channels differ by their seed alone: from seed 1, channel 0 uses 1, channel 1 uses 7920 and
    // channel 2 uses 15839. The sum is unsigned and wraps on overflow, so every seed is usable.
    data.push_back(noise(static_cast<uint32_t>(frames),
                         static_cast<uint32_t>(seed) + 7919u * static_cast<uint32_t>(c), level,
                         static_cast<uint32_t>(gate)));
  }
  for (auto& d : data) pointers.push_back(d.data());
  WavWriter writer;
  // The three steps run in order and stop at the first that fails, so error() speaks of that step.
  // finish() belongs to the test because a file counts as written only once it has succeeded.
  if (!writer.open(outPath, static_cast<int32_t>(channels), static_cast<uint32_t>(rate),
                   SampleEncoding::kFloat32) ||
      !writer.write(pointers.data(), static_cast<uint32_t>(frames)) || !writer.finish()) {
    fail(outPath + ": " + writer.error());
  }
  return 0;
}

// --- merge ----------------------------------------------------------------

int merge(const std::vector<std::string>& args) {
  std::string outPath;
  std::vector<std::unique_ptr<WavReader>> readers;
  uint32_t frames = 0;
  int32_t channels = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // --out may stand anywhere among the arguments, and a later one replaces an earlier.
    // Everything else is taken as an input file, in the order given, which is the channel order of
    // the result.
    if (args[i] == "--out") {
      if (i + 1 >= args.size()) fail("--out needs a value", 2);
      outPath = args[++i];
      continue;
    }
    readers.push_back(std::make_unique<WavReader>());
    if (!readers.back()->open(args[i])) fail(args[i] + ": " + readers.back()->error());
    if (readers.back()->format().sampleRate != readers[0]->format().sampleRate) {
      fail(args[i] + ": its rate differs from that of " + args[0]);
    }
    frames = std::max(frames, readers.back()->frames());
    channels += readers.back()->format().channels;
  }
  if (outPath.empty() || readers.empty()) fail("merge needs --out FILE and input files", 2);
  // Sized to the longest file and cleared, so the channels of shorter files end in silence without
  // a further step. All input is held in memory at once, unlike in process(), which works call by
  // call.
  std::vector<std::vector<float>> data(channels, std::vector<float>(frames, 0.0f));
  std::size_t c = 0;
  for (auto& reader : readers) {
    std::vector<float*> pointers;
    for (int32_t k = 0; k < reader->format().channels; ++k) pointers.push_back(data[c + k].data());
    uint32_t got = 0;
    if (!reader->read(pointers.data(), reader->frames(), got)) fail(reader->error());
    c += static_cast<std::size_t>(reader->format().channels);
  }
  std::vector<const float*> pointers;
  for (auto& d : data) pointers.push_back(d.data());
  WavWriter writer;
  if (!writer.open(outPath, channels, readers[0]->format().sampleRate, SampleEncoding::kFloat32) ||
      !writer.write(pointers.data(), frames) || !writer.finish()) {
    fail(outPath + ": " + writer.error());
  }
  return 0;
}

// --- bench ----------------------------------------------------------------

std::vector<float> noise(uint32_t frames, uint32_t seed, float level, uint32_t gate) {
  std::vector<float> samples(frames);
  uint32_t state = seed;
  for (uint32_t i = 0; i < frames; ++i) {
    state = state * 1664525u + 1013904223u;
    // The top 24 bits of the state fit a float exactly. Divided by 2^23 they span 0 up to just
    // under 2, and after the subtraction -1 up to just under 1. A value of 12582912 gives 1.5 - 1
    // = 0.5, or 0.125 at level 0.25. The low bits are dropped because they repeat after short
    // periods in a generator of this kind.
    const float s = (static_cast<float>(state >> 8) / 8388608.0f - 1.0f) * level;
    // With a gate of 100, frames 0 to 99 sound and 100 to 199 are silent. The generator also
    // advances through the silence, so the audible samples equal those of the ungated noise. A
    // gate of 0 is tested first, which avoids a division by zero.
    samples[i] = gate != 0 && (i / gate) % 2 == 1 ? 0.0f : s;
  }
  return samples;
}

// Best ns per frame of `rounds` rounds, each processing `total` frames in
// calls of `block`, through `work(offset, frames)`.
template <typename Work>
double timeCalls(uint32_t block, uint32_t total, int rounds, Work&& work) {
  double best = 1e300;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    // Only whole blocks are run: 100 frames in blocks of 32 make 3 calls. The offset handed to
    // work wraps at 65536, so a call may read up to one block beyond that point, and the input
    // buffers have to be longer by that much.
    for (uint32_t done = 0; done + block <= total; done += block) work(done % (1u << 16), block);
    const double ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    // Divides by the frames really processed, not by those asked for: 100 / 32 * 32 = 96 in
    // integer arithmetic.
    best = std::min(best, ns / (total / block * block));
  }
  return best;
}

// A LADSPA plug-in opened from its library for the benchmark: the
// descriptor of `label`, one instance at `rate`, every control input at its
// default (the middle of its range where it names none). Ends the program
// with a message when the library or the label is not there.
class LadspaPlugin {
 public:
  LadspaPlugin(const std::string& file, const std::string& label, unsigned long rate) {
    library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) fail("cannot open LADSPA library " + file, 1);
    auto entry = reinterpret_cast<LADSPA_Descriptor_Function>(dlsym(library, "ladspa_descriptor"));
    if (entry == nullptr) fail(file + " has no ladspa_descriptor", 1);
    // A LADSPA library lists its plug-ins by index and returns null past the last. Leaving by
    // break keeps the matching descriptor, while running off the end leaves null, which the check
    // below reports.
    for (unsigned long i = 0; (descriptor = entry(i)) != nullptr; ++i) {
      if (label == descriptor->Label) break;
    }
    if (descriptor == nullptr) fail(file + " has no plug-in labelled " + label, 1);
    handle = descriptor->instantiate(descriptor, rate);
    if (handle == nullptr) fail("cannot instantiate " + label, 1);
    // Given its final size before any port is connected, because the plug-in keeps pointers to the
    // elements. Control outputs are connected too, so that the plug-in has somewhere to write
    // them.
    controls.resize(descriptor->PortCount, 0.0f);
    for (unsigned long p = 0; p < descriptor->PortCount; ++p) {
      const LADSPA_PortDescriptor kind = descriptor->PortDescriptors[p];
      if (LADSPA_IS_PORT_AUDIO(kind)) {
        (LADSPA_IS_PORT_INPUT(kind) ? audioIn : audioOut).push_back(p);
      } else {
        controls[p] = defaultValue(descriptor->PortRangeHints[p], static_cast<float>(rate));
        descriptor->connect_port(handle, p, &controls[p]);
      }
    }
  }
  ~LadspaPlugin() {
    // The instance goes first: cleanup is code inside the library, and descriptor points into it
    // as well, so neither may be used after dlclose.
    if (handle != nullptr) descriptor->cleanup(handle);
    if (library != nullptr) dlclose(library);
  }
  // A copy would clean up the same instance and close the same library a second time, and its
  // ports would still point at the controls of the first object.
  LadspaPlugin(const LadspaPlugin&) = delete;
  LadspaPlugin& operator=(const LadspaPlugin&) = delete;

  const char* name() const { return descriptor->Name; }
  std::size_t inputs() const { return audioIn.size(); }
  std::size_t outputs() const { return audioOut.size(); }
  void connectInput(std::size_t k, float* data) { descriptor->connect_port(handle, audioIn[k], data); }
  void connectOutput(std::size_t k, float* data) {
    descriptor->connect_port(handle, audioOut[k], data);
  }
  void activate() {
    // LADSPA lets a plug-in leave activate null when it has nothing to reset.
    if (descriptor->activate != nullptr) descriptor->activate(handle);
  }
  void run(uint32_t frames) { descriptor->run(handle, frames); }

 private:
  static float defaultValue(const LADSPA_PortRangeHint& hint, float rate) {
    const LADSPA_PortRangeHintDescriptor h = hint.HintDescriptor;
    // With the sample-rate hint the bounds are fractions of the rate: an upper bound of 0.5 means
    // 22050 at 44100 Hz.
    const float scale = LADSPA_IS_HINT_SAMPLE_RATE(h) ? rate : 1.0f;
    const float low = hint.LowerBound * scale;
    const float high = hint.UpperBound * scale;
    // A logarithmic port is interpolated by its logarithms only if the lower bound is above 0,
    // where the logarithm exists; otherwise the linear form is used. For 20 to 20000 at share 0.5
    // the logarithmic result is about 632, the linear one 10010.
    const bool log = LADSPA_IS_HINT_LOGARITHMIC(h) && low > 0.0f;
    auto between = [&](float share) {
      return log ? std::exp(std::log(low) * (1.0f - share) + std::log(high) * share)
                 : low * (1.0f - share) + high * share;
    };
    switch (h & LADSPA_HINT_DEFAULT_MASK) {
      case LADSPA_HINT_DEFAULT_MINIMUM: return low;
      case LADSPA_HINT_DEFAULT_LOW: return between(0.25f);
      case LADSPA_HINT_DEFAULT_HIGH: return between(0.75f);
      case LADSPA_HINT_DEFAULT_MAXIMUM: return high;
      case LADSPA_HINT_DEFAULT_0: return 0.0f;
      case LADSPA_HINT_DEFAULT_1: return 1.0f;
      case LADSPA_HINT_DEFAULT_100: return 100.0f;
      case LADSPA_HINT_DEFAULT_440: return 440.0f;
      default:
        // Reached by the middle default as well as by ports that name none. A middle needs both
        // ends, so a port bounded on one side or not at all gets 0.
        return LADSPA_IS_HINT_BOUNDED_BELOW(h) && LADSPA_IS_HINT_BOUNDED_ABOVE(h) ? between(0.5f)
                                                                                  : 0.0f;
    }
  }

  void* library = nullptr;
  const LADSPA_Descriptor* descriptor = nullptr;
  LADSPA_Handle handle = nullptr;
  std::vector<float> controls;
  std::vector<unsigned long> audioIn, audioOut;
};

// Works in four stages: read the options, create all instances, give each its buffers and a
// callable that runs one block, then time the callables and print one row per subject. The
// instances come before the buffers because the number of buffers follows from their ports.
int bench(LilvWorld* world, const std::vector<std::string>& args) {
  std::vector<uint32_t> blocks;
  std::vector<std::string> uris;
  std::map<std::string, std::map<std::string, float>> settings;
  double seconds = 2.0;
  bool bs2b = false;
  std::vector<std::pair<std::string, std::string>> ladspa;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) fail(a + " needs a value", 2);
      return args[++i];
    };
    if (a == "--block") {
      int64_t n = 0;
      if (!parseCount(value(), 1, 1 << 16, n)) fail("bad value for --block", 2);
      blocks.push_back(static_cast<uint32_t>(n));
    } else if (a == "--seconds") {
      float s = 0.0f;
      if (!parseFloat(value(), s) || !(s > 0.0f)) fail("bad value for --seconds", 2);
      seconds = s;
    } else if (a == "--set") {
      const std::string s = value();
      // The last colon separates URI and symbol, since a URI holds colons itself. In
      // "urn:a:gain=2" it is at 5 and the equals sign at 10, which gives the URI "urn:a", the
      // symbol "gain" and the value 2.
      const std::size_t colon = s.rfind(':');
      const std::size_t eq = s.find('=');
      float v = 0.0f;
      if (colon == std::string::npos || eq == std::string::npos || eq < colon ||
          !parseFloat(s.substr(eq + 1), v)) {
        fail("bad value for --set: " + s + " (URI:SYMBOL=VALUE)", 2);
      }
      settings[s.substr(0, colon)][s.substr(colon + 1, eq - colon - 1)] = v;
    } else if (a == "--bs2b") {
      bs2b = true;
    } else if (a == "--ladspa") {
      const std::string s = value();
      const std::size_t colon = s.rfind(':');
      if (colon == std::string::npos || colon == 0 || colon + 1 == s.size()) {
        fail("bad value for --ladspa: " + s + " (FILE:LABEL)", 2);
      }
      ladspa.emplace_back(s.substr(0, colon), s.substr(colon + 1));
    } else if (!a.empty() && a[0] == '-') {
      fail("unknown option: " + a, 2);
    } else {
      uris.push_back(a);
    }
  }
  if (blocks.empty()) blocks = {32, 256, 2048};
  const uint32_t rate = 44100;
  // The default of 2 seconds gives 88200 frames a round. At a block of 2048 that is 43 calls, or
  // 88064 frames.
  const uint32_t total = static_cast<uint32_t>(seconds * rate);
  const uint32_t largest = *std::max_element(blocks.begin(), blocks.end());
  // Offsets stay below 65536 and a call reads at most the largest block from there, so this length
  // covers every read. With the default blocks it is 67584 frames.
  const uint32_t span = (1u << 16) + largest;

  // Every subject is set up first; then, per block size, the rounds are
  // taken in interleaved passes over all of them, so that a busy spell of
  // the machine falls on all alike, and each figure is the median of its
  // rounds.
  struct Subject {
    // One row of the result: the printed name, and a callable that runs one timed round and
    // returns its ns per frame.
    std::string name;
    std::function<double(uint32_t block, uint32_t frames)> round;
  };
  auto roundOf = [](auto work) {
    // timeCalls is compiled for the concrete type of work, so std::function is crossed once per
    // round and its cost does not count in every block. The callable is copied into the closure,
    // which is why the work lambdas below hold pointers and not the objects themselves.
    return [work](uint32_t block, uint32_t frames) mutable { return timeCalls(block, frames, 1, work); };
  };
  std::vector<Subject> subjects;
  // Held through pointers so that an instance keeps its address while the vector grows; the
  // callables and the connected ports depend on that address.
  std::vector<std::unique_ptr<Host>> hosts;
  std::vector<std::unique_ptr<LadspaPlugin>> ladspaPlugins;
  std::vector<std::vector<float>> buffers;  // stay put: reserved below
  std::size_t bufferCount = 0;
  for (const std::string& uri : uris) {
    auto host = std::make_unique<Host>(world);
    // The largest block of the whole benchmark is announced, because the same instance later runs
    // at every block size.
    host->instantiate(uri, rate, static_cast<int32_t>(largest), settings[uri]);
    bufferCount += host->audioInputs().size() + host->audioOutputs().size();
    hosts.push_back(std::move(host));
  }
  for (const auto& [file, label] : ladspa) {
    auto plugin = std::make_unique<LadspaPlugin>(file, label, rate);
    bufferCount += plugin->inputs() + plugin->outputs();
    ladspaPlugins.push_back(std::move(plugin));
  }
  // The two extra places are for the libbs2b input and its work buffer.
  buffers.reserve(bufferCount + 2);
  for (std::size_t h = 0; h < hosts.size(); ++h) {
    Host* host = hosts[h].get();
    std::vector<float*> in;
    for (std::size_t c = 0; c < host->audioInputs().size(); ++c) {
      // The seed depends on the input's index alone, so input 0 of every plug-in hears the same
      // noise, and so on. The figures thus compare the plug-ins on equal signals.
      buffers.push_back(noise(span, 17u + 7919u * static_cast<uint32_t>(c)));
      in.push_back(buffers.back().data());
    }
    for (std::size_t c = 0; c < host->audioOutputs().size(); ++c) {
      buffers.emplace_back(largest);
      host->connectAudio(host->audioOutputs()[c], buffers.back().data());
    }
    host->activate();
    subjects.push_back({uris[h], roundOf([host, in](uint32_t offset, uint32_t n) {
                          for (std::size_t c = 0; c < in.size(); ++c) {
                            // The ports are moved along the noise instead of copying samples into
                            // a fixed buffer, so the timed part holds just a pointer change per
                            // input besides run(). Outputs stay where they were connected, and
                            // each call overwrites them.
                            host->connectAudio(host->audioInputs()[c], in[c] + offset);
                          }
                          host->run(n);
                        })});
  }
  for (std::size_t k = 0; k < ladspaPlugins.size(); ++k) {
    LadspaPlugin* plugin = ladspaPlugins[k].get();
    std::vector<float*> in;
    for (std::size_t c = 0; c < plugin->inputs(); ++c) {
      buffers.push_back(noise(span, 17u + 7919u * static_cast<uint32_t>(c)));
      in.push_back(buffers.back().data());
    }
    for (std::size_t c = 0; c < plugin->outputs(); ++c) {
      buffers.emplace_back(largest);
      plugin->connectOutput(c, buffers.back().data());
    }
    plugin->activate();
    subjects.push_back({"ladspa:" + ladspa[k].second, roundOf([plugin, in](uint32_t offset, uint32_t n) {
                          for (std::size_t c = 0; c < in.size(); ++c) plugin->connectInput(c, in[c] + offset);
                          plugin->run(n);
                        })});
  }
  t_bs2bdp filter = nullptr;
  if (bs2b) {
    // libbs2b works on interleaved stereo in place.
    filter = bs2b_open();
    bs2b_set_srate(filter, rate);
    bs2b_set_level(filter, BS2B_DEFAULT_CLEVEL);
    buffers.push_back(noise(2 * span, 5u));
    const float* interleaved = buffers.back().data();
    buffers.emplace_back(2 * largest);
    float* work = buffers.back().data();
    subjects.push_back({"libbs2b bs2b_cross_feed_f (default level)",
                        roundOf([filter, interleaved, work](uint32_t offset, uint32_t n) {
                          // The filter overwrites its buffer, so every call starts from a fresh
                          // copy; otherwise it would filter its own output and spoil the noise for
                          // later rounds. Offsets count frames and the samples are interleaved
                          // pairs: offset 256 begins at float 512. The copy is part of the
                          // measured time.
                          std::memcpy(work, interleaved + 2 * offset, sizeof(float) * 2 * n);
                          bs2b_cross_feed_f(filter, work, static_cast<int>(n));
                        })});
  }

  // An odd number, so that the median is a real round: index 9 / 2 = 4 of the sorted figures has
  // four below it and four above.
  constexpr int kRounds = 9;
  std::vector<std::vector<double>> figures(subjects.size());
  for (uint32_t b : blocks) {
    // Runs a quarter of a round at the new block size and drops the result, so that caches and the
    // plug-ins' own state have settled before the rounds that count.
    for (Subject& subject : subjects) subject.round(b, total / 4);  // warm-up
    std::vector<std::vector<double>> rounds(subjects.size());
    for (int r = 0; r < kRounds; ++r) {
      for (std::size_t k = 0; k < subjects.size(); ++k) rounds[k].push_back(subjects[k].round(b, total));
    }
    for (std::size_t k = 0; k < subjects.size(); ++k) {
      std::sort(rounds[k].begin(), rounds[k].end());
      // Appended once per block size, so the figures of a subject stand in the order of blocks,
      // the same order as the columns of the header line.
      figures[k].push_back(rounds[k][kRounds / 2]);
    }
  }
  std::printf("%-58s", "ns per frame at 44100 Hz (median of 9 interleaved rounds)");
  for (uint32_t b : blocks) std::printf(" %8u", b);
  std::printf("\n");
  for (std::size_t k = 0; k < subjects.size(); ++k) {
    std::printf("%-58s", subjects[k].name.c_str());
    for (double f : figures[k]) std::printf(" %8.2f", f);
    std::printf("\n");
  }
  for (auto& host : hosts) host->deactivate();
  if (filter != nullptr) bs2b_close(filter);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    std::printf(
        "usage: lv2render process URI --in FILE [--in FILE]... --out FILE [--preset URI]\n"
        "                 [--set SYMBOL=VALUE]... [--schedule N,N,...] [--max-block N]\n"
        "       lv2render presets URI\n"
        "       lv2render noise --out FILE --channels N --frames N [--rate HZ]\n"
        "                 [--seed N] [--level L] [--gate N]\n"
        "       lv2render merge --out FILE IN...\n"
        "       lv2render bench [--block N]... [--seconds S] [--set URI:SYMBOL=VALUE]...\n"
        "                 [--bs2b] [--ladspa FILE:LABEL]... URI...\n");
    // Help that was asked for is a success; a call without any command prints the same text but
    // counts as a bad command line.
    return args.empty() ? 2 : 0;
  }
  const std::string command = args[0];
  args.erase(args.begin());
  // merge and noise handle audio files only, so they are served before the LV2 world is created
  // and work without scanning any plug-ins. An unknown command is refused before that scan too.
  if (command == "merge") return merge(args);
  if (command == "noise") return writeNoise(args);
  if (command != "process" && command != "bench" && command != "presets") {
    fail("unknown command: " + command + " (try --help)", 2);
  }
  LilvWorld* world = lilv_world_new();
  lilv_world_load_all(world);
  // Each command has destroyed its Host objects by the time it returns, so the instances are freed
  // before the world they came from.
  const int status = command == "process"   ? process(world, args)
                     : command == "presets" ? listPresets(world, args)
                                            : bench(world, args);
  lilv_world_free(world);
  return status;
}
