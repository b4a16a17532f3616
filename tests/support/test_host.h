// The one test host of the test programs: the host callback a module (or an
// effect made directly) calls, answering from a table the test sets and
// recording every request. The callback carries no pointer to a host of its
// own, so it always talks to `TestHost::current()`; a test resets that with
// `current() = TestHost()` or `reset()`.
//
// Answers: an answer set for an opcode wins; otherwise a pin query
// (HostOpcode 4, index = pin, value 0 input / 1 output) answers 0 for a
// connected pin and 1 for an unconnected one (pins outside 0..31 count as
// connected); every other request answers the default, 0 unless changed.
// A fresh host answers the version (HostOpcode 1) with 2400 and reports every
// pin connected.
//
// Threads: answers and pins are atomics, the record is kept under a lock, so
// any thread may call the callback while a test thread reads the record.
// With recording off the callback neither allocates nor locks: the mode the
// real-time and allocation-counting tests use while processing runs.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "framework/plugin_record.h"
#include "plughost/core/host_request.h"

class TestHost {
 public:
  TestHost();
  // Copies the answers, the pins, the recording mode and the record (the
  // idle hook too), so `current() = TestHost()` starts afresh.
  TestHost(const TestHost& other);
  TestHost& operator=(const TestHost& other);

  // The host every callback reaches.
  static TestHost& current();
  // [any thread] The HostCallback to give a module's `main` or an effect.
  static int32_t PLUGIN_CALL callback(PluginRecord* record, int32_t opcode, int32_t index,
                                      int32_t value, void* ptr, float opt);

  // Back to a fresh host's answers, pins and an empty record.
  void reset() { *this = TestHost(); }
  // `current()` reset, keeping a record of the requests or not.
  static TestHost& fresh(bool recording = true);

  // ---- answers
  // The answer to every request with `opcode` (pin queries included).
  void answer(int32_t opcode, int32_t value);
  // The request goes back to the pin rule or the default answer.
  void clearAnswer(int32_t opcode);
  // What requests without an answer of their own (and no pin query) get.
  void setDefaultAnswer(int32_t value) { defaultAnswer_.store(value); }
  // What the host answers to a request, as the callback does (not recorded).
  int32_t answerTo(int32_t opcode, int32_t index, int32_t value) const;

  // ---- pins
  // The first `inputs` input pins and `outputs` output pins connected,
  // every later one of 0..31 not.
  void setPins(int32_t inputs, int32_t outputs);
  void setInputConnected(int32_t pin, bool connected) { setPin(inputs_, pin, connected); }
  void setOutputConnected(int32_t pin, bool connected) { setPin(outputs_, pin, connected); }
  // Pins reported unconnected as bit masks (bit n: pin n); all others connected.
  void setUnconnectedPins(uint32_t inputs, uint32_t outputs);

  // ---- the record
  // Off: requests are answered but not kept, and the callback takes no lock.
  void setRecording(bool on) { recording_.store(on); }
  std::vector<HostRequest> calls() const;
  std::vector<HostRequest> callsWithOpcode(int32_t opcode) const;
  std::size_t callCount() const;
  // The calls so far; the record is empty afterwards.
  std::vector<HostRequest> takeCalls();
  void clearCalls();

  // Run on every idle request (HostOpcode 3), on the caller's thread, with
  // no lock held: the editors send it from inside their mouse loops.
  std::function<void()> onIdle;

 private:
  static constexpr int32_t kOpcodes = 64;  // host opcodes the table holds

  static void setPin(std::atomic<uint32_t>& mask, int32_t pin, bool connected);
  int32_t handle(PluginRecord* record, int32_t opcode, int32_t index, int32_t value, void* ptr,
                 float opt);

  std::atomic<int32_t> answers_[kOpcodes];
  std::atomic<bool> answered_[kOpcodes];
  std::atomic<int32_t> defaultAnswer_{0};
  std::atomic<uint32_t> inputs_{~0u};   // connected pins, bit n: pin n
  std::atomic<uint32_t> outputs_{~0u};
  std::atomic<bool> recording_{true};
  mutable std::mutex mutex_;
  std::vector<HostRequest> calls_;
};
