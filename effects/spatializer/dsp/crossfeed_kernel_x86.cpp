// The vector paths of the crossfeed. Each lane of a register carries one
// output frame through all 43 taps in ascending order, exactly as the scalar
// loop does, so the paths agree bit for bit with it.
//
// Why FMA changes no bit here: every product that is fused is the product of
// two single-precision values (a tap and a sample, or the dry gain and a
// sample). Such a product has at most 48 significant bits and an exponent far
// inside the double range, so it is exact in double; fma(a, b, c) then rounds
// a*b + c once, which is what round(round(a*b) + c) gives when round(a*b) is
// a*b. The products that are not exact (the wet gain times a double sum) are
// never fused.
//
// Sample loads and stores are unaligned: the history buffers and the host's
// buffers carry no alignment promise, and the Windows heap under emulation
// may hand out 8-byte aligned memory. Only the constant tap table, aligned
// by its declaration, is read with aligned loads.
#include "effects/spatializer/dsp/crossfeed_kernel_internal.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
#define CROSSFEED_X86 1
#endif

#if defined(__i386__)
// Host threads on 32-bit Windows may enter with a 4-byte aligned stack; the
// vector paths realign it so that spilled registers are safe.
#define CROSSFEED_ALIGN_STACK __attribute__((force_align_arg_pointer))
#else
#define CROSSFEED_ALIGN_STACK
#endif

