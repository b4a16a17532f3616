#include "framework/parameterised_effect.h"

#include <cmath>
#include <cstring>
#include <new>

#include "framework/bounded_text.h"
#include "dsp/value_rule.h"

namespace {

const char kInitialProgramName[] = "Init";

// The sample rate truncated toward zero to whole hertz (44100.7 gives
// 44100), whatever its sign: the block decides which rates it can run at. A
// finite rate outside the 32-bit range maps to the nearest limit; the
// set-up never asks for one that is not finite.
int32_t truncatedHertz(float rate) {
  if (std::isnan(rate)) return 0;
  if (rate >= 2147483647.0f) return INT32_MAX;
  if (rate <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(rate);
}

// Values cross the interface as normalized parameters from 0 to 1, taken by
// the value rule (false: the value is not finite and carries none).
bool normalizedValue(float value, float& accepted) {
  return valuerule::takeFinite(value, 0.0f, 1.0f, accepted);
}

// At most this many channel pointers are passed on when a call is cut into
// pieces; both editor modules have two of each.
constexpr int32_t kMaxChannels = 8;

int32_t channelsGiven(int32_t count) {
  return count < 0 ? 0 : (count > kMaxChannels ? kMaxChannels : count);
}

}  // namespace

ParameterisedEffect::ParameterisedEffect(HostCallback host, int32_t programs, int32_t parameterCount)
    : EffectEx(host, programs, parameterCount),
      programSize(0),
      programMemory(nullptr),
      programRows(nullptr),
      parameters(nullptr),
      block(nullptr),
      liveBlock(nullptr),
      processingCalls(0),
      activeInputs(2),
      activeOutputs(2),
      ready(0) {
  currentProgram = 0;
  setInputCount(2);
  setOutputCount(2);
}

ParameterisedEffect::~ParameterisedEffect() {
  // The editor goes first: it holds a reference to the table and may still
  // reach it while it tears down.
  Editor* attached = editor;
  attachEditor(nullptr);
  delete attached;
  delete[] programMemory;
  delete parameters;
  // The host processes no more once it destroys the effect.
  liveBlock.store(nullptr);
  delete block;
}

bool ParameterisedEffect::initialize() {
  if (parameters != nullptr || programCount <= 0) return false;
  parameters = createParameters();
  if (parameters == nullptr) return false;

  createEditor();

  // The program layout is the state block: the amount as one single-precision
  // value, then the data record's bytes, then the name. The block is a file
  // format, so a table whose records do not fill it exactly gets no programs.
  const int32_t amountBytes = parameters->recordSize(0);
  const int32_t dataBytes = parameters->recordSize(1);
  if (amountBytes != kAmountBytes || dataBytes != kDataBytes) return false;
  programSize = amountBytes + dataBytes;

  // One block: the row entries first, then the programs. Zero-filled, so the
  // data bytes of a program that was never loaded are defined.
  const std::size_t rowBytes = sizeof(ProgramRow) * static_cast<std::size_t>(programCount);
  const std::size_t headerBytes = (rowBytes + 15) & ~static_cast<std::size_t>(15);
  const std::size_t programBytes = static_cast<std::size_t>(programSize + kNameBytes);
  programMemory = new (std::nothrow)
      uint8_t[headerBytes + programBytes * static_cast<std::size_t>(programCount)]();
  if (programMemory == nullptr) return false;
  programRows = reinterpret_cast<ProgramRow*>(programMemory);
  for (int32_t p = 0; p < programCount; ++p) {
    uint8_t* program = programMemory + headerBytes + programBytes * static_cast<std::size_t>(p);
    new (&programRows[p]) ProgramRow{program, program + amountBytes,
                                     reinterpret_cast<char*>(program + programSize)};
  }
  programSize += kNameBytes;

  for (int32_t p = 0; p < programCount; ++p) {
    storeProgram(p);
    copyBoundedText(programRows[p].name, kInitialProgramName, kNameBytes - 1);
  }
  if (editor != nullptr) loadProgram(0);
  return true;
}

void ParameterisedEffect::createEditor() {}

uint8_t* ParameterisedEffect::programAddress(int32_t program) {
  if (programRows == nullptr || program < 0 || program >= programCount) return nullptr;
  return programRows[program].amount;
}

void ParameterisedEffect::storeProgram(int32_t program) {
  if (parameters == nullptr || programAddress(program) == nullptr) return;
  const ProgramRow& row = programRows[program];
  const float amount = parameters->getNormalized(0);
  std::memcpy(row.amount, &amount, sizeof(amount));
  parameters->takeData(1, row.data, programSize - kAmountBytes - kNameBytes, 0);
}

void ParameterisedEffect::loadProgram(int32_t program) {
  if (parameters == nullptr || programAddress(program) == nullptr) return;
  const ProgramRow& row = programRows[program];
  const int32_t dataBytes = programSize - kAmountBytes - kNameBytes;
  parameters->lockCount.fetch_add(1);
  float stored;
  std::memcpy(&stored, row.amount, sizeof(stored));
  // A program holds the value it was given; should it hold no usable
  // amount, the parameter keeps its value.
  float amount;
  if (normalizedValue(stored, amount)) {
    parameters->setNormalized(0, amount);
    if (editor != nullptr) editor->setParameter(0, amount);
  }
  parameters->setData(1, row.data, dataBytes, 0);
  if (editor != nullptr) editor->setParameterData(1, row.data, dataBytes, 0);
  if (parameters->lockCount.load() > 0) parameters->lockCount.fetch_sub(1);
}

void ParameterisedEffect::setParameterValue(int32_t index, float value) {
  if (parameters == nullptr) return;
  // A value that is not finite is ignored, so the parameter keeps its value;
  // the editor hears only what the table took.
  float accepted;
  if (!normalizedValue(value, accepted)) return;
  if (index < 1) {
    parameters->setNormalized(index, accepted);
  } else {
    parameters->setValue(index, accepted);
  }
  if (editor != nullptr) editor->setParameter(index, accepted);
}

void ParameterisedEffect::setParameterAndNotify(int32_t index, float value) {
  // The host records the value the parameter took, and nothing for an
  // ignored one.
  float accepted;
  if (!normalizedValue(value, accepted)) return;
  EffectEx::setParameterAndNotify(index, accepted);
}

float ParameterisedEffect::getParameterValue(int32_t index) {
  if (parameters == nullptr) return 0.0f;
  if (index < 1) return parameters->getNormalized(index);
  return parameters->getValue(index);
}

void ParameterisedEffect::processAccumulate(float** inputs, float** outputs, int32_t frames) {
  processCall(inputs, outputs, frames, true);
}

void ParameterisedEffect::processReplace(float** inputs, float** outputs, int32_t frames) {
  processCall(inputs, outputs, frames, false);
}

void ParameterisedEffect::completeReplace(const BlockProcessor&, float**, float**, int32_t) {}

void ParameterisedEffect::silenceOutputs(float** outputs, int32_t frames) {
  if (outputs == nullptr || frames <= 0) return;
  const int32_t count = channelsGiven(record.outputCount);
  for (int32_t c = 0; c < count; ++c) {
    if (outputs[c] != nullptr) std::memset(outputs[c], 0, sizeof(float) * static_cast<std::size_t>(frames));
  }
}

void ParameterisedEffect::runInPieces(BlockProcessor* current, float** inputs, float** outputs,
                                      int32_t frames, bool accumulate) {
  // Pieces of the size the block was built for: the same samples as the
  // host's own calls of that size would give, with the block and its history
  // as they are.
  const int32_t piece = current->callFrames > 0 ? current->callFrames : 1;
  const int32_t inputCount = channelsGiven(record.inputCount);
  const int32_t outputCount = channelsGiven(record.outputCount);
  float* in[kMaxChannels] = {};
  float* out[kMaxChannels] = {};
  for (int32_t done = 0; done < frames;) {
    const int32_t n = frames - done < piece ? frames - done : piece;
    for (int32_t c = 0; c < inputCount; ++c) in[c] = inputs[c] != nullptr ? inputs[c] + done : nullptr;
    for (int32_t c = 0; c < outputCount; ++c) {
      out[c] = outputs[c] != nullptr ? outputs[c] + done : nullptr;
    }
    current->run(in, out, n, accumulate);
    done += n;
  }
}

namespace {

// Keeps `processingCalls` odd for the length of one processing call.
class ProcessingCallMark {
 public:
  explicit ProcessingCallMark(std::atomic<uint32_t>& calls) : calls(calls) { calls.fetch_add(1); }
  ~ProcessingCallMark() { calls.fetch_add(1); }
  ProcessingCallMark(const ProcessingCallMark&) = delete;
  ProcessingCallMark& operator=(const ProcessingCallMark&) = delete;

