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

#include "dsp/vector_unit.h"

// The vector paths realign the stack (see dsp/vector_unit.h).
#define CROSSFEED_ALIGN_STACK VECTOR_UNIT_ALIGN_STACK

// The two narrower paths start on a 64-byte boundary, so that the place of
// their loops in the instruction fetch does not move with the size of the
// code before them: a single-frame call of the AVX2 path took half as long
// again when a longer AVX-512 path moved it by 16 bytes.
#define CROSSFEED_ALIGN_CODE __attribute__((aligned(64)))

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


// ---- one frame on its own ----
//
// The last frame of a call (or the only one) when no group fits: a group
// would read past it. Its two sums go side by side in the two lanes of one
// register, the left sum in the lower lane: the window of tap j is
// (L[-j], R[-j]), the opposite side the same swapped, so each lane adds
// direct * same + cross * opposite in ascending tap order as the scalar
// loop does. Used by every vector path.
inline void oneFrame(const float* left, const float* right, float* outLeft, float* outRight,
                     float dryGain, float wetGain) {
  __m128d sum = _mm_setzero_pd();
  for (int32_t j = 0; j < kTapCount; ++j) {
    const __m128d same = _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(left - j), _mm_load_ss(right - j)));
    const __m128d opposite = _mm_shuffle_pd(same, same, 1);
    sum = _mm_add_pd(sum, _mm_add_pd(_mm_mul_pd(_mm_set1_pd(kDoubleTaps.direct[j]), same),
                                     _mm_mul_pd(_mm_set1_pd(kDoubleTaps.cross[j]), opposite)));
  }
  const __m128d delayed = _mm_cvtps_pd(
      _mm_unpacklo_ps(_mm_load_ss(left - kDryDelay), _mm_load_ss(right - kDryDelay)));
  const __m128 out = _mm_cvtpd_ps(
      _mm_add_pd(_mm_mul_pd(_mm_set1_pd(dryGain), delayed), _mm_mul_pd(_mm_set1_pd(wetGain), sum)));
  _mm_store_ss(outLeft, out);
  _mm_store_ss(outRight, _mm_shuffle_ps(out, out, 1));
}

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

// Two frames at `left`, `right`, one group on its own.
inline void twoFramesSse2(const float* left, const float* right, float* outLeft, float* outRight,
                          __m128d dry, __m128d wet) {
  __m128d sumLeft = _mm_setzero_pd();
  __m128d sumRight = _mm_setzero_pd();
  for (int32_t j = 0; j < kTapCount; ++j) {
    const __m128d wl = loadTwo(left - j);
    const __m128d wr = loadTwo(right - j);
    sumLeft = addTapSse2(sumLeft, j, wl, wr);
    sumRight = addTapSse2(sumRight, j, wr, wl);
  }
  _mm_storel_pi(reinterpret_cast<__m64*>(outLeft), finishTwo(dry, left - kDryDelay, wet, sumLeft));
  _mm_storel_pi(reinterpret_cast<__m64*>(outRight),
                finishTwo(dry, right - kDryDelay, wet, sumRight));
}

CROSSFEED_ALIGN_STACK CROSSFEED_ALIGN_CODE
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
  if (n + g <= count) {
    twoFramesSse2(left + n, right + n, outLeft + n, outRight + n, dry, wet);
    n += g;
  }
  if (n < count) oneFrame(left + n, right + n, outLeft + n, outRight + n, dryGain, wetGain);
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

// Four frames at `left`, `right`, one group on its own.
CROSSFEED_AVX2 inline void fourFramesAvx2(const float* left, const float* right, float* outLeft,
                                          float* outRight, __m256d dry, __m256d wet) {
  __m256d sumLeft = _mm256_setzero_pd();
  __m256d sumRight = _mm256_setzero_pd();
  for (int32_t j = 0; j < kTapCount; ++j) {
    const __m256d wl = loadFour(left - j);
    const __m256d wr = loadFour(right - j);
    sumLeft = addTapAvx2(sumLeft, j, wl, wr);
    sumRight = addTapAvx2(sumRight, j, wr, wl);
  }
  _mm_storeu_ps(outLeft, finishFour(dry, left - kDryDelay, wet, sumLeft));
  _mm_storeu_ps(outRight, finishFour(dry, right - kDryDelay, wet, sumRight));
}

