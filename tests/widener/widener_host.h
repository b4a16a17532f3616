// A small host for the widener tests: reaches the module through `main` and
// its record only (the real dist/widener.dll under Wine in the Windows
// build, the same entry steps linked in natively) and answers the module's
// requests from a table that a test can change: pins connected or not.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/plugin_record.h"
#include "tests/support/host_calls.h"
#include "tests/support/hosted_module.h"
#include "tests/support/module_loader.h"

struct WidenerHost {
  // Answers to HostOpcode 4 (pin connection): 0 means connected.
  bool inputConnected[2] = {true, true};
  bool outputConnected[2] = {true, true};
  // Every request the module made.
  std::vector<HostRequest> calls;

  void reset() {
    *this = WidenerHost();
  }
};

WidenerHost& widenerHost();
int32_t PLUGIN_CALL widenerHostCallback(PluginRecord* record, int32_t opcode, int32_t index,
                                        int32_t value, void* ptr, float opt);

// The module's entry function, or null with `error` set.
PluginMain loadWidener(std::string& error);

// One open module instance with the requests a test needs.
class WidenerInstance : public HostedModule {
 public:
  explicit WidenerInstance(PluginMain entry) : HostedModule(entry(widenerHostCallback)) {}

  void setSampleRate(float rate) { dispatch(10, 0, 0, nullptr, rate); }
  void setBlockSize(int32_t frames) { dispatch(11, 0, frames); }
  void start() { dispatch(12, 0, 1); }
  void stop() { dispatch(12, 0, 0); }
  void replace(float** in, float** out, int32_t frames) { processReplace(in, out, frames); }
  void accumulate(float** in, float** out, int32_t frames) { processAccumulate(in, out, frames); }
  std::string text(int32_t opcode, int32_t index = 0) { return queryText(opcode, index, 'X', 64); }
};

// A stereo buffer pair with guard zones: NaN markers before and after the
// frames show a write outside them.
struct StereoBuffer {
  explicit StereoBuffer(int32_t frames, float fill = 0.0f);
  float* channel(int c) { return &data[c][kGuard]; }
  float** pointers() {
    ptr[0] = channel(0);
    ptr[1] = channel(1);
    return ptr;
  }
  bool guardsIntact() const;
  std::vector<float> samples(int c) const {
    return std::vector<float>(data[c].begin() + kGuard, data[c].end() - kGuard);
  }

  static constexpr int32_t kGuard = 16;
  int32_t frames;
  std::vector<float> data[2];
  float* ptr[2];
};

// Runs `input` through the module in calls of `callFrames` (replacing, or
// accumulating onto the given prefill) and returns both output channels.
void render(WidenerInstance& module, const std::vector<float>& left,
            const std::vector<float>& right, int32_t callFrames, bool accumulate,
            std::vector<float>& outLeft, std::vector<float>& outRight, float prefill = 0.0f);
