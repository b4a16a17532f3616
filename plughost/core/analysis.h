// The measurement maths of `plughost analyze` and `plughost bench`, apart
// from any module: transforms of measured impulse responses, band edges,
// the test that tells a fixed filter from a time-varying module, the events
// of a gain envelope, and the CSV files and gnuplot scripts that carry the
// figures. Portable, so the native tests run it under the sanitizers.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace analysis {

// Below this a path counts as silent and is not drawn.
constexpr double kSilentDb = -120.0;

// 20 log10 of a magnitude; exact zero (or anything smaller than 1e-20) maps
// to -400 dB so that files never hold an infinity.
double toDb(double magnitude);

// Frequencies from `low` to `high` (both included) spaced evenly on a
// logarithmic axis, `perDecade` points per decade.
std::vector<double> logFrequencies(double low, double high, int perDecade);

// The number of leading samples of `h` that matter: up to and including the
// last one whose magnitude reaches `relative` times the peak (0 for an
// all-zero response).
std::size_t significantLength(const std::vector<float>& h, double relative);
// The index of the first sample whose magnitude reaches `relative` times the
// peak (0 for an all-zero response).
std::size_t onset(const std::vector<float>& h, double relative);

// The transform of the first `length` samples of `h` at `frequency`:
// sum of h[n] e^(-j 2 pi f n / rate), evaluated directly (no FFT grid, so
// any frequency is exact).
std::complex<double> transformAt(const std::vector<float>& h, std::size_t length, double frequency,
                                 double rate);

struct FrequencyResponse {
  std::vector<double> magnitudeDb;
  std::vector<double> phaseDegrees;  // wrapped to -180 .. 180
  double peakDb = -400.0;
  // The phase without the delay before the first sample, unwrapped along
  // the grid (see unwrappedPhase); empty until it is worked out.
  std::vector<double> unwrappedDegrees{};
};

FrequencyResponse frequencyResponse(const std::vector<float>& h,
                                    const std::vector<double>& frequencies, double rate);

// The phase of `response` with `delay` frames taken out, unwrapped along
// the grid: each step is the smallest turn between neighbours. Points more
// than 100 dB under the peak are NaN (their phase is rounding noise) and the
// unwrapping carries on across them.
std::vector<double> unwrappedPhase(const FrequencyResponse& response,
                                   const std::vector<double>& frequencies, std::size_t delay,
                                   double rate);

// What a phase curve says. kFlat: it stays within a degree of one value (a
// plain gain: 0, or 180 for an inverted one); kRipple: it swings back and
// forth many times over its range, as a comb filter's does, and reads as
// noise; kSmooth otherwise.
enum class PhaseShape { kFlat, kSmooth, kRipple };
struct PhaseSummary {
  PhaseShape shape = PhaseShape::kSmooth;
  double flatDegrees = 0.0;  // for kFlat: the value, wrapped to -180 .. 180
};
PhaseSummary summarizePhase(const std::vector<double>& unwrapped);

// For each trace, the index of the first earlier trace exactly equal to it,
// or -1: traces that lie exactly on each other are drawn once.
template <typename T>
std::vector<int> identicalTraces(const std::vector<std::vector<T>>& traces) {
  std::vector<int> same(traces.size(), -1);
  for (std::size_t i = 0; i < traces.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (same[j] < 0 && traces[j] == traces[i]) {
        same[i] = static_cast<int>(j);
        break;
      }
    }
  }
  return same;
}

// Where a response falls `drop` dB below its peak on either side of it,
// interpolated linearly in dB over log frequency between grid points.
struct BandEdges {
  double peakFrequency = 0.0;
  double peakDb = -400.0;
  bool lowerFound = false;
  double lower = 0.0;
  bool upperFound = false;
  double upper = 0.0;
};

BandEdges bandEdges(const std::vector<double>& frequencies, const std::vector<double>& db,
                    double drop);

// A pulse of the superposition test: `amplitude` on every driven input at
// `frame`.
struct Pulse {
  std::size_t frame;
  float amplitude;
};

// How far a module is from a fixed (linear, time-invariant) filter: the
// largest difference between the outputs it gave for a train of pulses on
// all inputs at once (`combined[output][n]`) and what the sum of its single
// unit-impulse responses (`single[input][output][n]`) predicts, relative to
// the largest predicted sample. NaN when an output is not finite.
double superpositionError(const std::vector<std::vector<std::vector<float>>>& single,
                          const std::vector<std::vector<float>>& combined,
                          const std::vector<Pulse>& pulses);

// The key's level as a meter shows it: the mean square of the key channels
// smoothed by a one-pole filter with a 10 ms time constant, in dBFS.
std::vector<float> keyLevelDb(const std::vector<std::vector<float>>& key, double rate);

