// The extended effect: requests 25 to 68, the extended host requests and four
// more flag setters. Every module's effect derives from it. Nearly all of it
// forwards: each request has a fixed default answer that a module may
// override. One table in effect_ex.cpp holds, per request, its opcode, how
// its arguments reach the operation and the default; `dispatch` reads it and
// the default operations answer from it. Each virtual carries its thread; a
// host request runs on the thread of the operation that sends it.
#pragma once

#include "effect.h"

class EffectEx : public Effect {
 public:
  EffectEx(HostCallback host, int32_t programCount, int32_t parameterCount);
  ~EffectEx() override;

  // [ui thread] requests 25 to 68 (the set-up among them on the thread that
  // sends it); every other request goes to the base dispatcher.
  int32_t dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) override;

  virtual Editor* attachedEditor();  // [ui thread]
  virtual int32_t hostRequest6(int32_t a);  // [ui thread]
  virtual int32_t hostRequest7(int32_t a);  // [ui thread]
  virtual int32_t hostRequest10(int32_t a);  // [ui thread]
  virtual int32_t handleRequest25(void* ptr);  // [ui thread]
  virtual int32_t hostRequest11();  // [ui thread]
  virtual int32_t hostRequest12();  // [ui thread]
  virtual bool handleRequest26(int32_t index);  // [ui thread]
  virtual bool handleRequest27(int32_t index, char* text);  // [ui thread]
  virtual float spareQuery1(int32_t a, int32_t b);  // [ui thread]
  virtual int32_t handleRequest28();  // [ui thread]
  virtual bool handleRequest29(int32_t value, int32_t index, char* text);  // [ui thread]
  virtual bool handleRequest30(int32_t index);  // [ui thread]
  virtual bool hostRequest13();  // [ui thread]
  virtual bool hostRequest14();  // [ui thread]
  virtual bool hostRequest15(int32_t a, int32_t b);  // [ui thread]
  // [set-up] asks the host (HostOpcode 16) and returns the stored rate whatever it says.
  virtual float requestSampleRate();
  virtual int32_t requestBlockSize();  // [set-up]
  virtual int32_t hostRequest18();  // [ui thread]
  virtual int32_t hostRequest19();  // [ui thread]
  virtual int32_t hostRequest20(int32_t unused);  // [ui thread]
  virtual int32_t hostRequest21(int32_t unused);  // [ui thread]
  virtual void handleRequest31(int32_t index, bool state);  // [ui thread]
  virtual void handleRequest32(int32_t index, bool state);  // [ui thread]
  virtual bool handleRequest33(int32_t index, void* ptr);  // [ui thread]
  virtual bool handleRequest34(int32_t index, void* ptr);  // [ui thread]
  virtual int32_t handleRequest35();  // [ui thread]
  virtual int32_t hostRequest22();  // [ui thread]
  virtual int32_t hostRequest23();  // [ui thread]
  virtual int32_t hostRequest24();  // [ui thread]
  virtual void setFlagBit10(bool on);  // [ui thread]
  virtual void setFlagBit11(bool on);  // [ui thread]
  virtual int32_t handleRequest36();  // [ui thread]
  virtual int32_t handleRequest37();  // [ui thread]
  virtual bool hostRequest26(void* p, int32_t a, bool f);  // [ui thread]
  virtual bool hostRequest27(void* p, int32_t a);  // [ui thread]
  virtual bool hostRequest25(void* p, int32_t a, int32_t b);  // [ui thread]
  virtual bool hostRequest28();  // [ui thread]
  virtual bool hostRequest29();  // [ui thread]
  virtual bool handleRequest38(void* ptr, int32_t value, bool flag);  // [ui thread]
  virtual bool handleRequest39(void* ptr, int32_t value);  // [ui thread]
  virtual bool handleRequest40(void* ptr, int32_t value);  // [ui thread]
  virtual int32_t spareQuery2();  // [ui thread]
  virtual int32_t spareQuery3();  // [ui thread]
  virtual int32_t hostRequest30(float x);  // [ui thread]
  virtual bool hostRequest31(int32_t a, void* p);  // [ui thread]
  virtual bool hostRequest32(char* text);  // [ui thread]
  virtual bool hostRequest33(char* text);  // [ui thread]
  virtual int32_t hostRequest34();  // [ui thread]
  virtual int32_t hostRequest35(int32_t index, int32_t value, void* ptr, float opt);  // [ui thread]
  virtual bool hostRequest37(char* text);  // [ui thread]
  virtual void setFlagBit8(bool on);  // [ui thread]
  virtual void setFlagBit9(bool on);  // [ui thread]
  virtual int32_t hostRequest38();  // [ui thread]
  virtual int32_t hostRequest39(void* p);  // [ui thread]
  virtual bool hostRequest40(void* p);  // [ui thread]
  virtual int32_t hostRequest41();  // [ui thread]
  virtual bool hostRequest42();  // [ui thread]
  virtual bool handleRequest41(void* ptr);  // [ui thread]
  virtual bool handleRequest42(int32_t value, void* ptr);  // [ui thread]
  virtual void changeBlockSizeAndSampleRate(int32_t frames, float rate);  // [set-up]
  virtual bool handleRequest44(bool on);  // [ui thread]
  virtual bool handleRequest45(char* text);  // [ui thread]
  virtual bool handleRequest46(char* text);  // [ui thread]
  virtual bool handleRequest47(char* text);  // [ui thread]
  virtual bool handleRequest48(char* text);  // [ui thread]
  virtual int32_t handleRequest49();  // [ui thread]
  // [ui thread]
  virtual int32_t handleRequest50(int32_t index, int32_t value, void* ptr, float opt);
  // [ui thread] answers the capability query for one word; 0 means "not supported".
  virtual int32_t capabilityAnswer(const char* word);
  virtual int32_t handleRequest54();  // [ui thread]
  virtual bool handleRequest55(int32_t index, int32_t value);  // [ui thread]
  virtual int32_t handleRequest52();  // [ui thread]
  virtual int32_t handleRequest53();  // [ui thread]
  virtual bool handleRequest56(int32_t index, void* ptr);  // [ui thread]
  virtual bool handleRequest57();  // [ui thread]
  virtual int32_t handleRequest58();  // [ui thread]
  virtual int32_t handleRequest62(int32_t index, void* ptr);  // [ui thread]
  virtual int32_t handleRequest63(int32_t index, void* ptr);  // [ui thread]
  virtual int32_t handleRequest64(int32_t index, void* ptr);  // [ui thread]
  virtual bool handleRequest65(int32_t index);  // [ui thread]
  virtual bool handleRequest66(int32_t index, void* ptr);  // [ui thread]
  virtual bool handleRequest67();  // [ui thread]
  virtual bool handleRequest68();  // [ui thread]
  // [ui thread] bracket a user's drag of the control for `parameter` (HostOpcodes 43, 44).
  virtual bool beginParameterGesture(int32_t parameter);
  virtual bool endParameterGesture(int32_t parameter);  // [ui thread]
  virtual bool hostRequest45(void* p);  // [ui thread]
};
