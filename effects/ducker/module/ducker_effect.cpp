#include "effects/ducker/module/ducker_effect.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "dsp/value_rule.h"
#include "effects/ducker/dsp/ducker_parameters.h"
#include "framework/plugin_record.h"

namespace {

// Names, unit labels, value texts, the program fields and the conversions
// come from the parameter table (ducker_parameters.h).
using duckerparameters::fieldOf;
using duckerparameters::kDefinitions;
using duckerparameters::roundHalfAway;
using duckerparameters::toNormalized;
using duckerparameters::toPhysical;
using ValueText = duckerparameters::Display;

static_assert(duckerparameters::kCount == DuckerEffect::kParameterCount &&
                  duckerparameters::kMixMode == DuckerEffect::kMixMode,
              "the parameter table is indexed by the effect's parameter index");

// Value texts are cut to the framework's text width, so a value that a host
// sent from outside 0..1 cannot run past the host's buffer.
constexpr std::size_t kValueTextLimit = 8;

bool validIndex(int32_t index) { return index >= 0 && index < DuckerEffect::kParameterCount; }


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
  // Parameters cross the interface as values from 0 to 1, taken by the
  // value rule: one that is not finite says nothing, the parameter keeps its
  // value (and a running hold goes on); a finite one outside the range is
  // taken at the nearer end, so every program field stays within its
  // physical range and every coefficient derived from it finite.
  float taken = 0.0f;
  if (!valuerule::takeFinite(value, 0.0f, 1.0f, taken)) return;
  const double v = static_cast<double>(taken);
  const DuckingProcessor::Hold hold(processor);
  DuckerProgram& current = programs[currentProgram];
  if (index == kMixMode) {
    current.mixMode = duckerparameters::mixModeFromNormalized(taken);
  } else if (float* field = fieldOf(current, index)) {
    *field = static_cast<float>(toPhysical(index, v));
  }
  processor.applyProgram(current);
}

float DuckerEffect::getParameterValue(int32_t index) {
  const DuckingProcessor::Hold hold(processor);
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

int32_t DuckerEffect::getCurrentProgram() {
  const DuckingProcessor::Hold hold(processor);
  return currentProgram;
}

void DuckerEffect::setCurrentProgram(int32_t program) {
  if (program < 0 || program >= kProgramCount) return;
  const DuckingProcessor::Hold hold(processor);
  currentProgram = program;
  processor.applyProgram(programs[currentProgram]);
}

void DuckerEffect::renameProgram(char* text) {
  if (text == nullptr) return;
  // A longer name is cut to what the field holds with its terminator.
  const DuckingProcessor::Hold hold(processor);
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
  const DuckingProcessor::Hold hold(processor);
  writeLimited(text, programs[currentProgram].name, DuckerProgram::kNameSize - 1);
}

void DuckerEffect::copyParameterUnit(int32_t index, char* text) {
  if (text == nullptr) return;
  writeLimited(text, validIndex(index) ? kDefinitions[index].unit : "", kValueTextLimit);
}

void DuckerEffect::copyParameterName(int32_t index, char* text) {
  if (text == nullptr || !validIndex(index)) return;
  std::strcpy(text, kDefinitions[index].name);
}

void DuckerEffect::copyParameterText(int32_t index, char* text) {
  if (text == nullptr || !validIndex(index)) return;
  const DuckingProcessor::Hold hold(processor);
  const DuckerProgram& current = programs[currentProgram];
  char buffer[64] = "";
  switch (kDefinitions[index].display) {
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
  // The host was asked above, without the lock; the current program is
  // read under it.
  const DuckingProcessor::Hold hold(processor);
  processor.configure(rate, mainChannels, outputs, keyChannels, programs[currentProgram]);
}

int32_t DuckerEffect::capabilityAnswer(const char* word) {
  if (word == nullptr) return 0;
  return std::strcmp(word, "4in2out") == 0 || std::strcmp(word, "plugAsChannelInsert") == 0 ? 1
                                                                                            : 0;
}
