// A control value handed from whatever thread sets parameters to the
// interface thread, which alone creates, moves and destroys controls.
//
// The setting thread posts the value; the interface thread takes the latest
// one at its next idle pass and moves the controls itself. Lock-free, so the
// host may post from its audio thread. A value posted while a take runs is
// taken either by that take or by the next one, so the last value posted is
// always the one the controls end with.
//
// [any thread] post; [ui thread] take and discard.
#pragma once

#include <atomic>

class PostedValue {
 public:
  void post(float value) {
    value_.store(value);
    posted_.store(true);
  }

  // True, with the latest value, when one was posted since the last take or
  // discard.
  bool take(float& value) {
    if (!posted_.exchange(false)) return false;
    value = value_.load();
    return true;
  }

  // Forgets a posted value that has not been taken (the caller reads the
  // value from where the poster stored it first).
  void discard() { posted_.store(false); }

 private:
  std::atomic<float> value_{0.0f};
  std::atomic<bool> posted_{false};
};
