// What both editor modules' parameter tables share: the array of records,
// its capacity and range check, the conversions between plain and
// normalized values, and the operations that read records the same way in
// both. A module's table derives from it and adds only what it does its own
// way: where data bytes are kept (or that none are), how a change is marked
// and cleared, and the checks on a value it is given.
//
// `Record` is ParameterRecord or a record derived from it that carries the
// module's own fields (a change mark, for instance).
//
// Use:
//   class MyTable : public RecordTable<ParameterRecord> {
//    public:
//     MyTable() : RecordTable(2) { define(0, ...); define(1, ...); }
//     // setValue, setData, readData, markAllChanged, isChanged, and:
//    protected:
//     void clearChange(int32_t index) override;          // a take's unmarking
//     void defineStorage(int32_t index, int32_t tracked, int32_t size) override;
//   };
//
// Threads: as ParameterTable: writes from any thread the host or the editor
// uses, takes [audio thread]; no operation locks, and only construction and
// `define` allocate. A record's value is read and written as one atomic
// word, and a take clears the change mark before it reads the value: a write
// stores its value before it sets the mark, so a write that lands while a
// value is taken is either taken now or leaves the mark set for the next
// take. No write is lost.
#pragma once

#include <cstdint>
#include <new>

#include "framework/parameter_record.h"
#include "framework/parameter_table.h"

// Copies at most 15 characters of `source` (none when it is null) into a
// 16-byte field and fills the rest of the field with zeros, so a short
// source is never read past its end and the field always holds a string.
void copyRecordText(char (&field)[16], const char* source);

// The name field is 32 bytes; it receives a 16-byte text field the same way
// and is zero past it.
void copyRecordName(char (&field)[32], const char* source);

// A record's value as one atomic word, so that a value written on one thread
// and read on another is always one that was written.
inline float loadRecordValue(const float& value) {
  float read;
  __atomic_load(&value, &read, __ATOMIC_SEQ_CST);
  return read;
}
inline void storeRecordValue(float& value, float written) {
  __atomic_store(&value, &written, __ATOMIC_SEQ_CST);
}

template <typename Record>
class RecordTable : public ParameterTable {
 public:
  ~RecordTable() override { delete[] records; }

  // [audio thread] the module clears the change mark, then getValue: a
  // write after the clear marks the record again.
  float takeValue(int32_t index) override {
    if (!inRange(index)) return 0.0f;
    clearChange(index);
    return getValue(index);
  }
  float getValue(int32_t index) override {
    if (!inRange(index)) return 0.0f;
    return loadRecordValue(records[index].value);
  }
  // The plain value for x goes through setValue, with the module's checks
  // and change marking.
  void setNormalized(int32_t index, float x) override {
    if (!inRange(index)) return;
    setValue(index, static_cast<float>(fromNormalized(index, x)));
  }
  float getNormalized(int32_t index) override {
    if (!inRange(index)) return 0.0f;
    return static_cast<float>(toNormalized(index, getValue(index)));
  }
  // The module clears the change mark, then readData (as takeValue).
  void takeData(int32_t index, void* destination, int32_t length, int32_t offset) override {
    if (!inRange(index)) return;
    clearChange(index);
    readData(index, destination, length, offset);
  }
  // [ui thread] Fills the record's range, kind, size and texts; the module
  // then sets up its change mark and its data storage (defineStorage).
  void define(int32_t index, float value, float minimum, float maximum, float step,
              const char* label, const char* name, int32_t kind, int32_t tracked,
              int32_t size) override {
    if (!inRange(index)) return;
    Record& record = records[index];
    record.setRange(value, ParameterRange{minimum, maximum, step});
    record.kind = kind;
    record.size = size;
    defineStorage(index, tracked, size);
    copyRecordText(record.label, label);
    copyRecordName(record.name, name);
  }

  bool isData(int32_t index) override { return inRange(index) && records[index].size != 4; }
  const char* recordLabel(int32_t index) override {
    return inRange(index) ? records[index].label : nullptr;
  }
  const char* recordName(int32_t index) override {
    return inRange(index) ? records[index].name : nullptr;
  }
  int32_t recordSize(int32_t index) override { return inRange(index) ? records[index].size : 0; }
  int32_t recordCount() override { return capacity; }

  // Plain value <-> normalized, in double precision (0.0 out of range);
  // callers round.
  double fromNormalized(int32_t index, double x) const {
    if (!inRange(index)) return 0.0;
    return records[index].fromNormalized(x);
  }
  double toNormalized(int32_t index, double v) const {
    if (!inRange(index)) return 0.0;
    return records[index].toNormalized(v);
  }

  Record* records;
  int32_t capacity;

 protected:
  // Allocates `count` zeroed records; none when count is not above 0 or the
  // memory cannot be taken, and then the capacity is 0, so every index is
  // out of range.
  explicit RecordTable(int32_t count)
      : records(count > 0 ? new (std::nothrow) Record[count]() : nullptr),
        capacity(records != nullptr ? count : 0) {}

  // Negative indexes are out of range as well as those at or above the
  // capacity.
  bool inRange(int32_t index) const { return index >= 0 && index < capacity; }

  // Clears the record's change mark after a take. `index` is in range.
  virtual void clearChange(int32_t index) = 0;
  // The module's part of `define`: the record's change tracking (a tracked
  // record starts marked changed) and the storage for `size` bytes of data.
  // `index` is in range.
  virtual void defineStorage(int32_t index, int32_t tracked, int32_t size) = 0;
};
