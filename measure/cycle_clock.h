// The processor's clock as it runs now, measured rather than read from a
// table: a chain of dependent integer additions advances one addition per
// cycle on every x86 core, so timing a long chain gives cycles per second.
// The best of several rounds is kept. Used to turn a bound stated in cycles
// (a roofline) into nanoseconds on the machine at hand.
#pragma once

#include <chrono>
#include <cstdint>

namespace benchclock {

// Cycles per nanosecond (gigahertz); 0 where the build has no x86 chain.
inline double measuredGigahertz() {
#if defined(__i386__) || defined(__x86_64__)
  constexpr long kPasses = 1L << 19;  // 64 additions each: about 34 million cycles
  double best = 0.0;
  for (int round = 0; round < 5; ++round) {
    uint32_t chain = 0;
    const auto start = std::chrono::steady_clock::now();
    for (long p = 0; p < kPasses; ++p) {
      __asm__ volatile(".rept 64\n\taddl $1, %0\n\t.endr" : "+r"(chain));
    }
    const double ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    const double gigahertz = 64.0 * static_cast<double>(kPasses) / ns;
    if (gigahertz > best) best = gigahertz;
  }
  return best;
#else
  return 0.0;
#endif
}

// The crossfeed's compute bound: 4 x 43 double multiply-adds per frame, four
// to a 256-bit register, two such operations per cycle.
constexpr double kCrossfeedCyclesPerFrame = 4.0 * 43.0 / 4.0 / 2.0;

}  // namespace benchclock
