#include "effects/widener/band_pass_filter.h"

#include <cmath>
#include <cstring>
#include <new>

#include "framework/portable_math.h"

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
  // band is left, and the design below would give unstable sections. Such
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

int32_t BandPassFilter::process(float** inputs, float** outputs, int32_t frames) {
  if (!valid || frames <= 0) return frames;
  if (emptyBand) {
    for (int32_t ch = 0; ch < channels; ++ch) {
      std::memset(outputs[ch], 0, sizeof(float) * static_cast<std::size_t>(frames));
    }
    return frames;
  }
  for (int32_t ch = 0; ch < channels; ++ch) {
    for (int32_t s = 0; s < sections; ++s) {
      const float* in = s == 0 ? inputs[ch] : outputs[ch];
      float* out = outputs[ch];
      const double* num = numerator[s];
      const double* den = denominator[s];
      double* xh = inputHistory[ch * sections + s];
      double* yh = outputHistory[ch * sections + s];
      // The section's state in locals for the loop, written back after it.
      const double b0 = num[0], b2 = num[2], b4 = num[4];
      const double a1 = den[0], a2 = den[1], a3 = den[2], a4 = den[3];
      double x0 = xh[0], x1 = xh[1], x2 = xh[2], x3 = xh[3], x4 = xh[4];
      double y1 = yh[0], y2 = yh[1], y3 = yh[2], y4 = yh[3];
      for (int32_t t = 0; t < frames; ++t) {
        x0 = static_cast<double>(in[t]);
        // b1 and b3 vanish for a band-pass section and are skipped.
        const double y = (b4 * x4 + b0 * x0) + b2 * x2 - a4 * y4 - a3 * y3 - a2 * y2 - a1 * y1;
        out[t] = static_cast<float>(y);
        x4 = x3;
        x3 = x2;
        x2 = x1;
        x1 = x0;
        y4 = y3;
        y3 = y2;
        y2 = y1;
        y1 = y;
      }
      // A decaying tail is ended before it reaches denormal range; checked
      // once per call and section, the input history is kept.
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
  }
  return frames;
}
