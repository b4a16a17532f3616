#include "framework/effect.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "framework/bounded_text.h"
#include "framework/opcodes.h"

namespace {

// The entry points the record carries. Each reads the effect from `owner`
// and forwards the remaining arguments unchanged. No exception may reach the
// host through them (it would end the host's process): whatever escapes an
// operation is caught here and the request gets its answer for failure, so
// each can be noexcept: every call that may throw sits inside a try. (The
// effect's own process and parameter operations stay without noexcept: a
// module's may throw, e.g. a lock that fails, and is answered here.)
int32_t PLUGIN_CALL dispatchTrampoline(PluginRecord* record, int32_t opcode, int32_t index,
                                       int32_t value, void* ptr, float opt) noexcept {
  Effect* effect = Effect::fromRecord(record);
  // Close is handled apart because the object must be deleted even when its close operation
  // throws. The record is a member of the effect, so `record` is dangling after the delete and
  // nothing below may read it.
  if (opcode == kCloseRequest) {
    try {
      effect->dispatch(opcode, index, value, ptr, opt);
    } catch (...) {
    }
    delete effect;
    return 1;
  }
  try {
    return effect->dispatch(opcode, index, value, ptr, opt);
  } catch (...) {
    // The caller can't tell this 0 from an ordinary answer of 0.
    return 0;
  }
}

// A replacing call that failed leaves silence in the outputs the record
// announces (at most eight), not a half-written call.
void silenceAfterFailure(PluginRecord* record, float** outputs, int32_t frames) noexcept {
  if (outputs == nullptr || frames <= 0) return;
  // The count is clamped before it indexes the host's array: -1 gives 0 channels, 2 gives 2, and
  // 12 gives 8.
  const int32_t count = record->outputCount < 0 ? 0 : (record->outputCount > 8 ? 8 : record->outputCount);
  for (int32_t c = 0; c < count; ++c) {
    // A null channel is skipped, and the others are still cleared over the full frame count.
    if (outputs[c] != nullptr) std::memset(outputs[c], 0, sizeof(float) * static_cast<std::size_t>(frames));
  }
}

void PLUGIN_CALL processAccumulateTrampoline(PluginRecord* record, float** inputs, float** outputs,
                                             int32_t frames) noexcept {
  try {
    // After a failure the outputs stay as the call left them; just the replacing entry clears
    // them.
    Effect::fromRecord(record)->processAccumulate(inputs, outputs, frames);
  } catch (...) {
  }
}

void PLUGIN_CALL processReplaceTrampoline(PluginRecord* record, float** inputs, float** outputs,
                                          int32_t frames) noexcept {
  try {
    Effect::fromRecord(record)->processReplace(inputs, outputs, frames);
  } catch (...) {
    // The failed operation may have written some channels or frames already, so the whole block is
    // overwritten with zeros.
    silenceAfterFailure(record, outputs, frames);
  }
}

void PLUGIN_CALL setParameterTrampoline(PluginRecord* record, int32_t index, float value) noexcept {
  try {
    // The entry has no return value, so a failed set can't be reported and the host goes on as if
    // it had worked.
    Effect::fromRecord(record)->setParameterValue(index, value);
  } catch (...) {
  }
}

float PLUGIN_CALL getParameterTrampoline(PluginRecord* record, int32_t index) noexcept {
  try {
    return Effect::fromRecord(record)->getParameterValue(index);
  } catch (...) {
    return 0.0f;
  }
}

void writeText(char* text, const char* source) {
  if (text == nullptr) return;
  copyBoundedText(text, source, 8);
}

// Each of these four texts is exactly 8 characters long, padded with spaces, so it fills the same
// width as a number from floatText and passes writeText uncut.
const char kHugeText[] = " Huge!  ";
const char kNegativeHugeText[] = "-Huge!  ";
const char kMinusInfinityText[] = "  -oo   ";
const char kNotANumberText[] = "  NaN   ";

}  // namespace

