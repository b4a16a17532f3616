// The widener's parameter table: plain values within each record's range,
// converted to and from the host's normalized 0..1, with change tracking so
// the processing block takes a value only when it was written.
//
// Records: 0 "Slider", the amount, -100..100 in whole steps (the host's only
// parameter); 1, a 400-byte data parameter that travels with the programs and
// that nothing interprets.
//
// Threads: writes come from any thread the host or the editor uses (host
// parameter calls, program loads, the editor), takes from the audio thread at
// the start of a processing call. The marks and their count are atomic: a
// write stores the value, then marks; a take unmarks, then reads (see
// RecordTable), so no write is lost. No locks; nothing allocates after
// construction.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/parameter_record.h"
#include "framework/record_table.h"

// A record with its change mark.
struct TrackedRecord : ParameterRecord {
  std::atomic<int32_t> changed;  // 0 or 1
  int32_t tracked;               // set by define only
};

class WidenerParameters : public RecordTable<TrackedRecord> {
 public:
  // The amount's plain range, -100 (mono) .. 100 (widest) in whole steps:
  // the table, the processing block and the editor's number box read it
  // here.
  static constexpr ParameterRange kAmountRange = {-100.0f, 100.0f, 1.0f};

  WidenerParameters();
  ~WidenerParameters() override;

  // Stores the value as it is (not clamped) and marks the record.
  void setValue(int32_t index, float value) override;
  // Copies only when offset and length lie within the record's data;
  // anything else is ignored.
  void setData(int32_t index, const void* source, int32_t length, int32_t offset) override;
  void readData(int32_t index, void* destination, int32_t length, int32_t offset) override;

  void markAllChanged() override;
  int32_t isChanged(int32_t index) override;

  // False when construction could not take its memory.
  bool isValid() const { return valid; }

  uint8_t** dataBuffers;
  std::atomic<int32_t> changedCount;

 protected:
  void clearChange(int32_t index) override;
  // Counts the record's mark (a tracked record starts marked) and gives a
  // data record its zeroed buffer.
  void defineStorage(int32_t index, int32_t tracked, int32_t size) override;

 private:
  bool dataRangeOk(int32_t index, int32_t length, int32_t offset) const;
  void mark(int32_t index);

  bool valid;
};
