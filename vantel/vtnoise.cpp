// Gradient noise tables and evaluation. The tables come from a copy of glibc's rand() so that
// every platform (mingw's rand() differs) draws the same landscape.
#include "vantel/vtnoise.h"

#include <cmath>

#include "vantel/vtnoise_int.h"

int32_t vtPerlinPerm[VT_PERLIN_TABLE_SIZE];
float vtPerlinG1[VT_PERLIN_TABLE_SIZE];
float vtPerlinG2[VT_PERLIN_TABLE_SIZE][2];

// A seed of 0 becomes 1. The 31 words come from the 16807 generator, and then 310 outputs are
// discarded before the first vtGlibcRand result is used.
void vtGlibcSrand(VTGlibcRand* g, uint32_t value) {
    if (value == 0) value = 1;
    int32_t word = (int32_t)value;
    g->state[0] = word;
    for (int i = 1; i < 31; i++) {
        // 16807 * word mod (2^31 - 1) without overflowing 31 bits (Schrage's method).
        int64_t hi = word / 127773;
        int64_t lo = word % 127773;
        word = (int32_t)(16807 * lo - 2836 * hi);
        if (word < 0) word += 2147483647;
        g->state[i] = word;
    }
    g->front = 3;
    g->rear = 0;
    for (int i = 0; i < 310; i++) vtGlibcRand(g);
}

int32_t vtGlibcRand(VTGlibcRand* g) {
    // The addition is unsigned, so it wraps instead of overflowing as a signed value. Dropping the
    // low bit gives a result from 0 to 2^31 - 1.
    uint32_t v = (uint32_t)g->state[g->front] + (uint32_t)g->state[g->rear];
    g->state[g->front] = (int32_t)v;
    g->front = g->front == 30 ? 0 : g->front + 1;
    g->rear = g->rear == 30 ? 0 : g->rear + 1;
    return (int32_t)(v >> 1);
}

static float drawUnit(VTGlibcRand* g) {
    // Takes an integer from -256 to 255 and divides it by 256, giving a value in [-1, 255/256].
    return (float)(vtGlibcRand(g) % 512 - 256) / 256.0f;
}

void vtPerlinInit(void) {
    VTGlibcRand g;
    vtGlibcSrand(&g, 32);
    // Each index draws G1 and then the two G2 components, in that order. Changing the order
    // changes every table.
    for (int i = 0; i < 256; i++) {
        vtPerlinPerm[i] = i;
        vtPerlinG1[i] = drawUnit(&g);
        vtPerlinG2[i][0] = drawUnit(&g);
        vtPerlinG2[i][1] = drawUnit(&g);
        // glibc's sequence after srand(32) never gives (0, 0) here.
        float len =
            sqrtf(vtPerlinG2[i][0] * vtPerlinG2[i][0] + vtPerlinG2[i][1] * vtPerlinG2[i][1]);
        vtPerlinG2[i][0] = vtPerlinG2[i][0] / len;
        vtPerlinG2[i][1] = vtPerlinG2[i][1] / len;
    }
    for (int i = 255; i > 0; i--) {
        int j = vtGlibcRand(&g) % 256;
        int32_t t = vtPerlinPerm[i];
        vtPerlinPerm[i] = vtPerlinPerm[j];
        vtPerlinPerm[j] = t;
    }
    // Entries 256 to 513 repeat entries 0 to 257. Because the loop runs upward, 512 and 513 copy
    // 256 and 257, which were already set to entries 0 and 1.
    for (int i = 0; i < 258; i++) {
        vtPerlinPerm[256 + i] = vtPerlinPerm[i];
        vtPerlinG1[256 + i] = vtPerlinG1[i];
        vtPerlinG2[256 + i][0] = vtPerlinG2[i][0];
        vtPerlinG2[256 + i][1] = vtPerlinG2[i][1];
    }
}

// Lattice cell and the offsets within it along one axis.
struct Axis {
    int b0, b1;
    float r0, r1;
};

static Axis setupAxis(float v) {
    // The offset keeps any input above -4096 positive, so truncating to int acts as floor. For v =
    // 1.25 this gives t = 4097.25, it = 4097, b0 = 1, b1 = 2, r0 = 0.25 and r1 = -0.75.
    float t = v + 4096.0f;
    int it = (int)t;
    Axis a;
    a.b0 = it & 255;
    a.b1 = (a.b0 + 1) & 255;
    a.r0 = t - (float)it;
    a.r1 = a.r0 - 1.0f;
    return a;
}

static float gradDot(int b, float rx, float ry) {
    return vtPerlinG2[b][0] * rx + vtPerlinG2[b][1] * ry;
}

static float noise2(float x, float y) {
    Axis ax = setupAxis(x), ay = setupAxis(y);
    // i, j and the b values are each at most 255, so i + b0 can reach 510 and needs the repeated
    // half of the table.
    int i = vtPerlinPerm[ax.b0], j = vtPerlinPerm[ax.b1];
    int b00 = vtPerlinPerm[i + ay.b0], b10 = vtPerlinPerm[j + ay.b0];
    int b01 = vtPerlinPerm[i + ay.b1], b11 = vtPerlinPerm[j + ay.b1];
    // The weights are the smoothstep 3r^2 - 2r^3 of the offsets. The corner dot products are
    // blended along x on both rows, and then along y.
    float sx = ax.r0 * ax.r0 * (3.0f - 2.0f * ax.r0);
    float sy = ay.r0 * ay.r0 * (3.0f - 2.0f * ay.r0);
    float u = gradDot(b00, ax.r0, ay.r0), v = gradDot(b10, ax.r1, ay.r0);
    float a = u + sx * (v - u);
    u = gradDot(b01, ax.r0, ay.r1);
    v = gradDot(b11, ax.r1, ay.r1);
    float b = u + sx * (v - u);
    return a + sy * (b - a);
}

float vtPerlinNoise2D(float x, float y, float alpha, float beta, int32_t octaves) {
    float sum = 0.0f, scale = 1.0f;
    for (int32_t i = 0; i < octaves; i++) {
        // Octave i is divided by alpha^i and sampled at the coordinates times beta^i. With alpha =
        // beta = 2 and three octaves the sum is noise(x, y) + noise(2x, 2y) / 2 + noise(4x, 4y) /
        // 4.
        sum = sum + noise2(x, y) / scale;
        scale = scale * alpha;
        x = x * beta;
        y = y * beta;
    }
    return sum;
}
