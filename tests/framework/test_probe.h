// The framework's test module answers request 50 with a probe record (marked
// by kProbeMagic) by running one framework operation, so a host can check
// what the real module sends and writes. Any other request 50 keeps the
// default answer.
#pragma once

#include <cstdint>

#include "framework/editor.h"

constexpr int32_t kProbeMagic = 0x54455354;  // "TEST"

enum ProbeOperation : int32_t {
  kProbeHostRequest = 1,   // send host request `args[0]` the way its operation does
  kProbeFloatText,         // floatText(x) into text
  kProbeIntegerText,       // integerText(args[0]) into text
  kProbeDecibelText,       // decibelText(x) into text
  kProbeHertzText,         // hertzText(x) into text
  kProbeMillisecondText,   // millisecondText(x) into text
  kProbeAttachEditor,      // attach a recording editor (args[0] != 0) or none
  kProbeSetFlagBit8,       // setFlagBit8(args[0] != 0)
  kProbeSetParameterAndNotify,  // setParameterAndNotify(args[0], x)
  kProbeDropHostCallback,  // forget the host's callback, as if it had given none
};

struct TestProbe {
  int32_t magic;
  int32_t operation;
  int32_t args[3];
  void* pointer;
  float x;
  int32_t result;
  char text[32];
  // Filled by the recording editor: the last event record of 59 or 60.
  EditorEventRecord lastEvent;
  int32_t lastEventRequest;
};