// 2 or 3 frames at `left`, `right`: one group of four whose lanes from
// `frames` on are masked off (masked lanes read nothing and cannot fault);
// the lanes in use compute the sums of a full group.
CROSSFEED_AVX2 inline void maskedFramesAvx2(const float* left, const float* right,
                                            float* outLeft, float* outRight, int32_t frames,
                                            __m256d dry, __m256d wet) {
  const __m128i lanes = _mm_cmplt_epi32(_mm_set_epi32(3, 2, 1, 0), _mm_set1_epi32(frames));
  __m256d sumLeft = _mm256_setzero_pd();
  __m256d sumRight = _mm256_setzero_pd();
  for (int32_t j = 0; j < kTapCount; ++j) {
    const __m256d wl = _mm256_cvtps_pd(_mm_maskload_ps(left - j, lanes));
    const __m256d wr = _mm256_cvtps_pd(_mm_maskload_ps(right - j, lanes));
    sumLeft = addTapAvx2(sumLeft, j, wl, wr);
    sumRight = addTapAvx2(sumRight, j, wr, wl);
  }
  const __m256d delayedLeft = _mm256_cvtps_pd(_mm_maskload_ps(left - kDryDelay, lanes));
  const __m256d delayedRight = _mm256_cvtps_pd(_mm_maskload_ps(right - kDryDelay, lanes));
  alignas(16) float outL[4];
  alignas(16) float outR[4];
  _mm_store_ps(outL, _mm256_cvtpd_ps(_mm256_fmadd_pd(dry, delayedLeft, _mm256_mul_pd(wet, sumLeft))));
  _mm_store_ps(outR, _mm256_cvtpd_ps(_mm256_fmadd_pd(dry, delayedRight, _mm256_mul_pd(wet, sumRight))));
  for (int32_t i = 0; i < frames; ++i) {
    outLeft[i] = outL[i];
    outRight[i] = outR[i];
  }
}

CROSSFEED_ALIGN_STACK CROSSFEED_ALIGN_CODE CROSSFEED_AVX2 void computeFramesAvx2Fma(const float* left, const float* right,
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
  for (; n + g <= count; n += g) fourFramesAvx2(left + n, right + n, outLeft + n, outRight + n, dry, wet);
  if (count - n == 1) {
    oneFrame(left + n, right + n, outLeft + n, outRight + n, dryGain, wetGain);
  } else if (n < count) {
    maskedFramesAvx2(left + n, right + n, outLeft + n, outRight + n, count - n, dry, wet);
  }
}

// ---- eight frames to a register ----
//
// The AVX-512 path: the AVX2+FMA arithmetic with eight doubles to a
// register, the taps broadcast straight from the scalar table. Groups of
// eight frames share their windows as above: in a 64-bit build four to a
// pass from samples widened once (the 32 registers hold their sums), then
// three; two otherwise; what is left goes through one group of eight, then
// one whose lanes past the end are masked off, or the single-frame path.

#define CROSSFEED_AVX512 __attribute__((target("avx512f,avx512vl,fma")))

// The conversions through their zero-masking forms with every lane on,
// which compile to the plain instructions: the plain intrinsics of some
// compilers start from an undefined register that their own warnings flag.
constexpr __mmask8 kAllLanes = 0xff;

CROSSFEED_AVX512 inline __m512d widenEight(__m256 x) { return _mm512_maskz_cvtps_pd(kAllLanes, x); }

CROSSFEED_AVX512 inline __m256 narrowEight(__m512d x) { return _mm512_maskz_cvtpd_ps(kAllLanes, x); }

CROSSFEED_AVX512 inline __m512d loadEight(const float* p) {
  return widenEight(_mm256_loadu_ps(p));
}

// sum + (direct[j] * same + cross[j] * opposite): the cross product, the
// direct product fused onto it, then the running sum, as addTapAvx2.
CROSSFEED_AVX512 inline __m512d addTapAvx512(__m512d sum, int32_t j, __m512d same,
                                             __m512d opposite) {
  return _mm512_add_pd(sum, _mm512_fmadd_pd(_mm512_set1_pd(kDoubleTaps.direct[j]), same,
                                            _mm512_mul_pd(_mm512_set1_pd(kDoubleTaps.cross[j]),
                                                          opposite)));
}

