// Internal to the kernel families with a vector version (blitters, mixer, height fields).
//
// A vector kernel file is compiled once per level, with that level's compiler flags, and puts
// its kernels in the level's namespace (VT_SIMD_NS): vtsse2, and vtavx2 where the target has
// AVX2. Each family keeps a table of its kernels per level and calls through the entry of
// vtSimdLevel(), so the call sites never name a level. Helpers shared by a kernel file and
// other files must not be inline functions with external linkage (a copy compiled for AVX2
// could be the one the linker keeps): use static inline or an unnamed namespace.
#ifndef VANTEL_VTSIMD_INT_H
#define VANTEL_VTSIMD_INT_H

#include "vantel/vtsimd.h"

#if VT_AVX2
#define VT_SIMD_NS vtavx2
#else
#define VT_SIMD_NS vtsse2
#endif

// The entry of a per-level table for the level in use. A build without the AVX2 level never
// reports it, so its tables may repeat the SSE2 entry there.
template <class T> static inline const T& vtSimdPick(const T (&byLevel)[VT_SIMD_LEVELS]) {
    return byLevel[vtSimdLevel()];
}

#endif
