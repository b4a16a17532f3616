// Checks of what a host does to a module besides processing in order: loads
// and unloads it many times in one process, sends the set-up requests from a
// second thread while it processes, and announces block sizes no buffer can
// have.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#include "framework/opcodes.h"
#include "plughost/validate/checks.h"
#include "plughost/validate/overlap_count.h"

namespace validate {

namespace {

constexpr double kRate = 44100.0;
constexpr int32_t kBlock = 512;

// ---- lifecycle.reload ----

constexpr int kReloadCycles = 2000;
constexpr int kReloadMeasureEvery = 250;

// What one load may keep for good: the loader's own first-time work (a
// system library it loads once and keeps, a slot of its own), not one
// thing per cycle.
constexpr long kSlotMargin = 4;
constexpr long kHandleMargin = 16;
constexpr long kGdiMargin = 16;
constexpr long kCommittedMargin = 1L << 20;

// Thread-local-storage slots still free: taken until none is left, then all
// given back.
long freeTlsSlots() {
  static DWORD taken[4096];
  long count = 0;
  while (count < 4096) {
    const DWORD slot = TlsAlloc();
    if (slot == TLS_OUT_OF_INDEXES) break;
    taken[count++] = slot;
  }
  for (long i = 0; i < count; ++i) TlsFree(taken[i]);
  return count;
}

struct Resources {
  long tlsSlotsUsed = 0;  // of the slots the process can have
  long handles = -1;      // -1: not measured here
  long gdiObjects = -1;
  long committed = -1;    // bytes of private memory
};

Resources measureResources(long tlsSlotsAtStart) {
  Resources r;
  r.tlsSlotsUsed = tlsSlotsAtStart - freeTlsSlots();
  DWORD handles = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &handles)) r.handles = static_cast<long>(handles);
  const DWORD gdi = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  if (gdi != 0) r.gdiObjects = static_cast<long>(gdi);
  PROCESS_MEMORY_COUNTERS memory = {};
  memory.cb = sizeof(memory);
  if (GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof(memory))) {
    r.committed = static_cast<long>(memory.PagefileUsage);
  }
  return r;
}

// One host session of the module: load, main, set-up, a few calls, close,
// unload. False when the module could not be loaded.
bool reloadCycle(CheckContext& ctx, const Stream& stream) {
  Instance instance;
  if (!instance.load(ctx)) return false;
  instance.prepare(kRate, kBlock, instance.inputs());
  render(instance, stream, evenCuts(static_cast<int32_t>(stream[0].size()), kBlock), RenderOptions{}, 0);
  instance.close();
  return true;
}

struct Growth {
  const char* what;
  long before;
  long after;
  long margin;
  const char* unit;
};

// Fails for every resource that grew past its margin, with its growth per
// cycle; answers whether any did.
bool reportGrowth(CheckContext& ctx, const std::vector<Growth>& rows, int cycles) {
  bool grew = false;
  for (const Growth& row : rows) {
    if (row.before < 0 || row.after < 0) continue;
    const long growth = row.after - row.before;
    if (growth > row.margin) {
      ctx.fail("%s grew by %ld %s over %d load/unload cycles (%.2f per cycle)", row.what, growth, row.unit, cycles,
               static_cast<double>(growth) / cycles);
      grew = true;
    }
  }
  return grew;
}

// ---- threads.setup-during-processing ----

// The overlap is kept up for some seconds (a fault that needs a rare
// interleaving shows within them), and longer where few set-up rounds fell
// within processing calls.
constexpr long kSetupRoundsAlongside = 3000;
constexpr auto kSetupShortest = std::chrono::seconds(5);
constexpr auto kSetupLongest = std::chrono::seconds(30);

// ---- processing.huge-block-sizes ----

struct HugeSize {
  int32_t frames;
  const char* text;
};
const HugeSize kHugeSizes[] = {
    {1 << 20, "2^20"}, {1 << 28, "2^28"}, {1 << 29, "2^29"}, {0x7FFFFFFF, "2^31-1"}};

bool hasSound(const Rendering& r) { return peakOf(r) > 0.0f; }

// The first output sample that is NaN or infinite, as text ("" for none);
// subnormal output is the concern of processing.finite.
std::string firstNonFiniteSample(const Rendering& r) {
  for (std::size_t c = 0; c < r.out.size(); ++c) {
    for (std::size_t i = 0; i < r.out[c].size(); ++i) {
      if (!std::isfinite(r.out[c][i])) {
        return "output " + std::to_string(c) + " sample " + std::to_string(i) + " = " + sampleText(r.out[c][i]);
      }
    }
  }
  return "";
}

}  // namespace

