// What the LV2 plug-ins share: reading the host's options and control
// ports, the rate as the modules take it, staging of inputs that share a
// buffer with an output, and the plug-in around a module's processing block
// (widener and spatializer).
//
// Threads, as LV2 defines them: instantiate, activate, deactivate and
// cleanup may allocate; connect_port and run are [audio thread] and
// allocate nothing, take no lock and do no I/O. The host never runs run()
// together with the others on one instance.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include "lv2/port_table.h"

namespace lv2support {


// Frames per piece when inputs must be copied aside (see Staging), and the
// block size the modules' blocks are built for when the host names none.
constexpr uint32_t kStagingFrames = 4096;
constexpr int32_t kDefaultBlockFrames = 4096;
constexpr int32_t kLargestCall = 1 << 20;

// The largest block the host announces through the options feature, if it
// does (bufsz:maxBlockLength, an int). Nothing depends on it but the size
// the blocks' scratch buffers are made for; any call size is served.
inline int32_t announcedMaximum(const LV2_Feature* const* features) {
  const LV2_URID_Map* map = nullptr;
  const LV2_Options_Option* options = nullptr;
  for (int i = 0; features != nullptr && features[i] != nullptr; ++i) {
    if (std::strcmp(features[i]->URI, LV2_URID__map) == 0) {
      map = static_cast<const LV2_URID_Map*>(features[i]->data);
    } else if (std::strcmp(features[i]->URI, LV2_OPTIONS__options) == 0) {
      options = static_cast<const LV2_Options_Option*>(features[i]->data);
    }
  }
  if (map == nullptr || options == nullptr) return kDefaultBlockFrames;
  const LV2_URID maxBlock = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
  const LV2_URID intType = map->map(map->handle, "http://lv2plug.in/ns/ext/atom#Int");
  for (const LV2_Options_Option* o = options; o->key != 0 || o->value != nullptr; ++o) {
    if (o->key == maxBlock && o->type == intType && o->size == sizeof(int32_t) &&
        o->value != nullptr) {
      const int32_t frames = *static_cast<const int32_t*>(o->value);
      if (frames > 0 && frames <= kLargestCall) return frames;
    }
  }
  return kDefaultBlockFrames;
}

// The rate as the modules take it: the host's rate as a single-precision
// value truncated to whole hertz; a rate that is not finite or below 1 Hz
// gives 0 (no rate: the plug-in then outputs silence).
inline int32_t wholeHertz(double rate) {
  const float r = static_cast<float>(rate);
  if (!(r >= 1.0f)) return 0;
  if (r >= 2147483647.0f) return INT32_MAX;
  return static_cast<int32_t>(r);
}

// A control port's value as the plug-in takes it: a value that is not
// finite leaves the previous one, a finite one is clamped to the port's
// range. No port connected also leaves the previous one.
inline float portValue(const float* port, float previous, float minimum, float maximum) {
  if (port == nullptr) return previous;
  const float v = *port;
  if (!std::isfinite(v)) return previous;
  return v < minimum ? minimum : (v > maximum ? maximum : v);
}

inline bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof(float)) == 0; }

// Hosts may hand the same buffer to an input and an output (processing in
// place). The modules' paths allow input k to be output k, but the ducker's
// key and the crossfeed's opposite side are read after outputs are written.
// When an input shares memory with an output of another index, the inputs
// are copied aside first, piece by piece, into buffers made at
// instantiation.
class Staging {
 public:
  bool allocate(int32_t channels) {
    for (int32_t c = 0; c < channels; ++c) {
      buffers[c] = new (std::nothrow) float[kStagingFrames];
      if (buffers[c] == nullptr) return false;
    }
    return true;
  }
  ~Staging() {
    for (float* b : buffers) delete[] b;
  }

  // Runs `process(inputs, outputs, frames)` over the call, with inputs that
  // alias an output copied aside.
  template <typename Process>
  void run(float* const* inputs, int32_t inputCount, float* const* outputs, int32_t outputCount,
           uint32_t frames, Process&& process) {
    bool alias = false;
    for (int32_t i = 0; i < inputCount; ++i) {
      for (int32_t o = 0; o < outputCount; ++o) alias = alias || (i != o && inputs[i] == outputs[o]);
    }
    float* in[4];
    float* out[4];
    for (uint32_t done = 0; done < frames;) {
      uint32_t n = frames - done;
      if (alias && n > kStagingFrames) n = kStagingFrames;
      if (!alias && n > static_cast<uint32_t>(kLargestCall)) n = kLargestCall;
      for (int32_t i = 0; i < inputCount; ++i) {
        in[i] = inputs[i] + done;
        if (alias) {
          std::memcpy(buffers[i], in[i], sizeof(float) * n);
          in[i] = buffers[i];
        }
      }
      for (int32_t o = 0; o < outputCount; ++o) out[o] = outputs[o] + done;
      process(in, out, static_cast<int32_t>(n));
      done += n;
    }
  }

