// plughost bench: times the real processing calls of modules, per block
// size: the cost per frame with a signal and in the silence after it, the
// multiple of real time, and what each call costs beyond its frames. Every
// figure is the best of several rounds within this run, so the ratios hold
// on a busy machine even where the absolute times do not.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "host/analysis.h"
#include "host/commands.h"
#include "host/module_file.h"
#include "host/module_session.h"
#include "host/user_paths.h"

namespace {

using Clock = std::chrono::steady_clock;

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

struct Figures {
  int32_t block = 0;
  double signal = 0.0;   // seconds per frame
  double silence = 0.0;
};

class Bench {
 public:
  Bench(ModuleSession& session, int32_t block)
      : session_(session), block_(block), inputs_(session.inputCount()), outputs_(session.outputCount()) {
    uint32_t state = 0x2545F491u;
    noise_.assign(static_cast<std::size_t>(inputs_), std::vector<float>(kNoiseFrames + block));
    for (auto& channel : noise_) {
      for (float& sample : channel) {
        state = state * 1664525u + 1013904223u;
        sample = kNoiseLevel * (static_cast<float>(state >> 8) / 8388608.0f - 1.0f);
      }
    }
    silence_.assign(static_cast<std::size_t>(block), 0.0f);
    out_.assign(static_cast<std::size_t>(outputs_), std::vector<float>(block));
    inPointers_.resize(static_cast<std::size_t>(inputs_));
    outPointers_.resize(static_cast<std::size_t>(outputs_));
    for (int32_t o = 0; o < outputs_; ++o) outPointers_[static_cast<std::size_t>(o)] = out_[o].data();
  }

  // Processes `calls` calls of the block size, of noise or of silence.
  void calls(long count, bool signal) {
    for (long c = 0; c < count; ++c) {
      for (int32_t pin = 0; pin < inputs_; ++pin) {
        inPointers_[static_cast<std::size_t>(pin)] =
            signal && pin < session_.connectedInputs() ? noise_[pin].data() + offset_ : silence_.data();
      }
      session_.process(inPointers_.data(), outPointers_.data(), block_);
      if (signal) offset_ = (offset_ + static_cast<std::size_t>(block_)) % kNoiseFrames;
    }
  }

  long callsFor(double seconds, double rate) const {
    return std::max(1L, static_cast<long>(seconds * rate / block_));
  }

  // Seconds per frame: the best of several rounds, each long enough to
  // swamp the clock's grain.
  double secondsPerFrame(bool signal) {
    long count = 8;
    for (;;) {
      const double seconds = timed(count, signal);
      if (seconds >= kShortestRound || count > (1L << 26)) break;
      count *= 2;
    }
    double best = 1e30;
    for (int round = 0; round < kRounds; ++round) {
      best = std::min(best, timed(count, signal) / (static_cast<double>(count) * block_));
    }
    return best;
  }

 private:
  double timed(long count, bool signal) {
    const Clock::time_point start = Clock::now();
    calls(count, signal);
    return std::chrono::duration<double>(Clock::now() - start).count();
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
};

std::string number(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof(text), pattern, value);
  return text;
}

}  // namespace

int runBench(const Options& options, CommandOutput& output, std::string& error) {
  const double rate = options.sampleRate > 0.0 ? options.sampleRate : kDefaultRate;
  std::vector<int32_t> blocks = options.blocks;
  if (blocks.empty()) blocks.assign(std::begin(kDefaultBlocks), std::end(kDefaultBlocks));
  // Every file is checked before the first one is timed.
  for (const std::string& module : options.modules) {
    std::string reason;
    if (!checkModuleFile(module, reason)) {
      error = module + ": " + reason;
      return kExitUnreadable;
    }
  }
  std::ostream& out = output.out;
  out << "bench: " << number("%.10g", rate)
      << " Hz, noise at -12 dBFS on every connected input; best of " << kRounds
      << " rounds; ns per frame of all channels\n";
  for (const std::string& module : options.modules) {
    Options one = options;
    one.module = module;
    std::vector<Figures> figures;
    std::string settings;
    int32_t inputs = 0, outputs = 0, connected = 0;
    for (int32_t block : blocks) {
      ModuleSession session;
      if (!session.open(one, output, rate, block, error)) return session.failureStatus();
      if (settings.empty()) settings = session.settingsText();
      inputs = session.inputCount();
      outputs = session.outputCount();
      connected = session.connectedInputs();
      Bench bench(session, block);
      Figures f;
      f.block = block;
      bench.calls(bench.callsFor(kWarmUpSeconds, rate), true);
      f.signal = bench.secondsPerFrame(true);
      bench.calls(bench.callsFor(kSilenceLeadSeconds, rate), false);
      f.silence = bench.secondsPerFrame(false);
      figures.push_back(f);
    }
    out << "\n" << shownPath(module) << ": " << connected << " of " << inputs << " inputs connected, " << outputs
        << " outputs; " << settings << "\n";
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
  }
  return kExitOk;
}
