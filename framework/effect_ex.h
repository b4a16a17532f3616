// The extended effect: requests 25 to 68, the extended host requests and four
// more flag setters. Every module's effect derives from it. Nearly all of it
// forwards: each request has a fixed default answer that a module may
// override. One table in effect_ex.cpp holds, per request, its opcode, how
// its arguments reach the operation and the default; `dispatch` reads it and
// the default operations answer from it. [ui thread] unless a comment says
// otherwise.
#pragma once

#include "effect.h"

class EffectEx : public Effect {
 public:
  EffectEx(HostCallback host, int32_t programCount, int32_t parameterCount);
  ~EffectEx() override;

  int32_t dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) override;

  virtual Editor* attachedEditor();
  virtual int32_t hostRequest6(int32_t a);
  virtual int32_t hostRequest7(int32_t a);
  virtual int32_t hostRequest10(int32_t a);
  virtual int32_t handleRequest25(void* ptr);
  virtual int32_t hostRequest11();
  virtual int32_t hostRequest12();
  virtual bool handleRequest26(int32_t index);
  virtual bool handleRequest27(int32_t index, char* text);
  virtual float spareQuery1(int32_t a, int32_t b);
  virtual int32_t handleRequest28();
  virtual bool handleRequest29(int32_t value, int32_t index, char* text);
  virtual bool handleRequest30(int32_t index);
  virtual bool hostRequest13();
  virtual bool hostRequest14();
  virtual bool hostRequest15(int32_t a, int32_t b);
  // Asks the host (HostOpcode 16) and returns the stored rate whatever it says.
  virtual float requestSampleRate();
  virtual int32_t requestBlockSize();
  virtual int32_t hostRequest18();
  virtual int32_t hostRequest19();
  virtual int32_t hostRequest20(int32_t unused);
  virtual int32_t hostRequest21(int32_t unused);
  virtual void handleRequest31(int32_t index, bool state);
  virtual void handleRequest32(int32_t index, bool state);
  virtual bool handleRequest33(int32_t index, void* ptr);
  virtual bool handleRequest34(int32_t index, void* ptr);
  virtual int32_t handleRequest35();
  virtual int32_t hostRequest22();
  virtual int32_t hostRequest23();
  virtual int32_t hostRequest24();
  virtual void setFlagBit10(bool on);
  virtual void setFlagBit11(bool on);
  virtual int32_t handleRequest36();
  virtual int32_t handleRequest37();
  virtual bool hostRequest26(void* p, int32_t a, bool f);
  virtual bool hostRequest27(void* p, int32_t a);
  virtual bool hostRequest25(void* p, int32_t a, int32_t b);
  virtual bool hostRequest28();
  virtual bool hostRequest29();
  virtual bool handleRequest38(void* ptr, int32_t value, bool flag);
  virtual bool handleRequest39(void* ptr, int32_t value);
  virtual bool handleRequest40(void* ptr, int32_t value);
  virtual int32_t spareQuery2();
  virtual int32_t spareQuery3();
  virtual int32_t hostRequest30(float x);
  virtual bool hostRequest31(int32_t a, void* p);
  virtual bool hostRequest32(char* text);
  virtual bool hostRequest33(char* text);
  virtual int32_t hostRequest34();
  virtual int32_t hostRequest35(int32_t index, int32_t value, void* ptr, float opt);
  virtual bool hostRequest37(char* text);
  virtual void setFlagBit8(bool on);
  virtual void setFlagBit9(bool on);
  virtual int32_t hostRequest38();
  virtual int32_t hostRequest39(void* p);
  virtual bool hostRequest40(void* p);
  virtual int32_t hostRequest41();
  virtual bool hostRequest42();
  virtual bool handleRequest41(void* ptr);
  virtual bool handleRequest42(int32_t value, void* ptr);
  virtual void changeBlockSizeAndSampleRate(int32_t frames, float rate);
  virtual bool handleRequest44(bool on);
  virtual bool handleRequest45(char* text);
  virtual bool handleRequest46(char* text);
  virtual bool handleRequest47(char* text);
  virtual bool handleRequest48(char* text);
  virtual int32_t handleRequest49();
  virtual int32_t handleRequest50(int32_t index, int32_t value, void* ptr, float opt);
  // Answers the capability query for one word; 0 means "not supported".
  virtual int32_t capabilityAnswer(const char* word);
  virtual int32_t handleRequest54();
  virtual bool handleRequest55(int32_t index, int32_t value);
  virtual int32_t handleRequest52();
  virtual int32_t handleRequest53();
  virtual bool handleRequest56(int32_t index, void* ptr);
  virtual bool handleRequest57();
  virtual int32_t handleRequest58();
  virtual int32_t handleRequest62(int32_t index, void* ptr);
  virtual int32_t handleRequest63(int32_t index, void* ptr);
  virtual int32_t handleRequest64(int32_t index, void* ptr);
  virtual bool handleRequest65(int32_t index);
  virtual bool handleRequest66(int32_t index, void* ptr);
  virtual bool handleRequest67();
  virtual bool handleRequest68();
  // Bracket a user's drag of the control for `parameter` (HostOpcodes 43, 44).
  virtual bool beginParameterGesture(int32_t parameter);
  virtual bool endParameterGesture(int32_t parameter);
  virtual bool hostRequest45(void* p);
};
