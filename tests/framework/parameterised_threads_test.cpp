// Both editor modules under a host that sends its requests from several
// threads while its audio thread processes: parameter writes from another
// thread all arrive, and set-up requests from three threads at once neither
// crash nor leave a block half replaced. Through `main` and the record only:
// the real DLLs under Wine in the Windows build, the modules' effects linked
// in natively (where the sanitizers watch the hand-over). Bounded stress: a
// fixed number of requests, waits on what the other thread has done, with
// generous limits, never on time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "framework/opcodes.h"
#include "framework/plugin_record.h"
#include "tests/support/module_loader.h"
#ifdef _WIN32
#include <windows.h>

#include "tests/support/crash_exit.h"
#else
#include "effects/spatializer/module/spatializer_effect.h"
#include "effects/widener/module/widener_effect.h"
#include "framework/module_entry.h"
#endif

namespace {

#ifdef _WIN32
// A crash inside a module ends the program with a failing status.
const bool kCrashesFail = (endProgramOnCrash(), true);

PluginMain widenerMain(std::string& error) { return loadModuleMain(distModulePath("widener"), error); }
PluginMain spatializerMain(std::string& error) {
  return loadModuleMain(distModulePath("spatializer"), error);
}
#else
PluginRecord* PLUGIN_CALL linkedWidener(HostCallback host) {
  return runPluginMain(host, createWidenerEffect);
}
PluginRecord* PLUGIN_CALL linkedSpatializer(HostCallback host) {
  return runPluginMain(host, createSpatializerEffect);
}
PluginMain widenerMain(std::string&) { return linkedWidener; }
PluginMain spatializerMain(std::string&) { return linkedSpatializer; }
#endif

struct ModuleRow {
  const char* name;
  PluginMain (*entry)(std::string& error);
};

const ModuleRow kModules[] = {{"widener", widenerMain}, {"spatializer", spatializerMain}};

// A host that answers from any thread alike and keeps nothing: its version,
// and 0 (every pin connected) for everything else.
int32_t PLUGIN_CALL quietHost(PluginRecord*, int32_t opcode, int32_t, int32_t, void*, float) {
  return opcode == kHostVersion ? 2400 : 0;
}

constexpr int32_t kFrames = 256;

// One instance, closed when it goes.
class Instance {
 public:
  explicit Instance(const ModuleRow& row) {
    PluginMain entry = row.entry(error);
    if (entry != nullptr) record = entry(quietHost);
  }
  ~Instance() {
    if (record != nullptr) dispatch(kCloseRequest);
  }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  int32_t dispatch(int32_t opcode, int32_t value = 0, float opt = 0.0f) {
    return record->dispatchEntry(record, opcode, 0, value, nullptr, opt);
  }
  void prepare(float rate, int32_t block) {
    dispatch(kSampleRateChange, 0, rate);
    dispatch(kBlockSizeChange, block);
    dispatch(kProcessingSwitch, 1);
  }
  void setParameter(float value) { record->setParameterEntry(record, 0, value); }

  PluginRecord* record = nullptr;
  std::string error;
};

// Two channels of input and output for one call.
struct Call {
  std::vector<float> in[2];
  std::vector<float> out[2];
  float* inputs[2];
  float* outputs[2];
  // Noise when `steady` is false, else a constant pair (a stereo image the
  // width changes, and a history the crossfeed settles on).
  explicit Call(bool steady) {
    uint32_t state = 777u;
    for (int c = 0; c < 2; ++c) {
      in[c].resize(kFrames);
      out[c].assign(kFrames, 0.0f);
      for (float& x : in[c]) {
        state = state * 1664525u + 1013904223u;
        x = steady ? (c == 0 ? 0.5f : -0.25f)
                   : static_cast<float>(static_cast<int32_t>(state >> 8) - (1 << 23)) /
                         static_cast<float>(1 << 25);
      }
      inputs[c] = in[c].data();
      outputs[c] = out[c].data();
    }
  }
  void run(PluginRecord* record) { record->processReplaceEntry(record, inputs, outputs, kFrames); }
  bool finite() const {
    for (const auto& channel : out) {
      for (float x : channel) {
        if (!std::isfinite(x)) return false;
      }
    }
    return true;
  }
};

// Waits until `condition` holds, yielding; false after a limit no loaded
// machine comes near.
template <typename Condition>
bool eventually(Condition condition) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::yield();
  }
  return true;
}

// The audio thread of a test: processes until told to stop, and counts the
// calls it starts and the calls it ends.
class AudioThread {
 public:
  AudioThread(PluginRecord* record, bool steady) : call(steady) {
    thread = std::thread([this, record] {
      while (!stop.load()) {
        started.fetch_add(1);
        call.run(record);
        if (!call.finite()) clean.store(false);
        lastLeft.store(call.out[0][kFrames - 1]);
        ended.fetch_add(1);
      }
    });
  }
  ~AudioThread() { finish(); }
  void finish() {
    stop.store(true);
    if (thread.joinable()) thread.join();
  }
  // Waits for a call that started after now to end.
  bool laterCallEnded() {
    const long now = started.load();
    return eventually([this, now] { return ended.load() > now; });
  }

