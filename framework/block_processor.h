// The base of every processing block of the editor modules. A block is built
// for one processing set-up (active channels, sample rate, block size) and
// lives until the next set-up replaces it; the parameterised effect drives it
// through run / applyParameters / latency / feedback.
//
// Use:
//   class MyBlock : public BlockProcessor {
//    public:
//     MyBlock(int32_t inputs, double rate, int32_t outputs, int32_t blockSize)
//         : BlockProcessor(inputs, 2048, outputs) { ...size every buffer here... }
//     void processChunk(float** in, float** out, int32_t frames) override;
//     void run(float** in, float** out, int32_t frames, bool accumulate) override {
//       ... process(in, out, frames) ...   // chunks of at most maxChunk frames
//     }
//     void applyParameters(ParameterTable& table) override;
//   };
//
// Threads: run, processChunk, applyParameters and feedback are [audio thread]
// and must not allocate, lock or do I/O; construction and destruction happen
// in the effect's set-up, on whichever thread caused it, never on the audio
// thread. A block is built completely before processing sees it.
#pragma once

#include <cstdint>

class ParameterTable;

class BlockProcessor {
 public:
  BlockProcessor(int32_t numInputs, int32_t maxChunk, int32_t numOutputs)
      : numInputs(numInputs), numOutputs(numOutputs), maxChunk(maxChunk) {}

  BlockProcessor(const BlockProcessor&) = delete;
  BlockProcessor& operator=(const BlockProcessor&) = delete;

  // [audio thread] processes `frames` (1 to maxChunk) frames starting where
  // the pointers point.
  virtual void processChunk(float** inputs, float** outputs, int32_t frames) = 0;
  virtual ~BlockProcessor() {}

  // [audio thread] one host processing call: adds to the outputs when
  // `accumulate` is true, overwrites them otherwise.
  virtual void run(float** inputs, float** outputs, int32_t frames, bool accumulate) = 0;
  // [audio thread] takes the changed values out of the table. Also called by
  // the effect right after the block is built.
  virtual void applyParameters(ParameterTable& table) = 0;
  // Processing delay in samples that the effect reports to the host.
  virtual int32_t latency() { return 0; }
  // [audio thread] hook after a processing call while the editor is idle.
  virtual void feedback(ParameterTable& table) { (void)table; }
  // False when the constructor could not take all its memory; the effect
  // then discards the block and runs without one.
  virtual bool isValid() const { return true; }

  // [audio thread] calls processChunk once per piece of at most maxChunk
  // frames, advancing the first numInputs / numOutputs pointers of the
  // caller's arrays in place, and moves them back before it returns: on
  // return both arrays hold what they held on entry. A count of 0 or less
  // processes nothing.
  void process(float** inputs, float** outputs, int32_t frames);

  int32_t numInputs;
  int32_t numOutputs;
  int32_t maxChunk;

  // Bookkeeping of the effect that hands blocks over to processing; the
  // blocks themselves leave it alone. `callFrames`: [set-up, before the
  // hand-over] the host's block size the block was built for; a processing
  // call that brings more is run in pieces of this size. `primed`: [audio
  // thread] the first processing call with this block has marked every value
  // for it.
  int32_t callFrames = 0;
  bool primed = false;
};

// A buffer of `frames` samples for a block (zero-filled when `zeroed`), or
// null when there cannot be one: no frames, more than the address space
// holds, or no memory. Never throws, whatever the count.
float* newSampleBuffer(int32_t frames, bool zeroed);