// The shared windows of a sixteen-frame pass (taps 8 .. 42 of the upper
// group, 0 .. 34 of the lower one), written out for the register use as
// sharedWindowsAvx2 is: with the eight vector registers of a 32-bit build
// the four sums and four temporaries fill them exactly. Each cross tap is
// broadcast once and serves both channels; the direct taps are broadcast
// from memory by the multiply-adds. Operations, operands and their order
// within each sum are those of addTapAvx512.
CROSSFEED_AVX512 inline void sharedWindowsAvx512(const float* l, const float* r, __m512d& highLeft,
                                                 __m512d& highRight, __m512d& lowLeft,
                                                 __m512d& lowRight) {
  constexpr int32_t g = 8;
  const double* direct = kDoubleTaps.direct + g;
  const double* cross = kDoubleTaps.cross + g;
  l -= g;
  r -= g;
  int32_t count = kTapCount - g;
  __asm__(
      "1:\n\t"
      "vcvtps2pd (%[l]), %%zmm4\n\t"
      "vcvtps2pd (%[r]), %%zmm5\n\t"
      "vbroadcastsd (%[c]), %%zmm6\n\t"
      "vmulpd %%zmm5, %%zmm6, %%zmm7\n\t"
      "vfmadd231pd (%[d])%{1to8%}, %%zmm4, %%zmm7\n\t"
      "vaddpd %%zmm7, %[hl], %[hl]\n\t"
      "vmulpd %%zmm4, %%zmm6, %%zmm7\n\t"
      "vfmadd231pd (%[d])%{1to8%}, %%zmm5, %%zmm7\n\t"
      "vaddpd %%zmm7, %[hr], %[hr]\n\t"
      "vbroadcastsd -64(%[c]), %%zmm6\n\t"
      "vmulpd %%zmm5, %%zmm6, %%zmm7\n\t"
      "vfmadd231pd -64(%[d])%{1to8%}, %%zmm4, %%zmm7\n\t"
      "vaddpd %%zmm7, %[ll], %[ll]\n\t"
      "vmulpd %%zmm4, %%zmm6, %%zmm7\n\t"
      "vfmadd231pd -64(%[d])%{1to8%}, %%zmm5, %%zmm7\n\t"
      "vaddpd %%zmm7, %[lr], %[lr]\n\t"
      "sub $4, %[l]\n\t"
      "sub $4, %[r]\n\t"
      "add $8, %[c]\n\t"
      "add $8, %[d]\n\t"
      "dec %[n]\n\t"
      "jnz 1b"
      : [hl] "+v"(highLeft), [hr] "+v"(highRight), [ll] "+v"(lowLeft), [lr] "+v"(lowRight),
        [l] "+r"(l), [r] "+r"(r), [c] "+r"(cross), [d] "+r"(direct), [n] "+r"(count)
      :
      : "xmm4", "xmm5", "xmm6", "xmm7", "cc", "memory");
}

CROSSFEED_AVX512 inline __m256 finishEight(__m512d dry, __m512d delayed, __m512d wet,
                                           __m512d sum) {
  return narrowEight(_mm512_fmadd_pd(dry, delayed, _mm512_mul_pd(wet, sum)));
}

