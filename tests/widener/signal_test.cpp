// The widener's signal path on its own: the band-pass design and filter, the
// delay line, the width processor's two modes, and the parameter table.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "effects/widener/dsp/band_pass_filter.h"
#include "effects/widener/dsp/delay_line.h"
#include "effects/widener/module/widener_parameters.h"
#include "effects/widener/dsp/width_processor.h"

namespace {

// Checks the widener's audio classes with GoogleTest, both from their coefficients and from the
// samples they produce. Filter tests compare the design's response with gains measured on running
// signals, and rebuild the difference equation to compare samples bit for bit. Delay and width
// tests feed signals whose result can be computed by hand, split into various call sizes, because
// history carries from one process call to the next. The parameter tests follow the count of
// changed records through writes, takes and rejected calls. Each test builds its own objects, and
// the noise comes from fixed seeds, so every run sees the same input.
const double kPi = 3.141592653589793;

// Magnitude in dB of the whole cascade at `frequency`, from its coefficients.
double magnitudeDb(const BandPassFilter& filter, double frequency) {
  // Angle in radians that the sine advances per sample; at half the sample rate it reaches pi.
  const double omega = 2.0 * kPi * frequency / filter.sampleRate;
  std::complex<double> response(1.0, 0.0);
  for (int32_t s = 0; s < filter.sections; ++s) {
    std::complex<double> num(0.0, 0.0), den(1.0, 0.0);
    for (int r = 0; r <= 4; ++r) {
      // One delay of r samples on the unit circle. The sections are evaluated as ratios of
      // fourth-degree polynomials in this term.
      const std::complex<double> z = std::polar(1.0, -omega * r);
      num += filter.numerator[s][r] * z;
      // The denominator array holds a1 to a4 only. The leading coefficient is an implied 1, which
      // den starts with, so power r sits at index r - 1.
      if (r > 0) den += filter.denominator[s][r - 1] * z;
    }
    // Sections run in series, so their complex responses multiply; the decibel conversion is done
    // once, at the end.
    response *= num / den;
  }
  return 20.0 * std::log10(std::abs(response));
}

// Peak of a sine of `frequency` after the filter has settled.
double measuredGain(float rate, double frequency) {
  BandPassFilter filter(1, rate, 1000.0f, 3000.0f, 4);
  // Two seconds of signal: the first half lets the start-up transient die away and the second half
  // is measured.
  const int32_t frames = static_cast<int32_t>(rate) * 2;
  std::vector<float> signal(static_cast<std::size_t>(frames));
  for (int32_t i = 0; i < frames; ++i) {
    signal[static_cast<std::size_t>(i)] =
        static_cast<float>(0.5 * std::sin(2.0 * kPi * frequency * i / rate));
  }
  // The same pointer serves as input and output, so the filtered samples replace the sine.
  float* io[1] = {signal.data()};
  filter.process(io, io, frames);
  double peak = 0.0;
  for (int32_t i = frames / 2; i < frames; ++i) {
    peak = std::fmax(peak, std::fabs(signal[static_cast<std::size_t>(i)]));
  }
  // The sine went in with amplitude 0.5, so dividing by it turns the peak into a gain. Samples
  // rarely hit the crest exactly, which makes the result read very slightly low; callers allow
  // 2e-3.
  return peak / 0.5;
}

// Half a unit in the 12th significant digit of `value`.
double twelveDigits(double value) {
  // For 0.0182040564564 the logarithm floors to -2, so the last of twelve digits is worth 1e-13
  // and the tolerance is 0.5e-13. The factor 1.001 leaves room for values right on the rounding
  // border. An expected value of 0 would give a tolerance of 0, so zero coefficients need their
  // own bound.
  return 0.5 * std::pow(10.0, std::floor(std::log10(std::fabs(value))) - 11.0) * 1.001;
}

TEST(BandPassDesign, CoefficientsAt44100MatchTheDesignTo12Digits) {
  BandPassFilter filter(1, 44100.0f, 1000.0f, 3000.0f, 4);
  ASSERT_TRUE(filter.isValid());
  ASSERT_EQ(filter.sections, 2);
  struct Expected {
    double b0, b2, a1, a2, a3, a4;
  };
  // b4 is not listed because it equals b0, and b1 and b3 are zero. b2 is -2 times b0, but each
  // entry is rounded on its own: doubling 0.0160055421114 ends in 8 where the table ends in 9.
  const Expected table[2] = {
      {0.0182040564564, -0.0364081129128, -3.61906885088, 5.05902417576, -3.24240743072,
       0.805744236462},
      {0.0160055421114, -0.0320110842229, -3.41616565745, 4.44804292285, -2.61664619604,
       0.587663468768},
  };
  for (int s = 0; s < 2; ++s) {
    SCOPED_TRACE(s);
    const double* b = filter.numerator[s];
    const double* a = filter.denominator[s];
    EXPECT_NEAR(b[0], table[s].b0, twelveDigits(table[s].b0));
    EXPECT_NEAR(b[4], table[s].b0, twelveDigits(table[s].b0));
    EXPECT_NEAR(b[2], table[s].b2, twelveDigits(table[s].b2));
    // These cancel to zero in a band-pass numerator; an absolute bound is used since twelveDigits
    // has no meaning for 0.
    EXPECT_NEAR(b[1], 0.0, 1e-17);
    EXPECT_NEAR(b[3], 0.0, 1e-17);
    // Index shift: a[0] is a1, because the leading 1 is not stored.
    EXPECT_NEAR(a[0], table[s].a1, twelveDigits(table[s].a1));
    EXPECT_NEAR(a[1], table[s].a2, twelveDigits(table[s].a2));
    EXPECT_NEAR(a[2], table[s].a3, twelveDigits(table[s].a3));
    EXPECT_NEAR(a[3], table[s].a4, twelveDigits(table[s].a4));
  }
}

TEST(BandPassDesign, EdgesAreHalfPowerAndTheCentreIsUnity) {
  for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
    SCOPED_TRACE(rate);
    BandPassFilter filter(1, rate, 1000.0f, 3000.0f, 4);
    // Half power is 10 * log10(0.5) = -3.0103 dB. Both edges must hit it for the whole cascade,
    // not for each section.
    EXPECT_NEAR(magnitudeDb(filter, 1000.0), -3.0103, 5e-4);
    EXPECT_NEAR(magnitudeDb(filter, 3000.0), -3.0103, 5e-4);
    // The bilinear transform bends the frequency axis, so the edges are first mapped through the
    // tangent. The unity point is the geometric mean of the mapped edges, brought back with the
    // arctangent.
    const double w1 = std::tan(kPi * 1000.0 / rate), w2 = std::tan(kPi * 3000.0 / rate);
    const double centre = rate / kPi * std::atan(std::sqrt(w1 * w2));
    EXPECT_NEAR(magnitudeDb(filter, centre), 0.0, 1e-6);
    // Eighth order: far outside the band the response has fallen steeply.
    EXPECT_LT(magnitudeDb(filter, 100.0), -70.0);
    EXPECT_LT(magnitudeDb(filter, 15000.0), -40.0);
  }
  BandPassFilter at44100(1, 44100.0f, 1000.0f, 3000.0f, 4);
  const double w1 = std::tan(kPi * 1000.0 / 44100.0), w2 = std::tan(kPi * 3000.0 / 44100.0);
  // At 44100 Hz the centre is 1737.97 Hz, not the plain geometric mean of 1732.05 Hz. The
  // processing test below uses this figure as its unity frequency.
  EXPECT_NEAR(44100.0 / kPi * std::atan(std::sqrt(w1 * w2)), 1737.97, 0.01);
}

