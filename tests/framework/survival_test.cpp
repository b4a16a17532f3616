// The three modules under hosts that do more than call them one request at a
// time: many loads and unloads in one process, the set-up requests sent from
// a second thread while the audio thread processes, and block sizes no
// buffer can have. Through the real DLLs, the way a host reaches them.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "framework/opcodes.h"
#include "tests/support/crash_exit.h"
#include "tests/support/module_loader.h"
#include "tests/support/module_under_test.h"
#include "tests/support/test_host.h"

namespace {

// A crash inside a module ends the program with a failing status, whatever
// the system's debugger would make of it.
const bool kCrashesFail = (endProgramOnCrash(), true);

const char* const kModules[] = {"ducker", "widener", "spatializer"};
constexpr int32_t kFrames = 512;

// The test host as it starts: version 2400, every pin connected (answer 0),
// nothing else. No test here reads the requests, so it keeps none.
const bool kQuietHost = (TestHost::current().setRecording(false), true);

// Four inputs and two outputs of noise-like material and their buffers.
struct Buffers {
  std::vector<std::vector<float>> in = std::vector<std::vector<float>>(4, std::vector<float>(kFrames));
  std::vector<std::vector<float>> out = std::vector<std::vector<float>>(2, std::vector<float>(kFrames));
  float* inputs[4];
  float* outputs[2];
  Buffers() {
    uint32_t state = 12345u;
    for (auto& channel : in) {
      for (float& x : channel) {
        state = state * 1664525u + 1013904223u;
        x = static_cast<float>(static_cast<int32_t>(state >> 8) - (1 << 23)) / static_cast<float>(1 << 25);
      }
    }
    for (int c = 0; c < 4; ++c) inputs[c] = in[c].data();
    for (int c = 0; c < 2; ++c) outputs[c] = out[c].data();
  }
  // One replacing call; false when an output sample is not finite.
  bool process(PluginRecord* record) {
    record->processReplaceEntry(record, inputs, outputs, kFrames);
    for (const auto& channel : out) {
      for (float x : channel) {
        if (!std::isfinite(x)) return false;
      }
    }
    return true;
  }
  float peak() const {
    float p = 0.0f;
    for (const auto& channel : out) {
      for (float x : channel) p = std::fmax(p, std::fabs(x));
    }
    return p;
  }
};

int32_t dispatch(PluginRecord* record, int32_t opcode, int32_t index = 0, int32_t value = 0, float opt = 0.0f) {
  return record->dispatchEntry(record, opcode, index, value, nullptr, opt);
}

void prepare(PluginRecord* record, float rate, int32_t block) {
  dispatch(record, kSampleRateChange, 0, 0, rate);
  dispatch(record, kBlockSizeChange, 0, block);
  dispatch(record, kProcessingSwitch, 0, 1);
}

// One loaded library with one effect of it; both go at the end of scope.
class Session : public ModuleUnderTest {
 public:
  explicit Session(const char* name) : ModuleUnderTest(distModulePath(name)) {}
};

long freeTlsSlots() {
  static DWORD taken[4096];
  long count = 0;
  while (count < 4096) {
    const DWORD slot = TlsAlloc();
    if (slot == TLS_OUT_OF_INDEXES) break;
    taken[count++] = slot;
  }
  for (long i = 0; i < count; ++i) TlsFree(taken[i]);
  return count;
}

// Bytes in the busy blocks of every heap of the process.
long heapBytesInUse() {
  HANDLE heaps[256];
  const DWORD count = GetProcessHeaps(256, heaps);
  long bytes = 0;
  for (DWORD h = 0; h < count && h < 256; ++h) {
    PROCESS_HEAP_ENTRY entry = {};
    HeapLock(heaps[h]);
    while (HeapWalk(heaps[h], &entry)) {
      if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) bytes += static_cast<long>(entry.cbData);
    }
    HeapUnlock(heaps[h]);
  }
  return bytes;
}

bool heapsValid() {
  HANDLE heaps[256];
  const DWORD count = GetProcessHeaps(256, heaps);
  for (DWORD h = 0; h < count && h < 256; ++h) {
    if (!HeapValidate(heaps[h], 0, nullptr)) return false;
  }
  return true;
}

// Well past the roughly 1,085 loads after which a module that keeps one
// thread-local slot per load leaves a host unable to load anything.
constexpr int kReloads = 1200;

TEST(ModuleSurvivalTest, EveryUnloadGivesBackWhatItsLoadTook) {
  Buffers buffers;
  for (const char* name : kModules) {
    SCOPED_TRACE(name);
    {
      // The loader's first-time work is done before anything is counted.
      Session first(name);
      ASSERT_NE(first.record(), nullptr);
    }
    const long slots = freeTlsSlots();
    const long heap = heapBytesInUse();
    for (int cycle = 0; cycle < kReloads; ++cycle) {
      Session session(name);
      ASSERT_NE(session.record(), nullptr) << "load " << cycle + 1;
      prepare(session.record(), 44100.0f, kFrames);
      ASSERT_TRUE(buffers.process(session.record()));
    }
    EXPECT_LE(slots - freeTlsSlots(), 2) << "thread-local slots kept over " << kReloads << " loads";
    EXPECT_LE(heapBytesInUse() - heap, 64 * 1024) << "heap bytes kept over " << kReloads << " loads";
  }
}

