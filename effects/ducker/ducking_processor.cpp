#include "effects/ducker/ducking_processor.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "effects/ducker/sample_guard.h"
#include "effects/ducker/vector_ops.h"

using sampleguard::finiteOrZero;
using sampleguard::normalOrZero;
using vectorops::nspsbCopy;

int32_t truncateToInt32(double value) {
  if (!(value == value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

namespace {

constexpr double kSmallestNormal = std::numeric_limits<double>::min();

// A negative hold (only from a host value below 0) never reaches 0 on its
// way down; the count wraps at the end of the int32 range instead of
// overflowing.
int32_t countDown(int32_t remaining) {
  return static_cast<int32_t>(static_cast<uint32_t>(remaining) - 1u);
}

// destination[i] = source[i] as fit for the host: a sample that is not
// finite is silence, a subnormal one a zero. The buffers may be the same (a
// host processing in place).
void copyClean(const float* source, float* destination, int32_t count) {
  for (int32_t i = 0; i < count; ++i) destination[i] = normalOrZero(source[i]);
}

}  // namespace

bool DuckingProcessor::configure(int32_t rate, int32_t mainCount, int32_t outputCount,
                                 int32_t keyCount, const DuckerProgram& program) {
  LockHolder holder(lock);
  sampleRate = rate;
  mainChannels = mainCount;
  outputChannels = outputCount;
  keyChannels = keyCount;
  level = 0.0;
  // A one-pole smoother of the key power with a 10 ms time constant.
  const double c = std::exp(-1.0 / (static_cast<double>(sampleRate) * 10.0 * 0.001));
  smoothing = c;
  smoothingComplement = 1.0 - c;
  gain = 1.0;
  phase = kPhaseOpen;
  holdRemaining = 0;
  applyProgram(program);
  return true;
}

void DuckingProcessor::applyProgram(const DuckerProgram& program) {
  LockHolder holder(lock);
  const double rate = static_cast<double>(sampleRate);
  const double g = std::pow(10.0, static_cast<double>(program.damping) * 0.05);
  floorGain = static_cast<float>(g);
  // The rise uses the exact floor, the fall the stored single-precision one,
  // which is also the value the fall stops at.
  riseStep = program.riseTime == 0.0f
                 ? 1.0
                 : (1.0 - g) / (rate * static_cast<double>(program.riseTime));
  fallStep = program.fallTime == 0.0f
                 ? -1.0
                 : (static_cast<double>(floorGain) - 1.0) /
                       (rate * static_cast<double>(program.fallTime));
  holdRemaining = 0;
  holdSamples = truncateToInt32(rate * static_cast<double>(program.holdTime));
  // The detector measures power, so the thresholds are squared amplitudes.
  const double on = std::pow(10.0, static_cast<double>(program.threshold) * 0.05);
  const double off = std::pow(10.0, (static_cast<double>(program.threshold) - 3.0) * 0.05);
  onThreshold = static_cast<float>(on * on);
  offThreshold = static_cast<float>(off * off);
  mixMode = program.mixMode;
}

template <bool kStereoKey, bool kStereoMain, bool kStereoOut, bool kMix>
void DuckingProcessor::duckFrames(float** inputs, float** outputs, int32_t frames) {
  const float* const keyLeft = inputs[2];
  const float* const keyRight = kStereoKey ? inputs[3] : nullptr;
  const float* const mainLeft = inputs[0];
  const float* const mainRight = kStereoMain ? inputs[1] : nullptr;
  float* const outLeft = outputs[0];
  float* const outRight = kStereoOut ? outputs[1] : nullptr;

  // The envelope lives in locals for the loop and is written back once.
  double g = gain;
  double power = level;
  int32_t currentPhase = phase;
  int32_t hold = holdRemaining;
  const double c = smoothing;
  const double complement = smoothingComplement;
  const double on = onThreshold;
  const double off = offThreshold;
  const double floorLevel = floorGain;
  const double up = riseStep;
  const double down = fallStep;
  const int32_t holdLength = holdSamples;

  for (int32_t i = 0; i < frames; ++i) {
    // Each key sample is looked at once, here: one that is not finite is
    // silence for the detector and for the key mix alike.
    const float keyL = finiteOrZero(keyLeft[i]);
    const float keyR = kStereoKey ? finiteOrZero(keyRight[i]) : 0.0f;
    const double left = keyL;
    double x;
    if (kStereoKey) {
      const double right = keyR;
      x = (left * left + right * right) * 0.5;
    } else {
      x = left * left;
    }
    power = x * complement + power * c;
    // Without a key the power decays toward zero and would then stay in the
    // subnormal range for good (the smallest one times c rounds back to
    // itself), where each multiplication costs several times a normal one.
    // Flushing it to zero there changes no output: every threshold is a
    // positive float, far above this range, so the comparisons come out the
    // same; and any key sample other than 0 adds a term of at least 1e-98,
    // next to which a subnormal remainder vanishes in the rounding of the sum.
    if (power < kSmallestNormal) power = 0.0;

    if (hold != 0) {
      hold = countDown(hold);
    } else if (power > on) {
      if (currentPhase == kPhaseRising || currentPhase == kPhaseOpen) currentPhase = kPhaseFalling;
    } else if (power < off) {
      if (currentPhase == kPhaseFalling || currentPhase == kPhaseDucked) {
        currentPhase = kPhaseRising;
        hold = holdLength;
      }
    }

    // A hold that ran out in this frame lets the gain move in the same frame.
    if (hold == 0) {
      if (currentPhase == kPhaseFalling) {
        g += down;
        if (g <= floorLevel) {
          g = floorLevel;
          currentPhase = kPhaseDucked;
        }
      } else if (currentPhase == kPhaseRising) {
        g += up;
        if (g >= 1.0) {
          g = 1.0;
          currentPhase = kPhaseOpen;
        }
      }
    }

    // The ducked programme (a mono one goes to both outputs), then in mix
    // mode the key added unscaled, in single precision: the left key to the
    // left output, the right key (or the only one) to the right; a mono
    // output takes both keys, left first.
    // Without the mix a programme sample that is not finite needs no look of
    // its own: its product with the gain is not finite either, and the look
    // at the output turns it into the silence a 0 would have given.
    const float programmeL = kMix ? finiteOrZero(mainLeft[i]) : mainLeft[i];
    float duckedL = static_cast<float>(static_cast<double>(programmeL) * g);
    float duckedR = duckedL;
    if (kStereoMain) {
      const float programmeR = kMix ? finiteOrZero(mainRight[i]) : mainRight[i];
      duckedR = static_cast<float>(static_cast<double>(programmeR) * g);
    }
    if (kMix) {
      duckedL = duckedL + keyL;
      if (kStereoKey && !kStereoOut) duckedL = duckedL + keyR;
      duckedR = duckedR + (kStereoKey ? keyR : keyL);
    }
    outLeft[i] = normalOrZero(duckedL);
    if (kStereoOut) outRight[i] = normalOrZero(duckedR);
  }

  gain = g;
  level = power;
  phase = currentPhase;
  holdRemaining = hold;
}

template <bool kStereoKey, bool kStereoMain, bool kStereoOut>
void DuckingProcessor::duckFramesMixed(float** inputs, float** outputs, int32_t frames) {
  if (mixMode) {
    duckFrames<kStereoKey, kStereoMain, kStereoOut, true>(inputs, outputs, frames);
  } else {
    duckFrames<kStereoKey, kStereoMain, kStereoOut, false>(inputs, outputs, frames);
  }
}

template <bool kStereoKey>
void DuckingProcessor::duckFramesRouted(float** inputs, float** outputs, int32_t frames) {
  // A mono output carries only the programme's left channel.
  if (outputChannels != 2) {
    duckFramesMixed<kStereoKey, false, false>(inputs, outputs, frames);
  } else if (mainChannels == 2) {
    duckFramesMixed<kStereoKey, true, true>(inputs, outputs, frames);
  } else {
    duckFramesMixed<kStereoKey, false, true>(inputs, outputs, frames);
  }
}

int32_t DuckingProcessor::process(float** inputs, float** outputs, int32_t frames) {
  LockHolder holder(lock);
  if (frames <= 0) return frames;
  if (mainChannels == 0 || sampleRate <= 0) {
    // Not configured yet, or configured for a rate at which no time constant
    // means anything: nothing to process, so the host hears silence rather
    // than whatever its buffers held. Until a configuration says otherwise
    // the host has both outputs of the record.
    const int32_t count = outputChannels == 1 ? 1 : 2;
    for (int32_t k = 0; k < count; ++k) {
      if (outputs[k] != nullptr) std::memset(outputs[k], 0, sizeof(float) * frames);
    }
    return frames;
  }

  if (keyChannels == 0) {
    // No key: the programme as it came, cleaned on the way; mix mode adds
    // nothing. A mono programme goes to both outputs.
    const int32_t mainCount = outputChannels == 1 ? 1 : mainChannels;
    for (int32_t k = 0; k < mainCount; ++k) copyClean(inputs[k], outputs[k], frames);
    if (mainCount == 1 && outputChannels == 2) nspsbCopy(outputs[0], outputs[1], frames);
  } else if (keyChannels == 2) {
    duckFramesRouted<true>(inputs, outputs, frames);
  } else {
    duckFramesRouted<false>(inputs, outputs, frames);
  }
  return frames;
}

DuckingProcessor::State DuckingProcessor::state() {
  LockHolder holder(lock);
  State s;
  s.riseStep = riseStep;
  s.fallStep = fallStep;
  s.gain = gain;
  s.level = level;
  s.smoothing = smoothing;
  s.smoothingComplement = smoothingComplement;
  s.phase = phase;
  s.holdRemaining = holdRemaining;
  s.holdSamples = holdSamples;
  s.floorGain = floorGain;
  s.onThreshold = onThreshold;
  s.offThreshold = offThreshold;
  s.mixMode = mixMode;
  s.mainChannels = mainChannels;
  s.outputChannels = outputChannels;
  s.keyChannels = keyChannels;
  s.sampleRate = sampleRate;
  return s;
}
