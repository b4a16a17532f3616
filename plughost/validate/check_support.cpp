/*
 * Drives one plug-in instance through a stream of samples, observes what its processing entries do
 * to memory and floating-point state, and reports in single lines on standard output. CheckContext
 * and the crash handler both write through writeLine; the step text is kept in a global so that
 * the handler can name it. Instance::load has to succeed before a rendering, because renderWith
 * sizes its buffers by the pin counts checked there. renderWith then works cut by cut: fill
 * guarded buffers, call the module, compare, and collect everything in a Rendering that the sample
 * helpers judge afterwards.
 */
#include "plughost/validate/check_support.h"

#include <atomic>
#include <windows.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "framework/opcodes.h"
#include "plughost/validate/import_counter.h"
#include "plughost/validate/protocol.h"

namespace validate {

namespace {

// The initial text stands until the first step(), so a crash while the module loads is still
// reported with a meaningful step.
char gStep[512] = "loading the module";
// Looked up at the first line written and kept from then on, so a later change of the process's
// standard output handle does not redirect the reports.
HANDLE gChannel = INVALID_HANDLE_VALUE;
constexpr int kShownFailures = 6;

// Writes with WriteFile instead of a C stream: no buffer in the process holds the line back, so it
// is out even if the process is terminated right after.
void writeLine(const std::string& line) {
  if (gChannel == INVALID_HANDLE_VALUE) gChannel = GetStdHandle(STD_OUTPUT_HANDLE);
  std::string text = line;
  for (char& c : text) {
    // One report has to stay one line, even when a text taken from the module contains line ends.
    if (c == '\n' || c == '\r') c = ' ';
  }
  text += '\n';
  DWORD written = 0;
  WriteFile(gChannel, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// Text beyond 1023 characters is cut. The argument list is used up here, so the caller ends it
// with va_end and does not format from it again.
std::string vformat(const char* format, va_list args) {
  char text[1024];
  std::vsnprintf(text, sizeof(text), format, args);
  return text;
}

const char* exceptionName(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: return "access violation";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return "illegal instruction";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return "integer division by zero";
    case EXCEPTION_STACK_OVERFLOW: return "stack overflow";
    case EXCEPTION_PRIV_INSTRUCTION: return "privileged instruction";
    case EXCEPTION_FLT_INVALID_OPERATION: return "floating-point invalid operation";
    case EXCEPTION_FLT_DIVIDE_BY_ZERO: return "floating-point division by zero";
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: return "array bounds exceeded";
    case EXCEPTION_BREAKPOINT: return "breakpoint";
    case 0xC0000374: return "heap corruption";
    case 0xC0000409: return "stack buffer overrun";
    default: return "exception";
  }
}

// Runs as the unhandled exception filter, on the thread that failed. It builds one line from the
// exception, the address as module+offset and the current step, then ends the process, so finish()
// never writes its closing line after a crash.
LONG WINAPI reportCrash(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
  char text[768];
  // `length` is the offset at which the next part is appended. It stays inside the buffer:
  // addressText gives at most MAX_PATH + 31 characters and the rest is short.
  int length = std::snprintf(text, sizeof(text), "%s 0x%08lX at %s", exceptionName(record->ExceptionCode),
                             static_cast<unsigned long>(record->ExceptionCode),
                             addressText(record->ExceptionAddress).c_str());
  // For an access violation the first parameter tells the kind of access and the second the
  // address touched, which differs from the address of the instruction printed before.
  if (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2) {
    const ULONG_PTR kind = record->ExceptionInformation[0];
    std::snprintf(text + length, sizeof(text) - length, " (%s 0x%08lX)",
                  kind == 0 ? "reading" : kind == 1 ? "writing" : "executing",
                  static_cast<unsigned long>(record->ExceptionInformation[1]));
  }
  // A jump into freed memory faults outside every module: the return
  // address on the stack tells where the call came from.
  HMODULE faulting = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCSTR>(record->ExceptionAddress), &faulting)) {
    // Esp exists only in the 32-bit x86 context. Right after a call into a bad address the top of
    // the stack is still the return address, because no instruction of the callee has run.
    const void* const* stack = reinterpret_cast<const void* const*>(pointers->ContextRecord->Esp);
    MEMORY_BASIC_INFORMATION region;
    // The stack pointer itself may be damaged; reading through it unchecked could fault again
    // inside the handler.
    if (VirtualQuery(stack, &region, sizeof(region)) == sizeof(region) && region.State == MEM_COMMIT) {
      // Measured anew because the access violation part may have been appended since `length` was
      // set.
      length = static_cast<int>(std::strlen(text));
      std::snprintf(text + length, sizeof(text) - length, ", called from %s", addressText(*stack).c_str());
    }
  }
  writeLine(std::string(kCrashLine) + " " + text + " | " + gStep);
  // Ends the process without running exit handlers or the modules' detach code, so the crashed
  // module gets no further chance to run. The return below only satisfies the signature.
  TerminateProcess(GetCurrentProcess(), kCrashExitCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

// ---- reporting ----

CheckContext::CheckContext(std::string module, uint32_t seed, bool display)
    : module_(std::move(module)), seed_(seed), display_(display), random_(seed) {}

void CheckContext::emit(const char* kind, const std::string& text) {
  writeLine(std::string(kind) + " " + text);
}

// The text goes into the global before the line is emitted, so a crash from here on is reported
// with the new step. It is cut at 511 characters.
void CheckContext::step(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(gStep, sizeof(gStep), format, args);
  va_end(args);
  emit(kStepLine, gStep);
}

void CheckContext::fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = vformat(format, args);
  va_end(args);
  // The counter rises for failures that are not shown too: with 10 failures, six lines appear and
  // finish() reports 10.
  if (++failures_ <= kShownFailures) emit(kFailLine, text);
}

void CheckContext::warn(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = vformat(format, args);
  va_end(args);
  // Warnings are limited separately and do not enter the total that finish() writes.
  if (++warnings_ <= 20) emit(kWarnLine, text);
}

void CheckContext::info(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = vformat(format, args);
  va_end(args);
  emit(kInfoLine, text);
}

void CheckContext::figure(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = vformat(format, args);
  va_end(args);
  emit(kFigureLine, text);
}

// Only records and reports the skip; the check goes on unless its caller returns.
void CheckContext::skip(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = vformat(format, args);
  va_end(args);
  skipped_ = true;
  emit(kSkipLine, text);
}

void CheckContext::finish() {
  char text[64];
  std::snprintf(text, sizeof(text), "%d failures", failures_);
  emit(kDoneLine, text);
}

const char* currentStep() { return gStep; }

// The filter sees only exceptions that no handler in the process took, so a module that catches
// its own faults is not reported here.
void installCrashReporter() {
  // No system dialog or debugger for a crashing module: the handler
  // reports and ends the process.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(reportCrash);
}

// The offset is counted from the module's load address, so it names the same place wherever the
// module was loaded: base 0x10000000 and address 0x10001234 give "+0x1234". The lookup leaves the
// reference count alone and so does not keep the module loaded.
std::string addressText(const void* address) {
  HMODULE module = nullptr;
  char text[MAX_PATH + 32];
  if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         static_cast<LPCSTR>(address), &module) &&
      module != nullptr) {
    char path[MAX_PATH] = {0};
    GetModuleFileNameA(module, path, MAX_PATH);
    const char* name = std::strrchr(path, '\\');
    name = name != nullptr ? name + 1 : path;
    std::snprintf(text, sizeof(text), "%s+0x%lX", name,
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(address) -
                                             reinterpret_cast<uintptr_t>(module)));
    return text;
  }
  std::snprintf(text, sizeof(text), "0x%08lX", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(address)));
  return text;
}

