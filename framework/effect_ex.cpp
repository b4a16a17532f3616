#include "framework/effect_ex.h"

#include <cmath>

#include "framework/opcodes.h"

namespace {
int32_t answer(bool value) { return value ? 1 : 0; }

// The event record of editor requests 59 and 60: the low byte of the value
// and of the option truncated toward zero.
EditorEventRecord makeEventRecord(int32_t index, int32_t value, float opt) {
  EditorEventRecord event;
  event.index = index;
  event.value = static_cast<uint8_t>(value & 0xFF);
  // The option is an integer-valued setting; outside int32 (or NaN) it reads 0.
  int32_t option = 0;
  if (opt > -2147483648.0f && opt < 2147483648.0f) option = static_cast<int32_t>(opt);
  event.option = static_cast<uint8_t>(option & 0xFF);
  return event;
}
}  // namespace

EffectEx::EffectEx(HostCallback host, int32_t programs, int32_t parameters)
    : Effect(host, programs, parameters) {}

EffectEx::~EffectEx() = default;

int32_t EffectEx::dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) {
  if (opcode < kFirstExtendedOpcode || opcode > kLastExtendedOpcode) {
    return Effect::dispatch(opcode, index, value, ptr, opt);
  }
  char* text = static_cast<char*>(ptr);
  switch (opcode) {
    case kRequest25: return handleRequest25(ptr);
    case kRequest26: return answer(handleRequest26(index));
    case kRequest27: return answer(handleRequest27(index, text));
    case kRequest28: return handleRequest28();
    case kRequest29: return answer(handleRequest29(value, index, text));
    case kRequest30: return answer(handleRequest30(index));
    case kRequest31: handleRequest31(index, value != 0); return 1;
    case kRequest32: handleRequest32(index, value != 0); return 1;
    case kRequest33: return answer(handleRequest33(index, ptr));
    case kRequest34: return answer(handleRequest34(index, ptr));
    case kRequest35: return handleRequest35();
    case kRequest36: return handleRequest36();
    case kRequest37: return handleRequest37();
    case kRequest38: return answer(handleRequest38(ptr, value, index != 0)) & 0xFF;
    case kRequest39: return answer(handleRequest39(ptr, value)) & 0xFF;
    case kRequest40: return answer(handleRequest40(ptr, value)) & 0xFF;
    case kRequest41: return answer(handleRequest41(ptr));
    case kRequest42: return answer(handleRequest42(value, ptr));
    case kBlockSizeAndRateChange: changeBlockSizeAndSampleRate(value, opt); return 1;
    case kRequest44: return answer(handleRequest44(value != 0));
    case kRequest45: return answer(handleRequest45(text));
    case kRequest46: return answer(handleRequest46(text));
    case kRequest47: return answer(handleRequest47(text));
    case kRequest48: return answer(handleRequest48(text));
    case kRequest49: return handleRequest49();
    case kRequest50: return handleRequest50(index, value, ptr, opt);
    case kCapabilityQuery: return capabilityAnswer(static_cast<const char*>(ptr));
    case kRequest52: return handleRequest52();
    case kRequest53: return handleRequest53();
    case kRequest54: return handleRequest54();
    case kRequest55: return answer(handleRequest55(index, value));
    case kRequest56: return answer(handleRequest56(index, ptr));
    case kRequest57: return handleRequest57() ? 0 : 1;
    case kRequest58: return handleRequest58();
    case kEditorRequest59:
    case kEditorRequest60: {
      Editor* attached = attachedEditor();
      if (attached == nullptr) return 0;
      EditorEventRecord event = makeEventRecord(index, value, opt);
      return opcode == kEditorRequest59 ? attached->editorRequest59(event)
                                        : attached->editorRequest60(event);
    }
    case kEditorRequest61: {
      Editor* attached = attachedEditor();
      return attached != nullptr ? attached->editorRequest61(value) : 0;
    }
    case kRequest62: return handleRequest62(index, ptr);
    case kRequest63: return handleRequest63(index, ptr);
    case kRequest64: return handleRequest64(index, ptr);
    case kRequest65: return answer(handleRequest65(index));
    case kRequest66: return answer(handleRequest66(index, ptr));
    case kRequest67: return answer(handleRequest67());
    case kRequest68: return answer(handleRequest68());
    default: return 0;
  }
}

Editor* EffectEx::attachedEditor() { return editor; }

