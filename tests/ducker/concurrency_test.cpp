// Parameter, program and start requests from one thread while another
// processes, as a host's user-interface and audio threads do, and
// parameters from one thread while set-up requests and program changes come
// from a second one. The checks here catch a block processed with a mix of
// two settings and a parameter value that got lost; the sanitizers (and
// ThreadSanitizer in its own build) catch unguarded shared state.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "framework/opcodes.h"
#include "tests/support/module_under_test.h"
#include "tests/ducker/signal_buffers.h"

namespace {

bool waitFor(const std::atomic<int>& counter, int atLeast) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (counter.load() < atLeast) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(DuckerConcurrency, ChangesFromAnotherThreadWhileTheAudioThreadProcesses) {
  TestHost::current().reset();
  ModuleUnderTest plugin;
  ASSERT_NE(plugin.record(), nullptr) << plugin.error();
  plugin.start();

  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0};
  std::atomic<int> mixedBlocks{0};
  std::atomic<int> badSamples{0};

  // Left: programme 0 and a key of 0.5 or 0, so the left output is the key
  // or 0 for a whole block, depending on the mix mode that block ran with.
  // Right: programme 1 and no key, so the right output is the gain, which
  // stays between the lowest floor (-60 dB) and unity.
  std::thread audio([&] {
    const int32_t frames = 256;
    ChannelBuffer in[4] = {ChannelBuffer(frames, 0.0f), ChannelBuffer(frames, 1.0f),
                           ChannelBuffer(frames, 0.5f), ChannelBuffer(frames, 0.0f)};
    ChannelBuffer out[2] = {ChannelBuffer(frames), ChannelBuffer(frames)};
    float* inputs[4] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    for (int n = 0; !stop.load() || n < 100; ++n) {
      const float key = (n / 40) % 2 == 0 ? 0.5f : 0.0f;
      in[2].reset(frames, key);
      out[0].reset(frames, markerNaN());
      out[1].reset(frames, markerNaN());
      plugin.processReplace(inputs, outputs, frames);
      const float first = out[0][0];
      if (!(first == 0.0f || first == key)) badSamples.fetch_add(1);
      for (int32_t i = 0; i < frames; ++i) {
        if (!sameBits(out[0][i], first)) {
          mixedBlocks.fetch_add(1);
          break;
        }
      }
      for (int32_t i = 0; i < frames; ++i) {
        const float gain = out[1][i];
        if (!(gain >= 0.000999f && gain <= 1.0f)) badSamples.fetch_add(1);
      }
      if (!out[0].guardIntact() || !out[1].guardIntact()) badSamples.fetch_add(1);
      blocks.fetch_add(1);
    }
  });

  ASSERT_TRUE(waitFor(blocks, 1));
  TestSignal signal(99);
  char text[256];
  for (int i = 0; i < 20000; ++i) {
    const int32_t index = i % 6;
    plugin.setParameter(index, signal.next(0.0f, 1.0f));
    plugin.getParameter(index);
    plugin.dispatch(kQueryParameterText, index, 0, text);
    if (i % 7 == 0) plugin.selectProgram(static_cast<int32_t>(signal.next(0.0f, 16.0f)));
    if (i % 13 == 0) {
      std::string name = "Program " + std::to_string(i);
      plugin.dispatch(kRenameProgram, 0, 0, &name[0]);
      plugin.dispatch(kQueryProgramName, 0, 0, text);
    }
    if (i % 101 == 0) plugin.dispatch(kProcessingSwitch, 0, 1);
  }
  const int processedWhileChanging = blocks.load();
  stop.store(true);
  audio.join();

  EXPECT_GT(processedWhileChanging, 1);
  EXPECT_EQ(mixedBlocks.load(), 0);
  EXPECT_EQ(badSamples.load(), 0);
}

