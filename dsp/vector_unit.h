// What the kernels' vector paths share about the x86 vector unit: its
// flush-to-zero mode for the length of a call, the stack realignment of a
// path that spills vector registers, and which instruction sets the
// processor offers.
//
// Threads: FlushToZero changes the calling thread's floating-point control
// register and gives it back; [audio thread], no allocation. The feature
// queries are plain functions, [any thread], idempotent and cheap.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vectorunit {

// While it is engaged, results of the vector unit that would be subnormal
// are written as zeros (of their sign) by the processor itself, at no cost
// per sample. Normal results, and the reading of subnormal inputs (they are
// not taken as zero), are unchanged. The thread's setting is back when it
// goes. Engaged from the start (`now`) or from resume() on, and at most once
// either way; without SSE2 it does nothing.
class FlushToZero {
 public:
#if defined(__SSE2__)
  explicit FlushToZero(bool now) : saved(0), active(false) {
    if (now) resume();
  }
  ~FlushToZero() {
    if (active) _mm_setcsr(saved);
  }
  void resume() {
    if (active) return;
    saved = _mm_getcsr();
    _mm_setcsr(saved | kFlushBit);
    active = true;
  }

 private:
  static constexpr unsigned kFlushBit = 0x8000u;
  unsigned saved;
  bool active;

 public:
#else
  explicit FlushToZero(bool) {}
  void resume() {}
#endif
  FlushToZero(const FlushToZero&) = delete;
  FlushToZero& operator=(const FlushToZero&) = delete;
};

}  // namespace vectorunit

#if defined(__i386__) || defined(__x86_64__)

// Host threads on 32-bit Windows may enter with a 4-byte aligned stack; a
// vector path marked with this realigns it so that spilled registers are
// safe.
#if defined(__i386__)
#define VECTOR_UNIT_ALIGN_STACK __attribute__((force_align_arg_pointer))
#else
#define VECTOR_UNIT_ALIGN_STACK
#endif

namespace vectorunit {

// Each reads the processor's feature bits, and whether the system saves the
// wider registers.
inline bool hasAvx() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx");
}
inline bool hasAvx2Fma() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}
inline bool hasAvx512() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
}

}  // namespace vectorunit

#endif