TEST(BandPassFilterProcessing, SinesPassAtTheGainsOfTheDesign) {
  // The running filter (single-precision samples between sections) keeps
  // the response the filter is built for: half power at the edges, unity at the centre.
  EXPECT_NEAR(measuredGain(44100.0f, 1000.0), std::sqrt(0.5), 2e-3);
  EXPECT_NEAR(measuredGain(44100.0f, 3000.0), std::sqrt(0.5), 2e-3);
  EXPECT_NEAR(measuredGain(44100.0f, 1737.97), 1.0, 2e-3);
  // A gain of 1e-3 is -60 dB, so a sine well below the band must practically vanish.
  EXPECT_LT(measuredGain(44100.0f, 200.0), 1e-3);
}

TEST(BandPassDesign, UpperEdgeMovesBelowHalfTheSampleRateOnly) {
  // At 5000 Hz, 3000 Hz lies above half the rate: the edge becomes 2475 Hz.
  BandPassFilter moved(1, 5000.0f, 1000.0f, 3000.0f, 4);
  // 2475 Hz is 99 percent of the 2500 Hz limit. The coefficients are compared for exact equality,
  // so the moved edge must behave as if 2475 had been passed in.
  BandPassFilter explicitEdge(1, 5000.0f, 1000.0f, 2475.0f, 4);
  for (int s = 0; s < 2; ++s) {
    for (int r = 0; r < 5; ++r) EXPECT_EQ(moved.numerator[s][r], explicitEdge.numerator[s][r]);
    for (int r = 0; r < 4; ++r) EXPECT_EQ(moved.denominator[s][r], explicitEdge.denominator[s][r]);
  }
  EXPECT_NEAR(magnitudeDb(moved, 2475.0), -3.0103, 5e-4);
  EXPECT_NEAR(magnitudeDb(moved, 1000.0), -3.0103, 5e-4);

  // At 8000 Hz the edge stays at 3000 Hz.
  BandPassFilter kept(1, 8000.0f, 1000.0f, 3000.0f, 4);
  EXPECT_NEAR(magnitudeDb(kept, 3000.0), -3.0103, 5e-4);
  EXPECT_NEAR(magnitudeDb(kept, 1000.0), -3.0103, 5e-4);
}

