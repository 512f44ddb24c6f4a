// The choice of the kernels' level: once, on first use, from the CPU and VT_SIMD.
#include "vantel/vtsimd.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* const kNames[VT_SIMD_LEVELS] = {"none", "sse2", "avx2"};

// The highest level this build carries kernels for.
int builtLevel() {
#if !VT_VEC
    return VT_SIMD_NONE;
#elif VT_SIMD_HAVE_AVX2
    return VT_SIMD_AVX2;
#else
    return VT_SIMD_SSE2;
#endif
}

int cpuLevel() {
#if defined(__x86_64__) || defined(__i386__)
    // Also checks that the system saves the AVX registers (XGETBV), not only CPUID.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return VT_SIMD_AVX2;
    if (__builtin_cpu_supports("sse2")) return VT_SIMD_SSE2;
    return VT_SIMD_NONE;
#else
    // Other targets build the SSE2 kernels only when their compiler can run them.
    return VT_SIMD_SSE2;
#endif
}

struct Choice {
    int best;
    int level;
    char note[160];
};

// Made once, thread-safely: the audio thread may be the first to ask.
const Choice& initialChoice() {
    static const Choice c = [] {
        Choice r;
        r.best = cpuLevel() < builtLevel() ? cpuLevel() : builtLevel();
        r.level = vtSimdChoose(getenv("VT_SIMD"), r.best, r.note, sizeof r.note);
        return r;
    }();
    return c;
}

std::atomic<int> forcedLevel{-1};

} // namespace

const char* vtSimdLevelName(int level) {
    return level >= 0 && level < VT_SIMD_LEVELS ? kNames[level] : nullptr;
}

int vtSimdChoose(const char* env, int best, char* note, size_t noteSize) {
    if (noteSize > 0) note[0] = '\0';
    if (env == nullptr || env[0] == '\0') return best;
    for (int level = 0; level < VT_SIMD_LEVELS; level++) {
        if (strcmp(env, kNames[level]) != 0) continue;
        if (level <= best) return level;
        snprintf(note, noteSize, "VT_SIMD=%s: not available here, using %s", env, kNames[best]);
        return best;
    }
    snprintf(note, noteSize, "VT_SIMD=%.40s: not one of none, sse2, avx2; using %s", env,
             kNames[best]);
    return best;
}

int vtSimdBestLevel(void) {
    return initialChoice().best;
}

int vtSimdLevel(void) {
    int forced = forcedLevel.load(std::memory_order_relaxed);
    return forced >= 0 ? forced : initialChoice().level;
}

const char* vtSimdNote(void) {
    return initialChoice().note;
}

int vtSimdSetLevel(int level) {
    int previous = vtSimdLevel();
    if (level > vtSimdBestLevel()) level = vtSimdBestLevel();
    if (level < VT_SIMD_NONE) level = VT_SIMD_NONE;
    forcedLevel.store(level, std::memory_order_relaxed);
    return previous;
}
