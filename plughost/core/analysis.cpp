/*
 * Turns impulse responses, key signals and gain curves into measurements, then writes those as CSV
 * text and gnuplot scripts. On the response side, frequencyResponse samples the spectrum,
 * unwrappedPhase needs its peak and phases, and summarizePhase condenses the result into a shape
 * that decides how responsePlotScript treats each path. On the gain side, keyLevelDb supplies the
 * level curve that findGainEvents searches, and gainPlotScript marks the events it found. The
 * functions share no mutable state and return text or values without opening a file. The scripts
 * address their data by column number, so each CSV writer and its plot script must change
 * together.
 */
#include "plughost/core/analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace analysis {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The pattern must consume exactly one double. Output beyond 63 characters is cut off by snprintf,
// so this is for short numbers and not for labels.
std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof(text), pattern, value);
  return text;
}

// Tick marks of a logarithmic frequency axis up to `high`: 20, 50, 100, 200,
// 500, 1k, ... as gnuplot's tic list.
std::string frequencyTics(double high) {
  std::string tics;
  for (double decade = 10.0; decade <= 1e6; decade *= 10.0) {
    for (double step : {1.0, 2.0, 5.0}) {
      const double f = decade * step;
      // The decade starting at 10 contributes only 20 and 50. The slack of 0.01 percent keeps a
      // tick that should sit exactly on `high` when rounding puts it slightly above.
      if (f < 20.0 || f > high * 1.0001) continue;
      // The name is for reading and the second number is the position: 2000 becomes '2k' 2000,
      // while 500 becomes '500' 500.
      std::string name = f >= 1000.0 ? format("%g", f / 1000.0) + "k" : format("%g", f);
      tics += (tics.empty() ? "" : ", ") + std::string("'") + name + "' " + format("%g", f);
    }
  }
  return "(" + tics + ")";
}

const char* const kColours[] = {"#1f5fbf", "#d0502a", "#2a9d4a", "#8e44ad",
                                "#b8860b", "#17a2b8", "#c2185b", "#555555"};

// Colours repeat after eight traces and dashes after four, so trace 8 has the colour and dash of
// trace 0 and differs only in line width, 2 against 2.5.
std::string lineStyle(std::size_t i) {
  // Different dashes as well as colours: paths with equal responses lie on
  // top of each other and should stay visible as such.
  return std::string("lc rgb '") + kColours[i % 8] + "' lw " + (i == 0 ? "2.5" : "2") + " dt " +
         std::to_string(i % 4 + 1);
}

// The first trace of the kind of trace `i` (`sameAs` as identicalTraces
// gives it: each trace points at the first of its kind, or is -1).
std::size_t firstOfKind(const std::vector<int>& sameAs, std::size_t i) {
  // A trace with no entry, or with -1, counts as the first of its own kind, so an empty `sameAs`
  // merges nothing.
  return i < sameAs.size() && sameAs[i] >= 0 ? static_cast<std::size_t>(sameAs[i]) : i;
}

// An index past the end counts as drawn, so an empty list means that everything is drawn.
bool isDrawn(const std::vector<bool>& drawn, std::size_t i) { return i >= drawn.size() || drawn[i]; }

// The legend title of trace `i`, naming every later drawn trace that lies
// exactly on it. Traces of one kind are merged even when the first of
// their kind is not in this plot (a view of some paths only).
std::string mergedTitle(const std::vector<std::string>& labels, const std::vector<int>& sameAs,
                        const std::vector<bool>& drawn, std::size_t i) {
  std::string title = labels[i];
  bool merged = false;
  for (std::size_t j = i + 1; j < labels.size(); ++j) {
    // Comparing kinds instead of testing sameAs[j] == i is what handles a hidden first trace. With
    // sameAs {-1, 0, 0} and trace 0 not drawn, traces 1 and 2 both resolve to 0, and trace 1 is
    // titled "B = C (identical)".
    if (!isDrawn(drawn, j) || firstOfKind(sameAs, j) != firstOfKind(sameAs, i)) continue;
    title += " = " + labels[j];
    merged = true;
  }
  return merged ? title + " (identical)" : title;
}

// Whether trace `i` is drawn under the title of an earlier drawn one.
bool drawnOnAnother(const std::vector<int>& sameAs, const std::vector<bool>& drawn, std::size_t i) {
  // Counterpart of mergedTitle: a trace for which this is true has already been named in the title
  // of the earliest drawn trace of its kind, so callers skip it. Both must get the same `drawn`
  // list, or a trace could vanish from the plot and the legend together.
  for (std::size_t j = 0; j < i; ++j) {
    if (isDrawn(drawn, j) && firstOfKind(sameAs, j) == firstOfKind(sameAs, i)) return true;
  }
  return false;
}

// Degrees from -180 (excluded) to 180: an inverted path reads 180.
std::string wrapDegrees(double x) { return format("%.0f", x - 360.0 * std::ceil((x - 180.0) / 360.0)); }

// Common head of every script. `noenhanced` makes underscores and carets in labels print as they
// are, the comma separator matches the CSV writers, and styles 100 and 101 are the major and minor
// grid lines. gainPlotScript searches this text for "1280,900" to enlarge the picture, so a change
// of size here has to be made there too; without a match its replace call throws.
const char* kTerminal =
    "set terminal pngcairo size 1280,900 font 'Liberation Sans,12' noenhanced\n"
    "set encoding utf8\n"
    "set datafile separator ','\n"
    "set style line 100 lc rgb '#b4b4b4' lw 1 dt 1\n"
    "set style line 101 lc rgb '#e2e2e2' lw 1 dt 1\n";

}  // namespace

