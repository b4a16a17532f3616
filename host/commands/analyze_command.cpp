// plughost analyze: measures a module through its real processing calls and
// writes the figures as CSV files with a gnuplot script for each plot. A
// fixed filter gets the impulse response and the magnitude and phase of
// every input-to-output path; a keyed module (more inputs than outputs, the
// rest being the key) gets its programme gain over time for a key burst.
// Rendering the scripts is left to gnuplot (the Linux launcher runs it).
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "host/commands/commands.h"
#include "host/commands/module_session.h"
#include "host/core/analysis.h"
#include "host/core/file_commit.h"
#include "host/core/user_paths.h"

namespace {

// Stands in when the options carry a sample rate of zero or less. The rate used is kept in
// Analysis::rate, so code here reads that and not options.sampleRate.
constexpr double kDefaultRate = 44100.0;
// The superposition test: below this relative error the module counts as a
// fixed filter (single-precision rounding stays far below it).
constexpr double kFixedFilterTolerance = 1e-4;
// The key burst of the gain measurement.
constexpr double kKeyOn = 0.2;
// The burst lasts 1.2 - 0.2 = 1.0 s. At 44100 Hz it covers frames 8820 up to, but not including,
// 52920.
constexpr double kKeyOff = 1.2;
constexpr float kKeyAmplitude = 0.5f;  // -6 dBFS
// A constant level, not a tone, so the gain can be read at every frame by dividing by it; a sine
// would cross zero and leave nothing to divide.
constexpr float kProgrammeLevel = 0.5f;
// The gain measurement ends once the gain has stayed back at its start for
// this long after the burst, or at the limit.
constexpr double kSettledSeconds = 0.25;
// Bounds a module whose gain never comes back to its start. At 44100 Hz this is 1,323,000 frames.
constexpr double kLongestGainSeconds = 30.0;
// Used twice: to decide that the gain is back at its start, which ends the measurement, and as the
// tolerance for finding the gain events.
constexpr double kGainToleranceDb = 0.001;
// At most this many rows in a gain file: longer runs keep every n-th frame.
constexpr std::size_t kMostGainRows = 400000;

// Strips the directory and the last extension: "C:\plug\Comp.v2.dll" gives "Comp.v2". The colon
// counts as a separator so that "C:Comp.dll" loses its drive. A leading dot is not taken as an
// extension, and a path ending in a separator gives "module", so the result is never empty.
std::string baseName(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\:");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name = name.substr(0, dot);
  return name.empty() ? "module" : name;
}

// Keeps the separator style of the directory: "a\b" is joined with a backslash, "out" with a
// slash. An empty directory leaves the file name relative to the current one.
std::string joinPath(const std::string& directory, const std::string& file) {
  if (directory.empty()) return file;
  const char last = directory.back();
  if (last == '/' || last == '\\') return directory + file;
  return directory + (directory.find('\\') != std::string::npos ? "\\" : "/") + file;
}

bool isDirectory(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  // The failure value has all its bits set, so without the first test a missing path would pass as
  // a directory.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Makes `path` and every missing directory above it.
bool makeDirectories(const std::string& path, std::string& error) {
  // Takes each prefix that ends before a separator, shortest first, since a folder can only be
  // made inside an existing one: "a/b" tries "a", then "a/b". The loop runs to path.size()
  // inclusive so that the last folder is made too.
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/' && path[i] != '\\') continue;
    const std::string prefix = path.substr(0, i);
    if (prefix.empty() || prefix.back() == ':' || isDirectory(prefix)) continue;
    // The result is ignored on purpose of the check below: only whether the whole path is a
    // directory at the end counts, so a folder made meanwhile by another process does no harm.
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

// The two out parameters are the loop counters themselves. On false they point at the first bad
// sample, searching channel by channel; on true they lie past the end and mean nothing.
bool allFinite(const std::vector<std::vector<float>>& signals, std::size_t& channel, std::size_t& frame) {
  for (channel = 0; channel < signals.size(); ++channel) {
    for (frame = 0; frame < signals[channel].size(); ++frame) {
      if (!std::isfinite(signals[channel][frame])) return false;
    }
  }
  return true;
}

// State of one analysis. runAnalyze fills the first three members by position, so their order
// matters, and the two references must outlive the object. run() sets the pin counts and the title
// before either measurement reads them. A helper that fails leaves its reason in `error` and its
// exit status in `failure`, and its caller returns `failure` at once.
struct Analysis {
  const Options& options;
  CommandOutput& output;
  double rate;
  std::string module{};   // the module's file name without extension
  std::string name{};     // start of the files' names
  std::string title{};    // module and settings
  int32_t inputs = 0;   // input pins of the module
  int32_t outputs = 0;  // output pins
  // Input pins that get a signal, taken as pins 0 to connected - 1. When there are more of them
  // than outputs, those from pin `outputs` on are the key.
  int32_t connected = 0;
  // Names without the directory, in the order written, for the closing summary.
  std::vector<std::string> written{};
  std::string error{};

  // No helper has failed when run() refuses a module that is neither fixed nor keyed, so that
  // refusal returns this initial value.
  int failure = kExitFailed;  // the exit status of the last failure

  bool openSession(ModuleSession& session) {
    if (session.open(options, output, rate, options.blockFrames, error)) return true;
    failure = session.failureStatus();
    return false;
  }

  // A name is listed only after its file was written. Files written before a failure stay in
  // place.
  bool write(const std::string& file, const std::string& text) {
    if (!writeWholeFile(joinPath(options.output, file), text.data(), text.size(), error)) {
      failure = kExitUnreadable;
      return false;
    }
    written.push_back(file);
    return true;
  }

  // Answers true when there is a bad sample, so callers stop on true. Channels are numbered from 1
  // in the message, frames from 0.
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

// Opens the module once to learn its pins, then measures impulse responses, tests whether they
// predict the answer to a different signal, and lets that result and the pin counts choose the
// measurements. The first failure ends the run with its status.
int Analysis::run() {
  {
    // This instance lives only in this block, so it is gone before the measuring ones are opened.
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
  // Done after the module has opened, so a refused module leaves no new folder behind.
  if (!makeDirectories(options.output, error)) return kExitUnreadable;
  // The title keeps its line break for the plots; the console gets it on one line.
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
  // Fills h as h[input][output][frame]. A fresh instance for each pin keeps the tail of one
  // impulse out of the next response. At 44100 Hz the half second is 22050 frames, so each
  // response has 32768.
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
    // Full-length signals here, because the second pulse sits at frames / 2, frame 16384 of 32768.
    std::vector<std::vector<float>> signals(static_cast<std::size_t>(connected), std::vector<float>(frames));
    for (auto& signal : signals) {
      for (const analysis::Pulse& pulse : pulses) signal[pulse.frame] = pulse.amplitude;
    }
    combined = session.render(signals, frames);
    if (nonFinite(combined, "superposition test")) return failure;
  }
  const double deviation = analysis::superpositionError(h, combined, pulses);
  // The tolerance of 1e-4 is -80 dB. A deviation that is not a number fails this comparison and
  // counts as not fixed.
  const bool fixed = deviation <= kFixedFilterTolerance;
  // Goes by connected pins, not by all inputs: with two outputs, three connected inputs make one
  // key channel, while two make none, even if the module has four.
  const bool keyed = connected > outputs;
  output.out << "fixed filter: " << (fixed ? "yes" : "no") << " (pulses on all inputs "
             << (fixed ? "add up" : "do not add up") << ": largest deviation "
             << (deviation > 1e-12 ? number("%.1f dB", 20.0 * std::log10(deviation)) : "below -240 dB")
             << " of the predicted peak)\n";
  if (!fixed && !keyed) {
    error = options.module + ": not a fixed filter at these settings and no key inputs connected: "
            "nothing this command measures";
    return failure;
  }
  // Fixed and keyed do not exclude each other: a module that is both gets both sets of files.
  if (fixed) {
    const int status = measureResponses(h, frames);
    if (status != kExitOk) return status;
  }
  if (keyed) {
    const int status = measureGain();
    if (status != kExitOk) return status;
  }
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
  // `paths`, `responses`, `figures`, `drawn` and the plot's delays and peaks share one index, so
  // anything added to one needs its partner in the others.
  std::vector<analysis::Path> paths;
  std::vector<std::vector<float>> responses;
  for (int32_t i = 0; i < connected; ++i) {
    for (int32_t o = 0; o < outputs; ++o) {
      const std::string in = std::to_string(i + 1);
      const std::string out = std::to_string(o + 1);
      paths.push_back({"in" + in + " \xE2\x86\x92 out" + out, "in" + in + "_out" + out});
      responses.push_back(h[static_cast<std::size_t>(i)][static_cast<std::size_t>(o)]);
    }
  }
  // Mono in, stereo out: what the two outputs share and what sets them
  // apart.
  if (connected == 1 && outputs == 2) {
    // Halving keeps the levels comparable: two equal outputs give a sum at their own level and a
    // zero difference. Adding the two gives back out1, subtracting them gives out2.
    std::vector<float> sum(frames), difference(frames);
    for (std::size_t n = 0; n < frames; ++n) {
      sum[n] = 0.5f * (h[0][0][n] + h[0][1][n]);
      difference[n] = 0.5f * (h[0][0][n] - h[0][1][n]);
    }
    paths.push_back({"in1 \xE2\x86\x92 (out1+out2)/2", "in1_sum"});
    responses.push_back(sum);
    // A hex escape swallows every hex digit after it; the "o" of "out2" ends this one, but a digit
    // or a letter from a to f there would not.
    paths.push_back({"in1 \xE2\x86\x92 (out1\xE2\x88\x92out2)/2", "in1_difference"});
    responses.push_back(difference);
  }

  const double nyquist = rate / 2.0;
  const std::vector<double> frequencies = analysis::logFrequencies(20.0, nyquist, 400);
  std::vector<analysis::FrequencyResponse> figures;
  std::vector<bool> drawn;
  // Both start beyond the expected range so that the first drawn path replaces them. `top` still
  // at -400 later means that no path was drawn.
  double top = -400.0, lowest = 400.0;
  std::size_t shownFrames = 0, keptFrames = 1;
  for (std::size_t p = 0; p < paths.size(); ++p) {
    figures.push_back(analysis::frequencyResponse(responses[p], frequencies, rate));
    const analysis::FrequencyResponse& figure = figures.back();
    // Silent paths stay in the lists and in the data handed to the CSV writers, but have no say in
    // the axis limits or the plotted length.
    drawn.push_back(figure.peakDb > analysis::kSilentDb);
    std::string line = paths[p].column + ": ";
    if (!drawn.back()) {
      line += "silent (below " + number("%.0f", analysis::kSilentDb) + " dB)";
    } else {
      top = std::max(top, figure.peakDb);
      for (double db : figure.magnitudeDb) lowest = std::min(lowest, db);
      // Two lengths over all drawn paths: the threshold of 1e-4 sizes the visible stretch of the
      // plot, the much finer 1e-9 the rows kept in the CSV file.
      shownFrames = std::max(shownFrames, analysis::significantLength(responses[p], 1e-4));
      keptFrames = std::max(keptFrames, analysis::significantLength(responses[p], 1e-9));
      const analysis::BandEdges edges = analysis::bandEdges(frequencies, figure.magnitudeDb, 3.0);
      line += "peak " + number("%.2f dB", edges.peakDb) + " at " + number("%.1f Hz", edges.peakFrequency);
      // Either edge may be missing, as with a low-pass that has only an upper one, so the sentence
      // is built from the edges found.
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
  for (std::size_t p = 0; p < paths.size(); ++p) {
    plot.delays.push_back(analysis::onset(responses[p], 1e-6));
    plot.peaksDb.push_back(figures[p].peakDb);
  }
  if (top > -400.0) {
    // Limits are multiples of ten with at least 3 dB of headroom, and the axis spans 40 to 100 dB.
    // A peak of 0 dB gives a top of 10; a lowest value of -37 gives a bottom of -40, one of -250
    // is held at -90, and one of -5 is lowered to -30.
    plot.topDb = std::ceil((top + 3.0) / 10.0) * 10.0;
    plot.bottomDb = std::max(std::floor(lowest / 10.0) * 10.0, plot.topDb - 100.0);
    plot.bottomDb = std::min(plot.bottomDb, plot.topDb - 40.0);
  }
  analysis::ImpulsePlot impulse;
  impulse.title = title;
  impulse.csv = name + "_impulse.csv";
  impulse.png = name + "_impulse.png";
  impulse.paths = paths;
  impulse.drawn = drawn;
  // A tenth more than the significant part, and at least 8 frames: 100 significant frames give
  // 112, which is 2.54 ms at 44100 Hz and short enough for stems.
  const std::size_t plotted = std::max<std::size_t>(shownFrames + shownFrames / 10 + 2, 8);
  impulse.endMs = 1000.0 * static_cast<double>(plotted) / rate;
  impulse.stems = plotted <= 160;
  // The file covers at least what the plot shows, plus one row, but never more than the responses
  // hold.
  const std::size_t rows = std::min(frames, std::max(plotted, keptFrames) + 1);

  if (!write(plot.csv, analysis::responseCsv(frequencies, paths, figures))) return failure;
  if (!write(name + "_response.gp", analysis::responsePlotScript(plot))) return failure;
  if (!write(impulse.csv, analysis::impulseCsv(paths, responses, rows, rate))) return failure;
  if (!write(name + "_impulse.gp", analysis::impulsePlotScript(impulse))) return failure;
  return kExitOk;
}

// Expects more connected inputs than outputs, as run() checks, so there is at least one key
// channel. Feeds both instances block by block, collects the gain of every output per frame, then
// finds the events on output 1 and writes the files.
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
  // A quarter of the rate caps the tone at low rates, keeping it under Nyquist: 1000 Hz at 44100,
  // but 500 Hz at 2000.
  const double toneFrequency = std::min(1000.0, rate / 4.0);
  const double pi = 3.14159265358979323846;

  std::vector<std::vector<float>> key(static_cast<std::size_t>(keyChannels));
  std::vector<std::vector<float>> gainDb(static_cast<std::size_t>(outputs));
  std::vector<std::vector<float>> withSignals(static_cast<std::size_t>(connected), std::vector<float>(chunk));
  std::vector<std::vector<float>> keySignals(static_cast<std::size_t>(connected), std::vector<float>(chunk));
  std::size_t atStart = 0;
  float startDb = 0.0f;
  std::size_t done = 0;
  // Checked between blocks only, so the run may go on for up to a block after settling. If the
  // gain never moves, the count is already full when the burst ends and the loop stops at the
  // first check past it.
  while (done < longest && !(done > keyOff && atStart >= settled)) {
    const std::size_t n = std::min(chunk, longest - done);
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t frame = done + i;
      const bool on = frame >= keyOn && frame < keyOff;
      // The phase counts from the start of the burst, so the tone begins at zero and runs on
      // smoothly across blocks. The unsigned subtraction is reached only while the burst is on, so
      // it cannot wrap.
      const float tone = on ? static_cast<float>(kKeyAmplitude *
                                                  std::sin(2.0 * pi * toneFrequency *
                                                           static_cast<double>(frame - keyOn) / rate))
                            : 0.0f;
      for (int32_t pin = 0; pin < connected; ++pin) {
        const bool isKey = pin >= outputs;
        withSignals[static_cast<std::size_t>(pin)][i] = isKey ? tone : kProgrammeLevel;
        keySignals[static_cast<std::size_t>(pin)][i] = isKey ? tone : 0.0f;
      }
    }
    // Changes the length only for a last block cut short by the limit; the resize after the block
    // restores the full length for the next fill.
    for (auto& signal : withSignals) signal.resize(n);
    for (auto& signal : keySignals) signal.resize(n);
    // The same two instances take every block, so their envelopes carry on from one block to the
    // next.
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
        // With 0.35 from the first instance and 0.10 from the second, the programme's part is
        // 0.25, a gain of 0.5 or about -6 dB. The absolute value taken next makes an inverting
        // module read the same.
        const double gain =
            (static_cast<double>(a[static_cast<std::size_t>(o)][i]) - b[static_cast<std::size_t>(o)][i]) /
            kProgrammeLevel;
        gainDb[static_cast<std::size_t>(o)].push_back(static_cast<float>(analysis::toDb(std::fabs(gain))));
      }
      const float first = gainDb[0].back();
      if (done + i == 0) startDb = first;
      // Counts consecutive frames, so one frame outside the tolerance starts the wait again. Only
      // output 1 decides.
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
  // With two outputs, three connected inputs read "input 3" and four read "inputs 3-4".
  std::string line = "keyed: key on input" + std::string(keyChannels > 1 ? "s " : " ") +
                     std::to_string(outputs + 1) +
                     (keyChannels > 1 ? "-" + std::to_string(connected) : "") + ", burst " +
                     number("%.3f", kKeyOn) + " s to " + number("%.3f", kKeyOff) + " s; gain out1 starts at " +
                     number("%.2f dB", events.startDb);
  // Points in time are given in seconds, spans between them in milliseconds. A rise is reported
  // only after a fall, and a recovery only after a rise.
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
  output.out << line << "\n";

  analysis::GainPlot plot;
  plot.title = title;
  plot.csv = name + "_gain.csv";
  plot.png = name + "_gain.png";
  plot.duration = static_cast<double>(done) / rate;
  plot.keyOn = kKeyOn;
  plot.keyOff = kKeyOff;
  plot.keyChannels = keyChannels;
  plot.outputs = outputs;
  plot.thresholdDb = threshold;
  plot.dampingDb = damping;
  plot.events = events;
  // Division rounded up, so the row limit holds: 400,000 frames keep every frame, 400,001 every
  // second one, and the full 1,323,000 every fourth, 330,750 rows.
  const std::size_t step = (done + kMostGainRows - 1) / kMostGainRows;
  if (!write(plot.csv, analysis::gainCsv(key, keyDb, gainDb, rate, step))) return failure;
  if (!write(name + "_gain.gp", analysis::gainPlotScript(plot))) return failure;
  return kExitOk;
}

}  // namespace

int runAnalyze(const Options& options, CommandOutput& output, std::string& error) {
  // The members not listed take their default initialisers.
  Analysis job{options, output, options.sampleRate > 0.0 ? options.sampleRate : kDefaultRate};
  job.module = baseName(options.module);
  job.name = options.name.empty() ? job.module : options.name;
  const int status = job.run();
  // The caller's `error` is left untouched on success.
  if (status != kExitOk) error = job.error;
  return status;
}
