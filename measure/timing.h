// The timing loop of the benchmarks and the host's bench command: a body
// called a given number of times between two readings of the steady clock,
// and the best of several such rounds, so that a busy machine disturbs a
// figure as little as possible. Timing is for benchmarks only; no test
// judges a duration.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace measure {

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds that `calls` calls of `body` take.
template <typename Body>
double secondsOf(long calls, Body&& body) {
  const Clock::time_point start = Clock::now();
  for (long c = 0; c < calls; ++c) body();
  return secondsSince(start);
}

// Seconds per frame of `body`, which processes `frames` frames a call: the
// best of `rounds` rounds of `calls` calls each.
template <typename Body>
double bestSecondsPerFrame(int rounds, long calls, int32_t frames, Body&& body) {
  double best = 1e30;
  for (int round = 0; round < rounds; ++round) {
    best = std::min(best, secondsOf(calls, body) / (static_cast<double>(calls) * frames));
  }
  return best;
}

}  // namespace measure
