// Checks of the parameters (bad values, automation, a second thread) and of
// the state blocks.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <chrono>
#include <thread>

#include "framework/opcodes.h"
#include "plughost/validate/checks.h"

namespace validate {

namespace {

constexpr double kRate = 44100.0;
constexpr int32_t kBlock = 512;
// Caps the two checks that render many times per parameter. Each makes 12 renderings for a
// parameter, so 16 parameters already mean 192.
constexpr int32_t kMostParameters = 16;
constexpr float kLevel = 0.5f;

// Used for every rendering in this file, so two outputs that are compared never differ in their
// options.
const RenderOptions kReplacing = {false, false, Prefill::kZero};

struct BadValue {
  const char* name;
  float value;
  bool finite;
  float validAfter;  // the valid value set after it (-1: the initial value)
};

// The -1 in the last column cannot be mistaken for a value to set, since valid ones lie within
// 0..1. The finite entries name the bound nearest to them instead: -1 is followed by 0, and 2 and
// 1e30 by 1.
const BadValue kBadValues[] = {
    {"NaN", std::numeric_limits<float>::quiet_NaN(), false, -1.0f},
    {"+Inf", std::numeric_limits<float>::infinity(), false, -1.0f},
    {"-Inf", -std::numeric_limits<float>::infinity(), false, -1.0f},
    {"-1", -1.0f, true, 0.0f},
    {"2", 2.0f, true, 1.0f},
    {"1e30", 1e30f, true, 1.0f},
};

// Callers that compare two renderings pass the same seed and frame count to both, so that the
// input is the same and a difference comes from the instances.
Stream parameterStream(Instance& instance, int32_t frames, uint32_t seed) {
  return noiseStream(instance.inputs(), instance.inputs(), frames, frames, kLevel, seed);
}

// Output of a fresh instance with parameter `p` at `value`, set after the
// set-up.
bool renderAt(CheckContext& ctx, int32_t p, float value, int32_t frames, Rendering& out) {
  Instance instance;
  if (!instance.load(ctx)) return false;
  // Set-up comes before the parameter, in the same order as for the bad values, so the peaks of
  // both are measured under like conditions. If the load fails, `out` is left untouched.
  instance.prepare(kRate, kBlock, instance.inputs());
  instance.setParameter(p, value);
  out = render(instance, parameterStream(instance, frames, ctx.seed()), evenCuts(frames, kBlock), kReplacing, 0);
  return true;
}

// The value text after a bad value (the name and unit are the texts
// check's).
bool valueTextValid(CheckContext& ctx, Instance& instance, int32_t p, const char* after) {
  const TextResult t = readText(instance, kQueryParameterText, p);
  if (!t.terminated || t.pastTerminator) {
    ctx.fail("parameter %ld after %s: the value text is %s", static_cast<long>(p), after,
             t.terminated ? "written past its terminator" : "not terminated within 256 bytes");
    return false;
  }
  return true;
}

}  // namespace

// Works in two passes for each parameter: renderings at valid values find how loud it may get,
// then each bad value goes into an instance of its own and is judged by the answered value, its
// text and the output.
void checkParametersBadValues(CheckContext& ctx) {
  Instance probe;
  if (!probe.load(ctx)) return;
  // `probe` is never changed; it only supplies the count and the initial values.
  const int32_t parameters = std::min(probe.parameters(), kMostParameters);
  if (parameters == 0) {
    ctx.skip("the module has no parameters");
    return;
  }
  constexpr int32_t kFrames = 22050;
  int cases = 0;
  for (int32_t p = 0; p < parameters; ++p) {
    // The loudest output a valid setting of this parameter gives.
    float loudest = 0.0f;
    const float initial = probe.getParameter(p);
    // The initial value is added because it may lie between the five fixed points and be louder
    // than any of them.
    for (float value : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, initial}) {
      ctx.step("parameter %ld at the valid value %g", static_cast<long>(p), static_cast<double>(value));
      Rendering r;
      if (!renderAt(ctx, p, value, kFrames, r)) return;
      const float peak = peakOf(r);
      // A peak that is not finite is left out, since an infinite limit would let every bad value
      // pass.
      if (std::isfinite(peak)) loudest = std::max(loudest, peak);
    }
    for (const BadValue& bad : kBadValues) {
      ctx.step("parameter %ld set to %s", static_cast<long>(p), bad.name);
      Instance instance;
      if (!instance.load(ctx)) return;
      instance.prepare(kRate, kBlock, instance.inputs());
      instance.setParameter(p, bad.value);
      const float answer = instance.getParameter(p);
      // Written as a negated range test because NaN fails both comparisons: `answer < 0 || answer
      // > 1` would let it through.
      if (!(answer >= 0.0f && answer <= 1.0f)) {
        ctx.fail("parameter %ld set to %s: getParameter answers %s, not a value within 0..1", static_cast<long>(p),
                 bad.name, sampleText(answer).c_str());
      }
      char after[48];
      std::snprintf(after, sizeof(after), "%s", bad.name);
      valueTextValid(ctx, instance, p, after);
      const Rendering r =
          render(instance, parameterStream(instance, kFrames, ctx.seed()), evenCuts(kFrames, kBlock), kReplacing, 0);
      // Unclean samples are looked at before the peak, because a NaN peak compares false with the
      // limit and would go unnoticed.
      const std::string unclean = firstUncleanSample(r);
      const float peak = peakOf(r);
      if (!unclean.empty()) {
        ctx.fail("parameter %ld set to %s: %s (%d such samples)", static_cast<long>(p), bad.name, unclean.c_str(),
                 countUncleanSamples(r));
      } else if (peak > loudest * 1.0001f + 1e-6f) {
        // The limit has a relative and an absolute margin: a loudest valid peak of 0.5 allows
        // 0.500051. The absolute part keeps a parameter that is silent at all valid values from
        // having a limit of exactly 0.
        ctx.fail("parameter %ld set to %s: peak %.9g, louder than the loudest valid setting (%.9g)",
                 static_cast<long>(p), bad.name, static_cast<double>(peak), static_cast<double>(loudest));
      }
      ++cases;
    }
  }
  ctx.figure("%d cases: NaN, +-Inf, -1, 2 and 1e30 in each of %ld parameters", cases, static_cast<long>(parameters));
}

