// One program of the ducker: the settings in physical units, as the effect
// stores them and the processor derives its coefficients from them.
#pragma once

#include <cstddef>

struct DuckerProgram {
  static constexpr std::size_t kNameSize = 35;  // bytes, terminator included

  float damping = -20.0f;   // dB, -60 to 0: the gain while ducked
  float fallTime = 0.1f;    // seconds, 0 to 1: unity to the floor
  float riseTime = 1.0f;    // seconds, 0 to 5: the floor back to unity
  float holdTime = 0.5f;    // seconds, 0 to 2: at the floor before a rise
  float threshold = -36.0f;  // dB, -90 to -20: key level that starts ducking
  bool mixMode = false;     // add the key to the ducked programme
  char name[kNameSize] = "Init";
};