double toDb(double magnitude) {
  // NaN is unequal to itself, so it is passed through here and does not reach the comparison
  // below.
  if (!(magnitude == magnitude)) return magnitude;
  // The floor joins the curve without a jump, since 20 * log10(1e-20) is -400. It also gives
  // silence a finite value in place of minus infinity; a magnitude of 0.5 gives about -6.02.
  return magnitude < 1e-20 ? -400.0 : 20.0 * std::log10(magnitude);
}

std::vector<double> logFrequencies(double low, double high, int perDecade) {
  std::vector<double> result;
  // The negated comparisons also reject NaN. `low` must be above zero because of the logarithm,
  // and an unusable range gives an empty grid.
  if (!(low > 0.0) || !(high >= low) || perDecade < 1) return result;
  const double decades = std::log10(high / low);
  // Without the 1e-9, a logarithm rounded slightly upward would add a step that lands almost on
  // `high`. From 20 to 20000 at 10 per decade there are 30 steps, hence 31 points with the end
  // point.
  const int steps = static_cast<int>(std::ceil(decades * perDecade - 1e-9));
  for (int i = 0; i < steps; ++i) result.push_back(low * std::pow(10.0, static_cast<double>(i) / perDecade));
  // The end point is stored exactly instead of being computed, and the last interval may be
  // shorter than the others. With low equal to high it is the only point.
  result.push_back(high);
  return result;
}

// Counts the samples up to and including the last one that reaches `relative` times the peak;
// quiet stretches before it are kept. For {1, 0.5, 0.001} and 0.01 the limit is 0.01 and the
// result 2. A silent response gives 0.
std::size_t significantLength(const std::vector<float>& h, double relative) {
  double peak = 0.0;
  for (float v : h) peak = std::max(peak, std::fabs(static_cast<double>(v)));
  if (peak == 0.0) return 0;
  const double limit = peak * relative;
  std::size_t length = h.size();
  while (length > 0 && std::fabs(static_cast<double>(h[length - 1])) < limit) --length;
  return length;
}

// Index of the first sample that reaches `relative` times the peak: {0, 0.001, 1} with 0.01 gives
// 2. A result of 0 can mean an immediate start or a silent response, so a caller that cares must
// tell these apart itself.
std::size_t onset(const std::vector<float>& h, double relative) {
  double peak = 0.0;
  for (float v : h) peak = std::max(peak, std::fabs(static_cast<double>(v)));
  if (peak == 0.0) return 0;
  std::size_t n = 0;
  while (n < h.size() && std::fabs(static_cast<double>(h[n])) < peak * relative) ++n;
  return n;
}

// Sums h[n] * e^(-i * omega * n) directly for one frequency. This allows any frequency, such as
// the points of a logarithmic grid, where an FFT would give evenly spaced ones; the cost is one
// pass over the samples per frequency.
std::complex<double> transformAt(const std::vector<float>& h, std::size_t length, double frequency,
                                 double rate) {
  length = std::min(length, h.size());
  // Radians per sample, so `frequency` and `rate` must be in the same unit and `rate` must not be
  // zero.
  const double omega = 2.0 * kPi * frequency / rate;
  // A rotating phasor, set exactly from cos/sin every 256 samples so that
  // its rounding never accumulates.
  const std::complex<double> step(std::cos(omega), -std::sin(omega));
  std::complex<double> sum(0.0, 0.0);
  std::complex<double> phasor(1.0, 0.0);
  for (std::size_t n = 0; n < length; ++n) {
    if (n % 256 == 0) {
      const double angle = omega * static_cast<double>(n);
      phasor = std::complex<double>(std::cos(angle), -std::sin(angle));
    }
    sum += static_cast<double>(h[n]) * phasor;
    phasor *= step;
  }
  return sum;
}

FrequencyResponse frequencyResponse(const std::vector<float>& h,
                                    const std::vector<double>& frequencies, double rate) {
  FrequencyResponse response;
  // Drops the tail that lies more than 240 dB under the peak. The cut is made once for all
  // frequencies, because each of them walks the whole remaining length.
  const std::size_t length = significantLength(h, 1e-12);
  for (double f : frequencies) {
    const std::complex<double> value = transformAt(h, length, f, rate);
    const double db = toDb(std::abs(value));
    response.magnitudeDb.push_back(db);
    // Below the magnitude where toDb stops at its floor, the angle would be only rounding noise,
    // so 0 is stored. Phases here are wrapped to one turn and still contain the delay.
    response.phaseDegrees.push_back(std::abs(value) < 1e-20 ? 0.0 : std::arg(value) * 180.0 / kPi);
    if (db > response.peakDb) response.peakDb = db;
  }
  return response;
}

std::vector<double> unwrappedPhase(const FrequencyResponse& response,
                                   const std::vector<double>& frequencies, std::size_t delay,
                                   double rate) {
  std::vector<double> result;
  // Points more than 100 dB under the peak are left out, since their phase is mostly noise and
  // could add false turns. responsePlotScript uses the same margin for the phase it has gnuplot
  // compute.
  const double floorDb = response.peakDb - 100.0;
  bool started = false;
  double previous = 0.0;
  for (std::size_t i = 0; i < frequencies.size() && i < response.phaseDegrees.size(); ++i) {
    // Written as a negation so that a NaN magnitude also becomes a gap. `previous` is left alone,
    // so unwrapping resumes from the last usable point before the gap.
    if (!(response.magnitudeDb[i] >= floorDb)) {
      result.push_back(std::numeric_limits<double>::quiet_NaN());
      continue;
    }
    // A delay of D frames turns the phase by -360 * f * D / rate degrees, and adding the same
    // amount takes it out. For 12 frames at 48000 Hz, the point at 1000 Hz gets 90 degrees added.
    double x = response.phaseDegrees[i] + 360.0 * frequencies[i] * static_cast<double>(delay) / rate;
    if (!started) {
      // The first usable point fixes the turn for the whole curve and is brought into -180
      // (included) to 180 (excluded).
      x -= 360.0 * std::floor((x + 180.0) / 360.0);
      started = true;
    } else {
      // Picks the turn closest to the previous point: after 170, a raw -175 becomes 185. This
      // follows the real curve only while neighbouring points differ by less than 180 degrees, so
      // the frequency grid has to be fine enough and the delay removed first.
      x += 360.0 * std::round((previous - x) / 360.0);
    }
    previous = x;
    result.push_back(x);
  }
  return result;
}

