// What the LV2 plug-ins share: reading the host's options and control
// ports, the rate as the modules take it, staging of inputs that share a
// buffer with an output, the host's bypass switch, and the plug-in around a
// module's processing block (widener and spatializer).
//
// Threads, as LV2 defines them: instantiate, activate, deactivate and
// cleanup may allocate; connect_port and run are [audio thread] and
// allocate nothing, take no lock and do no I/O. The host never runs run()
// together with the others on one instance.
#pragma once

#include <cfloat>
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

#include "dsp/value_rule.h"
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

// The rate a plug-in processes at, as the modules take theirs: the host's
// rate as a single-precision value truncated to whole hertz; a rate that is
// not finite or below 1 Hz gives 0 (no rate: the plug-in then outputs
// silence).
inline int32_t processingRate(double rate) {
  const float r = static_cast<float>(rate);
  if (!(r >= 1.0f)) return 0;
  if (r >= 2147483647.0f) return INT32_MAX;
  return static_cast<int32_t>(r);
}

// A control port's value as the plug-in takes it, by the value rule within
// the port's range (a value that is not finite leaves the previous one).
// No port connected also leaves the previous one.
inline float portValue(const float* port, float previous, float minimum, float maximum) {
  float taken = previous;
  if (port != nullptr) valuerule::takeFinite(*port, minimum, maximum, taken);
  return taken;
}

// A toggle port as LV2 reads it: any value above 0 is on.
inline bool toggleOn(float value) { return value > 0.0f; }

// A toggle port's state: toggleOn; a value that is not a number, or no port,
// leaves the previous state.
inline bool portOn(const float* port, bool previous) {
  if (port == nullptr || std::isnan(*port)) return previous;
  return toggleOn(*port);
}

