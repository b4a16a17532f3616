// The arithmetic of one inner block of the crossfeed, in interchangeable
// implementations that give bit-identical samples:
//
//   SL = sum over j = 0..42, j ascending, of (direct[j]*L[n-j] + cross[j]*R[n-j])
//   SR = the same with L and R exchanged
//   outL[n] = float(dryGain*L[n-7] + wetGain*SL), outR[n] likewise,
//
// everything in double precision. The vector paths compute several frames
// side by side, one frame per lane, so every frame still adds its taps in the
// same order as the scalar loop. Products of two single-precision values are
// exact in double, so a fused multiply-add whose product is such a product
// rounds exactly like the separate multiply and add; the fast path uses FMA
// only there. No path allocates, locks or touches memory outside its ranges.
#pragma once

#include <cstdint>

namespace crossfeed {

enum class KernelPath : int32_t {
  kScalar = 0,   // the reference formula, one frame at a time
  kSse2 = 1,     // two frames per register; every 32-bit x86 target with SSE2
  kAvx2Fma = 2,  // four frames per register; chosen at run time
  kAvx512 = 3,   // eight frames per register; chosen at run time
};

// `left` and `right` point at the first input sample of the block; the 42
// samples before each are the history the taps reach back into. Writes
// `count` samples to `outLeft` and `outRight`, which must not overlap the
// inputs. [audio thread]
typedef void (*FrameKernel)(const float* left, const float* right, float* outLeft,
                            float* outRight, int32_t count, float dryGain, float wetGain);

// Copies `count` input samples into the history, each one that is not
// finite as 0.0, the ranges apart (a null source is silence); answers true
// when some sample is at least `large` in magnitude or infinite. [audio
// thread]
typedef bool (*InputCopy)(const float* source, float* destination, int32_t count, float large);

// The copy that goes with `path` (the same samples and answer on every
// path): AVX-512's own where that path runs, otherwise the portable one.
InputCopy inputCopy(KernelPath path);
bool copyFinitePortable(const float* source, float* destination, int32_t count, float large);

// The implementation of `path`, or null where it is not compiled in or the
// processor cannot run it.
FrameKernel frameKernel(KernelPath path);
bool pathSupported(KernelPath path);
// The fastest path this processor runs that is not wider than
// widestAllowedPath(). [any thread] no allocation.
KernelPath fastestPath();
// The environment variable SPATIALIZER_WIDEST_PATH, when it holds a path's
// name ("scalar", "sse2", "avx2+fma", "avx-512"), keeps new filters to that
// path or a narrower one: to compare the paths through whole modules and to
// time the path of a processor without the wider ones. Without it (or with
// another text) every path may run. Read when a filter is created.
inline constexpr char kWidestPathVariable[] = "SPATIALIZER_WIDEST_PATH";
KernelPath widestAllowedPath();
const char* pathName(KernelPath path);

void computeFramesScalar(const float* left, const float* right, float* outLeft, float* outRight,
                         int32_t count, float dryGain, float wetGain);

}  // namespace crossfeed