Effect::Effect(HostCallback host, int32_t programs, int32_t parameters)
    : sampleRate(44100.0f),
      editor(nullptr),
      hostCallback(host),
      programCount(programs),
      parameterCount(parameters),
      currentProgram(0),
      blockSize(1024) {
  // Zeroing comes first, so record fields that are not assigned below, such as the delay and the
  // quality values, start at 0.
  std::memset(&record, 0, sizeof(record));
  record.signature = kRecordSignature;
  record.dispatchEntry = dispatchTrampoline;
  record.processAccumulateEntry = processAccumulateTrampoline;
  record.setParameterEntry = setParameterTrampoline;
  record.getParameterEntry = getParameterTrampoline;
  record.processReplaceEntry = processReplaceTrampoline;
  // The counts now exist twice: dispatch checks program numbers against the member, while the host
  // reads this copy. Code that changes one must change the other.
  record.programCount = programs;
  record.parameterCount = parameters;
  record.inputCount = 1;
  record.outputCount = 2;
  record.inputOutputRatio = 1.0f;
  // Every trampoline finds the object through this pointer, so it must be set before the host gets
  // the record.
  record.owner = this;
  record.pluginId = kDefaultPluginId;
  record.pluginVersion = 1;
}

Effect::~Effect() {
  // Derived destructors have already run at this point, so an editor's destructor must not use
  // anything that belongs to a derived effect. Deleting a null editor does nothing.
  delete editor;
  editor = nullptr;
}

// Takes ownership of the new editor for the destructor; an earlier one is replaced, not deleted.
// Null clears the flag as well, which keeps flag and pointer in agreement.
void Effect::attachEditor(Editor* newEditor) {
  editor = newEditor;
  setFlag(kFlagHasEditor, newEditor != nullptr);
}

void Effect::setFlag(uint32_t bit, bool on) {
  if (on) {
    record.flagBits |= bit;
  } else {
    record.flagBits &= ~bit;
  }
}

int32_t Effect::callHost(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt,
                         int32_t fallback) {
  // The fallback applies just when there is no callback. A host that doesn't know the request
  // gives its own answer, and that is passed on as it is.
  if (hostCallback == nullptr) return fallback;
  return hostCallback(&record, opcode, index, value, ptr, opt);
}

void Effect::setParameterValue(int32_t, float) {}
float Effect::getParameterValue(int32_t) { return 0.0f; }

void Effect::setParameterAndNotify(int32_t index, float value) {
  // The value is stored before the host is told, so a host that reads the parameter back inside
  // the callback gets the new one.
  setParameterValue(index, value);
  callHost(kParameterChanged, index, 0, nullptr, value, 0);
}

// The base leaves the outputs untouched; an effect whose host uses the replacing entry has to
// override this.
void Effect::processReplace(float**, float**, int32_t) {}

int32_t Effect::dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) {
  switch (opcode) {
    case kRequest0:
      handleRequest0();
      return 0;
    case kCloseRequest:
      // This runs the hook but does not delete the object; the trampoline does that after dispatch
      // returns.
      onClose();
      return 0;
    case kSelectProgram:
      // Checked against our own count: the record's copy is the host's to read.
      if (value >= 0 && value < programCount) setCurrentProgram(value);
      return 0;
    case kQueryProgram:
      return getCurrentProgram();
    case kRenameProgram:
      renameProgram(static_cast<char*>(ptr));
      return 0;
    case kQueryProgramName:
      copyProgramName(static_cast<char*>(ptr));
      return 0;
    case kQueryParameterUnit:
      copyParameterUnit(index, static_cast<char*>(ptr));
      return 0;
    case kQueryParameterText:
      copyParameterText(index, static_cast<char*>(ptr));
      return 0;
    case kQueryParameterName:
      copyParameterName(index, static_cast<char*>(ptr));
      return 0;
    case kRequest9: {
      // Scaled in double before the cast: 0.5 becomes 16383.5 and is answered as 16383, and -0.5
      // becomes -16383.
      double scaled = static_cast<double>(handleRequest9()) * 32767.0;
      // Truncation toward zero; a value outside int32 (or NaN) has no answer.
      if (!(scaled > -2147483648.0 && scaled < 2147483648.0)) return 0;
      // The range test above has to come first, since casting a double that doesn't fit int32 is
      // undefined in C++.
      return static_cast<int32_t>(scaled);
    }
    case kSampleRateChange:
      changeSampleRate(opt);
      return 0;
    case kBlockSizeChange:
      changeBlockSize(value);
      return 0;
    case kProcessingSwitch:
      // Any nonzero value starts processing, not just 1.
      if (value == 0) {
        stopProcessing();
      } else {
        startProcessing();
      }
      return 0;
    case kEditorRectangle:
      // Without an editor the answer is 0 and the host's pointer is not written, whereas the base
      // editor stores null through it.
      return editor != nullptr ? editor->getRectangle(static_cast<EditorRectangle**>(ptr)) : 0;
    case kEditorOpen:
      return editor != nullptr ? editor->open(ptr) : 0;
    case kEditorClose:
      if (editor != nullptr) editor->close();
      return 0;
    case kEditorIdle:
      if (editor != nullptr) editor->idle();
      return 0;
    case kIdentityQuery:
      return kIdentityAnswer;
    case kStateSave:
      // For both state requests the index serves as a flag: nonzero means a preset. On loading,
      // `value` carries the size in bytes.
      return saveStateBlock(static_cast<void**>(ptr), index != 0);
    case kStateLoad:
      return loadStateBlock(ptr, value, index != 0);
    default:
      // Unknown opcodes are answered with 0 and have no effect.
      return 0;
  }
}