 private:
  std::atomic<uint32_t>& calls;
};

}  // namespace

void ParameterisedEffect::processCall(float** inputs, float** outputs, int32_t frames,
                                      bool accumulate) {
  // The mark is raised before the block is read: a set-up that finds it
  // even after its hand-over knows no call runs the block it replaced.
  const ProcessingCallMark mark(processingCalls);
  BlockProcessor* const current = liveBlock.load();
  // A replacing call that cannot process leaves silence, not whatever the
  // host's buffers held; an accumulating one adds nothing.
  if (inputs == nullptr || outputs == nullptr || frames < 0 || current == nullptr) {
    if (!accumulate) silenceOutputs(outputs, frames);
    return;
  }
  // A block's first call takes every value again: a call that ran the old
  // block while the set-up built this one may have taken a changed mark
  // meant for it. Taking a value twice gives the same setting.
  if (!current->primed) {
    current->primed = true;
    if (parameters != nullptr) parameters->markAllChanged();
  }
  if (parameters != nullptr && parameters->lockCount.load() == 0) current->applyParameters(*parameters);
  if (frames <= current->callFrames) {
    current->run(inputs, outputs, frames, accumulate);
  } else {
    runInPieces(current, inputs, outputs, frames, accumulate);
  }
  if (!accumulate) completeReplace(*current, inputs, outputs, frames);
  if (parameters != nullptr && parameters->feedbackPending.load() != 0 &&
      parameters->editorBusy.load() == 0) {
    current->feedback(*parameters);
    parameters->feedbackPending.store(0);
  }
}

void ParameterisedEffect::setCurrentProgram(int32_t program) {
  if (programAddress(program) == nullptr) return;
  storeProgram(currentProgram);
  loadProgram(program);
  currentProgram = program;
}

void ParameterisedEffect::renameProgram(char* name) {
  if (name == nullptr || programAddress(currentProgram) == nullptr) return;
  char* field = programRows[currentProgram].name;
  // The whole field is rewritten, so no bytes of an older, longer name stay
  // behind in the state block.
  std::memset(field, 0, kNameBytes);
  copyBoundedText(field, name, kNameBytes - 1);
}

void ParameterisedEffect::copyProgramName(char* text) {
  if (text == nullptr) return;
  if (programAddress(currentProgram) == nullptr) {
    text[0] = '\0';
    return;
  }
  // A loaded block may carry a name without a terminator: read no further
  // than the field.
  copyBoundedText(text, programRows[currentProgram].name, kNameBytes - 1);
}

void ParameterisedEffect::copyParameterUnit(int32_t index, char* text) {
  if (text == nullptr) return;
  copyBoundedText(text, parameters != nullptr ? parameters->recordLabel(index) : nullptr, 15);
}

void ParameterisedEffect::copyParameterName(int32_t index, char* text) {
  if (text == nullptr) return;
  copyBoundedText(text, parameters != nullptr ? parameters->recordName(index) : nullptr, kNameBytes - 1);
}

void ParameterisedEffect::copyParameterText(int32_t index, char* text) {
  if (text == nullptr) return;
  if (parameters == nullptr || index < 0 || index >= parameters->recordCount()) {
    text[0] = '\0';
    return;
  }
  floatText(parameters->getValue(index), text);
}

int32_t ParameterisedEffect::saveStateBlock(void** data, bool isPreset) {
  if (data == nullptr || programAddress(currentProgram) == nullptr) return 0;
  storeProgram(currentProgram);
  if (isPreset) {
    *data = programAddress(currentProgram);
    return programSize;
  }
  *data = programAddress(0);
  return programCount * programSize;
}

int32_t ParameterisedEffect::loadStateBlock(void* data, int32_t size, bool isPreset) {
  uint8_t* target = isPreset ? programAddress(currentProgram) : programAddress(0);
  if (data == nullptr || target == nullptr || size < 0) return 0;
  const int32_t limit = isPreset ? programSize : programCount * programSize;
  if (size > limit) return 0;
  if (!amountsStayNormalized(target, static_cast<const uint8_t*>(data), size)) return 0;
  // The host may hand back the very block that saveStateBlock pointed it to.
  std::memmove(target, data, static_cast<std::size_t>(size));
  loadProgram(currentProgram);
  return 0;
}

bool ParameterisedEffect::amountsStayNormalized(const uint8_t* target, const uint8_t* data,
                                                int32_t size) const {
  // The amount of every program the block reaches, as it would read after
  // the copy: the block's bytes where it covers them, the program's own
  // where a short block ends inside the amount.
  for (int32_t at = 0; at < size; at += programSize) {
    uint8_t bytes[kAmountBytes];
    for (int32_t i = 0; i < kAmountBytes; ++i) bytes[i] = at + i < size ? data[at + i] : target[at + i];
    float amount;
    std::memcpy(&amount, bytes, sizeof(amount));
    if (!(amount >= 0.0f && amount <= 1.0f)) return false;
  }
  return true;
}

int32_t ParameterisedEffect::countActiveInputs() {
  const bool first = inputPinConnected(0);
  const bool second = inputPinConnected(1);
  return (record.inputCount != 1 && first && second) ? 2 : 1;
}

int32_t ParameterisedEffect::countActiveOutputs() {
  const bool first = outputPinConnected(0);
  const bool second = outputPinConnected(1);
  return (record.outputCount != 1 && first && second) ? 2 : 1;
}

void ParameterisedEffect::changeSampleRate(float rate) {
  const SetUpScope scope(setUpLock);
  setUp(rate);
}

void ParameterisedEffect::setUp(float rate) {
  sampleRate = rate;
  if (parameters != nullptr) parameters->markAllChanged();
  ready = 0;
  // Processing may still run the current block: it stays in place while
  // the new one is built.
  block = nullptr;
  activeInputs = countActiveInputs();
  activeOutputs = countActiveOutputs();
  // A rate that is not finite has no whole hertz to build for, and a block
  // that could not take its memory (a block size too large to allocate) is
  // no block: processing calls give silence until a usable set-up arrives.
  if (std::isfinite(rate)) {
    createBlock(activeInputs, truncatedHertz(rate), activeOutputs);
    if (block != nullptr && !block->isValid()) {
      delete block;
      block = nullptr;
    }
  }
  if (block != nullptr) {
    // The block carries the call size it was built for: a processing call
    // reads it there, never the effect's `blockSize`, which the next set-up
    // may be rewriting.
    block->callFrames = blockSize;
    setDelay(block->latency());
    if (parameters != nullptr) block->applyParameters(*parameters);
    ready = 1;
  }
  handOver(block);
}

void ParameterisedEffect::handOver(BlockProcessor* fresh) {
  // One exchange: a processing call that starts from here on runs `fresh`.
  BlockProcessor* replaced = liveBlock.exchange(fresh);
  if (replaced == nullptr) return;
  // Even: no call was under way, and every later one runs `fresh`. Odd: the
  // call under way may be running `replaced` until the count moves on. A
  // processing call waits for nothing and ends on its own, so the wait is
  // as long as the rest of one call.
  const uint32_t calls = processingCalls.load();
  if ((calls & 1u) != 0) {
    while (processingCalls.load() == calls) yieldProcessor();
  }
  delete replaced;
}

void ParameterisedEffect::changeBlockSize(int32_t frames) {
  const SetUpScope scope(setUpLock);
  blockSize = frames;
  setUp(sampleRate);
}

void ParameterisedEffect::changeBlockSizeAndSampleRate(int32_t frames, float rate) {
  const SetUpScope scope(setUpLock);
  EffectEx::changeBlockSizeAndSampleRate(frames, rate);
}
