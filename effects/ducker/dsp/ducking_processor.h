// The ducker's signal path: lowers the programme (up to two channels) by a
// gain that falls linearly to a floor while the key (up to two channels) is
// above a threshold, holds, and rises linearly back to unity once the key is
// 3 dB under it. In mix mode the key is added to the ducked programme.
//
// The host drives it from several threads: `process` from the audio thread,
// `configure` and `applyProgram` from whatever threads it sets up and changes
// parameters from. `configure` and `applyProgram` hold one re-entrant lock
// while they write the settings (coefficients and channel configuration);
// the owner of the program they read holds the same lock (`Hold`) while it
// reads and writes that program, so no program is read while it changes.
// `process` only tries it, at the start of a block, and copies the settings
// into its own working set while it holds it. When another thread holds the
// lock, the block runs with the settings of the last block and takes the new
// ones at a later block: processing never waits, and a block is always
// processed with one consistent set of coefficients. The envelope (gain,
// level, phase, hold) belongs to processing alone; the restart of a
// configuration and the cancelled hold of a program change reach it with the
// settings.
#pragma once

#include <cstdint>

#include "effects/ducker/dsp/ducker_program.h"
#include "effects/ducker/dsp/reentrant_lock.h"

class DuckingProcessor {
 public:
  enum Phase : int32_t {
    kPhaseNone = -1,    // never configured
    kPhaseFalling = 0,  // gain moving down to the floor
    kPhaseRising = 1,   // gain moving up to unity (after the hold)
    kPhaseDucked = 2,   // gain at the floor
    kPhaseOpen = 3,     // gain at unity
  };

  // A copy of every field, taken under the lock (for inspection).
  struct State {
    double riseStep;
    double fallStep;
    double gain;
    double level;
    double smoothing;
    double smoothingComplement;
    int32_t phase;
    int32_t holdRemaining;
    int32_t holdSamples;
    float floorGain;
    float onThreshold;
    float offThreshold;
    bool mixMode;
    int32_t mainChannels;
    int32_t outputChannels;
    int32_t keyChannels;
    int32_t sampleRate;
  };

  DuckingProcessor() = default;
  DuckingProcessor(const DuckingProcessor&) = delete;
  DuckingProcessor& operator=(const DuckingProcessor&) = delete;

  // [ui thread, at each start of processing] takes the lock. Stores the
  // channel configuration (programme 1 or 2, outputs 1 or 2, key 0 to 2),
  // resets the detector and the envelope to open, then derives the
  // coefficients from `program`. Always answers true.
  bool configure(int32_t rate, int32_t mainCount, int32_t outputCount, int32_t keyCount,
                 const DuckerProgram& program);

  // [ui thread, after every program or parameter change] takes the lock.
  // Replaces the coefficients and cancels a running hold; the gain goes on
  // from where it is.
  void applyProgram(const DuckerProgram& program);

  // [audio thread] tries the lock once per block and never waits for it; no
  // allocation, no I/O.
  // inputs: programme left, right, key left, right; outputs: left, right.
  // Reads and writes only the channels of the configuration. An input sample
  // that is not finite counts as 0 everywhere; no output sample is subnormal
  // or non-finite. Before the first configuration, or when it gave no rate
  // of at least 1 Hz, writes silence to both outputs (to the only one of a
  // mono configuration). Answers frames.
  int32_t process(float** inputs, float** outputs, int32_t frames);

  // [any thread but the audio thread] holds the processor's lock for one
  // scope. The effect holds it while it reads or writes its programs and
  // the current program's number, which `configure` and `applyProgram`
  // read; both may be called inside, the lock being re-entrant. Processing
  // never waits for it: a block that finds it held keeps the last block's
  // settings.
  class Hold {
   public:
    explicit Hold(DuckingProcessor& processor) : holder(processor.lock) {}
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    LockHolder holder;
  };

  // Tests hold the lock from a thread of their own through this.
  friend struct DuckingProcessorLockAccess;

  // [any thread while no processing call runs] takes the lock: the settings
  // as the next block will take them, and the envelope as it will start.
  State state();

 private:
  // The envelope's state machine, one frame, and the settings it runs on
  // (ducking_processor.cpp); both processing loops step it.
  struct EnvelopeRule;
  EnvelopeRule envelopeRule() const;
  static void stepEnvelope(double power, const EnvelopeRule& rule, double& g, int32_t& currentPhase,
                           int32_t& hold);

  // The per-frame loop, for a stretch in which every input sample is finite
  // and of ordinary size.
  template <bool kStereoKey, bool kStereoMain>
  void duckFrames(const float* keyLeft, const float* keyRight, const float* mainLeft,
                  const float* mainRight, float* outLeft, float* outRight, int32_t frames);
  // The same steps for a stretch that may hold anything: a sample that is
  // not finite counts as 0.
  template <bool kStereoKey, bool kStereoMain>
  void duckGuarded(const float* keyLeft, const float* keyRight, const float* mainLeft,
                   const float* mainRight, float* outLeft, float* outRight, int32_t frames);
  // A block in pieces, each through the plain or the guarded loop after a
  // look at its inputs; `allPlain` turns false when a piece was guarded.
  template <bool kStereoKey, bool kStereoMain>
  void duckPieces(const float* keyLeft, const float* keyRight, const float* mainLeft,
                  const float* mainRight, float* outLeft, float* outRight, int32_t frames,
                  bool& allPlain);

  // The settings that configure and applyProgram write, under the lock.
  struct Settings {
    double riseStep = 0.0;
    double fallStep = 0.0;
    double smoothing = 0.0;
    double smoothingComplement = 0.0;
    int32_t holdSamples = 0;
    float floorGain = 0.0f;
    float onThreshold = 0.0f;
    float offThreshold = 0.0f;
    bool mixMode = false;
    int32_t mainChannels = 0;
    int32_t outputChannels = 0;
    int32_t keyChannels = 0;
    int32_t sampleRate = 0;
    // A configuration restarts the envelope; a program change cancels the
    // hold. Both reach the envelope when a block takes the settings.
    bool restart = false;
    bool cancelHold = false;
  };

  // [audio thread, holding the lock] copies the settings into the working
  // set below and applies a pending restart or cancelled hold.
  void takeSettings();

  Settings settings;

  // The working set of the processing calls: the settings of the last
  // block that could take them, and the envelope. [audio thread]
  double riseStep = 0.0;
  double fallStep = 0.0;
  double gain = 0.0;
  double level = 0.0;
  double smoothing = 0.0;
  double smoothingComplement = 0.0;
  int32_t phase = kPhaseNone;
  int32_t holdRemaining = 0;
  int32_t holdSamples = 0;
  float floorGain = 0.0f;
  float onThreshold = 0.0f;
  float offThreshold = 0.0f;
  bool mixMode = false;
  int32_t mainChannels = 0;
  int32_t outputChannels = 0;
  int32_t keyChannels = 0;
  int32_t sampleRate = 0;
  ReentrantLock lock;
};

// Converts toward zero like a C cast, but defined for every input: values
// beyond the int32 range give its nearest end, a value that is not a number
// gives 0. Host-supplied rates and out-of-range parameter values reach it.
int32_t truncateToInt32(double value);