void checkLifecycleReload(CheckContext& ctx) {
  const int32_t frames = 4 * kBlock;
  // Inputs are known only once the module is loaded: one cycle first, which
  // also lets the loader do its first-time work before anything is counted.
  int32_t inputs = 0;
  {
    Instance probe;
    if (!probe.load(ctx)) return;
    inputs = probe.inputs();
  }
  const Stream stream = noiseStream(inputs, inputs, frames, frames / 2, 0.25f, ctx.seed());
  ctx.step("load/unload cycle 1 of %d", kReloadCycles);
  if (!reloadCycle(ctx, stream)) return;
  const long slotsAtStart = freeTlsSlots();
  const Resources start = measureResources(slotsAtStart);
  int done = 1;
  while (done < kReloadCycles) {
    const int until = std::min(kReloadCycles, done + kReloadMeasureEvery);
    for (; done < until; ++done) {
      ctx.step("load/unload cycle %d of %d", done + 1, kReloadCycles);
      if (!reloadCycle(ctx, stream)) return;
    }
    // A leak ends the check as soon as it shows: a host that keeps going
    // ends inside LoadLibrary once the slots run out.
    const Resources now = measureResources(slotsAtStart);
    if (reportGrowth(ctx,
                     {{"thread-local slots in use", start.tlsSlotsUsed, now.tlsSlotsUsed, kSlotMargin, "slots"},
                      {"open handles", start.handles, now.handles, kHandleMargin, "handles"},
                      {"GDI objects", start.gdiObjects, now.gdiObjects, kGdiMargin, "objects"},
                      {"committed memory", start.committed, now.committed, kCommittedMargin, "bytes"}},
                     done - 1)) {
      return;
    }
  }
  const Resources end = measureResources(slotsAtStart);
  const double cycles = kReloadCycles - 1;
  std::string measured;
  char part[96];
  std::snprintf(part, sizeof(part), "%.3f thread-local slots", (end.tlsSlotsUsed - start.tlsSlotsUsed) / cycles);
  measured += part;
  if (start.handles >= 0 && end.handles >= 0) {
    std::snprintf(part, sizeof(part), ", %.3f handles", (end.handles - start.handles) / cycles);
    measured += part;
  }
  if (start.gdiObjects >= 0 && end.gdiObjects >= 0) {
    std::snprintf(part, sizeof(part), ", %.3f GDI objects", (end.gdiObjects - start.gdiObjects) / cycles);
    measured += part;
  }
  if (start.committed >= 0 && end.committed >= 0) {
    std::snprintf(part, sizeof(part), ", %.0f bytes committed", (end.committed - start.committed) / cycles);
    measured += part;
  }
  ctx.figure("%d load/main/process/close/unload cycles, growth per cycle: %s", kReloadCycles, measured.c_str());
  if (start.handles < 0) ctx.info("open handles are not counted on this system");
  if (start.gdiObjects < 0) ctx.info("GDI objects are not counted on this system");
}

