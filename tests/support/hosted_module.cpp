/*
 * Turns host-style calls into calls through the plug-in record's function pointers, passing the
 * record itself as first argument. The text and state queries are built on dispatch, and close()
 * ends the instance by clearing record_, which the other methods test before they use it.
 */
#include "tests/support/hosted_module.h"

#include <vector>

#include "framework/opcodes.h"

int32_t HostedModule::dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr,
                               float opt) {
  if (record_ == nullptr) return 0;
  return record_->dispatchEntry(record_, opcode, index, value, ptr, opt);
}

void HostedModule::setParameter(int32_t index, float value) {
  if (record_ != nullptr) record_->setParameterEntry(record_, index, value);
}

float HostedModule::getParameter(int32_t index) {
  return record_ != nullptr ? record_->getParameterEntry(record_, index) : 0.0f;
}

void HostedModule::processReplace(float** inputs, float** outputs, int32_t frames) {
  if (record_ != nullptr) record_->processReplaceEntry(record_, inputs, outputs, frames);
}

void HostedModule::processAccumulate(float** inputs, float** outputs, int32_t frames) {
  if (record_ != nullptr) record_->processAccumulateEntry(record_, inputs, outputs, frames);
}

// `size` must be at least 1, because the last byte is written. If nothing answers, the fill comes
// back: '#' with size 256 gives 255 '#' characters.
std::string HostedModule::queryText(int32_t opcode, int32_t index, char fill, std::size_t size) {
  std::vector<char> buffer(size, fill);
  buffer[size - 1] = '\0';
  dispatch(opcode, index, 0, buffer.data());
  return std::string(buffer.data());
}

std::vector<uint8_t> HostedModule::savedState(bool preset) {
  void* data = nullptr;
  // The module stores the address of its own block in `data` and returns the block's length in
  // bytes.
  const int32_t size = dispatch(kStateSave, preset ? 1 : 0, 0, &data);
  if (size <= 0 || data == nullptr) return {};
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  return std::vector<uint8_t>(bytes, bytes + size);
}

void HostedModule::close() {
  if (record_ == nullptr) return;
  record_->dispatchEntry(record_, kCloseRequest, 0, 0, nullptr, 0.0f);
  // Cleared so that the destructor's close() does nothing after an explicit one.
  record_ = nullptr;
}
