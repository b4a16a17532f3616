// Parameter, program and start requests from one thread while another
// processes, as a host's user-interface and audio threads do. The checks
// here catch a block processed with a mix of two settings; the sanitizers
// (and ThreadSanitizer in its own build) catch unguarded shared state.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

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

}  // namespace
