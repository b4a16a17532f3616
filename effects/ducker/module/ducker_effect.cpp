#include "effects/ducker/module/ducker_effect.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "effects/ducker/dsp/ducker_parameters.h"
#include "framework/plugin_record.h"

namespace {

using duckerparameters::kDefinitions;
using ValueText = duckerparameters::Display;

// Names, unit labels, value texts and the conversion to physical values come
// from the shared table (ducker_parameters.h); the conversion back to the
// normalized value is toNormalized below.
struct ParameterDefinition {
  const char* name;
  const char* unit;
  ValueText text;
};

const ParameterDefinition kParameters[DuckerEffect::kParameterCount] = {
    {kDefinitions[0].name, kDefinitions[0].unit, kDefinitions[0].display},
    {kDefinitions[1].name, kDefinitions[1].unit, kDefinitions[1].display},
    {kDefinitions[2].name, kDefinitions[2].unit, kDefinitions[2].display},
    {kDefinitions[3].name, kDefinitions[3].unit, kDefinitions[3].display},
    {kDefinitions[4].name, kDefinitions[4].unit, kDefinitions[4].display},
    {kDefinitions[5].name, kDefinitions[5].unit, kDefinitions[5].display},
};

// Value texts are cut to the framework's text width, so a value that a host
// sent from outside 0..1 cannot run past the host's buffer.
constexpr std::size_t kValueTextLimit = 8;

bool validIndex(int32_t index) { return index >= 0 && index < DuckerEffect::kParameterCount; }

double clampUnit(double value) {
  if (value < 0.0) return 0.0;
  if (value > 1.0) return 1.0;
  return value;
}

// Halves away from zero.
double roundHalfAway(double value) {
  return value >= 0.0 ? std::floor(value + 0.5) : std::ceil(value - 0.5);
}

bool mixModeFrom(float value) { return roundHalfAway(static_cast<double>(value)) != 0.0; }

const float* fieldOf(const DuckerProgram& program, int32_t index) {
  switch (index) {
    case DuckerEffect::kThreshold: return &program.threshold;
    case DuckerEffect::kDamping: return &program.damping;
    case DuckerEffect::kFallTime: return &program.fallTime;
    case DuckerEffect::kRiseTime: return &program.riseTime;
    case DuckerEffect::kHoldTime: return &program.holdTime;
    default: return nullptr;
  }
}

float* fieldOf(DuckerProgram& program, int32_t index) {
  return const_cast<float*>(fieldOf(static_cast<const DuckerProgram&>(program), index));
}

// Normalized to physical units, in double precision.
double toPhysical(int32_t index, double v) { return duckerparameters::toPhysical(index, v); }

// Physical units back to normalized, in double precision.
double toNormalized(int32_t index, double x) {
  switch (index) {
    case DuckerEffect::kThreshold: return clampUnit((x + 90.0) / 70.0);
    case DuckerEffect::kDamping: return clampUnit((x + 60.0) / 60.0);
    case DuckerEffect::kFallTime: return clampUnit(x);
    case DuckerEffect::kRiseTime: return clampUnit(0.2 * x);
    case DuckerEffect::kHoldTime: return clampUnit(0.5 * x);
    default: return 0.0;
  }
}

void writeLimited(char* text, const char* source, std::size_t limit) {
  std::size_t length = std::strlen(source);
  if (length > limit) length = limit;
  std::memcpy(text, source, length);
  text[length] = '\0';
}

}  // namespace

DuckerEffect::DuckerEffect(HostCallback host) : EffectEx(host, kProgramCount, kParameterCount) {
  setInputCount(kInputCount);
  setOutputCount(kOutputCount);
  setPluginId(fourCharCode("Mopa"));
  setFlagBit3(true);
  setFlagBit4(true);
}

DuckerEffect::~DuckerEffect() = default;

void DuckerEffect::setParameterValue(int32_t index, float value) {
  // Parameters cross the interface as values from 0 to 1. One that is not a
  // number, or infinite, says nothing: the parameter keeps its value (and a
  // running hold goes on). A finite one outside the range is taken at the
  // nearer end, so every program field stays within its physical range and
  // every coefficient derived from it finite.
  if (!std::isfinite(value)) return;
  const double v = clampUnit(static_cast<double>(value));
  DuckerProgram& current = programs[currentProgram];
  if (index == kMixMode) {
    current.mixMode = mixModeFrom(static_cast<float>(v));
  } else if (float* field = fieldOf(current, index)) {
    *field = static_cast<float>(toPhysical(index, v));
  }
  processor.applyProgram(current);
}

