// The fixture of the widener's tests through `main` and its record: a fresh
// test host and the widener's `main` for every case (ModuleEntryTest),
// instances as `main` leaves them or set up with input 1 connected or not,
// and the state blocks going out and in.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/opcodes.h"
#include "tests/support/module_entry_test.h"

class WidenerModuleFixture : public ModuleEntryTest {
 protected:
  // An instance as `main` leaves it.
  std::unique_ptr<ModuleUnderTest> open() {
    auto module = std::make_unique<ModuleUnderTest>(entry);
    EXPECT_NE(module->record(), nullptr);
    return module;
  }
  // An instance with input 1 connected unless `mono`, told `rate` and
  // `blockSize`.
  std::unique_ptr<ModuleUnderTest> open(bool mono, float rate = 44100.0f,
                                        int32_t blockSize = 512) {
    TestHost::current().setInputConnected(1, !mono);
    auto module = open();
    module->setSampleRate(rate);
    module->setBlockSize(blockSize);
    return module;
  }

  // The state block the module hands over, copied.
  std::vector<uint8_t> save(ModuleUnderTest& module, bool preset) {
    return module.savedState(preset);
  }

  int32_t load(ModuleUnderTest& module, std::vector<uint8_t> block, bool preset) {
    return module.dispatch(kStateLoad, preset ? 1 : 0, static_cast<int32_t>(block.size()),
                           block.data());
  }
};