void Effect::handleRequest0() {}
void Effect::onClose() {}
int32_t Effect::getCurrentProgram() { return currentProgram; }
void Effect::setCurrentProgram(int32_t program) { currentProgram = program; }
void Effect::renameProgram(char* text) { writeText(text, ""); }
void Effect::copyProgramName(char* text) { writeText(text, ""); }
void Effect::copyParameterUnit(int32_t, char* text) { writeText(text, ""); }
void Effect::copyParameterText(int32_t, char* text) { writeText(text, ""); }
void Effect::copyParameterName(int32_t, char* text) { writeText(text, ""); }
float Effect::handleRequest9() { return 0.0f; }
int32_t Effect::saveStateBlock(void**, bool) { return 0; }
int32_t Effect::loadStateBlock(void*, int32_t, bool) { return 0; }
void Effect::changeSampleRate(float rate) { sampleRate = rate; }
void Effect::changeBlockSize(int32_t frames) { blockSize = frames; }
void Effect::stopProcessing() {}
void Effect::startProcessing() {}

void Effect::setPluginId(int32_t id) { record.pluginId = id; }
void Effect::setInputCount(int32_t count) { record.inputCount = count; }
// This count also decides how many channels silenceAfterFailure clears, so it must not exceed the
// channels the host really passes.
void Effect::setOutputCount(int32_t count) { record.outputCount = count; }
void Effect::setFlagBit2(bool on) { setFlag(kFlagBit2, on); }
void Effect::setFlagBit1(bool on) { setFlag(kFlagBit1, on); }
void Effect::setFlagBit3(bool on) { setFlag(kFlagBit3, on); }
void Effect::setFlagBit4(bool on) { setFlag(kFlagBit4, on); }
void Effect::setFlagBit5(bool on) { setFlag(kFlagBit5, on); }
void Effect::setRealtimeQuality(int32_t quality) { record.realtimeQuality = quality; }
void Effect::setOfflineQuality(int32_t quality) { record.offlineQuality = quality; }
void Effect::setDelay(int32_t samples) { record.delay = samples; }

float Effect::currentSampleRate() { return sampleRate; }
int32_t Effect::currentBlockSize() { return blockSize; }

int32_t Effect::queryHostVersion() {
  int32_t version = callHost(kHostVersion, 0, 0, nullptr, 0.0f, 1);
  // A host that answers 0 is treated like a missing callback: both give version 1.
  return version != 0 ? version : 1;
}

int32_t Effect::hostRequest2() { return callHost(kHostRequest2, 0, 0, nullptr, 0.0f, 0); }
int32_t Effect::hostIdle() { return callHost(kHostIdle, 0, 0, nullptr, 0.0f, 0); }

// The host answers 0 for a connected pin.
bool Effect::inputPinConnected(int32_t pin) {
  // The fallback 0 means that without a callback each pin counts as connected.
  return callHost(kPinConnection, pin, 0, nullptr, 0.0f, 0) == 0;
}

bool Effect::outputPinConnected(int32_t pin) {
  // The value 1 marks an output pin; the input query sends 0 with the same opcode.
  return callHost(kPinConnection, pin, 1, nullptr, 0.0f, 0) == 0;
}

// The namespace must be named here and in floatText and integerText below; an unqualified call
// would find this member again and recurse without end.
void Effect::decibelText(float value, char* text) { valuetext::decibelText(value, text); }

// Both go through floatText, whose argument is a single-precision value: the
// quotient is rounded to float before its digits are taken.
void Effect::hertzText(float samples, char* text) {
  // Zero samples would divide by zero, so they show as 0. Otherwise, at a rate of 44100, 100
  // samples give 441 and the text "441.0000".
  if (samples == 0.0f) {
    floatText(0.0f, text);
  } else {
    floatText(static_cast<float>(static_cast<double>(currentSampleRate()) /
                                 static_cast<double>(samples)),
              text);
  }
}