void checkThreadsSetupDuringProcessing(CheckContext& ctx) {
  Instance instance;
  if (!instance.load(ctx)) return;
  instance.prepare(kRate, kBlock, instance.inputs());
  const int32_t frames = 16 * kBlock;
  const Stream stream = noiseStream(instance.inputs(), instance.inputs(), frames, frames / 2, 0.25f, ctx.seed());
  const std::vector<int32_t> cuts = evenCuts(frames, kBlock);

  std::atomic<bool> stop{false};
  OverlapCount alongside;
  std::atomic<long> rounds{0};
  ctx.step("processing while a second thread sends suspend and resume, sample rates and block sizes");
  std::thread setup([&instance, &stop, &rounds, &alongside] {
    const float rates[] = {44100.0f, 48000.0f, 96000.0f, 22050.0f};
    const int32_t sizes[] = {256, 512, 1024, 64, 4096};
    long round = 0;
    while (!stop.load()) {
      const bool during = alongside.roundBegins();
      switch (round % 4) {
        case 0:
          instance.dispatch(kProcessingSwitch, 0, 0);
          instance.dispatch(kProcessingSwitch, 0, 1);
          break;
        case 1: instance.dispatch(kSampleRateChange, 0, 0, nullptr, rates[(round / 4) % 4]); break;
        case 2: instance.dispatch(kBlockSizeChange, 0, sizes[(round / 4) % 5]); break;
        default:
          instance.dispatch(kBlockSizeAndRateChange, 0, sizes[(round / 4 + 2) % 5], nullptr,
                            rates[(round / 4 + 1) % 4]);
          instance.dispatch(kProcessingSwitch, 0, 0);
          instance.dispatch(kProcessingSwitch, 0, 1);
          break;
      }
      ++round;
      rounds.store(round);
      // The host keeps a record of every request: kept short.
      if (round % 1024 == 0) instance.host().clearRequests();
      alongside.roundEnds(during);
    }
  });
  // The set-up thread is under way before the first call; the stream is
  // rendered again until enough set-up rounds fell within processing calls
  // (or the time is up, on a machine that rarely runs both at once).
  while (rounds.load() == 0) std::this_thread::yield();
  const auto began = std::chrono::steady_clock::now();
  int calls = 0;
  int passes = 0;
  for (;;) {
    const auto elapsed = std::chrono::steady_clock::now() - began;
    if (elapsed >= kSetupLongest) break;
    if (elapsed >= kSetupShortest && alongside.rounds() >= kSetupRoundsAlongside) break;
    Rendering r;
    {
      const OverlapCount::Marked rendering(alongside);
      r = render(instance, stream, cuts, RenderOptions{}, 0);
    }
    calls += r.calls;
    ++passes;
    const std::string unclean = firstUncleanSample(r);
    if (!unclean.empty()) {
      ctx.fail("%s during set-up from a second thread (%d such samples)", unclean.c_str(), countUncleanSamples(r));
      break;
    }
  }
  stop = true;
  setup.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  ctx.step("processing after the set-up thread ended");
  instance.prepare(kRate, kBlock, instance.inputs());
  const Rendering after = render(instance, stream, cuts, RenderOptions{}, 0);
  const std::string unclean = firstUncleanSample(after);
  if (!unclean.empty()) ctx.fail("%s after the set-up thread ended", unclean.c_str());
  std::string heap;
  if (!heapsValid(heap)) ctx.fail("%s is damaged", heap.c_str());
  if (alongside.rounds() < kSetupRoundsAlongside) {
    ctx.warn("only %ld set-up rounds fell within processing calls in %.0f s", alongside.rounds(), seconds);
  }
  ctx.figure("%d calls in %.1f s alongside %ld set-up rounds from a second thread (%ld during a rendering)", calls,
             seconds, rounds.load(), alongside.rounds());
}

void checkProcessingHugeBlockSizes(CheckContext& ctx) {
  Instance instance;
  if (!instance.load(ctx)) return;
  const int32_t frames = 4 * kBlock;
  const Stream stream = noiseStream(instance.inputs(), instance.inputs(), frames, frames / 2, 0.25f, ctx.seed());
  const std::vector<int32_t> cuts = evenCuts(frames, kBlock);
  ctx.step("processing at block size %ld", static_cast<long>(kBlock));
  instance.prepare(kRate, kBlock, instance.inputs());
  const bool soundAtStart = hasSound(render(instance, stream, cuts, RenderOptions{}, 0));
  int cases = 0;
  for (const HugeSize& size : kHugeSizes) {
    for (int path = 0; path < 2; ++path) {
      const char* request = path == 0 ? "the block-size request" : "the block-size-and-rate request and a resume";
      ctx.step("block size %s through %s, then a call", size.text, request);
      if (path == 0) {
        instance.dispatch(kBlockSizeChange, 0, size.frames);
      } else {
        instance.dispatch(kBlockSizeAndRateChange, 0, size.frames, nullptr, static_cast<float>(kRate));
        instance.dispatch(kProcessingSwitch, 0, 0);
        instance.dispatch(kProcessingSwitch, 0, 1);
      }
      const Rendering r = render(instance, stream, cuts, RenderOptions{}, 0);
      const std::string bad = firstNonFiniteSample(r);
      if (!bad.empty()) ctx.fail("block size %s through %s: %s", size.text, request, bad.c_str());
      ctx.step("block size %ld again after %s through %s", static_cast<long>(kBlock), size.text, request);
      instance.prepare(kRate, kBlock, instance.inputs());
      const Rendering back = render(instance, stream, cuts, RenderOptions{}, 0);
      if (soundAtStart && !hasSound(back)) {
        ctx.fail("block size %s through %s: still silent once block size %ld was announced again", size.text, request,
                 static_cast<long>(kBlock));
      }
      ++cases;
    }
  }
  ctx.figure("%d huge block sizes through both set-up requests: silence or sound, and sound again at %ld", cases,
             static_cast<long>(kBlock));
}

}  // namespace validate
