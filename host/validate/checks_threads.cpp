// Checks of a module called from several threads at once, as hosts do: a
// parameter written from a second thread must arrive whatever the moment of
// the write, set-up requests may come from two threads at once, and a
// processing call never waits for the thread that writes parameters.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "framework/opcodes.h"
#include "host/validate/checks.h"
#include "host/validate/overlap_count.h"

namespace validate {

namespace {

constexpr double kRate = 44100.0;
constexpr int32_t kMostParameters = 16;

// Buffers for calls made straight on the module's replacing entry, with no
// work of the harness between the calls (render() checks guards and copies
// every call): the checks here are about the timing of calls against
// another thread.
class DirectCalls {
 public:
  DirectCalls(Instance& instance, int32_t frames)
      : instance_(instance),
        in_(std::max(instance.inputs(), 1), std::vector<float>(frames, 0.0f)),
        out_(instance.outputs(), std::vector<float>(frames, 0.0f)),
        inPointers_(in_.size()),
        outPointers_(out_.size()) {}

  // One replacing call of `frames` frames of `stream` from `position` on;
  // the output is in out() until the next call.
  void call(const Stream& stream, std::size_t position, int32_t frames) {
    for (std::size_t c = 0; c < stream.size() && c < in_.size(); ++c) {
      std::copy(stream[c].begin() + position, stream[c].begin() + position + frames, in_[c].begin());
    }
    // A module may move the pointers: they are set anew for every call.
    for (std::size_t c = 0; c < in_.size(); ++c) inPointers_[c] = in_[c].data();
    for (std::size_t c = 0; c < out_.size(); ++c) outPointers_[c] = out_[c].data();
    instance_.host().processReplace(inPointers_.data(), outPointers_.data(), frames);
  }
  const std::vector<float>& out(std::size_t c) const { return out_[c]; }
  std::size_t outputs() const { return out_.size(); }