void checkParametersRecovery(CheckContext& ctx) {
  Instance probe;
  if (!probe.load(ctx)) return;
  const int32_t parameters = std::min(probe.parameters(), kMostParameters);
  if (parameters == 0) {
    ctx.skip("the module has no parameters");
    return;
  }
  constexpr int32_t kSwitchCall = 43;  // about 0.5 s of 512-frame calls
  constexpr int32_t kFrames = 88200;
  // Call 43 begins at frame 43 * 512 = 22016, and one second more gives 66116. That leaves 22084
  // of the 88200 frames of each output to compare; a shorter kFrames would shrink this and could
  // empty it, and the check would then pass without comparing.
  constexpr std::size_t kCompareFrom = static_cast<std::size_t>(kSwitchCall) * kBlock + 44100;
  int cases = 0;
  for (int32_t p = 0; p < parameters; ++p) {
    const float initial = probe.getParameter(p);
    for (const BadValue& bad : kBadValues) {
      const float valid = bad.validAfter < 0.0f ? initial : bad.validAfter;
      ctx.step("parameter %ld set to %s, then to %g", static_cast<long>(p), bad.name, static_cast<double>(valid));
      // The callback captures nothing and gets its data through the `user` pointer. This object is
      // a local that outlives the renderWith call, as it must.
      struct Automation {
        int32_t p;
        float bad, valid;
      } automation{p, bad.value, valid};
      Instance instance;
      if (!instance.load(ctx)) return;
      instance.prepare(kRate, kBlock, instance.inputs());
      const Rendering fed = renderWith(
          instance, parameterStream(instance, kFrames, ctx.seed()), evenCuts(kFrames, kBlock), kReplacing, 0,
          [](Instance& i, int32_t call, void* user) {
            const auto* a = static_cast<const Automation*>(user);
            if (call == 0) i.setParameter(a->p, a->bad);
            // The bad value has been in effect for 43 calls by now, so it has had time to reach
            // whatever state the module keeps between calls.
            if (call == kSwitchCall) i.setParameter(a->p, a->valid);
          },
          &automation);
      Rendering reference;
      // The reference holds the valid value from the start, with the same seed and the same cuts,
      // so after the settling second only leftovers of the bad value can make a difference.
      if (!renderAt(ctx, p, valid, kFrames, reference)) return;
      int wrong = 0;
      std::string first;
      for (std::size_t c = 0; c < fed.out.size(); ++c) {
        for (std::size_t i = kCompareFrom; i < fed.out[c].size(); ++i) {
          // Skipping on "close enough" instead of counting on "too far" matters for NaN: the
          // comparison is false, so a NaN sample falls through and is counted.
          if (std::fabs(static_cast<double>(fed.out[c][i]) - reference.out[c][i]) <= 1e-6) continue;
          // Only the first difference is put into words; the others just raise the count.
          if (wrong++ == 0) {
            char text[160];
            std::snprintf(text, sizeof(text), "output %lu sample %lu: expected %s, seen %s",
                          static_cast<unsigned long>(c), static_cast<unsigned long>(i),
                          sampleText(reference.out[c][i]).c_str(), sampleText(fed.out[c][i]).c_str());
            first = text;
          }
        }
      }
      if (wrong > 0) {
        ctx.fail("parameter %ld set to %s, then %g: one second later the output differs from a fresh instance at %g by more than 1e-6: %s (%d samples)",
                 static_cast<long>(p), bad.name, static_cast<double>(valid), static_cast<double>(valid), first.c_str(), wrong);
      }
      ++cases;
    }
  }
  ctx.figure("%d cases within 1e-6 of a fresh instance one second after a valid value", cases);
}

