// Gradient noise: the classic 2-D noise on a 256-entry lattice and its fractal sum. The tables
// are built once by vtPerlinInit and only read afterwards.
//
// Layout of each table: entries 0 to 255, repeated in 256 to 511, and entries 512 and 513
// equal to entries 0 and 1.
#ifndef VANTEL_VTNOISE_H
#define VANTEL_VTNOISE_H

#include <cstdint>

enum { VT_PERLIN_TABLE_SIZE = 514 };

extern int32_t vtPerlinPerm[VT_PERLIN_TABLE_SIZE]; // a permutation of 0 to 255
extern float vtPerlinG1[VT_PERLIN_TABLE_SIZE];     // in [-1, 1); not read by the 2-D noise
extern float vtPerlinG2[VT_PERLIN_TABLE_SIZE][2];  // unit vectors (x, y)

// Builds the tables from the draws of glibc's rand() after srand(32), whatever the
// platform's own rand() is. Call once before any noise is evaluated.
void vtPerlinInit(void);

// sum over octaves of noise2(x, y) / alpha^i, with x and y multiplied by beta after each
// octave; 0 for octaves <= 0. The first octave is sampled at (x, y) itself.
float vtPerlinNoise2D(float x, float y, float alpha, float beta, int32_t octaves);

#endif
