// The one driver of a module in the test programs: one instance reached the
// way a host reaches it, through its `main` with the test host's callback,
// then through the record's entry points only. In the Windows build `main`
// is the real DLL's export (the module's build output, loaded by file name);
// natively the module's entry steps are linked into the test program and
// run exactly as the DLL's `main` runs them. add_module_test
// (cmake/Project.cmake) builds every module test this way; a program about
// several modules gives each instance the `main` it found itself, or (in
// the Windows build) the file of the DLL to load.
//
// The instance closes the effect (PluginOpcode 1) when it goes unless a
// test closed it before, then unloads a DLL it loaded itself. Every request
// without a record answers 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/plugin_record.h"
#include "tests/support/host_calls.h"
#include "tests/support/test_host.h"

// The `main` of the module under test, or null with `error` set ("cannot
// load FILE", "no main in FILE"). Defined per test program by
// add_module_test.
PluginMain moduleUnderTestMain(std::string& error);

class ModuleUnderTest {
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
#ifdef _WIN32
  // From the DLL at `moduleFile` (loadModuleLibrary: a Unix path works
  // too), with the test host; the library stays loaded while the instance
  // lives. No record when it does not load or has no `main`.
  explicit ModuleUnderTest(const std::string& moduleFile);
#endif
  ~ModuleUnderTest();
  ModuleUnderTest(const ModuleUnderTest&) = delete;
  ModuleUnderTest& operator=(const ModuleUnderTest&) = delete;

  PluginRecord* record() const { return record_; }
  // Why there is no record ("main answered null" when `main` refused, "no
  // main" for a null entry).
  const std::string& error() const { return error_; }
  // The DLL the instance loaded itself, or null.
  void* library() const { return library_; }

  // ---- the record's entry points
  int32_t dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0, void* ptr = nullptr,
                   float opt = 0.0f);
  void setParameter(int32_t index, float value);
  float getParameter(int32_t index);
  void processReplace(float** inputs, float** outputs, int32_t frames);
  void processAccumulate(float** inputs, float** outputs, int32_t frames);
  // Destroys the effect; the record is gone afterwards.
  void close();

  // ---- the requests a host makes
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
  // The text a query writes into a host buffer of `size` bytes that holds
  // `fill` everywhere but in its last byte, a terminator.
  std::string queryText(int32_t opcode, int32_t index, char fill, std::size_t size);
  // The text a query writes into a host buffer of 256 bytes filled with '#'
  // (index for the parameter queries).
  std::string text(int32_t opcode, int32_t index = 0) { return queryText(opcode, index, '#', 256); }
  // A copy of the state block the module hands over (PluginOpcode 23): its
  // bank, or with `preset` its current program; empty when it hands none.
  std::vector<uint8_t> savedState(bool preset);

 protected:
  PluginRecord* record_ = nullptr;

 private:
  void create(PluginMain entry, HostCallback host);

  std::string error_;
  void* library_ = nullptr;
};
