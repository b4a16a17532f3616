// The base class of every effect: owns the record handed to the host, keeps
// the bookkeeping every module needs, turns requests 0 to 24 into virtual
// operations with fixed defaults, and sends the base host requests.
//
// Threads: the dispatcher, the parameter entries and the editor requests come
// from the host's user-interface thread, the two process operations from its
// audio thread; each virtual carries its tag. Nothing here locks; nothing
// here throws across the interface.
#pragma once

#include <cstdint>

#include "editor.h"
#include "plugin_record.h"

class Effect {
 public:
  Effect(HostCallback host, int32_t programCount, int32_t parameterCount);
  virtual ~Effect();  // [ui thread] through the close request

  // The effect that owns a record (read from the record's `owner`).
  static Effect* fromRecord(PluginRecord* record) { return static_cast<Effect*>(record->owner); }

  // Stores the editor and sets or clears the record's editor flag.
  void attachEditor(Editor* newEditor);

  // [ui thread, or any thread the host sets parameters from] allocates
  // nothing, takes no lock but its module's one named lock.
  virtual void setParameterValue(int32_t index, float value);
  // [ui thread, or any thread the host reads parameters from] allocates
  // nothing, takes no lock but its module's one named lock.
  virtual float getParameterValue(int32_t index);
  // [ui thread] sets the parameter, then tells the host (HostOpcode 0).
  // Called by editors.
  virtual void setParameterAndNotify(int32_t index, float value);

  // [audio thread] must not allocate, lock (unless named) or do I/O.
  virtual void processAccumulate(float** inputs, float** outputs, int32_t frames) = 0;
  // [audio thread] must not allocate, lock (unless named) or do I/O.
  virtual void processReplace(float** inputs, float** outputs, int32_t frames);

  // [ui thread] the request dispatcher for opcodes 0 to 24.
  virtual int32_t dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt);

  virtual void handleRequest0();                                // [ui thread]
  virtual void onClose();                                       // [ui thread]
  virtual int32_t getCurrentProgram();                          // [ui thread]
  virtual void setCurrentProgram(int32_t program);              // [ui thread]
  virtual void renameProgram(char* text);                       // [ui thread]
  virtual void copyProgramName(char* text);                     // [ui thread]
  virtual void copyParameterUnit(int32_t index, char* text);    // [ui thread]
  virtual void copyParameterText(int32_t index, char* text);    // [ui thread]
  virtual void copyParameterName(int32_t index, char* text);    // [ui thread]
  virtual float handleRequest9();                               // [ui thread]
  // [ui thread] hands the host a block of state; answers its size in bytes,
  // 0 for none.
  virtual int32_t saveStateBlock(void** data, bool isPreset);
  virtual int32_t loadStateBlock(void* data, int32_t size, bool isPreset);  // [ui thread]
  // The set-up requests run on the thread that sends the request (the
  // dispatcher's); the host does not process while it sends them.
  virtual void changeSampleRate(float rate);                    // [set-up]
  virtual void changeBlockSize(int32_t frames);                 // [set-up]
  virtual void stopProcessing();                                // [set-up]
  virtual void startProcessing();                               // [set-up]

  // Record setters, used by module constructors: [ui thread] before `main`
  // returns (the editor modules write the delay again at each set-up).
  virtual void setPluginId(int32_t id);                         // [ui thread]
  virtual void setInputCount(int32_t count);                    // [ui thread]
  virtual void setOutputCount(int32_t count);                   // [ui thread]
  virtual void setFlagBit2(bool on);                            // [ui thread]
  virtual void setFlagBit1(bool on);                            // [ui thread]
  virtual void setFlagBit3(bool on);                            // [ui thread]
  virtual void setFlagBit4(bool on);                            // [ui thread]
  virtual void setFlagBit5(bool on);                            // [ui thread]
  virtual void setRealtimeQuality(int32_t quality);             // [ui thread]
  virtual void setOfflineQuality(int32_t quality);              // [ui thread]
  virtual void setDelay(int32_t samples);                       // [ui thread, set-up]

  virtual float currentSampleRate();                            // [any thread] a plain read
  virtual int32_t currentBlockSize();                           // [any thread] a plain read

  // Base host requests; each answers a fixed default without a callback and
  // runs on the thread of the operation that sends it.
  virtual int32_t queryHostVersion();                           // [ui thread]
  virtual int32_t hostRequest2();                               // [ui thread]
  virtual int32_t hostIdle();                                   // [ui thread]
  virtual bool inputPinConnected(int32_t pin);                  // [set-up]
  virtual bool outputPinConnected(int32_t pin);                 // [set-up]

  // Value-to-text operations: each writes at most 8 characters and the
  // terminator into a caller-owned buffer, never allocating.
  virtual void decibelText(float value, char* text);            // [ui thread]
  virtual void hertzText(float samples, char* text);            // [ui thread]
  virtual void millisecondText(float samples, char* text);      // [ui thread]
  virtual void floatText(float value, char* text);              // [ui thread]
  virtual void integerText(int32_t value, char* text);          // [ui thread]

  PluginRecord* pluginRecord() { return &record; }

 protected:
  // Sets or clears one bit of the record's flagBits, leaving the others.
  void setFlag(uint32_t bit, bool on);
  // Sends a request to the host, or answers `fallback` without a callback.
  int32_t callHost(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt,
                   int32_t fallback);

 public:
  float sampleRate;
  Editor* editor;
  HostCallback hostCallback;
  int32_t programCount;
  int32_t parameterCount;
  int32_t currentProgram;
  int32_t blockSize;
  PluginRecord record;
};

// The text operations without an effect (the sample rate is an argument), so
// the formats can be checked on their own.
namespace valuetext {
void floatText(double value, char* text);
void integerText(int32_t value, char* text);
void decibelText(float value, char* text);
void hertzText(float samples, float sampleRate, char* text);
void millisecondText(float samples, float sampleRate, char* text);
}  // namespace valuetext
