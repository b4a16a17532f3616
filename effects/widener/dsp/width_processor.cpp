#include "effects/widener/dsp/width_processor.h"

#include <cfloat>
#include <cmath>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
#define WIDTH_AVX 1
#endif

#include "dsp/sample_guard.h"
#include "dsp/vector_unit.h"

#if defined(__GNUC__)
#define WIDTH_OUT_OF_LINE __attribute__((noinline))
#else
#define WIDTH_OUT_OF_LINE
#endif

namespace {

// The matrix constant is this decimal value, not the full-precision
// 1/sqrt(2), so c * c = 0.4999999999999329; output depends on it.
const double kMatrixGain = 0.7071067811865;
// Output gain of the pseudo-stereo mix.
const double kMonoGain = 0.9988148764813304;
// The delayed copy lags by 7 ms.
const double kDelaySeconds = 0.007;

}  // namespace

WidthProcessor::WidthProcessor(float rate)
    : width(1.0f),
      sampleRate(rate),
      delayLine(nullptr),
      filter(nullptr),
      scratch(new (std::nothrow) float[kScratchFrames]),
      input(new (std::nothrow) float[kScratchFrames]),
      wideStereo(processorHasAvx()) {
  delayLine = new (std::nothrow) DelayLine(1, 1024, 2048);
  if (delayLine != nullptr) {
    delayLine->setDelaySamples(static_cast<int32_t>(static_cast<double>(sampleRate) * kDelaySeconds));
  }
  filter = new (std::nothrow) BandPassFilter(1, sampleRate, 1000.0f, 3000.0f, 4);
}

WidthProcessor::~WidthProcessor() {
  delete[] scratch;
  delete[] input;
  delete delayLine;
  delete filter;
}

bool WidthProcessor::isValid() const {
  return scratch != nullptr && input != nullptr && delayLine != nullptr && delayLine->isValid() &&
         filter != nullptr && filter->isValid();
}

void WidthProcessor::setWidth(float amount) { width = amount + amount; }

int32_t WidthProcessor::process(float** inputs, float** outputs, int32_t frames, int32_t mode) noexcept {
  if (frames <= 0) return frames;
  if (mode == 1) {
    processMono(inputs, outputs, frames);
  } else {
    processStereo(inputs, outputs, frames);
  }
  return frames;
}

