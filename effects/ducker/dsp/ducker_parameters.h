// The ducker's six parameters as one table: names, unit labels, physical
// ranges and the conversion from the host's normalized value. The effect
// shows and converts its parameters with it, and the LV2 build describes its
// control ports with it, so both always agree.
//
// Threads: constant data and plain functions, [any thread].
#pragma once

#include <cstdint>

#include "effects/ducker/dsp/ducker_program.h"

namespace duckerparameters {

enum class Display {
  kDecibels,      // the stored value in dB
  kMilliseconds,  // stored in seconds, shown in whole milliseconds
  kOnOff,         // a switch: "On" or "Off"
};

struct Definition {
  const char* name;
  const char* unit;  // the module's unit label
  Display display;
  // Physical values (program units: dB, seconds, 0 or 1) at normalized 0
  // and 1; the conversion is linear in between.
  double minimum;
  double maximum;
};

constexpr int32_t kCount = 6;

// Indexed by the parameter index (DuckerEffect::ParameterIndex).
constexpr Definition kDefinitions[kCount] = {
    {"Threshold", "dB", Display::kDecibels, -90.0, -20.0},
    {"Damping", "dB", Display::kDecibels, -60.0, 0.0},
    {"Fall time", "ms", Display::kMilliseconds, 0.0, 1.0},
    {"Rise time", "ms", Display::kMilliseconds, 0.0, 5.0},
    {"Hold time", "ms", Display::kMilliseconds, 0.0, 2.0},
    {"Mix mode", "", Display::kOnOff, 0.0, 1.0},
};

// Normalized v (0..1) to the physical value, in double precision:
// (maximum - minimum) * v + minimum, the minimum left out where it is 0, so
// the result is exactly 70 v - 90, 60 v - 60, v, 5 v and 2 v. Not for the
// switch.
inline double toPhysical(int32_t index, double v) {
  if (index < 0 || index >= kCount) return 0.0;
  const Definition& d = kDefinitions[index];
  const double scaled = (d.maximum - d.minimum) * v;
  return d.minimum == 0.0 ? scaled : scaled + d.minimum;
}

// The program's value of a parameter in program units (the switch as 0 or
// 1), and the default program's.
inline double programValue(const DuckerProgram& program, int32_t index) {
  switch (index) {
    case 0: return program.threshold;
    case 1: return program.damping;
    case 2: return program.fallTime;
    case 3: return program.riseTime;
    case 4: return program.holdTime;
    case 5: return program.mixMode ? 1.0 : 0.0;
    default: return 0.0;
  }
}

inline double defaultValue(int32_t index) { return programValue(DuckerProgram{}, index); }

}  // namespace duckerparameters