void checkParametersAutomation(CheckContext& ctx) {
  Instance instance;
  if (!instance.load(ctx)) return;
  // Besides having nothing to automate, a module without parameters would give the distribution in
  // the callback the invalid range 0 to -1.
  if (instance.parameters() == 0) {
    ctx.skip("the module has no parameters");
    return;
  }
  constexpr int32_t kFrames = 88200;
  std::vector<int32_t> cuts;
  std::uniform_int_distribution<int32_t> size(1, kBlock);
  for (int32_t done = 0; done < kFrames;) {
    // Call sizes are random from 1 to 512 and the last is trimmed, so they add up to exactly 88200
    // frames. With a mean near 256 that is roughly 344 calls.
    const int32_t cut = std::min(size(ctx.random()), kFrames - done);
    cuts.push_back(cut);
    done += cut;
  }
  ctx.step("random automation at 44100 Hz in %lu calls", static_cast<unsigned long>(cuts.size()));
  instance.prepare(kRate, kBlock, instance.inputs());
  struct Automation {
    std::mt19937 random;
    int32_t parameters;
  } automation{std::mt19937(ctx.seed() + 11), std::min(instance.parameters(), 256)};
  const Rendering r = renderWith(
      instance, parameterStream(instance, kFrames, ctx.seed()), cuts, kReplacing, 0,
      [](Instance& i, int32_t, void* user) {
        auto* a = static_cast<Automation*>(user);
        std::uniform_int_distribution<int32_t> which(0, a->parameters - 1);
        std::uniform_real_distribution<float> value(0.0f, 1.0f);
        // Zero, one or two changes at each call, so some calls follow each other without any
        // change.
        const int32_t changes = static_cast<int32_t>(a->random() % 3);
        for (int32_t k = 0; k < changes; ++k) i.setParameter(which(a->random), value(a->random));
      },
      &automation);
  const std::string unclean = firstUncleanSample(r);
  if (!unclean.empty()) ctx.fail("%s (%d such samples)", unclean.c_str(), countUncleanSamples(r));
  ctx.figure("%lu calls with seeded random parameter changes between them", static_cast<unsigned long>(cuts.size()));
}

