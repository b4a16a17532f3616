// plughost analyze: measures a module through its real processing calls and
// writes the figures as CSV files with a gnuplot script for each plot. A
// fixed filter gets the impulse response and the magnitude and phase of
// every input-to-output path; a keyed module (more inputs than outputs, the
// rest being the key) gets its programme gain over time for a key burst.
// A keyed module counts as a fixed filter only when that burst leaves its
// gain alone: the test pulses alone may stay below its threshold.
// Rendering the scripts is left to gnuplot (the Linux launcher runs it).
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "plughost/commands/commands.h"
#include "plughost/commands/module_session.h"
#include "plughost/core/analysis.h"
#include "plughost/core/file_commit.h"
#include "plughost/core/user_paths.h"

namespace {

constexpr double kDefaultRate = 44100.0;
// The superposition test: below this relative error the module counts as a
// fixed filter (single-precision rounding stays far below it).
constexpr double kFixedFilterTolerance = 1e-4;
// The key burst of the gain measurement.
constexpr double kKeyOn = 0.2;
constexpr double kKeyOff = 1.2;
// A sine of amplitude 0.5 (-9 dBFS mean square), or louder where the
// module's threshold asks for it: the burst lies this far above the
// threshold, up to a full-scale sine (-3 dBFS).
constexpr float kKeyAmplitude = 0.5f;
constexpr double kKeyAboveThresholdDb = 10.0;
constexpr float kProgrammeLevel = 0.5f;
// The gain measurement ends once the gain has stayed back at its start for
// this long after the burst, or at the limit.
constexpr double kSettledSeconds = 0.25;
constexpr double kLongestGainSeconds = 30.0;
constexpr double kGainToleranceDb = 0.001;
// At most this many rows in a gain file: longer runs keep every n-th frame.
constexpr std::size_t kMostGainRows = 400000;

std::string baseName(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\:");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name = name.substr(0, dot);
  return name.empty() ? "module" : name;
}

std::string joinPath(const std::string& directory, const std::string& file) {
  if (directory.empty()) return file;
  const char last = directory.back();
  if (last == '/' || last == '\\') return directory + file;
  return directory + (directory.find('\\') != std::string::npos ? "\\" : "/") + file;
}

bool isDirectory(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Makes `path` and every missing directory above it.
bool makeDirectories(const std::string& path, std::string& error) {
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/' && path[i] != '\\') continue;
    const std::string prefix = path.substr(0, i);
    if (prefix.empty() || prefix.back() == ':' || isDirectory(prefix)) continue;
    CreateDirectoryA(prefix.c_str(), nullptr);
  }
  if (isDirectory(path)) return true;
  const DWORD code = GetLastError();
  if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
    error = path + ": cannot make the folder: a file of that name is in the way";
  } else {
    error = path + ": cannot make the folder: " + fileProblem(code, path);
  }
  return false;
}

std::string number(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof(text), pattern, value);
  return text;
}

bool allFinite(const std::vector<std::vector<float>>& signals, std::size_t& channel, std::size_t& frame) {
  for (channel = 0; channel < signals.size(); ++channel) {
    for (frame = 0; frame < signals[channel].size(); ++frame) {
      if (!std::isfinite(signals[channel][frame])) return false;
    }
  }
  return true;
}

struct Analysis {
  const Options& options;
  CommandOutput& output;
  double rate;
  std::string module{};   // the module's file name without extension
  std::string name{};     // start of the files' names
  std::string title{};    // module and settings
  int32_t inputs = 0;   // input pins of the module
  int32_t outputs = 0;  // output pins
  int32_t connected = 0;
  std::vector<std::string> written{};
  std::string error{};

  int failure = kExitFailed;  // the exit status of the last failure
  // What the gain measurement found: the burst lowered the programme's
  // gain, and the summary line to print.
  bool ducked = false;
  std::string gainSummary{};

  bool openSession(ModuleSession& session) {
    if (session.open(options, output, rate, options.blockFrames, error)) return true;
    failure = session.failureStatus();
    return false;
  }

  bool write(const std::string& file, const std::string& text) {
    if (!writeWholeFile(joinPath(options.output, file), text.data(), text.size(), error)) {
      failure = kExitUnreadable;
      return false;
    }
    written.push_back(file);
    return true;
  }

  bool nonFinite(const std::vector<std::vector<float>>& signals, const char* what) {
    std::size_t channel = 0, frame = 0;
    if (allFinite(signals, channel, frame)) return false;
    error = options.module + ": output " + std::to_string(channel + 1) + " is not finite at frame " +
            std::to_string(frame) + " of the " + what;
    failure = kExitFailed;
    return true;
  }