// Sorts an unwrapped curve by two figures: the range between its extremes, and the travel, which
// is the sum of all moves up and down. A curve that only rises or only falls has equal travel and
// range, however long it is.
PhaseSummary summarizePhase(const std::vector<double>& unwrapped) {
  PhaseSummary summary;
  double lowest = std::numeric_limits<double>::infinity();
  double highest = -lowest;
  double travel = 0.0, sum = 0.0, previous = 0.0;
  std::size_t count = 0;
  for (double x : unwrapped) {
    // Gaps are skipped, and the travel across a gap counts as one direct move between the points
    // on either side.
    if (!(x == x)) continue;
    if (count > 0) travel += std::fabs(x - previous);
    previous = x;
    sum += x;
    ++count;
    lowest = std::min(lowest, x);
    highest = std::max(highest, x);
  }
  if (count == 0) {
    summary.shape = PhaseShape::kFlat;
    return summary;
  }
  const double range = highest - lowest;
  if (range <= 1.0) {
    summary.shape = PhaseShape::kFlat;
    const double mean = sum / static_cast<double>(count);
    // The mean is wrapped to -180 (included) up to 180, so an inverted path may come out as -180;
    // wrapDegrees later prints that as 180.
    summary.flatDegrees = mean - 360.0 * std::floor((mean + 180.0) / 360.0);
  } else if (travel > 720.0 && travel > 4.0 * range) {
    // More than two full turns of travel and over four times the range means the curve keeps going
    // back and forth. Ten swings from -60 to 60 and back travel 2400 degrees within a range of
    // 120. A curve that fits neither case keeps the summary's initial shape.
    summary.shape = PhaseShape::kRipple;
  }
  return summary;
}

// Finds where the response first falls `drop` dB under its peak on each side. Frequencies must be
// positive and ascending; empty or unequal lists return the edges untouched.
BandEdges bandEdges(const std::vector<double>& frequencies, const std::vector<double>& db,
                    double drop) {
  BandEdges edges;
  if (frequencies.empty() || frequencies.size() != db.size()) return edges;
  std::size_t peak = 0;
  for (std::size_t i = 1; i < db.size(); ++i) {
    // The strict comparison keeps the lowest frequency among equal peaks.
    if (db[i] > db[peak]) peak = i;
  }
  edges.peakFrequency = frequencies[peak];
  edges.peakDb = db[peak];
  const double level = db[peak] - drop;
  // Between grid points i and j (one of them at or above the level, the
  // other below): the crossing, linear in dB over log frequency.
  auto crossing = [&](std::size_t above, std::size_t below) {
    // The divisor cannot be zero, as one point is at or above the level and the other below it.
    // With 0 dB at 100 Hz, -6 dB at 200 Hz and a drop of 3, t is 0.5 and the crossing is about
    // 141.4 Hz, the geometric middle.
    const double t = (db[above] - level) / (db[above] - db[below]);
    const double la = std::log(frequencies[above]);
    const double lb = std::log(frequencies[below]);
    return std::exp(la + t * (lb - la));
  };
  // The walk goes outward from the peak and stops at the first crossing, so a second hump farther
  // out does not widen the band. If the curve stays at or above the level to the end of the grid,
  // the edge counts as not found.
  for (std::size_t i = peak; i > 0; --i) {
    if (db[i - 1] < level) {
      edges.lowerFound = true;
      edges.lower = crossing(i, i - 1);
      break;
    }
  }
  for (std::size_t i = peak; i + 1 < db.size(); ++i) {
    if (db[i + 1] < level) {
      edges.upperFound = true;
      edges.upper = crossing(i, i + 1);
      break;
    }
  }
  return edges;
}

// Tests linearity and time invariance: the output for several pulses is predicted from the single
// impulse responses and compared with the measured one. `single` is indexed by input, output and
// frame, `combined` by output and frame, and the pulses are taken to hit every input alike.
double superpositionError(const std::vector<std::vector<std::vector<float>>>& single,
                          const std::vector<std::vector<float>>& combined,
                          const std::vector<Pulse>& pulses) {
  double largest = 0.0;
  double worst = 0.0;
  for (std::size_t o = 0; o < combined.size(); ++o) {
    const std::vector<float>& measured = combined[o];
    for (std::size_t n = 0; n < measured.size(); ++n) {
      double predicted = 0.0;
      for (const auto& input : single) {
        if (o >= input.size()) continue;
        for (const Pulse& pulse : pulses) {
          // The first test must come first, because the unsigned subtraction would wrap for frames
          // before the pulse.
          if (n < pulse.frame || n - pulse.frame >= input[o].size()) continue;
          // With pulses of 1 at frame 0 and 0.5 at frame 3, frame 5 is predicted as h[5] + 0.5 *
          // h[2], summed over the inputs.
          predicted += static_cast<double>(pulse.amplitude) * input[o][n - pulse.frame];
        }
      }
      const double value = measured[n];
      // One value that is not finite settles the result as NaN; std::max could otherwise drop a
      // NaN silently.
      if (!std::isfinite(value) || !std::isfinite(predicted)) {
        return std::numeric_limits<double>::quiet_NaN();
      }
      largest = std::max(largest, std::fabs(predicted));
      worst = std::max(worst, std::fabs(value - predicted));
    }
  }
  // With nothing predicted there is no scale to divide by: silence on both sides is a perfect
  // match, and any measured output is an infinite error.
  if (largest == 0.0) return worst == 0.0 ? 0.0 : std::numeric_limits<double>::infinity();
  return worst / largest;
}

