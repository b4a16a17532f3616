#include "tests/support/module_under_test.h"

#include <vector>

#include "framework/opcodes.h"
#include "tests/support/module_loader.h"

ModuleUnderTest::ModuleUnderTest(PluginMain entry) {
  if (entry != nullptr) {
    create(entry, TestHost::callback);
  } else {
    error_ = "no main";
  }
}

#ifdef _WIN32
ModuleUnderTest::ModuleUnderTest(const std::string& moduleFile) {
  library_ = loadModuleLibrary(moduleFile);
  PluginMain entry = moduleMainOf(library_);
  if (entry != nullptr) {
    create(entry, TestHost::callback);
  } else {
    error_ = library_ == nullptr ? "cannot load " + moduleFile : "no main in " + moduleFile;
  }
}
#endif

ModuleUnderTest::~ModuleUnderTest() {
  close();
#ifdef _WIN32
  closeModuleLibrary(library_);
#endif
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

int32_t ModuleUnderTest::dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr,
                               float opt) {
  if (record_ == nullptr) return 0;
  return record_->dispatchEntry(record_, opcode, index, value, ptr, opt);
}

void ModuleUnderTest::setParameter(int32_t index, float value) {
  if (record_ != nullptr) record_->setParameterEntry(record_, index, value);
}

float ModuleUnderTest::getParameter(int32_t index) {
  return record_ != nullptr ? record_->getParameterEntry(record_, index) : 0.0f;
}

void ModuleUnderTest::processReplace(float** inputs, float** outputs, int32_t frames) {
  if (record_ != nullptr) record_->processReplaceEntry(record_, inputs, outputs, frames);
}

void ModuleUnderTest::processAccumulate(float** inputs, float** outputs, int32_t frames) {
  if (record_ != nullptr) record_->processAccumulateEntry(record_, inputs, outputs, frames);
}

std::string ModuleUnderTest::queryText(int32_t opcode, int32_t index, char fill, std::size_t size) {
  std::vector<char> buffer(size, fill);
  buffer[size - 1] = '\0';
  dispatch(opcode, index, 0, buffer.data());
  return std::string(buffer.data());
}

std::vector<uint8_t> ModuleUnderTest::savedState(bool preset) {
  void* data = nullptr;
  const int32_t size = dispatch(kStateSave, preset ? 1 : 0, 0, &data);
  if (size <= 0 || data == nullptr) return {};
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  return std::vector<uint8_t>(bytes, bytes + size);
}

void ModuleUnderTest::close() {
  if (record_ == nullptr) return;
  record_->dispatchEntry(record_, kCloseRequest, 0, 0, nullptr, 0.0f);
  record_ = nullptr;
}
