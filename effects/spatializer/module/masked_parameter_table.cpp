#include "effects/spatializer/module/masked_parameter_table.h"

#include "dsp/value_rule.h"

MaskedParameterTable::MaskedParameterTable(int32_t count)
    : RecordTable(count), changedMask(0), trackedMask(0) {}

void MaskedParameterTable::setValue(int32_t index, float value) {
  if (!inRange(index)) return;
  ParameterRecord& record = records[index];
  // Every write passes here (host, editor, program load, and setNormalized
  // after its conversion), taken by the value rule within the record's
  // range.
  if (!valuerule::takeFinite(value, record.minimum, record.maximum, value)) return;
  storeRecordValue(record.value, value);
  markChanged(index);
}

void MaskedParameterTable::clearChange(int32_t index) { changedMask.fetch_and(~bitOf(index)); }

void MaskedParameterTable::setData(int32_t index, const void*, int32_t, int32_t) {
  if (!inRange(index)) return;
  markChanged(index);
}

void MaskedParameterTable::readData(int32_t, void*, int32_t, int32_t) {}

void MaskedParameterTable::defineStorage(int32_t index, int32_t tracked, int32_t) {
  if (tracked != 0) {
    trackedMask.fetch_or(bitOf(index));
    changedMask.fetch_or(bitOf(index));
  }
}

// Or, not a store: a take running at the same time clears only its own bit.
void MaskedParameterTable::markAllChanged() { changedMask.fetch_or(trackedMask.load()); }

int32_t MaskedParameterTable::isChanged(int32_t index) {
  return inRange(index) && (changedMask.load() & bitOf(index)) != 0 ? 1 : 0;
}

namespace {

struct Definition {
  int32_t index;
  float value, minimum, maximum, step;
  const char* label;
  const char* name;
  int32_t kind, tracked, size;
};

// The third record stays undefined; nothing addresses it.
constexpr int32_t kCapacity = 3;
constexpr Definition kDefinitions[] = {
    // index                           value min   max   step  label name      kind tracked size
    {SpatializerParameters::kAmount, 1.0f, 0.0f, 1.0f, 0.0f, "", "Slider", 1, 1, 4},
    {SpatializerParameters::kData,   0.0f, 0.0f, 1.0f, 0.0f, "", "",       1, 1, 400},
};

}  // namespace

SpatializerParameters::SpatializerParameters() : MaskedParameterTable(kCapacity) {
  for (const Definition& d : kDefinitions) {
    define(d.index, d.value, d.minimum, d.maximum, d.step, d.label, d.name, d.kind, d.tracked,
           d.size);
  }
}