// Level of the key as a mean square over all channels, smoothed by a one-pole filter with a time
// constant of 10 ms. The frame count comes from the first channel, so the others must be at least
// as long.
std::vector<float> keyLevelDb(const std::vector<std::vector<float>>& key, double rate) {
  std::vector<float> result;
  if (key.empty()) return result;
  const std::size_t frames = key[0].size();
  // Share of the old level kept per frame, about 0.9979 at 48000 Hz. The level starts from zero
  // and covers about 63 percent of a step in the first 10 ms.
  const double c = std::exp(-1.0 / (0.010 * rate));
  double level = 0.0;
  result.reserve(frames);
  for (std::size_t n = 0; n < frames; ++n) {
    double x = 0.0;
    for (const auto& channel : key) x += static_cast<double>(channel[n]) * channel[n];
    x /= static_cast<double>(key.size());
    level = x * (1.0 - c) + level * c;
    // The factor is 10 and not 20 because the level is already squared; a steady 0.5 settles at
    // 0.25, about -6.02 dB. The 1e-40 limit meets the -400 dB floor without a jump.
    result.push_back(static_cast<float>(level < 1e-40 ? -400.0 : 10.0 * std::log10(level)));
  }
  return result;
}

// A single index walks forward through fall, floor, rise and recovery, so the events come in time
// order and a later one is looked for only if the one before was found. With a start of 0, a floor
// of -12 and a tolerance of 0.5, the marks are below -0.5, at most -11.5, above -11.5 and at least
// -0.5.
GainEvents findGainEvents(const std::vector<float>& gainDb, const std::vector<float>& keyDb,
                          double rate, double thresholdDb, double tolerance) {
  GainEvents events;
  if (gainDb.empty()) return events;
  // The first sample is the reference for the whole curve, so the recording must begin with the
  // gain at rest.
  const double start = gainDb[0];
  events.startDb = start;
  const std::size_t frames = gainDb.size();
  auto seconds = [rate](std::size_t n) { return static_cast<double>(n) / rate; };

  std::size_t n = 0;
  while (n < frames && !(gainDb[n] < start - tolerance)) ++n;
  if (n < frames) {
    events.fell = true;
    events.fallStart = seconds(n);
    double lowest = gainDb[n];
    // The floor is the minimum of everything after the fall began, not the first dip. The sample
    // holding it satisfies the next search, so that search ends inside the curve for a tolerance
    // of zero or more.
    for (std::size_t i = n; i < frames; ++i) {
      if (gainDb[i] < lowest) lowest = gainDb[i];
    }
    events.floorDb = lowest;
    while (n < frames && !(gainDb[n] <= lowest + tolerance)) ++n;
    events.floorReached = seconds(n);
    while (n < frames && !(gainDb[n] > lowest + tolerance)) ++n;
    if (n < frames) {
      events.rose = true;
      events.riseStart = seconds(n);
      while (n < frames && !(gainDb[n] >= start - tolerance)) ++n;
      if (n < frames) {
        events.recovered = true;
        events.recoveredAt = seconds(n);
      }
    }
  }
  // A NaN threshold means that there is none, and the key is not searched. The search starts at
  // frame 0, independent of the gain, and records only the first rise above the threshold and the
  // first drop after it.
  if (thresholdDb == thresholdDb) {
    std::size_t k = 0;
    while (k < keyDb.size() && !(keyDb[k] > thresholdDb)) ++k;
    if (k < keyDb.size()) {
      events.keyAbove = true;
      events.keyAboveAt = seconds(k);
      while (k < keyDb.size() && !(keyDb[k] < thresholdDb)) ++k;
      if (k < keyDb.size()) {
        events.keyBelow = true;
        events.keyBelowAt = seconds(k);
      }
    }
  }
  return events;
}

// ---- files ----

std::string csvNumber(double value) {
  // Infinities are written as nan too. Nine significant digits are enough to restore a float
  // exactly.
  if (!std::isfinite(value)) return "nan";
  return format("%.9g", value);
}

// Column 1 is the frequency, and path i has its level in column 2 + 2i and its phase in 3 + 2i,
// which responsePlotScript relies on. Paths and responses must match in number and order for the
// header to fit the rows.
std::string responseCsv(const std::vector<double>& frequencies, const std::vector<Path>& paths,
                        const std::vector<FrequencyResponse>& responses) {
  std::string text = "frequency_hz";
  for (const Path& path : paths) text += "," + path.column + "_db," + path.column + "_deg";
  for (std::size_t p = 0; p < paths.size() && p < responses.size(); ++p) {
    if (!responses[p].unwrappedDegrees.empty()) text += "," + paths[p].column + "_unwrapped_deg";
  }
  text += "\n";
  for (std::size_t i = 0; i < frequencies.size(); ++i) {
    text += csvNumber(frequencies[i]);
    for (const FrequencyResponse& response : responses) {
      text += "," + csvNumber(response.magnitudeDb[i]) + "," + csvNumber(response.phaseDegrees[i]);
    }
    // Unwrapped phases follow after all the pairs, in a loop of their own, so that they do not
    // shift the fixed columns. With two paths the first one lands in column 6.
    for (const FrequencyResponse& response : responses) {
      if (response.unwrappedDegrees.empty()) continue;
      text += "," + csvNumber(i < response.unwrappedDegrees.size() ? response.unwrappedDegrees[i]
                                                                    : std::numeric_limits<double>::quiet_NaN());
    }
    text += "\n";
  }
  return text;
}

