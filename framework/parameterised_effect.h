// The effect pattern of the two editor modules: parameters in a parameter
// table, four programs in one block of program memory whose byte layout is
// also the state block the host saves, an editor created at initialisation,
// and audio run through a processing block that every set-up rebuilds.
//
// A module derives from it and supplies:
//   class MyEffect : public ParameterisedEffect {
//    public:
//     explicit MyEffect(HostCallback host) : ParameterisedEffect(host, 4, 1) {
//       setPluginId(fourCharCode("Abcd"));
//       setFlagBit3(false); setFlagBit4(true); setFlagBit5(true);
//     }
//    protected:
//     ParameterTable* createParameters() override;   // new (std::nothrow) ...
//     void createEditor() override;                   // may create nothing
//     void createBlock(int32_t inputs, int32_t rate, int32_t outputs) override {
//       block = new (std::nothrow) MyBlock(inputs, rate, outputs, blockSize);
//     }
//     void startProcessing() override;                // the module's start rule
//     void completeReplace(float** in, float** out, int32_t frames) override;  // optional
//   };
//   Effect* createMyEffect(HostCallback host) {        // declared in the module's header
//     return createInitialisedEffect<MyEffect>(host);
//   }
//   Effect* createModuleEffect(HostCallback host) { return createMyEffect(host); }  // entry file
//
// State block (a file format, little-endian), one program of 436 bytes:
//   0   4   amount, the normalized value of record 0 (IEEE single)
//   4   400 the bytes of record 1, not interpreted
//   404 32  program name, zero-terminated when it fits
// A bank block is the four programs in order, 1744 bytes.
//
// Threads. What a host may call from which thread, and what it is promised:
// - processAccumulate / processReplace: [audio thread], one call at a time.
//   They allocate nothing, take no lock, never wait on another thread and do
//   no I/O. A call runs one processing block from start to end, with the
//   block size and channel counts that block was built for; a call that
//   brings more frames than that block size is run in pieces of that size.
// - Parameter writes (setParameterValue, setParameterAndNotify, the editor,
//   program and state loads): any thread, also while processing runs. Every
//   value written is taken by the processing block at the start of a later
//   processing call, at the latest the first one that starts after the write
//   returned: the last value written is the one the sound follows.
// - Set-up (changeSampleRate, changeBlockSize, startProcessing): any thread,
//   any number at once, also while processing runs. They are serialised by
//   the effect's set-up lock, which processing never takes. Each builds the
//   new block aside and hands it over in one atomic exchange, so a
//   processing call runs either the old block or the new one, whole. The set-up
//   then waits for a processing call that may still be running the old block
//   to end (processing waits for nothing) and deletes the old block before
//   it returns: no replaced block outlives the set-up that replaced it.
// - Everything else: [ui thread], one request at a time.
// For a host that does not overlap the calls nothing changes: each set-up
// deletes the old block at once.
//
// What reaches the effect from outside is taken with care: parameter values
// that are not finite are ignored and finite ones clamped to 0..1 (host,
// editor and program loads alike); a state block that would leave a program
// amount outside 0..1 is refused whole; a rate that is not finite builds no
// block; and a replacing call that cannot process writes silence.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>

#include "framework/block_processor.h"
#include "framework/effect_ex.h"
#include "framework/parameter_table.h"
#include "framework/setup_lock.h"

class ParameterisedEffect : public EffectEx {
 public:
  // Sizes of the program layout (and so of the state blocks).
  static constexpr int32_t kAmountBytes = 4;
  static constexpr int32_t kDataBytes = 400;
  static constexpr int32_t kNameBytes = 32;
  static constexpr int32_t kProgramBytes = kAmountBytes + kDataBytes + kNameBytes;  // 436

  ParameterisedEffect(HostCallback host, int32_t programCount, int32_t parameterCount);
  ~ParameterisedEffect() override;

  // [ui thread] called once right after construction: creates the table, the
  // editor and the program memory, stores the table's values into every
  // program, names them "Init". False when memory could not be taken; the
  // effect must then be destroyed without being handed to the host.
  virtual bool initialize();
  // Creates the module's editor, which attaches itself; may create none.
  virtual void createEditor();
  // Sets `block` to a new processing block for (inputs, rate as a double,
  // outputs, blockSize), or leaves it null. `rate` is whole hertz.
  virtual void createBlock(int32_t inputs, int32_t sampleRate, int32_t outputs) = 0;
  // Copies the current parameters into program p / the program into the
  // table (and the editor) under the table's lock counter. Out-of-range
  // programs are ignored.
  virtual void storeProgram(int32_t program);
  virtual void loadProgram(int32_t program);