#if defined(__x86_64__)
// The windows all three groups of a 24-frame pass share (taps 16 .. 42 of
// the top group down to 0 .. 26 of the bottom one), with the registers of
// a 64-bit build: six sums, two windows, two temporaries.
CROSSFEED_AVX512 inline void threeGroupWindowsAvx512(const float* l, const float* r, __m512d& l0,
                                                     __m512d& r0, __m512d& l1, __m512d& r1,
                                                     __m512d& l2, __m512d& r2) {
  constexpr int32_t g = 8;
  const double* direct = kDoubleTaps.direct + 2 * g;
  const double* cross = kDoubleTaps.cross + 2 * g;
  l -= 2 * g;
  r -= 2 * g;
  int32_t count = kTapCount - 2 * g;
  __asm__(
      "1:\n\t"
      "vcvtps2pd (%[l]), %%zmm0\n\t"
      "vcvtps2pd (%[r]), %%zmm1\n\t"
      "vbroadcastsd (%[c]), %%zmm2\n\t"
      "vmulpd %%zmm1, %%zmm2, %%zmm3\n\t"
      "vfmadd231pd (%[d])%{1to8%}, %%zmm0, %%zmm3\n\t"
      "vaddpd %%zmm3, %[l2], %[l2]\n\t"
      "vmulpd %%zmm0, %%zmm2, %%zmm3\n\t"
      "vfmadd231pd (%[d])%{1to8%}, %%zmm1, %%zmm3\n\t"
      "vaddpd %%zmm3, %[r2], %[r2]\n\t"
      "vbroadcastsd -64(%[c]), %%zmm2\n\t"
      "vmulpd %%zmm1, %%zmm2, %%zmm3\n\t"
      "vfmadd231pd -64(%[d])%{1to8%}, %%zmm0, %%zmm3\n\t"
      "vaddpd %%zmm3, %[l1], %[l1]\n\t"
      "vmulpd %%zmm0, %%zmm2, %%zmm3\n\t"
      "vfmadd231pd -64(%[d])%{1to8%}, %%zmm1, %%zmm3\n\t"
      "vaddpd %%zmm3, %[r1], %[r1]\n\t"
      "vbroadcastsd -128(%[c]), %%zmm2\n\t"
      "vmulpd %%zmm1, %%zmm2, %%zmm3\n\t"
      "vfmadd231pd -128(%[d])%{1to8%}, %%zmm0, %%zmm3\n\t"
      "vaddpd %%zmm3, %[l0], %[l0]\n\t"
      "vmulpd %%zmm0, %%zmm2, %%zmm3\n\t"
      "vfmadd231pd -128(%[d])%{1to8%}, %%zmm1, %%zmm3\n\t"
      "vaddpd %%zmm3, %[r0], %[r0]\n\t"
      "sub $4, %[l]\n\t"
      "sub $4, %[r]\n\t"
      "add $8, %[c]\n\t"
      "add $8, %[d]\n\t"
      "dec %[n]\n\t"
      "jnz 1b"
      : [l0] "+v"(l0), [r0] "+v"(r0), [l1] "+v"(l1), [r1] "+v"(r1), [l2] "+v"(l2), [r2] "+v"(r2),
        [l] "+r"(l), [r] "+r"(r), [c] "+r"(cross), [d] "+r"(direct), [n] "+r"(count)
      :
      : "xmm0", "xmm1", "xmm2", "xmm3", "cc", "memory");
}

// 24 frames at `left`, `right` in three groups of eight sharing windows.
CROSSFEED_AVX512 inline void threeGroupPassAvx512(const float* left, const float* right,
                                                  float* outLeft, float* outRight, __m512d dry,
                                                  __m512d wet) {
  constexpr int32_t g = 8;
  __m512d l0 = _mm512_setzero_pd(), r0 = _mm512_setzero_pd();
  __m512d l1 = _mm512_setzero_pd(), r1 = _mm512_setzero_pd();
  __m512d l2 = _mm512_setzero_pd(), r2 = _mm512_setzero_pd();
  // Window i starts at frame 16 - i; group k takes tap i - (16 - 8k).
  const float* l = left + 2 * g;
  const float* r = right + 2 * g;
  for (int32_t i = 0; i < g; ++i) {
    const __m512d wl = loadEight(l - i);
    const __m512d wr = loadEight(r - i);
    l2 = addTapAvx512(l2, i, wl, wr);
    r2 = addTapAvx512(r2, i, wr, wl);
  }
  for (int32_t i = g; i < 2 * g; ++i) {
    const __m512d wl = loadEight(l - i);
    const __m512d wr = loadEight(r - i);
    l2 = addTapAvx512(l2, i, wl, wr);
    r2 = addTapAvx512(r2, i, wr, wl);
    l1 = addTapAvx512(l1, i - g, wl, wr);
    r1 = addTapAvx512(r1, i - g, wr, wl);
  }
  threeGroupWindowsAvx512(l, r, l0, r0, l1, r1, l2, r2);
  for (int32_t i = kTapCount; i < kTapCount + g; ++i) {
    const __m512d wl = loadEight(l - i);
    const __m512d wr = loadEight(r - i);
    l1 = addTapAvx512(l1, i - g, wl, wr);
    r1 = addTapAvx512(r1, i - g, wr, wl);
    l0 = addTapAvx512(l0, i - 2 * g, wl, wr);
    r0 = addTapAvx512(r0, i - 2 * g, wr, wl);
  }
  for (int32_t i = kTapCount + g; i < kTapCount + 2 * g; ++i) {
    const __m512d wl = loadEight(l - i);
    const __m512d wr = loadEight(r - i);
    l0 = addTapAvx512(l0, i - 2 * g, wl, wr);
    r0 = addTapAvx512(r0, i - 2 * g, wr, wl);
  }
  _mm256_storeu_ps(outLeft, finishEight(dry, loadEight(left - kDryDelay), wet, l0));
  _mm256_storeu_ps(outRight, finishEight(dry, loadEight(right - kDryDelay), wet, r0));
  _mm256_storeu_ps(outLeft + g, finishEight(dry, loadEight(left + g - kDryDelay), wet, l1));
  _mm256_storeu_ps(outRight + g, finishEight(dry, loadEight(right + g - kDryDelay), wet, r1));
  _mm256_storeu_ps(outLeft + 2 * g, finishEight(dry, loadEight(left + 2 * g - kDryDelay), wet, l2));
  _mm256_storeu_ps(outRight + 2 * g,
                   finishEight(dry, loadEight(right + 2 * g - kDryDelay), wet, r2));
}
#endif

