#include "effects/widener/dsp/band_pass_filter.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dsp/portable_math.h"
#include "dsp/sample_guard.h"

namespace {

const double kPi = 3.141592653589793;

double factorial(int n) {
  double result = 1.0;
  for (int i = 2; i <= n; ++i) result *= i;
  return result;
}

double binomial(int n, int k) { return factorial(n) / (factorial(k) * factorial(n - k)); }

double** allocateRows(int32_t rows) {
  if (rows <= 0) return nullptr;
  double** array = new (std::nothrow) double*[rows]();
  if (array == nullptr) return nullptr;
  for (int32_t i = 0; i < rows; ++i) {
    array[i] = new (std::nothrow) double[5]();
    if (array[i] == nullptr) {
      for (int32_t j = 0; j < i; ++j) delete[] array[j];
      delete[] array;
      return nullptr;
    }
  }
  return array;
}

void releaseRows(double** array, int32_t rows) {
  if (array == nullptr) return;
  for (int32_t i = 0; i < rows; ++i) delete[] array[i];
  delete[] array;
}

}  // namespace

BandPassFilter::BandPassFilter(int32_t channelCount, float rate, float lowerEdge, float upperEdge,
                               int32_t prototypeOrder)
    : channels(channelCount),
      sampleRate(rate),
      denominator(nullptr),
      numerator(nullptr),
      outputHistory(nullptr),
      inputHistory(nullptr),
      order(prototypeOrder),
      sections(prototypeOrder / 2),
      emptyBand(false),
      valid(false) {
  if (channels <= 0 || sections <= 0 || order % 2 != 0) {
    sections = 0;
    return;
  }
  denominator = allocateRows(sections);
  numerator = allocateRows(sections);
  outputHistory = allocateRows(channels * sections);
  inputHistory = allocateRows(channels * sections);
  valid = denominator != nullptr && numerator != nullptr && outputHistory != nullptr &&
          inputHistory != nullptr;
  if (valid) design(lowerEdge, upperEdge);
}

BandPassFilter::~BandPassFilter() {
  releaseRows(denominator, sections);
  releaseRows(numerator, sections);
  releaseRows(outputHistory, channels * sections);
  releaseRows(inputHistory, channels * sections);
}

