// One program of the ducker: the settings in physical units, as the effect
// stores them and the processor derives its coefficients from them. Their
// ranges are those of the parameter table (ducker_parameters.h).
#pragma once

#include <cstddef>

struct DuckerProgram {
  static constexpr std::size_t kNameSize = 35;  // bytes, terminator included

  float damping = -20.0f;    // dB: the gain while ducked
  float fallTime = 0.1f;     // seconds: unity to the floor
  float riseTime = 1.0f;     // seconds: the floor back to unity
  float holdTime = 0.5f;     // seconds: at the floor before a rise
  float threshold = -36.0f;  // dB: key level that starts ducking
  bool mixMode = false;     // add the key to the ducked programme
  char name[kNameSize] = "Init";
};
