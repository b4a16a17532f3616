// The spatializer's robustness programs under the names they were written
// with: the shared module-under-test fixture and test host
// (tests/support/module_under_test.h) with the spatializer's own texts
// (a host buffer filled with 'x') and its processing call.
#pragma once

#include <cstdint>
#include <string>

#include "tests/support/module_under_test.h"

class ModuleInstance : public ModuleUnderTest {
 public:
  ModuleInstance() : error(ModuleUnderTest::error()) {}

  void process(bool accumulate, float* inLeft, float* inRight, float* outLeft, float* outRight,
               int32_t frames) {
    processStereo(accumulate, inLeft, inRight, outLeft, outRight, frames);
  }
  std::string text(int32_t opcode, int32_t index = 0) { return queryText(opcode, index, 'x', 256); }

  std::string error;
};