TEST(BandPassFilterProcessing, StateCarriesAcrossCallsAndZeroFramesChangeNothing) {
  std::vector<float> input(3000);
  uint32_t seed = 1;
  for (float& x : input) {
    // Unsigned arithmetic wraps by definition, which gives a repeatable noise sequence. Reading
    // the bits as signed and dividing by 2^31 spreads the samples over -1 to 1.
    seed = seed * 1664525u + 1013904223u;
    x = static_cast<float>(static_cast<int32_t>(seed) / 2147483648.0);
  }
  BandPassFilter whole(1, 44100.0f, 1000.0f, 3000.0f, 4);
  std::vector<float> expected(input);
  float* all[1] = {expected.data()};
  whole.process(all, all, 3000);

  BandPassFilter pieces(1, 44100.0f, 1000.0f, 3000.0f, 4);
  std::vector<float> got(input);
  int32_t done = 0;
  // The sizes add up to 3000. The empty calls come after 1 and after 1008 frames, when history is
  // already nonzero, so losing or shifting state there would alter later samples.
  const int32_t sizes[] = {1, 0, 7, 1000, 0, 1992};
  for (int32_t n : sizes) {
    float* part[1] = {got.data() + done};
    // The return value is the number of frames processed, including 0 for an empty call.
    EXPECT_EQ(pieces.process(part, part, n), n);
    done += n;
  }
  ASSERT_EQ(done, 3000);
  // Exact equality is intended: splitting the signal must not change even the last bit.
  for (std::size_t i = 0; i < input.size(); ++i) ASSERT_EQ(got[i], expected[i]) << i;
}

TEST(BandPassFilterProcessing, TailBelowTheThresholdIsCutAtTheNextCall) {
  // One section, so the whole history decays together.
  BandPassFilter filter(1, 44100.0f, 1000.0f, 3000.0f, 2);
  // Order 2 gives one section, where order 4 gives two.
  ASSERT_EQ(filter.sections, 1);
  std::vector<float> buffer(512, 0.0f);
  buffer[0] = 1.0f;
  float* io[1] = {buffer.data()};
  filter.process(io, io, 512);
  bool belowSeen = false;
  // The bound of 200 calls only stops the loop if the tail fails to decay; belowSeen then makes
  // the assertion after it fail.
  for (int call = 0; call < 200 && !belowSeen; ++call) {
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    filter.process(io, io, 512);
    const double last = buffer.back();
    // The last sample stands for the newest output in the history, the value that decides whether
    // the tail is cut.
    if (std::fabs(last) < 1e-15) {
      belowSeen = true;
      // Within the call the tail is not cut sample by sample.
      EXPECT_NE(last, 0.0);
    }
  }
  ASSERT_TRUE(belowSeen);
  std::fill(buffer.begin(), buffer.end(), 0.0f);
  // With silent input and a cleared output history, nothing is left to feed the recursion, so the
  // whole block must be exactly zero rather than merely small.
  filter.process(io, io, 512);
  for (float y : buffer) ASSERT_EQ(y, 0.0f);
  EXPECT_EQ(filter.outputHistory[0][0], 0.0);
}