  Call call;
  std::atomic<bool> stop{false};
  std::atomic<bool> clean{true};
  std::atomic<long> started{0};
  std::atomic<long> ended{0};
  std::atomic<float> lastLeft{0.0f};
  std::thread thread;
};

#ifdef _WIN32
// Every heap of the process passes the system's own check.
bool heapsValid() {
  HANDLE heaps[256];
  const DWORD count = GetProcessHeaps(256, heaps);
  for (DWORD h = 0; h < count && h < 256; ++h) {
    if (!HeapValidate(heaps[h], 0, nullptr)) return false;
  }
  return true;
}
#endif

// The last output sample of a call made at `value` once the module has
// settled on the steady input, from an instance no other thread touches.
float settledOutput(const ModuleRow& row, float value) {
  Instance reference(row);
  if (reference.record == nullptr) return NAN;
  reference.prepare(44100.0f, kFrames);
  reference.setParameter(value);
  Call call(true);
  call.run(reference.record);
  call.run(reference.record);
  return call.out[0][kFrames - 1];
}

TEST(ParameterisedThreadsTest, AWriteThatLandsWhileACallTakesTheLastOneIsNeverLost) {
  // Two writes in a row, the second as a processing call starts (when the
  // block takes the first): the output must follow the second.
  constexpr int kTrials = 3000;
  const float kValues[2] = {0.25f, 0.75f};
  for (const ModuleRow& row : kModules) {
    SCOPED_TRACE(row.name);
    const float expected[2] = {settledOutput(row, kValues[0]), settledOutput(row, kValues[1])};
    ASSERT_NE(expected[0], expected[1]);
    Instance module(row);
    ASSERT_NE(module.record, nullptr) << module.error;
    module.prepare(44100.0f, kFrames);
    AudioThread audio(module.record, true);
    int lost = 0;
    for (int trial = 0; trial < kTrials; ++trial) {
      const int last = trial % 2;
      module.setParameter(kValues[1 - last]);
      const long before = audio.started.load();
      ASSERT_TRUE(eventually([&audio, before] { return audio.started.load() > before; }));
      // A little further into the call each trial, so that the second write
      // sweeps over the moment the block takes the first.
      std::atomic<int> steps{0};
      while (steps.fetch_add(1, std::memory_order_relaxed) < trial % 64) {
      }
      module.setParameter(kValues[last]);
      ASSERT_TRUE(audio.laterCallEnded());
      if (audio.lastLeft.load() != expected[last]) ++lost;
    }
    audio.finish();
    EXPECT_EQ(lost, 0) << "of " << kTrials << " final writes, the output kept the one before";
    EXPECT_TRUE(audio.clean.load());
  }
}

TEST(ParameterisedThreadsTest, SetUpFromThreeThreadsAtOnceWhileProcessingAndParameterWritesRun) {
  constexpr int kRounds = 2000;
  constexpr int kWrites = 4000;
  for (const ModuleRow& row : kModules) {
    SCOPED_TRACE(row.name);
    Instance module(row);
    ASSERT_NE(module.record, nullptr) << module.error;
    module.prepare(44100.0f, kFrames);
    AudioThread audio(module.record, false);
    // Each round one set-up request: a rate, a block size smaller or larger
    // than the calls, processing off and on again.
    auto setUps = [&module](int seed) {
      for (int round = 0; round < kRounds; ++round) {
        switch ((round + seed) % 4) {
          case 0:
            module.dispatch(kSampleRateChange, 0, round % 2 == 0 ? 48000.0f : 44100.0f);
            break;
          case 1:
            module.dispatch(kBlockSizeChange, round % 3 == 0 ? 64 : kFrames);
            break;
          case 2:
            module.dispatch(kProcessingSwitch, 0);
            break;
          default:
            module.dispatch(kProcessingSwitch, 1);
            break;
        }
      }
    };
    std::thread first(setUps, 0);
    std::thread second(setUps, 1);
    std::thread third(setUps, 2);
    std::thread writer([&module] {
      for (int i = 0; i < kWrites; ++i) module.setParameter(static_cast<float>(i % 101) / 100.0f);
    });
    first.join();
    second.join();
    third.join();
    writer.join();
    ASSERT_TRUE(audio.laterCallEnded());
    audio.finish();
    EXPECT_TRUE(audio.clean.load()) << "output that is not finite";
#ifdef _WIN32
    EXPECT_TRUE(heapsValid()) << "a block deleted twice, or written after it was deleted";
#endif

    // The instance goes on as a host that serialises its calls finds it: the
    // same samples as an instance that never saw another thread.
    module.prepare(44100.0f, kFrames);
    module.setParameter(0.25f);
    Instance reference(row);
    ASSERT_NE(reference.record, nullptr);
    reference.prepare(44100.0f, kFrames);
    reference.setParameter(0.25f);
    Call mine(false), theirs(false);
    for (int i = 0; i < 3; ++i) {
      mine.run(module.record);
      theirs.run(reference.record);
      EXPECT_EQ(mine.out[0], theirs.out[0]);
      EXPECT_EQ(mine.out[1], theirs.out[1]);
    }
  }
}

}  // namespace
