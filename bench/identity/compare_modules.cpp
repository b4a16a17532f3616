// compare_modules OLD_DIR NEW_DIR: drives the modules of two builds (the
// ducker, widener and spatializer DLLs of each folder) through the same
// host calls and compares every output sample bit for bit. Per module path
// (the widener and spatializer also with one input, the ducker also with a
// mono key and with none) it runs every sample rate, call schedule (one
// frame, odd sizes, the announced block, calls larger than announced,
// random sizes), processing kind (replacing, accumulating, both by turns)
// and signal (noise, noise strewn with NaN, infinities, huge and subnormal
// values, a burst followed by silence), with parameter changes between
// calls. Prints one line per module path and the totals; exit status 0 when
// every sample agrees, 1 otherwise, 2 when a module cannot be loaded.
#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "framework/opcodes.h"
#include "framework/plugin_record.h"
#include "measure/noise.h"
#include "tests/support/module_loader.h"

namespace {

int32_t gConnectedInputs = 2;

int32_t PLUGIN_CALL hostCallback(PluginRecord*, int32_t opcode, int32_t index, int32_t value, void*, float) {
  if (opcode == kHostVersion) return 2400;
  // 0: connected. Outputs always are; inputs up to the case's count.
  if (opcode == kPinConnection) return value == 0 && index >= gConnectedInputs ? 1 : 0;
  return 0;
}

enum class Kind { kReplace, kAccumulate, kAlternate };
enum class Signal { kNoise, kHostile, kBurst };

struct Case {
  double rate;
  int32_t announced;  // block size told to the module
  int32_t schedule;   // > 0: fixed call size; 0: random sizes
  Kind kind;
  Signal signal;
};

float hostileSample(measure::Lcg& rng, float normal) {
  switch (rng.below(64)) {
    case 0: return std::numeric_limits<float>::quiet_NaN();
    case 1: return std::numeric_limits<float>::infinity();
    case 2: return -std::numeric_limits<float>::infinity();
    case 3: return 3.0e38f;
    case 4: return -2.0e37f;
    case 5: return 1.0e-40f;  // subnormal
    case 6: return -3.0e-39f;
    default: return normal;
  }
}

std::vector<std::vector<float>> makeSignal(Signal signal, int32_t channels, int32_t frames, uint32_t seed) {
  measure::Lcg rng(seed);
  std::vector<std::vector<float>> data(static_cast<std::size_t>(channels), std::vector<float>(frames));
  for (int32_t c = 0; c < channels; ++c) {
    for (int32_t i = 0; i < frames; ++i) {
      float x = 0.5f * (rng.unit() * 2.0f - 1.0f);
      if (signal == Signal::kHostile) x = hostileSample(rng, x);
      // A key that comes and goes, a programme that stops: tails into
      // silence and the subnormal range.
      if (signal == Signal::kBurst && (i / 3000) % 2 == 1) x = 0.0f;
      data[c][i] = x;
    }
  }
  return data;
}

struct Instance {
  PluginRecord* record = nullptr;
  ~Instance() {
    if (record != nullptr) record->dispatchEntry(record, kCloseRequest, 0, 0, nullptr, 0.0f);
  }
  int32_t dispatch(int32_t opcode, int32_t index, int32_t value, float opt) {
    return record->dispatchEntry(record, opcode, index, value, nullptr, opt);
  }
};

// Runs one case on one module; answers every output sample of every call in
// order.
std::vector<float> runCase(PluginMain entry, const Case& c, int32_t inputs, int32_t connected,
                           uint32_t seed) {
  gConnectedInputs = connected;
  Instance m;
  m.record = entry(hostCallback);
  std::vector<float> result;
  if (m.record == nullptr) return result;
  const int32_t outputs = m.record->outputCount;
  const int32_t parameters = m.record->parameterCount;
  measure::Lcg rng(seed);
  for (int32_t p = 0; p < parameters; ++p) m.record->setParameterEntry(m.record, p, rng.unit());
  m.dispatch(kSampleRateChange, 0, 0, static_cast<float>(c.rate));
  m.dispatch(kBlockSizeChange, 0, c.announced, 0.0f);
  m.dispatch(kProcessingSwitch, 0, 1, 0.0f);
  constexpr int32_t kFrames = 12000;
  const auto signal = makeSignal(c.signal, inputs, kFrames, seed ^ 0x9e3779b9u);
  std::vector<std::vector<float>> out(static_cast<std::size_t>(outputs), std::vector<float>(8192));
  std::vector<float*> in(static_cast<std::size_t>(inputs));
  std::vector<float*> outPointers(static_cast<std::size_t>(outputs));
  int32_t done = 0;
  int32_t call = 0;
  while (done < kFrames) {
    int32_t n = c.schedule > 0 ? c.schedule : 1 + rng.below(3000);
    if (n > kFrames - done) n = kFrames - done;
    for (int32_t k = 0; k < inputs; ++k) in[k] = const_cast<float*>(signal[k].data()) + done;
    // What the host's buffers hold before the call: what an accumulating
    // call adds to.
    for (int32_t k = 0; k < outputs; ++k) {
      for (int32_t i = 0; i < n; ++i) out[k][i] = 0.25f * (rng.unit() - 0.5f);
      outPointers[k] = out[k].data();
    }
    const bool accumulate = c.kind == Kind::kAccumulate || (c.kind == Kind::kAlternate && call % 2 == 1);
    if (accumulate) {
      m.record->processAccumulateEntry(m.record, in.data(), outPointers.data(), n);
    } else {
      m.record->processReplaceEntry(m.record, in.data(), outPointers.data(), n);
    }
    for (int32_t k = 0; k < outputs; ++k) result.insert(result.end(), out[k].begin(), out[k].begin() + n);
    // Now and then a parameter moves between calls.
    if (parameters > 0 && rng.below(8) == 0) {
      m.record->setParameterEntry(m.record, rng.below(parameters), rng.unit());
    }
    done += n;
    ++call;
  }
  m.dispatch(kProcessingSwitch, 0, 0, 0.0f);
  return result;
}

struct Path {
  const char* module;
  const char* label;
  int32_t connected;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: compare_modules OLD_DIR NEW_DIR\n");
    return 2;
  }
  const Path paths[] = {
      {"ducker", "ducker, stereo key", 4},   {"ducker", "ducker, mono key", 3},
      {"ducker", "ducker, no key", 2},       {"widener", "widener stereo", 2},
      {"widener", "widener mono", 1},        {"spatializer", "spatializer stereo", 2},
      {"spatializer", "spatializer, one input", 1},
  };
  const double rates[] = {44100.0, 48000.0, 96000.0, 22050.0, 8000.0, 192000.0, 44100.7};
  const int32_t schedules[] = {1, 7, 31, 32, 256, 513, 2048, 4096, 0};
  const Kind kinds[] = {Kind::kReplace, Kind::kAccumulate, Kind::kAlternate};
  const Signal signals[] = {Signal::kNoise, Signal::kHostile, Signal::kBurst};
  const char* kindNames[] = {"replacing", "accumulating", "alternating"};
  const char* signalNames[] = {"noise", "hostile", "burst"};