 private:
  Instance& instance_;
  std::vector<std::vector<float>> in_;
  std::vector<std::vector<float>> out_;
  std::vector<float*> inPointers_;
  std::vector<float*> outPointers_;
};

// ---- parameters.last-write-wins ----

// A trial: a fresh set-up, a second thread writing one parameter as fast as
// it can during the first calls, then its final pair of writes (the other
// value, then the final one) timed to meet the start of a call, where a
// module takes its changed values. The end of the trial must sound as a
// set-up at the final value from the start does.
constexpr int32_t kWriteCall = 32;                       // frames per call
constexpr int32_t kBurstCalls = 16;                      // the writes run while these calls run
constexpr int32_t kTrialCalls = 1035;                    // 0.75 s in all
constexpr int32_t kComparedCalls = 138;                  // the last 0.1 s is compared
constexpr int32_t kTrialFrames = kTrialCalls * kWriteCall;
// A final write that came later than this (the writing thread was not
// running, or a module's writes are slow) leaves too little of the trial to
// settle: the trial is not counted.
constexpr int32_t kLateCalls = 160;
// The final pair waits up to this many turns of a spin loop after the last
// burst call ends, a different wait each trial, so that over the trials it
// falls on every instant of a module's take (a few hundred nanoseconds
// after the call begins, or later in a slower module).
constexpr int kMostDelaySpins = 4000;
// Output within this of the reference, beyond what the module itself needs
// to settle, is the same sound.
constexpr double kWriteTolerance = 1e-5;
// Enough trials that a loss in a few hundred writes shows; bounded by time
// as well, on a slow or busy machine.
constexpr int kMostTrials = 4000;
constexpr auto kTrialTime = std::chrono::seconds(12);
constexpr int kLeastTimedTrials = 100;
// The first calls of a trial take well under a millisecond in a module that
// processes faster than real time, even on a loaded machine.
constexpr auto kLongestBurst = std::chrono::milliseconds(250);

struct WriteValues {
  float other;
  float final;
};
// The final value high and low in turn; both above the range where a
// module may take a small amount for none.
constexpr WriteValues kWriteValues[] = {{0.2f, 0.8f}, {0.8f, 0.2f}};

// The compared end of one trial's output, all outputs one after the other.
using Tail = std::vector<float>;

// Plays `stream` through `calls` in calls of kWriteCall frames, calling
// `before` with the call's index before each call; answers the compared end.
template <typename Before>
Tail playTrial(DirectCalls& calls, const Stream& stream, Before before) {
  Tail tail;
  tail.reserve(calls.outputs() * kComparedCalls * kWriteCall);
  for (int32_t k = 0; k < kTrialCalls; ++k) {
    before(k);
    calls.call(stream, static_cast<std::size_t>(k) * kWriteCall, kWriteCall);
    if (k >= kTrialCalls - kComparedCalls) {
      for (std::size_t c = 0; c < calls.outputs(); ++c) {
        tail.insert(tail.end(), calls.out(c).begin(), calls.out(c).begin() + kWriteCall);
      }
    }
  }
  return tail;
}

// The largest difference between two tails.
double tailDifference(const Tail& a, const Tail& b) {
  double largest = 0.0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const double d = std::fabs(static_cast<double>(a[i]) - static_cast<double>(b[i]));
    if (!(d <= largest)) largest = std::isnan(d) ? INFINITY : d;
  }
  return largest;
}

// What the processing thread tells the writing one, and back.
struct WriteTrial {
  std::atomic<int> started{0};       // trial number; a new one starts the burst
  std::atomic<int> finished{0};      // the trial whose final pair is due
  std::atomic<int> heard{0};         // the trial whose end the writer has seen
  std::atomic<int> written{0};       // the trial whose final pair was written
  std::atomic<int32_t> callNow{-1};  // the call running or about to run
  std::atomic<bool> inCall{false};
  std::atomic<int32_t> finalCall{0};  // callNow as the final write was made
  std::atomic<bool> finalInCall{false};
  std::atomic<bool> quit{false};
  int32_t parameter = 0;
  WriteValues values{};
  int delaySpins = 0;
};

void spin(int turns) {
  for (volatile int i = 0; i < turns; i = i + 1) {
  }
}

void writeTrials(Instance& instance, WriteTrial& t) {
  int seen = 0;
  long writes = 0;
  for (;;) {
    while (t.started.load() == seen && !t.quit.load()) std::this_thread::yield();
    if (t.quit.load()) return;
    seen = t.started.load();
    // The fields of this trial were set before `started`.
    const int32_t p = t.parameter;
    const WriteValues v = t.values;
    // The burst is bounded in time as well: a module whose writes hold a
    // lock its processing waits for may never let a call through while
    // writes follow one another, and the burst would not end. Past the
    // bound the writer only waits for the burst's last call.
    const auto burstBegan = std::chrono::steady_clock::now();
    bool bursting = true;
    while (t.finished.load() != seen && !t.quit.load()) {
      if (!bursting) {
        std::this_thread::yield();
        continue;
      }
      instance.setParameter(p, v.final);
      instance.setParameter(p, v.other);
      // The host keeps a record of every request a module makes of it.
      if (++writes % 4096 == 0) instance.host().clearRequests();
      if (std::chrono::steady_clock::now() - burstBegan > kLongestBurst) bursting = false;
    }
    t.heard.store(seen);
    spin(t.delaySpins);
    instance.setParameter(p, v.other);
    instance.setParameter(p, v.final);
    t.finalCall.store(t.callNow.load());
    t.finalInCall.store(t.inCall.load());
    t.written.store(seen);
  }
}

}  // namespace