// What a gain envelope did, found from the envelope itself (times in
// seconds; the flags say which events happened).
struct GainEvents {
  double startDb = 0.0;  // the gain before anything happened
  bool fell = false;
  double fallStart = 0.0;     // first frame below the start gain
  double floorReached = 0.0;  // first frame at the lowest gain
  double floorDb = 0.0;       // the lowest gain
  bool rose = false;
  double riseStart = 0.0;   // first frame above the floor after it was reached
  bool recovered = false;
  double recoveredAt = 0.0;  // first frame back at the start gain after the rise
  bool keyAbove = false;     // the key level crossed the threshold upwards ...
  double keyAboveAt = 0.0;
  bool keyBelow = false;  // ... and then back below it
  double keyBelowAt = 0.0;
};

// `tolerance` (dB) decides when the gain counts as having left or reached
// a level; `thresholdDb` is NaN when the module names no threshold.
GainEvents findGainEvents(const std::vector<float>& gainDb, const std::vector<float>& keyDb,
                          double rate, double thresholdDb, double tolerance);

// ---- files ----

// A number as CSV and gnuplot read it back exactly enough (9 significant
// digits, "nan" for a non-finite value).
std::string csvNumber(double value);

// One measured path: its label in plots ("in1 -> out2") and its column name
// in the files ("in1_out2").
struct Path {
  std::string label;
  std::string column;
};

// frequency_hz, then <column>_db and <column>_deg for every path, then
// <column>_unwrapped_deg for every path that has its unwrapped phase.
std::string responseCsv(const std::vector<double>& frequencies, const std::vector<Path>& paths,
                        const std::vector<FrequencyResponse>& responses);
// frame, time_ms, then one column per path, `frames` rows.
std::string impulseCsv(const std::vector<Path>& paths, const std::vector<std::vector<float>>& h,
                       std::size_t frames, double rate);

// Text for a gnuplot string in single quotes (a quote doubles); a line
// break becomes a joined "\n", so titles may have several lines.
std::string gnuplotQuoted(const std::string& text);

struct ResponsePlot {
  std::string title;  // module and settings
  std::string csv;    // file names, relative to the script's directory
  std::string png;
  double nyquist = 22050.0;
  std::vector<Path> paths;
  std::vector<bool> drawn;  // per path: false for a silent one
  // Per path: the delay in frames before its first sample; the phase panel
  // shows the phase without it, so that a late start does not wrap it
  // faster than the frequency grid can follow.
  std::vector<std::size_t> delays;
  // Per path: the peak magnitude; the phase panel leaves out what lies
  // 100 dB below it, where the phase is rounding noise.
  std::vector<double> peaksDb;
  double rate = 44100.0;
  double topDb = 10.0;
  double bottomDb = -60.0;
  // Optional, per path (empty: every path drawn, wrapped phase as above).
  // The CSV column of the unwrapped phase (0: none, the wrapped phase is
  // drawn); what the phase says; the earlier path whose magnitude or phase
  // lies exactly on this one (-1: none); whether this plot shows the path
  // at all (the mid/side view is a plot of its own).
  std::vector<int> unwrappedColumns{};
  std::vector<PhaseSummary> phases{};
  std::vector<int> magnitudeSameAs{};
  std::vector<int> phaseSameAs{};
  std::vector<bool> shown{};
};
std::string responsePlotScript(const ResponsePlot& plot);

struct ImpulsePlot {
  std::string title;
  std::string csv;
  std::string png;
  std::vector<Path> paths;
  std::vector<bool> drawn;
  double endMs = 1.0;  // the time axis runs to here
  // Short responses are drawn as stems, one per sample; long ones as lines.
  bool stems = false;
  std::vector<int> sameAs{};  // per path, as identicalTraces (empty: none)
};
std::string impulsePlotScript(const ImpulsePlot& plot);

// The gain envelope of a keyed burst. Columns of its CSV: time_s, one key
// column per key channel, key_level_db, one gain_db column per output.
struct GainPlot {
  std::string title;
  std::string csv;
  std::string png;
  double duration = 1.0;  // seconds: the time axis runs from 0 to here
  double keyOn = 0.0;
  double keyOff = 0.0;
  double keyLevelDb = 0.0;  // the burst's mean square level, dBFS
  int keyChannels = 1;
  int outputs = 1;
  double thresholdDb = 0.0;  // NaN: the module names none
  double dampingDb = 0.0;    // NaN: the module names none
  GainEvents events;
  // Per key channel and per output, as identicalTraces (empty: none).
  std::vector<int> keySameAs{};
  std::vector<int> gainSameAs{};
};
std::string gainPlotScript(const GainPlot& plot);

// One row every `step` frames (the sample of largest magnitude within the
// step for the key, the first of the step for the levels).
std::string gainCsv(const std::vector<std::vector<float>>& key, const std::vector<float>& keyDb,
                    const std::vector<std::vector<float>>& gainDb, double rate, std::size_t step);

// ---- bench ----

// How many times faster than real time a cost per frame is at `rate`.
double realTimeMultiple(double secondsPerFrame, double rate);

}  // namespace analysis