// A sample as the plug-ins let it out, as the modules do: a value that is
// not finite becomes 0, a subnormal a zero of its sign.
inline float cleanSample(float x) {
  if (!std::isfinite(x)) return 0.0f;
  return std::fabs(x) < FLT_MIN ? std::copysign(0.0f, x) : x;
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

// The host's bypass switch (the port designated lv2:enabled). While on, and
// once a switch has faded in, the outputs are the plug-in's, untouched.
// While off they are the dry input (output k: input dryInput[k]), delayed
// by the plug-in's latency so that a host's delay compensation still holds;
// between the two a linear crossfade of kFadeSeconds. The plug-in runs on
// while bypassed, so it fades back in with its state current.
class Bypass {
 public:
  static constexpr double kFadeSeconds = 0.005;
  static constexpr int32_t kMaxDelay = 64;

  // outputs: channel count; delay: the latency in frames (below kMaxDelay).
  bool allocate(int32_t outputs, const int32_t* dryInput, int32_t delay) {
    channels = outputs;
    lag = delay < 0 ? 0 : (delay > kMaxDelay ? kMaxDelay : delay);
    for (int32_t c = 0; c < channels; ++c) {
      source[c] = dryInput[c];
      dry[c] = new (std::nothrow) float[kStagingFrames];
      if (dry[c] == nullptr) return false;
    }
    return true;
  }
  ~Bypass() {
    for (float* b : dry) delete[] b;
  }

  void connect(void* data) { port = static_cast<const float*>(data); }

  // A start of processing: the switch's state now, no fade running, no
  // history. rate: whole hertz (0 for none).
  void activate(int32_t rate) {
    const double frames = static_cast<double>(rate) * kFadeSeconds;
    fadeFrames = frames < 1.0 ? 1 : static_cast<int32_t>(frames + 0.5);
    on = portOn(port, on);
    position = on ? fadeFrames : 0;
    std::memset(history, 0, sizeof(history));
  }

  // Runs `process(offset, frames)`, which writes the plug-in's output for
  // frames [offset, offset + frames) of the call, and makes the outputs
  // what the switch says. Inputs are read for the dry signal before the
  // piece is processed, so outputs may share their buffers.
  template <typename Process>
  void run(float* const* inputs, float* const* outputs, uint32_t frames, Process&& process) {
    on = portOn(port, on);
    if (on && position == fadeFrames) {
      remember(inputs, 0, frames);
      process(0u, frames);
      return;
    }
    for (uint32_t done = 0; done < frames;) {
      const uint32_t n = frames - done < kStagingFrames ? frames - done : kStagingFrames;
      for (int32_t c = 0; c < channels; ++c) {
        const float* in = inputs[source[c]] + done;
        float* d = dry[c];
        const uint32_t fromHistory = n < static_cast<uint32_t>(lag) ? n : lag;
        for (uint32_t i = 0; i < fromHistory; ++i) d[i] = history[c][i];
        for (uint32_t i = fromHistory; i < n; ++i) d[i] = in[i - lag];
      }
      remember(inputs, done, n);
      process(done, n);
      mix(outputs, done, n);
      done += n;
    }
  }

 private:
  // The last `lag` dry input samples after frames [offset, offset + n).
  void remember(float* const* inputs, uint32_t offset, uint32_t n) {
    if (lag == 0) return;
    const uint32_t keep = static_cast<uint32_t>(lag);
    for (int32_t c = 0; c < channels; ++c) {
      const float* in = inputs[source[c]] + offset;
      float* h = history[c];
      if (n >= keep) {
        std::memcpy(h, in + (n - keep), sizeof(float) * keep);
      } else {
        std::memmove(h, h + n, sizeof(float) * (keep - n));
        std::memcpy(h + (keep - n), in, sizeof(float) * n);
      }
    }
  }

  // The outputs of frames [offset, offset + n) from the plug-in's (already
  // there) and the dry signal (in `dry`), stepping the fade toward the
  // switch. The dry signal leaves as the modules' outputs do: never a value
  // that is not finite, never a subnormal.
  void mix(float* const* outputs, uint32_t offset, uint32_t n) {
    const int32_t start = position;
    for (int32_t c = 0; c < channels; ++c) {
      float* out = outputs[c] + offset;
      const float* d = dry[c];
      int32_t p = start;
      for (uint32_t i = 0; i < n; ++i) {
        p += on ? (p < fadeFrames ? 1 : 0) : (p > 0 ? -1 : 0);
        if (p == 0) {
          out[i] = cleanSample(d[i]);
        } else if (p < fadeFrames) {
          const double g = static_cast<double>(p) / fadeFrames;
          const double wet = out[i];
          const double dryValue = std::isfinite(d[i]) ? d[i] : 0.0f;
          out[i] = cleanSample(static_cast<float>(dryValue + g * (wet - dryValue)));
        }
      }
      if (c + 1 == channels) position = p;
    }
  }

  const float* port = nullptr;
  bool on = true;
  int32_t channels = 0;
  int32_t lag = 0;
  int32_t fadeFrames = 1;
  int32_t position = 1;  // 0: dry only; fadeFrames: the plug-in's output only
  int32_t source[2] = {0, 0};
  float* dry[2] = {nullptr, nullptr};
  float history[2][kMaxDelay] = {};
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
  // inputCount and outputCount: the block's active channel counts; ports:
  // the plug-in's description (the one control port `controlPort`, the
  // enable port, and the latency port, if it has one, which reports
  // `latency` frames).
  BlockPlugin(double sampleRate, int32_t blockFrames, int32_t inputCount, int32_t outputCount,
              const lv2ports::Plugin& plugin, uint32_t controlPort, uint32_t enabledPort,
              int32_t latencyFrames = 0)
      : rate(processingRate(sampleRate)),
        blockSize(blockFrames),
        inputs(inputCount),
        outputs(outputCount),
        controlIndex(controlPort),
        enabledIndex(enabledPort),
        minimum(plugin.ports[controlPort].minimum),
        maximum(plugin.ports[controlPort].maximum),
        value(plugin.ports[controlPort].defaultValue),
        latency(latencyFrames) {
    for (const lv2ports::Port& p : plugin.ports) {
      if (p.role == "latency") latencyIndex = p.index;
    }
  }

  ~BlockPlugin() { delete block; }

  bool ready() {
    // The dry signal of each output: its own input, or the one input.
    const int32_t dryInput[2] = {0, inputs >= 2 ? 1 : 0};
    return staging.allocate(inputs) && bypass.allocate(outputs, dryInput, latency);
  }

  void connect(uint32_t port, void* data) {
    if (port < static_cast<uint32_t>(inputs)) {
      audioIn[port] = static_cast<float*>(data);
    } else if (port < static_cast<uint32_t>(inputs + outputs)) {
      audioOut[port - inputs] = static_cast<float*>(data);
    } else if (port == controlIndex) {
      control = static_cast<const float*>(data);
    } else if (port == enabledIndex) {
      bypass.connect(data);
    } else if (port == latencyIndex) {
      latencyOut = static_cast<float*>(data);
    }
  }

  void activate() {
    delete block;
    block = nullptr;
    bypass.activate(rate);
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
    if (latencyOut != nullptr) *latencyOut = static_cast<float>(latency);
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
    bypass.run(audioIn, audioOut, frames, [&](uint32_t offset, uint32_t n) {
      float* in[2] = {audioIn[0] + offset, inputs >= 2 ? audioIn[1] + offset : nullptr};
      float* out[2] = {audioOut[0] + offset, audioOut[1] + offset};
      staging.run(in, inputs, out, outputs, n,
                  [&](float** i, float** o, int32_t k) { block->run(i, o, k, false); });
    });
  }

 private:
  int32_t rate;
  int32_t blockSize;
  int32_t inputs;
  int32_t outputs;
  uint32_t controlIndex;
  uint32_t enabledIndex;
  uint32_t latencyIndex = UINT32_MAX;
  float minimum;
  float maximum;
  float value;
  int32_t latency;
  bool applied = false;
  Block* block = nullptr;
  Table table;
  float* audioIn[2] = {};
  float* audioOut[2] = {};
  const float* control = nullptr;
  float* latencyOut = nullptr;
  Staging staging;
  Bypass bypass;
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