void BandPassFilter::design(double f1, double f2) {
  const double fs = sampleRate;
  if (!(fs * 0.5 >= f2)) f2 = static_cast<float>(fs * 0.495);
  // At low rates the capped upper edge falls at or below the lower one: no
  // band is left, and the section formulas below would give unstable sections. Such
  // a filter passes nothing (its coefficients and histories stay 0).
  if (!(f2 > f1)) {
    emptyBand = true;
    return;
  }

  // Pre-warped edges, so the digital edges land exactly on f1 and f2. The
  // tangent is the portable one, so every build designs the same filter.
  const double w1 = portablemath::tan(kPi * (f1 / fs));
  const double w2 = portablemath::tan(kPi * (f2 / fs));
  const double bandwidth = w2 - w1;
  const double centreSquared = w1 * w2;

  // Q[r][k]: coefficient of z^-r in (1 - z^-1)^k (1 + z^-1)^(4-k), the
  // bilinear image of s^k over (1 + z^-1)^4.
  double q[5][5];
  for (int k = 0; k <= 4; ++k) q[0][k] = 1.0;
  for (int r = 1; r <= 4; ++r) q[r][0] = binomial(4, r);
  for (int r = 1; r <= 4; ++r) {
    for (int k = 1; k <= 4; ++k) q[r][k] = q[r][k - 1] - q[r - 1][k] - q[r - 1][k - 1];
  }

  for (int32_t i = 1; i <= sections; ++i) {
    // Low-pass prototype section 1 / (s^2 + c s + 1), coefficients of s^0..s^2.
    const double c = -2.0 * std::cos(kPi * (order + 2 * i - 1) / (2.0 * order));
    const double prototypeDenominator[3] = {1.0, c, 1.0};
    const double prototypeNumerator[3] = {1.0, 0.0, 0.0};

    // s -> (s^2 + W^2) / (Bw s), cleared by (Bw s)^2: p_j s^j contributes
    // p_j Bw^(2-j) C(j, m) W^(2m) to s^(2+j-2m).
    double n[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
    double d[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
    for (int j = 0; j <= 2; ++j) {
      double bandwidthPower = 1.0;
      for (int e = 0; e < 2 - j; ++e) bandwidthPower *= bandwidth;
      double centrePower = 1.0;
      for (int m = 0; m <= j; ++m) {
        const double factor = bandwidthPower * binomial(j, m) * centrePower;
        n[2 + j - 2 * m] += prototypeNumerator[j] * factor;
        d[2 + j - 2 * m] += prototypeDenominator[j] * factor;
        centrePower *= centreSquared;
      }
    }

    double a[5];
    double b[5];
    for (int r = 0; r <= 4; ++r) {
      double sumA = 0.0;
      double sumB = 0.0;
      for (int k = 0; k <= 4; ++k) {
        sumA += d[k] * q[r][k];
        sumB += n[k] * q[r][k];
      }
      a[r] = sumA;
      b[r] = sumB;
    }
    double a0 = 0.0;
    for (int k = 0; k <= 4; ++k) a0 += d[k];

    double* den = denominator[i - 1];
    double* num = numerator[i - 1];
    for (int r = 0; r <= 4; ++r) num[r] = b[r] / a0;
    for (int r = 1; r <= 4; ++r) den[r - 1] = a[r] / a0;
  }
}

namespace {

// One section's coefficients and history in locals, and its step: the
// difference equation evaluated left to right in double precision.
struct Section {
  double b0, b2, b4, a1, a2, a3, a4;
  double x0, x1, x2, x3, x4, y1, y2, y3, y4;

  Section(const double* num, const double* den, const double* xh, const double* yh)
      : b0(num[0]), b2(num[2]), b4(num[4]), a1(den[0]), a2(den[1]), a3(den[2]), a4(den[3]),
        x0(xh[0]), x1(xh[1]), x2(xh[2]), x3(xh[3]), x4(xh[4]),
        y1(yh[0]), y2(yh[1]), y3(yh[2]), y4(yh[3]) {}

  inline double step(double input) {
    x0 = input;
    // b1 and b3 vanish for a band-pass section and are skipped.
    const double y = (b4 * x4 + b0 * x0) + b2 * x2 - a4 * y4 - a3 * y3 - a2 * y2 - a1 * y1;
    x4 = x3;
    x3 = x2;
    x2 = x1;
    x1 = x0;
    y4 = y3;
    y3 = y2;
    y2 = y1;
    y1 = y;
    return y;
  }

  // A decaying tail is ended before it reaches denormal range; checked once
  // per call and section, the input history is kept.
  void store(double* xh, double* yh) {
    if (y1 > -1e-15 && y1 < 1e-15) y1 = y2 = y3 = y4 = 0.0;
    xh[0] = x0;
    xh[1] = x1;
    xh[2] = x2;
    xh[3] = x3;
    xh[4] = x4;
    yh[0] = y1;
    yh[1] = y2;
    yh[2] = y3;
    yh[3] = y4;
  }
};

// How many frames the second section runs behind the first in the paired
// loop: far enough that the first section's rounded output has come back
// from memory before the second needs it.
constexpr int32_t kPairLag = 8;
// The fewest frames the paired loop takes.
constexpr int32_t kPairedFrames = 4 * kPairLag;

#if defined(__SSE2__)

// Both sections of a cascade of two side by side, one to a lane of each
// register: lane 0 the first section at frame t, lane 1 the second at frame
// t - kPairLag, whose input is the first section's output of that frame,
// rounded to single precision and held in `out` until then. Each lane
// evaluates the difference equation of Section::step in the same order
// with the same roundings, so the samples are those of two passes; the two
// recursions share each instruction instead of each waiting on its own.
// The first kPairLag frames go through the first section alone; the
// caller finishes the second section's last kPairLag frames (and anything
// else from the answer on: the frame the first section is to take next).
int32_t twoSectionsPaired(Section& first, Section& second, const float* in, float* out,
                          int32_t frames) {
  if (frames < kPairedFrames) return 0;
  for (int32_t t = 0; t < kPairLag; ++t) out[t] = sampleguard::finiteSample(first.step(static_cast<double>(in[t])));
  const __m128d b0 = _mm_set_pd(second.b0, first.b0);
  const __m128d b2 = _mm_set_pd(second.b2, first.b2);
  const __m128d b4 = _mm_set_pd(second.b4, first.b4);
  const __m128d a1 = _mm_set_pd(second.a1, first.a1);
  const __m128d a2 = _mm_set_pd(second.a2, first.a2);
  const __m128d a3 = _mm_set_pd(second.a3, first.a3);
  const __m128d a4 = _mm_set_pd(second.a4, first.a4);
  const __m128d largest = _mm_set1_pd(static_cast<double>(FLT_MAX));
  __m128d x0 = _mm_set_pd(second.x0, first.x0);
  __m128d x1 = _mm_set_pd(second.x1, first.x1);
  __m128d x2 = _mm_set_pd(second.x2, first.x2);
  __m128d x3 = _mm_set_pd(second.x3, first.x3);
  __m128d x4 = _mm_set_pd(second.x4, first.x4);
  __m128d y1 = _mm_set_pd(second.y1, first.y1);
  __m128d y2 = _mm_set_pd(second.y2, first.y2);
  __m128d y3 = _mm_set_pd(second.y3, first.y3);
  __m128d y4 = _mm_set_pd(second.y4, first.y4);
  int32_t t = kPairLag;
  for (; t < frames; ++t) {
    // The first section's input and the second's (the first section's
    // rounded output kPairLag frames ago), each widened exactly.
    x0 = _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(in + t), _mm_load_ss(out + t - kPairLag)));
    __m128d y = _mm_add_pd(_mm_mul_pd(b4, x4), _mm_mul_pd(b0, x0));
    y = _mm_add_pd(y, _mm_mul_pd(b2, x2));
    y = _mm_sub_pd(y, _mm_mul_pd(a4, y4));
    y = _mm_sub_pd(y, _mm_mul_pd(a3, y3));
    y = _mm_sub_pd(y, _mm_mul_pd(a2, y2));
    y = _mm_sub_pd(y, _mm_mul_pd(a1, y1));
    x4 = x3;
    x3 = x2;
    x2 = x1;
    x1 = x0;
    y4 = y3;
    y3 = y2;
    y2 = y1;
    y1 = y;
    // Rounded as finiteSample rounds: held within the float range, so that
    // input near its end leaves no infinity in the next section's history.
    const __m128 rounded = _mm_cvtpd_ps(_mm_max_pd(_mm_min_pd(y, largest), _mm_sub_pd(_mm_setzero_pd(), largest)));
    // The second section's input is read above before its output takes
    // its place; the first section's output waits there for it.
    _mm_store_ss(out + t, rounded);
    _mm_store_ss(out + t - kPairLag, _mm_shuffle_ps(rounded, rounded, 1));
  }
  auto lanes = [](__m128d v, double& low, double& high) {
    _mm_store_sd(&low, v);
    _mm_storeh_pd(&high, v);
  };
  lanes(x0, first.x0, second.x0);
  lanes(x1, first.x1, second.x1);
  lanes(x2, first.x2, second.x2);
  lanes(x3, first.x3, second.x3);
  lanes(x4, first.x4, second.x4);
  lanes(y1, first.y1, second.y1);
  lanes(y2, first.y2, second.y2);
  lanes(y3, first.y3, second.y3);
  lanes(y4, first.y4, second.y4);
  return t;
}

#endif

// A call too short for the paired loop: one section after the other, each
// with its state alone in registers (the same operations and roundings as
// two passes, each output held within the float range as there). Kept out of line, so that the code of the paired path, and
// its use of the registers, stay as they are without it.
#if !defined(__i386__)
__attribute__((noinline)) void shortCascade(double* const* numerator, double* const* denominator,
                                            double* xh0, double* yh0, double* xh1, double* yh1,
                                            const float* in, float* out, int32_t frames) {
  Section first(numerator[0], denominator[0], xh0, yh0);
  for (int32_t u = 0; u < frames; ++u) out[u] = sampleguard::finiteSample(first.step(static_cast<double>(in[u])));
  first.store(xh0, yh0);
  Section second(numerator[1], denominator[1], xh1, yh1);
  for (int32_t u = 0; u < frames; ++u) out[u] = sampleguard::finiteSample(second.step(static_cast<double>(out[u])));
  second.store(xh1, yh1);
}
#endif

}  // namespace

