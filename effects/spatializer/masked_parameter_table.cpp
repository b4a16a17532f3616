#include "masked_parameter_table.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

// Copies at most 15 characters and always terminates, so a short source is
// never read past its end and the 16-byte field always holds a string.
void copyField(char (&field)[16], const char* source) {
  std::size_t length = 0;
  if (source != nullptr) {
    while (length < sizeof(field) - 1 && source[length] != '\0') ++length;
    std::memcpy(field, source, length);
  }
  std::memset(field + length, 0, sizeof(field) - length);
}

}  // namespace

MaskedParameterTable::MaskedParameterTable(int32_t count)
    : records(count > 0 ? new (std::nothrow) ParameterRecord[count]() : nullptr),
      capacity(records != nullptr ? count : 0),
      changedMask(0),
      trackedMask(0) {}

MaskedParameterTable::~MaskedParameterTable() { delete[] records; }

void MaskedParameterTable::setValue(int32_t index, float value) {
  if (!inRange(index)) return;
  ParameterRecord& record = records[index];
  // Every write passes here (host, editor, program load, and setNormalized
  // after its conversion). A value that is not finite says nothing and is
  // dropped; a finite one is held within the record's range, so the
  // processing side only ever takes a value the sound is defined for.
  if (!std::isfinite(value)) return;
  if (value < record.minimum) value = record.minimum;
  if (value > record.maximum) value = record.maximum;
  record.value = value;
  markChanged(index);
}

float MaskedParameterTable::takeValue(int32_t index) {
  if (!inRange(index)) return 0.0f;
  const float value = getValue(index);
  changedMask &= ~bitOf(index);
  return value;
}

float MaskedParameterTable::getValue(int32_t index) {
  if (!inRange(index)) return 0.0f;
  return records[index].value;
}

void MaskedParameterTable::setNormalized(int32_t index, float x) {
  if (!inRange(index)) return;
  setValue(index, static_cast<float>(fromNormalized(index, x)));
}

float MaskedParameterTable::getNormalized(int32_t index) {
  if (!inRange(index)) return 0.0f;
  return static_cast<float>(toNormalized(index, getValue(index)));
}

void MaskedParameterTable::setData(int32_t index, const void*, int32_t, int32_t) {
  if (!inRange(index)) return;
  markChanged(index);
}

void MaskedParameterTable::takeData(int32_t index, void* destination, int32_t length,
                                    int32_t offset) {
  if (!inRange(index)) return;
  readData(index, destination, length, offset);
  changedMask &= ~bitOf(index);
}

void MaskedParameterTable::readData(int32_t, void*, int32_t, int32_t) {}

void MaskedParameterTable::define(int32_t index, float value, float minimum, float maximum,
                                  float step, const char* label, const char* name, int32_t kind,
                                  int32_t tracked, int32_t size) {
  if (!inRange(index)) return;
  ParameterRecord& record = records[index];
  record.setRange(value, ParameterRange{minimum, maximum, step});
  record.kind = kind;
  record.size = size;
  if (tracked != 0) {
    trackedMask |= bitOf(index);
    changedMask |= bitOf(index);
  }
  copyField(record.label, label);
  char shortName[16];
  copyField(shortName, name);
  std::memset(record.name, 0, sizeof(record.name));
  std::memcpy(record.name, shortName, sizeof(shortName));
}

void MaskedParameterTable::markAllChanged() { changedMask = trackedMask; }

int32_t MaskedParameterTable::isChanged(int32_t index) {
  return inRange(index) && (changedMask & bitOf(index)) != 0 ? 1 : 0;
}

bool MaskedParameterTable::isData(int32_t index) {
  return inRange(index) && records[index].size != 4;
}

const char* MaskedParameterTable::recordLabel(int32_t index) {
  return inRange(index) ? records[index].label : nullptr;
}

const char* MaskedParameterTable::recordName(int32_t index) {
  return inRange(index) ? records[index].name : nullptr;
}

int32_t MaskedParameterTable::recordSize(int32_t index) {
  return inRange(index) ? records[index].size : 0;
}

double MaskedParameterTable::toNormalized(int32_t index, double value) const {
  return records[index].toNormalized(value);
}

double MaskedParameterTable::fromNormalized(int32_t index, double x) const {
  return records[index].fromNormalized(x);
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