// ---- samples ----

uint32_t bitsOf(float value) {
  uint32_t bits;
  // Copying the bytes avoids a pointer cast, which would break the aliasing rules.
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

float floatOfBits(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

// Tests the bit pattern, so the answer does not depend on the denormals-are-zero mode a module may
// have set. An exponent of zero with a non-zero fraction is subnormal: 0x00000001 is, 0x00800000
// (the smallest normal value) and both zeros are not.
bool isSubnormal(float value) {
  const uint32_t bits = bitsOf(value);
  return (bits & 0x7F800000u) == 0 && (bits & 0x007FFFFFu) != 0;
}

// An exponent field of all ones means infinity or NaN, so one comparison rules out both.
bool isCleanSample(float value) { return (bitsOf(value) & 0x7F800000u) != 0x7F800000u && !isSubnormal(value); }

std::string sampleText(float value) {
  char text[48];
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  // Nine significant digits are enough to tell any two different floats apart.
  std::snprintf(text, sizeof(text), "%.9g%s", static_cast<double>(value), isSubnormal(value) ? " (subnormal)" : "");
  return text;
}

// Clears the low six bits of MXCSR, so two readings compare equal when the code between them
// merely raised a flag, such as inexact.
FpControl readFpControl() {
  FpControl control;
  __asm__ __volatile__("fnstcw %0" : "=m"(control.x87));
  __asm__ __volatile__("stmxcsr %0" : "=m"(control.mxcsr));
  // The exception flags are sticky status, not control.
  control.mxcsr &= ~0x3Fu;
  return control;
}

// Takes the control bits from `control` but keeps the status flags that are set at this moment,
// since readFpControl removed them from the saved value.
void writeFpControl(const FpControl& control) {
  uint32_t mxcsr = 0;
  __asm__ __volatile__("stmxcsr %0" : "=m"(mxcsr));
  mxcsr = (mxcsr & 0x3Fu) | control.mxcsr;
  __asm__ __volatile__("fldcw %0" : : "m"(control.x87));
  __asm__ __volatile__("ldmxcsr %0" : : "m"(mxcsr));
}

// ---- instances ----

bool Instance::load(CheckContext& ctx) {
  std::string error;
  if (!host().load(ctx.module(), error)) {
    ctx.fail("cannot load %s: %s", ctx.module().c_str(), error.c_str());
    return false;
  }
  // The record is read only after the host has loaded the module. Its counts are checked before
  // any buffer or pointer array is sized by them, and both process entries are required because a
  // rendering may use either.
  PluginRecord* r = record();
  const bool entries = host().hasProcessReplace() && host().hasProcessAccumulate();
  if (r->inputCount < 0 || r->inputCount > 64 || r->outputCount < 1 || r->outputCount > 64 || !entries) {
    ctx.fail("the record reports %ld inputs, %ld outputs%s: not driven further",
             static_cast<long>(r->inputCount), static_cast<long>(r->outputCount),
             entries ? "" : " and lacks a process entry");
    return false;
  }
  return true;
}

// Four inputs give {4, 2}, three give {3, 1}; with one or none there is a single case, the count
// itself.
std::vector<int32_t> connectionCases(int32_t inputs) {
  std::vector<int32_t> cases = {inputs};
  if (inputs >= 2) cases.push_back(inputs / 2);
  return cases;
}

// ---- rendering ----

namespace {

// Guard samples on each side of a buffer. A write further out than this goes unnoticed by
// guardsIntact.
constexpr int32_t kGuard = 16;
constexpr uint32_t kGuardBits = 0x7FA1DEADu;    // a NaN no arithmetic produces
// Recognized by its exact bits, because a NaN never compares equal to anything. A NaN with another
// pattern, computed by the module, counts as written.
constexpr uint32_t kPrefillBits = 0x7FC2BEEFu;  // the replacing pre-fill

// The samples sit between two guards: for 64 frames the vector holds 96 floats, guards at 0-15 and
// 80-95.
struct Buffer {
  std::vector<float> data;
  float* samples() { return data.data() + kGuard; }
};

// Resizes the vector, so a pointer from samples() is valid only until the next fill; renderWith
// therefore takes its pointers after filling.
void fillGuards(Buffer& buffer, int32_t frames) {
  buffer.data.assign(static_cast<std::size_t>(frames) + 2 * kGuard, 0.0f);
  const float guard = floatOfBits(kGuardBits);
  for (int32_t i = 0; i < kGuard; ++i) {
    buffer.data[i] = guard;
    buffer.data[kGuard + frames + i] = guard;
  }
}

// `where` counts from the first sample, so negative values lie before the buffer: with 64 frames,
// i = 3 gives -13 or 67. It is set only when a guard changed, and names the first one found, not
// necessarily the nearest to the samples.
bool guardsIntact(const Buffer& buffer, int32_t frames, int32_t& where) {
  for (int32_t i = 0; i < kGuard; ++i) {
    if (bitsOf(buffer.data[i]) != kGuardBits) {
      where = i - kGuard;
      return false;
    }
    if (bitsOf(buffer.data[kGuard + frames + i]) != kGuardBits) {
      where = frames + i;
      return false;
    }
  }
  return true;
}

}  // namespace

namespace {
// Set while render() is inside one of the module's processing entries.
std::atomic<bool> gInProcessingCall{false};
}  // namespace

// Relaxed order is enough for a bare flag: it publishes no other data, and the answer may be out
// of date by the time the caller uses it.
bool processingCallRunning() { return gInProcessingCall.load(std::memory_order_relaxed); }

Rendering render(Instance& instance, const Stream& stream, const std::vector<int32_t>& cuts,
                 const RenderOptions& options, uint32_t seed) {
  return renderWith(instance, stream, cuts, options, seed, nullptr, nullptr);
}

// Each cut gets freshly filled buffers, so damage from one call is not reported again for the
// next. The output, the pre-fill and the findings are gathered over all calls. `stream` needs a
// channel for each input with at least as many frames as the cuts add up to, as the copies below
// do not check its length.
Rendering renderWith(Instance& instance, const Stream& stream, const std::vector<int32_t>& cuts,
                     const RenderOptions& options, uint32_t seed, BeforeCall before, void* user) {
  const int32_t inputs = instance.inputs();
  const int32_t outputs = instance.outputs();
  std::size_t total = 0;
  for (int32_t cut : cuts) total += static_cast<std::size_t>(cut);
  Rendering result;
  result.out.assign(outputs, std::vector<float>(total));
  result.prefill.assign(outputs, std::vector<float>(total));
  // Seeded per rendering, so the same seed, cuts and options repeat the same random pre-fill.
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> prefillValue(-1.0f, 1.0f);
  PluginHost& host = instance.host();
  // In place, this many leading outputs use the buffer of the input with the same index. Two
  // inputs and one output share one buffer, and the second input stays separate.
  const int32_t shared = options.inPlace ? std::min(inputs, outputs) : 0;

  // At least one entry, so the module receives a valid pointer array even when it has no inputs.
  std::vector<Buffer> inBuffers(std::max(inputs, 1));
  std::vector<Buffer> outBuffers(outputs);
  std::size_t position = 0;
  for (int32_t cut : cuts) {
    // Runs before the buffers are filled and the control state is read, so a change of
    // floating-point control made by the callback is not blamed on the processing call.
    if (before != nullptr) before(instance, result.calls, user);
    for (int32_t c = 0; c < inputs; ++c) {
      fillGuards(inBuffers[c], cut);
      std::memcpy(inBuffers[c].samples(), stream[c].data() + position, sizeof(float) * cut);
    }
    std::vector<float*> inPointers(std::max(inputs, 1), nullptr);
    std::vector<float*> outPointers(outputs, nullptr);
    for (int32_t c = 0; c < inputs; ++c) inPointers[c] = inBuffers[c].samples();
    for (int32_t c = 0; c < outputs; ++c) {
      if (c < shared) {
        // A shared output starts with the input signal, so the chosen pre-fill does not apply to
        // it.
        outPointers[c] = inBuffers[c].samples();
      } else {
        fillGuards(outBuffers[c], cut);
        float* samples = outBuffers[c].samples();
        for (int32_t i = 0; i < cut; ++i) {
          samples[i] = options.prefill == Prefill::kNaN      ? floatOfBits(kPrefillBits)
                       : options.prefill == Prefill::kRandom ? prefillValue(random)
                                                             : 0.0f;
        }
        outPointers[c] = samples;
      }
      // Keeps what the output held before the call, which for a shared buffer is the input. With
      // an accumulating call this is the part the module was meant to add to.
      std::memcpy(result.prefill[c].data() + position, outPointers[c], sizeof(float) * cut);
    }
    // The module gets the arrays themselves and could overwrite their entries; the copies reveal
    // that and still lead to the real buffers.
    const std::vector<float*> inCopy = inPointers;
    const std::vector<float*> outCopy = outPointers;

    // The state is read directly around the call, and imports are counted only within it, so the
    // host's own work before and after stays out of both observations.
    const FpControl control = readFpControl();
    setImportCounting(true);
    gInProcessingCall.store(true, std::memory_order_relaxed);
    if (options.accumulate) {
      host.processAccumulate(inPointers.data(), outPointers.data(), cut);
    } else {
      host.processReplace(inPointers.data(), outPointers.data(), cut);
    }
    gInProcessingCall.store(false, std::memory_order_relaxed);
    setImportCounting(false);
    const FpControl after = readFpControl();
    if (!(after == control)) {
      char text[160];
      std::snprintf(text, sizeof(text), "call %d (%ld frames): x87 control 0x%04X -> 0x%04X, MXCSR 0x%04lX -> 0x%04lX",
                    result.calls, static_cast<long>(cut), control.x87, after.x87,
                    static_cast<unsigned long>(control.mxcsr), static_cast<unsigned long>(after.mxcsr));
      result.fpControl.note(text);
      // Puts the state back after noting the change, so the host's arithmetic and the next call
      // start from the expected modes.
      writeFpControl(control);
    }
    char where[160];
    for (int32_t c = 0; c < outputs; ++c) {
      const float* samples = outPointers[c];
      const float* original = outCopy[c];
      if (samples != original) {
        std::snprintf(where, sizeof(where), "call %d: output pointer %ld changed", result.calls, static_cast<long>(c));
        result.pointers.note(where);
      }
      // Reads through the saved pointer, since the entry in the module's array may no longer point
      // to a host buffer.
      std::memcpy(result.out[c].data() + position, original, sizeof(float) * cut);
      // Looks for leftover pre-fill only where it was written and had to be replaced: an
      // accumulating call may keep it, and a shared output never held it.
      if (!options.accumulate && options.prefill == Prefill::kNaN && c >= shared) {
        for (int32_t i = 0; i < cut; ++i) {
          if (bitsOf(original[i]) == kPrefillBits) {
            std::snprintf(where, sizeof(where), "call %d (%ld frames): output %ld sample %ld left unwritten",
                          result.calls, static_cast<long>(cut), static_cast<long>(c), static_cast<long>(i));
            result.notOverwritten.note(where);
            // One note per output and call, so the finding counts affected outputs rather than
            // samples.
            break;
          }
        }
      }
      int32_t at = 0;
      // A shared output has no buffer of its own here; its guards are those of the input buffer,
      // checked in the loop below.
      if (c >= shared && !guardsIntact(outBuffers[c], cut, at)) {
        std::snprintf(where, sizeof(where), "call %d (%ld frames): output %ld written at index %ld",
                      result.calls, static_cast<long>(cut), static_cast<long>(c), static_cast<long>(at));
        result.guards.note(where);
      }
    }
    for (int32_t c = 0; c < inputs; ++c) {
      if (inPointers[c] != inCopy[c]) {
        std::snprintf(where, sizeof(where), "call %d: input pointer %ld changed", result.calls, static_cast<long>(c));
        result.pointers.note(where);
      }
      int32_t at = 0;
      if (!guardsIntact(inBuffers[c], cut, at)) {
        std::snprintf(where, sizeof(where), "call %d (%ld frames): input buffer %ld written at index %ld",
                      result.calls, static_cast<long>(cut), static_cast<long>(c), static_cast<long>(at));
        result.guards.note(where);
      }
      // Shared inputs are expected to change, as the output lands in them. The rest is compared
      // byte by byte, so even a change from 0.0 to -0.0 counts.
      if (c >= shared && std::memcmp(inBuffers[c].samples(), stream[c].data() + position, sizeof(float) * cut) != 0) {
        std::snprintf(where, sizeof(where), "call %d (%ld frames): input %ld changed", result.calls,
                      static_cast<long>(cut), static_cast<long>(c));
        result.inputsChanged.note(where);
      }
    }
    position += static_cast<std::size_t>(cut);
    ++result.calls;
  }
  return result;
}

// 1000 frames in cuts of 256 give 256, 256, 256 and 232; no frames give no cuts. `size` has to be
// positive, or the loop would not advance.
std::vector<int32_t> evenCuts(int32_t frames, int32_t size) {
  std::vector<int32_t> cuts;
  for (int32_t done = 0; done < frames; done += size) cuts.push_back(std::min(size, frames - done));
  return cuts;
}

// Inputs from `connected` on keep the zeros they start with. The noise is drawn channel after
// channel from one generator, so the same arguments give the same stream.
Stream noiseStream(int32_t inputs, int32_t connected, int32_t frames, int32_t noiseFrames, float level,
                   uint32_t seed) {
  Stream stream(std::max(inputs, 0), std::vector<float>(frames, 0.0f));
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> noise(-level, level);
  for (int32_t c = 0; c < std::min(inputs, connected); ++c) {
    for (int32_t i = 0; i < std::min(frames, noiseFrames); ++i) stream[c][i] = noise(random);
    // The middle of the silent part: 1000 frames with 200 of noise put the impulse at 200 + 800 /
    // 2 = 600. Without a silent part the index falls at or past the end, and the test below leaves
    // the impulse out.
    const int32_t impulse = noiseFrames + (frames - noiseFrames) / 2;
    if (impulse < frames && impulse >= noiseFrames) stream[c][impulse] = level;
  }
  return stream;
}

float peakOf(const Rendering& rendering, std::size_t from) {
  float peak = 0.0f;
  for (const auto& channel : rendering.out) {
    for (std::size_t i = from; i < channel.size(); ++i) {
      const float magnitude = std::fabs(channel[i]);
      if (!(magnitude <= peak)) peak = magnitude;  // NaN makes the peak NaN
    }
  }
  return peak;
}

// Searches output by output, so the result is the first in channel order: sample 900 of output 0
// is named before sample 5 of output 1.
std::string firstUncleanSample(const Rendering& rendering, std::size_t from) {
  for (std::size_t c = 0; c < rendering.out.size(); ++c) {
    for (std::size_t i = from; i < rendering.out[c].size(); ++i) {
      if (!isCleanSample(rendering.out[c][i])) {
        char text[96];
        std::snprintf(text, sizeof(text), "output %lu sample %lu = %s", static_cast<unsigned long>(c),
                      static_cast<unsigned long>(i), sampleText(rendering.out[c][i]).c_str());
        return text;
      }
    }
  }
  return std::string();
}

int countUncleanSamples(const Rendering& rendering, std::size_t from) {
  int count = 0;
  for (const auto& channel : rendering.out) {
    for (std::size_t i = from; i < channel.size(); ++i) count += !isCleanSample(channel[i]);
  }
  return count;
}

// The marker is not zero, so a terminator can only come from the module. For "Gain" the length is
// 4, and the bytes from 5 to the end of the guard must still hold the marker.
TextResult readText(Instance& instance, int32_t opcode, int32_t index) {
  constexpr unsigned char kMarker = 0xA5;
  unsigned char buffer[kTextBuffer + kTextGuard];
  std::memset(buffer, kMarker, sizeof(buffer));
  instance.dispatch(opcode, index, 0, buffer);
  TextResult result;
  // Searches the host buffer without the guard, so a text whose terminator falls in the guard
  // counts as unterminated and the result keeps its defaults, with an empty text.
  const void* end = std::memchr(buffer, 0, kTextBuffer);
  if (end == nullptr) return result;
  result.terminated = true;
  result.length = static_cast<std::size_t>(static_cast<const unsigned char*>(end) - buffer);
  result.text.assign(reinterpret_cast<const char*>(buffer), result.length);
  for (std::size_t i = result.length + 1; i < sizeof(buffer); ++i) {
    if (buffer[i] != kMarker) result.pastTerminator = true;
  }
  return result;
}

// Stops at the first damaged heap and puts its number, counted from 1, in `which`; otherwise
// `which` is left as it was.
bool heapsValid(std::string& which) {
  HANDLE heaps[256];
  const DWORD count = GetProcessHeaps(256, heaps);
  for (DWORD i = 0; i < count && i < 256; ++i) {
    // With a null block pointer HeapValidate checks the whole heap rather than a single
    // allocation.
    if (!HeapValidate(heaps[i], 0, nullptr)) {
      char text[64];
      std::snprintf(text, sizeof(text), "heap %lu of %lu", static_cast<unsigned long>(i + 1),
                    static_cast<unsigned long>(count));
      which = text;
      return false;
    }
  }
  return true;
}

}  // namespace validate