void checkParametersLastWriteWins(CheckContext& ctx) {
  Instance instance;
  if (!instance.load(ctx)) return;
  const int32_t parameters = std::min(instance.parameters(), kMostParameters);
  if (parameters == 0) {
    ctx.skip("the module has no parameters");
    return;
  }
  const Stream stream =
      noiseStream(instance.inputs(), instance.inputs(), kTrialFrames, kTrialFrames, 0.25f, ctx.seed());
  DirectCalls calls(instance, kWriteCall);

  // The references: a set-up at each value from the start, no other thread.
  // A module may take a while to settle after a change (an envelope with
  // its own times): the same change made between calls, as late as a
  // counted trial makes it, shows how close to the reference a module that
  // loses nothing comes by the compared end. A parameter whose two values
  // cannot be told apart that way cannot show a lost write.
  struct Case {
    int32_t parameter;
    int values;  // index into kWriteValues
    Tail reference;
    double allowed;
  };
  std::vector<Case> cases;
  std::vector<int32_t> unused;
  for (int32_t p = 0; p < parameters; ++p) {
    Tail references[2];
    double allowed[2];
    for (int v = 0; v < 2; ++v) {
      const WriteValues& w = kWriteValues[v];
      ctx.step("parameter %ld set to %g from the start", static_cast<long>(p), static_cast<double>(w.final));
      instance.prepare(kRate, kWriteCall, instance.inputs());
      instance.setParameter(p, w.final);
      references[v] = playTrial(calls, stream, [](int32_t) {});
      ctx.step("parameter %ld set to %g, then to %g before call %ld", static_cast<long>(p),
               static_cast<double>(w.other), static_cast<double>(w.final), static_cast<long>(kBurstCalls + kLateCalls));
      instance.prepare(kRate, kWriteCall, instance.inputs());
      instance.setParameter(p, w.other);
      const Tail serial = playTrial(calls, stream, [&instance, p, w](int32_t k) {
        if (k == kBurstCalls + kLateCalls) instance.setParameter(p, w.final);
      });
      allowed[v] = kWriteTolerance + 2.0 * tailDifference(serial, references[v]);
    }
    const double between = tailDifference(references[0], references[1]);
    if (!(std::max(allowed[0], allowed[1]) < between / 2.0)) {
      unused.push_back(p);
      continue;
    }
    for (int v = 0; v < 2; ++v) cases.push_back({p, v, references[v], allowed[v]});
  }
  if (cases.empty()) {
    ctx.skip("no parameter changes the sound between the values %g and %g", static_cast<double>(kWriteValues[0].other),
             static_cast<double>(kWriteValues[0].final));
    return;
  }

  WriteTrial t;
  std::thread writer([&instance, &t] { writeTrials(instance, t); });
  std::mt19937 random(ctx.seed() + 3);
  std::uniform_int_distribution<int> delay(0, kMostDelaySpins);
  int trials = 0;
  int timed = 0;   // the final write came within kLateCalls of the burst's end
  int inCall = 0;  // ... and while a call ran
  int lost = 0;
  const auto began = std::chrono::steady_clock::now();
  while (trials < kMostTrials && std::chrono::steady_clock::now() - began < kTrialTime) {
    const Case& c = cases[trials % cases.size()];
    const WriteValues& v = kWriteValues[c.values];
    ctx.step("trial %d: parameter %ld written from a second thread, ending on %g", trials + 1,
             static_cast<long>(c.parameter), static_cast<double>(v.final));
    instance.prepare(kRate, kWriteCall, instance.inputs());
    t.parameter = c.parameter;
    t.values = v;
    t.delaySpins = delay(random);
    const int trial = trials + 1;
    t.started.store(trial);
    const Tail tail = playTrial(calls, stream, [&t, trial](int32_t k) {
      t.inCall.store(false);
      if (k == kBurstCalls) {
        // The calls go on once the writer is running: on a loaded machine
        // it may be waiting for a processor, and its final pair would come
        // too late to tell anything. A spin, not a yield, so that this
        // thread keeps its processor and the calls meet the final pair.
        t.finished.store(trial);
        const auto asked = std::chrono::steady_clock::now();
        for (long turn = 0; t.heard.load() != trial; ++turn) {
          if (turn % 1024 == 0 && std::chrono::steady_clock::now() - asked > std::chrono::seconds(1)) break;
        }
      }
      t.callNow.store(k);
      t.inCall.store(true);
    });
    t.inCall.store(false);
    // The writer ends its trial soon after it is told to; the limit is for
    // a machine that does not run it for a long while.
    const auto waited = std::chrono::steady_clock::now();
    while (t.written.load() != trial && std::chrono::steady_clock::now() - waited < std::chrono::seconds(60)) {
      std::this_thread::yield();
    }
    if (t.written.load() != trial) {
      ctx.fail("trial %d: the writing thread did not end its writes within 60 s", trial);
      break;
    }
    ++trials;
    if (t.finalCall.load() > kBurstCalls + kLateCalls) continue;
    ++timed;
    if (t.finalInCall.load()) ++inCall;
    const double difference = tailDifference(c.reference, tail);
    if (difference > c.allowed) {
      if (lost++ == 0) {
        ctx.fail("parameter %ld written from a second thread, last to %g (before it %g) during call %ld: "
                 "at the trial's end the output still differs from a set-up at %g by %.3g (at most %.3g after the same change between calls)",
                 static_cast<long>(c.parameter), static_cast<double>(v.final), static_cast<double>(v.other),
                 static_cast<long>(t.finalCall.load()), static_cast<double>(v.final), difference, c.allowed);
      }
    }
  }
  t.quit.store(true);
  writer.join();
  if (lost > 1) ctx.fail("the final write was lost in %d of %d timed trials", lost, timed);
  if (timed < kLeastTimedTrials && ctx.failures() == 0) {
    ctx.warn("only %d of %d trials had the final write at the end of the burst", timed, trials);
  }
  std::string unusedText;
  for (int32_t p : unused) unusedText += (unusedText.empty() ? "" : " ") + std::to_string(p);
  if (!unused.empty()) ctx.info("parameters whose two values cannot be told apart half a second after a change, not tried: %s",
                                unusedText.c_str());
  ctx.figure("%d trials over %lu parameter%s, %d timed (%d with the final write during a call): the last write won",
             trials, static_cast<unsigned long>(cases.size() / 2), cases.size() == 2 ? "" : "s", timed, inCall);
}