// The cascade of two sections against two plain passes written out here
// from the difference equation (each section over the whole call, the
// signal rounded to single precision between them, the tail cut after the
// call): the same samples bit for bit, for call sizes around the ones where
// the filter changes how it pairs the sections, in place and apart.
TEST(BandPassFilterProcessing, TwoSectionsGiveTheSamplesOfTwoPasses) {
  // Straightforward model of the cascade. For each section s, x holds the current input at index 0
  // and the four before it, and y holds the last four outputs in double precision. Only the
  // coefficients come from the filter under test.
  struct Reference {
    double x[2][5] = {};
    double y[2][4] = {};
    void run(const BandPassFilter& f, const float* in, float* out, int32_t n) {
      for (int s = 0; s < 2; ++s) {
        const double* b = f.numerator[s];
        const double* a = f.denominator[s];
        double* xs = x[s];
        double* ys = y[s];
        for (int32_t t = 0; t < n; ++t) {
          // The second section reads the first one's output after it was rounded to float, which
          // is part of the result being checked.
          xs[0] = s == 0 ? in[t] : out[t];
          // The order of the additions is significant: floating-point sums are not associative,
          // and regrouping the terms could change the last bit. The b1 and b3 terms are left out
          // because those coefficients are zero.
          const double v = (b[4] * xs[4] + b[0] * xs[0]) + b[2] * xs[2] - a[3] * ys[3] - a[2] * ys[2] -
                           a[1] * ys[1] - a[0] * ys[0];
          out[t] = static_cast<float>(v);
          // Shifting starts at the oldest slot so that no value is overwritten before it has been
          // moved.
          for (int k = 4; k > 0; --k) xs[k] = xs[k - 1];
          for (int k = 3; k > 0; --k) ys[k] = ys[k - 1];
          // The history keeps the unrounded double, while the signal handed on is a float.
          ys[0] = v;
        }
        // The newest output alone decides: if it lies within 1e-15 of zero, all four are dropped,
        // even older ones that are larger. Doing this after the loop makes the result depend on
        // where a call ends, so both sides must use the same call sizes.
        if (ys[0] > -1e-15 && ys[0] < 1e-15) ys[0] = ys[1] = ys[2] = ys[3] = 0.0;
      }
    }
  };
  const struct {
    bool inPlace;
    std::vector<int32_t> calls;
  } cases[] = {
      {false, {1, 31, 32, 33, 8, 9, 2048, 40, 5000}},
      {true, {1, 31, 32, 33, 8, 9, 2048, 40, 5000}},
      {true, {4096, 3, 64}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inPlace ? "in place" : "apart");
    BandPassFilter filter(1, 48000.0f, 1000.0f, 3000.0f, 4);
    ASSERT_EQ(filter.sections, 2);
    Reference reference;
    uint32_t seed = 3;
    for (int32_t n : c.calls) {
      SCOPED_TRACE(n);
      std::vector<float> input(static_cast<std::size_t>(n));
      for (float& v : input) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float>(static_cast<int32_t>(seed) / 2147483648.0);
      }
      std::vector<float> expected(input.size());
      reference.run(filter, input.data(), expected.data(), n);
      std::vector<float> work(input);
      // The filler -7 lies outside the input range, so output frames left unwritten show up.
      std::vector<float> apart(input.size(), -7.0f);
      float* in[1] = {work.data()};
      float* out[1] = {c.inPlace ? work.data() : apart.data()};
      filter.process(in, out, n);
      const std::vector<float>& got = c.inPlace ? work : apart;
      for (int32_t t = 0; t < n; ++t) {
        // Comparing bytes also tells 0 from -0, which a plain float comparison would not.
        ASSERT_EQ(std::memcmp(&got[t], &expected[t], sizeof(float)), 0) << t << ": " << got[t] << " " << expected[t];
      }
    }
    // A silent stretch: the tails decay and are cut in both alike.
    for (int call = 0; call < 40; ++call) {
      // Forty calls of 1000 frames are about 0.8 seconds at 48000 Hz.
      std::vector<float> silence(1000, 0.0f), expected(1000);
      reference.run(filter, silence.data(), expected.data(), 1000);
      float* io[1] = {silence.data()};
      filter.process(io, io, 1000);
      ASSERT_EQ(std::memcmp(silence.data(), expected.data(), sizeof(float) * 1000), 0) << call;
    }
  }
}

// Output[t] = input[t - D], with silence before, whatever the call sizes and
// whether the output is the input's memory.
TEST(DelayLineTest, DelaysByWholeSamplesInBothPaths) {
  struct Case {
    int32_t delay;
    bool inPlace;
    std::vector<int32_t> calls;
  };
  const Case cases[] = {
      {308, false, {5000}},            // direct path
      {308, false, {1, 7, 300, 2049}},  // shorter than the delay: in-place path
      {308, true, {5000}},             // in place, several chunks
      {308, true, {1, 2048, 2049, 7}},
      {0, false, {3, 100}},
      {0, true, {3, 100}},
      {2047, true, {4096}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "delay " << c.delay << " inPlace " << c.inPlace);
    // A new line per case, so its history starts silent.
    DelayLine line(1, c.delay, 2048);
    ASSERT_TRUE(line.isValid());
    int32_t total = 0;
    for (int32_t n : c.calls) total += n;
    std::vector<float> input(static_cast<std::size_t>(total));
    // The ramp starts at 1 and not at 0, so a zero in the output can only mean delay silence.
    // Whole numbers of this size are exact in float.
    for (int32_t i = 0; i < total; ++i) input[static_cast<std::size_t>(i)] = static_cast<float>(i + 1);
    std::vector<float> output(input.size(), -1.0f);
    std::vector<float> work(input);
    int32_t done = 0;
    for (int32_t n : c.calls) {
      float* in[1] = {(c.inPlace ? work.data() : input.data())};
      float* out[1] = {(c.inPlace ? work.data() : output.data())};
      // Buffers are passed whole, with the frame position given separately for input and output.
      line.process(in, done, out, done, n);
      done += n;
    }
    const std::vector<float>& result = c.inPlace ? work : output;
    for (int32_t t = 0; t < total; ++t) {
      // With a delay of 308, frame 307 is still silent and frame 308 gives 1, the first input
      // sample.
      const float expected = t < c.delay ? 0.0f : static_cast<float>(t - c.delay + 1);
      ASSERT_EQ(result[static_cast<std::size_t>(t)], expected) << t;
    }
  }
}

