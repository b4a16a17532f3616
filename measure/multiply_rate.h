// The processor's peak rate of double-precision multiplies, measured rather
// than taken from a table, per register width: 128-bit SSE2, 256-bit AVX
// and 512-bit AVX-512 registers. Multiplies and fused multiply-adds share
// the same pipes on every x86 core, so this is also the peak rate of fused
// multiply-adds: a kernel that needs M multiplies per frame cannot run
// faster than M divided by this rate (its ceiling on this machine).
// Each figure is the best of several rounds of long runs of independent
// multiplies; 0 where the build or the processor has no such registers.
#pragma once

#include <chrono>
#include <cstdint>

namespace multiplyrate {

enum class Width { kSse2, kAvx, kAvx512 };

inline int32_t lanes(Width w) { return w == Width::kSse2 ? 2 : w == Width::kAvx ? 4 : 8; }

#if defined(__i386__) || defined(__x86_64__)

namespace detail {

// Passes of 112 multiplies each (16 times 7); only eight vector registers
// are used, so the same code measures a 32-bit build.
constexpr long kPasses = 1L << 18;
constexpr int kRounds = 5;

// SSE2 multiplies overwrite their first operand: seven chains of x *= 1.0,
// more than a multiply's latency times two pipes keeps in flight.
__attribute__((target("sse2"))) inline void sse2Passes(long passes) {
  static const double one[2] __attribute__((aligned(16))) = {1.0, 1.0};
  __asm__ volatile(
      "movapd %[one], %%xmm7\n\t"
      "movapd %%xmm7, %%xmm0\n\tmovapd %%xmm7, %%xmm1\n\tmovapd %%xmm7, %%xmm2\n\t"
      "movapd %%xmm7, %%xmm3\n\tmovapd %%xmm7, %%xmm4\n\tmovapd %%xmm7, %%xmm5\n\t"
      "movapd %%xmm7, %%xmm6\n\t"
      "1:\n\t"
      ".rept 16\n\t"
      "mulpd %%xmm7, %%xmm0\n\tmulpd %%xmm7, %%xmm1\n\tmulpd %%xmm7, %%xmm2\n\t"
      "mulpd %%xmm7, %%xmm3\n\tmulpd %%xmm7, %%xmm4\n\tmulpd %%xmm7, %%xmm5\n\t"
      "mulpd %%xmm7, %%xmm6\n\t"
      ".endr\n\t"
      "dec %[n]\n\t"
      "jnz 1b"
      : [n] "+r"(passes)
      : [one] "m"(one)
      : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "cc");
}

// Three-operand multiplies: seven independent results of 1.0 * 1.0.
__attribute__((target("avx"))) inline void avxPasses(long passes) {
  static const double one = 1.0;
  __asm__ volatile(
      "vbroadcastsd %[one], %%ymm7\n\t"
      "1:\n\t"
      ".rept 16\n\t"
      "vmulpd %%ymm7, %%ymm7, %%ymm0\n\tvmulpd %%ymm7, %%ymm7, %%ymm1\n\t"
      "vmulpd %%ymm7, %%ymm7, %%ymm2\n\tvmulpd %%ymm7, %%ymm7, %%ymm3\n\t"
      "vmulpd %%ymm7, %%ymm7, %%ymm4\n\tvmulpd %%ymm7, %%ymm7, %%ymm5\n\t"
      "vmulpd %%ymm7, %%ymm7, %%ymm6\n\t"
      ".endr\n\t"
      "dec %[n]\n\t"
      "jnz 1b\n\t"
      "vzeroupper"
      : [n] "+r"(passes)
      : [one] "m"(one)
      : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "cc");
}

__attribute__((target("avx512f"))) inline void avx512Passes(long passes) {
  static const double one = 1.0;
  __asm__ volatile(
      "vbroadcastsd %[one], %%zmm7\n\t"
      "1:\n\t"
      ".rept 16\n\t"
      "vmulpd %%zmm7, %%zmm7, %%zmm0\n\tvmulpd %%zmm7, %%zmm7, %%zmm1\n\t"
      "vmulpd %%zmm7, %%zmm7, %%zmm2\n\tvmulpd %%zmm7, %%zmm7, %%zmm3\n\t"
      "vmulpd %%zmm7, %%zmm7, %%zmm4\n\tvmulpd %%zmm7, %%zmm7, %%zmm5\n\t"
      "vmulpd %%zmm7, %%zmm7, %%zmm6\n\t"
      ".endr\n\t"
      "dec %[n]\n\t"
      "jnz 1b\n\t"
      "vzeroupper"
      : [n] "+r"(passes)
      : [one] "m"(one)
      : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "cc");
}

inline bool supported(Width w) {
  __builtin_cpu_init();
  switch (w) {
    case Width::kSse2:
      return __builtin_cpu_supports("sse2");
    case Width::kAvx:
      return __builtin_cpu_supports("avx");
    case Width::kAvx512:
      return __builtin_cpu_supports("avx512f");
  }
  return false;
}

}  // namespace detail

// Multiplied doubles per nanosecond (instructions times lanes) at width `w`;
// 0 where this processor has no such registers.
inline double doublesPerNanosecond(Width w) {
  if (!detail::supported(w)) return 0.0;
  double best = 0.0;
  for (int round = 0; round < detail::kRounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    switch (w) {
      case Width::kSse2:
        detail::sse2Passes(detail::kPasses);
        break;
      case Width::kAvx:
        detail::avxPasses(detail::kPasses);
        break;
      case Width::kAvx512:
        detail::avx512Passes(detail::kPasses);
        break;
    }
    const double ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    const double rate = 112.0 * static_cast<double>(detail::kPasses) * lanes(w) / ns;
    if (rate > best) best = rate;
  }
  return best;
}

#else

inline double doublesPerNanosecond(Width) { return 0.0; }

#endif

// The crossfeed's multiplies per stereo frame: 43 taps, two kernels, two
// output channels.
constexpr double kCrossfeedMultipliesPerFrame = 4.0 * 43.0;

// The crossfeed's ceiling at width `w` in nanoseconds per frame; 0 where
// the width is not there.
inline double crossfeedCeilingNanoseconds(Width w) {
  const double rate = doublesPerNanosecond(w);
  return rate > 0.0 ? kCrossfeedMultipliesPerFrame / rate : 0.0;
}

}  // namespace multiplyrate