// ---- threads.concurrent-setup ----

namespace {

// As threads.setup-during-processing, with two set-up threads: the overlap
// is kept up for some seconds, and longer where few rounds of the two fell
// within each other and within a rendering.
constexpr int32_t kSetupBlock = 512;
constexpr long kRoundsTogether = 3000;
constexpr auto kTogetherShortest = std::chrono::seconds(5);
constexpr auto kTogetherLongest = std::chrono::seconds(30);

// One round of set-up requests; the two threads start at different places
// in the sequence, so they mostly send different requests at once.
void setupRound(Instance& instance, long round) {
  const float rates[] = {44100.0f, 48000.0f, 96000.0f, 22050.0f};
  const int32_t sizes[] = {256, 512, 1024, 64, 4096};
  switch (round % 4) {
    case 0:
      instance.dispatch(kProcessingSwitch, 0, 0);
      instance.dispatch(kProcessingSwitch, 0, 1);
      break;
    case 1: instance.dispatch(kSampleRateChange, 0, 0, nullptr, rates[(round / 4) % 4]); break;
    case 2: instance.dispatch(kBlockSizeChange, 0, sizes[(round / 4) % 5]); break;
    default:
      instance.dispatch(kBlockSizeAndRateChange, 0, sizes[(round / 4 + 2) % 5], nullptr, rates[(round / 4 + 1) % 4]);
      instance.dispatch(kProcessingSwitch, 0, 0);
      instance.dispatch(kProcessingSwitch, 0, 1);
      break;
  }
}

}  // namespace

void checkThreadsConcurrentSetup(CheckContext& ctx) {
  Instance instance;
  if (!instance.load(ctx)) return;
  instance.prepare(kRate, kSetupBlock, instance.inputs());
  const int32_t frames = 16 * kSetupBlock;
  const Stream stream = noiseStream(instance.inputs(), instance.inputs(), frames, frames / 2, 0.25f, ctx.seed());
  const std::vector<int32_t> cuts = evenCuts(frames, kSetupBlock);

  std::atomic<bool> stop{false};
  std::atomic<int> inRound{0};      // set-up threads inside a round now
  std::atomic<long> together{0};    // rounds begun while the other thread was in one, within a rendering
  std::atomic<long> rounds{0};
  OverlapCount alongside;
  ctx.step("processing while two threads send suspend and resume, sample rates and block sizes at once");
  auto setup = [&](long first) {
    for (long round = first; !stop.load(); ++round) {
      const bool during = alongside.roundBegins();
      const bool withOther = inRound.fetch_add(1) > 0;
      setupRound(instance, round);
      inRound.fetch_sub(1);
      if (during && withOther && alongside.roundBegins()) together.fetch_add(1);
      // The host keeps a record of every request: kept short.
      if (rounds.fetch_add(1) % 1024 == 0) instance.host().clearRequests();
    }
  };
  std::thread first(setup, 0L);
  std::thread second(setup, 2L);
  while (rounds.load() < 2) std::this_thread::yield();
  const auto began = std::chrono::steady_clock::now();
  int calls = 0;
  for (;;) {
    const auto elapsed = std::chrono::steady_clock::now() - began;
    if (elapsed >= kTogetherLongest) break;
    if (elapsed >= kTogetherShortest && together.load() >= kRoundsTogether) break;
    Rendering r;
    {
      const OverlapCount::Marked rendering(alongside);
      r = render(instance, stream, cuts, RenderOptions{}, 0);
    }
    calls += r.calls;
    const std::string unclean = firstUncleanSample(r);
    if (!unclean.empty()) {
      ctx.fail("%s during set-up from two threads at once (%d such samples)", unclean.c_str(), countUncleanSamples(r));
      break;
    }
  }
  stop = true;
  first.join();
  second.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  ctx.step("processing after the set-up threads ended");
  instance.prepare(kRate, kSetupBlock, instance.inputs());
  const Rendering after = render(instance, stream, cuts, RenderOptions{}, 0);
  const std::string unclean = firstUncleanSample(after);
  if (!unclean.empty()) ctx.fail("%s after the set-up threads ended", unclean.c_str());
  std::string heap;
  if (!heapsValid(heap)) ctx.fail("%s is damaged", heap.c_str());
  if (together.load() < kRoundsTogether) {
    ctx.warn("only %ld set-up rounds met one of the other thread within processing in %.0f s", together.load(),
             seconds);
  }
  ctx.figure("%d calls in %.1f s alongside %ld set-up rounds from two threads (%ld at once, during a rendering)", calls,
             seconds, rounds.load(), together.load());
}