#if defined(__x86_64__)
// G groups of eight frames in one pass (8G frames), reading the windows
// from samples already widened to double (`wideLeft`, `wideRight` at the
// pass's first frame, with the 42 before it). Window i starts at frame
// 8(G-1) - i and group k takes tap i - 8(G-1-k) from it while that is one
// of the 43, so each sum still adds its taps in ascending order. Widening is
// exact: these windows hold the values the float windows widen to, and each
// sample is widened once instead of once for every window it falls in (the
// conversions otherwise take a fifth of the multiply pipes' time). The
// delayed dry samples still come from the floats.
template <int G>
CROSSFEED_AVX512 inline void widePassAvx512(const double* wideLeft, const double* wideRight,
                                            const float* left, const float* right,
                                            float* outLeft, float* outRight, __m512d dry,
                                            __m512d wet) {
  constexpr int32_t g = 8;
  __m512d sumLeft[G];
  __m512d sumRight[G];
#pragma GCC unroll 16
  for (int k = 0; k < G; ++k) {
    sumLeft[k] = _mm512_setzero_pd();
    sumRight[k] = _mm512_setzero_pd();
  }
  const double* l = wideLeft + (G - 1) * g;
  const double* r = wideRight + (G - 1) * g;
  for (int32_t i = 0; i < kTapCount + (G - 1) * g; ++i) {
    const __m512d wl = _mm512_loadu_pd(l - i);
    const __m512d wr = _mm512_loadu_pd(r - i);
#pragma GCC unroll 16
    for (int k = 0; k < G; ++k) {
      const int32_t j = i - (G - 1 - k) * g;
      if (j >= 0 && j < kTapCount) {
        sumLeft[k] = addTapAvx512(sumLeft[k], j, wl, wr);
        sumRight[k] = addTapAvx512(sumRight[k], j, wr, wl);
      }
    }
  }
#pragma GCC unroll 16
  for (int k = 0; k < G; ++k) {
    _mm256_storeu_ps(outLeft + k * g,
                     finishEight(dry, loadEight(left + k * g - kDryDelay), wet, sumLeft[k]));
    _mm256_storeu_ps(outRight + k * g,
                     finishEight(dry, loadEight(right + k * g - kDryDelay), wet, sumRight[k]));
  }
}

// `count` samples from `p` widened to double at `wide`, eight at a time,
// the last few through a masked load that reads nothing past the end.
CROSSFEED_AVX512 inline void widenSamples(const float* p, double* wide, int32_t count) {
  int32_t i = 0;
  for (; i + 8 <= count; i += 8) _mm512_storeu_pd(wide + i, loadEight(p + i));
  if (i < count) {
    const __mmask8 lanes = static_cast<__mmask8>((1u << (count - i)) - 1u);
    _mm512_mask_storeu_pd(wide + i, lanes, widenEight(_mm256_maskz_loadu_ps(lanes, p + i)));
  }
}
#endif

