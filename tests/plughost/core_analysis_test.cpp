// The measurement maths of plughost analyze and bench, apart from any
// module: transforms, band edges, the fixed-filter test, the events of a
// gain envelope, the key meter, the files' text; and the command line of
// the two commands. Runs natively under the sanitizers and under Wine.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "plughost/core/analysis.h"
#include "plughost/core/options.h"

using namespace analysis;

namespace {

constexpr double kPi = 3.14159265358979323846;

TEST(AnalysisTransformTest, KnownFiltersAtAnyFrequency) {
  const double rate = 48000.0;
  // Each case: a response and its transform written out by hand.
  const struct {
    const char* name;
    std::vector<float> h;
    std::complex<double> (*expected)(double omega);
  } cases[] = {
      {"unit impulse", {1.0f}, [](double) { return std::complex<double>(1.0, 0.0); }},
      {"delay of 5", {0, 0, 0, 0, 0, 1.0f},
       [](double w) { return std::polar(1.0, -5.0 * w); }},
      {"two-point average", {0.5f, 0.5f},
       [](double w) { return std::polar(std::cos(w / 2.0), -w / 2.0); }},
      {"difference, inverted", {-1.0f, 1.0f},
       [](double w) { return std::complex<double>(-1.0 + std::cos(w), -std::sin(w)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (double f : {20.0, 997.0, 12000.0, 23999.0}) {
      const std::complex<double> got = transformAt(c.h, c.h.size(), f, rate);
      const std::complex<double> want = c.expected(2.0 * kPi * f / rate);
      EXPECT_NEAR(got.real(), want.real(), 1e-12) << f;
      EXPECT_NEAR(got.imag(), want.imag(), 1e-12) << f;
    }
  }
}

TEST(AnalysisTransformTest, LongResponsesKeepTheirAccuracy) {
  // 40000 samples of a decaying tone: the rotating phasor must not drift
  // from the directly computed sum.
  const double rate = 44100.0;
  std::vector<float> h(40000);
  for (std::size_t n = 0; n < h.size(); ++n) {
    h[n] = static_cast<float>(std::exp(-static_cast<double>(n) / 9000.0) * std::cos(0.3 * n));
  }
  for (double f : {31.0, 2100.0, 21000.0}) {
    std::complex<double> direct(0.0, 0.0);
    for (std::size_t n = 0; n < h.size(); ++n) {
      direct += static_cast<double>(h[n]) * std::polar(1.0, -2.0 * kPi * f * static_cast<double>(n) / rate);
    }
    const std::complex<double> got = transformAt(h, h.size(), f, rate);
    EXPECT_LT(std::abs(got - direct), 1e-9 * std::abs(direct) + 1e-9) << f;
  }
}

TEST(AnalysisTransformTest, ResponseInDecibelsAndDegrees) {
  const std::vector<double> frequencies = {100.0, 11025.0};
  // 0.5 at frame 0, -0.5 at frame 2: at fs/4 both add to 1 (0 dB) with the
  // phase of e^0 ... (-0.5 e^{-j pi}) = 0.5 + 0.5 = 1: 0 degrees.
  const FrequencyResponse r = frequencyResponse({0.5f, 0.0f, -0.5f}, frequencies, 44100.0);
  ASSERT_EQ(r.magnitudeDb.size(), 2u);
  EXPECT_NEAR(r.magnitudeDb[1], 0.0, 1e-9);
  EXPECT_NEAR(r.phaseDegrees[1], 0.0, 1e-6);
  // At 100 Hz: |0.5 (1 - e^{-2jw})| = |sin w| with w = 2 pi 100 / 44100,
  // phase 90 degrees minus w.
  const double w = 2.0 * kPi * 100.0 / 44100.0;
  EXPECT_NEAR(r.magnitudeDb[0], 20.0 * std::log10(std::sin(w)), 1e-9);
  EXPECT_NEAR(r.phaseDegrees[0], 90.0 - w * 180.0 / kPi, 1e-6);
  EXPECT_NEAR(r.peakDb, 0.0, 1e-9);
  // Silence: a finite floor, never -infinity.
  const FrequencyResponse silent = frequencyResponse({0.0f, 0.0f}, frequencies, 44100.0);
  EXPECT_EQ(silent.magnitudeDb[0], -400.0);
  EXPECT_LT(silent.peakDb, kSilentDb);
  // Magnitudes under 1e-20 share that floor; 1e-19 is 20 * -19 dB.
  EXPECT_EQ(toDb(0.0), -400.0);
  EXPECT_EQ(toDb(7e-21), -400.0);
  EXPECT_NEAR(toDb(1e-19), -380.0, 1e-9);
}

TEST(AnalysisTransformTest, LengthAndOnsetOfAResponse) {
  const std::vector<float> h = {0.0f, 0.0f, 1e-7f, 0.5f, -1.0f, 0.01f, 1e-6f, 0.0f};
  EXPECT_EQ(significantLength(h, 1e-3), 6u);  // up to 0.01
  EXPECT_EQ(significantLength(h, 5e-7), 7u);  // up to 1e-6
  EXPECT_EQ(onset(h, 1e-3), 3u);
  EXPECT_EQ(onset(h, 1e-8), 2u);
  EXPECT_EQ(significantLength({0.0f, 0.0f}, 1e-3), 0u);
  EXPECT_EQ(onset({0.0f, 0.0f}, 1e-3), 0u);
}

TEST(AnalysisGridTest, LogarithmicFrequenciesFromEndToEnd) {
  const std::vector<double> f = logFrequencies(20.0, 22050.0, 100);
  ASSERT_GT(f.size(), 300u);
  EXPECT_EQ(f.front(), 20.0);
  EXPECT_EQ(f.back(), 22050.0);
  // Even steps of a hundredth of a decade, the last one shorter.
  for (std::size_t i = 1; i + 1 < f.size(); ++i) EXPECT_NEAR(f[i] / f[i - 1], std::pow(10.0, 0.01), 1e-12);
  EXPECT_LE(f.back() / f[f.size() - 2], std::pow(10.0, 0.01) + 1e-12);
  EXPECT_GT(f.back(), f[f.size() - 2]);
  EXPECT_TRUE(logFrequencies(0.0, 100.0, 10).empty());
  EXPECT_EQ(logFrequencies(50.0, 50.0, 10), std::vector<double>{50.0});
}

TEST(AnalysisBandEdgesTest, FindsWhereTheResponseFallsUnderThePeak) {
  // A grid with a point at 1 kHz.
  const std::vector<double> f = logFrequencies(10.0, 100000.0, 50);
  // A triangle over log frequency, 0 dB at 1 kHz and -3 dB exactly at
  // 500 Hz and 2 kHz (one octave away on either side).
  std::vector<double> triangle;
  for (double x : f) triangle.push_back(-3.0 * std::fabs(std::log2(x / 1000.0)));
  BandEdges edges = bandEdges(f, triangle, 3.0);
  ASSERT_TRUE(edges.lowerFound);
  ASSERT_TRUE(edges.upperFound);
  EXPECT_NEAR(edges.lower, 500.0, 0.5);
  EXPECT_NEAR(edges.upper, 2000.0, 2.0);
  EXPECT_NEAR(edges.peakFrequency, 1000.0, 50.0);
  // Levels relative to the peak: the same shape 12 dB higher.
  for (double& db : triangle) db += 12.0;
  edges = bandEdges(f, triangle, 3.0);
  EXPECT_NEAR(edges.lower, 500.0, 0.5);
  EXPECT_NEAR(edges.peakDb, 12.0, 0.2);
  // A low-pass has no lower edge.
  std::vector<double> lowPass;
  for (double x : f) lowPass.push_back(x < 4000.0 ? 0.0 : -6.0 * std::log2(x / 4000.0));
  edges = bandEdges(f, lowPass, 3.0);
  EXPECT_FALSE(edges.lowerFound);
  ASSERT_TRUE(edges.upperFound);
  EXPECT_NEAR(edges.upper, 4000.0 * std::sqrt(2.0), 10.0);
}

// The superposition test on two made-up modules: a fixed filter and one
// whose gain drops once it has seen a pulse.
TEST(AnalysisSuperpositionTest, TellsAFixedFilterFromAVaryingOne) {
  const std::size_t frames = 64;
  const std::vector<Pulse> pulses = {{0, 1.0f}, {32, 0.5f}};
  const std::vector<std::vector<float>> taps = {{0.5f, 0.25f, -0.125f}, {0.0f, 1.0f}};  // per input
  // single[input][output]: input 0 -> output 0 through taps[0], input 1 ->
  // output 0 through taps[1], nothing to output 1.
  std::vector<std::vector<std::vector<float>>> single(2, std::vector<std::vector<float>>(2, std::vector<float>(frames)));
  for (std::size_t i = 0; i < 2; ++i) {
    for (std::size_t n = 0; n < taps[i].size(); ++n) single[i][0][n] = taps[i][n];
  }
  std::vector<std::vector<float>> fixed(2, std::vector<float>(frames));
  for (const Pulse& p : pulses) {
    for (std::size_t i = 0; i < 2; ++i) {
      for (std::size_t n = 0; n < taps[i].size(); ++n) fixed[0][p.frame + n] += p.amplitude * taps[i][n];
    }
  }
  EXPECT_LT(superpositionError(single, fixed, pulses), 1e-7);

  // The second pulse comes out at half the gain it should: at frame 33
  // its 0.5 * (0.25 + 1.0) = 0.625 is 0.3125 short, out of a predicted
  // peak of 1.25 (frame 1).
  std::vector<std::vector<float>> varying = fixed;
  for (std::size_t n = 32; n < frames; ++n) varying[0][n] *= 0.5f;
  EXPECT_NEAR(superpositionError(single, varying, pulses), 0.3125 / 1.25, 1e-6);

  std::vector<std::vector<float>> broken = fixed;
  broken[1][5] = std::nanf("");
  EXPECT_TRUE(std::isnan(superpositionError(single, broken, pulses)));
}

TEST(AnalysisGainTest, KeyLevelIsASmoothedMeanSquare) {
  const double rate = 1000.0;  // 10 frames per time constant
  // Two key channels of constant 0.5 and 0.1 from frame 0.
  std::vector<std::vector<float>> key = {std::vector<float>(200, 0.5f), std::vector<float>(200, 0.1f)};
  const std::vector<float> db = keyLevelDb(key, rate);
  ASSERT_EQ(db.size(), 200u);
  const double meanSquare = (0.25 + 0.01) / 2.0;
  // After one time constant (10 frames) 1 - 1/e of the way; settled later.
  const double c = std::exp(-1.0 / 10.0);
  EXPECT_NEAR(db[9], 10.0 * std::log10(meanSquare * (1.0 - std::pow(c, 10.0))), 1e-4);
  EXPECT_NEAR(db[199], 10.0 * std::log10(meanSquare), 1e-4);
  EXPECT_EQ(keyLevelDb({std::vector<float>(3, 0.0f)}, rate)[2], -400.0f);
}

TEST(AnalysisGainTest, EventsOfAnEnvelope) {
  const double rate = 1000.0;
  // 0 dB for 100 frames, down to -20 dB over 50, held 200, back up over
  // 100, then 0 dB again.
  std::vector<float> gain;
  for (int n = 0; n < 100; ++n) gain.push_back(0.0f);
  for (int n = 1; n <= 50; ++n) gain.push_back(-20.0f * n / 50.0f);
  for (int n = 0; n < 199; ++n) gain.push_back(-20.0f);
  for (int n = 1; n <= 100; ++n) gain.push_back(-20.0f + 20.0f * n / 100.0f);
  for (int n = 0; n < 50; ++n) gain.push_back(0.0f);
  // The key level: above -30 dB from frame 90 to frame 300.
  std::vector<float> key(gain.size(), -80.0f);
  for (int n = 90; n < 300; ++n) key[n] = -10.0f;

  const GainEvents e = findGainEvents(gain, key, rate, -30.0, 0.001);
  EXPECT_EQ(e.startDb, 0.0);
  ASSERT_TRUE(e.fell);
  EXPECT_DOUBLE_EQ(e.fallStart, 0.100);
  EXPECT_DOUBLE_EQ(e.floorReached, 0.149);
  EXPECT_EQ(e.floorDb, -20.0);
  ASSERT_TRUE(e.rose);
  EXPECT_DOUBLE_EQ(e.riseStart, 0.349);
  ASSERT_TRUE(e.recovered);
  EXPECT_DOUBLE_EQ(e.recoveredAt, 0.448);
  ASSERT_TRUE(e.keyAbove);
  EXPECT_DOUBLE_EQ(e.keyAboveAt, 0.090);
  ASSERT_TRUE(e.keyBelow);
  EXPECT_DOUBLE_EQ(e.keyBelowAt, 0.300);

  // No threshold named, an envelope that never moves.
  const GainEvents still = findGainEvents(std::vector<float>(10, -1.0f), key, rate, std::nan(""), 0.001);
  EXPECT_FALSE(still.fell);
  EXPECT_FALSE(still.keyAbove);
  EXPECT_EQ(still.startDb, -1.0);
}

TEST(AnalysisFilesTest, CsvAndGnuplotText) {
  EXPECT_EQ(csvNumber(0.1), "0.1");
  EXPECT_EQ(csvNumber(-400.0), "-400");
  EXPECT_EQ(csvNumber(std::nan("")), "nan");
  EXPECT_EQ(gnuplotQuoted("it's"), "'it''s'");
  EXPECT_EQ(gnuplotQuoted("a\nb"), "'a' . \"\\n\" . 'b'");

  const std::vector<Path> paths = {{"in1 -> out1", "in1_out1"}, {"in1 -> out2", "in1_out2"}};
  FrequencyResponse a, b;
  a.magnitudeDb = {0.0, -3.0};
  a.phaseDegrees = {0.0, -45.0};
  b.magnitudeDb = {-400.0, -400.0};
  b.phaseDegrees = {0.0, 0.0};
  EXPECT_EQ(responseCsv({20.0, 1000.0}, paths, {a, b}),
            "frequency_hz,in1_out1_db,in1_out1_deg,in1_out2_db,in1_out2_deg\n"
            "20,0,0,-400,0\n"
            "1000,-3,-45,-400,0\n");
  EXPECT_EQ(impulseCsv(paths, {{1.0f, 0.5f}, {0.0f}}, 3, 1000.0),
            "frame,time_ms,in1_out1,in1_out2\n"
            "0,0,1,0\n"
            "1,1,0.5,0\n"
            "2,2,0,0\n");
  // Every other row; the key column keeps the largest sample of its step.
  EXPECT_EQ(gainCsv({{0.1f, -0.7f, 0.2f}}, {-10.0f, -11.0f, -12.0f}, {{0.0f, -1.0f, -2.0f}}, 10.0, 2),
            "time_s,key1,key_level_db,gain_db_out1\n"
            "0,-0.699999988,-10,0\n"
            "0.2,0.200000003,-12,-2\n");
}

TEST(AnalysisFilesTest, ScriptsDrawWhatIsMeasuredAndLeaveSilentPathsOut) {
  ResponsePlot plot;
  plot.title = "widener: Slider 0\n44100 Hz";
  plot.csv = "w_response.csv";
  plot.png = "w_response.png";
  plot.nyquist = 22050.0;
  plot.paths = {{"in1 -> out1", "in1_out1"}, {"in1 -> out2", "in1_out2"}};
  plot.drawn = {true, false};
  plot.delays = {308, 0};
  plot.peaksDb = {0.0, -400.0};
  plot.rate = 44100.0;
  const std::string s = responsePlotScript(plot);
  EXPECT_NE(s.find("set output 'w_response.png'"), std::string::npos);
  EXPECT_NE(s.find("set xrange [20:22050]"), std::string::npos);
  EXPECT_NE(s.find("'20k' 20000"), std::string::npos);
  EXPECT_NE(s.find("magnitude (dB)"), std::string::npos);
  EXPECT_NE(s.find("phase (degrees)"), std::string::npos);
  EXPECT_NE(s.find("frequency (Hz)"), std::string::npos);
  // Magnitude of path 1 from column 2, its phase from column 3 with the 308
  // frames of delay taken out (360 * 308 / 44100 degrees per hertz).
  EXPECT_NE(s.find("using 1:2 with lines"), std::string::npos);
  EXPECT_NE(s.find("wrap($3 + 2.514285714285714"), std::string::npos);
  EXPECT_EQ(s.find("using 1:4"), std::string::npos);
  EXPECT_NE(s.find("silent, below -120 dB: in1 -> out2"), std::string::npos);
  // No tick past the Nyquist frequency at a low rate.
  plot.nyquist = 4000.0;
  EXPECT_EQ(responsePlotScript(plot).find("'5k'"), std::string::npos);
}

// ---- phase, identical traces and the plots' legends ----

TEST(AnalysisPhaseTest, UnwrappedPhaseOfDelaysAndGains) {
  const double rate = 44100.0;
  const std::vector<double> f = logFrequencies(20.0, 22050.0, 100);
  const struct {
    const char* name;
    std::vector<float> h;
    std::size_t removed;   // frames of delay taken out
    double degreesPerHz;   // the unwrapped phase is this times f, plus `offset`
    double offset;
    PhaseShape shape;
  } cases[] = {
      // 40 frames late: many turns up to Nyquist, unwrapped into one line.
      {"delay kept", [] { std::vector<float> h(41); h[40] = 1.0f; return h; }(), 0, -360.0 * 40 / rate, 0.0,
       PhaseShape::kSmooth},
      {"delay removed", [] { std::vector<float> h(41); h[40] = 1.0f; return h; }(), 40, 0.0, 0.0, PhaseShape::kFlat},
      {"inverted gain", {-0.4f}, 0, 0.0, 180.0, PhaseShape::kFlat},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FrequencyResponse r = frequencyResponse(c.h, f, rate);
    const std::vector<double> phase = unwrappedPhase(r, f, c.removed, rate);
    ASSERT_EQ(phase.size(), f.size());
    double worst = 0.0;
    for (std::size_t i = 0; i < f.size(); ++i) {
      // An inverted gain may start at -180 or 180: both are the same angle.
      double error = phase[i] - (c.degreesPerHz * f[i] + c.offset);
      if (c.offset != 0.0) error = std::fabs(error) > 180.0 ? std::fabs(error) - 360.0 : error;
      worst = std::max(worst, std::fabs(error));
    }
    EXPECT_LT(worst, 1e-6);
    const PhaseSummary summary = summarizePhase(phase);
    EXPECT_EQ(summary.shape, c.shape);
    if (c.shape == PhaseShape::kFlat) {
      EXPECT_NEAR(std::fabs(summary.flatDegrees), c.offset, 1e-6);
    }
  }
  // Under 100 dB below the peak the phase is noise: left out.
  FrequencyResponse quiet;
  quiet.magnitudeDb = {0.0, -150.0, -10.0};
  quiet.phaseDegrees = {10.0, 170.0, 30.0};
  quiet.peakDb = 0.0;
  const std::vector<double> phase = unwrappedPhase(quiet, {100.0, 200.0, 300.0}, 0, rate);
  EXPECT_EQ(phase[0], 10.0);
  EXPECT_TRUE(std::isnan(phase[1]));
  EXPECT_EQ(phase[2], 30.0);
}

TEST(AnalysisPhaseTest, ACombsPhaseIsRippleAndAFilterSmooth) {
  // A phase swinging 60 degrees either way 40 times, against a steady slope
  // over the same span with a few wiggles.
  std::vector<double> comb, slope;
  for (int i = 0; i < 800; ++i) {
    comb.push_back(60.0 * std::sin(i * 0.31));
    slope.push_back(-2.0 * i + 5.0 * std::sin(i * 0.05));
  }
  EXPECT_EQ(summarizePhase(comb).shape, PhaseShape::kRipple);
  EXPECT_EQ(summarizePhase(slope).shape, PhaseShape::kSmooth);
  EXPECT_EQ(summarizePhase({0.2, 0.4, std::nan(""), 0.3}).shape, PhaseShape::kFlat);
  EXPECT_EQ(summarizePhase({0.0, 2.0}).shape, PhaseShape::kSmooth);
}

TEST(AnalysisPhaseTest, IdenticalTracesPointAtTheFirstOfTheirKind) {
  const std::vector<std::vector<float>> traces = {{1, 2}, {1, 3}, {1, 2}, {1, 3}, {1, 2}, {0, 0}};
  EXPECT_EQ(identicalTraces(traces), (std::vector<int>{-1, -1, 0, 1, 0, -1}));
  // One sample apart is not identical.
  EXPECT_EQ(identicalTraces(std::vector<std::vector<double>>{{0.5}, {std::nextafter(0.5, 1.0)}}),
            (std::vector<int>{-1, -1}));
}

TEST(AnalysisFilesTest, UnwrappedPhaseColumnsFollowEveryPair) {
  const std::vector<Path> paths = {{"direct L", "in1_out1"}, {"cross L -> R", "in1_out2"}};
  FrequencyResponse a, b;
  a.magnitudeDb = {0.0, -3.0};
  a.phaseDegrees = {0.0, -170.0};
  a.unwrappedDegrees = {0.0, -530.0};
  b.magnitudeDb = {-6.0, -6.0};
  b.phaseDegrees = {180.0, 180.0};
  b.unwrappedDegrees = {180.0, std::nan("")};
  EXPECT_EQ(responseCsv({20.0, 1000.0}, paths, {a, b}),
            "frequency_hz,in1_out1_db,in1_out1_deg,in1_out2_db,in1_out2_deg,in1_out1_unwrapped_deg,"
            "in1_out2_unwrapped_deg\n"
            "20,0,0,-6,180,0,180\n"
            "1000,-3,-170,-6,180,-530,nan\n");
}

// A plot script's plot commands: one entry per "using" clause.
std::size_t traces(const std::string& script) {
  std::size_t count = 0;
  for (std::size_t at = script.find(" using "); at != std::string::npos; at = script.find(" using ", at + 1)) ++count;
  return count;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(AnalysisFilesTest, LegendsMergeIdenticalTracesAndPhaseIsDrawnOnlyWhereItSaysSomething) {
  ResponsePlot base;
  base.title = "m";
  base.csv = "m_response.csv";
  base.png = "m_response.png";
  base.paths = {{"direct L", "in1_out1"}, {"cross L -> R", "in1_out2"}, {"cross R -> L", "in2_out1"},
                {"direct R", "in2_out2"}};
  base.drawn = {true, true, true, true};
  base.delays = {0, 0, 0, 0};
  base.peaksDb = {0.0, -6.0, -6.0, 0.0};
  base.unwrappedColumns = {10, 11, 12, 13};
  base.magnitudeSameAs = {-1, -1, 1, 0};
  base.phaseSameAs = {-1, -1, 1, 0};
  const struct {
    const char* name;
    std::vector<PhaseShape> shapes;
    std::vector<bool> shown;
    std::vector<int> sameAs;        // both panels; empty: the base's
    std::size_t traces;             // plotted lines, both panels
    std::vector<std::string> has;   // in the script
    std::vector<std::string> lacks;
  } cases[] = {
      {"smooth phase: two panels, identical paths once",
       {PhaseShape::kSmooth, PhaseShape::kSmooth, PhaseShape::kSmooth, PhaseShape::kSmooth},
       {},
       {},
       4,
       {"'direct L = direct R (identical)'", "'cross L -> R = cross R -> L (identical)'", "using 1:10 ",
        "using 1:11 ", "phase, unwrapped", "layout 2,1"},
       {"using 1:12 ", "using 1:13 ", "using 1:6 ", "using 1:8 ", "wrap($"}},
      {"flat phase: stated in the title, no phase panel",
       {PhaseShape::kFlat, PhaseShape::kFlat, PhaseShape::kFlat, PhaseShape::kFlat},
       {},
       {},
       2,
       {"layout 1,1", "phase flat: direct L 0\xC2\xB0", "cross L -> R 180\xC2\xB0"},
       {"phase (degrees)", "using 1:10 "}},
      {"a comb's phase left out and named",
       {PhaseShape::kRipple, PhaseShape::kSmooth, PhaseShape::kSmooth, PhaseShape::kRipple},
       {},
       {},
       3,
       {"left out, comb ripple: direct L, direct R", "using 1:11 "},
       {"using 1:10 "}},
      {"a view of some paths only",
       {PhaseShape::kSmooth, PhaseShape::kSmooth, PhaseShape::kSmooth, PhaseShape::kSmooth},
       {false, true, true, false},
       {},
       2,
       {"'cross L -> R = cross R -> L (identical)'", "using 1:4 ", "using 1:11 "},
       {"direct L", "using 1:2 ", "using 1:10 "}},
      {"no phase panel left: what was left out is stated in the title",
       {PhaseShape::kRipple, PhaseShape::kFlat, PhaseShape::kFlat, PhaseShape::kRipple},
       {},
       {},
       2,
       {"layout 1,1", "phase left out, comb ripple: direct L, direct R", "phase flat: cross L -> R 180\xC2\xB0"},
       {"phase (degrees)"}},
      // Two paths like the first, which this view leaves out, are still
      // one trace with one title.
      {"paths identical to one left out of the view",
       {PhaseShape::kSmooth, PhaseShape::kSmooth, PhaseShape::kSmooth, PhaseShape::kSmooth},
       {false, true, true, true},
       {-1, 0, 0, -1},
       4,
       {"'cross L -> R = cross R -> L (identical)'", "title 'direct R'", "using 1:4 ", "using 1:11 ",
        "using 1:8 ", "using 1:13 "},
       {"direct L", "using 1:6 ", "using 1:12 "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResponsePlot plot = base;
    for (PhaseShape shape : c.shapes) {
      PhaseSummary summary;
      summary.shape = shape;
      summary.flatDegrees = plot.phases.size() == 1 || plot.phases.size() == 2 ? -180.0 : 0.0;
      plot.phases.push_back(summary);
    }
    plot.shown = c.shown;
    if (!c.sameAs.empty()) plot.magnitudeSameAs = plot.phaseSameAs = c.sameAs;
    const std::string s = responsePlotScript(plot);
    EXPECT_EQ(traces(s), c.traces) << s;
    for (const std::string& part : c.has) EXPECT_TRUE(has(s, part)) << part << "\n" << s;
    for (const std::string& part : c.lacks) EXPECT_FALSE(has(s, part)) << part << "\n" << s;
  }
}

TEST(AnalysisFilesTest, ImpulseAndGainLegendsMergeIdenticalTraces) {
  ImpulsePlot impulse;
  impulse.title = "m";
  impulse.csv = "m_impulse.csv";
  impulse.png = "m_impulse.png";
  impulse.paths = {{"to L", "in1_out1"}, {"to R", "in1_out2"}};
  impulse.drawn = {true, true};
  impulse.sameAs = {-1, 0};
  std::string s = impulsePlotScript(impulse);
  EXPECT_EQ(traces(s), 1u) << s;
  EXPECT_TRUE(has(s, "'to L = to R (identical)'")) << s;
  // A silent path is no twin of anything drawn.
  impulse.drawn = {true, false};
  s = impulsePlotScript(impulse);
  EXPECT_TRUE(has(s, "title 'to L'")) << s;
  EXPECT_FALSE(has(s, "to R")) << s;

  GainPlot gain;
  gain.title = "ducker";
  gain.csv = "d_gain.csv";
  gain.png = "d_gain.png";
  gain.keyChannels = 2;
  gain.outputs = 2;
  gain.thresholdDb = -36.0;
  gain.dampingDb = -20.0;
  gain.events.fell = true;
  gain.keySameAs = {-1, 0};
  gain.gainSameAs = {-1, -1};
  s = gainPlotScript(gain);
  // Columns: time, key1, key2, level, out1, out2.
  EXPECT_TRUE(has(s, "using 1:2 with lines")) << s;
  EXPECT_FALSE(has(s, "using 1:3 with lines")) << s;
  EXPECT_TRUE(has(s, "'key 1 = key 2 (identical)'")) << s;
  EXPECT_TRUE(has(s, "title 'gain out1'")) << s;
  EXPECT_TRUE(has(s, "using 1:6 with lines")) << s;
  EXPECT_FALSE(has(s, "no ducking could be shown")) << s;
  gain.events.fell = false;
  EXPECT_TRUE(has(gainPlotScript(gain), "no ducking could be shown")) << s;
  // The time axis runs from 0 to the plot's duration, one second unless set.
  EXPECT_TRUE(has(s, "set xrange [0:1]\n")) << s;
  gain.duration = 2.5;
  EXPECT_TRUE(has(gainPlotScript(gain), "set xrange [0:2.5]\n"));
}

// ---- bench ----

TEST(AnalysisBenchTest, CostPerFrameAsAMultipleOfRealTime) {
  const double nan = std::nan("");
  const struct {
    double secondsPerFrame;
    double rate;
    double multiple;
  } cases[] = {
      // 1 us a frame at 50 kHz takes 0.05 s for each second of sound.
      {1e-6, 50000.0, 20.0},
      // Exactly the frame period: real time.
      {1.0 / 48000.0, 48000.0, 1.0},
      // Slower than real time.
      {4.0 / 44100.0, 44100.0, 0.25},
      // Nothing measured, or no rate: 0, never a division by zero.
      {0.0, 44100.0, 0.0},
      {-1e-6, 44100.0, 0.0},
      {nan, 44100.0, 0.0},
      {1e-6, 0.0, 0.0},
      {1e-6, -44100.0, 0.0},
      {1e-6, nan, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.secondsPerFrame << " s at " << c.rate << " Hz");
    EXPECT_DOUBLE_EQ(realTimeMultiple(c.secondsPerFrame, c.rate), c.multiple);
  }
}

// ---- the command line of analyze and bench ----

TEST(AnalysisCommandLineTest, AnalyzeAndBenchOptions) {
  Options o;
  std::string error;
  ASSERT_TRUE(parseCommandLine({"analyze", "w.dll", "--out", "plots", "--inputs", "1", "--set", "0=0.25",
                                "--rate=48000", "--name", "mono", "--program", "2", "--block", "512"},
                               o, error))
      << error;
  EXPECT_EQ(o.command, Command::kAnalyze);
  EXPECT_EQ(o.module, "w.dll");
  EXPECT_EQ(o.output, "plots");
  EXPECT_EQ(o.connectedInputs, 1);
  EXPECT_EQ(o.sampleRate, 48000.0);
  EXPECT_EQ(o.name, "mono");
  EXPECT_EQ(o.program, 2);
  EXPECT_EQ(o.blockFrames, 512);
  ASSERT_EQ(o.settings.size(), 1u);

  ASSERT_TRUE(parseCommandLine({"bench", "a.dll", "b.dll", "--block", "32", "c.dll", "--block=2048"}, o, error))
      << error;
  EXPECT_EQ(o.command, Command::kBench);
  EXPECT_EQ(o.modules, (std::vector<std::string>{"a.dll", "b.dll", "c.dll"}));
  EXPECT_EQ(o.module, "a.dll");
  EXPECT_EQ(o.blocks, (std::vector<int32_t>{32, 2048}));
  ASSERT_TRUE(parseCommandLine({"bench", "a.dll"}, o, error));
  EXPECT_TRUE(o.blocks.empty());
  EXPECT_EQ(o.connectedInputs, -1);
  EXPECT_TRUE(o.reference.empty());
  EXPECT_TRUE(o.rooflines.empty());
  ASSERT_TRUE(parseCommandLine({"bench", "a.dll@1", "--reference", "copy.dll", "--roofline", "a.dll=21.5",
                                "--roofline=b.dll=4"},
                               o, error))
      << error;
  EXPECT_EQ(o.modules, (std::vector<std::string>{"a.dll@1"}));
  EXPECT_EQ(o.reference, "copy.dll");
  EXPECT_EQ(o.rooflines, (std::vector<std::pair<std::string, double>>{{"a.dll", 21.5}, {"b.dll", 4.0}}));

  const struct {
    std::vector<std::string> args;
    const char* error;
  } refused[] = {
      {{"analyze", "w.dll"}, "analyze needs --out DIR"},
      {{"analyze", "--out", "d"}, "the analyze command needs a MODULE"},
      {{"analyze", "a.dll", "b.dll", "--out", "d"}, "unexpected argument: b.dll"},
      {{"analyze", "w.dll", "--out", "d", "--inputs", "0"}, "bad value for --inputs"},
      {{"analyze", "w.dll", "--out", "d", "--name", "sub/x"}, "bad value for --name"},
      {{"analyze", "w.dll", "--out", "d", "--name", ""}, "bad value for --name"},
      {{"analyze", "w.dll", "--out", "d", "--rate", "50"}, "takes 100 to 384000 Hz"},
      {{"analyze", "w.dll", "--out", "d", "--in", "x.wav"}, "does not apply to the analyze command"},
      {{"bench"}, "the bench command needs a MODULE"},
      {{"bench", "a.dll", "--out", "x"}, "does not apply to the bench command"},
      {{"bench", "a.dll", "--block", "0"}, "bad value for --block"},
      {{"bench", "a.dll", "--rate", "500000"}, "takes 100 to 384000 Hz"},
      {{"bench", "a.dll", "--roofline", "a.dll"}, "bad value for --roofline"},
      {{"bench", "a.dll", "--roofline", "a.dll=0"}, "bad value for --roofline"},
      {{"bench", "a.dll", "--roofline", "=3"}, "bad value for --roofline"},
      {{"analyze", "w.dll", "--out", "d", "--reference", "c.dll"}, "does not apply to the analyze command"},
      {{"process", "m.dll", "--in", "i.wav", "--out", "o.wav", "--inputs", "1"}, "does not apply"},
  };
  for (const auto& c : refused) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    EXPECT_FALSE(parseCommandLine(c.args, o, error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

TEST(AnalysisCommandLineTest, HelpDescribesBothCommands) {
  const std::string help = usageText();
  for (const char* word : {"analyze MODULE --out DIR", "bench MODULE...", "--inputs N", "--name NAME",
                           "analyze options:", "bench options:", "gnuplot", "per-call overhead"}) {
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
}

}  // namespace
