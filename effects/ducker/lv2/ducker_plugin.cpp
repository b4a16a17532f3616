// The ducker as an LV2 plug-in: the module's ducking processor, fed with a
// program made from the control ports. The ports show the program's values
// in the module's units (dB as stored, the times in ms, mix mode as a
// toggle); the processor is the one of the module, built without its lock
// (ducker_dsp): an LV2 host never calls run() together with the set-up.
// The enable port bypasses it (the programme passes, with a short
// crossfade); the gain-reduction port shows how far the programme is down.
#include <cmath>
#include <cstdint>

#include <algorithm>

#include "effects/ducker/dsp/ducker_parameters.h"
#include "effects/ducker/dsp/ducking_processor.h"
#include "lv2/plugin_support.h"

namespace {

using namespace lv2support;
namespace ports = lv2ports::ducker;

constexpr std::size_t kWhich = 0;  // in lv2ports::plugins()

class DuckerPlugin {
 public:
  static constexpr int32_t kControls = duckerparameters::kCount;

  static DuckerPlugin* make(double rate, int32_t) { return new (std::nothrow) DuckerPlugin(rate); }

  explicit DuckerPlugin(double sampleRate) : rate(processingRate(sampleRate)) {
    for (int32_t i = 0; i < kControls; ++i) {
      const lv2ports::Port& p = description(kWhich).ports[ports::kThreshold + i];
      minimum[i] = p.minimum;
      maximum[i] = p.maximum;
      values[i] = p.defaultValue;
    }
  }

  bool ready() {
    const int32_t programme[2] = {0, 1};  // the dry signal of each output
    return staging.allocate(4) && bypass.allocate(2, programme, 0);
  }

  void connect(uint32_t port, void* data) {
    if (port < ports::kThreshold) {
      audio[port] = static_cast<float*>(data);
    } else if (port < ports::kThreshold + kControls) {
      controls[port - ports::kThreshold] = static_cast<const float*>(data);
    } else if (port == ports::kEnabled) {
      bypass.connect(data);
    } else if (port == ports::kGainReduction) {
      reduction = static_cast<float*>(data);
    }
  }

  // A start of processing: the processor is configured (envelope open,
  // detector silent) at the first run after it, with the port values then.
  void activate() {
    configured = false;
    bypass.activate(rate);
  }
  // A stop changes nothing, as in the module.
  void deactivate() {}

  void run(uint32_t frames) {
    float* outputs[2] = {audio[ports::kOutLeft], audio[ports::kOutRight]};
    if (!connected(audio, 6) || rate < 1) {
      silence(outputs, 2, frames);
      if (reduction != nullptr) *reduction = 0.0f;
      return;
    }
    for (int32_t i = 0; i < kControls; ++i) {
      values[i] = portValue(controls[i], values[i], minimum[i], maximum[i]);
    }
    const DuckerProgram program = programFromPorts();
    if (!configured) {
      processor.configure(rate, 2, 2, 2, program);
      applied = program;
      configured = true;
    } else if (!sameProgram(program, applied)) {
      // The module recomputes its coefficients at every parameter change.
      processor.applyProgram(program);
      applied = program;
    }
    float* inputs[4] = {audio[ports::kInLeft], audio[ports::kInRight], audio[ports::kKeyLeft],
                        audio[ports::kKeyRight]};
    bypass.run(inputs, outputs, frames, [&](uint32_t offset, uint32_t n) {
      float* in[4] = {inputs[0] + offset, inputs[1] + offset, inputs[2] + offset,
                      inputs[3] + offset};
      float* out[2] = {outputs[0] + offset, outputs[1] + offset};
      staging.run(in, 4, out, 2, n,
                  [&](float** i, float** o, int32_t k) { processor.process(i, o, k); });
    });
    if (reduction != nullptr) *reduction = reductionDb();
  }

 private:
  // The gain on the programme after the call, as dB below unity (0 to the
  // meter's range). state() takes the processor's lock, which ducker_dsp
  // builds as one that does nothing.
  float reductionDb() {
    const double gain = processor.state().gain;
    if (!(gain > 0.0)) return lv2ports::kGainReductionRange;
    const double db = -20.0 * std::log10(gain);
    return static_cast<float>(std::min(std::max(db, 0.0),
                                       static_cast<double>(lv2ports::kGainReductionRange)));
  }

  // The port values in the program's units, each into the field the
  // parameter table names: dB as they are, ms to seconds, the switch on
  // above 0, as LV2 reads a toggle.
  DuckerProgram programFromPorts() const {
    DuckerProgram p;
    for (int32_t i = 0; i < kControls; ++i) {
      const duckerparameters::Definition& d = duckerparameters::kDefinitions[i];
      if (float* field = duckerparameters::fieldOf(p, i)) {
        const bool milliseconds = d.display == duckerparameters::Display::kMilliseconds;
        *field = milliseconds ? seconds(values[i]) : values[i];
      } else {
        p.mixMode = toggleOn(values[i]);
      }
    }
    return p;
  }

  static float seconds(float milliseconds) {
    return static_cast<float>(static_cast<double>(milliseconds) /
                              lv2ports::kMillisecondsPerSecond);
  }

  static bool sameProgram(const DuckerProgram& a, const DuckerProgram& b) {
    for (int32_t i = 0; i < kControls; ++i) {
      const float* x = duckerparameters::fieldOf(a, i);
      const float* y = duckerparameters::fieldOf(b, i);
      if (x != nullptr && !sameBits(*x, *y)) return false;
    }
    return a.mixMode == b.mixMode;
  }

  DuckingProcessor processor;
  int32_t rate;
  bool configured = false;
  DuckerProgram applied;
  float* audio[6] = {};
  const float* controls[kControls] = {};
  float values[kControls];
  float minimum[kControls];
  float maximum[kControls];
  float* reduction = nullptr;
  Staging staging;
  Bypass bypass;
};

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  return index == 0 ? Callbacks<DuckerPlugin>::descriptor(kWhich) : nullptr;
}
