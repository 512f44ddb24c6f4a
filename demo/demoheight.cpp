// Noise map, grey palette and the scalar height-field renderers. The scalar renderers are the
// reference: the SIMD renderers of demoheight_simd.cpp repeat exactly these float operations
// in this order, one map element per lane, so both builds draw the same bytes.
#include "demo/demoheight.h"

#include "demo/demoheight_int.h"
#include "vantel/vtnoise.h"
#include "vantel/vtsimd_int.h"

void demoRenderNoise(uint8_t* buffer, float beta, float scale) {
    for (int y = 0; y < DEMO_MAP_H; y++) {
        for (int x = 0; x < DEMO_MAP_W; x++) {
            float v = vtPerlinNoise2D((float)x, (float)y, 1.1f, beta, 2) + 0.4f;
            if (v < 0.0f) v = 0.0f;
            if (v > 1.0f) v = 1.0f;
            buffer[y * DEMO_MAP_W + x] = (uint8_t)(int)(scale * v);
        }
    }
}

void demoSetGreyPalette(SDL_Surface* surface) {
    SDL_Color grey[256];
    for (int i = 0; i < 256; i++) {
        grey[i].r = grey[i].g = grey[i].b = (Uint8)i;
        grey[i].unused = 0;
    }
    SDL_SetColors(surface, grey, 0, 256);
}

// Marches from the light q by v until the ray leaves the map, meets terrain higher than
// itself, or has taken more than len steps. Returns the step count; *hit tells whether the
// terrain stopped it within the budget. Written so that a NaN position counts as outside.
static int march(const uint8_t* heights, VTVector q, const VTVector* v, float len, bool* hit) {
    int k = 0;
    for (;;) {
        if (!(q.x >= 0.0f && q.y >= 0.0f && q.x < 256.0f && q.y < 160.0f)) {
            *hit = false;
            return k;
        }
        int h = heights[(int)q.y * DEMO_MAP_W + (int)q.x];
        if ((float)h > q.z) {
            *hit = len > (float)k;
            return k;
        }
        vtVecAdd(&q, v);
        k++;
        if (!(len >= (float)k)) {
            *hit = false;
            return k;
        }
    }
}

static uint8_t toByte(float value) {
    if (value < 0.0f) return 0;
    if (value > 255.0f) return 255;
    return (uint8_t)(int)value;
}

void demoRefHeightfieldLight(uint8_t* out, const uint8_t* heights, VTVector* light) {
    const VTVector lightPos = *light;
    for (int y = 0; y < DEMO_MAP_H; y++) {
        for (int x = 0; x < DEMO_MAP_W; x++) {
            VTVector p = {(float)x, (float)y, lightPos.z};
            VTVector d, v;
            vtVecSubTo(&d, &p, &lightPos);
            float len = vtVecLength(&d);
            vtVecCopy(&v, &d);
            vtVecNormalize(&v);
            vtVecScale(&v, 0.6f);
            bool hit;
            int k = march(heights, lightPos, &v, len, &hit);
            float t = hit ? 0.01f * (float)k : 0.02f * (float)k;

            VTVector a = {2.0f, 0.0f, (float)demoSlopeX(heights, x, y)};
            VTVector b = {0.0f, 2.0f, (float)demoSlopeY(heights, x, y)};
            VTVector n;
            vtVecCross(&n, &a, &b);
            vtVecNormalize(&n);
            vtVecNormalize(&d);
            float value =
                255.0f - 0.1f * (len * len) + 128.0f * vtVecDot(&d, &n) + 1255.0f * (t * t);
            out[y * DEMO_MAP_W + x] = toByte(value);
        }
    }
}

void demoRefHeightfieldShadow(uint8_t* out, const uint8_t* heights, VTVector* light) {
    light->z = 150.0f;
    const VTVector lightPos = *light;
    for (int y = 0; y < DEMO_MAP_H; y++) {
        for (int x = 0; x < DEMO_MAP_W; x++) {
            VTVector p = {(float)x, (float)y, 200.0f};
            VTVector d;
            vtVecSubTo(&d, &p, &lightPos);
            float len = vtVecLength(&d);
            vtVecNormalize(&d);
            bool hit;
            int k = march(heights, lightPos, &d, len, &hit);
            float t = hit ? 0.05f * (float)k : 0.001f * (float)k;
            float value = 255.0f - (len * len) * (t * t);
            if (value < 0.0f) value = 0.0f;
            value = value - (float)heights[y * DEMO_MAP_W + x];
            out[y * DEMO_MAP_W + x] = toByte(value);
        }
    }
}

#if VT_VEC
static const DemoHeightKernels refHeightKernels = {demoRefHeightfieldLight,
                                                   demoRefHeightfieldShadow};
#if VT_SIMD_HAVE_AVX2
static const DemoHeightKernels* const kHeightKernels[VT_SIMD_LEVELS] = {
    &refHeightKernels, &vtsse2::heightKernels, &vtavx2::heightKernels};
#else
static const DemoHeightKernels* const kHeightKernels[VT_SIMD_LEVELS] = {
    &refHeightKernels, &vtsse2::heightKernels, &vtsse2::heightKernels};
#endif
#endif

void demoHeightfieldLight(uint8_t* out, const uint8_t* heights, VTVector* light) {
#if VT_VEC
    vtSimdPick(kHeightKernels)->light(out, heights, light);
#else
    demoRefHeightfieldLight(out, heights, light);
#endif
}

void demoHeightfieldShadow(uint8_t* out, const uint8_t* heights, VTVector* light) {
#if VT_VEC
    vtSimdPick(kHeightKernels)->shadow(out, heights, light);
#else
    demoRefHeightfieldShadow(out, heights, light);
#endif
}
