// Internal to the noise generator and its tests: the platform-independent copy of glibc's
// random()/rand() that the tables are built from.
#ifndef VANTEL_VTNOISE_INT_H
#define VANTEL_VTNOISE_INT_H

#include <cstdint>

// glibc's default generator (TYPE_3): an additive lagged Fibonacci generator over 31 words,
// r[i] = r[i - 3] + r[i - 31], started from the value by the 16807 LCG with 310 outputs
// discarded; each output is the new word shifted right by one.
struct VTGlibcRand {
    int32_t state[31];
    int front; // index of r[i - 3]
    int rear;  // index of r[i - 31]
};

// Same as srand(value) followed by rand() on glibc.
void vtGlibcSrand(VTGlibcRand* g, uint32_t value);
int32_t vtGlibcRand(VTGlibcRand* g);

#endif