void Effect::millisecondText(float samples, char* text) {
  // At a rate of 44100, 441 samples give 10 and the text "10.00000".
  floatText(static_cast<float>(static_cast<double>(samples) * 1000.0 /
                               static_cast<double>(currentSampleRate())),
            text);
}

void Effect::floatText(float value, char* text) { valuetext::floatText(value, text); }
void Effect::integerText(int32_t value, char* text) { valuetext::integerText(value, text); }

namespace valuetext {

// Builds the number by hand so that it fills eight characters, with as many decimals as the
// integer part leaves room for: 12.5 gives "12.50000" and -12.5 gives "-12.5000".
void floatText(double value, char* text) {
  if (text == nullptr) return;
  // NaN must be caught first: it fails every comparison below and would reach the digit casts.
  if (std::isnan(value)) {
    writeText(text, kNotANumberText);
    return;
  }
  const bool negative = value < 0.0;
  const double magnitude = negative ? -value : value;
  // The negative limit is ten times smaller because the sign takes one of the eight places.
  // Infinity ends here too.
  if ((!negative && magnitude > 99999999.0) || (negative && magnitude > 9999999.0)) {
    writeText(text, kHugeText);
    return;
  }

  // Integer digits come out last digit first.
  char digits[12];
  int digitCount = 0;
  double number = std::floor(magnitude);
  do {
    // The do loop runs at least once, so a value below 1 still gets its leading "0". The cast
    // drops the fraction that the division by ten leaves: 44.1 gives the digit 4.
    digits[digitCount++] = static_cast<char>('0' + static_cast<int>(std::fmod(number, 10.0)));
    number *= 0.1;
  } while (number >= 1.0 && digitCount < 9);

  char out[9];
  int length = 0;
  if (negative) out[length++] = '-';
  while (digitCount > 0) out[length++] = digits[--digitCount];
  // Eight integer digits (or a sign and seven) leave no room for the point:
  // the text then shows the whole number without it.
  if (length < 8) out[length++] = '.';

  // With "12." already written, 5 places remain; with eight integer digits none do.
  const int fractionDigits = 8 - length;
  if (fractionDigits > 0) {
    // Moves the wanted decimals in front of the point: for 12.5 and 5 places, 0.5 becomes 50000,
    // whose digits are then taken from the right.
    double fraction = std::fmod(magnitude, 1.0) * std::pow(10.0, fractionDigits);
    // Truncated, not rounded: the digits are produced from the last one back.
    for (int i = fractionDigits - 1; i >= 0; --i) {
      int digit = 0;
      if (fraction > 0.0) digit = static_cast<int>(std::fmod(fraction, 10.0));
      out[length + i] = static_cast<char>('0' + digit);
      fraction *= 0.1;
    }
    length += fractionDigits;
  }
  out[length] = '\0';
  writeText(text, out);
}

void integerText(int32_t value, char* text) {
  // 99999999 has eight digits and still fits; one more would need nine.
  if (value >= 100000000) {
    writeText(text, kHugeText);
    return;
  }
  // "%7d" of anything below -9999999 would need more than 8 characters.
  if (value < -9999999) {
    writeText(text, kNegativeHugeText);
    return;
  }
  char out[16];
  // Right-aligned to at least 7 characters: 42 becomes five spaces and "42", while an eight-digit
  // value simply grows to 8.
  std::snprintf(out, sizeof(out), "%7d", static_cast<int>(value));
  writeText(text, out);
}

void decibelText(float value, char* text) {
  if (value > 0.0f) {
    // The decibel figure is rounded to single precision before it is shown.
    float decibels = static_cast<float>(20.0 * std::log10(static_cast<double>(value)));
    // A value of 1 shows as "0.000000" and 10 as "20.00000".
    floatText(decibels, text);
  } else {
    // Zero, negative values and NaN all fail the test above and get this text, which keeps them
    // away from the logarithm.
    writeText(text, kMinusInfinityText);
  }
}

void hertzText(float samples, float rate, char* text) {
  if (samples == 0.0f) {
    floatText(0.0, text);
  } else {
    floatText(static_cast<float>(static_cast<double>(rate) / static_cast<double>(samples)), text);
  }
}

void millisecondText(float samples, float rate, char* text) {
  // A rate of 0 is not tested: the quotient becomes infinite or NaN, and floatText answers both
  // with a fixed text.
  floatText(static_cast<float>(static_cast<double>(samples) * 1000.0 / static_cast<double>(rate)),
            text);
}

}  // namespace valuetext