TEST(DelayLineTest, ClearAndADelayChangeSilenceTheHistory) {
  DelayLine line(2, 4, 16);
  std::vector<float> a = {1, 2, 3, 4, 5, 6}, b = {7, 8, 9, 10, 11, 12};
  std::vector<float> oa(6), ob(6);
  float* in[2] = {a.data(), b.data()};
  float* out[2] = {oa.data(), ob.data()};
  line.process(in, 0, out, 0, 6);
  EXPECT_EQ(ob, (std::vector<float>{0, 0, 0, 0, 7, 8}));
  // Without clearing, the next output would begin with 3, 4, 5, 6, the end of the previous call.
  line.clear();
  line.process(in, 0, out, 0, 6);
  EXPECT_EQ(oa, (std::vector<float>{0, 0, 0, 0, 1, 2}));
  // Changing the delay must also drop the history: stale samples would put 5 and 6 in front where
  // two zeros are expected.
  line.setDelaySamples(2);
  EXPECT_EQ(line.delaySamples, 2);
  line.process(in, 0, out, 0, 6);
  EXPECT_EQ(oa, (std::vector<float>{0, 0, 1, 2, 3, 4}));
  EXPECT_EQ(ob, (std::vector<float>{0, 0, 7, 8, 9, 10}));
}

TEST(DelayLineTest, ANegativeDelayGivesAnInvalidLineThatWritesNothing) {
  DelayLine line(1, -5, 2048);
  EXPECT_FALSE(line.isValid());
  std::vector<float> x(10, 1.0f), y(10, 9.0f);
  float* in[1] = {x.data()};
  float* out[1] = {y.data()};
  line.process(in, 0, out, 0, 10);
  // The output keeps its filler of 9: an invalid line neither copies nor silences.
  EXPECT_EQ(y, std::vector<float>(10, 9.0f));
}

TEST(WidthProcessorTest, DelayIsSevenMillisecondsTruncated) {
  const struct {
    float rate;
    int32_t samples;
  } cases[] = {{44100.0f, 308}, {48000.0f, 336}, {8000.0f, 56}, {96000.0f, 672}, {22050.0f, 154}};
  // Truncation shows at 44100 Hz, where 308.7 becomes 308, and at 22050 Hz, where 154.35 becomes
  // 154. The other rates give whole products, which would lose a sample if the calculation landed
  // just below the integer.
  for (const auto& c : cases) {
    WidthProcessor processor(c.rate);
    ASSERT_TRUE(processor.isValid());
    EXPECT_EQ(processor.delayLine->delaySamples, c.samples) << c.rate;
  }
}

// Slightly less than the square root of one half. Encoding to mid and side and back multiplies by
// 2c^2, which is about 1.34e-13 short of 1, and the exact comparisons below depend on that.
const double kC = 0.7071067811865;
// Gain on both outputs in the mono mode.
const double kG = 0.9988148764813304;

TEST(WidthProcessorTest, StereoMatrixAtWidthsZeroOneTwo) {
  WidthProcessor processor(44100.0f);
  const float left[] = {1.0f, 0.25f, -0.5f, 0.3f};
  const float right[] = {0.0f, 0.75f, 0.5f, -0.9f};
  for (float amount : {0.0f, 0.5f, 1.0f}) {
    SCOPED_TRACE(amount);
    processor.setWidth(amount);
    // The setting runs from 0 to 1 and the side signal is scaled by twice that, so 0.5 leaves the
    // image as it is.
    const double w = amount + amount;
    float l[4], r[4], ol[4], orr[4];
    std::memcpy(l, left, sizeof l);
    std::memcpy(r, right, sizeof r);
    float* in[2] = {l, r};
    float* out[2] = {ol, orr};
    EXPECT_EQ(processor.process(in, out, 4, 2), 4);
    for (int i = 0; i < 4; ++i) {
      // left = (L+R)/2 + w(L-R)/2, right = (L+R)/2 - w(L-R)/2, with c^2 for 1/2.
      const double half = kC * kC;
      EXPECT_NEAR(ol[i], half * (left[i] + right[i]) + half * w * (left[i] - right[i]), 1e-6);
      EXPECT_NEAR(orr[i], half * (left[i] + right[i]) - half * w * (left[i] - right[i]), 1e-6);
    }
    if (amount == 0.0f) {
      // With no side signal both outputs are computed from mid alone, so they must match exactly.
      for (int i = 0; i < 4; ++i) EXPECT_EQ(ol[i], orr[i]);
    }
    if (amount == 0.5f) {
      // Unchanged image: each input times 2c^2, within the single-precision
      // rounding of the mid signal.
      for (int i = 0; i < 4; ++i) {
        const double scale = std::fmax(std::fabs(left[i]), std::fabs(right[i]));
        // 1.2e-7 is about one float epsilon, scaled by the louder channel because the rounding
        // error of mid follows the larger input.
        EXPECT_NEAR(ol[i], left[i] * 0.9999999999998658, 1.2e-7 * scale);
        EXPECT_NEAR(orr[i], right[i] * 0.9999999999998658, 1.2e-7 * scale);
      }
    }
    if (amount == 1.0f) {
      // Frame 0 has L = 1 and R = 0: mid contributes 0.5 and the doubled side contributes 1,
      // giving 0.5 + 1 on the left and 0.5 - 1 on the right.
      EXPECT_NEAR(ol[0], 1.5, 1e-6);
      EXPECT_NEAR(orr[0], -0.5, 1e-6);
    }
  }
}

