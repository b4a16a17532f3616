// The parameter table as the parameterised effect, the processing blocks and
// the editors see it. Each editor module supplies its own table (a class
// derived from this one that defines its records); the framework reaches
// both through these operations only.
//
// Use:
//   class MyParameters : public ParameterTable {   // in the module
//     ... records, change tracking, the operations below ...
//   };
//   ParameterisedEffect::createParameters() returns `new (std::nothrow)
//   MyParameters`; the effect owns it from then on.
//
// Conventions every implementation keeps:
// - An index that is negative or not below the record count is ignored by
//   every write and reads as 0.0 (texts as null, sizes as 0).
// - Record 0 is the host's value parameter (4 bytes), record 1 the data
//   parameter that only travels with the programs.
// - Writes of a tracked record store the value, then mark it changed;
//   `takeValue` / `takeData` clear the mark, then read; `markAllChanged`
//   marks every tracked record.
//
// Threads: the host's parameter calls, program loads and the editor write
// from whatever threads the host and the editor use, also while processing
// runs; the processing block takes values at the start of each processing
// call on the audio thread. Values and change marks are atomic, every write
// stores its value before it marks the record, and every take clears the
// mark before it reads the value: a write is taken by the take under way or
// by the next one, never lost. No operation locks or allocates after
// construction. The three handshake counters are atomics so the threads read
// each other's writes without a data race; they carry no ordering beyond
// that.
#pragma once

#include <atomic>
#include <cstdint>

class ParameterTable {
 public:
  ParameterTable() : feedbackPending(1), editorBusy(0), lockCount(0) {}
  virtual ~ParameterTable() {}

  ParameterTable(const ParameterTable&) = delete;
  ParameterTable& operator=(const ParameterTable&) = delete;

  // Plain values in the record's own units; not clamped.
  virtual void setValue(int32_t index, float value) = 0;
  // [audio thread] getValue and clear the changed mark.
  virtual float takeValue(int32_t index) = 0;
  virtual float getValue(int32_t index) = 0;
  // Normalized 0..1 values as the host sees them.
  virtual void setNormalized(int32_t index, float x) = 0;
  virtual float getNormalized(int32_t index) = 0;
  // Data parameters: `length` bytes at byte `offset` of the record's data.
  virtual void setData(int32_t index, const void* source, int32_t length, int32_t offset) = 0;
  // readData and clear the changed mark.
  virtual void takeData(int32_t index, void* destination, int32_t length, int32_t offset) = 0;
  virtual void readData(int32_t index, void* destination, int32_t length, int32_t offset) = 0;
  // Fills record `index`; label and name hold at most 15 characters.
  virtual void define(int32_t index, float value, float minimum, float maximum, float step,
                      const char* label, const char* name, int32_t kind, int32_t tracked,
                      int32_t size) = 0;

  // Marks every tracked record changed (each set-up does, so a new processing
  // block takes every value).
  virtual void markAllChanged() = 0;
  // Non-zero when the record is in range and marked changed.
  virtual int32_t isChanged(int32_t index) = 0;
  // True when the record's size is not 4 bytes.
  virtual bool isData(int32_t index) = 0;

  // Record facts the effect needs: the unit text and the name (zero-terminated,
  // null for an index out of range), the bytes a record occupies in a program
  // (0 out of range) and the number of records.
  virtual const char* recordLabel(int32_t index) = 0;
  virtual const char* recordName(int32_t index) = 0;
  virtual int32_t recordSize(int32_t index) = 0;
  virtual int32_t recordCount() = 0;

  // The editor's idle handshake: the editor raises `editorBusy` around its
  // idle handler and sets `feedbackPending` after it; a processing call that
  // finds it set while the editor is not busy runs the block's feedback hook
  // and clears it.
  std::atomic<int32_t> feedbackPending;
  std::atomic<int32_t> editorBusy;
  // Raised by the effect while it loads a program; a processing call takes no
  // values while it is not 0.
  std::atomic<int32_t> lockCount;
};