float DuckerEffect::getParameterValue(int32_t index) {
  const DuckerProgram& current = programs[currentProgram];
  if (index == kMixMode) return current.mixMode ? 1.0f : 0.0f;
  if (const float* field = fieldOf(current, index)) {
    return static_cast<float>(toNormalized(index, static_cast<double>(*field)));
  }
  return 0.0f;
}

void DuckerEffect::processReplace(float** inputs, float** outputs, int32_t frames) {
  processor.process(inputs, outputs, frames);
}

void DuckerEffect::processAccumulate(float**, float**, int32_t) {}

void DuckerEffect::handleRequest0() {}
void DuckerEffect::onClose() {}
void DuckerEffect::stopProcessing() {}

void DuckerEffect::setCurrentProgram(int32_t program) {
  if (program < 0 || program >= kProgramCount) return;
  currentProgram = program;
  processor.applyProgram(programs[currentProgram]);
}

void DuckerEffect::renameProgram(char* text) {
  if (text == nullptr) return;
  // A longer name is cut to what the field holds with its terminator.
  char* name = programs[currentProgram].name;
  std::size_t length = 0;
  while (length < DuckerProgram::kNameSize - 1 && text[length] != '\0') {
    name[length] = text[length];
    ++length;
  }
  name[length] = '\0';
}

void DuckerEffect::copyProgramName(char* text) {
  if (text == nullptr) return;
  writeLimited(text, programs[currentProgram].name, DuckerProgram::kNameSize - 1);
}

void DuckerEffect::copyParameterUnit(int32_t index, char* text) {
  if (text == nullptr) return;
  writeLimited(text, validIndex(index) ? kParameters[index].unit : "", kValueTextLimit);
}

void DuckerEffect::copyParameterName(int32_t index, char* text) {
  if (text == nullptr || !validIndex(index)) return;
  std::strcpy(text, kParameters[index].name);
}

void DuckerEffect::copyParameterText(int32_t index, char* text) {
  if (text == nullptr || !validIndex(index)) return;
  const DuckerProgram& current = programs[currentProgram];
  char buffer[64] = "";
  switch (kParameters[index].text) {
    case ValueText::kDecibels:
      std::snprintf(buffer, sizeof(buffer), "%.2f", static_cast<double>(*fieldOf(current, index)));
      break;
    case ValueText::kMilliseconds: {
      // Rounded to single precision first, then to whole milliseconds with
      // halves away from zero.
      const double seconds = *fieldOf(current, index);
      const float milliseconds = static_cast<float>(seconds * 1000.0);
      const int32_t whole = truncateToInt32(roundHalfAway(milliseconds));
      std::snprintf(buffer, sizeof(buffer), "%d", static_cast<int>(whole));
      break;
    }
    case ValueText::kOnOff:
      std::snprintf(buffer, sizeof(buffer), "%s", current.mixMode ? "On" : "Off");
      break;
  }
  writeLimited(text, buffer, kValueTextLimit);
}

void DuckerEffect::startProcessing() {
  // The host's answer is not used: the rate is the one last set by the host.
  requestSampleRate();
  const int32_t outputs = outputPinConnected(1) ? 2 : 1;
  const int32_t mainChannels = inputPinConnected(1) ? 2 : 1;
  int32_t keyChannels = 0;
  if (inputPinConnected(3)) {
    keyChannels = 2;
  } else if (inputPinConnected(2)) {
    keyChannels = 1;
  }
  // A rate that is not finite is no rate: the processor then has none and
  // answers every block with silence, as it does for rates below 1 Hz.
  const int32_t rate =
      std::isfinite(sampleRate) ? truncateToInt32(static_cast<double>(sampleRate)) : 0;
  processor.configure(rate, mainChannels, outputs, keyChannels, programs[currentProgram]);
}

int32_t DuckerEffect::capabilityAnswer(const char* word) {
  if (word == nullptr) return 0;
  return std::strcmp(word, "4in2out") == 0 || std::strcmp(word, "plugAsChannelInsert") == 0 ? 1
                                                                                            : 0;
}