std::string impulseCsv(const std::vector<Path>& paths, const std::vector<std::vector<float>>& h,
                       std::size_t frames, double rate) {
  std::string text = "frame,time_ms";
  for (const Path& path : paths) text += "," + path.column;
  text += "\n";
  for (std::size_t n = 0; n < frames; ++n) {
    text += std::to_string(n) + "," + csvNumber(1000.0 * static_cast<double>(n) / rate);
    // Shorter responses are filled with zeros so that each row has the same number of fields. Path
    // i is in column 3 + i, after the frame and the time.
    for (const auto& response : h) text += "," + csvNumber(n < response.size() ? response[n] : 0.0);
    text += "\n";
  }
  return text;
}

// Inside single quotes gnuplot knows no backslash escapes, and a quote is written by doubling it:
// it's becomes 'it''s'. A line break therefore closes the string, appends a double-quoted "\n"
// with the dot operator and opens a new one, so the result is a string expression.
std::string gnuplotQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') quoted += "''";
    else if (c == '\n') quoted += "' . \"\\n\" . '";
    else if (c == '\r') quoted += ' ';
    else quoted += c;
  }
  return quoted + "'";
}

std::string responsePlotScript(const ResponsePlot& plot) {
  const std::size_t count = plot.paths.size();
  auto shown = [&](std::size_t i) { return i >= plot.shown.size() || plot.shown[i]; };
  std::vector<std::string> labels;
  std::vector<bool> visible;
  for (std::size_t i = 0; i < count; ++i) {
    labels.push_back(plot.paths[i].label);
    // `plot.drawn` is read without a bounds check and must have an entry per path, while `shown`,
    // `phases`, `delays` and `peaksDb` may be shorter and fall back to defaults.
    visible.push_back(plot.drawn[i] && shown(i));
  }
  auto shape = [&](std::size_t i) { return i < plot.phases.size() ? plot.phases[i].shape : PhaseShape::kSmooth; };
  // Each shown path goes to one place: the silent list, the flat list, the ripple list or the
  // phase panel. The panel exists only if at least one path has a smooth phase.
  std::string silent, flat, ripple;
  bool phaseDrawn = false;
  for (std::size_t i = 0; i < count; ++i) {
    if (!shown(i)) continue;
    if (!plot.drawn[i]) {
      silent += (silent.empty() ? "" : ", ") + plot.paths[i].label;
      continue;
    }
    if (shape(i) == PhaseShape::kFlat) {
      flat += (flat.empty() ? "" : ", ") + plot.paths[i].label + " " + wrapDegrees(plot.phases[i].flatDegrees) +
              "\xC2\xB0";
    } else if (shape(i) == PhaseShape::kRipple) {
      ripple += (ripple.empty() ? "" : ", ") + plot.paths[i].label;
    } else {
      phaseDrawn = true;
    }
  }
  // Phase that only states a constant goes into the title instead of a
  // panel of flat lines; so does phase left out, when no panel is left.
  const std::string flatNote = flat.empty() ? "" : "phase flat: " + flat;

  std::string s = kTerminal;
  s += "set output " + gnuplotQuoted(plot.png) + "\n";
  std::string title = plot.title;
  if (!phaseDrawn && !flatNote.empty()) title += "\n" + flatNote;
  if (!phaseDrawn && !ripple.empty()) title += "\nphase left out, comb ripple: " + ripple;
  s += "set multiplot layout " + std::string(phaseDrawn ? "2" : "1") + ",1 title " + gnuplotQuoted(title) + "\n";
  s += "set lmargin 12\nset rmargin 6\n";
  s += "set logscale x\n";
  s += "set xrange [20:" + format("%.10g", plot.nyquist) + "]\n";
  s += "set xtics " + frequencyTics(plot.nyquist) + "\n";
  s += "set mxtics 10\n";
  s += "set grid xtics mxtics ytics ls 100, ls 101\n";
  s += "set key outside below center horizontal box opaque\nset bmargin 6\n";
  s += "set xlabel 'frequency (Hz)'\n";

  // Builds the plot command for one panel, with 0 for magnitude and any other value for phase. The
  // two panels merge traces separately, since paths can agree in magnitude and differ in phase.
  auto plotCommand = [&](int offset) {
    std::string command;
    for (std::size_t i = 0; i < count; ++i) {
      if (!visible[i]) continue;
      const int db = 2 + 2 * static_cast<int>(i);
      std::string columns = std::to_string(db);
      std::string label;
      if (offset == 0) {
        if (drawnOnAnother(plot.magnitudeSameAs, visible, i)) continue;
        label = mergedTitle(labels, plot.magnitudeSameAs, visible, i);
      } else {
        if (shape(i) != PhaseShape::kSmooth || drawnOnAnother(plot.phaseSameAs, visible, i)) continue;
        label = mergedTitle(labels, plot.phaseSameAs, visible, i);
        // Zero stands for no unwrapped column; a real one has a higher number, as the first
        // columns hold the frequency and the wrapped values.
        const int unwrapped = i < plot.unwrappedColumns.size() ? plot.unwrappedColumns[i] : 0;
        if (unwrapped > 0) {
          columns = std::to_string(unwrapped);
        } else {
          // wrap(phase + 360 f D / rate), and nothing where the magnitude
          // is 100 dB under the peak.
          const std::size_t delay = i < plot.delays.size() ? plot.delays[i] : 0;
          const double floorDb = (i < plot.peaksDb.size() ? plot.peaksDb[i] : 0.0) - 100.0;
          // gnuplot evaluates this per row from the level, the phase and the frequency in column
          // 1. A delay of 48 frames at 48000 Hz gives the factor 0.36 degrees per Hz; it is
          // printed with 17 digits because the frequency multiplies any rounding error.
          columns = "($" + std::to_string(db) + " < " + format("%.6g", floorDb) + " ? NaN : wrap($" +
                    std::to_string(db + 1) + " + " + format("%.17g", 360.0 * delay / plot.rate) + " * $1))";
        }
      }
      command += (command.empty() ? "plot " : ", \\\n     ") + gnuplotQuoted(plot.csv) + " using 1:" + columns +
                 " with lines " + lineStyle(i) + " title " + gnuplotQuoted(label);
    }
    if (command.empty()) {
      // Every path silent: an empty frame that says so.
      command = "set label 1 'every path silent' at graph 0.5, graph 0.5 center\n"
                "plot NaN notitle";
    }
    return command + "\n";
  };

  s += "set title " + gnuplotQuoted(silent.empty() ? "magnitude" : "magnitude (silent, below " +
                                                                    format("%.0f", kSilentDb) +
                                                                    " dB: " + silent + ")") +
       "\n";
  s += "set ylabel 'magnitude (dB)'\n";
  s += "set yrange [" + format("%.10g", plot.bottomDb) + ":" + format("%.10g", plot.topDb) + "]\n";
  s += "set ytics 10\n";
  s += plotCommand(0);
  if (!phaseDrawn) {
    s += "unset multiplot\n";
    return s;
  }
  // Has to stand in the script before the phase plot, whose column expressions call it.
  s += "wrap(x) = x - 360.0 * floor((x + 180.0) / 360.0)\n";
  std::string removed;
  bool unwrapping = false;
  for (std::size_t i = 0; i < count; ++i) {
    if (!visible[i] || shape(i) != PhaseShape::kSmooth) continue;
    // One unwrapped curve is enough to change the title and the axis of the whole panel.
    if (i < plot.unwrappedColumns.size() && plot.unwrappedColumns[i] > 0) unwrapping = true;
    if (i >= plot.delays.size() || plot.delays[i] == 0) continue;
    removed += (removed.empty() ? "" : ", ") + plot.paths[i].label + " " + std::to_string(plot.delays[i]) +
               " frames";
  }
  std::string phaseTitle = unwrapping ? "phase, unwrapped" : "phase";
  std::string notes;
  if (!removed.empty()) notes += "delay before the first sample removed: " + removed;
  if (!flat.empty()) notes += (notes.empty() ? "" : "; ") + flatNote;
  if (!ripple.empty()) notes += std::string(notes.empty() ? "" : "; ") + "left out, comb ripple: " + ripple;
  if (!notes.empty()) phaseTitle += " (" + notes + ")";
  s += "set title " + gnuplotQuoted(phaseTitle) + "\n";
  s += "set ylabel 'phase (degrees)'\n";
  if (unwrapping) {
    // Unwrapped curves can leave the range of one turn, so the axis scales itself. The ticks must
    // be reset as well, because the 10 dB spacing of the magnitude panel would still apply.
    s += "set yrange [*:*]\nset ytics autofreq\n";
  } else {
    s += "set yrange [-200:200]\n";
    s += "set ytics 90\n";
  }
  s += plotCommand(1);
  s += "unset multiplot\n";
  return s;
}

