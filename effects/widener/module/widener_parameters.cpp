/*
 * Stores the widener's two records, plain value and data bytes, and tracks which of them changed.
 * Writers store the content first and mark the record afterwards. Marking and clearing swap the
 * flag atomically, and the old flag decides whether the shared count moves, so the count follows
 * real changes of state only.
 */
#include "effects/widener/module/widener_parameters.h"

#include <cstring>
#include <new>

WidenerParameters::WidenerParameters()
    : RecordTable(2),
      dataBuffers(new (std::nothrow) uint8_t*[2]()),
      changedCount(0),
      valid(records != nullptr && dataBuffers != nullptr) {
  // With no capacity, the loops here touch neither array, whichever of the two allocations failed.
  if (!valid) capacity = 0;
  define(0, 0.0f, kAmountRange.minimum, kAmountRange.maximum, kAmountRange.step, "", "Slider", 1,
         1, 4);
  define(1, 0.0f, 0.0f, 1.0f, 0.0f, "", "", 1, 1, 400);
  // The data buffer can fail on its own; capacity is left as it is, so the destructor still walks
  // the slots.
  if (valid && dataBuffers[1] == nullptr) valid = false;
}

WidenerParameters::~WidenerParameters() {
  if (dataBuffers != nullptr) {
    for (int32_t i = 0; i < capacity; ++i) delete[] dataBuffers[i];
  }
  delete[] dataBuffers;
}

void WidenerParameters::defineStorage(int32_t index, int32_t tracked, int32_t size) {
  TrackedRecord& r = records[index];
  // A redefined record gives back its old mark first, or the count would hold it twice.
  if (r.tracked != 0 && r.changed.exchange(0) != 0) changedCount.fetch_sub(1);
  delete[] dataBuffers[index];
  dataBuffers[index] = nullptr;
  // Size 4 is a plain value and needs no buffer; record 1 gets 400 zeroed bytes.
  if (size != 4 && size > 0) dataBuffers[index] = new (std::nothrow) uint8_t[size]();
  if (tracked != 0) {
    r.changed.store(1);
    r.tracked = 1;
    changedCount.fetch_add(1);
  } else {
    r.changed.store(0);
    r.tracked = 0;
  }
}

// The count follows the one thread that turned the mark over, so two
// writers, or a writer and a take, never count a mark twice.
void WidenerParameters::mark(int32_t index) {
  TrackedRecord& r = records[index];
  if (r.tracked != 0 && r.changed.exchange(1) == 0) changedCount.fetch_add(1);
}

void WidenerParameters::clearChange(int32_t index) {
  TrackedRecord& r = records[index];
  if (r.tracked != 0 && r.changed.exchange(0) != 0) changedCount.fetch_sub(1);
}

void WidenerParameters::setValue(int32_t index, float value) {
  if (!inRange(index)) return;
  // The value first, then the mark: a take that finds the mark finds the
  // value with it.
  storeRecordValue(records[index].value, value);
  mark(index);
}

// Comparing against size - length avoids overflow in offset + length: with size 400 and length
// 100, offset 300 passes and 301 fails.
bool WidenerParameters::dataRangeOk(int32_t index, int32_t length, int32_t offset) const {
  return inRange(index) && dataBuffers[index] != nullptr && length >= 0 && offset >= 0 &&
         offset <= records[index].size - length;
}

void WidenerParameters::setData(int32_t index, const void* source, int32_t length,
                                int32_t offset) {
  if (source == nullptr || !dataRangeOk(index, length, offset)) return;
  std::memcpy(dataBuffers[index] + offset, source, static_cast<std::size_t>(length));
  mark(index);
}

void WidenerParameters::readData(int32_t index, void* destination, int32_t length,
                                 int32_t offset) {
  if (destination == nullptr || !dataRangeOk(index, length, offset)) return;
  std::memcpy(destination, dataBuffers[index] + offset, static_cast<std::size_t>(length));
}

void WidenerParameters::markAllChanged() {
  for (int32_t i = 0; i < capacity; ++i) mark(i);
}

int32_t WidenerParameters::isChanged(int32_t index) {
  return inRange(index) ? records[index].changed.load() : 0;
}