// Where the processor runs AVX the stereo matrix takes four doubles to a
// register; it must give the samples of the two-double loop and of the
// frame-by-frame guarded path exactly, also around samples that are not
// finite, huge or subnormal, in place and for every count of leftover frames.
TEST(WidthProcessorTest, WideStereoLoopGivesTheSamplesOfTheNarrowOne) {
  WidthProcessor wide(44100.0f);
  if (!wide.wideStereo) GTEST_SKIP() << "this processor runs no AVX";
  WidthProcessor narrow(44100.0f);
  // Turning the flag off makes this instance take the two-double loop on the same machine.
  narrow.wideStereo = false;
  const float odd[] = {NAN, INFINITY, -INFINITY, 3.0e38f, -3.0e38f, 1.0e-40f, -2.0e-39f, 0.0f, -0.0f};
  uint32_t seed = 11;
  for (float amount : {0.0f, 0.3f, 0.5f, 0.77f, 1.0f}) {
    wide.setWidth(amount);
    narrow.setWidth(amount);
    // Counts below 4, exact multiples of 4 and counts with leftovers cover the register loop and
    // its remainder.
    for (int32_t frames : {1, 3, 4, 5, 7, 8, 9, 31, 64, 2048}) {
      for (bool inPlace : {false, true}) {
        SCOPED_TRACE(testing::Message() << amount << " " << frames << (inPlace ? " in place" : ""));
        std::vector<float> left(static_cast<std::size_t>(frames)), right(left.size());
        for (int32_t i = 0; i < frames; ++i) {
          seed = seed * 1664525u + 1013904223u;
          left[i] = static_cast<float>(static_cast<int32_t>(seed) / 2147483648.0);
          seed = seed * 1664525u + 1013904223u;
          // When the top four bits are zero, about one frame in sixteen, the right channel gets an
          // odd value chosen by other bits of the seed. The divisor 2^32 keeps its ordinary
          // samples within half scale.
          right[i] = (seed >> 28) == 0 ? odd[(seed >> 8) % 9] : static_cast<float>(static_cast<int32_t>(seed) / 4294967296.0);
        }
        // Each processor needs its own copy of the input, since in-place runs overwrite it.
        std::vector<float> l1(left), r1(right), l2(left), r2(right);
        std::vector<float> o1(left.size()), p1(left.size()), o2(left.size()), p2(left.size());
        float* in1[2] = {l1.data(), r1.data()};
        float* in2[2] = {l2.data(), r2.data()};
        float* out1[2] = {inPlace ? l1.data() : o1.data(), inPlace ? r1.data() : p1.data()};
        float* out2[2] = {inPlace ? l2.data() : o2.data(), inPlace ? r2.data() : p2.data()};
        wide.process(in1, out1, frames, 2);
        narrow.process(in2, out2, frames, 2);
        // NaN is unequal to itself, so the outputs are compared as bytes.
        ASSERT_EQ(std::memcmp(out1[0], out2[0], sizeof(float) * frames), 0);
        ASSERT_EQ(std::memcmp(out1[1], out2[1], sizeof(float) * frames), 0);
      }
    }
  }
}

TEST(WidthProcessorTest, StereoRoundsMidToSingleAndKeepsSideInDouble) {
  // Values whose sum and products need every rounding step as written.
  WidthProcessor processor(44100.0f);
  processor.setWidth(0.8f);
  float l[1] = {0.123456789f}, r[1] = {-0.987654321f};
  // Kept aside because the call writes its outputs over l and r.
  const float L = l[0], R = r[0];
  float* io[2] = {l, r};
  processor.process(io, io, 1, 2);  // outputs over the inputs
  // The sum is taken in float, multiplied in double and rounded back to float. The side on the
  // next line skips that last rounding, and treating both alike could change the final bit.
  const float mid = static_cast<float>((L + R) * kC);
  const double side = (L - R) * kC * static_cast<double>(0.8f + 0.8f);
  EXPECT_EQ(l[0], static_cast<float>((side + mid) * kC));
  EXPECT_EQ(r[0], static_cast<float>((mid - side) * kC));
}

TEST(WidthProcessorTest, MonoAtWidthZeroIsTheInputTimesTheGainWithoutDelay) {
  WidthProcessor processor(44100.0f);
  processor.setWidth(0.0f);
  // 1000 frames reach well past the 308-frame delay, so a leaking delayed copy would show.
  std::vector<float> x(1000), o0(1000), o1(1000);
  for (int i = 0; i < 1000; ++i) x[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(i * 0.1));
  float* in[1] = {x.data()};
  float* out[2] = {o0.data(), o1.data()};
  processor.process(in, out, 1000, 1);
  for (int i = 0; i < 1000; ++i) {
    const float expected = static_cast<float>(x[static_cast<std::size_t>(i)] * kG);
    ASSERT_EQ(o0[static_cast<std::size_t>(i)], expected) << i;
    ASSERT_EQ(o1[static_cast<std::size_t>(i)], expected) << i;
  }
}