  long long totalSamples = 0, totalDiffering = 0, totalCases = 0;
  for (const Path& path : paths) {
    std::string error;
    const std::string oldFile = std::string(argv[1]) + "/" + path.module + ".dll";
    const std::string newFile = std::string(argv[2]) + "/" + path.module + ".dll";
    const PluginMain oldMain = loadModuleMain(oldFile, error);
    const PluginMain newMain = loadModuleMain(newFile, error);
    if (oldMain == nullptr || newMain == nullptr) {
      std::fprintf(stderr, "compare_modules: %s\n", error.c_str());
      return 2;
    }
    if (oldMain == newMain) {
      std::fprintf(stderr, "compare_modules: %s and %s are one loaded module\n", oldFile.c_str(),
                   newFile.c_str());
      return 2;
    }
    long long samples = 0, differing = 0, cases = 0, nonFinite = 0;
    uint32_t seed = 1;
    for (double rate : rates) {
      for (int32_t schedule : schedules) {
        for (Kind kind : kinds) {
          for (Signal signal : signals) {
            // Calls larger than announced (4096 against 512) make the
            // module rebuild its processing; otherwise the announced block
            // is the largest call.
            const Case c{rate, schedule == 4096 ? 512 : 2048, schedule, kind, signal};
            ++seed;
            const std::vector<float> a = runCase(oldMain, c, 4, path.connected, seed);
            const std::vector<float> b = runCase(newMain, c, 4, path.connected, seed);
            ++cases;
            if (a.size() != b.size()) {
              std::printf("  %s: %g Hz, calls of %d, %s, %s: %zu against %zu samples\n", path.label, rate,
                          schedule, kindNames[static_cast<int>(kind)], signalNames[static_cast<int>(signal)],
                          a.size(), b.size());
              ++differing;
              continue;
            }
            long long first = -1, count = 0;
            for (std::size_t i = 0; i < a.size(); ++i) {
              if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) {
                if (first < 0) first = static_cast<long long>(i);
                ++count;
              }
              if (!std::isfinite(b[i])) ++nonFinite;
            }
            samples += static_cast<long long>(a.size());
            differing += count;
            if (count > 0) {
              std::printf("  %s: %g Hz, calls of %d, %s, %s: %lld samples differ, first at %lld (%.9g against %.9g)\n",
                          path.label, rate, schedule, kindNames[static_cast<int>(kind)],
                          signalNames[static_cast<int>(signal)], count, first, a[first], b[first]);
            }
          }
        }
      }
    }
    std::printf("%-26s %5lld cases %11lld samples  %lld differ  (%lld not finite in the new output)\n", path.label,
                cases, samples, differing, nonFinite);
    totalSamples += samples;
    totalDiffering += differing;
    totalCases += cases;
  }
  std::printf("compare_modules: %lld cases, %lld samples, %lld differ\n", totalCases, totalSamples,
              totalDiffering);
  return totalDiffering == 0 ? 0 : 1;
}