// Renders on this thread while a second one sends requests to the same instance. The two share the
// instance and three atomics; ctx is used by this thread alone, which is why the seed is copied
// out first.
void checkParametersThreads(CheckContext& ctx) {
  Instance instance;
  if (!instance.load(ctx)) return;
  constexpr int32_t kFrames = 88200;
  instance.prepare(kRate, 256, instance.inputs());
  std::atomic<bool> stop{false};
  std::atomic<long> requests{0};
  std::atomic<long> requestsInCalls{0};
  const uint32_t seed = ctx.seed();
  ctx.step("processing while a second thread sends parameter, program and text requests");
  std::thread traffic([&instance, &stop, &requests, &requestsInCalls, seed] {
    std::mt19937 random(seed + 5);
    // At least 1, because it is the divisor for picking `p`. A module without parameters is still
    // asked for texts at index 0, but the set and get below are guarded by the real count.
    const int32_t parameters = std::max<int32_t>(std::min(instance.parameters(), 256), 1);
    const int32_t programs = instance.programs();
    char text[kTextBuffer + kTextGuard];
    while (!stop.load()) {
      // Sampled before the first request of the round, so a round counts as met when it began
      // during a processing call, even if that call ended before the round did.
      const bool inCall = processingCallRunning();
      const int32_t p = static_cast<int32_t>(random() % parameters);
      if (instance.parameters() > 0) {
        instance.setParameter(p, std::uniform_real_distribution<float>(0.0f, 1.0f)(random));
        instance.getParameter(p);
      }
      for (int32_t opcode : {kQueryParameterName, kQueryParameterUnit, kQueryParameterText}) {
        instance.dispatch(opcode, p, 0, text);
      }
      // Program changes come in about one round of eight, which leaves most rounds to parameters
      // and texts.
      if (programs > 0 && random() % 8 == 0) {
        instance.dispatch(kSelectProgram, 0, static_cast<int32_t>(random() % programs));
        instance.dispatch(kQueryProgramName, 0, 0, text);
      }
      requests.fetch_add(1);
      if (inCall) requestsInCalls.fetch_add(1);
    }
  });
  // The two threads must really run side by side, however the machine
  // schedules them: the traffic is under way before the first call, and the
  // stream is rendered again until enough rounds of requests began while a
  // processing call ran. On a busy machine the two threads may take turns on
  // one core for a while, so this is bounded by time, not by passes; a
  // machine that never let them overlap within the limit fails the check,
  // since the check then showed nothing.
  constexpr long kRoundsInCalls = 400;
  constexpr auto kLimit = std::chrono::seconds(60);
  const auto start = std::chrono::steady_clock::now();
  while (requests.load() == 0 && std::chrono::steady_clock::now() - start < kLimit) {
    std::this_thread::yield();
  }
  // Baselines are taken after the wait, so rounds sent before the first rendering do not count
  // towards the 400.
  const long before = requests.load();
  const long inCallsBefore = requestsInCalls.load();
  const auto stream = parameterStream(instance, kFrames, ctx.seed());
  int calls = 0;
  // The limit runs from `start`, so time spent waiting for the first request counts too. It is
  // tested between passes, and a pass that has begun is finished.
  while (std::chrono::steady_clock::now() - start < kLimit) {
    const Rendering r = render(instance, stream, evenCuts(kFrames, 256), kReplacing, 0);
    calls += r.calls;
    const std::string unclean = firstUncleanSample(r);
    if (!unclean.empty()) {
      ctx.fail("%s (%d such samples)", unclean.c_str(), countUncleanSamples(r));
      // This has to leave the loop and not the function: destroying a std::thread that has not
      // been joined ends the program.
      break;
    }
    if (requestsInCalls.load() - inCallsBefore >= kRoundsInCalls) break;
  }
  const long alongside = requests.load() - before;
  const long inCalls = requestsInCalls.load() - inCallsBefore;
  // The flag is set before the join, or the join would never return. After it nothing else touches
  // the instance, which the heap check and the instance's destruction below rely on.
  stop = true;
  traffic.join();
  // Too little overlap is reported only when nothing failed before, because an unclean sample ends
  // the loop early and leaves the count low for that reason.
  if (inCalls < kRoundsInCalls && ctx.failures() == 0) {
    ctx.fail("only %ld rounds of requests from the second thread met a processing call in %d s",
             inCalls, static_cast<int>(kLimit.count()));
  }
  std::string heap;
  if (!heapsValid(heap)) ctx.fail("%s is damaged", heap.c_str());
  ctx.figure("%d calls alongside %ld rounds of requests from a second thread, %ld of them during a call", calls,
             alongside, inCalls);
}