// Eight frames at `left`, `right`, one group on its own.
CROSSFEED_AVX512 inline void eightFramesAvx512(const float* left, const float* right,
                                               float* outLeft, float* outRight, __m512d dry,
                                               __m512d wet) {
  __m512d sumLeft = _mm512_setzero_pd();
  __m512d sumRight = _mm512_setzero_pd();
  for (int32_t j = 0; j < kTapCount; ++j) {
    const __m512d wl = loadEight(left - j);
    const __m512d wr = loadEight(right - j);
    sumLeft = addTapAvx512(sumLeft, j, wl, wr);
    sumRight = addTapAvx512(sumRight, j, wr, wl);
  }
  _mm256_storeu_ps(outLeft, finishEight(dry, loadEight(left - kDryDelay), wet, sumLeft));
  _mm256_storeu_ps(outRight, finishEight(dry, loadEight(right - kDryDelay), wet, sumRight));
}

// 2 to 7 frames at `left`, `right`: one group of eight whose lanes from
// `frames` on are masked off. Masked lanes read nothing (the loads cannot
// fault) and store nothing; the others compute the sums of a full group.
CROSSFEED_AVX512 inline __m512d loadEightMasked(__mmask8 lanes, const float* p) {
  return widenEight(_mm256_maskz_loadu_ps(lanes, p));
}

CROSSFEED_AVX512 inline void maskedFramesAvx512(const float* left, const float* right,
                                                float* outLeft, float* outRight, int32_t frames,
                                                __m512d dry, __m512d wet) {
  const __mmask8 lanes = static_cast<__mmask8>((1u << frames) - 1u);
  __m512d sumLeft = _mm512_setzero_pd();
  __m512d sumRight = _mm512_setzero_pd();
  for (int32_t j = 0; j < kTapCount; ++j) {
    const __m512d wl = loadEightMasked(lanes, left - j);
    const __m512d wr = loadEightMasked(lanes, right - j);
    sumLeft = addTapAvx512(sumLeft, j, wl, wr);
    sumRight = addTapAvx512(sumRight, j, wr, wl);
  }
  _mm256_mask_storeu_ps(outLeft, lanes,
                        finishEight(dry, loadEightMasked(lanes, left - kDryDelay), wet, sumLeft));
  _mm256_mask_storeu_ps(outRight, lanes,
                        finishEight(dry, loadEightMasked(lanes, right - kDryDelay), wet, sumRight));
}

