/*
 * Holds the parameter records with their texts, ranges, values and data buffers, and counts the
 * records whose content changed. Values enter plain or normalized, and both ways end in setValue,
 * which stores and marks; data goes through setData. The take methods hand the content out and
 * clear the mark, while the get and read methods leave it standing.
 */
#include "effects/widener/widener_parameters.h"

#include <cstring>
#include <new>

namespace {

// Copies at most 15 characters and then the terminator, so the field needs 16 bytes. A null source
// gives an empty text; "Slider" copies 6 characters and ends at index 6.
void copyShortText(char* field, const char* source) {
  std::size_t length = 0;
  if (source != nullptr) {
    while (length < 15 && source[length] != '\0') ++length;
    std::memcpy(field, source, length);
  }
  field[length] = '\0';
}

}  // namespace

WidenerParameters::WidenerParameters(int32_t count)
    : records(new (std::nothrow) TrackedRecord[count]()),
      dataBuffers(new (std::nothrow) uint8_t*[count]()),
      capacity(count),
      changedCount(0),
      valid(records != nullptr && dataBuffers != nullptr) {
  // Either array may be the one that failed; zero capacity keeps the destructor's loop away from
  // both.
  if (!valid) capacity = 0;
}

// The delegated constructor has finished before this body runs, so define finds the arrays and the
// capacity in place.
WidenerParameters::WidenerParameters() : WidenerParameters(2) {
  define(0, 0.0f, kAmountRange.minimum, kAmountRange.maximum, kAmountRange.step, "", "Slider", 1,
         1, 4);
  define(1, 0.0f, 0.0f, 1.0f, 0.0f, "", "", 1, 1, 400);
  // The flag is tested first because dataBuffers itself may be null.
  if (valid && dataBuffers[1] == nullptr) valid = false;
}

WidenerParameters::~WidenerParameters() {
  if (dataBuffers != nullptr) {
    for (int32_t i = 0; i < capacity; ++i) delete[] dataBuffers[i];
  }
  delete[] dataBuffers;
  delete[] records;
}

void WidenerParameters::define(int32_t index, float value, float minimum, float maximum,
                               float step, const char* label, const char* name, int32_t kind,
                               int32_t tracked, int32_t size) {
  if (!inRange(index)) return;
  TrackedRecord& r = records[index];
  // Redefining a marked record would count it twice, since a tracked record is counted again
  // below.
  if (r.tracked != 0 && r.changed != 0) --changedCount;
  r.setRange(value, ParameterRange{minimum, maximum, step});
  r.kind = kind;
  r.size = size;
  delete[] dataBuffers[index];
  dataBuffers[index] = nullptr;
  // Size 4 is a plain value held in the record. Other positive sizes get a zeroed buffer; if that
  // fails the slot stays null and dataRangeOk refuses the record.
  if (size != 4 && size > 0) dataBuffers[index] = new (std::nothrow) uint8_t[size]();
  if (tracked != 0) {
    // A tracked record starts marked, so its initial value is reported as a change.
    r.changed = 1;
    r.tracked = 1;
    ++changedCount;
  } else {
    r.changed = 0;
    r.tracked = 0;
  }
  copyShortText(r.label, label);
  copyShortText(r.name, name);
}

// Marking is idempotent: two writes before a take raise the count by one, and the one unmark
// brings it back. Untracked records are never counted.
void WidenerParameters::mark(int32_t index) {
  TrackedRecord& r = records[index];
  if (r.tracked != 0 && r.changed == 0) {
    r.changed = 1;
    ++changedCount;
  }
}

void WidenerParameters::unmark(int32_t index) {
  TrackedRecord& r = records[index];
  if (r.tracked != 0 && r.changed != 0) {
    r.changed = 0;
    --changedCount;
  }
}

void WidenerParameters::setValue(int32_t index, float value) {
  if (!inRange(index)) return;
  records[index].value = value;
  mark(index);
}

float WidenerParameters::getValue(int32_t index) {
  if (!inRange(index)) return 0.0f;
  return records[index].value;
}

float WidenerParameters::takeValue(int32_t index) {
  if (!inRange(index)) return 0.0f;
  const float value = getValue(index);
  unmark(index);
  return value;
}

double WidenerParameters::fromNormalized(int32_t index, double x) const {
  if (!inRange(index)) return 0.0;
  return records[index].fromNormalized(x);
}

double WidenerParameters::toNormalized(int32_t index, double v) const {
  if (!inRange(index)) return 0.0;
  return records[index].toNormalized(v);
}

// Converts in double precision, narrows once to float and goes through setValue, so a normalized
// write marks the record like a plain one.
void WidenerParameters::setNormalized(int32_t index, float x) {
  if (!inRange(index)) return;
  setValue(index, static_cast<float>(fromNormalized(index, x)));
}

float WidenerParameters::getNormalized(int32_t index) {
  if (!inRange(index)) return 0.0f;
  return static_cast<float>(toNormalized(index, getValue(index)));
}

// A null buffer rules out plain-value records. The limit is written as a subtraction because
// offset + length could overflow; for size 400 and length 400 only offset 0 passes.
bool WidenerParameters::dataRangeOk(int32_t index, int32_t length, int32_t offset) const {
  return inRange(index) && dataBuffers[index] != nullptr && length >= 0 && offset >= 0 &&
         offset <= records[index].size - length;
}

void WidenerParameters::setData(int32_t index, const void* source, int32_t length,
                                int32_t offset) {
  if (source == nullptr || !dataRangeOk(index, length, offset)) return;
  std::memcpy(dataBuffers[index] + offset, source, static_cast<std::size_t>(length));
  // A length of 0 passes the check, copies nothing and still marks the record.
  mark(index);
}

void WidenerParameters::readData(int32_t index, void* destination, int32_t length,
                                 int32_t offset) {
  if (destination == nullptr || !dataRangeOk(index, length, offset)) return;
  std::memcpy(destination, dataBuffers[index] + offset, static_cast<std::size_t>(length));
}

// For an index in range the mark is cleared even when readData copies nothing, as with a null
// destination.
void WidenerParameters::takeData(int32_t index, void* destination, int32_t length,
                                 int32_t offset) {
  if (!inRange(index)) return;
  readData(index, destination, length, offset);
  unmark(index);
}

void WidenerParameters::markAllChanged() {
  for (int32_t i = 0; i < capacity; ++i) mark(i);
}

int32_t WidenerParameters::isChanged(int32_t index) {
  return inRange(index) ? records[index].changed : 0;
}

// Uses the same size rule as define: anything but 4 counts as data.
bool WidenerParameters::isData(int32_t index) { return inRange(index) && records[index].size != 4; }

// The pointer leads to the record's own text, not a copy, so it must not outlive the table, and a
// later define changes what it shows.
const char* WidenerParameters::recordLabel(int32_t index) {
  return inRange(index) ? records[index].label : nullptr;
}

const char* WidenerParameters::recordName(int32_t index) {
  return inRange(index) ? records[index].name : nullptr;
}

int32_t WidenerParameters::recordSize(int32_t index) {
  return inRange(index) ? records[index].size : 0;
}