int32_t EffectEx::hostRequest6(int32_t a) { return callHost(kHostRequest6, 0, a, nullptr, 0.0f, 0); }
int32_t EffectEx::hostRequest7(int32_t a) { return callHost(kHostRequest7, 0, a, nullptr, 0.0f, 0); }
int32_t EffectEx::hostRequest10(int32_t a) { return callHost(kHostRequest10, 0, a, nullptr, 0.0f, 0); }
int32_t EffectEx::handleRequest25(void*) { return 0; }
int32_t EffectEx::hostRequest11() { return callHost(kHostRequest11, 0, 0, nullptr, 0.0f, 0); }
int32_t EffectEx::hostRequest12() { return callHost(kHostRequest12, 0, 0, nullptr, 0.0f, 0); }
bool EffectEx::handleRequest26(int32_t) { return true; }
bool EffectEx::handleRequest27(int32_t, char*) { return false; }
float EffectEx::spareQuery1(int32_t, int32_t) { return 0.0f; }
int32_t EffectEx::handleRequest28() { return 1; }
bool EffectEx::handleRequest29(int32_t, int32_t, char*) { return false; }
bool EffectEx::handleRequest30(int32_t) { return false; }
bool EffectEx::hostRequest13() { return callHost(kHostRequest13, 0, 0, nullptr, 0.0f, 0) != 0; }
bool EffectEx::hostRequest14() { return callHost(kHostRequest14, 0, 0, nullptr, 0.0f, 0) != 0; }
bool EffectEx::hostRequest15(int32_t a, int32_t b) {
  return callHost(kHostRequest15, a, b, nullptr, 0.0f, 0) != 0;
}
float EffectEx::requestSampleRate() {
  callHost(kSampleRateRequest, 0, 0, nullptr, 0.0f, 0);
  return sampleRate;
}
int32_t EffectEx::requestBlockSize() {
  callHost(kBlockSizeRequest, 0, 0, nullptr, 0.0f, 0);
  return blockSize;
}
int32_t EffectEx::hostRequest18() { return callHost(kHostRequest18, 0, 0, nullptr, 0.0f, 0); }
int32_t EffectEx::hostRequest19() { return callHost(kHostRequest19, 0, 0, nullptr, 0.0f, 0); }
int32_t EffectEx::hostRequest20(int32_t) { return callHost(kHostRequest20, 0, 0, nullptr, 0.0f, 0); }
int32_t EffectEx::hostRequest21(int32_t) { return callHost(kHostRequest21, 0, 0, nullptr, 0.0f, 0); }
void EffectEx::handleRequest31(int32_t, bool) {}
void EffectEx::handleRequest32(int32_t, bool) {}
bool EffectEx::handleRequest33(int32_t, void*) { return false; }
bool EffectEx::handleRequest34(int32_t, void*) { return false; }
int32_t EffectEx::handleRequest35() { return (record.flagBits & kFlagBit8) != 0 ? 2 : 0; }
int32_t EffectEx::hostRequest22() { return callHost(kHostRequest22, 0, 0, nullptr, 0.0f, 0); }
int32_t EffectEx::hostRequest23() { return callHost(kHostRequest23, 0, 0, nullptr, 0.0f, 0); }
int32_t EffectEx::hostRequest24() { return callHost(kHostRequest24, 0, 0, nullptr, 0.0f, 0); }
void EffectEx::setFlagBit10(bool on) { setFlag(kFlagBit10, on); }
void EffectEx::setFlagBit11(bool on) { setFlag(kFlagBit11, on); }
int32_t EffectEx::handleRequest36() { return 0; }
int32_t EffectEx::handleRequest37() { return 0; }
bool EffectEx::hostRequest26(void* p, int32_t a, bool f) {
  return callHost(kHostRequest26, f ? 1 : 0, a, p, 0.0f, 0) != 0;
}
bool EffectEx::hostRequest27(void* p, int32_t a) {
  return callHost(kHostRequest27, 0, a, p, 0.0f, 0) != 0;
}
bool EffectEx::hostRequest25(void* p, int32_t a, int32_t b) {
  return callHost(kHostRequest25, b, a, p, 0.0f, 0) != 0;
}
bool EffectEx::hostRequest28() { return callHost(kHostRequest28, 0, 0, nullptr, 0.0f, 0) != 0; }
bool EffectEx::hostRequest29() { return callHost(kHostRequest29, 0, 0, nullptr, 0.0f, 0) != 0; }
bool EffectEx::handleRequest38(void*, int32_t, bool) { return false; }
bool EffectEx::handleRequest39(void*, int32_t) { return false; }
bool EffectEx::handleRequest40(void*, int32_t) { return false; }
int32_t EffectEx::spareQuery2() { return 0; }
int32_t EffectEx::spareQuery3() { return 0; }
int32_t EffectEx::hostRequest30(float x) { return callHost(kHostRequest30, 0, 0, nullptr, x, 0); }
bool EffectEx::hostRequest31(int32_t a, void* p) {
  return callHost(kHostRequest31, 0, a, p, 0.0f, 0) != 0;
}
bool EffectEx::hostRequest32(char* text) {
  return callHost(kHostRequest32, 0, 0, text, 0.0f, 0) != 0;
}
bool EffectEx::hostRequest33(char* text) {
  return callHost(kHostRequest33, 0, 0, text, 0.0f, 0) != 0;
}
int32_t EffectEx::hostRequest34() { return callHost(kHostRequest34, 0, 0, nullptr, 0.0f, 0); }
int32_t EffectEx::hostRequest35(int32_t index, int32_t value, void* ptr, float opt) {
  return callHost(kHostRequest35, index, value, ptr, opt, 0);
}
bool EffectEx::hostRequest37(char* text) {
  return callHost(kHostRequest37, 0, 0, text, 0.0f, 0) != 0;
}
void EffectEx::setFlagBit8(bool on) { setFlag(kFlagBit8, on); }
void EffectEx::setFlagBit9(bool on) { setFlag(kFlagBit9, on); }
int32_t EffectEx::hostRequest38() { return callHost(kHostRequest38, 0, 0, nullptr, 0.0f, 0); }
int32_t EffectEx::hostRequest39(void* p) { return callHost(kHostRequest39, 0, 0, p, 0.0f, 0); }
bool EffectEx::hostRequest40(void* p) { return callHost(kHostRequest40, 0, 0, p, 0.0f, 0) != 0; }
int32_t EffectEx::hostRequest41() { return callHost(kHostRequest41, 0, 0, nullptr, 0.0f, 0); }
bool EffectEx::hostRequest42() { return callHost(kHostRequest42, 0, 0, nullptr, 0.0f, 0) != 0; }
bool EffectEx::handleRequest41(void*) { return false; }
bool EffectEx::handleRequest42(int32_t, void*) { return false; }
void EffectEx::changeBlockSizeAndSampleRate(int32_t frames, float rate) {
  blockSize = frames;
  sampleRate = rate;
}
bool EffectEx::handleRequest44(bool) { return false; }
bool EffectEx::handleRequest45(char*) { return false; }
bool EffectEx::handleRequest46(char*) { return false; }
bool EffectEx::handleRequest47(char*) { return false; }
bool EffectEx::handleRequest48(char*) { return false; }
int32_t EffectEx::handleRequest49() { return 0; }
int32_t EffectEx::handleRequest50(int32_t, int32_t, void*, float) { return 0; }
int32_t EffectEx::capabilityAnswer(const char*) { return 0; }
int32_t EffectEx::handleRequest54() { return 0; }
bool EffectEx::handleRequest55(int32_t, int32_t) { return false; }
int32_t EffectEx::handleRequest52() { return 0; }
int32_t EffectEx::handleRequest53() { return 0; }
bool EffectEx::handleRequest56(int32_t, void*) { return false; }
bool EffectEx::handleRequest57() { return false; }
int32_t EffectEx::handleRequest58() { return 2200; }
int32_t EffectEx::handleRequest62(int32_t, void*) { return 0; }
int32_t EffectEx::handleRequest63(int32_t, void*) { return -1; }
int32_t EffectEx::handleRequest64(int32_t, void*) { return 0; }
bool EffectEx::handleRequest65(int32_t) { return false; }
bool EffectEx::handleRequest66(int32_t, void*) { return false; }
bool EffectEx::handleRequest67() { return false; }
bool EffectEx::handleRequest68() { return false; }
bool EffectEx::beginParameterGesture(int32_t parameter) {
  return callHost(kGestureBegin, parameter, 0, nullptr, 0.0f, 0) != 0;
}
bool EffectEx::endParameterGesture(int32_t parameter) {
  return callHost(kGestureEnd, parameter, 0, nullptr, 0.0f, 0) != 0;
}
bool EffectEx::hostRequest45(void* p) {
  if (p == nullptr) return false;
  return callHost(kHostRequest45, 0, 0, p, 0.0f, 0) != 0;
}