std::string impulsePlotScript(const ImpulsePlot& plot) {
  std::string s = kTerminal;
  s += "set output " + gnuplotQuoted(plot.png) + "\n";
  s += "set title " + gnuplotQuoted(plot.title) + "\n";
  s += "set lmargin 12\nset rmargin 6\n";
  // A little room before 0 so that an impulse at the first frame stays
  // clear of the frame.
  s += "set xrange [" + format("%.10g", -0.03 * plot.endMs) + ":" + format("%.10g", plot.endMs) +
       "]\n";
  // Leaves 8 percent of the panel height free above and below the curves.
  s += "set offsets 0, 0, graph 0.08, graph 0.08\n";
  s += "set grid xtics ytics ls 100\n";
  s += "set key outside below center horizontal box opaque\nset bmargin 6\n";
  s += "set xlabel 'time (ms)'\n";
  s += "set ylabel 'amplitude (output per unit impulse)'\n";
  std::string command;
  std::vector<std::string> labels;
  // Labels are collected for all paths, including those not drawn, so that indices agree with
  // `drawn`, `sameAs` and the CSV columns.
  for (const Path& path : plot.paths) labels.push_back(path.label);
  for (std::size_t i = 0; i < plot.paths.size(); ++i) {
    if (!plot.drawn[i] || drawnOnAnother(plot.sameAs, plot.drawn, i)) continue;
    const std::string source = gnuplotQuoted(plot.csv) + " using 2:" + std::to_string(3 + i);
    command += (command.empty() ? "plot " : ", \\\n     ") + source + " with " +
               (plot.stems ? "impulses " : "lines ") + lineStyle(i) + " title " +
               gnuplotQuoted(mergedTitle(labels, plot.sameAs, plot.drawn, i));
    // Stems get a dot on top from a second plot of the same column. It has the same colour and no
    // title, so the legend shows the trace once.
    if (plot.stems) {
      command += ", \\\n     " + source + " with points pt 7 ps 0.9 lc rgb '" + kColours[i % 8] +
                 "' notitle";
    }
  }
  if (command.empty()) command = "set label 1 'every path silent' at graph 0.5, graph 0.5 center\nplot NaN notitle";
  return s + command + "\n";
}

