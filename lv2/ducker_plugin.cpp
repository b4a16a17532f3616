// The ducker as an LV2 plug-in: the module's ducking processor, fed with a
// program made from the control ports. The ports show the program's values
// in the module's units (dB as stored, the times in ms, mix mode as a
// toggle); the processor is the one of the module, built without its lock
// (ducker_dsp): an LV2 host never calls run() together with the set-up.
#include <cmath>
#include <cstdint>

#include "effects/ducker/ducker_parameters.h"
#include "effects/ducker/ducking_processor.h"
#include "lv2/plugin_support.h"

namespace {

using namespace lv2support;
namespace ports = lv2ports::ducker;

constexpr std::size_t kWhich = 0;  // in lv2ports::plugins()

class DuckerPlugin {
 public:
  static constexpr int32_t kControls = duckerparameters::kCount;

  static DuckerPlugin* make(double rate, int32_t) { return new (std::nothrow) DuckerPlugin(rate); }

  explicit DuckerPlugin(double sampleRate) : rate(wholeHertz(sampleRate)) {
    for (int32_t i = 0; i < kControls; ++i) {
      const lv2ports::Port& p = description(kWhich).ports[ports::kThreshold + i];
      minimum[i] = p.minimum;
      maximum[i] = p.maximum;
      values[i] = p.defaultValue;
    }
  }

  bool ready() { return staging.allocate(4); }

  void connect(uint32_t port, void* data) {
    if (port < ports::kThreshold) {
      audio[port] = static_cast<float*>(data);
    } else if (port < ports::kPortCount) {
      controls[port - ports::kThreshold] = static_cast<const float*>(data);
    }
  }

  // A start of processing: the processor is configured (envelope open,
  // detector silent) at the first run after it, with the port values then.
  void activate() { configured = false; }
  // A stop changes nothing, as in the module.
  void deactivate() {}

  void run(uint32_t frames) {
    float* outputs[2] = {audio[ports::kOutLeft], audio[ports::kOutRight]};
    if (!connected(audio, 6) || rate < 1) {
      silence(outputs, 2, frames);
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
    staging.run(inputs, 4, outputs, 2, frames,
                [&](float** in, float** out, int32_t n) { processor.process(in, out, n); });
  }

 private:
  // The port values in the program's units: dB as they are, ms to seconds,
  // the switch on from 0.5 (the module rounds halves up).
  DuckerProgram programFromPorts() const {
    DuckerProgram p;
    p.threshold = values[0];
    p.damping = values[1];
    p.fallTime = seconds(values[2]);
    p.riseTime = seconds(values[3]);
    p.holdTime = seconds(values[4]);
    p.mixMode = std::floor(static_cast<double>(values[5]) + 0.5) != 0.0;
    return p;
  }

  static float seconds(float milliseconds) {
    return static_cast<float>(static_cast<double>(milliseconds) /
                              lv2ports::kMillisecondsPerSecond);
  }

  static bool sameProgram(const DuckerProgram& a, const DuckerProgram& b) {
    return sameBits(a.threshold, b.threshold) && sameBits(a.damping, b.damping) &&
           sameBits(a.fallTime, b.fallTime) && sameBits(a.riseTime, b.riseTime) &&
           sameBits(a.holdTime, b.holdTime) && a.mixMode == b.mixMode;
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
  Staging staging;
};

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  return index == 0 ? Callbacks<DuckerPlugin>::descriptor(kWhich) : nullptr;
}
