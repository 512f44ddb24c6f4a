// The instruction-set level of the vector kernels (blitters, mixer, height fields). The vector
// build carries its kernels for every level and picks one once, on first use, from the CPU;
// the environment variable VT_SIMD (none, sse2 or avx2) can ask for a lower level. The plain
// build has only the plain kernels (portable C++) and always reports none.
#ifndef VANTEL_VTSIMD_H
#define VANTEL_VTSIMD_H

#include <cstddef>

enum {
    VT_SIMD_NONE = 0, // the plain kernels
    VT_SIMD_SSE2 = 1,
    VT_SIMD_AVX2 = 2,
    VT_SIMD_LEVELS = 3
};

// The level the kernels use.
int vtSimdLevel(void);
// The highest level both this build and this CPU support.
int vtSimdBestLevel(void);
// "none", "sse2", "avx2"; null for anything else.
const char* vtSimdLevelName(int level);
// Why the level in use differs from what VT_SIMD asked for, or "" when it does not.
const char* vtSimdNote(void);

// The level for VT_SIMD's value env (null when unset) when best is the highest available:
// the level asked for when available, otherwise best, with the reason written to note.
int vtSimdChoose(const char* env, int best, char* note, size_t noteSize);

// Tests and benchmarks: use level from now on (lowered to vtSimdBestLevel()); returns the
// level used before. Not to be called while another thread draws or mixes.
int vtSimdSetLevel(int level);

#endif