TEST(WidthProcessorTest, MonoImpulseResponseIsTheDelayedBandPassAddedAndSubtracted) {
  const int32_t frames = 4000;
  WidthProcessor processor(44100.0f);
  processor.setWidth(0.5f);  // width 1
  std::vector<float> x(frames, 0.0f), o0(frames), o1(frames);
  x[0] = 1.0f;
  float* in[1] = {x.data()};
  float* out[2] = {o0.data(), o1.data()};
  processor.process(in, out, frames, 1);

  // The copy: the band-pass impulse response, starting 308 frames late.
  BandPassFilter reference(1, 44100.0f, 1000.0f, 3000.0f, 4);
  std::vector<float> copy(frames, 0.0f);
  // Delaying the impulse before filtering gives the same signal as the processor's delayed
  // band-pass copy.
  copy[308] = 1.0f;
  float* io[1] = {copy.data()};
  reference.process(io, io, frames);

  // At frame 0 only the direct signal is present. It is then silent until the copy arrives at
  // frame 308.
  EXPECT_EQ(o0[0], static_cast<float>(kG));
  EXPECT_EQ(o1[0], static_cast<float>(kG));
  for (int32_t t = 1; t < 308; ++t) {
    ASSERT_EQ(o0[static_cast<std::size_t>(t)], 0.0f) << t;
    ASSERT_EQ(o1[static_cast<std::size_t>(t)], 0.0f) << t;
  }
  EXPECT_NE(o0[308], 0.0f);
  // Values of the tail below the smallest normal float come out as 0.
  const auto written = [](float v) { return std::fabs(v) < 1.17549435e-38f ? 0.0f : v; };
  for (int32_t t = 1; t < frames; ++t) {
    const float s = copy[static_cast<std::size_t>(t)];
    // From frame 1 on the direct input is zero, so the outputs are the copy alone: added on the
    // first channel, subtracted on the second.
    ASSERT_EQ(o0[static_cast<std::size_t>(t)], written(static_cast<float>(static_cast<double>(s) * kG))) << t;
    ASSERT_EQ(o1[static_cast<std::size_t>(t)], written(static_cast<float>(-static_cast<double>(s) * kG))) << t;
  }
}

TEST(WidthProcessorTest, MonoLongerThanTheScratchIsHandledInPieces) {
  const int32_t frames = 20000;
  WidthProcessor whole(48000.0f), split(48000.0f);
  whole.setWidth(0.9f);
  split.setWidth(0.9f);
  std::vector<float> x(frames);
  for (int32_t i = 0; i < frames; ++i) x[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(i * 0.37) * 0.5);
  std::vector<float> a0(frames), a1(frames), b0(frames), b1(frames);
  float* in[1] = {x.data()};
  float* outA[2] = {a0.data(), a1.data()};
  whole.process(in, outA, frames, 1);
  for (int32_t p = 0; p < frames; p += 2048) {
    // Nine pieces of 2048 frames cover 18432, and the last one holds the remaining 1568.
    const int32_t n = std::min(2048, frames - p);
    float* inP[1] = {x.data() + p};
    float* outB[2] = {b0.data() + p, b1.data() + p};
    split.process(inP, outB, n, 1);
  }
  // The delay and filter histories must carry over each piece border without changing a single
  // sample.
  EXPECT_EQ(a0, b0);
  EXPECT_EQ(a1, b1);
}

TEST(WidenerParametersTest, DefinitionsAndTracking) {
  WidenerParameters table;
  ASSERT_TRUE(table.isValid());
  // A new table reports both records as changed, so a first reader picks up the initial values
  // too.
  EXPECT_EQ(table.changedCount, 2);
  EXPECT_STREQ(table.recordName(0), "Slider");
  EXPECT_STREQ(table.recordLabel(0), "");
  EXPECT_EQ(table.records[0].scale, 0.005f);
  // The widened value pins down the float itself: 0.005 is not exact in single precision.
  EXPECT_EQ(static_cast<double>(table.records[0].scale), 0.004999999888241291);
  EXPECT_EQ(table.records[0].stepCount, 200.0f);
  EXPECT_EQ(table.recordSize(0), 4);
  EXPECT_EQ(table.recordSize(1), 400);
  EXPECT_FALSE(table.isData(0));
  EXPECT_TRUE(table.isData(1));

  // Taking a value clears its change mark. The second take finds none and must not lower the count
  // again.
  EXPECT_EQ(table.takeValue(0), 0.0f);
  EXPECT_EQ(table.changedCount, 1);
  EXPECT_EQ(table.takeValue(0), 0.0f);
  EXPECT_EQ(table.changedCount, 1);
  table.setValue(0, 5.0f);
  table.setValue(0, 5.0f);
  // Record 0 counts once despite two writes; the other one is record 1, whose data has not been
  // taken yet.
  EXPECT_EQ(table.changedCount, 2);  // records, not writes
  uint8_t data[400];
  table.takeData(1, data, 400, 0);
  table.takeValue(0);
  EXPECT_EQ(table.changedCount, 0);
  for (uint8_t byte : data) ASSERT_EQ(byte, 0);
  table.markAllChanged();
  EXPECT_EQ(table.changedCount, 2);
  table.markAllChanged();
  EXPECT_EQ(table.changedCount, 2);
}

