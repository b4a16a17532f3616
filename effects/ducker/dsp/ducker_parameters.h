// The ducker's six parameters as one table: names, unit labels, physical
// ranges, the program field each one sets, and the conversions between the
// host's normalized value and the physical one. The effect shows, converts
// and stores its parameters with it, the LV2 plug-in fills its program with
// it and the LV2 build describes its control ports with it, so all of them
// always agree.
//
// Threads: constant data and plain functions, [any thread].
#pragma once

#include <cmath>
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
  // The program's field of a value parameter; none for the switch
  // (DuckerProgram::mixMode, a bool).
  float DuckerProgram::*field;
};

constexpr int32_t kCount = 6;
constexpr int32_t kMixMode = 5;  // the switch

// Indexed by the parameter index (DuckerEffect::ParameterIndex).
constexpr Definition kDefinitions[kCount] = {
    {"Threshold", "dB", Display::kDecibels, -90.0, -20.0, &DuckerProgram::threshold},
    {"Damping", "dB", Display::kDecibels, -60.0, 0.0, &DuckerProgram::damping},
    {"Fall time", "ms", Display::kMilliseconds, 0.0, 1.0, &DuckerProgram::fallTime},
    {"Rise time", "ms", Display::kMilliseconds, 0.0, 5.0, &DuckerProgram::riseTime},
    {"Hold time", "ms", Display::kMilliseconds, 0.0, 2.0, &DuckerProgram::holdTime},
    {"Mix mode", "", Display::kOnOff, 0.0, 1.0, nullptr},
};

inline double clampUnit(double value) {
  if (value < 0.0) return 0.0;
  if (value > 1.0) return 1.0;
  return value;
}

// Halves away from zero.
inline double roundHalfAway(double value) {
  return value >= 0.0 ? std::floor(value + 0.5) : std::ceil(value - 0.5);
}

// Normalized v (0..1) to the physical value, in double precision:
// (maximum - minimum) * v + minimum, the minimum left out where it is 0.
// Not for the switch.
inline double toPhysical(int32_t index, double v) {
  if (index < 0 || index >= kCount) return 0.0;
  const Definition& d = kDefinitions[index];
  const double scaled = (d.maximum - d.minimum) * v;
  return d.minimum == 0.0 ? scaled : scaled + d.minimum;
}

// The physical value x back to normalized, in double precision and held
// within 0..1: (x - minimum) / (maximum - minimum), and where the minimum is
// 0, x times the reciprocal of the maximum. Not for the switch.
inline double toNormalized(int32_t index, double x) {
  if (index < 0 || index >= kCount) return 0.0;
  const Definition& d = kDefinitions[index];
  if (d.minimum == 0.0) return clampUnit(x * (1.0 / d.maximum));
  return clampUnit((x - d.minimum) / (d.maximum - d.minimum));
}

// The module's rule for its normalized switch: on when the value rounds
// (halves away from zero) to anything but 0, so from 0.5 within 0..1.
inline bool mixModeFromNormalized(float value) {
  return roundHalfAway(static_cast<double>(value)) != 0.0;
}

// The program's field of a value parameter (none for the switch or an index
// out of range).
inline const float* fieldOf(const DuckerProgram& program, int32_t index) {
  if (index < 0 || index >= kCount || kDefinitions[index].field == nullptr) return nullptr;
  return &(program.*kDefinitions[index].field);
}
inline float* fieldOf(DuckerProgram& program, int32_t index) {
  if (index < 0 || index >= kCount || kDefinitions[index].field == nullptr) return nullptr;
  return &(program.*kDefinitions[index].field);
}

// The program's value of a parameter in program units (the switch as 0 or
// 1), and the default program's.
inline double programValue(const DuckerProgram& program, int32_t index) {
  if (index == kMixMode) return program.mixMode ? 1.0 : 0.0;
  const float* field = fieldOf(program, index);
  return field != nullptr ? static_cast<double>(*field) : 0.0;
}

inline double defaultValue(int32_t index) { return programValue(DuckerProgram{}, index); }

}  // namespace duckerparameters