int32_t BandPassFilter::process(float** inputs, float** outputs, int32_t frames) noexcept {
  if (!valid || frames <= 0) return frames;
  if (emptyBand) {
    for (int32_t ch = 0; ch < channels; ++ch) {
      std::memset(outputs[ch], 0, sizeof(float) * static_cast<std::size_t>(frames));
    }
    return frames;
  }
#if !defined(__i386__)
  // Short calls through a path of their own. Not in the 32-bit build: with
  // its eight vector registers the short path gains nothing there, and the
  // code of the paired path around it comes out slower.
  if (sections == 2 && frames < kPairedFrames) {
    for (int32_t ch = 0; ch < channels; ++ch) {
      shortCascade(numerator, denominator, inputHistory[ch * 2], outputHistory[ch * 2],
                   inputHistory[ch * 2 + 1], outputHistory[ch * 2 + 1], inputs[ch], outputs[ch],
                   frames);
    }
    return frames;
  }
#endif
  for (int32_t ch = 0; ch < channels; ++ch) {
    if (sections == 2) {
      // The usual cascade of two, both sections in one pass: each frame goes
      // through the first section, is rounded to single precision as it
      // would be between two passes, and goes through the second. Every
      // operation and rounding is the one of two passes.
      const float* in = inputs[ch];
      float* out = outputs[ch];
      double* xh0 = inputHistory[ch * sections];
      double* yh0 = outputHistory[ch * sections];
      double* xh1 = inputHistory[ch * sections + 1];
      double* yh1 = outputHistory[ch * sections + 1];
      Section first(numerator[0], denominator[0], xh0, yh0);
      Section second(numerator[1], denominator[1], xh1, yh1);
      int32_t t = 0;
#if defined(__SSE2__)
      t = twoSectionsPaired(first, second, in, out, frames);
#endif
      // Whatever the paired loop left: the first section runs ahead to the
      // end, the second follows it through the frames it has not done.
      for (int32_t u = t; u < frames; ++u) {
        out[u] = sampleguard::finiteSample(first.step(static_cast<double>(in[u])));
      }
      for (int32_t u = t > kPairLag ? t - kPairLag : 0; u < frames; ++u) {
        out[u] = sampleguard::finiteSample(second.step(static_cast<double>(out[u])));
      }
      first.store(xh0, yh0);
      second.store(xh1, yh1);
      continue;
    }
    for (int32_t s = 0; s < sections; ++s) {
      const float* in = s == 0 ? inputs[ch] : outputs[ch];
      float* out = outputs[ch];
      double* xh = inputHistory[ch * sections + s];
      double* yh = outputHistory[ch * sections + s];
      // The section's state in locals for the loop, written back after it.
      Section section(numerator[s], denominator[s], xh, yh);
      for (int32_t t = 0; t < frames; ++t) {
        out[t] = sampleguard::finiteSample(section.step(static_cast<double>(in[t])));
      }
      section.store(xh, yh);
    }
  }
  return frames;
}
