// The ducker module's effect: sixteen programs of six parameters in memory,
// the host's view of them (names, units, value texts), and the glue between
// the host's requests and the ducking processor. No editor: the host shows
// the parameters with its own controls.
//
// Threads. The host may send the parameter entries, the program requests
// and the set-up from different threads, also while processing runs. Every
// entry that reads or writes the programs or the current program's number
// (the parameter entries, the program requests, the value texts and the
// start of processing) holds the processor's lock (DuckingProcessor::Hold)
// for as long as it does, so they run one at a time and each parameter
// value written is in the program the next set-up or program change reads,
// and in the settings the next processing block takes. Processing only tries
// that lock (ducking_processor.h) and never waits for these entries.
#pragma once

#include <cstdint>

#include "effects/ducker/dsp/ducker_program.h"
#include "effects/ducker/dsp/ducking_processor.h"
#include "framework/effect_ex.h"

class DuckerEffect : public EffectEx {
 public:
  static constexpr int32_t kProgramCount = 16;
  static constexpr int32_t kParameterCount = 6;
  static constexpr int32_t kInputCount = 4;  // programme left, right, key left, right
  static constexpr int32_t kOutputCount = 2;

  enum ParameterIndex : int32_t {
    kThreshold = 0,
    kDamping = 1,
    kFallTime = 2,
    kRiseTime = 3,
    kHoldTime = 4,
    kMixMode = 5,
  };

  explicit DuckerEffect(HostCallback host);
  ~DuckerEffect() override;

  // [any thread, under the lock] writes the current program's field and
  // hands the whole program to the processor. Ignores a value that is not
  // finite; clamps a finite one to 0..1.
  void setParameterValue(int32_t index, float value) override;
  float getParameterValue(int32_t index) override;  // [any thread, under the lock]

  // [audio thread] the processor's block; only tries its lock, allocates
  // nothing.
  void processReplace(float** inputs, float** outputs, int32_t frames) override;
  // [audio thread] the module delivers audio only through the replacing
  // entry: the outputs are left as they are.
  void processAccumulate(float** inputs, float** outputs, int32_t frames) override;

  void handleRequest0() override;                               // [ui thread]
  void onClose() override;                                      // [ui thread]
  int32_t getCurrentProgram() override;                         // [any thread, under the lock]
  void setCurrentProgram(int32_t program) override;             // [any thread, under the lock]
  void renameProgram(char* text) override;                      // [any thread, under the lock]
  void copyProgramName(char* text) override;                    // [any thread, under the lock]
  void copyParameterUnit(int32_t index, char* text) override;   // [ui thread]
  void copyParameterText(int32_t index, char* text) override;   // [any thread, under the lock]
  void copyParameterName(int32_t index, char* text) override;   // [ui thread]
  void stopProcessing() override;                               // [set-up]
  // [set-up] re-reads the sample rate and the pin connections (asking the
  // host without the lock), resets the envelope; configures the processor
  // with the current program under the lock.
  void startProcessing() override;
  int32_t capabilityAnswer(const char* word) override;          // [ui thread]

 private:
  DuckingProcessor processor;
  DuckerProgram programs[kProgramCount];
};
