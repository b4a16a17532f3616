// plughost bench: times the real processing calls of modules, per block
// size: the cost per frame with a signal and in the silence after it, the
// multiple of real time, and what each call costs beyond its frames. Every
// figure is the best of several rounds within this run, so the ratios hold
// on a busy machine even where the absolute times do not.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "plughost/commands/commands.h"
#include "plughost/commands/module_session.h"
#include "plughost/core/text_input.h"
#include "plughost/core/analysis.h"
#include "plughost/core/module_file.h"
#include "plughost/core/user_paths.h"
#include "measure/cycle_clock.h"
#include "measure/noise.h"
#include "measure/timing.h"

namespace {

constexpr double kDefaultRate = 44100.0;
const int32_t kDefaultBlocks[] = {32, 256, 2048};
// The signal cycles through this many frames of noise.
constexpr std::size_t kNoiseFrames = 65536;
constexpr float kNoiseLevel = 0.25f;  // peak -12 dBFS
constexpr double kWarmUpSeconds = 0.25;
// Silence processed untimed after the signal, long enough for the tails of
// filters and envelopes to die away into the range where denormal numbers
// would slow a careless module down.
constexpr double kSilenceLeadSeconds = 2.0;
constexpr double kShortestRound = 0.02;  // seconds
constexpr int kRounds = 5;
// The signal rounds of every module and call size are taken in this many
// passes, one after the other, so that a busy spell of a shared machine
// falls on all of them alike; each figure is the best of all its rounds.
constexpr int kPasses = 3;

struct Figures {
  int32_t block = 0;
  double signal = 0.0;   // seconds per frame
  double silence = 0.0;
};

class Bench {
 public:
  Bench(ModuleSession& session, int32_t block)
      : session_(session), block_(block), inputs_(session.inputCount()), outputs_(session.outputCount()) {
    measure::Lcg noise(0x2545F491u);
    noise_.assign(static_cast<std::size_t>(inputs_), std::vector<float>(kNoiseFrames + block));
    for (auto& channel : noise_) {
      for (float& sample : channel) sample = kNoiseLevel * noise.plusMinusOne();
    }
    silence_.assign(static_cast<std::size_t>(block), 0.0f);
    out_.assign(static_cast<std::size_t>(outputs_), std::vector<float>(block));
    inPointers_.resize(static_cast<std::size_t>(inputs_));
    outPointers_.resize(static_cast<std::size_t>(outputs_));
    for (int32_t o = 0; o < outputs_; ++o) outPointers_[static_cast<std::size_t>(o)] = out_[o].data();
  }

  // Processes `count` calls of the block size, of noise or of silence.
  void calls(long count, bool signal) {
    for (long c = 0; c < count; ++c) call(signal);
  }

  long callsFor(double seconds, double rate) const {
    return std::max(1L, static_cast<long>(seconds * rate / block_));
  }

  // Seconds per frame: the best of several rounds, each long enough to
  // swamp the clock's grain.
  double secondsPerFrame(bool signal) {
    long& count = signal ? signalCount_ : silenceCount_;
    const auto once = [&] { call(signal); };
    if (count == 0) {
      count = 8;
      for (;;) {
        const double seconds = measure::secondsOf(count, once);
        if (seconds >= kShortestRound || count > (1L << 26)) break;
        count *= 2;
      }
    }
    return measure::bestSecondsPerFrame(kRounds, count, block_, once);
  }

 private:
  // One call of the block size, of noise or of silence.
  void call(bool signal) {
    for (int32_t pin = 0; pin < inputs_; ++pin) {
      inPointers_[static_cast<std::size_t>(pin)] =
          signal && pin < session_.connectedInputs() ? noise_[pin].data() + offset_ : silence_.data();
    }
    session_.process(inPointers_.data(), outPointers_.data(), block_);
    if (signal) offset_ = (offset_ + static_cast<std::size_t>(block_)) % kNoiseFrames;
  }

  ModuleSession& session_;
  int32_t block_;
  int32_t inputs_;
  int32_t outputs_;
  std::vector<std::vector<float>> noise_;
  std::vector<float> silence_;
  std::vector<std::vector<float>> out_;
  std::vector<float*> inPointers_;
  std::vector<float*> outPointers_;
  std::size_t offset_ = 0;
  long signalCount_ = 0;
  long silenceCount_ = 0;
};

std::string number(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof(text), pattern, value);
  return text;
}

// One module to time: its file and, from a trailing @N, how many of its
// inputs are connected (-1: as the options say).
struct BenchPath {
  std::string typed;
  std::string file;
  int32_t inputs = -1;
};