// ---- processing.never-waits ----

namespace {

// A processing call must not wait for the thread that writes parameters:
// the longest call while another thread writes parameters as fast as it can
// is held against the module's own calls.
//
// On a busy machine any call may be preempted for milliseconds, so a round
// of calls may hold a long one whoever the module is. The measurement is
// therefore repeated: rounds of calls with the writer running take turns
// with quiet rounds, in which a thread of the same load only spins, so that
// both kinds compete for the processors alike. The figure held against the
// bound is the lower quartile of the busy rounds' longest calls: a module
// that waits for the writer shows a wait in nearly every busy round, while
// preemption would have to strike three busy rounds in four. The bound is
// the largest of
// - an absolute floor of 5 ms: a free call of any module here takes a few
//   microseconds, but on a loaded machine a busy round's longest call can
//   reach a millisecond though the module waits for nothing (the writer's
//   own system calls wake threads that take the processor from the calls,
//   which a quiet round's spinning thread never does); a module that waits
//   for a lock its writer holds for tens of milliseconds is far beyond it.
//   A lock held only for microseconds now and then (a wait of a few hundred
//   microseconds under Wine) is not told apart from a busy machine;
// - a multiple of the median quiet call, for a module whose calls are long
//   in themselves;
// - a multiple of the same quartile over the quiet rounds: what preemption
//   alone does to a round on this machine at this moment, so a loaded
//   machine raises the bound for every module alike.
// A module whose writer holds a lock for tens of milliseconds, which the
// processing call then waits for, is beyond all three even on a loaded
// machine: the writer then keeps the lock for most of the round.
constexpr int32_t kWaitCall = 64;
constexpr int kRoundPairs = 12;
// Every round lasts the same time, so that preemption is as likely in a
// quiet round as in a busy one.
constexpr int kRoundCalls = 400;  // frames of the stream: 400 calls, played round and round
constexpr double kRoundSeconds = 0.1;
constexpr double kFloorSeconds = 0.005;
constexpr double kMedianTimes = 50.0;
constexpr double kQuietTimes = 4.0;
constexpr int kLeastBusyRounds = 8;

double counterSeconds(LARGE_INTEGER from, LARGE_INTEGER to, LARGE_INTEGER frequency) {
  return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

}  // namespace

void checkProcessingNeverWaits(CheckContext& ctx) {
  Instance instance;
  if (!instance.load(ctx)) return;
  const int32_t parameters = std::min(instance.parameters(), kMostParameters);
  if (parameters == 0) {
    ctx.skip("the module has no parameters");
    return;
  }
  instance.prepare(kRate, kWaitCall, instance.inputs());
  const int32_t frames = kRoundCalls * kWaitCall;
  const Stream stream = noiseStream(instance.inputs(), instance.inputs(), frames, frames, 0.25f, ctx.seed());
  DirectCalls calls(instance, kWaitCall);
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);

  // 0: idle, 1: writing parameters, 2: spinning without calling the module.
  std::atomic<int> mode{0};
  std::atomic<bool> quit{false};
  std::atomic<long> writes{0};
  std::atomic<long> spins{0};
  // The other thread stops at the end of the round by itself: a call that
  // waits for a writer which never lets go would otherwise wait for good.
  std::atomic<long long> until{0};  // performance counter ticks
  std::thread other([&] {
    float value = 0.0f;
    int32_t p = 0;
    long done = 0;
    while (!quit.load()) {
      LARGE_INTEGER now;
      QueryPerformanceCounter(&now);
      const int kind = now.QuadPart < until.load() ? mode.load() : 0;
      if (kind == 1) {
        instance.setParameter(p, value);
        value = value < 0.5f ? 0.75f : 0.25f;
        p = (p + 1) % parameters;
        writes.fetch_add(1);
        if (++done % 4096 == 0) instance.host().clearRequests();
      } else if (kind == 2) {
        spins.fetch_add(1);
      } else {
        std::this_thread::yield();
      }
    }
  });

