// The spatializer's parameter store: an array of records and two 32-bit
// masks that tell the processing side which values changed since it last
// took them (bit i belongs to record i, so at most 32 records are tracked).
// Data parameters keep no bytes here; their contents live only in the
// effect's program memory.
//
// Threads: the host's parameter calls, program loads and the editor write
// from any thread the host or the editor uses; the processing block takes
// values [audio thread]. The masks change by atomic or / and only; a write
// stores the value, then sets its bit; a take clears the bit, then reads (see
// RecordTable), so no write is lost. No locks, no allocation after
// construction.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/parameter_record.h"
#include "framework/record_table.h"

class MaskedParameterTable : public RecordTable<ParameterRecord> {
 public:
  // Allocates `capacity` records (0 when that fails, so every index is out
  // of range). [ui thread]
  explicit MaskedParameterTable(int32_t capacity);

  // Ignores a value that is not finite (the record keeps its value, no
  // change is marked) and clamps a finite one to minimum..maximum.
  void setValue(int32_t index, float value) override;
  // Marks the record changed; stores nothing.
  void setData(int32_t index, const void* source, int32_t length, int32_t offset) override;
  // Nothing to copy: the table holds no data bytes.
  void readData(int32_t index, void* destination, int32_t length, int32_t offset) override;

  void markAllChanged() override;
  int32_t isChanged(int32_t index) override;

  std::atomic<uint32_t> changedMask;
  std::atomic<uint32_t> trackedMask;  // written by define only

 protected:
  void clearChange(int32_t index) override;
  // A tracked record gets its mask bit and starts marked; no data storage.
  void defineStorage(int32_t index, int32_t tracked, int32_t size) override;

  // The record's mask bit; records beyond the 32nd have none.
  static uint32_t bitOf(int32_t index) { return index < 32 ? (1u << index) : 0u; }
  void markChanged(int32_t index) { changedMask.fetch_or(bitOf(index) & trackedMask.load()); }
};

// The module's table: the amount ("Slider", the host's only parameter) and
// the 400-byte data parameter that only travels with the programs.
class SpatializerParameters : public MaskedParameterTable {
 public:
  static constexpr int32_t kAmount = 0;
  static constexpr int32_t kData = 1;

  SpatializerParameters();
};
