// What the checks of `plughost validate` share: the context a check reports
// through (steps, failures, warnings, figures), a module instance driven
// through its record, the rendering of a stream through it with every
// per-call observation, test signals and sample classification. The checks
// run in a child process of their own, one check per process. Windows only.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "plughost/core/plugin_host.h"
#include "plughost/core/prepared_module.h"

namespace validate {

// ---- reporting ----

// One check's reporting channel: every line goes to the parent at once, so
// the last step survives a crash or a hang.
class CheckContext {
 public:
  CheckContext(std::string module, uint32_t seed, bool display);

  const std::string& module() const { return module_; }
  uint32_t seed() const { return seed_; }
  bool display() const { return display_; }
  std::mt19937& random() { return random_; }

  // The step the check is in; shown with a crash or a timeout.
  void step(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // A broken rule; the first few are shown, all are counted.
  void fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void warn(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void info(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // What a passed check measured (one line).
  void figure(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // The check does not apply to this module (or this machine).
  void skip(const char* format, ...) __attribute__((format(printf, 2, 3)));

  int failures() const { return failures_; }
  bool skipped() const { return skipped_; }
  // Writes the closing line; a child without it has crashed or hung.
  void finish();

 private:
  void emit(const char* kind, const std::string& text);

  std::string module_;
  uint32_t seed_;
  bool display_;
  std::mt19937 random_;
  int failures_ = 0;
  int warnings_ = 0;
  bool skipped_ = false;
};

// The step text a crash report shows (kept by CheckContext::step).
const char* currentStep();
// Installs the handler that reports an unhandled exception (code, address
// as module+offset, step) on the check's channel and ends the process.
void installCrashReporter();
// The text of an address: "module.dll+0x1234", or the plain address.
std::string addressText(const void* address);

// ---- samples ----

bool isSubnormal(float value);
// Not NaN, not infinite, not subnormal.
bool isCleanSample(float value);
std::string sampleText(float value);
uint32_t bitsOf(float value);
float floatOfBits(uint32_t bits);

// ---- one instance of the module ----

// The floating-point control state a call must leave as it found it.
struct FpControl {
  uint16_t x87 = 0;
  uint32_t mxcsr = 0;
  bool operator==(const FpControl& other) const { return x87 == other.x87 && mxcsr == other.mxcsr; }
};
FpControl readFpControl();
void writeFpControl(const FpControl& control);

// A module instance as the checks drive it: the host's prepared module
// (prepare() connects the pins below `connected`, then tells the rate and
// the block size and starts processing), loaded without the command's host
// settings.
class Instance : public PreparedModule {
 public:
  // Loads and creates one instance; on failure reports it on `ctx` and
  // answers false.
  bool load(CheckContext& ctx);
  int32_t parameters() const { return record()->parameterCount; }
  int32_t programs() const { return record()->programCount; }

  void setParameter(int32_t index, float value) { host().setParameter(index, value); }
  float getParameter(int32_t index) { return host().getParameter(index); }
  int32_t dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0, void* ptr = nullptr,
                   float opt = 0.0f) {
    return host().dispatch(opcode, index, value, ptr, opt);
  }
  // Destroys the effect (the close request).
  void close() { host().close(); }
};

// Input pin counts a check runs with: all pins and, where there are two or
// more, half of them (a mono source on a stereo module, the programme
// without its key on a module with four inputs).
std::vector<int32_t> connectionCases(int32_t inputs);

// ---- rendering a stream ----

// The first problems of one kind seen during a rendering, and how many.
struct Finding {
  int count = 0;
  std::string first;
  void note(const std::string& text) {
    if (count++ == 0) first = text;
  }
};

enum class Prefill { kZero, kNaN, kRandom };

struct RenderOptions {
  bool accumulate = false;
  bool inPlace = false;
  Prefill prefill = Prefill::kZero;
};

struct Rendering {
  std::vector<std::vector<float>> out;      // per output, the whole stream
  std::vector<std::vector<float>> prefill;  // what the output buffers held before each call
  Finding guards;          // a guard sample before or after a buffer changed
  Finding inputsChanged;   // an input buffer changed out of place
  Finding pointers;        // the channel pointer arrays changed
  Finding fpControl;       // x87 control word or MXCSR changed
  Finding notOverwritten;  // a replacing call left the NaN pre-fill standing
  int calls = 0;
};

// A stream: one channel per module input (unconnected pins silent).
using Stream = std::vector<std::vector<float>>;

// Feeds `stream` to `instance` cut into calls of `cuts` frames (their sum
// is the stream's length), observing every call. `seed` drives the random
// pre-fill.
Rendering render(Instance& instance, const Stream& stream, const std::vector<int32_t>& cuts,
                 const RenderOptions& options, uint32_t seed);

// True while render(), on whatever thread, is inside a processing entry of
// the module: a second thread can tell whether its request met a call.
bool processingCallRunning();

// Called before each call of render() with its index (for automation).
using BeforeCall = void (*)(Instance&, int32_t call, void* user);
Rendering renderWith(Instance& instance, const Stream& stream, const std::vector<int32_t>& cuts,
                     const RenderOptions& options, uint32_t seed, BeforeCall before, void* user);

// Equal cuts of `size` frames (the last one shorter) covering `frames`.
std::vector<int32_t> evenCuts(int32_t frames, int32_t size);

// Test material: seeded noise of `level` on the first `connected` inputs
// for `noiseFrames`, then silence with an impulse in the middle of it (so
// decaying tails are heard).
Stream noiseStream(int32_t inputs, int32_t connected, int32_t frames, int32_t noiseFrames, float level,
                   uint32_t seed);

// The largest magnitude over all outputs from `from` on.
float peakOf(const Rendering& rendering, std::size_t from = 0);

// The first sample of the outputs that is NaN, infinite or subnormal, as
// text ("" when all are clean).
std::string firstUncleanSample(const Rendering& rendering, std::size_t from = 0);
int countUncleanSamples(const Rendering& rendering, std::size_t from = 0);

// A text request (name, unit, value text, program name) into a host buffer
// of 256 bytes filled with a marker. A guard of the same marker follows it,
// so that a text running past the buffer is seen and harms nothing.
constexpr std::size_t kTextBuffer = 256;
constexpr std::size_t kTextGuard = 64;
struct TextResult {
  bool terminated = false;      // a terminator within the buffer
  bool pastTerminator = false;  // a byte after the terminator changed, guard included
  std::size_t length = 0;
  std::string text;
};
TextResult readText(Instance& instance, int32_t opcode, int32_t index);

// Heaps of the process still valid (every heap HeapValidate knows).
bool heapsValid(std::string& which);

}  // namespace validate