namespace crossfeed {

#if defined(CROSSFEED_X86)

namespace {

// Each tap repeated once per lane of the widest register, so the multiplies
// can read them straight from memory instead of holding broadcasts in the
// eight registers a 32-bit build has.
struct LaneTaps {
  alignas(32) double direct[kTapCount][4];
  alignas(32) double cross[kTapCount][4];
};

constexpr LaneTaps spreadTaps() {
  LaneTaps taps{};
  for (int32_t j = 0; j < kTapCount; ++j) {
    for (int32_t lane = 0; lane < 4; ++lane) {
      taps.direct[j][lane] = kDoubleTaps.direct[j];
      taps.cross[j][lane] = kDoubleTaps.cross[j];
    }
  }
  return taps;
}

constexpr LaneTaps kLaneTaps = spreadTaps();

// Both paths work on two groups of adjacent frames at once, a lower group
// starting at frame n and an upper group right after it. The window of
// samples that the upper group multiplies by tap i is the window the lower
// group multiplies by tap i - g (g = frames per group), so each window is
// loaded and widened once and serves both groups: walking i upwards feeds
// the upper group taps 0, 1, 2, ... and the lower group the same taps g
// windows later, each group still in ascending tap order.

// Two single-precision samples widened to two doubles (a 64-bit load that
// needs no alignment).
inline __m128d loadTwo(const float* p) {
  return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}

// sum + (direct[j] * same + cross[j] * opposite), products first, for two
// frames.
inline __m128d addTapSse2(__m128d sum, int32_t j, __m128d same, __m128d opposite) {
  return _mm_add_pd(sum, _mm_add_pd(_mm_mul_pd(_mm_load_pd(kLaneTaps.direct[j]), same),
                                    _mm_mul_pd(_mm_load_pd(kLaneTaps.cross[j]), opposite)));
}

inline __m128 finishTwo(__m128d dry, const float* delayed, __m128d wet, __m128d sum) {
  return _mm_cvtpd_ps(_mm_add_pd(_mm_mul_pd(dry, loadTwo(delayed)), _mm_mul_pd(wet, sum)));
}

CROSSFEED_ALIGN_STACK
void computeFramesSse2(const float* left, const float* right, float* outLeft, float* outRight,
                       int32_t count, float dryGain, float wetGain) {
  constexpr int32_t g = 2;
  const __m128d dry = _mm_set1_pd(dryGain);
  const __m128d wet = _mm_set1_pd(wetGain);
  int32_t n = 0;
  for (; n + 2 * g <= count; n += 2 * g) {
    __m128d lowLeft = _mm_setzero_pd();
    __m128d lowRight = _mm_setzero_pd();
    __m128d highLeft = _mm_setzero_pd();
    __m128d highRight = _mm_setzero_pd();
    const float* l = left + n + g;
    const float* r = right + n + g;
    int32_t i = 0;
    for (; i < g; ++i) {
      const __m128d wl = loadTwo(l - i);
      const __m128d wr = loadTwo(r - i);
      highLeft = addTapSse2(highLeft, i, wl, wr);
      highRight = addTapSse2(highRight, i, wr, wl);
    }
    for (; i < kTapCount; ++i) {
      const __m128d wl = loadTwo(l - i);
      const __m128d wr = loadTwo(r - i);
      highLeft = addTapSse2(highLeft, i, wl, wr);
      highRight = addTapSse2(highRight, i, wr, wl);
      lowLeft = addTapSse2(lowLeft, i - g, wl, wr);
      lowRight = addTapSse2(lowRight, i - g, wr, wl);
    }
    for (; i < kTapCount + g; ++i) {
      const __m128d wl = loadTwo(l - i);
      const __m128d wr = loadTwo(r - i);
      lowLeft = addTapSse2(lowLeft, i - g, wl, wr);
      lowRight = addTapSse2(lowRight, i - g, wr, wl);
    }
    _mm_storeu_ps(outLeft + n, _mm_movelh_ps(finishTwo(dry, left + n - kDryDelay, wet, lowLeft),
                                             finishTwo(dry, left + n + g - kDryDelay, wet, highLeft)));
    _mm_storeu_ps(outRight + n,
                  _mm_movelh_ps(finishTwo(dry, right + n - kDryDelay, wet, lowRight),
                                finishTwo(dry, right + n + g - kDryDelay, wet, highRight)));
  }
  computeFramesScalar(left + n, right + n, outLeft + n, outRight + n, count - n, dryGain, wetGain);
}

#define CROSSFEED_AVX2 __attribute__((target("avx2,fma")))

CROSSFEED_AVX2 inline __m256d loadFour(const float* p) {
  return _mm256_cvtps_pd(_mm_loadu_ps(p));
}

// One tap for four frames: the cross product first, then the direct product
// fused onto it (exact product, one rounding), then the running sum.
CROSSFEED_AVX2 inline __m256d addTapAvx2(__m256d sum, int32_t j, __m256d same, __m256d opposite) {
  return _mm256_add_pd(sum, _mm256_fmadd_pd(_mm256_loadu_pd(kLaneTaps.direct[j]), same,
                                            _mm256_mul_pd(_mm256_loadu_pd(kLaneTaps.cross[j]),
                                                          opposite)));
}

// Taps g .. 42 of the upper group and 0 .. 42-g of the lower one, the part of
// a pass where every window serves both groups: addTapAvx2 four times per
// window, written out by hand for the register use. The compiler, with the
// eight vector registers of a 32-bit build, reads every tap from memory
// for every product (ten loads per window); here each cross tap is loaded
// once into a register and serves both channels, eight loads per window,
// which the two load ports then keep up with the two multiply pipes. The
// operations, their operands and their order within each sum are those of
// addTapAvx2, so the sums are the same bit for bit.
CROSSFEED_AVX2 inline void sharedWindowsAvx2(const float* l, const float* r, __m256d& highLeft,
                                             __m256d& highRight, __m256d& lowLeft,
                                             __m256d& lowRight) {
  constexpr int32_t g = 4;
  const double* direct = kLaneTaps.direct[g];
  const double* cross = kLaneTaps.cross[g];
  l -= g;
  r -= g;
  int32_t count = kTapCount - g;
  __asm__(
      "1:\n\t"
      "vcvtps2pd (%[l]), %%ymm4\n\t"
      "vcvtps2pd (%[r]), %%ymm5\n\t"
      "vmovupd (%[c]), %%ymm6\n\t"
      "vmulpd %%ymm5, %%ymm6, %%ymm7\n\t"
      "vfmadd231pd (%[d]), %%ymm4, %%ymm7\n\t"
      "vaddpd %%ymm7, %[hl], %[hl]\n\t"
      "vmulpd %%ymm4, %%ymm6, %%ymm7\n\t"
      "vfmadd231pd (%[d]), %%ymm5, %%ymm7\n\t"
      "vaddpd %%ymm7, %[hr], %[hr]\n\t"
      "vmovupd -128(%[c]), %%ymm6\n\t"
      "vmulpd %%ymm5, %%ymm6, %%ymm7\n\t"
      "vfmadd231pd -128(%[d]), %%ymm4, %%ymm7\n\t"
      "vaddpd %%ymm7, %[ll], %[ll]\n\t"
      "vmulpd %%ymm4, %%ymm6, %%ymm7\n\t"
      "vfmadd231pd -128(%[d]), %%ymm5, %%ymm7\n\t"
      "vaddpd %%ymm7, %[lr], %[lr]\n\t"
      "sub $4, %[l]\n\t"
      "sub $4, %[r]\n\t"
      "add $32, %[c]\n\t"
      "add $32, %[d]\n\t"
      "dec %[n]\n\t"
      "jnz 1b"
      : [hl] "+x"(highLeft), [hr] "+x"(highRight), [ll] "+x"(lowLeft), [lr] "+x"(lowRight),
        [l] "+r"(l), [r] "+r"(r), [c] "+r"(cross), [d] "+r"(direct), [n] "+r"(count)
      :
      : "xmm4", "xmm5", "xmm6", "xmm7", "cc", "memory");
}

// dryGain * delayed sample is exact, so fusing it onto the wet term rounds
// like the scalar sum of the two products.
CROSSFEED_AVX2 inline __m128 finishFour(__m256d dry, const float* delayed, __m256d wet,
                                        __m256d sum) {
  return _mm256_cvtpd_ps(_mm256_fmadd_pd(dry, loadFour(delayed), _mm256_mul_pd(wet, sum)));
}

CROSSFEED_ALIGN_STACK CROSSFEED_AVX2 void computeFramesAvx2Fma(const float* left, const float* right,
                                                               float* outLeft, float* outRight,
                                                               int32_t count, float dryGain,
                                                               float wetGain) {
  constexpr int32_t g = 4;
  const __m256d dry = _mm256_set1_pd(dryGain);
  const __m256d wet = _mm256_set1_pd(wetGain);
  int32_t n = 0;
  // Eight frames per pass: four independent sums also hide the latency of
  // the additions, which is what bounds the one-frame loop.
  for (; n + 2 * g <= count; n += 2 * g) {
    __m256d lowLeft = _mm256_setzero_pd();
    __m256d lowRight = _mm256_setzero_pd();
    __m256d highLeft = _mm256_setzero_pd();
    __m256d highRight = _mm256_setzero_pd();
    const float* l = left + n + g;
    const float* r = right + n + g;
    int32_t i = 0;
    for (; i < g; ++i) {
      const __m256d wl = loadFour(l - i);
      const __m256d wr = loadFour(r - i);
      highLeft = addTapAvx2(highLeft, i, wl, wr);
      highRight = addTapAvx2(highRight, i, wr, wl);
    }
    sharedWindowsAvx2(l, r, highLeft, highRight, lowLeft, lowRight);
    for (i = kTapCount; i < kTapCount + g; ++i) {
      const __m256d wl = loadFour(l - i);
      const __m256d wr = loadFour(r - i);
      lowLeft = addTapAvx2(lowLeft, i - g, wl, wr);
      lowRight = addTapAvx2(lowRight, i - g, wr, wl);
    }
    _mm_storeu_ps(outLeft + n, finishFour(dry, left + n - kDryDelay, wet, lowLeft));
    _mm_storeu_ps(outLeft + n + g, finishFour(dry, left + n + g - kDryDelay, wet, highLeft));
    _mm_storeu_ps(outRight + n, finishFour(dry, right + n - kDryDelay, wet, lowRight));
    _mm_storeu_ps(outRight + n + g, finishFour(dry, right + n + g - kDryDelay, wet, highRight));
  }
  for (; n + g <= count; n += g) {
    __m256d sumLeft = _mm256_setzero_pd();
    __m256d sumRight = _mm256_setzero_pd();
    for (int32_t j = 0; j < kTapCount; ++j) {
      const __m256d wl = loadFour(left + n - j);
      const __m256d wr = loadFour(right + n - j);
      sumLeft = addTapAvx2(sumLeft, j, wl, wr);
      sumRight = addTapAvx2(sumRight, j, wr, wl);
    }
    _mm_storeu_ps(outLeft + n, finishFour(dry, left + n - kDryDelay, wet, sumLeft));
    _mm_storeu_ps(outRight + n, finishFour(dry, right + n - kDryDelay, wet, sumRight));
  }
  computeFramesScalar(left + n, right + n, outLeft + n, outRight + n, count - n, dryGain, wetGain);
}

bool processorHasAvx2Fma() {
  // Reads the processor's feature bits (and whether the system saves the
  // wide registers); idempotent and cheap.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

}  // namespace

FrameKernel sse2Kernel() { return computeFramesSse2; }

FrameKernel avx2FmaKernel() { return processorHasAvx2Fma() ? computeFramesAvx2Fma : nullptr; }

#else

FrameKernel sse2Kernel() { return nullptr; }
FrameKernel avx2FmaKernel() { return nullptr; }

#endif

}  // namespace crossfeed
