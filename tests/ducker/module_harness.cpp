/*
 * Keeps one shared host object that logs the requests a module makes and answers them from
 * settable fields, and opens a module instance against it. The callback logs each request under
 * the mutex before choosing an answer, so opcodes answered with the default 0 are logged too.
 * Tests set the answers first, then collect the log.
 */
#include "tests/ducker/module_harness.h"

void TestHost::reset() {
  std::lock_guard<std::mutex> guard(mutex);
  requests.clear();
  versionAnswer = 2400;
  unconnectedInputs = 0;
  unconnectedOutputs = 0;
  sampleRateAnswer = 0.0f;
}

std::vector<HostRequest> TestHost::taken() {
  std::lock_guard<std::mutex> guard(mutex);
  std::vector<HostRequest> result;
  // Swapping under the lock hands over the log and empties it in one step, so a request from
  // another thread lands in this batch or the next.
  result.swap(requests);
  return result;
}

TestHost& testHost() {
  static TestHost host;
  return host;
}

int32_t PLUGIN_CALL testHostCallback(PluginRecord* record, int32_t opcode, int32_t index,
                                     int32_t value, void* ptr, float opt) {
  TestHost& host = testHost();
  std::lock_guard<std::mutex> guard(host.mutex);
  host.requests.push_back(HostRequest{record, opcode, index, value, ptr, opt});
  switch (opcode) {
    case kHostVersion:
      return host.versionAnswer;
    case kPinConnection: {
      const uint32_t mask = value == 0 ? host.unconnectedInputs : host.unconnectedOutputs;
      // The range check keeps the shift inside the 32-bit mask; a mask of 8 answers 1 for pin 3
      // alone.
      return index >= 0 && index < 32 && (mask & (1u << index)) != 0 ? 1 : 0;
    }
    case kSampleRateRequest:
      return static_cast<int32_t>(host.sampleRateAnswer);
    default:
      return 0;
  }
}

#ifdef _WIN32
// The module is the one this build made: effects/ducker/ beside tests/.
PluginMain duckerMain(std::string& error) {
  return loadModuleMain(testProgramDirectory() + "..\\..\\effects\\ducker\\ducker.dll", error);
}
#else
PluginMain duckerMain(std::string&) { return linkedModuleMain(); }
#endif

Plugin::Plugin(HostCallback host) {
  PluginMain entry = duckerMain(error_);
  if (entry == nullptr) return;
  record_ = entry(host);
  if (record_ == nullptr) error_ = "main answered null";
}

void Plugin::start(float rate, int32_t block) {
  dispatch(kSampleRateChange, 0, 0, nullptr, rate);
  dispatch(kBlockSizeChange, 0, block);
  dispatch(kProcessingSwitch, 0, 1);
}
