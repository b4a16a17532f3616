// Writes PipeWire filter-chain configurations that run the LV2 plug-ins as
// virtual sinks of the whole desktop (a build step):
//   write_pipewire DIR   makes DIR/audio-effect-modules.conf, a client
//                        context that loads the sinks, and one file per
//                        sink in DIR/audio-effect-modules.conf.d/
// Plug-in URIs, audio port symbols and control symbols come from the port
// table the TTL files are written from, and every control value is checked
// against the port's range, so a renamed port or a changed range changes
// the configurations or stops the build, never leaves a file that names a
// port the plug-in lacks. Ports the table gains later (control outputs, a
// bypass) are left to their defaults.
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "lv2/port_table.h"
#include "lv2/write_file.h"

namespace {

using lv2ports::Direction;
using lv2ports::Plugin;
using lv2ports::Port;
using lv2ports::Type;

constexpr const char* kContextName = "audio-effect-modules";
constexpr const char* kNodePrefix = "audio_effect_modules.";

struct Control {
  uint32_t port;  // index in the plug-in's port table
  float value;    // in the port's units
};

// A keyed sink (the ducker) gets two stereo sinks in front of it: the
// programme's and the key's.
struct KeyedSinks {
  const char* programmeNode;
  const char* programmeDescription;
  const char* keyNode;
  const char* keyDescription;
};

struct Sink {
  const char* file;         // in the .conf.d folder, without ".conf"
  const char* bundle;       // the plug-in, by its bundle name in the port table
  const char* node;         // node name, after the prefix
  const char* description;  // what the desktop's sound settings show
  std::vector<Control> controls;
  const KeyedSinks* keyed;
};

const KeyedSinks kVoiceOverMusic = {"music", "Voice over music: music", "voice",
                                    "Voice over music: voice"};

// The sinks and the settings they ship with; the values are what a user
// changes in the installed files.
std::vector<Sink> sinks() {
  namespace sp = lv2ports::spatializer;
  namespace wd = lv2ports::widener;
  namespace dk = lv2ports::ducker;
  return {
      {"headphone-crossfeed", "spatializer", "headphone_crossfeed", "Headphone crossfeed",
       {{sp::kAmount, 70.0f}}, nullptr},
      {"wider-speakers", "widener", "wider_speakers", "Wider speakers", {{wd::kWidth, 50.0f}},
       nullptr},
      {"voice-over-music", "ducker", "voice_over_music",
       "Voice over music (mixer: music on FL FR, voice on RL RR)",
       {{dk::kThreshold, -40.0f},
        {dk::kDamping, -15.0f},
        {dk::kFallTime, 50.0f},
        {dk::kRiseTime, 500.0f},
        {dk::kHoldTime, 300.0f}},
       &kVoiceOverMusic},
  };
}

std::string number(float value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%g", static_cast<double>(value));
  return text;
}

const Plugin* findPlugin(const std::vector<Plugin>& plugins, const std::string& bundle) {
  for (const Plugin& plugin : plugins) {
    if (plugin.bundle == bundle) return &plugin;
  }
  return nullptr;
}

const Port* findPort(const Plugin& plugin, uint32_t index) {
  for (const Port& port : plugin.ports) {
    if (port.index == index) return &port;
  }
  return nullptr;
}

std::vector<const Port*> audioPorts(const Plugin& plugin, Direction direction, bool sideChain) {
  std::vector<const Port*> out;
  for (const Port& port : plugin.ports) {
    if (port.type == Type::kAudio && port.direction == direction && port.sideChain == sideChain) {
      out.push_back(&port);
    }
  }
  return out;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// The unit as people write it, from the LV2 units vocabulary's name.
std::string unitText(const std::string& unit) {
  if (unit == "db") return " dB";
  if (unit == "pc") return " %";
  return unit.empty() ? "" : " " + unit;
}

std::string portList(const char* node, const std::vector<const Port*>& ports) {
  std::string out;
  for (const Port* port : ports) out += " " + quoted(std::string(node) + ":" + port->symbol);
  return out;
}

std::string positions(std::size_t channels, const char* first, const char* second) {
  // Stereo groups only: the table's ports come in left/right pairs.
  std::string out;
  for (std::size_t i = 0; i < channels; ++i) out += std::string(" ") + (i % 2 ? second : first);
  return out;
}

// The stereo sink a player picks, looped into one pair of the keyed sink's
// channels. Remixing is off on the loop's output so that its two channels
// land on their own pair only: with it on, a stereo stream into the four
// channel sink is upmixed into all four, and the music keys itself.
std::string loopbackText(const std::string& target, const char* node, const char* description,
                         const char* first, const char* second) {
  std::ostringstream out;
  const std::string name = std::string(kNodePrefix) + node;
  out << "    { name = libpipewire-module-loopback\n"
      << "        args = {\n"
      << "            node.description = " << quoted(description) << "\n"
      << "            capture.props = {\n"
      << "                node.name = " << quoted(name) << "\n"
      << "                media.class = Audio/Sink\n"
      << "                audio.channels = 2\n"
      << "                audio.position = [ FL FR ]\n"
      << "            }\n"
      << "            playback.props = {\n"
      << "                node.name = " << quoted(name + ".output") << "\n"
      << "                target.object = " << quoted(target) << "\n"
      << "                audio.channels = 2\n"
      << "                audio.position = [ " << first << " " << second << " ]\n"
      << "                stream.dont-remix = true\n"
      << "                node.passive = true\n"
      << "                node.dont-reconnect = true\n"
      << "            }\n"
      << "        }\n"
      << "    }\n";
  return out.str();
}

bool sinkText(const Sink& sink, const std::vector<Plugin>& plugins, std::string& text) {
  const Plugin* plugin = findPlugin(plugins, sink.bundle);
  if (plugin == nullptr) {
    std::fprintf(stderr, "write_pipewire: no plug-in %s in the port table\n", sink.bundle);
    return false;
  }
  const char* graphNode = sink.bundle;
  std::vector<const Port*> inputs = audioPorts(*plugin, Direction::kInput, false);
  const std::vector<const Port*> keys = audioPorts(*plugin, Direction::kInput, true);
  const std::vector<const Port*> outputs = audioPorts(*plugin, Direction::kOutput, false);
  if (inputs.size() != 2 || outputs.size() != 2 || (sink.keyed != nullptr) != !keys.empty() ||
      (sink.keyed != nullptr && keys.size() != 2)) {
    std::fprintf(stderr, "write_pipewire: %s: not a stereo plug-in%s\n", sink.bundle,
                 sink.keyed ? " with a stereo key" : "");
    return false;
  }
  const std::size_t captureChannels = inputs.size() + keys.size();
  inputs.insert(inputs.end(), keys.begin(), keys.end());

  std::ostringstream out;
  out << "# " << sink.description << ": " << plugin->name << " (" << plugin->uri << ")\n"
      << "# as a virtual sink. Written by the build from the plug-in's port table.\n"
      << "# Change a control's value here and start `pipewire -c " << kContextName
      << ".conf` again.\n"
      << "context.modules = [\n"
      << "    { name = libpipewire-module-filter-chain\n"
      << "        args = {\n"
      << "            node.description = " << quoted(sink.description) << "\n"
      << "            media.name = " << quoted(sink.description) << "\n"
      << "            filter.graph = {\n"
      << "                nodes = [\n"
      << "                    { type = lv2\n"
      << "                      name = " << graphNode << "\n"
      << "                      plugin = " << quoted(plugin->uri) << "\n"
      << "                      control = {\n";
  for (const Control& control : sink.controls) {
    const Port* port = findPort(*plugin, control.port);
    if (port == nullptr || port->type != Type::kControl || port->direction != Direction::kInput) {
      std::fprintf(stderr, "write_pipewire: %s has no control input %u\n", sink.bundle,
                   control.port);
      return false;
    }
    if (!(control.value >= port->minimum && control.value <= port->maximum)) {
      std::fprintf(stderr, "write_pipewire: %s: %s = %g is outside %g to %g\n", sink.bundle,
                   port->symbol.c_str(), static_cast<double>(control.value),
                   static_cast<double>(port->minimum), static_cast<double>(port->maximum));
      return false;
    }
    out << "                          # " << port->name << ": " << number(port->minimum)
        << " to " << number(port->maximum) << unitText(port->unit)
        << ", default " << number(port->defaultValue) << "\n"
        << "                          " << port->symbol << " = " << number(control.value)
        << "\n";
  }
  const std::string name = std::string(kNodePrefix) + sink.node;
  out << "                      }\n"
      << "                    }\n"
      << "                ]\n"
      << "                inputs = [" << portList(graphNode, inputs) << " ]\n"
      << "                outputs = [" << portList(graphNode, outputs) << " ]\n"
      << "            }\n"
      << "            capture.props = {\n"
      << "                node.name = " << quoted(name) << "\n"
      << "                media.class = Audio/Sink\n"
      << "                audio.channels = " << captureChannels << "\n"
      << "                audio.position = [ FL FR" << (keys.empty() ? "" : " RL RR") << " ]\n"
      << "            }\n"
      << "            playback.props = {\n"
      << "                node.name = " << quoted(name + ".output") << "\n"
      << "                node.passive = true\n"
      << "                audio.channels = " << outputs.size() << "\n"
      << "                audio.position = [" << positions(outputs.size(), "FL", "FR") << " ]\n"
      << "            }\n"
      << "        }\n"
      << "    }\n";
  if (sink.keyed != nullptr) {
    out << loopbackText(name, sink.keyed->programmeNode, sink.keyed->programmeDescription, "FL",
                        "FR")
        << loopbackText(name, sink.keyed->keyNode, sink.keyed->keyDescription, "RL", "RR");
  }
  out << "]\n";
  text = out.str();
  return true;
}

// The context `pipewire -c audio-effect-modules.conf` runs: a client of the
// user's daemon holding nothing but the sinks of its .conf.d folder.
std::string contextText() {
  return "# The effects as virtual sinks: run `pipewire -c audio-effect-modules.conf`.\n"
         "# Each file in audio-effect-modules.conf.d/ adds one sink (or a group of them).\n"
         "context.properties = {\n"
         "    log.level = 2\n"
         "}\n"
         "context.spa-libs = {\n"
         "    audio.convert.* = audioconvert/libspa-audioconvert\n"
         "    support.* = support/libspa-support\n"
         "}\n"
         "context.modules = [\n"
         "    { name = libpipewire-module-rt\n"
         "        args = { nice.level = -11 }\n"
         "        flags = [ ifexists nofail ]\n"
         "    }\n"
         "    { name = libpipewire-module-protocol-native }\n"
         "    { name = libpipewire-module-client-node }\n"
         "    { name = libpipewire-module-adapter }\n"
         "]\n";
}

bool makeDirectory(const std::string& path) {
  if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "write_pipewire: cannot make %s\n", path.c_str());
    return false;
  }
  return true;
}

bool writeFile(const std::string& path, const std::string& text) {
  return lv2gen::writeFileIfChanged(path, text, "write_pipewire");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_pipewire DIR\n");
    return 2;
  }
  const std::string root = argv[1];
  const std::string drop = root + "/" + kContextName + ".conf.d";
  if (!makeDirectory(root) || !makeDirectory(drop)) return 1;
  if (!writeFile(root + "/" + kContextName + ".conf", contextText())) return 1;
  const std::vector<Plugin> plugins = lv2ports::plugins();
  for (const Sink& sink : sinks()) {
    std::string text;
    if (!sinkText(sink, plugins, text) ||
        !writeFile(drop + "/" + sink.file + ".conf", text)) {
      return 1;
    }
  }
  return 0;
}