// ---- state blocks ----

namespace {

constexpr int32_t kBank = 0;     // index 0: the whole bank
constexpr int32_t kProgram = 1;  // index != 0: the current program

// The module hands out a pointer to its own block, so the bytes are copied at once. No block, a
// size of zero or less and a size above 64 MB all give an empty vector, which the callers read as
// "no state".
std::vector<uint8_t> saveState(Instance& instance, int32_t index) {
  void* data = nullptr;
  const int32_t size = instance.dispatch(kStateSave, index, 0, &data);
  if (size <= 0 || data == nullptr || size > (64 << 20)) return {};
  const auto* bytes = static_cast<const uint8_t*>(data);
  return std::vector<uint8_t>(bytes, bytes + size);
}

// Not offering state is a choice, not a fault, so the check is skipped. The load has to come
// first, since this reads the record.
bool offersState(CheckContext& ctx, Instance& instance) {
  if ((instance.record()->flagBits & kFlagBit5) == 0) {
    ctx.skip("the module offers no state blocks (flag 0x20 clear)");
    return false;
  }
  return true;
}

// Fills one instance with random values, saves it, loads the block into a second and saves again.
// The two blocks are compared byte by byte and then the outputs of both instances, which shows
// state that the block does not carry.
void roundTrip(CheckContext& ctx, int32_t index) {
  const char* what = index == kBank ? "bank" : "program";
  Instance original;
  if (!original.load(ctx) || !offersState(ctx, original)) return;
  std::uniform_real_distribution<float> value(0.0f, 1.0f);
  const int32_t parameters = std::min(original.parameters(), 256);
  const int32_t programs = index == kBank ? std::min(original.programs(), 64) : 1;
  ctx.step("setting seeded random values in %ld program%s", static_cast<long>(programs), programs == 1 ? "" : "s");
  // Counting down leaves program 0 selected at the end of a bank: 4 programs are filled as 3, 2,
  // 1, 0. For a single program the loop runs once and stays on the one already current.
  for (int32_t program = programs - 1; program >= 0; --program) {
    if (index == kBank) original.dispatch(kSelectProgram, 0, program);
    for (int32_t p = 0; p < parameters; ++p) original.setParameter(p, value(ctx.random()));
  }
  ctx.step("saving the %s", what);
  const std::vector<uint8_t> saved = saveState(original, index);
  if (saved.empty()) {
    ctx.fail("the %s save answered no block", what);
    return;
  }
  ctx.step("loading the %s into a fresh instance", what);
  Instance copy;
  if (!copy.load(ctx)) return;
  // The load takes a pointer that the module could write through, so it gets a copy and `saved`
  // stays intact for the comparison.
  std::vector<uint8_t> block = saved;
  copy.dispatch(kStateLoad, index, static_cast<int32_t>(block.size()), block.data());
  ctx.step("saving the %s again", what);
  const std::vector<uint8_t> again = saveState(copy, index);
  // Sizes are compared first because the byte loop indexes both blocks by the size of the first.
  if (again.size() != saved.size()) {
    ctx.fail("%s saved after the load is %lu bytes, the original %lu", what, static_cast<unsigned long>(again.size()),
             static_cast<unsigned long>(saved.size()));
  } else {
    int differing = 0;
    std::size_t first = 0;
    for (std::size_t i = 0; i < saved.size(); ++i) {
      // The counter moves only when the bytes differ, and its old value 0 marks the first offset.
      if (saved[i] != again[i] && differing++ == 0) first = i;
    }
    if (differing > 0) {
      ctx.fail("%s saved after the load differs from the loaded block in %d bytes, the first at offset %lu (0x%02X, then 0x%02X)",
               what, differing, static_cast<unsigned long>(first), saved[first], again[first]);
    }
  }
  ctx.step("processing with the original and the loaded %s", what);
  constexpr int32_t kFrames = 22050;
  original.prepare(kRate, kBlock, original.inputs());
  copy.prepare(kRate, kBlock, copy.inputs());
  const Stream stream = noiseStream(original.inputs(), original.inputs(), kFrames, kFrames, kLevel, ctx.seed());
  const Rendering a = render(original, stream, evenCuts(kFrames, kBlock), kReplacing, 0);
  const Rendering b = render(copy, stream, evenCuts(kFrames, kBlock), kReplacing, 0);
  for (std::size_t c = 0; c < a.out.size(); ++c) {
    for (std::size_t i = 0; i < a.out[c].size(); ++i) {
      // Both tests are needed: 0.0 and -0.0 differ in bits but compare equal, and a NaN with the
      // same bits on both sides compares unequal. Either pair counts as identical.
      if (a.out[c][i] != b.out[c][i] && bitsOf(a.out[c][i]) != bitsOf(b.out[c][i])) {
        ctx.fail("after the %s load the output differs from the original's: output %lu sample %lu expected %s, seen %s",
                 what, static_cast<unsigned long>(c), static_cast<unsigned long>(i), sampleText(a.out[c][i]).c_str(),
                 sampleText(b.out[c][i]).c_str());
        return;
      }
    }
  }
  ctx.figure("%lu-byte %s saved, loaded and saved again identically; output identical", static_cast<unsigned long>(saved.size()),
             what);
}

}  // namespace