BenchPath benchPath(const std::string& typed) {
  BenchPath path{typed, typed, -1};
  const std::size_t at = typed.rfind('@');
  if (at == std::string::npos || at == 0 || at + 1 >= typed.size() || typed.size() - at > 5) return path;
  int32_t count = 0;
  for (std::size_t i = at + 1; i < typed.size(); ++i) {
    if (typed[i] < '0' || typed[i] > '9') return path;
    count = count * 10 + (typed[i] - '0');
  }
  if (count < 1) return path;
  path.file = typed.substr(0, at);
  path.inputs = count;
  return path;
}

std::string baseName(const std::string& file) {
  const std::size_t slash = file.find_last_of("/\\");
  return slash == std::string::npos ? file : file.substr(slash + 1);
}

struct PathFigures {
  std::string label;
  std::vector<Figures> figures;
  double roofline = 0.0;  // cycles per frame; 0: none
};

// The figures of every module side by side: ns per frame with the signal at
// each call size, the per-call overhead (smallest call over largest), the
// multiple of the reference module's cost at the largest call, and where a
// roofline is given, the multiple of it at the smallest and the largest call.
void printSummary(std::ostream& out, const std::vector<PathFigures>& table, bool withReference) {
  if (table.empty()) return;
  bool anyRoofline = false;
  for (const PathFigures& row : table) anyRoofline = anyRoofline || row.roofline > 0.0;
  const double gigahertz = anyRoofline ? benchclock::measuredGigahertz() : 0.0;
  const std::vector<Figures>& reference = table.front().figures;
  std::size_t width = 4;
  for (const PathFigures& row : table) width = std::max(width, row.label.size());
  const int labelWidth = static_cast<int>(width);
  out << "\nsummary: ns per frame per call size; overhead = the smallest call over the largest";
  if (withReference) out << "; x copy = over " << table.front().label << " at the largest call";
  if (anyRoofline) {
    out << "; x roofline = over the roofline at the clock measured now, " << number("%.2f", gigahertz)
        << " GHz";
  }
  out << "\n";
  char cell[96];
  std::string header = "  ";
  std::snprintf(cell, sizeof(cell), "%-*s", labelWidth, "path");
  header += cell;
  for (const Figures& f : reference) {
    std::snprintf(cell, sizeof(cell), " %8ld", static_cast<long>(f.block));
    header += cell;
  }
  header += "  overhead";
  if (withReference) header += "   x copy";
  if (anyRoofline) {
    std::snprintf(cell, sizeof(cell), "  roofline ns  x roofline@%ld  @%ld",
                  static_cast<long>(reference.front().block), static_cast<long>(reference.back().block));
    header += cell;
  }
  out << header << "\n";
  for (const PathFigures& row : table) {
    std::string text = "  ";
    std::snprintf(cell, sizeof(cell), "%-*s", labelWidth, row.label.c_str());
    text += cell;
    for (const Figures& f : row.figures) {
      std::snprintf(cell, sizeof(cell), " %8.2f", f.signal * 1e9);
      text += cell;
    }
    const auto byBlock = [](const Figures& a, const Figures& b) { return a.block < b.block; };
    const Figures& smallest = *std::min_element(row.figures.begin(), row.figures.end(), byBlock);
    const Figures& largest = *std::max_element(row.figures.begin(), row.figures.end(), byBlock);
    std::snprintf(cell, sizeof(cell), "  %8.2f", smallest.signal / largest.signal);
    text += cell;
    if (withReference) {
      const Figures& base = *std::max_element(reference.begin(), reference.end(), byBlock);
      std::snprintf(cell, sizeof(cell), " %8.2f", largest.signal / base.signal);
      text += cell;
    }
    if (row.roofline > 0.0 && gigahertz > 0.0) {
      const double bound = row.roofline / gigahertz * 1e-9;
      std::snprintf(cell, sizeof(cell), "  %11.2f  %13.2f  %5.2f", bound * 1e9, smallest.signal / bound,
                    largest.signal / bound);
      text += cell;
    }
    out << text << "\n";
  }
  if (anyRoofline) {
    for (const PathFigures& row : table) {
      if (row.roofline > 0.0) {
        out << "  roofline of " << row.label << ": " << number("%.4g", row.roofline)
            << " cycles per frame\n";
      }
    }
  }
  out << std::flush;
}

}  // namespace