TEST(WidenerParametersTest, NormalizedMapping) {
  WidenerParameters table;
  const struct {
    float x;
    float plain;
  } cases[] = {{0.0f, -100.0f}, {1.0f, 100.0f}, {0.5f, 0.0f}, {0.0625f, -87.0f}, {1.2f, 140.0f}, {0.25f, -50.0f}};
  for (const auto& c : cases) {
    table.setNormalized(0, c.x);
    EXPECT_EQ(table.getValue(0), c.plain) << c.x;
  }
  table.setValue(0, 0.0f);
  // The way back is (value + 100) / 200, so 0 maps to 0.5.
  EXPECT_EQ(table.getNormalized(0), 0.5f);
  table.setValue(0, -100.0f);
  EXPECT_EQ(table.getNormalized(0), 0.0f);
}

TEST(WidenerParametersTest, OutOfRangeIndexesAndDataBoundsAreIgnored) {
  WidenerParameters table;
  // Both records are taken first to bring the count to 0, so a rejected call that still marks
  // something is noticed.
  table.takeValue(0);
  uint8_t sink[400];
  table.takeData(1, sink, 400, 0);
  // 2 is the first index past the two records.
  for (int32_t index : {2, 3, -1, 1000}) {
    table.setValue(index, 7.0f);
    table.setNormalized(index, 0.3f);
    EXPECT_EQ(table.getValue(index), 0.0f);
    EXPECT_EQ(table.getNormalized(index), 0.0f);
    EXPECT_EQ(table.takeValue(index), 0.0f);
    EXPECT_EQ(table.isChanged(index), 0);
    EXPECT_EQ(table.recordName(index), nullptr);
  }
  EXPECT_EQ(table.changedCount, 0);

  uint8_t bytes[401];
  for (int i = 0; i < 401; ++i) bytes[i] = static_cast<uint8_t>(i + 1);
  table.setData(1, bytes, 401, 0);   // longer than the record
  // 395 + 10 = 405 exceeds the 400 bytes. Such a write is refused as a whole, not shortened to the
  // part that fits.
  table.setData(1, bytes, 10, 395);  // past its end
  table.setData(1, bytes, -1, 0);
  table.setData(0, bytes, 4, 0);     // a value record has no data
  EXPECT_EQ(table.changedCount, 0);
  table.readData(1, sink, 400, 0);
  for (uint8_t byte : sink) ASSERT_EQ(byte, 0);

  // A write of exactly the record's size is accepted, which shows that the limit is inclusive.
  table.setData(1, bytes, 400, 0);
  EXPECT_EQ(table.isChanged(1), 1);
  table.readData(1, sink, 400, 0);
  EXPECT_EQ(std::memcmp(sink, bytes, 400), 0);
}

TEST(WidenerParametersTest, DataAtAnOffsetLandsAndIsReadAtThatOffset) {
  WidenerParameters table;
  uint8_t bytes[400];
  // Since 7 is odd, any 256 consecutive bytes of this pattern differ, so reading from a nearby
  // wrong offset is caught.
  for (int i = 0; i < 400; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  // Ten bytes that end with the record: bytes 390..399, the rest still 0.
  table.setData(1, bytes, 10, 390);
  uint8_t whole[400];
  table.readData(1, whole, 400, 0);
  for (int i = 0; i < 390; ++i) ASSERT_EQ(whole[i], 0) << i;
  EXPECT_EQ(std::memcmp(whole + 390, bytes, 10), 0);
  const struct {
    int32_t offset, length;
  } reads[] = {{390, 10}, {100, 4}, {399, 1}, {0, 400}};
  table.setData(1, bytes, 400, 0);
  for (const auto& r : reads) {
    SCOPED_TRACE(r.offset);
    uint8_t part[400] = {};
    // The offset applies to the record only; the bytes land at the start of the destination.
    table.readData(1, part, r.length, r.offset);
    EXPECT_EQ(std::memcmp(part, bytes + r.offset, static_cast<std::size_t>(r.length)), 0);
    uint8_t taken[400] = {};
    // Taking does not use the bytes up: later rows read and take from the same record and must
    // still find the full pattern.
    table.takeData(1, taken, r.length, r.offset);
    EXPECT_EQ(std::memcmp(taken, bytes + r.offset, static_cast<std::size_t>(r.length)), 0);
  }
}

}  // namespace