  int run();
  int measureResponses(const std::vector<std::vector<std::vector<float>>>& h, std::size_t frames);
  int measureGain();
};

int Analysis::run() {
  {
    ModuleSession probe;
    if (!openSession(probe)) return failure;
    inputs = probe.inputCount();
    outputs = probe.outputCount();
    connected = probe.connectedInputs();
    title = module + ": " + probe.settingsText();
    if (options.program >= 0) title += ", program " + std::to_string(options.program);
    title += "\n" + number("%.10g", rate) + " Hz, inputs " + std::to_string(connected) + " of " +
             std::to_string(inputs) + " connected";
  }
  if (!makeDirectories(options.output, error)) return kExitUnreadable;
  std::string oneLine = title;
  const std::size_t lineBreak = oneLine.find('\n');
  if (lineBreak != std::string::npos) oneLine.replace(lineBreak, 1, " | ");
  output.out << "analyze: " << oneLine << "\n";

  // Responses long enough for any tail these modules have: half a second,
  // as a power of two.
  std::size_t frames = 4096;
  while (static_cast<double>(frames) < 0.5 * rate) frames *= 2;

  // A unit impulse on each connected input in turn, each in a fresh
  // instance.
  std::vector<std::vector<std::vector<float>>> h;
  for (int32_t pin = 0; pin < connected; ++pin) {
    ModuleSession session;
    if (!openSession(session)) return failure;
    std::vector<std::vector<float>> signals(static_cast<std::size_t>(connected));
    signals[static_cast<std::size_t>(pin)].assign(1, 1.0f);
    h.push_back(session.render(signals, frames));
    if (nonFinite(h.back(), "impulse response")) return failure;
  }
  // Pulses on every input at once, a second smaller one half way: a fixed
  // filter answers with the sum of its impulse responses.
  const std::vector<analysis::Pulse> pulses = {{0, 1.0f}, {frames / 2, 0.5f}};
  std::vector<std::vector<float>> combined;
  {
    ModuleSession session;
    if (!openSession(session)) return failure;
    std::vector<std::vector<float>> signals(static_cast<std::size_t>(connected), std::vector<float>(frames));
    for (auto& signal : signals) {
      for (const analysis::Pulse& pulse : pulses) signal[pulse.frame] = pulse.amplitude;
    }
    combined = session.render(signals, frames);
    if (nonFinite(combined, "superposition test")) return failure;
  }
  const double deviation = analysis::superpositionError(h, combined, pulses);
  const bool addsUp = deviation <= kFixedFilterTolerance;
  const bool keyed = connected > outputs;
  if (!addsUp && !keyed) {
    error = options.module + ": not a fixed filter at these settings and no key inputs connected: "
            "nothing this command measures";
    return failure;
  }
  // The key burst first: pulses too short to cross a threshold add up in
  // a module that still ducks.
  if (keyed) {
    const int status = measureGain();
    if (status != kExitOk) return status;
  }
  const bool fixed = addsUp && !ducked;
  output.out << "fixed filter: " << (fixed ? "yes" : "no") << " (pulses on all inputs "
             << (addsUp ? "add up" : "do not add up") << ": largest deviation "
             << (deviation > 1e-12 ? number("%.1f dB", 20.0 * std::log10(deviation)) : "below -240 dB")
             << " of the predicted peak" << (addsUp && ducked ? "; but the key burst changes the programme's gain" : "")
             << ")\n";
  if (fixed) {
    const int status = measureResponses(h, frames);
    if (status != kExitOk) return status;
  }
  if (keyed) output.out << gainSummary;
  std::string list;
  for (const std::string& file : written) list += (list.empty() ? "" : " ") + file;
  output.out << "wrote in " << shownPath(options.output) << ": " << list << "\n";
  output.out << "plots: each .gp script draws the .png of its name (run gnuplot in the directory;"
                " bin/plughost does it on Linux)\n"
             << std::flush;
  return kExitOk;
}

