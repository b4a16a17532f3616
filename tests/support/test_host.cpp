/*
 * Acts as the host for modules under test. The static callback passes each request to the one
 * current() host, which works out the answer from its table, the pin masks or the default, records
 * the request if recording is on, and runs the idle hook last. Answers, pins and the recording
 * switch are atomics, while the mutex guards only the list of calls.
 */
#include "tests/support/test_host.h"

#include "framework/opcodes.h"

TestHost::TestHost() {
  for (int32_t i = 0; i < kOpcodes; ++i) {
    answers_[i].store(0);
    answered_[i].store(false);
  }
  // Any non-zero version lets a module's `main` create its effect.
  answer(kHostVersion, 2400);
}

// Delegates first so that the arrays hold values before the assignment overwrites them.
TestHost::TestHost(const TestHost& other) : TestHost() { *this = other; }

TestHost& TestHost::operator=(const TestHost& other) {
  if (this == &other) return *this;
  for (int32_t i = 0; i < kOpcodes; ++i) {
    answers_[i].store(other.answers_[i].load());
    answered_[i].store(other.answered_[i].load());
  }
  defaultAnswer_.store(other.defaultAnswer_.load());
  inputs_.store(other.inputs_.load());
  outputs_.store(other.outputs_.load());
  recording_.store(other.recording_.load());
  // calls() releases the other host's lock before ours is taken, so the two are not held together
  // and cannot deadlock.
  std::vector<HostRequest> copied = other.calls();
  {
    std::lock_guard<std::mutex> guard(mutex_);
    calls_.swap(copied);
  }
  // The hook is neither atomic nor locked: assign or reset the host only while no other thread can
  // send an idle request.
  onIdle = other.onIdle;
  return *this;
}

TestHost& TestHost::current() {
  static TestHost host;
  return host;
}

TestHost& TestHost::fresh(bool recording) {
  TestHost& host = current();
  host.reset();
  // Must follow reset(), which switches recording back on.
  host.setRecording(recording);
  return host;
}

int32_t PLUGIN_CALL TestHost::callback(PluginRecord* record, int32_t opcode, int32_t index,
                                       int32_t value, void* ptr, float opt) {
  return current().handle(record, opcode, index, value, ptr, opt);
}

int32_t TestHost::handle(PluginRecord* record, int32_t opcode, int32_t index, int32_t value,
                         void* ptr, float opt) {
  const int32_t result = answerTo(opcode, index, value);
  if (recording_.load()) {
    std::lock_guard<std::mutex> guard(mutex_);
    calls_.push_back(HostRequest{record, opcode, index, value, ptr, opt, result});
  }
  // Runs after the lock is released, so the hook may itself read the calls or send requests. The
  // idle request is already recorded by then.
  if (opcode == kHostIdle && onIdle) onIdle();
  return result;
}

void TestHost::answer(int32_t opcode, int32_t value) {
  if (opcode < 0 || opcode >= kOpcodes) return;
  // The value is stored before the flag, so a thread that sees a first answer's flag also sees its
  // value.
  answers_[opcode].store(value);
  answered_[opcode].store(true);
}

void TestHost::clearAnswer(int32_t opcode) {
  if (opcode < 0 || opcode >= kOpcodes) return;
  answered_[opcode].store(false);
  answers_[opcode].store(0);
}

int32_t TestHost::answerTo(int32_t opcode, int32_t index, int32_t value) const {
  // The flag decides, not the value, so an explicit answer of 0 still overrides the pin rule and
  // the default.
  if (opcode >= 0 && opcode < kOpcodes && answered_[opcode].load()) return answers_[opcode].load();
  if (opcode == kPinConnection) {
    if (index < 0 || index >= 32) return 0;
    const uint32_t connected = value == 0 ? inputs_.load() : outputs_.load();
    // With two pins connected the mask is 3: index 1 finds a set bit and answers 0, index 2 finds
    // none and answers 1.
    return (connected >> index) & 1u ? 0 : 1;
  }
  return defaultAnswer_.load();
}

void TestHost::setPins(int32_t inputs, int32_t outputs) {
  auto firstPins = [](int32_t count) -> uint32_t {
    if (count <= 0) return 0u;
    // Shifting a 32-bit value by 32 is undefined, so a full mask is returned directly. Below that,
    // a count of 3 gives 8 - 1 = 7, pins 0 to 2.
    if (count >= 32) return ~0u;
    return (1u << count) - 1u;
  };
  inputs_.store(firstPins(inputs));
  outputs_.store(firstPins(outputs));
}

void TestHost::setUnconnectedPins(uint32_t inputs, uint32_t outputs) {
  // The masks store connected pins, hence the inversion: an argument of 2 leaves only pin 1
  // unconnected.
  inputs_.store(~inputs);
  outputs_.store(~outputs);
}

void TestHost::setPin(std::atomic<uint32_t>& mask, int32_t pin, bool connected) {
  if (pin < 0 || pin >= 32) return;
  const uint32_t bit = 1u << pin;
  if (connected) {
    // The atomic read-modify-write keeps changes that other threads make to other pins at the same
    // time.
    mask.fetch_or(bit);
  } else {
    mask.fetch_and(~bit);
  }
}

std::vector<HostRequest> TestHost::calls() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return calls_;
}

std::vector<HostRequest> TestHost::callsWithOpcode(int32_t opcode) const {
  std::vector<HostRequest> out;
  std::lock_guard<std::mutex> guard(mutex_);
  for (const HostRequest& c : calls_)
    if (c.opcode == opcode) out.push_back(c);
  return out;
}

std::size_t TestHost::callCount() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return calls_.size();
}

std::vector<HostRequest> TestHost::takeCalls() {
  std::vector<HostRequest> taken;
  std::lock_guard<std::mutex> guard(mutex_);
  // Taking and emptying under one lock loses no request, whereas calls() followed by clearCalls()
  // could drop one that arrives in between.
  taken.swap(calls_);
  return taken;
}

void TestHost::clearCalls() {
  std::lock_guard<std::mutex> guard(mutex_);
  calls_.clear();
}