  // [ui thread, or any thread the host sets parameters from] a value that
  // is not finite is ignored (the parameter keeps its value); a finite one is
  // clamped to 0..1 before the table and the editor see it.
  void setParameterValue(int32_t index, float value) override;
  // [ui thread] the same rule; the host is told the value the parameter took.
  void setParameterAndNotify(int32_t index, float value) override;
  // [ui thread, or any thread the host reads parameters from]
  float getParameterValue(int32_t index) override;
  // [audio thread] allocates nothing.
  void processAccumulate(float** inputs, float** outputs, int32_t frames) override;
  // [audio thread] allocates nothing.
  void processReplace(float** inputs, float** outputs, int32_t frames) override;
  void setCurrentProgram(int32_t program) override;  // [ui thread]
  // [ui thread] names are cut to 31 characters plus the terminator.
  void renameProgram(char* name) override;
  void copyProgramName(char* text) override;                    // [ui thread]
  void copyParameterUnit(int32_t index, char* text) override;   // [ui thread]
  void copyParameterText(int32_t index, char* text) override;   // [ui thread]
  void copyParameterName(int32_t index, char* text) override;   // [ui thread]
  // [ui thread] points *data into program memory: the current program (preset) or the
  // bank; valid until the effect is destroyed. Answers the size, 0 when
  // there is nothing to hand over.
  int32_t saveStateBlock(void** data, bool isPreset) override;
  // [ui thread] copies the block over the current program (preset) or the bank and loads
  // the current program. A null block, a negative size, one larger than a
  // program (preset) or the bank, and one that would leave any program's
  // amount not finite or outside 0..1 are refused and change nothing.
  // Answers 0.
  int32_t loadStateBlock(void* data, int32_t size, bool isPreset) override;
  // The set-up: every call builds a new processing block with silent history
  // (none for a rate that is not finite).
  void changeSampleRate(float rate) override;    // [set-up]
  void changeBlockSize(int32_t frames) override;  // [set-up]
  // [set-up] stores both for the next set-up, as the base does, under the
  // set-up lock; builds no block.
  void changeBlockSizeAndSampleRate(int32_t frames, float rate) override;

  // 2 when the record has more than one input and the host reports inputs 0
  // and 1 connected (both asked, 0 first), else 1. Same for the outputs.
  int32_t countActiveInputs();
  int32_t countActiveOutputs();

  // Where program p lies in program memory (null before initialize or for p
  // out of range); programSize bytes.
  uint8_t* programAddress(int32_t program);

 protected:
  // The module's parameter table, owned by the effect from then on.
  virtual ParameterTable* createParameters() = 0;
  // [audio thread] runs after the block in processReplace only; nothing by
  // default. `current` is the block the call ran: what the call decides,
  // it decides from that block's set-up, never from the effect's fields,
  // which a set-up on another thread may be rewriting.
  virtual void completeReplace(const BlockProcessor& current, float** inputs, float** outputs,
                               int32_t frames);

  // [set-up] the lock that serialises the set-up requests; a module's start
  // rule holds it (SetUpScope) while it compares and rebuilds.
  SetUpLock setUpLock;

  // The processing call shared by both process entries.
  void processCall(float** inputs, float** outputs, int32_t frames, bool accumulate);

 private:
  // [audio thread] zeroes `frames` samples of every output the host gave.
  void silenceOutputs(float** outputs, int32_t frames);
  // [audio thread] a call larger than the block's `callFrames`, run through
  // the block in pieces of at most that many frames.
  void runInPieces(BlockProcessor* current, float** inputs, float** outputs, int32_t frames,
                   bool accumulate);
  // True when every program amount that `size` bytes of `data` copied over
  // `target` would leave is a number from 0 to 1.
  bool amountsStayNormalized(const uint8_t* target, const uint8_t* data, int32_t size) const;
  // [set-up, under the set-up lock] builds the block for `rate` and hands it
  // over.
  void setUp(float rate);
  // [set-up, under the set-up lock] makes `fresh` (complete, or null) the
  // block processing runs; deletes the one it ran before once no processing
  // call can be running it.
  void handOver(BlockProcessor* fresh);

 public:
  int32_t programSize;
  uint8_t* programMemory;
  // One row per program: where its amount, data block and name lie.
  struct ProgramRow {
    uint8_t* amount;
    uint8_t* data;
    char* name;
  };
  ProgramRow* programRows;
  ParameterTable* parameters;
  // [set-up] the block of the current set-up, as the set-up side sees it.
  BlockProcessor* block;
  // The block processing calls run: written by the hand-over only.
  std::atomic<BlockProcessor*> liveBlock;
  // Raised at the start and at the end of every processing call, so it is
  // odd while one runs; a replaced block may go once it has moved on.
  std::atomic<uint32_t> processingCalls;
  int32_t activeInputs;
  int32_t activeOutputs;
  int16_t ready;
};

// [ui thread] Constructs a module's effect for `host` and initialises it;
// null when either step fails, and then nothing of it is left. Throws
// nothing.
template <typename ModuleEffect>
Effect* createInitialisedEffect(HostCallback host) {
  ModuleEffect* effect = new (std::nothrow) ModuleEffect(host);
  if (effect == nullptr) return nullptr;
  if (!effect->initialize()) {
    delete effect;
    return nullptr;
  }
  return effect;
}