int Analysis::measureResponses(const std::vector<std::vector<std::vector<float>>>& h,
                               std::size_t frames) {
  std::vector<analysis::Path> paths;
  std::vector<std::vector<float>> responses;
  // The legends name what a path is: a stereo pair's direct (same side)
  // and cross (other side) paths, the key's paths; the files keep the pin
  // numbers.
  const std::string arrow = " \xE2\x86\x92 ";
  auto channel = [&](int32_t c) { return outputs == 2 ? std::string(c == 0 ? "L" : "R") : std::to_string(c + 1); };
  for (int32_t i = 0; i < connected; ++i) {
    for (int32_t o = 0; o < outputs; ++o) {
      const std::string in = std::to_string(i + 1);
      const std::string out = std::to_string(o + 1);
      std::string label;
      if (i >= outputs) label = "key " + std::to_string(i - outputs + 1) + arrow + channel(o);
      else if (connected == 1) label = "to " + channel(o);
      else if (i == o) label = "direct " + channel(i);
      else label = "cross " + channel(i) + arrow + channel(o);
      paths.push_back({label, "in" + in + "_out" + out});
      responses.push_back(h[static_cast<std::size_t>(i)][static_cast<std::size_t>(o)]);
    }
  }
  const std::size_t pinPaths = paths.size();
  // Mono in, stereo out: what the two outputs share and what sets them
  // apart.
  if (connected == 1 && outputs == 2) {
    std::vector<float> sum(frames), difference(frames);
    for (std::size_t n = 0; n < frames; ++n) {
      sum[n] = 0.5f * (h[0][0][n] + h[0][1][n]);
      difference[n] = 0.5f * (h[0][0][n] - h[0][1][n]);
    }
    paths.push_back({"mid (L+R)/2", "in1_sum"});
    responses.push_back(sum);
    paths.push_back({"side (L\xE2\x88\x92R)/2", "in1_difference"});
    responses.push_back(difference);
  }
  // Stereo in and out: the same module seen in mid (L+R)/2 and side
  // (L-R)/2, which is what a width changes. A mid input is L = R = 1, a
  // side input L = -R = 1.
  const bool midSide = connected == 2 && outputs == 2;
  if (midSide) {
    std::vector<float> mid(frames), side(frames), midToSide(frames), sideToMid(frames);
    for (std::size_t n = 0; n < frames; ++n) {
      const double ll = h[0][0][n], lr = h[0][1][n], rl = h[1][0][n], rr = h[1][1][n];
      mid[n] = static_cast<float>(0.5 * (ll + rl + lr + rr));
      side[n] = static_cast<float>(0.5 * (ll - rl - lr + rr));
      midToSide[n] = static_cast<float>(0.5 * (ll + rl - lr - rr));
      sideToMid[n] = static_cast<float>(0.5 * (ll - rl + lr - rr));
    }
    paths.push_back({"mid", "mid"});
    responses.push_back(mid);
    paths.push_back({"side", "side"});
    responses.push_back(side);
    paths.push_back({"mid" + arrow + "side", "mid_to_side"});
    responses.push_back(midToSide);
    paths.push_back({"side" + arrow + "mid", "side_to_mid"});
    responses.push_back(sideToMid);
  }

  const double nyquist = rate / 2.0;
  const std::vector<double> frequencies = analysis::logFrequencies(20.0, nyquist, 400);
  std::vector<analysis::FrequencyResponse> figures;
  std::vector<bool> drawn;
  // The magnitude range of the pins' paths and of mid and side apart: each
  // plot is scaled to what it draws.
  double top[2] = {-400.0, -400.0}, lowest[2] = {400.0, 400.0};
  std::size_t shownFrames = 0, keptFrames = 1;
  for (std::size_t p = 0; p < paths.size(); ++p) {
    figures.push_back(analysis::frequencyResponse(responses[p], frequencies, rate));
    const analysis::FrequencyResponse& figure = figures.back();
    drawn.push_back(figure.peakDb > analysis::kSilentDb);
    std::string line = paths[p].column + ": ";
    if (!drawn.back()) {
      line += "silent (below " + number("%.0f", analysis::kSilentDb) + " dB)";
    } else {
      const std::size_t range = p < pinPaths ? 0 : 1;
      top[range] = std::max(top[range], figure.peakDb);
      for (double db : figure.magnitudeDb) lowest[range] = std::min(lowest[range], db);
      if (p < pinPaths) {
        shownFrames = std::max(shownFrames, analysis::significantLength(responses[p], 1e-4));
        keptFrames = std::max(keptFrames, analysis::significantLength(responses[p], 1e-9));
      }
      const analysis::BandEdges edges = analysis::bandEdges(frequencies, figure.magnitudeDb, 3.0);
      line += "peak " + number("%.2f dB", edges.peakDb) + " at " + number("%.1f Hz", edges.peakFrequency);
      if (edges.lowerFound || edges.upperFound) line += "; 3 dB under the peak at";
      if (edges.lowerFound) line += " " + number("%.1f Hz", edges.lower);
      if (edges.lowerFound && edges.upperFound) line += " and";
      if (edges.upperFound) line += " " + number("%.1f Hz", edges.upper);
      if (!edges.lowerFound && !edges.upperFound) line += ", within 3 dB of it from 20 Hz to Nyquist";
    }
    output.out << line << "\n";
  }

  analysis::ResponsePlot plot;
  plot.title = title;
  plot.csv = name + "_response.csv";
  plot.png = name + "_response.png";
  plot.nyquist = nyquist;
  plot.paths = paths;
  plot.drawn = drawn;
  plot.rate = rate;
  // The unwrapped phase goes after the pairs of magnitude and phase.
  int nextColumn = 2 + 2 * static_cast<int>(paths.size());
  std::vector<std::vector<double>> magnitudes, phases;
  for (std::size_t p = 0; p < paths.size(); ++p) {
    plot.delays.push_back(analysis::onset(responses[p], 1e-6));
    plot.peaksDb.push_back(figures[p].peakDb);
    figures[p].unwrappedDegrees = analysis::unwrappedPhase(figures[p], frequencies, plot.delays.back(), rate);
    plot.unwrappedColumns.push_back(nextColumn++);
    plot.phases.push_back(analysis::summarizePhase(figures[p].unwrappedDegrees));
    magnitudes.push_back(figures[p].magnitudeDb);
    // Phase compared as drawn: NaN (under the floor) as a fixed value.
    std::vector<double> phase = figures[p].unwrappedDegrees;
    for (double& x : phase) x = x == x ? x : 1e300;
    phases.push_back(phase);
  }
  // Mono in, stereo out: each output is the direct sound plus or minus a
  // delayed copy, a comb whose phase swings with every notch; mid and side
  // say what the phase does, so the outputs' phase is left out.
  if (connected == 1 && outputs == 2) {
    for (std::size_t p = 0; p < pinPaths; ++p) plot.phases[p].shape = analysis::PhaseShape::kRipple;
  }
  plot.magnitudeSameAs = analysis::identicalTraces(magnitudes);
  plot.phaseSameAs = analysis::identicalTraces(phases);
  // Mid and side, of a stereo module or of a mono input's two outputs, get
  // a plot of their own: drawn over the pins' paths they would hide, or be
  // hidden by, a comb's notches.
  const bool view = paths.size() > pinPaths;
  for (std::size_t p = 0; p < paths.size(); ++p) plot.shown.push_back(!view || p < pinPaths);
  auto scale = [&](analysis::ResponsePlot& scaled, std::size_t range) {
    if (!(top[range] > -400.0)) return;
    scaled.topDb = std::ceil((top[range] + 3.0) / 10.0) * 10.0;
    scaled.bottomDb = std::max(std::floor(lowest[range] / 10.0) * 10.0, scaled.topDb - 100.0);
    scaled.bottomDb = std::min(scaled.bottomDb, scaled.topDb - 40.0);
  };
  scale(plot, 0);
  analysis::ImpulsePlot impulse;
  impulse.title = title;
  impulse.csv = name + "_impulse.csv";
  impulse.png = name + "_impulse.png";
  // The stereo mid/side view has a response plot alone; a mono input's
  // sum and difference are impulse responses of their own (the delayed copy).
  const std::ptrdiff_t impulseCount = static_cast<std::ptrdiff_t>(midSide ? pinPaths : paths.size());
  const std::vector<analysis::Path> impulsePaths(paths.begin(), paths.begin() + impulseCount);
  const std::vector<std::vector<float>> impulseResponses(responses.begin(), responses.begin() + impulseCount);
  impulse.paths = impulsePaths;
  impulse.drawn.assign(drawn.begin(), drawn.begin() + impulseCount);
  // Drawn are the outputs, the copy added to one and taken from the other;
  // the mono input's mid and side, which lie on them, stay in the file.
  for (std::size_t p = pinPaths; p < impulse.drawn.size(); ++p) impulse.drawn[p] = false;
  impulse.sameAs = analysis::identicalTraces(impulseResponses);
  // The time axis spans the longest response, and a millisecond at least,
  // so that a response of one sample shows as the lone spike it is.
  const std::size_t atLeast = static_cast<std::size_t>(std::ceil(0.001 * rate));
  const std::size_t plotted = std::max<std::size_t>(shownFrames + shownFrames / 10 + 2, atLeast);
  impulse.endMs = 1000.0 * static_cast<double>(plotted) / rate;
  impulse.stems = plotted <= 160;
  const std::size_t rows = std::min(frames, std::max(plotted, keptFrames) + 1);

  if (!write(plot.csv, analysis::responseCsv(frequencies, paths, figures))) return failure;
  if (!write(name + "_response.gp", analysis::responsePlotScript(plot))) return failure;
  if (view) {
    analysis::ResponsePlot midSideView = plot;
    midSideView.title = title + (midSide ? "\nmid (L+R)/2 and side (L\xE2\x88\x92R)/2"
                                         : "\nthe outputs' mid (L+R)/2 and side (L\xE2\x88\x92R)/2");
    midSideView.png = name + "_midside.png";
    for (std::size_t p = 0; p < paths.size(); ++p) midSideView.shown[p] = p >= pinPaths;
    scale(midSideView, 1);
    if (!write(name + "_midside.gp", analysis::responsePlotScript(midSideView))) return failure;
  }
  if (!write(impulse.csv, analysis::impulseCsv(impulsePaths, impulseResponses, rows, rate))) return failure;
  if (!write(name + "_impulse.gp", analysis::impulsePlotScript(impulse))) return failure;
  return kExitOk;
}

