// The module a module test is about, reached the way a host reaches it:
// through its `main` with the test host's callback, then through the
// record's entry points only. In the Windows build `main` is the real DLL's
// export (the module's build output, loaded by file name); natively the
// module's entry steps are linked into the test program and run exactly as
// the DLL's `main` runs them. add_module_test (cmake/Project.cmake) builds
// every module test this way; a program about several modules gives each
// instance the `main` it found itself.
#pragma once

#include <cstdint>
#include <string>

#include "framework/plugin_record.h"
#include "tests/support/host_calls.h"
#include "tests/support/hosted_module.h"
#include "tests/support/test_host.h"

// The `main` of the module under test, or null with `error` set ("cannot
// load FILE", "no main in FILE"). Defined per test program by
// add_module_test.
PluginMain moduleUnderTestMain(std::string& error);

// One instance of the module under test, closed through the dispatch entry
// when it goes.
class ModuleUnderTest : public HostedModule {
 public:
  // From the module's own `main`, with `host` as its host callback. (Here,
  // so that only programs that open their module this way need
  // moduleUnderTestMain.)
  explicit ModuleUnderTest(HostCallback host = TestHost::callback) {
    PluginMain entry = moduleUnderTestMain(error_);
    if (entry != nullptr) create(entry, host);
  }
  // From an entry a test already holds, with the test host; no record when
  // `entry` is null.
  explicit ModuleUnderTest(PluginMain entry);

  // Why there is no record ("main answered null" when `main` refused, "no
  // main" for a null entry).
  const std::string& error() const { return error_; }

  void setSampleRate(float rate);
  void setBlockSize(int32_t frames);
  void processingOn();
  void processingOff();
  // Set up for processing as a host does: rate, block size, processing on.
  void start(float rate = 44100.0f, int32_t block = 2048);
  void selectProgram(int32_t program);

  // One processing call on two channels, replacing or accumulating.
  void processStereo(bool accumulate, float* inLeft, float* inRight, float* outLeft,
                     float* outRight, int32_t frames);
  // The text a query writes into a host buffer of 256 bytes filled with '#'
  // (index for the parameter queries).
  std::string text(int32_t opcode, int32_t index = 0) { return queryText(opcode, index, '#', 256); }

 private:
  void create(PluginMain entry, HostCallback host);

  std::string error_;
};