int runBench(const Options& options, CommandOutput& output, std::string& error) {
  const double rate = options.sampleRate > 0.0 ? options.sampleRate : kDefaultRate;
  std::vector<int32_t> blocks = options.blocks;
  if (blocks.empty()) blocks.assign(std::begin(kDefaultBlocks), std::end(kDefaultBlocks));
  std::vector<BenchPath> paths;
  if (!options.reference.empty()) paths.push_back(BenchPath{options.reference, options.reference, -1});
  for (const std::string& module : options.modules) paths.push_back(benchPath(module));
  // Every file is checked before the first one is timed.
  for (const BenchPath& path : paths) {
    std::string reason;
    if (!checkModuleFile(path.file, reason)) {
      error = path.typed + ": " + reason;
      return kExitUnreadable;
    }
  }
  std::ostream& out = output.out;
  out << "bench: " << number("%.10g", rate)
      << " Hz, noise at -12 dBFS on every connected input; best of " << kRounds * kPasses
      << " rounds in " << kPasses << " interleaved passes; ns per frame of all channels\n";
  // Every module and call size gets its instance first; the signal is timed
  // in interleaved passes, then the silence after it.
  struct Run {
    std::unique_ptr<ModuleSession> session;
    std::unique_ptr<Bench> bench;
    Figures figures;
  };
  std::vector<std::vector<Run>> runs(paths.size());
  std::vector<std::string> settings(paths.size());
  for (std::size_t p = 0; p < paths.size(); ++p) {
    Options one = options;
    one.module = paths[p].file;
    if (paths[p].inputs > 0) one.connectedInputs = paths[p].inputs;
    for (int32_t block : blocks) {
      Run run;
      run.session.reset(new ModuleSession);
      if (!run.session->open(one, output, rate, block, error)) {
        // MODULE@N gave the count, not --inputs: say so in its terms.
        const std::string given = "--inputs " + std::to_string(paths[p].inputs) + ":";
        if (paths[p].inputs > 0 && error.compare(0, given.size(), given) == 0) {
          error = paths[p].typed + ": connects " + countText(paths[p].inputs, "input") + "," +
                  error.substr(given.size());
        }
        return run.session->failureStatus();
      }
      if (settings[p].empty()) settings[p] = run.session->settingsText();
      run.bench.reset(new Bench(*run.session, block));
      run.figures.block = block;
      run.figures.signal = 1e30;
      run.bench->calls(run.bench->callsFor(kWarmUpSeconds, rate), true);
      runs[p].push_back(std::move(run));
    }
  }
  for (int pass = 0; pass < kPasses; ++pass) {
    for (auto& pathRuns : runs) {
      for (Run& run : pathRuns) {
        run.figures.signal = std::min(run.figures.signal, run.bench->secondsPerFrame(true));
      }
    }
  }
  std::vector<PathFigures> table;
  for (std::size_t p = 0; p < paths.size(); ++p) {
    const BenchPath& path = paths[p];
    std::vector<Figures> figures;
    for (Run& run : runs[p]) {
      run.bench->calls(run.bench->callsFor(kSilenceLeadSeconds, rate), false);
      run.figures.silence = run.bench->secondsPerFrame(false);
      figures.push_back(run.figures);
    }
    ModuleSession& session = *runs[p].front().session;
    const int32_t inputs = session.inputCount();
    const int32_t outputs = session.outputCount();
    const int32_t connected = session.connectedInputs();
    const std::string shown = shownPath(path.typed);
    out << "\n" << shown << ": " << connected << " of " << inputs << " inputs connected, " << outputs
        << " outputs; " << settings[p] << "\n";
    char line[200];
    std::snprintf(line, sizeof(line), "  %12s %12s %14s %18s %16s\n", "frames/call", "ns/frame",
                  "x real time", "silence ns/frame", "silence/signal");
    out << line;
    for (const Figures& f : figures) {
      std::snprintf(line, sizeof(line), "  %12ld %12.2f %14.1f %18.2f %16.2f\n",
                    static_cast<long>(f.block), f.signal * 1e9, analysis::realTimeMultiple(f.signal, rate),
                    f.silence * 1e9, f.silence / f.signal);
      out << line;
    }
    if (figures.size() > 1) {
      const auto smallest = std::min_element(figures.begin(), figures.end(),
                                             [](const Figures& a, const Figures& b) { return a.block < b.block; });
      const auto largest = std::max_element(figures.begin(), figures.end(),
                                            [](const Figures& a, const Figures& b) { return a.block < b.block; });
      if (smallest->block != largest->block) {
        out << "  per-call overhead: cost per frame at " << smallest->block << " frames is "
            << number("%.2f", smallest->signal / largest->signal) << " x that at " << largest->block
            << "\n";
      }
    }
    out << std::flush;
    PathFigures row{shown, figures, 0.0};
    for (const auto& roofline : options.rooflines) {
      if (baseName(path.file) == roofline.first) row.roofline = roofline.second;
    }
    table.push_back(row);
  }
  printSummary(out, table, !options.reference.empty());
  return kExitOk;
}