namespace {

// The largest finite float of the sign of `x`, for a result beyond the
// float range.
inline float saturated(double x) { return x < 0.0 ? -FLT_MAX : FLT_MAX; }

// A frame whose finite inputs lie so near the end of the float range that
// the single-precision sum or difference, or an output, leaves it
// (only beyond about 1.7e38 in magnitude): the same matrix with the sum and
// the difference in double precision, each output that leaves the float
// range held at its end. Only the outputs the plain path would give as
// infinite take its result, so every finite one stays as it was.
WIDTH_OUT_OF_LINE void stereoFrameNearLimit(float l, float r, double w, float& outLeft,
                                                    float& outRight) {
  const double mid = (static_cast<double>(l) + static_cast<double>(r)) * kMatrixGain;
  const double side = (static_cast<double>(l) - static_cast<double>(r)) * kMatrixGain * w;
  const double left = (side + mid) * kMatrixGain;
  const double right = (mid - side) * kMatrixGain;
  if (!sampleguard::isFinite(outLeft)) {
    outLeft = std::fabs(left) <= FLT_MAX ? static_cast<float>(left) : saturated(left);
  }
  if (!sampleguard::isFinite(outRight)) {
    outRight = std::fabs(right) <= FLT_MAX ? static_cast<float>(right) : saturated(right);
  }
}

// One stereo frame: the matrix in its fixed precisions (sum and difference
// in single precision, the mid rounded to single, the rest in double), an
// input that is not finite taken as 0, an output below the smallest normal float
// written as 0. Finite input gives finite output.
inline void stereoFrame(float left, float right, double w, float& outLeft, float& outRight) {
  const float l = sampleguard::finiteOrZero(left);
  const float r = sampleguard::finiteOrZero(right);
  const float mid = static_cast<float>((l + r) * kMatrixGain);
  const double side = (l - r) * kMatrixGain * w;
  outLeft = sampleguard::flushSubnormal(static_cast<float>((side + mid) * kMatrixGain));
  outRight = sampleguard::flushSubnormal(static_cast<float>((mid - side) * kMatrixGain));
  if (!sampleguard::isFinite(outLeft) || !sampleguard::isFinite(outRight)) {
    stereoFrameNearLimit(l, r, w, outLeft, outRight);
  }
}

#if defined(__SSE2__)

// Four frames at a time, each operation the one stereoFrame rounds with, so
// the samples are the same bit for bit. Starts at frame `i` and stops before
// the first group of four that gives an output that is not finite (from an
// input that is not, or from a sum or output beyond the float range), or
// where fewer than four frames are left; returns where it stopped.
int32_t stereoFrames4(const float* left, const float* right, float* outLeft, float* outRight,
                      int32_t i, int32_t frames, double width) {
  const __m128d c = _mm_set1_pd(kMatrixGain);
  const __m128d w = _mm_set1_pd(width);
  for (; i + 4 <= frames; i += 4) {
    const __m128 l = _mm_loadu_ps(left + i);
    const __m128 r = _mm_loadu_ps(right + i);
    const __m128 sum = _mm_add_ps(l, r);
    const __m128 difference = _mm_sub_ps(l, r);
    const __m128d midLow = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(sum), c)));
    const __m128d midHigh =
        _mm_cvtps_pd(_mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(sum, sum)), c)));
    const __m128d sideLow = _mm_mul_pd(_mm_mul_pd(_mm_cvtps_pd(difference), c), w);
    const __m128d sideHigh =
        _mm_mul_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(difference, difference)), c), w);
    const __m128 outL = _mm_movelh_ps(_mm_cvtpd_ps(_mm_mul_pd(_mm_add_pd(sideLow, midLow), c)),
                                      _mm_cvtpd_ps(_mm_mul_pd(_mm_add_pd(sideHigh, midHigh), c)));
    const __m128 outR = _mm_movelh_ps(_mm_cvtpd_ps(_mm_mul_pd(_mm_sub_pd(midLow, sideLow), c)),
                                      _mm_cvtpd_ps(_mm_mul_pd(_mm_sub_pd(midHigh, sideHigh), c)));
    // x - x is 0 unless x is not finite: an input that is not finite, and a
    // sum, difference or output beyond the float range, all leave an output
    // that is not, and send the group to the guarded path.
    if (_mm_movemask_ps(_mm_cmpunord_ps(_mm_sub_ps(outL, outL), _mm_sub_ps(outR, outR))) != 0) {
      break;
    }
    // Both inputs are loaded before either output is stored: the outputs
    // may be the input buffers.
    _mm_storeu_ps(outLeft + i, sampleguard::flushSubnormalFour(outL));
    _mm_storeu_ps(outRight + i, sampleguard::flushSubnormalFour(outR));
  }
  return i;
}

#endif

#if defined(WIDTH_AVX)

// The wide path realigns the stack (see dsp/vector_unit.h).
#define WIDTH_ALIGN_STACK VECTOR_UNIT_ALIGN_STACK