  std::vector<double> quietCalls;
  std::vector<double> busyLongest;
  std::vector<double> quietLongest;
  double longestOfAll = 0.0;
  for (int round = 0; round < 2 * kRoundPairs; ++round) {
    const bool busy = round % 2 == 1;
    ctx.step("round %d of %d: 64-frame calls %s", round + 1, 2 * kRoundPairs,
             busy ? "while a second thread writes parameters" : "while a second thread spins");
    const long writesBefore = writes.load();
    const long spinsBefore = spins.load();
    until.store(std::numeric_limits<long long>::max());
    mode.store(busy ? 1 : 2);
    // The other thread is under way before the first timed call.
    const auto waited = std::chrono::steady_clock::now();
    while ((busy ? writes.load() == writesBefore : spins.load() == spinsBefore) &&
           std::chrono::steady_clock::now() - waited < std::chrono::seconds(60)) {
      std::this_thread::yield();
    }
    const long writesAtStart = writes.load();
    double longest = 0.0;
    LARGE_INTEGER roundStart;
    QueryPerformanceCounter(&roundStart);
    until.store(roundStart.QuadPart + static_cast<long long>(kRoundSeconds * static_cast<double>(frequency.QuadPart)));
    for (int32_t k = 0;; ++k) {
      LARGE_INTEGER before;
      LARGE_INTEGER after;
      QueryPerformanceCounter(&before);
      calls.call(stream, static_cast<std::size_t>(k % kRoundCalls) * kWaitCall, kWaitCall);
      QueryPerformanceCounter(&after);
      const double seconds = counterSeconds(before, after, frequency);
      longest = std::max(longest, seconds);
      if (!busy) quietCalls.push_back(seconds);
      if (counterSeconds(roundStart, after, frequency) > kRoundSeconds) break;
    }
    // A busy round counts when writes ran alongside its calls (a module
    // that makes writes slow may not see many in a round).
    if (busy && writes.load() > writesAtStart) busyLongest.push_back(longest);
    if (busy) longestOfAll = std::max(longestOfAll, longest);
    if (!busy) quietLongest.push_back(longest);
    mode.store(0);
  }
  quit.store(true);
  other.join();

  if (static_cast<int>(busyLongest.size()) < kLeastBusyRounds || quietCalls.empty()) {
    ctx.fail("only %lu of %d rounds had parameter writes alongside their calls",
             static_cast<unsigned long>(busyLongest.size()), kRoundPairs);
    return;
  }
  std::sort(quietCalls.begin(), quietCalls.end());
  std::sort(busyLongest.begin(), busyLongest.end());
  std::sort(quietLongest.begin(), quietLongest.end());
  const double median = quietCalls[quietCalls.size() / 2];
  const double quartile = busyLongest[busyLongest.size() / 4];
  const double quietQuartile = quietLongest[quietLongest.size() / 4];
  const double bound = std::max({kFloorSeconds, kMedianTimes * median, kQuietTimes * quietQuartile});
  if (quartile > bound) {
    ctx.fail("while a second thread writes parameters the longest 64-frame call is %.3f ms in three rounds of four "
             "(lower quartile of %lu rounds), beyond %.3f ms: the largest of %.1f ms, %.0f x the median quiet call "
             "(%.1f us) and %.0f x the quiet rounds' quartile (%.3f ms)",
             quartile * 1e3, static_cast<unsigned long>(busyLongest.size()), bound * 1e3, kFloorSeconds * 1e3,
             kMedianTimes, median * 1e6, kQuietTimes, quietQuartile * 1e3);
  }
  ctx.figure("longest 64-frame call during parameter writes %.3f ms (lower quartile of %lu rounds, longest %.3f ms), "
             "quiet rounds %.3f ms, median quiet call %.1f us, bound %.3f ms, %ld writes",
             quartile * 1e3, static_cast<unsigned long>(busyLongest.size()), longestOfAll * 1e3, quietQuartile * 1e3,
             median * 1e6, bound * 1e3, writes.load());
}

}  // namespace validate