CROSSFEED_ALIGN_STACK CROSSFEED_AVX512 void computeFramesAvx512(const float* left,
                                                                const float* right, float* outLeft,
                                                                float* outRight, int32_t count,
                                                                float dryGain, float wetGain) {
  constexpr int32_t g = 8;
  const __m512d dry = _mm512_set1_pd(dryGain);
  const __m512d wet = _mm512_set1_pd(wetGain);
  int32_t n = 0;
#if defined(__x86_64__)
  // Four groups to a pass, from chunks of up to eight passes widened on the
  // stack (about 5 KB): the sums fill eight of the 32 registers.
  constexpr int32_t kPass = 4 * g;
  constexpr int32_t kChunk = 8 * kPass;
  constexpr int32_t kHistory = kTapCount - 1;
  alignas(64) double wideLeft[kHistory + kChunk];
  alignas(64) double wideRight[kHistory + kChunk];
  while (count - n >= kPass) {
    const int32_t whole = (count - n) / kPass * kPass;
    const int32_t frames = whole < kChunk ? whole : kChunk;
    widenSamples(left + n - kHistory, wideLeft, kHistory + frames);
    widenSamples(right + n - kHistory, wideRight, kHistory + frames);
    for (int32_t m = 0; m < frames; m += kPass) {
      widePassAvx512<4>(wideLeft + kHistory + m, wideRight + kHistory + m, left + n + m,
                        right + n + m, outLeft + n + m, outRight + n + m, dry, wet);
    }
    n += frames;
  }
  for (; n + 3 * g <= count; n += 3 * g) {
    threeGroupPassAvx512(left + n, right + n, outLeft + n, outRight + n, dry, wet);
  }
#endif
  for (; n + 2 * g <= count; n += 2 * g) {
    __m512d lowLeft = _mm512_setzero_pd();
    __m512d lowRight = _mm512_setzero_pd();
    __m512d highLeft = _mm512_setzero_pd();
    __m512d highRight = _mm512_setzero_pd();
    const float* l = left + n + g;
    const float* r = right + n + g;
    for (int32_t i = 0; i < g; ++i) {
      const __m512d wl = loadEight(l - i);
      const __m512d wr = loadEight(r - i);
      highLeft = addTapAvx512(highLeft, i, wl, wr);
      highRight = addTapAvx512(highRight, i, wr, wl);
    }
    sharedWindowsAvx512(l, r, highLeft, highRight, lowLeft, lowRight);
    for (int32_t i = kTapCount; i < kTapCount + g; ++i) {
      const __m512d wl = loadEight(l - i);
      const __m512d wr = loadEight(r - i);
      lowLeft = addTapAvx512(lowLeft, i - g, wl, wr);
      lowRight = addTapAvx512(lowRight, i - g, wr, wl);
    }
    _mm256_storeu_ps(outLeft + n, finishEight(dry, loadEight(left + n - kDryDelay), wet, lowLeft));
    _mm256_storeu_ps(outLeft + n + g,
                     finishEight(dry, loadEight(left + n + g - kDryDelay), wet, highLeft));
    _mm256_storeu_ps(outRight + n, finishEight(dry, loadEight(right + n - kDryDelay), wet, lowRight));
    _mm256_storeu_ps(outRight + n + g,
                     finishEight(dry, loadEight(right + n + g - kDryDelay), wet, highRight));
  }
  if (n + g <= count) {
    eightFramesAvx512(left + n, right + n, outLeft + n, outRight + n, dry, wet);
    n += g;
  }
  if (count - n == 1) {
    oneFrame(left + n, right + n, outLeft + n, outRight + n, dryGain, wetGain);
  } else if (n < count) {
    maskedFramesAvx512(left + n, right + n, outLeft + n, outRight + n, count - n, dry, wet);
  }
}

// The input copy with sixteen samples to a register: the same samples as
// the portable copy (a sample that is not finite as +0.0) and the same
// answer (some sample at least `large` or infinite; NaN is not large).
CROSSFEED_ALIGN_STACK CROSSFEED_AVX512 bool copyFiniteAvx512(const float* source,
                                                             float* destination, int32_t count,
                                                             float large) {
  if (source == nullptr) return copyFinitePortable(source, destination, count, large);
  const __m512i magnitudeBits = _mm512_set1_epi32(0x7fffffff);
  const __m512 largest = _mm512_set1_ps(3.40282347e38f);
  const __m512 threshold = _mm512_set1_ps(large);
  __mmask16 found = 0;
  int32_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m512 x = _mm512_loadu_ps(source + i);
    const __m512 magnitude =
        _mm512_castsi512_ps(_mm512_and_epi32(_mm512_castps_si512(x), magnitudeBits));
    _mm512_storeu_ps(destination + i,
                     _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(magnitude, largest, _CMP_LE_OQ), x));
    found |= _mm512_cmp_ps_mask(magnitude, threshold, _CMP_GE_OQ);
  }
  // The last few through the portable copy: for a call of a frame or two
  // that costs less than the masked instructions.
  if (i < count) found |= copyFinitePortable(source + i, destination + i, count - i, large) ? 1 : 0;
  return found != 0;
}

bool processorHasAvx512() { return vectorunit::hasAvx512(); }

bool processorHasAvx2Fma() { return vectorunit::hasAvx2Fma(); }

}  // namespace

FrameKernel sse2Kernel() { return computeFramesSse2; }

FrameKernel avx2FmaKernel() { return processorHasAvx2Fma() ? computeFramesAvx2Fma : nullptr; }

FrameKernel avx512Kernel() { return processorHasAvx512() ? computeFramesAvx512 : nullptr; }

InputCopy avx512InputCopy() { return processorHasAvx512() ? copyFiniteAvx512 : nullptr; }

#else

FrameKernel sse2Kernel() { return nullptr; }
FrameKernel avx2FmaKernel() { return nullptr; }
FrameKernel avx512Kernel() { return nullptr; }
InputCopy avx512InputCopy() { return nullptr; }

#endif

}  // namespace crossfeed