// The set-up requests a host may send from its user-interface thread.
void setUpRound(PluginRecord* record, long round) {
  const float rates[] = {44100.0f, 48000.0f, 96000.0f, 22050.0f};
  const int32_t sizes[] = {256, 512, 1024, 64, 4096};
  switch (round % 4) {
    case 0:
      dispatch(record, kProcessingSwitch, 0, 0);
      dispatch(record, kProcessingSwitch, 0, 1);
      break;
    case 1: dispatch(record, kSampleRateChange, 0, 0, rates[(round / 4) % 4]); break;
    case 2: dispatch(record, kBlockSizeChange, 0, sizes[(round / 4) % 5]); break;
    default:
      dispatch(record, kBlockSizeAndRateChange, 0, sizes[(round / 4 + 2) % 5], rates[(round / 4 + 1) % 4]);
      dispatch(record, kProcessingSwitch, 0, 0);
      dispatch(record, kProcessingSwitch, 0, 1);
      break;
  }
}

TEST(ModuleSurvivalTest, SetUpFromASecondThreadWhileTheAudioThreadProcesses) {
  // Seconds of overlap per module; longer where the two threads rarely ran
  // at the same time.
  constexpr auto kShortest = std::chrono::seconds(3);
  constexpr auto kLongest = std::chrono::seconds(60);
  constexpr long kRoundsAlongside = 2000;
  Buffers buffers;
  for (const char* name : kModules) {
    SCOPED_TRACE(name);
    Session session(name);
    PluginRecord* record = session.record();
    ASSERT_NE(record, nullptr);
    prepare(record, 44100.0f, kFrames);
    std::atomic<bool> stop{false};
    std::atomic<bool> processing{false};
    std::atomic<long> alongside{0};
    std::thread setUp([record, &stop, &processing, &alongside] {
      for (long round = 0; !stop.load(); ++round) {
        const bool during = processing.load();
        setUpRound(record, round);
        if (during && processing.load()) alongside.fetch_add(1);
      }
    });
    const auto began = std::chrono::steady_clock::now();
    bool clean = true;
    long calls = 0;
    processing.store(true);
    for (;;) {
      const auto elapsed = std::chrono::steady_clock::now() - began;
      if (elapsed >= kLongest || (elapsed >= kShortest && alongside.load() >= kRoundsAlongside)) break;
      clean = buffers.process(record) && clean;
      ++calls;
    }
    processing.store(false);
    stop.store(true);
    setUp.join();
    EXPECT_TRUE(clean) << "output that is not finite";
    EXPECT_GE(alongside.load(), 1) << calls << " calls, no set-up round alongside";
    EXPECT_TRUE(heapsValid());
    // The module goes on as a serialising host would find it.
    prepare(record, 44100.0f, kFrames);
    buffers.process(record);
    EXPECT_TRUE(buffers.process(record));
    EXPECT_GT(buffers.peak(), 0.0f);
  }
}

const int32_t kHugeSizes[] = {1 << 20, 1 << 28, 1 << 29, 0x7FFFFFFF};

TEST(ModuleSurvivalTest, BlockSizesBeyondMemoryGiveSilenceUntilAUsableSizeArrives) {
  Buffers buffers;
  for (const char* name : kModules) {
    Session session(name);
    PluginRecord* record = session.record();
    ASSERT_NE(record, nullptr);
    const bool sizedByBlock = std::string(name) != "ducker";
    for (const int32_t size : kHugeSizes) {
      for (bool withRate : {false, true}) {
        SCOPED_TRACE(std::string(name) + " block size " + std::to_string(size) +
                     (withRate ? " with the rate, then a resume" : " alone"));
        if (withRate) {
          dispatch(record, kBlockSizeAndRateChange, 0, size, 44100.0f);
          dispatch(record, kProcessingSwitch, 0, 0);
          dispatch(record, kProcessingSwitch, 0, 1);
        } else {
          dispatch(record, kBlockSizeChange, 0, size);
        }
        ASSERT_TRUE(buffers.process(record));
        // 2^29 frames and more cannot be had in a 32-bit process at all: a
        // block-size request, which always builds anew, leaves no block. (A
        // resume builds anew only where the module's start rule says so.)
        if (sizedByBlock && !withRate && size >= (1 << 29)) {
          EXPECT_EQ(buffers.peak(), 0.0f);
        }
        prepare(record, 44100.0f, kFrames);
        buffers.process(record);
        ASSERT_TRUE(buffers.process(record));
        EXPECT_GT(buffers.peak(), 0.0f) << "silent after a usable size arrived";
      }
    }
  }
}

}  // namespace
