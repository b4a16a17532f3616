// One record of an editor module's parameter table, and its conversions
// between the plain value (the record's own units) and the normalized 0..1
// value the host sees. Both editor modules' tables hold these records; each
// states its ranges once, as a ParameterRange, and everything that needs a
// range (the table, the processing block, the editor) reads it from there.
//
// Plain functions of their arguments, safe on every thread; nothing
// allocates.
#pragma once

#include <cmath>
#include <cstdint>

// A plain range: minimum at normalized 0, maximum at 1, and the step between
// plain values (0 = continuous).
struct ParameterRange {
  float minimum;
  float maximum;
  float step;

  // 1 / (maximum - minimum), in single precision as the record keeps it.
  constexpr float scale() const { return 1.0f / (maximum - minimum); }
  // (maximum - minimum) / step for a stepped range, else 0.
  constexpr float stepCount() const { return step > 0.0f ? (maximum - minimum) / step : 0.0f; }
};

// Plain value -> normalized, (v - minimum) x scale in double precision; the
// callers round.
inline double normalizedFromPlain(double v, float minimum, float scale) {
  return (v - static_cast<double>(minimum)) * static_cast<double>(scale);
}

struct ParameterRecord {
  float value;
  float defaultValue;  // kept from the definition
  float minimum;       // plain value at normalized 0
  float maximum;       // plain value at normalized 1
  float step;          // 0 = continuous
  float scale;         // 1 / (maximum - minimum), single precision
  float stepCount;     // (maximum - minimum) / step for a stepped record, else 0
  char label[16];
  char name[32];
  int32_t kind;
  int32_t size;  // 4: a value parameter; anything else: data of that many bytes

  // The value and its default, the range and the step, with the scale and
  // the step count that follow from them.
  void setRange(float initial, const ParameterRange& range) {
    value = initial;
    defaultValue = initial;
    minimum = range.minimum;
    maximum = range.maximum;
    step = range.step;
    scale = range.scale();
    stepCount = range.stepCount();
  }

  // Plain value <-> normalized, in double precision; callers round. A
  // stepped record rounds halves up to the next step; x is not clamped.
  double toNormalized(double v) const { return normalizedFromPlain(v, minimum, scale); }
  double fromNormalized(double x) const {
    if (stepCount > 0.0f) {
      return std::floor(x * static_cast<double>(stepCount) + 0.5) * static_cast<double>(step) +
             static_cast<double>(minimum);
    }
    return static_cast<double>(minimum) +
           (static_cast<double>(maximum) - static_cast<double>(minimum)) * x;
  }
};
