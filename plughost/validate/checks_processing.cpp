// Checks of the processing calls: the sweep over rates, call sizes and call
// kinds, bad input signals, and what the module calls while it processes.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>

#include "framework/opcodes.h"
#include "plughost/validate/checks.h"
#include "plughost/validate/import_counter.h"

namespace validate {

namespace {

// The last rate has a fraction, so a module that keeps its rate as an integer runs differently
// here from one that does not. The sweep walks this list from the front, and the figure at the end
// takes its count from the array size, so a rate can be added here alone.
const double kRates[] = {8000, 11025, 22050, 44100, 48000, 88200, 96000, 176400, 192000, 44100.5};
// Lone frames, odd sizes and powers of two, with 2049 going one frame past 2048. These eleven
// sizes add up to 17005 frames, so a stream cut by the sweep is at least that long whatever the
// seed.
const int32_t kCallSizes[] = {1, 2, 3, 7, 32, 64, 511, 2048, 2049, 4096, 8192};
// This is the block size announced to instances that run the sweep's cuts. It must not be smaller
// than the largest entry of kCallSizes or the upper bound of the random sizes, or the sweep would
// make calls longer than it announced.
constexpr int32_t kSweepBlock = 8192;
// With the eleven fixed sizes and the call of 0 frames this makes 24 calls per stream.
constexpr int32_t kRandomCalls = 12;
constexpr float kLevel = 0.5f;

// The call sizes of the sweep: the fixed ones, a call of 0 frames and
// seeded random sizes, in a seeded order.
std::vector<int32_t> sweepCuts(uint32_t seed) {
  // The cuts depend on the seed alone: the same generator first draws the sizes and then the
  // order. Calling this again with the same seed gives the same list, which the second-instance
  // check needs in order to repeat a sweep rendering.
  std::vector<int32_t> cuts(std::begin(kCallSizes), std::end(kCallSizes));
  cuts.push_back(0);
  std::mt19937 random(seed);
  // Both bounds are included, so more calls of 0 frames can turn up among the random ones.
  std::uniform_int_distribution<int32_t> size(0, 4096);
  for (int32_t i = 0; i < kRandomCalls; ++i) cuts.push_back(size(random));
  std::shuffle(cuts.begin(), cuts.end(), random);
  return cuts;
}

// Calls of the announced size with longer ones among them, so that the
// longer calls come in the middle of the stream: 512, 2048, 512, 4096, ...
std::vector<int32_t> oversizedCuts(int32_t frames, int32_t announced) {
  // The pattern repeats until the stream is used up. The announced size must be above 0, since
  // cuts of 0 would never move `done` forward and the loop would not end.
  const int32_t pattern[] = {announced, 4 * announced, announced, 8 * announced};
  std::vector<int32_t> cuts;
  for (int32_t done = 0, k = 0; done < frames; ++k) {
    // The last cut is shortened so that the cuts add up to exactly `frames`. With 17005 frames and
    // 512 announced, two rounds of 7168 leave 2669, which become 512, 2048 and a final 109.
    const int32_t cut = std::min(pattern[k % 4], frames - done);
    cuts.push_back(cut);
    done += cut;
  }
  return cuts;
}

// The stream for a list of cuts is made exactly this long, so the calls use it up without a
// remainder.
int32_t sumOf(const std::vector<int32_t>& cuts) {
  int32_t sum = 0;
  for (int32_t cut : cuts) sum += cut;
  return sum;
}

// Pairs render options with the words that failure messages use for them. A SweepCase keeps a
// pointer to a Mode, so the Mode has to outlive the case.
struct Mode {
  const char* name;
  RenderOptions options;
};

const Mode kReplacingOut = {"replacing out of place", {false, false, Prefill::kZero}};
const Mode kReplacingIn = {"replacing in place", {false, true, Prefill::kZero}};
const Mode kAccumulatingOut = {"accumulating out of place", {true, false, Prefill::kZero}};
const Mode kAccumulatingIn = {"accumulating in place", {true, true, Prefill::kZero}};
// The lists hold copies of the modes above, which must therefore be defined first.
const std::vector<Mode> kAllModes = {kReplacingOut, kReplacingIn, kAccumulatingOut, kAccumulatingIn};
// For checks that compare inputs before and after a call: in place, the outputs go over the
// inputs, so a changed input would say nothing.
const std::vector<Mode> kOutOfPlace = {kReplacingOut, kAccumulatingOut};

struct SweepCase {
  double rate;
  int32_t connected;
  const Mode* mode;
  std::string label() const {
    char text[128];
    // Ten significant digits print 44100.5 in full while whole rates stay free of a decimal point.
    // Text longer than the buffer is cut off by snprintf, not written past its end.
    std::snprintf(text, sizeof(text), "%.10g Hz, %ld input%s connected, %s", rate, static_cast<long>(connected),
                  connected == 1 ? "" : "s", mode->name);
    return text;
  }
};

using CaseCheck = std::function<void(const SweepCase&, const Rendering&)>;

// Runs every rate × connection × mode on a fresh instance with the sweep's
// call sizes and hands each rendering to `check`. Answers the number of
// cases run (0 when the module could not be loaded).
int sweep(CheckContext& ctx, const std::vector<Mode>& modes, const CaseCheck& check) {
  // The probe is loaded to learn the number of inputs, which decides the connection cases and the
  // channels of the stream. It never processes, so no state from it reaches a rendering.
  Instance probe;
  if (!probe.load(ctx)) return 0;
  const std::vector<int32_t> cuts = sweepCuts(ctx.seed());
  const int32_t frames = sumOf(cuts);
  int cases = 0;
  for (double rate : kRates) {
    for (int32_t connected : connectionCases(probe.inputs())) {
      // The signal covers the first two fifths of the stream, which leaves the rest to show what a
      // module does once its input has stopped. The stream is made once per connection case and
      // shared by the modes, so they are fed identical samples.
      const Stream stream = noiseStream(probe.inputs(), connected, frames, frames * 2 / 5, kLevel, ctx.seed() + 1);
      for (const Mode& mode : modes) {
        // The case points into `modes`, so it is valid for the callback but must not be kept after
        // the sweep has returned.
        SweepCase c{rate, connected, &mode};
        ctx.step("%s", c.label().c_str());
        Instance instance;
        // Loading can also fail midway. The cases finished so far are still counted, so the
        // caller's figure matches what was run.
        if (!instance.load(ctx)) return cases;
        instance.prepare(rate, kSweepBlock, connected);
        const Rendering rendering = render(instance, stream, cuts, mode.options, ctx.seed() + 2);
        // The instance still exists while the callback runs. The second-instance check depends on
        // this to have two alive at the same time.
        check(c, rendering);
        ++cases;
      }
    }
  }
  return cases;
}

// A rendering gathers its findings over all its calls, with a count and the text of the first.
// This turns them into one failure per case, so a module that goes wrong in every call does not
// flood the report.
void reportFinding(CheckContext& ctx, const SweepCase& c, const Finding& finding, const char* what) {
  if (finding.count == 0) return;
  ctx.fail("%s: %s (%d call%s %s)", c.label().c_str(), finding.first.c_str(), finding.count,
           finding.count == 1 ? "" : "s", what);
}

void sweepFigure(CheckContext& ctx, int cases) {
  // Without a single case there is nothing to sum up, so no figure is given.
  if (cases == 0) return;
  ctx.figure("%d cases: %d rates, call sizes 0 to %ld and %d random, seed %lu", cases,
             static_cast<int>(sizeof(kRates) / sizeof(kRates[0])), static_cast<long>(kSweepBlock), kRandomCalls,
             static_cast<unsigned long>(ctx.seed()));
}

// Compares two renderings sample by sample from `from` on; answers the
// first difference beyond `tolerance` as text ("" when none). Tolerance 0
// asks for identical samples.
std::string firstDifference(const Rendering& a, const Rendering& b, double tolerance, std::size_t from = 0,
                            int* count = nullptr) {
  std::string first;
  int differences = 0;
  // Only channels and samples present in both renderings are compared, so a difference in length
  // is not reported here.
  for (std::size_t c = 0; c < a.out.size() && c < b.out.size(); ++c) {
    for (std::size_t i = from; i < a.out[c].size() && i < b.out[c].size(); ++i) {
      const float x = a.out[c][i];
      const float y = b.out[c][i];
      // Exact: equal values (0 and -0 alike) or the very same NaN bits.
      const bool same = tolerance == 0.0 ? (x == y || bitsOf(x) == bitsOf(y))
                                         : std::fabs(static_cast<double>(x) - static_cast<double>(y)) <= tolerance;
      if (same) continue;
      // Text is built for the first difference alone, but the loop runs on so that `count` covers
      // the whole range. With a tolerance above 0, a NaN on either side counts as a difference,
      // because comparing with NaN is false.
      if (differences++ == 0) {
        char text[160];
        std::snprintf(text, sizeof(text), "output %lu sample %lu: expected %s, seen %s", static_cast<unsigned long>(c),
                      static_cast<unsigned long>(i), sampleText(x).c_str(), sampleText(y).c_str());
        first = text;
      }
    }
  }
  if (count != nullptr) *count = differences;
  return first;
}

// Replacing and accumulating calls on instances that cannot process: before
// any set-up, and after sample rates no module can run at.
struct UnpreparedCase {
  const char* name;
  // When false, the instance gets no set-up requests at all and `rate` is not used.
  bool setUp;
  float rate;
};
// Private memory committed in the process, summed over its address space.
double committedBytes() {
  double total = 0.0;
  MEMORY_BASIC_INFORMATION region;
  // Walks the address space region by region from address 0. VirtualQuery returns 0 once the
  // address lies past the space it can describe, and that ends the loop.
  for (const char* address = nullptr; VirtualQuery(address, &region, sizeof(region)) == sizeof(region);) {
    // Mapped files and loaded images have other types and are left out, as is memory that is
    // reserved but not committed.
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += static_cast<double>(region.RegionSize);
    const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
    // Stops if the sum wraps around at the top of the address space, where the walk would
    // otherwise start again from the bottom.
    if (next <= address) break;
    address = next;
  }
  return total;
}

// The order matters to the accumulating check, which runs through this table twice and matches the
// results by position.
const UnpreparedCase kUnprepared[] = {
    {"before any set-up", false, 0.0f},
    {"after rate 0", true, 0.0f},
    {"after rate 0.5", true, 0.5f},
    {"after rate -44100", true, -44100.0f},
    {"after rate NaN", true, std::numeric_limits<float>::quiet_NaN()},
    {"after rate +Inf", true, std::numeric_limits<float>::infinity()},
    {"after rate -Inf", true, -std::numeric_limits<float>::infinity()},
};

// Calls `check` once per row, in table order, with a fresh instance each time. If an instance
// fails to load the walk stops, so a caller may get fewer results than there are rows.
template <typename Check>
void forEachUnprepared(CheckContext& ctx, const RenderOptions& options, Check check) {
  Instance probe;
  if (!probe.load(ctx)) return;
  // Three calls of different sizes, 577 frames together, with live noise throughout. Silence at
  // the output therefore cannot come from a silent input.
  const std::vector<int32_t> cuts = {64, 512, 1};
  const Stream stream = noiseStream(probe.inputs(), probe.inputs(), sumOf(cuts), sumOf(cuts), kLevel, ctx.seed());
  for (const UnpreparedCase& c : kUnprepared) {
    ctx.step("%s call %s", options.accumulate ? "accumulating" : "replacing", c.name);
    Instance instance;
    if (!instance.load(ctx)) return;
    if (c.setUp) {
      // The set-up requests are sent one by one here, with the rate passed on unaltered as a
      // float, so that NaN and the infinities reach the module. Processing is switched on last,
      // after rate and block size.
      instance.host().setConnectedPins(instance.inputs(), instance.outputs());
      instance.dispatch(kSampleRateChange, 0, 0, nullptr, c.rate);
      instance.dispatch(kBlockSizeChange, 0, 512);
      instance.dispatch(kProcessingSwitch, 0, 1);
    }
    check(c, render(instance, stream, cuts, options, ctx.seed() + 3));
  }
}

}  // namespace

void checkProcessingFinite(CheckContext& ctx) {
  // Uses all four modes, because a bad value could arise in just one kind of call. The message
  // gives the first unclean sample and how many there are in the rendering.
  const int cases = sweep(ctx, kAllModes, [&](const SweepCase& c, const Rendering& r) {
    const std::string first = firstUncleanSample(r);
    if (!first.empty()) ctx.fail("%s: %s (%d such samples)", c.label().c_str(), first.c_str(), countUncleanSamples(r));
  });
  sweepFigure(ctx, cases);
}

void checkProcessingReplacingOverwrites(CheckContext& ctx) {
  // A copy of the plain replacing mode that differs in its pre-fill. NaN works as a marker: a
  // sample the module leaves alone is still NaN afterwards, while a pre-fill of 0 could not be
  // told from written silence.
  Mode nanPrefill = kReplacingOut;
  nanPrefill.options.prefill = Prefill::kNaN;
  const int cases = sweep(ctx, {nanPrefill}, [&](const SweepCase& c, const Rendering& r) {
    reportFinding(ctx, c, r.notOverwritten, "left NaN pre-fill");
  });
  forEachUnprepared(ctx, nanPrefill.options, [&](const UnpreparedCase& c, const Rendering& r) {
    // Left-over pre-fill is tested first, because it is NaN and would also count as unclean. The
    // second branch is then about values the module wrote itself.
    if (r.notOverwritten.count > 0) {
      ctx.fail("replacing call %s: %s (a call that cannot process writes silence)", c.name, r.notOverwritten.first.c_str());
    } else if (!firstUncleanSample(r).empty()) {
      ctx.fail("replacing call %s: %s", c.name, firstUncleanSample(r).c_str());
    }
  });
  sweepFigure(ctx, cases);
}

// An accumulating call adds onto what the outputs hold: what it adds does
// not depend on the pre-fill (a module that adds nothing passes too).
void checkProcessingAccumulatingAdds(CheckContext& ctx) {
  Instance probe;
  if (!probe.load(ctx)) return;
  const std::vector<int32_t> cuts = sweepCuts(ctx.seed());
  const int32_t frames = sumOf(cuts);
  int cases = 0;
  for (double rate : kRates) {
    for (int32_t connected : connectionCases(probe.inputs())) {
      const Stream stream = noiseStream(probe.inputs(), connected, frames, frames * 2 / 5, kLevel, ctx.seed() + 1);
      SweepCase c{rate, connected, &kAccumulatingOut};
      ctx.step("%s", c.label().c_str());
      Instance onSilence;
      Instance onPrefill;
      // Both instances are fresh and get the same set-up and stream, so they should add the same
      // signal. The pre-fill is the one thing that differs between the two renderings.
      if (!onSilence.load(ctx) || !onPrefill.load(ctx)) return;
      onSilence.prepare(rate, kSweepBlock, connected);
      onPrefill.prepare(rate, kSweepBlock, connected);
      // On outputs holding 0, an accumulating call leaves just what it adds. This rendering is the
      // yardstick for the other one.
      const Rendering reference = render(onSilence, stream, cuts, RenderOptions{true, false, Prefill::kZero}, 0);
      const Rendering sum = render(onPrefill, stream, cuts, RenderOptions{true, false, Prefill::kRandom}, ctx.seed() + 2);
      ++cases;
      int wrong = 0;
      std::string first;
      for (std::size_t ch = 0; ch < sum.out.size(); ++ch) {
        for (std::size_t i = 0; i < sum.out[ch].size(); ++i) {
          // Computed in double, so that the rounding of the expected sum itself does not count
          // against the module.
          const double expected = static_cast<double>(sum.prefill[ch][i]) + reference.out[ch][i];
          const double seen = sum.out[ch][i];
          // The tolerance grows with the sizes of both terms, because a float sum is rounded in
          // proportion to them even when they nearly cancel. For a pre-fill of 0.5 and an added
          // 0.25 it is 7.5e-7. The 1e-30 keeps it above 0 when both are 0.
          const double tolerance = 1e-6 * (std::fabs(sum.prefill[ch][i]) + std::fabs(reference.out[ch][i])) + 1e-30;
          // Written so that a NaN fails: the comparison is then false and the sample is counted as
          // wrong.
          if (std::fabs(seen - expected) <= tolerance) continue;
          if (wrong++ == 0) {
            char text[200];
            std::snprintf(text, sizeof(text), "output %lu sample %lu: pre-fill %.9g + %.9g (added onto silence), seen %s",
                          static_cast<unsigned long>(ch), static_cast<unsigned long>(i),
                          static_cast<double>(sum.prefill[ch][i]), static_cast<double>(reference.out[ch][i]),
                          sampleText(sum.out[ch][i]).c_str());
            first = text;
          }
        }
      }
      if (wrong > 0) ctx.fail("%s: %s (%d samples)", c.label().c_str(), first.c_str(), wrong);
    }
  }
  // Where a replacing call writes silence (it cannot process), an
  // accumulating call adds nothing.
  std::vector<bool> silent;
  forEachUnprepared(ctx, RenderOptions{false, false, Prefill::kNaN}, [&](const UnpreparedCase&, const Rendering& r) {
    // Samples the module did not write are still NaN here and never equal 0, so a case counts as
    // silent only if each sample was really written as 0.
    bool zero = r.notOverwritten.count == 0;
    for (const auto& channel : r.out) {
      for (float sample : channel) zero = zero && sample == 0.0f;
    }
    silent.push_back(zero);
  });
  std::size_t index = 0;
  forEachUnprepared(ctx, RenderOptions{true, false, Prefill::kRandom}, [&](const UnpreparedCase& c, const Rendering& r) {
    // Results are matched by position in the table. If the first pass stopped early, the rows it
    // did not reach have no entry and fall back to the plain test for clean samples.
    const bool mustAddNothing = index < silent.size() && silent[index];
    ++index;
    for (std::size_t ch = 0; ch < r.out.size(); ++ch) {
      for (std::size_t i = 0; i < r.out[ch].size(); ++i) {
        // Compared bit by bit, without a tolerance: adding nothing must leave the pre-fill exactly
        // as it was.
        const bool unchanged = bitsOf(r.out[ch][i]) == bitsOf(r.prefill[ch][i]);
        if (mustAddNothing ? !unchanged : !isCleanSample(r.out[ch][i])) {
          ctx.fail("accumulating call %s: output %lu sample %lu changed from %.9g to %s (%s)", c.name,
                   static_cast<unsigned long>(ch), static_cast<unsigned long>(i),
                   static_cast<double>(r.prefill[ch][i]), sampleText(r.out[ch][i]).c_str(),
                   mustAddNothing ? "the replacing call writes silence here, so this one adds nothing" : "not finite");
          // Leaves only this callback. One sample is reported for the case and the walk goes on
          // with the next one.
          return;
        }
      }
    }
  });
  sweepFigure(ctx, cases);
}

void checkProcessingGuards(CheckContext& ctx) {
  // The guards are examined during rendering, and this only reports what was found. In-place modes
  // are included, since their buffers serve as input and output at once.
  const int cases = sweep(ctx, kAllModes, [&](const SweepCase& c, const Rendering& r) {
    reportFinding(ctx, c, r.guards, "wrote outside the buffers");
  });
  sweepFigure(ctx, cases);
}

void checkProcessingInputsUnchanged(CheckContext& ctx) {
  // Runs the out-of-place modes only, where nothing but a stray write can alter an input buffer.
  const int cases = sweep(ctx, kOutOfPlace, [&](const SweepCase& c, const Rendering& r) {
    reportFinding(ctx, c, r.inputsChanged, "changed an input");
  });
  sweepFigure(ctx, cases);
}

void checkProcessingPointersUnchanged(CheckContext& ctx) {
  const int cases = sweep(ctx, kAllModes, [&](const SweepCase& c, const Rendering& r) {
    reportFinding(ctx, c, r.pointers, "changed the pointer arrays");
  });
  sweepFigure(ctx, cases);
}

void checkProcessingFpControl(CheckContext& ctx) {
  const int cases = sweep(ctx, kAllModes, [&](const SweepCase& c, const Rendering& r) {
    reportFinding(ctx, c, r.fpControl, "changed the floating-point control state");
  });
  sweepFigure(ctx, cases);
}

void checkProcessingCallSizes(CheckContext& ctx) {
  Instance probe;
  if (!probe.load(ctx)) return;
  const std::vector<int32_t> cuts = sweepCuts(ctx.seed());
  const int32_t frames = sumOf(cuts);
  constexpr int32_t kAnnounced = 512;
  int cases = 0;
  for (double rate : kRates) {
    for (int32_t connected : connectionCases(probe.inputs())) {
      // Noise all through: a module may end a decaying tail once it has
      // fallen far below hearing at the end of a call (a cut that depends
      // on where calls end, by design); a live signal never gets there.
      const Stream stream = noiseStream(probe.inputs(), connected, frames, frames, kLevel, ctx.seed() + 1);
      SweepCase c{rate, connected, &kReplacingOut};
      // The sweep's call sizes against one call of the whole stream.
      ctx.step("%s: one call against the sweep's call sizes", c.label().c_str());
      Instance whole;
      Instance cut;
      if (!whole.load(ctx) || !cut.load(ctx)) return;
      // The whole stream is announced as the block size, so the single reference call stays within
      // what the module was told to expect.
      whole.prepare(rate, frames, connected);
      cut.prepare(rate, kSweepBlock, connected);
      // The reference and the pieces differ in announced block size as well as in call sizes, so
      // output that depends on either shows up as a difference.
      const Rendering reference = render(whole, stream, {frames}, kReplacingOut.options, 0);
      const Rendering pieces = render(cut, stream, cuts, kReplacingOut.options, 0);
      int count = 0;
      // Tolerance 0: internal block boundaries must not be audible even as rounding, so state has
      // to carry over from call to call exactly.
      std::string first = firstDifference(reference, pieces, 0.0, 0, &count);
      if (!first.empty()) {
        ctx.fail("%s: call sizes of the sweep differ from one call of %ld frames: %s (%d samples)", c.label().c_str(),
                 static_cast<long>(frames), first.c_str(), count);
      }
      // Calls four times the announced block size against calls of it.
      ctx.step("%s: calls of up to %ld frames with %ld announced", c.label().c_str(),
               static_cast<long>(8 * kAnnounced), static_cast<long>(kAnnounced));
      Instance announced;
      Instance oversized;
      if (!announced.load(ctx) || !oversized.load(ctx)) return;
      // Both instances are told 512 here, unlike in the comparison above, so the lengths of the
      // calls are the only thing that differs.
      announced.prepare(rate, kAnnounced, connected);
      oversized.prepare(rate, kAnnounced, connected);
      const Rendering inBlocks = render(announced, stream, evenCuts(frames, kAnnounced), kReplacingOut.options, 0);
      const Rendering inLarge = render(oversized, stream, oversizedCuts(frames, kAnnounced), kReplacingOut.options, 0);
      first = firstDifference(inBlocks, inLarge, 0.0, 0, &count);
      if (!first.empty()) {
        ctx.fail("%s: calls of up to %ld frames among calls of %ld (the announced block size) differ from calls of %ld: %s (%d samples)",
                 c.label().c_str(), static_cast<long>(8 * kAnnounced), static_cast<long>(kAnnounced),
                 static_cast<long>(kAnnounced), first.c_str(), count);
      }
      ++cases;
    }
  }
  if (cases > 0) ctx.figure("%d cases bit-identical: %ld frames in %d calls and in one; calls longer than the block size", cases,
                            static_cast<long>(frames), static_cast<int>(cuts.size()));
}

void checkProcessingFreshInstances(CheckContext& ctx) {
  const int cases = sweep(ctx, {kReplacingOut}, [&](const SweepCase& c, const Rendering& first) {
    // A second instance, created while the first still exists, fed the
    // same stream the same way.
    ctx.step("%s: second instance", c.label().c_str());
    Instance second;
    if (!second.load(ctx)) return;
    second.prepare(c.rate, kSweepBlock, c.connected);
    // Cuts, stream and render seed are built again from the same seeds and the same two-fifths
    // share that the sweep uses. These must stay in step with sweep(), or the two instances would
    // be fed different input and the comparison would mean nothing.
    const std::vector<int32_t> cuts = sweepCuts(ctx.seed());
    const Stream stream = noiseStream(second.inputs(), c.connected, sumOf(cuts), sumOf(cuts) * 2 / 5, kLevel,
                                      ctx.seed() + 1);
    const Rendering again = render(second, stream, cuts, c.mode->options, ctx.seed() + 2);
    int count = 0;
    const std::string difference = firstDifference(first, again, 0.0, 0, &count);
    if (!difference.empty()) ctx.fail("%s: %s (%d samples)", c.label().c_str(), difference.c_str(), count);
  });
  sweepFigure(ctx, cases);
}

void checkProcessingLowRates(CheckContext& ctx) {
  // These rates lie below the sweep's lowest, 8000 Hz. Only finite, clean output is asked for
  // here, not any particular sound.
  const double rates[] = {1, 100, 1000, 1500, 2000, 4000};
  Instance probe;
  if (!probe.load(ctx)) return;
  constexpr int32_t kFrames = 16384;
  int cases = 0;
  for (double rate : rates) {
    for (int32_t connected : connectionCases(probe.inputs())) {
      SweepCase c{rate, connected, &kReplacingOut};
      ctx.step("%s", c.label().c_str());
      Instance instance;
      if (!instance.load(ctx)) return;
      instance.prepare(rate, 512, connected);
      // 16384 frames in blocks of 512 make 32 calls, with noise in the first 16 and none in the
      // rest. At 4000 Hz that is about four seconds, at 1 Hz over four and a half hours of stream
      // time.
      const Stream stream = noiseStream(instance.inputs(), connected, kFrames, kFrames / 2, kLevel, ctx.seed());
      const Rendering r = render(instance, stream, evenCuts(kFrames, 512), kReplacingOut.options, 0);
      const std::string first = firstUncleanSample(r);
      if (!first.empty()) ctx.fail("%s: %s (%d such samples)", c.label().c_str(), first.c_str(), countUncleanSamples(r));
      ++cases;
    }
  }
  if (cases > 0) ctx.figure("%d cases from 1 Hz to 4000 Hz, %ld frames each", cases, static_cast<long>(kFrames));
}

// A set-up at a rate no module can run at makes nothing big: memory
// committed by the set-up requests and a first call stays under 16 MB.
void checkProcessingBadRateMemory(CheckContext& ctx) {
  constexpr double kMostBytes = 16.0 * 1024 * 1024;
  int cases = 0;
  double largest = 0.0;
  for (const UnpreparedCase& c : kUnprepared) {
    // The row without set-up has no rate to test, so it is skipped.
    if (!c.setUp) continue;
    ctx.step("set-up %s", c.name);
    Instance instance;
    if (!instance.load(ctx)) return;
    // Measured after loading, so the memory of the module and its instance is not counted, and
    // before the first request, so that whatever the set-up commits is.
    const double before = committedBytes();
    instance.host().setConnectedPins(instance.inputs(), instance.outputs());
    instance.dispatch(kSampleRateChange, 0, 0, nullptr, c.rate);
    instance.dispatch(kBlockSizeChange, 0, 512);
    instance.dispatch(kProcessingSwitch, 0, 1);
    const Stream stream = noiseStream(instance.inputs(), instance.inputs(), 64, 64, kLevel, ctx.seed());
    // The call is included because a module may put off its allocations until it first processes.
    // The rendering itself is dropped at once.
    render(instance, stream, {64}, kReplacingOut.options, 0);
    // This is the growth of the whole process, so the small test stream is part of it. If memory
    // was released in between, the result can be negative, and `largest` then stays as it was.
    const double grown = committedBytes() - before;
    largest = std::max(largest, grown);
    if (grown > kMostBytes) ctx.fail("set-up %s and one call committed %.1f MB", c.name, grown / (1024.0 * 1024.0));
    ++cases;
  }
  ctx.figure("%d set-ups at bad rates, at most %.1f MB committed", cases, largest / (1024.0 * 1024.0));
}

// ---- bad signals ----

namespace {

enum class Bad { kNaN, kPlusInf, kMinusInf, kSubnormal, kHugeDc, kSquare };

struct BadSignal {
  const char* name;
  Bad kind;
  int32_t frames;
  bool recoveryApplies;  // non-finite or subnormal: the module must take it as 0
};

// At 44100 Hz, 4410 frames are a tenth of a second. The last two signals are ordinary finite
// numbers that a module may respond to, so they are tested for clean output but not for recovery.
const BadSignal kBadSignals[] = {
    {"NaN", Bad::kNaN, 1, true},
    {"+Inf", Bad::kPlusInf, 1, true},
    {"-Inf", Bad::kMinusInf, 1, true},
    {"a run of subnormal values", Bad::kSubnormal, 256, true},
    {"DC of 1e30", Bad::kHugeDc, 4410, false},
    {"a full-scale square wave", Bad::kSquare, 4410, false},
};

constexpr double kBadRate = 44100.0;
constexpr int32_t kBadStart = 22050;   // 0.5 s of clean signal first
// The pauses are counted in frames and mean seconds only at kBadRate, so they have to change along
// with it.
constexpr int32_t kSettle = 44100;     // one second to recover
constexpr int32_t kCompared = 22050;   // then half a second compared
constexpr int32_t kBadBlock = 512;

float badSample(Bad kind, int32_t i) {
  switch (kind) {
    case Bad::kNaN: return std::numeric_limits<float>::quiet_NaN();
    case Bad::kPlusInf: return std::numeric_limits<float>::infinity();
    case Bad::kMinusInf: return -std::numeric_limits<float>::infinity();
    // Steps through many subnormal sizes with alternating sign. At i = 255 the bits are
    // 0x002FD100, below 0x00800000 where normal floats begin. Runs of up to 683 samples stay
    // subnormal; longer ones would turn into normal values.
    case Bad::kSubnormal: return floatOfBits(0x00000001u + static_cast<uint32_t>(i) * 0x3001u) * (i % 2 ? -1.0f : 1.0f);
    case Bad::kHugeDc: return 1e30f;
    // The sign flips every 50 samples, so a period is 100 samples, or 441 Hz at 44100 Hz.
    case Bad::kSquare: return (i / 50) % 2 ? -1.0f : 1.0f;
  }
  return 0.0f;
}

struct BadCase {
  int32_t connected;
  int32_t input;
  const BadSignal* signal;
  std::string label() const {
    char text[160];
    std::snprintf(text, sizeof(text), "%s in input %ld (%ld input%s connected) at %.0f frames", signal->name,
                  static_cast<long>(input), static_cast<long>(connected), connected == 1 ? "" : "s",
                  static_cast<double>(kBadStart));
    return text;
  }
};

template <typename Check>
int forEachBadCase(CheckContext& ctx, bool recoveryOnly, Check check) {
  Instance probe;
  if (!probe.load(ctx)) return 0;
  int cases = 0;
  for (int32_t connected : connectionCases(probe.inputs())) {
    // The bad samples go into one connected input at a time, since a module may guard its inputs
    // separately. With no input connected there is no case.
    for (int32_t input = 0; input < connected; ++input) {
      for (const BadSignal& signal : kBadSignals) {
        if (recoveryOnly && !signal.recoveryApplies) continue;
        BadCase c{connected, input, &signal};
        ctx.step("%s", c.label().c_str());
        // For a single bad sample this gives 22050 + 1 + 44100 + 22050 = 88201 frames.
        const int32_t frames = kBadStart + signal.frames + kSettle + kCompared;
        Stream clean = noiseStream(probe.inputs(), connected, frames, frames, 0.25f, ctx.seed() + 7);
        // Inputs beyond the first two (a key or side chain) fall silent soon
        // after the bad samples, so a detector must let go again.
        for (int32_t ch = 2; ch < connected; ++ch) {
          // For a single bad sample the silence starts at frame 26461, a tenth of a second after
          // it. This is done before the copy below, so both streams have it.
          for (int32_t i = kBadStart + signal.frames + 4410; i < frames; ++i) clean[ch][i] = 0.0f;
        }
        // The clean stream holds 0 where the bad samples go, because that is what a module should
        // take them as. The bad stream is copied from it afterwards, so the two differ in those
        // samples alone.
        for (int32_t i = 0; i < signal.frames; ++i) clean[input][kBadStart + i] = 0.0f;
        Stream bad = clean;
        for (int32_t i = 0; i < signal.frames; ++i) bad[input][kBadStart + i] = badSample(signal.kind, i);
        // The last argument is the first frame after the bad samples, from which the recovery time
        // is counted.
        check(c, clean, bad, static_cast<std::size_t>(kBadStart + signal.frames));
        ++cases;
      }
    }
  }
  return cases;
}

Rendering renderAt44100(CheckContext& ctx, const Stream& stream, int32_t connected, bool& loaded) {
  Instance instance;
  loaded = instance.load(ctx);
  // The empty rendering stands for no result. Callers have to look at `loaded` first, because an
  // empty rendering would pass the comparisons without a difference.
  if (!loaded) return Rendering();
  instance.prepare(kBadRate, kBadBlock, connected);
  return render(instance, stream, evenCuts(static_cast<int32_t>(stream[0].size()), kBadBlock), kReplacingOut.options, 0);
}

}  // namespace

void checkBadSignalsFinite(CheckContext& ctx) {
  // Includes the two finite signals, whose huge or sharp values could still make a module
  // overflow. The position of the bad samples is not needed, because the whole output is examined.
  const int cases = forEachBadCase(ctx, false, [&](const BadCase& c, const Stream&, const Stream& bad, std::size_t) {
    bool loaded = false;
    const Rendering r = renderAt44100(ctx, bad, c.connected, loaded);
    if (!loaded) return;
    const std::string first = firstUncleanSample(r);
    if (!first.empty()) ctx.fail("%s: %s (%d such samples)", c.label().c_str(), first.c_str(), countUncleanSamples(r));
  });
  if (cases > 0) ctx.figure("%d cases at 44100 Hz, every output sample finite and normal or 0", cases);
}

void checkBadSignalsRecovery(CheckContext& ctx) {
  const int cases = forEachBadCase(ctx, true, [&](const BadCase& c, const Stream& clean, const Stream& bad, std::size_t end) {
    bool loaded = false;
    const Rendering fed = renderAt44100(ctx, bad, c.connected, loaded);
    if (!loaded) return;
    const Rendering reference = renderAt44100(ctx, clean, c.connected, loaded);
    if (!loaded) return;
    int count = 0;
    // For a single bad sample the comparison starts at frame 22051 + 44100 = 66151 and covers the
    // last 22050 frames. What happens before is left to the module. A NaN still circulating in a
    // filter or delay fails here, since it is never within the tolerance.
    const std::string first = firstDifference(reference, fed, 1e-6, end + kSettle, &count);
    if (!first.empty()) {
      ctx.fail("%s: one second after it, the output differs from a fresh instance fed 0 there by more than 1e-6: %s (%d samples)",
               c.label().c_str(), first.c_str(), count);
    }
  });
  if (cases > 0) ctx.figure("%d cases: within 1e-6 of a fresh instance fed 0 instead, one second after", cases);
}

// ---- real time ----

namespace {

// Processing under the import counter: the sweep's call sizes at two rates,
// both call kinds, then calls four times the announced block size.
void realtimeCheck(CheckContext& ctx, ImportKind kind) {
  // Gives the counter an address inside the module, by which its imports are found. It stays
  // loaded to the end of the function while the instances that process come and go.
  Instance instance;
  if (!instance.load(ctx)) return;
  std::string error;
  if (!installImportCounter(reinterpret_cast<const void*>(instance.record()->dispatchEntry), error)) {
    ctx.fail("%s", error.c_str());
    return;
  }
  const std::vector<std::string> patched = patchedImports(kind);
  const std::vector<int32_t> cuts = sweepCuts(ctx.seed());
  const int32_t frames = sumOf(cuts);
  struct Phase {
    double rate;
    int32_t block;
    bool oversized;
  };
  // The first two phases announce 8192 and use the sweep's cuts. The third announces 512 and makes
  // calls of up to 4096, where a module that sizes its buffers by the announcement would be
  // tempted to allocate.
  const Phase phases[] = {{44100, kSweepBlock, false}, {96000, kSweepBlock, false}, {44100, 512, true}};
  std::map<std::string, long> locks;
  int calls = 0;
  for (const Phase& phase : phases) {
    for (int32_t connected : connectionCases(instance.inputs())) {
      for (const Mode* mode : {&kReplacingOut, &kAccumulatingOut}) {
        ctx.step("%.0f Hz, block size %ld, %s%s, %ld inputs connected", phase.rate, static_cast<long>(phase.block),
                 mode->name, phase.oversized ? ", calls of up to 8 x the block size" : "", static_cast<long>(connected));
        Instance fresh;
        if (!fresh.load(ctx)) return;
        fresh.prepare(phase.rate, phase.block, connected);
        const Stream stream = noiseStream(fresh.inputs(), connected, frames, frames * 2 / 5, kLevel, ctx.seed() + 1);
        // The counts are cleared after loading, set-up and stream creation, where allocating and
        // waiting are allowed. Moving this further up would blame the module for its set-up work.
        resetImportCounts();
        calls += render(fresh, stream, phase.oversized ? oversizedCuts(frames, phase.block) : cuts, mode->options, 0).calls;
        const auto counts = importCounts(kind);
        if (!counts.empty()) {
          // Lists each import that was called with its count. The text of the current step names
          // the case, so that line has to be set before rendering.
          std::string text;
          for (const auto& entry : counts) text += (text.empty() ? "" : ", ") + entry.first + " " + std::to_string(entry.second);
          ctx.fail("%s: %s calls during processing: %s", currentStep(), importKindName(kind), text.c_str());
        }
        // Locks are added up over all runs whatever kind is being checked, but they are reported
        // only along with the waits.
        for (const auto& entry : importCounts(ImportKind::kLock)) locks[entry.first] += entry.second;
      }
    }
  }
  std::string names;
  for (const std::string& name : patched) names += (names.empty() ? "" : " ") + name;
  if (kind == ImportKind::kWait) {
    std::string lockInfo;
    for (const auto& entry : locks) lockInfo += (lockInfo.empty() ? "" : ", ") + entry.first + " " + std::to_string(entry.second);
    ctx.info("locks taken in %d processing calls (information, not a failure): %s", calls,
             lockInfo.empty() ? "none" : lockInfo.c_str());
  }
  // The names show which imports were being watched, so a reader can tell a module that made no
  // such calls from one that imports nothing of the kind.
  ctx.figure("none in %s of the module's imports: %s", importKindName(kind), names.empty() ? "(none imported)" : names.c_str());
}

}  // namespace

// The three checks run the same processing and differ in the kind of import that counts as a
// failure.
void checkRealtimeAllocations(CheckContext& ctx) { realtimeCheck(ctx, ImportKind::kAllocation); }
void checkRealtimeWaits(CheckContext& ctx) { realtimeCheck(ctx, ImportKind::kWait); }
void checkRealtimeFiles(CheckContext& ctx) { realtimeCheck(ctx, ImportKind::kFile); }

}  // namespace validate