void checkStateProgramRoundTrip(CheckContext& ctx) { roundTrip(ctx, kProgram); }
void checkStateBankRoundTrip(CheckContext& ctx) { roundTrip(ctx, kBank); }

// Feeds 14 damaged blocks, each to an instance of its own. A module may refuse a block or accept
// it; what it accepts must leave the parameters within 0..1 and the output finite.
void checkStateDamagedBlocks(CheckContext& ctx) {
  Instance probe;
  if (!probe.load(ctx)) return;
  std::vector<uint8_t> program = saveState(probe, kProgram);
  std::vector<uint8_t> bank = saveState(probe, kBank);
  // Modules without state blocks still get the blocks a damaged file gives.
  const std::size_t programSize = program.empty() ? 436 : program.size();
  const std::size_t bankSize = bank.empty() ? 1744 : bank.size();
  // The truncated and the program-as-bank cases below read `bankSize` bytes from this vector, so
  // it needs that length even if the module saved nothing. The program block is used for its size
  // alone.
  if (bank.empty()) bank.assign(bankSize, 0);

  // `size` is what the module is told and can differ from the bytes held, and `null` sends no
  // pointer while still claiming a full size.
  struct Damaged {
    std::string name;
    int32_t index;
    std::vector<uint8_t> bytes;
    bool null;
    int32_t size;
  };
  std::vector<Damaged> cases;
  auto randomBytes = [&ctx](std::size_t size) {
    std::vector<uint8_t> bytes(size);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(ctx.random()());
    return bytes;
  };
  for (int k = 0; k < 3; ++k) {
    auto p = randomBytes(programSize);
    cases.push_back({"random program-sized block " + std::to_string(k + 1), kProgram, p, false, static_cast<int32_t>(p.size())});
    auto b = randomBytes(bankSize);
    cases.push_back({"random bank-sized block " + std::to_string(k + 1), kBank, b, false, static_cast<int32_t>(b.size())});
  }
  // One byte is stored although the claimed size is 0, so the module gets a real pointer with
  // nothing behind it to read. That sets it apart from the null cases.
  cases.push_back({"empty program block", kProgram, std::vector<uint8_t>(1, 0), false, 0});
  cases.push_back({"empty bank block", kBank, std::vector<uint8_t>(1, 0), false, 0});
  // The claimed size is halved along with the bytes: a bank of 1744 becomes 872 bytes, announced
  // as 872.
  cases.push_back({"truncated bank block", kBank, std::vector<uint8_t>(bank.begin(), bank.begin() + bankSize / 2), false,
                   static_cast<int32_t>(bankSize / 2)});
  std::vector<uint8_t> large = randomBytes(1 << 20);
  std::memcpy(large.data(), bank.data(), bankSize);
  cases.push_back({"oversized bank block (1 MB)", kBank, large, false, static_cast<int32_t>(large.size())});
  cases.push_back({"oversized program block (1 MB)", kProgram, large, false, static_cast<int32_t>(large.size())});
  cases.push_back({"null bank block", kBank, {}, true, static_cast<int32_t>(bankSize)});
  cases.push_back({"null program block", kProgram, {}, true, static_cast<int32_t>(programSize)});
  cases.push_back({"bank-sized block loaded as a program", kProgram, bank, false, static_cast<int32_t>(bankSize)});

  for (Damaged& c : cases) {
    ctx.step("loading a %s", c.name.c_str());
    Instance instance;
    if (!instance.load(ctx)) return;
    instance.prepare(kRate, kBlock, instance.inputs());
    // Refusal is judged by the bank block and by the current parameter values. Without state
    // blocks both saves are empty and equal, so only the values can show a change there.
    const std::vector<uint8_t> before = saveState(instance, kBank);
    const int32_t programs = std::min(instance.programs(), 64);
    const int32_t parameters = std::min(instance.parameters(), 64);
    std::vector<float> valuesBefore;
    for (int32_t p = 0; p < parameters; ++p) valuesBefore.push_back(instance.getParameter(p));
    instance.dispatch(kStateLoad, c.index, c.size, c.null ? nullptr : c.bytes.data());
    std::string heap;
    // Heaps are checked right after the load, before anything else allocates much, and damage ends
    // the whole check because later cases run in the same process.
    if (!heapsValid(heap)) {
      ctx.fail("%s: %s is damaged after the load", c.name.c_str(), heap.c_str());
      return;
    }
    const std::vector<uint8_t> after = saveState(instance, kBank);
    bool changed = after != before;
    for (int32_t p = 0; p < parameters; ++p) changed = changed || bitsOf(instance.getParameter(p)) != bitsOf(valuesBefore[p]);
    if (!changed) continue;  // refused, nothing changed
    // Accepted: every program's parameters within 0..1, and finite output.
    const int32_t current = instance.dispatch(kQueryProgram);
    // Also part of the outer loop's condition, so the first bad value ends both loops and a case
    // gives one such message, not hundreds.
    bool inRange = true;
    for (int32_t program = 0; program < programs && inRange; ++program) {
      instance.dispatch(kSelectProgram, 0, program);
      for (int32_t p = 0; p < parameters; ++p) {
        const float value = instance.getParameter(p);
        // The negated form catches NaN as well, which fails both comparisons.
        if (!(value >= 0.0f && value <= 1.0f)) {
          ctx.fail("%s accepted: program %ld parameter %ld is %s, outside 0..1", c.name.c_str(), static_cast<long>(program),
                   static_cast<long>(p), sampleText(value).c_str());
          inRange = false;
          break;
        }
      }
    }
    // The loop above moved the selection, so the program that was current after the load is
    // selected again before its output is rendered.
    instance.dispatch(kSelectProgram, 0, current);
    constexpr int32_t kFrames = 11025;
    const Rendering r = render(instance, noiseStream(instance.inputs(), instance.inputs(), kFrames, kFrames, kLevel, ctx.seed()),
                               evenCuts(kFrames, kBlock), kReplacing, 0);
    const std::string unclean = firstUncleanSample(r);
    // There is no valid setting to measure an accepted block against, so a finite output fails
    // only above a peak of 1e6.
    if (!unclean.empty()) ctx.fail("%s accepted: %s (%d such samples)", c.name.c_str(), unclean.c_str(), countUncleanSamples(r));
    else if (peakOf(r) > 1e6f) ctx.fail("%s accepted: output peak %.9g", c.name.c_str(), static_cast<double>(peakOf(r)));
  }
  ctx.figure("%lu damaged blocks: no crash, heaps valid, refused or finite within range",
             static_cast<unsigned long>(cases.size()));
}

}  // namespace validate