int Analysis::measureGain() {
  // Two instances side by side: one with the programme and the key, one
  // with the key alone. Their difference is the programme's part of the
  // output even when the module mixes the key in.
  ModuleSession withProgramme, keyOnly;
  if (!openSession(withProgramme) || !openSession(keyOnly)) return failure;
  const double threshold = withProgramme.parameterValue("Threshold", "dB");
  const double damping = withProgramme.parameterValue("Damping", "dB");
  const int32_t keyChannels = connected - outputs;

  const std::size_t chunk = static_cast<std::size_t>(options.blockFrames);
  const std::size_t keyOn = static_cast<std::size_t>(kKeyOn * rate);
  const std::size_t keyOff = static_cast<std::size_t>(kKeyOff * rate);
  const std::size_t settled = static_cast<std::size_t>(kSettledSeconds * rate);
  const std::size_t longest = static_cast<std::size_t>(kLongestGainSeconds * rate);
  const double toneFrequency = std::min(1000.0, rate / 4.0);
  const double pi = 3.14159265358979323846;
  // A sine's mean square is half its amplitude squared.
  float keyAmplitude = kKeyAmplitude;
  if (threshold == threshold) {
    const double wanted = std::sqrt(2.0) * std::pow(10.0, (threshold + kKeyAboveThresholdDb) / 20.0);
    keyAmplitude = static_cast<float>(std::min(1.0, std::max<double>(kKeyAmplitude, wanted)));
  }
  const double keyLevelDb = 20.0 * std::log10(static_cast<double>(keyAmplitude) / std::sqrt(2.0));

  std::vector<std::vector<float>> key(static_cast<std::size_t>(keyChannels));
  std::vector<std::vector<float>> gainDb(static_cast<std::size_t>(outputs));
  std::vector<std::vector<float>> withSignals(static_cast<std::size_t>(connected), std::vector<float>(chunk));
  std::vector<std::vector<float>> keySignals(static_cast<std::size_t>(connected), std::vector<float>(chunk));
  std::size_t atStart = 0;
  float startDb = 0.0f;
  std::size_t done = 0;
  while (done < longest && !(done > keyOff && atStart >= settled)) {
    const std::size_t n = std::min(chunk, longest - done);
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t frame = done + i;
      const bool on = frame >= keyOn && frame < keyOff;
      const float tone = on ? static_cast<float>(keyAmplitude *
                                                  std::sin(2.0 * pi * toneFrequency *
                                                           static_cast<double>(frame - keyOn) / rate))
                            : 0.0f;
      for (int32_t pin = 0; pin < connected; ++pin) {
        const bool isKey = pin >= outputs;
        withSignals[static_cast<std::size_t>(pin)][i] = isKey ? tone : kProgrammeLevel;
        keySignals[static_cast<std::size_t>(pin)][i] = isKey ? tone : 0.0f;
      }
    }
    for (auto& signal : withSignals) signal.resize(n);
    for (auto& signal : keySignals) signal.resize(n);
    const std::vector<std::vector<float>> a = withProgramme.render(withSignals, n);
    const std::vector<std::vector<float>> b = keyOnly.render(keySignals, n);
    if (nonFinite(a, "gain measurement") || nonFinite(b, "gain measurement")) return failure;
    for (int32_t k = 0; k < keyChannels; ++k) {
      const auto& signal = withSignals[static_cast<std::size_t>(outputs + k)];
      key[static_cast<std::size_t>(k)].insert(key[static_cast<std::size_t>(k)].end(), signal.begin(),
                                              signal.end());
    }
    for (std::size_t i = 0; i < n; ++i) {
      for (int32_t o = 0; o < outputs; ++o) {
        const double gain =
            (static_cast<double>(a[static_cast<std::size_t>(o)][i]) - b[static_cast<std::size_t>(o)][i]) /
            kProgrammeLevel;
        gainDb[static_cast<std::size_t>(o)].push_back(static_cast<float>(analysis::toDb(std::fabs(gain))));
      }
      const float first = gainDb[0].back();
      if (done + i == 0) startDb = first;
      atStart = std::fabs(first - startDb) <= kGainToleranceDb ? atStart + 1 : 0;
    }
    done += n;
    for (auto& signal : withSignals) signal.resize(chunk);
    for (auto& signal : keySignals) signal.resize(chunk);
  }

  const std::vector<float> keyDb = analysis::keyLevelDb(key, rate);
  const analysis::GainEvents events =
      analysis::findGainEvents(gainDb[0], keyDb, rate, threshold, kGainToleranceDb);
  auto ms = [](double seconds) { return number("%.1f ms", seconds * 1000.0); };
  std::string line = "keyed: key on input" + std::string(keyChannels > 1 ? "s " : " ") +
                     std::to_string(outputs + 1) +
                     (keyChannels > 1 ? "-" + std::to_string(connected) : "") + ", burst " +
                     number("%.3f", kKeyOn) + " s to " + number("%.3f", kKeyOff) + " s at " +
                     number("%.1f dBFS RMS", keyLevelDb) + "; gain out1 starts at " +
                     number("%.2f dB", events.startDb);
  if (events.fell) {
    line += ", falls at " + number("%.4f s", events.fallStart) + " to " +
            number("%.2f dB", events.floorDb) + " in " + ms(events.floorReached - events.fallStart);
    if (events.rose) {
      line += ", rises at " + number("%.4f s", events.riseStart);
      if (events.keyBelow) line += " (" + ms(events.riseStart - events.keyBelowAt) + " after the key fell below the threshold)";
      if (events.recovered) line += ", back in " + ms(events.recoveredAt - events.riseStart);
    }
  } else {
    line += " and does not fall";
  }
  gainSummary = line + "\n";
  ducked = events.fell;
  if (!ducked) {
    // Why, as far as the module's own parameters tell.
    std::string reason;
    if (damping == damping && damping >= -kGainToleranceDb) {
      reason = "the damping is " + number("%.2f dB", damping) + ", so a ducked programme keeps its level";
    } else if (threshold == threshold && !events.keyAbove) {
      reason = "the burst at " + number("%.1f dBFS RMS", keyLevelDb) + " stays below the threshold of " +
               number("%.2f dB", threshold);
    } else {
      reason = "the burst at " + number("%.1f dBFS RMS", keyLevelDb) + " leaves the programme's gain alone";
    }
    gainSummary += "no ducking could be shown: " + reason + "\n";
  }

  analysis::GainPlot plot;
  plot.title = title;
  plot.csv = name + "_gain.csv";
  plot.png = name + "_gain.png";
  plot.duration = static_cast<double>(done) / rate;
  plot.keyOn = kKeyOn;
  plot.keyOff = kKeyOff;
  plot.keyLevelDb = keyLevelDb;
  plot.keyChannels = keyChannels;
  plot.outputs = outputs;
  plot.thresholdDb = threshold;
  plot.dampingDb = damping;
  plot.events = events;
  plot.keySameAs = analysis::identicalTraces(key);
  plot.gainSameAs = analysis::identicalTraces(gainDb);
  const std::size_t step = (done + kMostGainRows - 1) / kMostGainRows;
  if (!write(plot.csv, analysis::gainCsv(key, keyDb, gainDb, rate, step))) return failure;
  if (!write(name + "_gain.gp", analysis::gainPlotScript(plot))) return failure;
  return kExitOk;
}

}  // namespace

int runAnalyze(const Options& options, CommandOutput& output, std::string& error) {
  Analysis job{options, output, options.sampleRate > 0.0 ? options.sampleRate : kDefaultRate};
  job.module = baseName(options.module);
  job.name = options.name.empty() ? job.module : options.name;
  const int status = job.run();
  if (status != kExitOk) error = job.error;
  return status;
}
