// The base class of every effect: owns the record handed to the host, keeps
// the bookkeeping every module needs, turns requests 0 to 24 into virtual
// operations with fixed defaults, and sends the base host requests.
//
// Threads: the dispatcher, the parameter entries and the editor requests come
// from the host's user-interface thread, the two process operations from its
// audio thread. Nothing here locks; nothing here throws across the interface.
#pragma once

#include <cstdint>

#include "editor.h"
#include "plugin_record.h"

class Effect {
 public:
  Effect(HostCallback host, int32_t programCount, int32_t parameterCount);
  virtual ~Effect();

  // The effect that owns a record (read from the record's `owner`).
  static Effect* fromRecord(PluginRecord* record) { return static_cast<Effect*>(record->owner); }

  // Stores the editor and sets or clears the record's editor flag.
  void attachEditor(Editor* newEditor);

  // [ui thread, any thread the host sets parameters from] no allocation.
  virtual void setParameterValue(int32_t index, float value);
  virtual float getParameterValue(int32_t index);
  // Sets the parameter, then tells the host (HostOpcode 0). Called by editors.
  virtual void setParameterAndNotify(int32_t index, float value);

  // [audio thread] must not allocate, lock (unless named) or do I/O.
  virtual void processAccumulate(float** inputs, float** outputs, int32_t frames) = 0;
  virtual void processReplace(float** inputs, float** outputs, int32_t frames);

  // [ui thread] the request dispatcher for opcodes 0 to 24.
  virtual int32_t dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt);

  virtual void handleRequest0();
  virtual void onClose();
  virtual int32_t getCurrentProgram();
  virtual void setCurrentProgram(int32_t program);
  virtual void renameProgram(char* text);
  virtual void copyProgramName(char* text);
  virtual void copyParameterUnit(int32_t index, char* text);
  virtual void copyParameterText(int32_t index, char* text);
  virtual void copyParameterName(int32_t index, char* text);
  virtual float handleRequest9();
  // Hands the host a block of state; answers its size in bytes, 0 for none.
  virtual int32_t saveStateBlock(void** data, bool isPreset);
  virtual int32_t loadStateBlock(void* data, int32_t size, bool isPreset);
  virtual void changeSampleRate(float rate);
  virtual void changeBlockSize(int32_t frames);
  virtual void stopProcessing();
  virtual void startProcessing();

  // Record setters, used by module constructors.
  virtual void setPluginId(int32_t id);
  virtual void setInputCount(int32_t count);
  virtual void setOutputCount(int32_t count);
  virtual void setFlagBit2(bool on);
  virtual void setFlagBit1(bool on);
  virtual void setFlagBit3(bool on);
  virtual void setFlagBit4(bool on);
  virtual void setFlagBit5(bool on);
  virtual void setRealtimeQuality(int32_t quality);
  virtual void setOfflineQuality(int32_t quality);
  virtual void setDelay(int32_t samples);

  virtual float currentSampleRate();
  virtual int32_t currentBlockSize();

  // Base host requests; each answers a fixed default without a callback.
  virtual int32_t queryHostVersion();
  virtual int32_t hostRequest2();
  virtual int32_t hostIdle();
  virtual bool inputPinConnected(int32_t pin);
  virtual bool outputPinConnected(int32_t pin);

  // Value-to-text operations: each writes at most 8 characters and the
  // terminator into a caller-owned buffer, never allocating.
  virtual void decibelText(float value, char* text);
  virtual void hertzText(float samples, char* text);
  virtual void millisecondText(float samples, char* text);
  virtual void floatText(float value, char* text);
  virtual void integerText(int32_t value, char* text);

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