 private:
  float* buffers[4] = {nullptr, nullptr, nullptr, nullptr};
};

// Writes silence to the outputs (an instance without a usable set-up).
inline void silence(float* const* outputs, int32_t count, uint32_t frames) {
  for (int32_t o = 0; o < count; ++o) {
    if (outputs[o] != nullptr) std::memset(outputs[o], 0, sizeof(float) * frames);
  }
}

inline bool connected(float* const* ports, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (ports[i] == nullptr) return false;
  }
  return true;
}

// --- widener and crossfeed: a module's processing block and its table -----

// The block is made at activation (a start of processing builds a new
// one, with silent history); the table holds the host parameter as the
// module's table does, so the block takes it through the module's own
// conversion.
template <typename Block, typename Table, float (*kToNormalized)(Table&, float)>
class BlockPlugin {
 public:
  // inputCount and outputCount: the block's active channel counts; port:
  // the description of the one control port (index, range, default).
  BlockPlugin(double sampleRate, int32_t blockFrames, int32_t inputCount, int32_t outputCount,
              const lv2ports::Port& port)
      : rate(wholeHertz(sampleRate)),
        blockSize(blockFrames),
        inputs(inputCount),
        outputs(outputCount),
        controlIndex(port.index),
        minimum(port.minimum),
        maximum(port.maximum),
        value(port.defaultValue) {}

  ~BlockPlugin() { delete block; }

  bool ready() { return staging.allocate(inputs); }

  void connect(uint32_t port, void* data) {
    if (port < static_cast<uint32_t>(inputs)) {
      audioIn[port] = static_cast<float*>(data);
    } else if (port < static_cast<uint32_t>(inputs + outputs)) {
      audioOut[port - inputs] = static_cast<float*>(data);
    } else if (port == controlIndex) {
      control = static_cast<const float*>(data);
    }
  }

  void activate() {
    delete block;
    block = nullptr;
    if (rate < 1) return;
    block = new (std::nothrow) Block(inputs, static_cast<double>(rate), outputs, blockSize);
    if (block != nullptr && !block->isValid()) {
      delete block;
      block = nullptr;
    }
    // The first run hands the port value to the table.
    applied = false;
  }

  void deactivate() {}

  // kToNormalized: the port value to the module's normalized value.
  void run(uint32_t frames) {
    if (block == nullptr || !connected(audioIn, inputs) || !connected(audioOut, outputs)) {
      silence(audioOut, outputs, frames);
      return;
    }
    const float v = portValue(control, value, minimum, maximum);
    if (!applied || !sameBits(v, value)) {
      value = v;
      // The host's normalized value through the table, as the module's
      // parameter entry stores it; the block takes it out as the module's
      // processing call does.
      table.setNormalized(0, kToNormalized(table, v));
      block->applyParameters(table);
      applied = true;
    }
    staging.run(audioIn, inputs, audioOut, outputs, frames,
                [&](float** in, float** out, int32_t n) { block->run(in, out, n, false); });
  }

 private:
  int32_t rate;
  int32_t blockSize;
  int32_t inputs;
  int32_t outputs;
  uint32_t controlIndex;
  float minimum;
  float maximum;
  float value;
  bool applied = false;
  Block* block = nullptr;
  Table table;
  float* audioIn[2] = {};
  float* audioOut[2] = {};
  const float* control = nullptr;
  Staging staging;
};


// The plug-in's description (index into lv2ports::plugins()), made once.
inline const lv2ports::Plugin& description(std::size_t which) {
  static const std::vector<lv2ports::Plugin> all = lv2ports::plugins();
  return all[which];
}

// The LV2 callbacks of a plug-in class P, which offers
//   static P* make(double rate, int32_t blockFrames), bool ready(),
//   connect(port, data), activate(), run(frames), deactivate().
template <typename P>
struct Callbacks {
  static LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*,
                                const LV2_Feature* const* features) {
    P* p = P::make(rate, announcedMaximum(features));
    if (p != nullptr && !p->ready()) {
      delete p;
      p = nullptr;
    }
    return p;
  }
  static void connect(LV2_Handle h, uint32_t port, void* data) {
    static_cast<P*>(h)->connect(port, data);
  }
  static void activate(LV2_Handle h) { static_cast<P*>(h)->activate(); }
  static void run(LV2_Handle h, uint32_t frames) { static_cast<P*>(h)->run(frames); }
  static void deactivate(LV2_Handle h) { static_cast<P*>(h)->deactivate(); }
  static void cleanup(LV2_Handle h) { delete static_cast<P*>(h); }
  static const void* extensionData(const char*) { return nullptr; }

  static const LV2_Descriptor* descriptor(std::size_t which) {
    static const std::string uri = description(which).uri;
    static const LV2_Descriptor d = {uri.c_str(), instantiate, connect, activate,
                                     run,         deactivate,  cleanup, extensionData};
    return &d;
  }
};

}  // namespace lv2support