std::string gainPlotScript(const GainPlot& plot) {
  const GainEvents& e = plot.events;
  // NaN marks a threshold or damping value that was not given; its line and labels are then left
  // out.
  const bool haveThreshold = plot.thresholdDb == plot.thresholdDb;
  const bool haveDamping = plot.dampingDb == plot.dampingDb;
  auto at = [](double t) { return format("%.10g", t); };
  auto milliseconds = [](double seconds) { return format("%.0f ms", seconds * 1000.0); };
  // Follows the layout of gainCsv: time, key channels, level, gains. With two key channels the
  // level is in column 4 and the first gain in column 5.
  const int levelColumn = 2 + plot.keyChannels;

  std::string s = kTerminal;
  s.replace(s.find("1280,900"), 8, "1280,1100");
  s += "set output " + gnuplotQuoted(plot.png) + "\n";
  s += "set multiplot layout 3,1 title " + gnuplotQuoted(plot.title) + "\n";
  s += "set lmargin 12\nset rmargin 6\n";
  s += "set xrange [0:" + at(plot.duration) + "]\n";
  s += "set grid xtics ytics ls 100\n";
  s += "set key outside below center horizontal box opaque\nset bmargin 6\n";
  // The burst's edges on every panel.
  const std::string burst = "set arrow 1 from " + at(plot.keyOn) + ", graph 0 to " + at(plot.keyOn) +
                            ", graph 1 nohead lc rgb '#888888' dt 3\n" + "set arrow 2 from " +
                            at(plot.keyOff) + ", graph 0 to " + at(plot.keyOff) +
                            ", graph 1 nohead lc rgb '#888888' dt 3\n";

  // 1: the key signal.
  s += burst;
  s += "set title 'key signal (burst from " + format("%.3f", plot.keyOn) + " s to " +
       format("%.3f", plot.keyOff) + " s at " + format("%.1f", plot.keyLevelDb) + " dBFS)'\n";
  s += "set ylabel 'key (amplitude)'\n";
  s += "set yrange [-1.1:1.1]\n";
  s += "set ytics 0.5\n";
  std::string command;
  // Key channels (and outputs) that carry the same samples are one trace
  // with one title, so the second does not hide the first.
  std::vector<std::string> keyLabels;
  for (int k = 0; k < plot.keyChannels; ++k) keyLabels.push_back("key " + std::to_string(k + 1));
  const std::vector<bool> keysDrawn(keyLabels.size(), true);
  for (int k = 0; k < plot.keyChannels; ++k) {
    const std::size_t index = static_cast<std::size_t>(k);
    if (drawnOnAnother(plot.keySameAs, keysDrawn, index)) continue;
    command += (command.empty() ? "plot " : ", \\\n     ") + gnuplotQuoted(plot.csv) + " using 1:" +
               std::to_string(2 + k) + " with lines " + lineStyle(index) + " title " +
               gnuplotQuoted(mergedTitle(keyLabels, plot.keySameAs, keysDrawn, index));
  }
  s += command + "\n";

  // 2: the key's level against the threshold.
  s += "set title 'key level'\n";
  s += "set ylabel 'level (dBFS, 10 ms mean square)'\n";
  // Keeps the threshold at least 20 dB above the bottom: -93.5 is rounded down to -100 and gives
  // -120, while -30 leaves the usual -100.
  const double levelBottom = haveThreshold ? std::min(-100.0, std::floor(plot.thresholdDb / 10.0) * 10.0 - 20.0) : -100.0;
  s += "set yrange [" + at(levelBottom) + ":10]\n";
  s += "set ytics 20\n";
  int label = 1;
  if (haveThreshold && e.keyAbove) {
    s += "set arrow 3 from " + at(e.keyAboveAt) + ", graph 0 to " + at(e.keyAboveAt) +
         ", graph 1 nohead lc rgb '#d0502a' dt 2\n";
    s += "set label " + std::to_string(label++) + " ' above threshold " + milliseconds(e.keyAboveAt) +
         "' at " + at(e.keyAboveAt) + ", graph 0.12 left tc rgb '#d0502a'\n";
  }
  if (haveThreshold && e.keyBelow) {
    s += "set arrow 4 from " + at(e.keyBelowAt) + ", graph 0 to " + at(e.keyBelowAt) +
         ", graph 1 nohead lc rgb '#d0502a' dt 2\n";
    s += "set label " + std::to_string(label++) + " ' below threshold " + milliseconds(e.keyBelowAt) +
         "' at " + at(e.keyBelowAt) + ", graph 0.12 left tc rgb '#d0502a'\n";
  }
  command = "plot " + gnuplotQuoted(plot.csv) + " using 1:" + std::to_string(levelColumn) +
            " with lines " + lineStyle(0) + " title 'key level'";
  if (haveThreshold) {
    command += ", \\\n     " + at(plot.thresholdDb) + " with lines lc rgb '#d0502a' lw 1.5 dt 2 title " +
               gnuplotQuoted("threshold " + format("%.2f", plot.thresholdDb) + " dB");
  }
  s += command + "\n";
  // Without this the threshold marks would appear again in the gain panel. The label counter
  // simply runs on.
  s += "unset label\nunset arrow 3\nunset arrow 4\n";

  // 3: the programme's gain with the fall, hold and rise marked.
  s += "set title 'programme gain'\n";
  s += "set xlabel 'time (s)'\n";
  s += "set ylabel 'gain (dB)'\n";
  // `floorDb` was measured only if the gain fell; otherwise the starting gain takes its place.
  const double floorDb = e.fell ? e.floorDb : e.startDb;
  const double lowest = haveDamping ? std::min(floorDb, plot.dampingDb) : floorDb;
  // Leaves at least 4 dB of room, rounded outward to steps of 5. A start of 0 and a floor of -12
  // give an axis from -20 to 5 with ticks every 5 dB.
  const double bottom = std::floor((lowest - 4.0) / 5.0) * 5.0;
  const double top = std::max(5.0, std::ceil((e.startDb + 4.0) / 5.0) * 5.0);
  s += "set yrange [" + at(bottom) + ":" + at(top) + "]\n";
  s += "set ytics " + std::string(top - bottom > 40.0 ? "10" : "5") + "\n";
  int arrow = 5;
  auto marker = [&](double t) {
    s += "set arrow " + std::to_string(arrow++) + " from " + at(t) + ", graph 0 to " + at(t) +
         ", graph 1 nohead lc rgb '#2a9d4a' dt 2\n";
  };
  // The height `y` is a fraction of the panel, and the text sits 0.06 above the arrow. Fall, hold
  // and rise use 0.5, 0.62 and 0.3, so their arrows do not share a line.
  auto span = [&](double from, double to, double y, const std::string& text) {
    s += "set arrow " + std::to_string(arrow++) + " from " + at(from) + ", graph " + at(y) + " to " +
         at(to) + ", graph " + at(y) + " heads size screen 0.006,90 lc rgb '#2a9d4a' lw 1.5\n";
    s += "set label " + std::to_string(label++) + " " + gnuplotQuoted(text) + " at " +
         at((from + to) / 2.0) + ", graph " + at(y + 0.06) + " center tc rgb '#1e6b33'\n";
  };
  if (e.fell) {
    marker(e.fallStart);
    marker(e.floorReached);
    // The fall is short beside the axis: its label goes to the right.
    s += "set arrow " + std::to_string(arrow++) + " from " + at(e.fallStart) + ", graph 0.5 to " +
         at(e.floorReached) + ", graph 0.5 heads size screen 0.006,90 lc rgb '#2a9d4a' lw 1.5\n";
    s += "set label " + std::to_string(label++) + " " +
         gnuplotQuoted(" fall " + milliseconds(e.floorReached - e.fallStart)) + " at " +
         at(e.floorReached) + ", graph 0.5 left tc rgb '#1e6b33'\n";
    // Unlike the other labels this one is placed by the gain axis, so that it sits at the floor
    // itself.
    s += "set label " + std::to_string(label++) + " " +
         gnuplotQuoted("floor " + format("%.2f", e.floorDb) + " dB") + " at " +
         at(e.floorReached) + ", first " + at(e.floorDb) + " offset 1,-0.8 left tc rgb '#1e6b33'\n";
  }
  if (e.rose) {
    marker(e.riseStart);
    // A hold time makes sense only if the key dropped below the threshold before the gain began to
    // rise.
    if (e.keyBelow && e.keyBelowAt < e.riseStart) {
      span(e.keyBelowAt, e.riseStart, 0.62, "hold " + milliseconds(e.riseStart - e.keyBelowAt) +
                                               " (key below threshold to rise)");
    }
    if (e.recovered) {
      marker(e.recoveredAt);
      span(e.riseStart, e.recoveredAt, 0.3, "rise " + milliseconds(e.recoveredAt - e.riseStart));
    }
  }
  if (!e.fell) {
    s += "set label " + std::to_string(label++) +
         " 'no ducking could be shown: the burst leaves the gain alone' at graph 0.5, graph 0.7 center"
         " tc rgb '#d0502a'\n";
  }
  command.clear();
  std::vector<std::string> gainLabels;
  for (int o = 0; o < plot.outputs; ++o) gainLabels.push_back("gain out" + std::to_string(o + 1));
  const std::vector<bool> gainsDrawn(gainLabels.size(), true);
  for (int o = 0; o < plot.outputs; ++o) {
    const std::size_t index = static_cast<std::size_t>(o);
    if (drawnOnAnother(plot.gainSameAs, gainsDrawn, index)) continue;
    command += (command.empty() ? "plot " : ", \\\n     ") + gnuplotQuoted(plot.csv) + " using 1:" +
               std::to_string(levelColumn + 1 + o) + " with lines " + lineStyle(index) + " title " +
               gnuplotQuoted(mergedTitle(gainLabels, plot.gainSameAs, gainsDrawn, index));
  }
  if (haveDamping) {
    command += ", \\\n     " + at(plot.dampingDb) + " with lines lc rgb '#888888' lw 1 dt 4 title " +
               gnuplotQuoted("damping " + format("%.2f", plot.dampingDb) + " dB");
  }
  s += command + "\n";
  s += "unset multiplot\n";
  return s;
}

