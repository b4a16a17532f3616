/*
 * Creates a module instance through its `main` and turns set-up steps into dispatch requests. A
 * failed creation leaves record_ null and the reason in error_, and later calls then do nothing,
 * as the base class checks the record.
 */
#include "tests/support/module_under_test.h"

#include "framework/opcodes.h"

ModuleUnderTest::ModuleUnderTest(PluginMain entry) {
  if (entry != nullptr) {
    create(entry, TestHost::callback);
  } else {
    error_ = "no main";
  }
}

void ModuleUnderTest::create(PluginMain entry, HostCallback host) {
  record_ = entry(host);
  if (record_ == nullptr) error_ = "main answered null";
}

// The rate travels in the float argument, whereas the block size goes in `value`.
void ModuleUnderTest::setSampleRate(float rate) { dispatch(kSampleRateChange, 0, 0, nullptr, rate); }

void ModuleUnderTest::setBlockSize(int32_t frames) { dispatch(kBlockSizeChange, 0, frames); }

void ModuleUnderTest::processingOn() { dispatch(kProcessingSwitch, 0, 1); }

void ModuleUnderTest::processingOff() { dispatch(kProcessingSwitch, 0, 0); }

void ModuleUnderTest::selectProgram(int32_t program) { dispatch(kSelectProgram, 0, program); }

void ModuleUnderTest::start(float rate, int32_t block) {
  // Rate and block size go first, so the module knows both when processing is switched on.
  setSampleRate(rate);
  setBlockSize(block);
  processingOn();
}

void ModuleUnderTest::processStereo(bool accumulate, float* inLeft, float* inRight,
                                    float* outLeft, float* outRight, int32_t frames) {
  // These pointer arrays live only for this call, so a module must not keep them.
  float* inputs[2] = {inLeft, inRight};
  float* outputs[2] = {outLeft, outRight};
  if (accumulate) {
    processAccumulate(inputs, outputs, frames);
  } else {
    processReplace(inputs, outputs, frames);
  }
}
