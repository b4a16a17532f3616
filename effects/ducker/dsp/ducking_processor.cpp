#include "effects/ducker/dsp/ducking_processor.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "effects/ducker/dsp/vector_ops.h"
#include "dsp/portable_math.h"
#include "dsp/sample_guard.h"
#include "dsp/vector_unit.h"

using sampleguard::finiteOrZero;
using sampleguard::normalOrSignedZero;
using sampleguard::normalOrZero;
using vectorops::nspsbAdd2;
using vectorops::nspsbCopy;
#if defined(__SSE2__)
using sampleguard::finiteOrZeroFour;
using sampleguard::normalOrSignedZeroFour;
using sampleguard::normalOrZeroFour;
#endif

int32_t truncateToInt32(double value) {
  if (!(value == value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// The passes that look at the samples stay out of line, so that the
// per-frame loop is compiled exactly as it was without them: the 32-bit
// build has few registers, and the loop runs at the speed of its own
// recursion only while its state stays in them.
#if defined(__GNUC__)
#define DUCKER_OUT_OF_LINE __attribute__((noinline))
#else
#define DUCKER_OUT_OF_LINE
#endif

namespace {

constexpr double kSmallestNormal = std::numeric_limits<double>::min();

// A negative hold (only from a host value below 0) never reaches 0 on its
// way down; the count wraps at the end of the int32 range instead of
// overflowing.
int32_t countDown(int32_t remaining) {
  return static_cast<int32_t>(static_cast<uint32_t>(remaining) - 1u);
}

// The frames the processor works on at a time: the inputs of one piece stay
// in the first-level cache between the look at them and the loop.
constexpr int32_t kPiece = 256;

// Exponent fields above this one: 2^126 and up, the infinities and NaN.
constexpr uint32_t kLargestPlainExponent = 0x7e000000u;
// The upper half of the first magnitude past the limit.
constexpr int16_t kFirstTooLargeHalf = static_cast<int16_t>((kLargestPlainExponent >> 16) + 0x80);

// Looks at each sample of a piece once, four at a time, and answers true
// when the plain loop may run on it: every key sample (of `kKeys`) and every
// programme sample (of `kMains`) is finite and below 2^126 in magnitude, so
// that no product and no sum of up to three of them can overflow. A piece
// with a sample that fails (not finite, or beyond any level audio has) goes
// through the guarded loop.
template <int32_t kKeys, int32_t kMains>
DUCKER_OUT_OF_LINE bool plainPiece(const float* const* keys, const float* const* mains,
                                   int32_t frames) {
  int32_t i = 0;
  bool bad = false;
#if defined(__SSE2__)
  // The largest magnitude of each lane, kept by its upper half (sign bit
  // cleared, exponent and leading mantissa bits), which compares as a
  // non-negative 16-bit number: one mask and one maximum per four samples.
  // The lower halves are maximised too but never read.
  const __m128i magnitudeMask = _mm_set1_epi32(static_cast<int>(sampleguard::kMagnitude));
  auto magnitudes = [&](const float* p) {
    return _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), magnitudeMask);
  };
  // One running maximum per channel, so that they do not wait on each other.
  __m128i topKeyLeft = _mm_setzero_si128(), topKeyRight = topKeyLeft;
  __m128i topMainLeft = topKeyLeft, topMainRight = topKeyLeft;
  for (; i + 4 <= frames; i += 4) {
    topKeyLeft = _mm_max_epi16(topKeyLeft, magnitudes(keys[0] + i));
    topMainLeft = _mm_max_epi16(topMainLeft, magnitudes(mains[0] + i));
    if (kKeys == 2) topKeyRight = _mm_max_epi16(topKeyRight, magnitudes(keys[1] + i));
    if (kMains == 2) topMainRight = _mm_max_epi16(topMainRight, magnitudes(mains[1] + i));
  }
  const __m128i top = _mm_max_epi16(_mm_max_epi16(topKeyLeft, topKeyRight),
                                    _mm_max_epi16(topMainLeft, topMainRight));
  // Upper halves at or above that of the first magnitude past the limit.
  const __m128i found =
      _mm_cmpgt_epi16(top, _mm_set1_epi16(static_cast<int16_t>(kFirstTooLargeHalf - 1)));
  bad = (_mm_movemask_epi8(found) & 0xcccc) != 0;
#endif
  auto tooLargeOne = [](float x) {
    return (sampleguard::bitsOf(x) & sampleguard::kInfinity) > kLargestPlainExponent;
  };
  for (; i < frames; ++i) {
    for (int32_t k = 0; k < kKeys; ++k) bad = bad || tooLargeOne(keys[k][i]);
    for (int32_t k = 0; k < kMains; ++k) bad = bad || tooLargeOne(mains[k][i]);
  }
  return !bad;
}

// While it lives, results of the vector unit that would be subnormal are
// written as zeros (of their sign) by the processor itself, so no ducked or
// mixed sample leaves subnormal, at no cost per sample. Normal results, and
// the reading of subnormal inputs (they are not taken as zero), are
// unchanged, so every other sample comes out bit for bit as without it. The
// host thread's setting is back when it goes. It is set at most once per
// call.
using vectorunit::FlushToZero;

// destination[i] + source[i], the key added in mix mode to a block that
// held a sample the plain loop does not take: a key sample that is not
// finite counts as 0, and so does a ducked sample that is not finite (which
// only such a programme sample leaves). When `last` (a first key of two onto
// a mono output is not) the sum is the sample the host receives, and the
// infinity of an overflow becomes a zero.
DUCKER_OUT_OF_LINE void addKey(const float* source, float* destination, int32_t count, bool last) {
  int32_t i = 0;
#if defined(__SSE2__)
  for (; i + 4 <= count; i += 4) {
    const __m128 sum = _mm_add_ps(finiteOrZeroFour(_mm_loadu_ps(destination + i)),
                                  finiteOrZeroFour(_mm_loadu_ps(source + i)));
    _mm_storeu_ps(destination + i, last ? normalOrSignedZeroFour(sum) : sum);
  }
#endif
  for (; i < count; ++i) {
    const float sum = finiteOrZero(destination[i]) + finiteOrZero(source[i]);
    // An overflow becomes a zero of its sign.
    destination[i] = last ? normalOrSignedZero(sum) : sum;
  }
}

// destination[i] = normalOrZero(source[i]); the buffers may be the same (a
// host processing in place).
DUCKER_OUT_OF_LINE void copyClean(const float* source, float* destination, int32_t count) {
  int32_t i = 0;
#if defined(__SSE2__)
  for (; i + 4 <= count; i += 4) {
    _mm_storeu_ps(destination + i, normalOrZeroFour(_mm_loadu_ps(source + i)));
  }
#endif
  for (; i < count; ++i) destination[i] = normalOrZero(source[i]);
}

}  // namespace

#if defined(__GNUC__)
#define DUCKER_INLINE inline __attribute__((always_inline))
#else
#define DUCKER_INLINE inline
#endif

// The envelope's state machine, one frame, on the state the loops keep in
// locals: with no hold running, the detector's power above the on
// threshold starts a fall, below the off threshold a hold before the rise;
// a running hold counts down instead. A hold that ran out in this frame
// lets the gain move in the same frame, toward the floor or unity, where it
// stops.
struct DuckingProcessor::EnvelopeRule {
  double on;
  double off;
  double floorLevel;
  double up;
  double down;
  int32_t holdLength;
};

DuckingProcessor::EnvelopeRule DuckingProcessor::envelopeRule() const {
  return EnvelopeRule{onThreshold, offThreshold, floorGain, riseStep, fallStep, holdSamples};
}

DUCKER_INLINE void DuckingProcessor::stepEnvelope(double power, const EnvelopeRule& rule,
                                                  double& g, int32_t& currentPhase,
                                                  int32_t& hold) {
  if (hold != 0) {
    hold = countDown(hold);
  } else if (power > rule.on) {
    if (currentPhase == kPhaseRising || currentPhase == kPhaseOpen) {
      currentPhase = kPhaseFalling;
    }
  } else if (power < rule.off) {
    if (currentPhase == kPhaseFalling || currentPhase == kPhaseDucked) {
      currentPhase = kPhaseRising;
      hold = rule.holdLength;
    }
  }
  if (hold == 0) {
    if (currentPhase == kPhaseFalling) {
      g += rule.down;
      if (g <= rule.floorLevel) {
        g = rule.floorLevel;
        currentPhase = kPhaseDucked;
      }
    } else if (currentPhase == kPhaseRising) {
      g += rule.up;
      if (g >= 1.0) {
        g = 1.0;
        currentPhase = kPhaseOpen;
      }
    }
  }
}

bool DuckingProcessor::configure(int32_t rate, int32_t mainCount, int32_t outputCount,
                                 int32_t keyCount, const DuckerProgram& program) {
  LockHolder holder(lock);
  settings.sampleRate = rate;
  settings.mainChannels = mainCount;
  settings.outputChannels = outputCount;
  settings.keyChannels = keyCount;
  // A one-pole smoother of the key power with a 10 ms time constant. The
  // exponentials here and below come from portable_math.h, so that every
  // build derives the same coefficients.
  const double c =
      portablemath::exp(-1.0 / (static_cast<double>(settings.sampleRate) * 10.0 * 0.001));
  settings.smoothing = c;
  settings.smoothingComplement = 1.0 - c;
  // Level 0, gain 1, open, no hold: from the next block on.
  settings.restart = true;
  applyProgram(program);
  return true;
}

void DuckingProcessor::applyProgram(const DuckerProgram& program) {
  LockHolder holder(lock);
  const double rate = static_cast<double>(settings.sampleRate);
  const double g = portablemath::pow10(static_cast<double>(program.damping) * 0.05);
  settings.floorGain = static_cast<float>(g);
  // The rise uses the exact floor, the fall the stored single-precision one,
  // which is also the value the fall stops at.
  settings.riseStep = program.riseTime == 0.0f
                          ? 1.0
                          : (1.0 - g) / (rate * static_cast<double>(program.riseTime));
  settings.fallStep = program.fallTime == 0.0f
                          ? -1.0
                          : (static_cast<double>(settings.floorGain) - 1.0) /
                                (rate * static_cast<double>(program.fallTime));
  settings.cancelHold = true;
  settings.holdSamples = truncateToInt32(rate * static_cast<double>(program.holdTime));
  // The detector measures power, so the thresholds are squared amplitudes.
  const double on = portablemath::pow10(static_cast<double>(program.threshold) * 0.05);
  const double off = portablemath::pow10((static_cast<double>(program.threshold) - 3.0) * 0.05);
  settings.onThreshold = static_cast<float>(on * on);
  settings.offThreshold = static_cast<float>(off * off);
  settings.mixMode = program.mixMode;
}

void DuckingProcessor::takeSettings() {
  riseStep = settings.riseStep;
  fallStep = settings.fallStep;
  smoothing = settings.smoothing;
  smoothingComplement = settings.smoothingComplement;
  holdSamples = settings.holdSamples;
  floorGain = settings.floorGain;
  onThreshold = settings.onThreshold;
  offThreshold = settings.offThreshold;
  mixMode = settings.mixMode;
  mainChannels = settings.mainChannels;
  outputChannels = settings.outputChannels;
  keyChannels = settings.keyChannels;
  sampleRate = settings.sampleRate;
  if (settings.restart) {
    level = 0.0;
    gain = 1.0;
    phase = kPhaseOpen;
    holdRemaining = 0;
  }
  if (settings.cancelHold) holdRemaining = 0;
  settings.restart = false;
  settings.cancelHold = false;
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
  // With two key channels the mean of their squares is taken with the
  // halving folded into the coefficient: both round the same exact product
  // (halving is exact for any power the key can have), one multiplication
  // fewer per frame.
  const double complement = kStereoKey ? smoothingComplement * 0.5 : smoothingComplement;
  const EnvelopeRule rule = envelopeRule();

  for (int32_t i = 0; i < frames; ++i) {
    const double left = keyLeft[i];
    double x;
    if (kStereoKey) {
      const double right = keyRight[i];
      x = left * left + right * right;  // times 0.5 in `complement`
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

    stepEnvelope(power, rule, g, currentPhase, hold);

    outLeft[i] = static_cast<float>(static_cast<double>(mainLeft[i]) * g);
    if (kStereoMain) outRight[i] = static_cast<float>(static_cast<double>(mainRight[i]) * g);
  }

  gain = g;
  level = power;
  phase = currentPhase;
  holdRemaining = hold;
}

template <bool kStereoKey, bool kStereoMain>
DUCKER_OUT_OF_LINE void DuckingProcessor::duckGuarded(const float* keyLeft, const float* keyRight,
                                                      const float* mainLeft,
                                                      const float* mainRight, float* outLeft,
                                                      float* outRight, int32_t frames) {
  double g = gain;
  double power = level;
  int32_t currentPhase = phase;
  int32_t hold = holdRemaining;
  const EnvelopeRule rule = envelopeRule();

  for (int32_t i = 0; i < frames; ++i) {
    // The steps of the plain loop, with a sample that is not finite taken
    // as 0 on every input.
    const double left = finiteOrZero(keyLeft[i]);
    double x;
    if (kStereoKey) {
      const double right = finiteOrZero(keyRight[i]);
      x = (left * left + right * right) * 0.5;
    } else {
      x = left * left;
    }
    power = x * smoothingComplement + power * smoothing;
    if (power < kSmallestNormal) power = 0.0;
    stepEnvelope(power, rule, g, currentPhase, hold);
    outLeft[i] = static_cast<float>(static_cast<double>(finiteOrZero(mainLeft[i])) * g);
    if (kStereoMain) {
      outRight[i] = static_cast<float>(static_cast<double>(finiteOrZero(mainRight[i])) * g);
    }
  }

  gain = g;
  level = power;
  phase = currentPhase;
  holdRemaining = hold;
}

template <bool kStereoKey, bool kStereoMain>
void DuckingProcessor::duckPieces(const float* keyLeft, const float* keyRight,
                                  const float* mainLeft, const float* mainRight, float* outLeft,
                                  float* outRight, int32_t frames, bool& allPlain) {
  for (int32_t start = 0; start < frames; start += kPiece) {
    const int32_t n = frames - start < kPiece ? frames - start : kPiece;
    const float* keys[2] = {keyLeft + start, kStereoKey ? keyRight + start : nullptr};
    const float* mains[2] = {mainLeft + start, kStereoMain ? mainRight + start : nullptr};
    float* right = kStereoMain ? outRight + start : nullptr;
    if (plainPiece<kStereoKey ? 2 : 1, kStereoMain ? 2 : 1>(keys, mains, n)) {
      duckFrames<kStereoKey, kStereoMain>(keys[0], keys[1], mains[0], mains[1], outLeft + start,
                                          right, n);
    } else {
      allPlain = false;
      duckGuarded<kStereoKey, kStereoMain>(keys[0], keys[1], mains[0], mains[1], outLeft + start,
                                           right, n);
    }
  }
}

int32_t DuckingProcessor::process(float** inputs, float** outputs, int32_t frames) {
  if (frames <= 0) return frames;
  // The settings as they are now, unless another thread is writing them:
  // then this block runs with those of the last one.
  if (lock.tryLock()) {
    takeSettings();
    lock.unlock();
  }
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
  // A mono output carries only the programme's left channel.
  const int32_t mainCount = outputChannels == 1 ? 1 : mainChannels;

  if (keyChannels == 0) {
    // No key: the programme as it came, cleaned on the way; mix mode adds
    // nothing. A mono programme goes to both outputs.
    for (int32_t k = 0; k < mainCount; ++k) copyClean(inputs[k], outputs[k], frames);
    if (mainCount == 1 && outputChannels == 2) nspsbCopy(outputs[0], outputs[1], frames);
    return frames;
  }

  const float* keyLeft = inputs[2];
  const float* keyRight = keyChannels == 2 ? inputs[3] : nullptr;
  const float* mainLeft = inputs[0];
  const float* mainRight = mainCount == 2 ? inputs[1] : nullptr;
  float* outLeft = outputs[0];
  float* outRight = outputChannels == 2 ? outputs[1] : nullptr;

  // Piece by piece, the plain loop where a look at the inputs finds only
  // finite samples of ordinary size, the guarded one elsewhere. Without the
  // mix the ducked samples are the final ones, and the processor flushes
  // the subnormal ones as they are made; in mix mode they are sums still to
  // be completed, which must keep their subnormal values until the key is
  // added.
  FlushToZero flush(!mixMode);
  bool allPlain = true;
  if (keyChannels == 2) {
    if (mainCount == 2) {
      duckPieces<true, true>(keyLeft, keyRight, mainLeft, mainRight, outLeft, outRight, frames,
                             allPlain);
    } else {
      duckPieces<true, false>(keyLeft, keyRight, mainLeft, mainRight, outLeft, outRight, frames,
                              allPlain);
    }
  } else if (mainCount == 2) {
    duckPieces<false, true>(keyLeft, keyRight, mainLeft, mainRight, outLeft, outRight, frames,
                            allPlain);
  } else {
    duckPieces<false, false>(keyLeft, keyRight, mainLeft, mainRight, outLeft, outRight, frames,
                             allPlain);
  }

  // A mono programme goes to both outputs.
  if (mainCount == 1 && outputChannels == 2) nspsbCopy(outputs[0], outputs[1], frames);

  // The key is added unscaled, after the ducking: the plain addition when
  // every sample was plain, the guarded one otherwise.
  if (mixMode) {
    auto add = [&](const float* key, float* out, bool last) {
      if (allPlain) {
        nspsbAdd2(key, out, frames);
      } else {
        addKey(key, out, frames, last);
      }
    };
    if (keyChannels == 2 && outputChannels == 1) {
      // Both keys onto the one output, left first: the sum with the first
      // is not a final sample either.
      add(inputs[2], outputs[0], false);
      flush.resume();
      add(inputs[3], outputs[0], true);
      return frames;
    }
    flush.resume();
    if (keyChannels == 2) {
      add(inputs[2], outputs[0], true);
      add(inputs[3], outputs[1], true);
    } else {
      add(inputs[2], outputs[0], true);
      if (outputChannels == 2) add(inputs[2], outputs[1], true);
    }
  }
  return frames;
}

DuckingProcessor::State DuckingProcessor::state() {
  LockHolder holder(lock);
  State s;
  s.riseStep = settings.riseStep;
  s.fallStep = settings.fallStep;
  s.gain = settings.restart ? 1.0 : gain;
  s.level = settings.restart ? 0.0 : level;
  s.smoothing = settings.smoothing;
  s.smoothingComplement = settings.smoothingComplement;
  s.phase = settings.restart ? static_cast<int32_t>(kPhaseOpen) : phase;
  s.holdRemaining = settings.restart || settings.cancelHold ? 0 : holdRemaining;
  s.holdSamples = settings.holdSamples;
  s.floorGain = settings.floorGain;
  s.onThreshold = settings.onThreshold;
  s.offThreshold = settings.offThreshold;
  s.mixMode = settings.mixMode;
  s.mainChannels = settings.mainChannels;
  s.outputChannels = settings.outputChannels;
  s.keyChannels = settings.keyChannels;
  s.sampleRate = settings.sampleRate;
  return s;
}