std::string gainCsv(const std::vector<std::vector<float>>& key, const std::vector<float>& keyDb,
                    const std::vector<std::vector<float>>& gainDb, double rate, std::size_t step) {
  // A step of 0 would keep the row loop from ever advancing.
  step = std::max<std::size_t>(step, 1);
  std::string text = "time_s";
  for (std::size_t k = 0; k < key.size(); ++k) text += ",key" + std::to_string(k + 1);
  text += ",key_level_db";
  for (std::size_t o = 0; o < gainDb.size(); ++o) text += ",gain_db_out" + std::to_string(o + 1);
  text += "\n";
  const std::size_t frames = keyDb.size();
  for (std::size_t n = 0; n < frames; n += step) {
    text += csvNumber(static_cast<double>(n) / rate);
    for (const auto& channel : key) {
      // Thinning must not lose short peaks, so each row carries the sample of largest magnitude in
      // its block, with its sign: 0.1, -0.8, 0.3, 0.2 gives -0.8. The level and the gains are
      // taken from the first frame of the block.
      float extreme = 0.0f;
      for (std::size_t i = n; i < std::min(frames, n + step); ++i) {
        if (std::fabs(channel[i]) > std::fabs(extreme)) extreme = channel[i];
      }
      text += "," + csvNumber(extreme);
    }
    text += "," + csvNumber(keyDb[n]);
    // The row count comes from `keyDb`, so every key channel and gain curve must be at least that
    // long.
    for (const auto& gain : gainDb) text += "," + csvNumber(gain[n]);
    text += "\n";
  }
  return text;
}

// Tells how many times faster than playback the processing runs: 1 microsecond per frame at 48000
// Hz gives about 20.8. Zero, negative or NaN input gives 0 instead of a division by zero.
double realTimeMultiple(double secondsPerFrame, double rate) {
  if (!(secondsPerFrame > 0.0) || !(rate > 0.0)) return 0.0;
  return 1.0 / (secondsPerFrame * rate);
}

}  // namespace analysis