bool waitFor(const std::atomic<bool>& flag) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!flag.load()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// Four channels of `frames` each for one stereo-key processing call:
// programme left a constant, programme right a signal, key left and right
// the key.
struct FourInTwoOut {
  explicit FourInTwoOut(int32_t frames)
      : in{ChannelBuffer(frames, 0.25f), ChannelBuffer(frames), ChannelBuffer(frames),
           ChannelBuffer(frames)},
        out{ChannelBuffer(frames), ChannelBuffer(frames)} {}
  void fill(float key, TestSignal& signal) {
    for (int32_t i = 0; i < in[1].frames(); ++i) in[1][i] = signal.next(-1.0f, 1.0f);
    in[2].reset(in[2].frames(), key);
    in[3].reset(in[3].frames(), key);
    out[0].reset(out[0].frames(), markerNaN());
    out[1].reset(out[1].frames(), markerNaN());
  }
  void process(ModuleUnderTest& plugin) {
    float* inputs[4] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    plugin.processReplace(inputs, outputs, in[0].frames());
  }
  ChannelBuffer in[4];
  ChannelBuffer out[2];
};

// One thread writes and reads parameters (with their texts, the program's
// name and number, and now and then a program change) while a second sends
// sample rates, block sizes, starts, program changes and names, and a third
// processes. First both change everything; then, once the second has made
// the last program change, the first writes a last value to each parameter
// while the second goes on starting processing. Afterwards every parameter
// answers its last value, and processing follows it: once the envelope has
// come back to rest, the module ducks a key exactly as one that was given
// those values in order.
TEST(DuckerConcurrency, ParametersFromOneThreadWhileAnotherSetsUpAndChangesPrograms) {
  TestHost::fresh(false);
  ModuleUnderTest plugin;
  ASSERT_NE(plugin.record(), nullptr) << plugin.error();
  plugin.start(44100.0f, 256);

  const int32_t kLastProgram = 11;
  const float kLastValues[6] = {0.35f, 0.5f, 0.05f, 0.08f, 0.05f, 1.0f};
  const int32_t frames = 256;

  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0};
  std::atomic<int> badBlocks{0};
  std::atomic<int> setUps{0};
  std::atomic<bool> firstPartDone{false};
  std::atomic<bool> lastProgramChosen{false};
  std::atomic<bool> lastValuesWritten{false};
  std::atomic<bool> parameterThreadLate{false};

  std::thread audio([&] {
    FourInTwoOut buffers(frames);
    TestSignal signal(5);
    for (int n = 0; !stop.load(); ++n) {
      buffers.fill((n / 20) % 2 == 0 ? 0.5f : 0.0f, signal);
      buffers.process(plugin);
      for (int k = 0; k < 2; ++k) {
        bool bad = !buffers.out[k].guardIntact();
        for (int32_t i = 0; i < frames; ++i) bad = bad || !std::isfinite(buffers.out[k][i]);
        if (bad) badBlocks.fetch_add(1);
      }
      blocks.fetch_add(1);
    }
  });

  std::thread parameters([&] {
    TestSignal signal(17);
    char text[256];
    if (!waitFor(setUps, 1)) parameterThreadLate.store(true);
    for (int i = 0; i < 6000; ++i) {
      const int32_t index = i % 6;
      plugin.setParameter(index, signal.next(0.0f, 1.0f));
      plugin.getParameter(index);
      plugin.dispatch(kQueryParameterText, index, 0, text);
      if (i % 5 == 0) plugin.dispatch(kQueryProgramName, 0, 0, text);
      if (i % 3 == 0) plugin.dispatch(kQueryProgram);
      // A host's user interface changes programs too.
      if (i % 97 == 0) plugin.selectProgram(i % 16);
    }
    firstPartDone.store(true);
    if (!waitFor(lastProgramChosen)) parameterThreadLate.store(true);
    // Some rounds of other values, the last one of the values to keep.
    for (int round = 0; round < 50; ++round) {
      for (int32_t index = 0; index < 6; ++index) {
        plugin.setParameter(index, round == 49 ? kLastValues[index] : signal.next(0.0f, 1.0f));
        plugin.dispatch(kQueryParameterText, index, 0, text);
      }
    }
    lastValuesWritten.store(true);
  });

  std::thread setUp([&] {
    // Until the parameter thread is through its first part; bounded for
    // one that never gets there.
    for (int i = 0; i < 10000000 && !firstPartDone.load(); ++i) {
      plugin.setSampleRate(i % 2 == 0 ? 48000.0f : 44100.0f);
      plugin.setBlockSize(i % 3 == 0 ? 64 : 256);
      plugin.processingOff();
      plugin.processingOn();
      plugin.selectProgram(i % 16);
      if (i % 4 == 0) {
        std::string name = "Set-up " + std::to_string(i);
        plugin.dispatch(kRenameProgram, 0, 0, &name[0]);
      }
      setUps.fetch_add(1);
    }
    plugin.setSampleRate(44100.0f);
    plugin.processingOn();
    plugin.selectProgram(kLastProgram);
    lastProgramChosen.store(true);
    // Starts, with the current program, until the last values are written;
    // bounded for a parameter thread that never gets there.
    for (int i = 0; i < 10000000 && !lastValuesWritten.load(); ++i) {
      plugin.processingOff();
      plugin.processingOn();
      setUps.fetch_add(1);
    }
  });

  parameters.join();
  setUp.join();
  const int processedWhileChanging = blocks.load();
  stop.store(true);
  audio.join();

  ASSERT_FALSE(parameterThreadLate.load());
  ASSERT_TRUE(lastValuesWritten.load()) << "the set-up thread stopped before the last values";
  EXPECT_GT(processedWhileChanging, 1);
  EXPECT_EQ(badBlocks.load(), 0);

  // The same values given to a module in order, one request at a time.
  ModuleUnderTest reference;
  ASSERT_NE(reference.record(), nullptr) << reference.error();
  reference.start(44100.0f, 256);
  for (int32_t index = 0; index < 6; ++index) reference.setParameter(index, kLastValues[index]);

  EXPECT_EQ(plugin.dispatch(kQueryProgram), kLastProgram);
  for (int32_t index = 0; index < 6; ++index) {
    EXPECT_TRUE(sameBits(plugin.getParameter(index), reference.getParameter(index)))
        << "parameter " << index << ": " << plugin.getParameter(index) << ", written "
        << reference.getParameter(index);
    EXPECT_EQ(plugin.text(kQueryParameterText, index), reference.text(kQueryParameterText, index))
        << "parameter " << index;
  }

  // No start after the threads: the module processes with the settings its
  // last parameter write (or set-up) left. Twelve seconds without a key
  // bring any envelope back to rest (level exactly 0, gain 1, open, no
  // hold), where a start leaves it; then a key of 1.5 s and 3 s without
  // one run the fall, the floor, the hold and the rise of those settings.
  FourInTwoOut tested(frames);
  FourInTwoOut expected(frames);
  TestSignal testedSignal(23);
  TestSignal expectedSignal(23);
  const int restBlocks = 12 * 44100 / frames;
  const int keyBlocks = 3 * 44100 / 2 / frames;
  const int releaseBlocks = 3 * 44100 / frames;
  int differentSamples = 0;
  int firstDifferentBlock = -1;
  for (int n = 0; n < restBlocks + keyBlocks + releaseBlocks; ++n) {
    const float key = n >= restBlocks && n < restBlocks + keyBlocks ? 0.5f : 0.0f;
    tested.fill(key, testedSignal);
    expected.fill(key, expectedSignal);
    tested.process(plugin);
    expected.process(reference);
    if (n < restBlocks) continue;
    for (int k = 0; k < 2; ++k) {
      for (int32_t i = 0; i < frames; ++i) {
        if (!sameBits(tested.out[k][i], expected.out[k][i])) {
          ++differentSamples;
          if (firstDifferentBlock < 0) firstDifferentBlock = n - restBlocks;
        }
      }
    }
  }
  EXPECT_EQ(differentSamples, 0) << "first in block " << firstDifferentBlock
                                 << " after the rest";
}

}  // namespace
