// Benchmarks of kernels with a vector version. The vector program measures them at every level
// this CPU has, side by side in one run (names ending in /sse2, /avx2; bench_main.cpp prints
// the ratios at the end); the plain program measures its scalar kernels once, by the bare name.
#ifndef VT_BENCH_BENCHLEVELS_H
#define VT_BENCH_BENCHLEVELS_H

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "vantel/vtsimd.h"

template <class Fn>
std::vector<benchmark::internal::Benchmark*> registerPerLevel(const std::string& name, Fn fn) {
    std::vector<benchmark::internal::Benchmark*> out;
#if VT_VEC
    for (int level = VT_SIMD_SSE2; level <= vtSimdBestLevel(); level++) {
        std::string full = name + "/" + vtSimdLevelName(level);
        out.push_back(benchmark::RegisterBenchmark(full.c_str(), [fn, level](benchmark::State& s) {
            const int previous = vtSimdSetLevel(level);
            fn(s);
            vtSimdSetLevel(previous);
        }));
    }
#else
    out.push_back(benchmark::RegisterBenchmark(name.c_str(), fn));
#endif
    return out;
}

#endif
