#include "effects/ducker/ducking_processor.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "effects/ducker/vector_ops.h"

using vectorops::nspsbAdd2;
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

template <bool kStereoKey, bool kStereoMain>
void DuckingProcessor::duckFrames(const float* keyLeft, const float* keyRight,
                                  const float* mainLeft, const float* mainRight, float* outLeft,
                                  float* outRight, int32_t frames) {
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
    const double left = keyLeft[i];
    double x;
    if (kStereoKey) {
      const double right = keyRight[i];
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

    outLeft[i] = static_cast<float>(static_cast<double>(mainLeft[i]) * g);
    if (kStereoMain) outRight[i] = static_cast<float>(static_cast<double>(mainRight[i]) * g);
  }

  gain = g;
  level = power;
  phase = currentPhase;
  holdRemaining = hold;
}

int32_t DuckingProcessor::process(float** inputs, float** outputs, int32_t frames) {
  LockHolder holder(lock);
  // A mono output carries only the programme's left channel.
  const int32_t mainCount = outputChannels == 1 ? 1 : mainChannels;

  if (keyChannels == 0) {
    // No key (or not configured yet, when mainCount is 0): a plain copy.
    if (frames > 0) {
      for (int32_t k = 0; k < mainCount; ++k) nspsbCopy(inputs[k], outputs[k], frames);
    }
  } else {
    const float* keyLeft = inputs[2];
    const float* keyRight = keyChannels == 2 ? inputs[3] : nullptr;
    const float* mainLeft = inputs[0];
    const float* mainRight = mainCount == 2 ? inputs[1] : nullptr;
    float* outLeft = outputs[0];
    float* outRight = outputChannels == 2 ? outputs[1] : nullptr;
    if (keyChannels == 2) {
      if (mainCount == 2) {
        duckFrames<true, true>(keyLeft, keyRight, mainLeft, mainRight, outLeft, outRight, frames);
      } else {
        duckFrames<true, false>(keyLeft, keyRight, mainLeft, mainRight, outLeft, outRight, frames);
      }
    } else if (mainCount == 2) {
      duckFrames<false, true>(keyLeft, keyRight, mainLeft, mainRight, outLeft, outRight, frames);
    } else {
      duckFrames<false, false>(keyLeft, keyRight, mainLeft, mainRight, outLeft, outRight, frames);
    }
  }

  if (frames > 0) {
    // A mono programme goes to both outputs.
    if (mainCount == 1 && outputChannels == 2) nspsbCopy(outputs[0], outputs[1], frames);

    // The key is added unscaled, after the ducking.
    if (mixMode && keyChannels != 0) {
      if (keyChannels == 2) {
        nspsbAdd2(inputs[2], outputs[0], frames);
        nspsbAdd2(inputs[3], outputChannels == 1 ? outputs[0] : outputs[1], frames);
      } else {
        nspsbAdd2(inputs[2], outputs[0], frames);
        if (outputChannels == 2) nspsbAdd2(inputs[2], outputs[1], frames);
      }
    }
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
