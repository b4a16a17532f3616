// The widener's robustness program under the names it was written with: the
// shared test host and module-under-test fixture (tests/support) seen as
// the widener's own host (its pin table, `reset`) and module instance (its
// texts in a 64-byte host buffer filled with 'X').
#pragma once

#include <cstdint>
#include <string>

#include "tests/support/module_under_test.h"
#include "tests/widener/widener_buffers.h"

struct WidenerHost {
  // One pin of the shared host's table: assigning true connects it.
  struct Pin {
    bool input;
    int32_t index;
    Pin& operator=(bool connected) {
      if (input) {
        TestHost::current().setInputConnected(index, connected);
      } else {
        TestHost::current().setOutputConnected(index, connected);
      }
      return *this;
    }
  };
  struct Pins {
    bool input;
    Pin operator[](int32_t index) const { return Pin{input, index}; }
  };

  Pins inputConnected{true};
  Pins outputConnected{false};

  void reset() { TestHost::current().reset(); }
};

inline WidenerHost& widenerHost() {
  static WidenerHost host;
  return host;
}

inline PluginMain loadWidener(std::string& error) { return moduleUnderTestMain(error); }

class WidenerInstance : public ModuleUnderTest {
 public:
  explicit WidenerInstance(PluginMain entry) : ModuleUnderTest(entry) {}

  void start() { processingOn(); }
  void stop() { processingOff(); }
  void replace(float** in, float** out, int32_t frames) { processReplace(in, out, frames); }
  void accumulate(float** in, float** out, int32_t frames) { processAccumulate(in, out, frames); }
  std::string text(int32_t opcode, int32_t index = 0) { return queryText(opcode, index, 'X', 64); }
};
