// The vector kernels' levels this machine can run, for the tests that hold each level against
// the scalar reference in one process.
#ifndef VT_TESTS_SIMDLEVELS_H
#define VT_TESTS_SIMDLEVELS_H

#include <vector>

#include "vantel/vtsimd.h"

// sse2 up to the best level of this CPU; empty in the plain build.
inline std::vector<int> vectorLevels() {
    std::vector<int> levels;
    for (int level = VT_SIMD_SSE2; level <= vtSimdBestLevel(); level++) levels.push_back(level);
    return levels;
}

// none (the plain kernels), then every vector level this machine runs; none alone in the plain
// build.
inline std::vector<int> kernelLevels() {
    std::vector<int> levels = {VT_SIMD_NONE};
    for (int level : vectorLevels()) levels.push_back(level);
    return levels;
}

// Uses a level for the life of the object.
class UseSimdLevel {
  public:
    explicit UseSimdLevel(int level) : previous(vtSimdSetLevel(level)) {}
    ~UseSimdLevel() { vtSimdSetLevel(previous); }
    UseSimdLevel(const UseSimdLevel&) = delete;
    UseSimdLevel& operator=(const UseSimdLevel&) = delete;

  private:
    int previous;
};

#endif