// stereoFrames4 with four doubles to a register: the same operations, lane
// for lane, so the same samples bit for bit, with half the conversions.
__attribute__((target("avx"))) WIDTH_ALIGN_STACK int32_t stereoFramesWide(
    const float* left, const float* right, float* outLeft, float* outRight, int32_t i,
    int32_t frames, double width) {
  const __m256d c = _mm256_set1_pd(kMatrixGain);
  const __m256d w = _mm256_set1_pd(width);
  for (; i + 4 <= frames; i += 4) {
    const __m128 l = _mm_loadu_ps(left + i);
    const __m128 r = _mm_loadu_ps(right + i);
    const __m128 sum = _mm_add_ps(l, r);
    const __m128 difference = _mm_sub_ps(l, r);
    const __m256d mid = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtps_pd(sum), c)));
    const __m256d side = _mm256_mul_pd(_mm256_mul_pd(_mm256_cvtps_pd(difference), c), w);
    const __m128 outL = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_add_pd(side, mid), c));
    const __m128 outR = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_sub_pd(mid, side), c));
    if (_mm_movemask_ps(_mm_cmpunord_ps(_mm_sub_ps(outL, outL), _mm_sub_ps(outR, outR))) != 0) {
      break;
    }
    // Both inputs are loaded before either output is stored: the outputs
    // may be the input buffers.
    _mm_storeu_ps(outLeft + i, sampleguard::flushSubnormalFour(outL));
    _mm_storeu_ps(outRight + i, sampleguard::flushSubnormalFour(outR));
  }
  return i;
}

#endif

}  // namespace

bool WidthProcessor::processorHasAvx() {
#if defined(WIDTH_AVX)
  return vectorunit::hasAvx();
#else
  return false;
#endif
}

void WidthProcessor::processStereo(float** inputs, float** outputs, int32_t frames) noexcept {
  const float* left = inputs[0];
  const float* right = inputs[1];
  float* outLeft = outputs[0];
  float* outRight = outputs[1];
  const double w = width;
  int32_t i = 0;
#if defined(__SSE2__)
  // Groups of four run vectorised; a group with a bad sample, and the frames
  // left over at the end, take the guarded path one frame at a time.
#if defined(WIDTH_AVX)
  if (wideStereo) {
    while ((i = stereoFramesWide(left, right, outLeft, outRight, i, frames, w)) + 4 <= frames) {
      for (const int32_t end = i + 4; i < end; ++i) {
        stereoFrame(left[i], right[i], w, outLeft[i], outRight[i]);
      }
    }
  }
#endif
  while ((i = stereoFrames4(left, right, outLeft, outRight, i, frames, w)) + 4 <= frames) {
    for (const int32_t end = i + 4; i < end; ++i) {
      stereoFrame(left[i], right[i], w, outLeft[i], outRight[i]);
    }
  }
#endif
  // Both inputs of a frame are read before either output is written: the
  // outputs may be the input buffers.
  for (; i < frames; ++i) stereoFrame(left[i], right[i], w, outLeft[i], outRight[i]);
}

void WidthProcessor::processMono(float** inputs, float** outputs, int32_t frames) noexcept {
  if (!isValid()) return;
  const double w = width;
  for (int32_t p = 0; p < frames; p += kScratchFrames) {
    const int32_t n = frames - p < kScratchFrames ? frames - p : kScratchFrames;
    // The input as the whole path takes it: silence in place of a sample
    // that is not finite, for the dry signal, the delay line and the filter
    // alike, so one bad sample leaves no trace in the history.
    const float* in = inputs[0] + p;
    for (int32_t i = 0; i < n; ++i) input[i] = sampleguard::finiteOrZero(in[i]);
    float* source[1] = {input};
    float* copy[1] = {scratch};
    delayLine->process(source, 0, copy, 0, n);
    filter->process(copy, copy, n);
    float* outLeft = outputs[0] + p;
    float* outRight = outputs[1] + p;
    for (int32_t i = 0; i < n; ++i) {
      const double x = input[i];
      const double s = static_cast<double>(scratch[i]) * w;
      // Finite input gives finite output: a sum beyond the float range (only
      // from input near it) is held at its end.
      outLeft[i] = sampleguard::flushSubnormal(sampleguard::finiteSample((s + x) * kMonoGain));
      outRight[i] = sampleguard::flushSubnormal(sampleguard::finiteSample((x - s) * kMonoGain));
    }
  }
}
