// Vector math and interpolators. Every operation is plain single-precision arithmetic in the
// order written; the height-field renderers' SIMD lanes repeat the same operations, so keep
// the order of every sum and product when changing anything here.
#include "vantel/vtmath.h"

#include <cmath>

// Stores the three values without checks; with a duration of 0 both interpolators divide by zero
// and give an infinite or NaN value.
void vtLerpInit(VTLerp* lerp, float start, float end, float duration) {
    lerp->start = start;
    lerp->end = end;
    lerp->duration = duration;
}

// Neither t nor the fraction is clamped, so t outside 0 to duration extrapolates along the line.
// Example: start 10, end 20, duration 4, t 1 gives s 0.25 and 12.5.
float vtLerpLinear(const VTLerp* lerp, float t) {
    float s = t / lerp->duration;
    return lerp->start + s * (lerp->end - lerp->start);
}

float vtLerpSmooth(const VTLerp* lerp, float t) {
    float s = t / lerp->duration;
    float g = s * s * (3.0f - 2.0f * s);
    return lerp->start + g * (lerp->end - lerp->start);
}

// Returns p1 at t = 0 and p2 at t = 1. At t = 1 the p0, p1 and p3 terms cancel, leaving 0.5 × 2 ×
// p2.
float vtCatmullRom(float t, float p0, float p1, float p2, float p3) {
    float t2 = t * t, t3 = t2 * t;
    return 0.5f * (2.0f * p1 + t * (p2 - p0) + t2 * (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) +
                   t3 * (3.0f * p1 - p0 - 3.0f * p2 + p3));
}

void vtVecCopy(VTVector* dst, const VTVector* src) {
    *dst = *src;
}

void vtVecAdd(VTVector* a, const VTVector* b) {
    a->x = a->x + b->x;
    a->y = a->y + b->y;
    a->z = a->z + b->z;
}

void vtVecAddTo(VTVector* out, const VTVector* a, const VTVector* b) {
    out->x = a->x + b->x;
    out->y = a->y + b->y;
    out->z = a->z + b->z;
}

void vtVecSub(VTVector* a, const VTVector* b) {
    a->x = a->x - b->x;
    a->y = a->y - b->y;
    a->z = a->z - b->z;
}

void vtVecSubTo(VTVector* out, const VTVector* a, const VTVector* b) {
    out->x = a->x - b->x;
    out->y = a->y - b->y;
    out->z = a->z - b->z;
}

float vtVecLength(const VTVector* v) {
    return sqrtf(v->x * v->x + v->y * v->y + v->z * v->z);
}

// A zero-length vector is left as it is. The others are multiplied by the reciprocal, whose
// rounding can differ from dividing by the length.
void vtVecNormalize(VTVector* v) {
    float len = vtVecLength(v);
    if (len > 0.0f) {
        float inv = 1.0f / len;
        v->x = v->x * inv;
        v->y = v->y * inv;
        v->z = v->z * inv;
    }
}

void vtVecScale(VTVector* v, float k) {
    v->x = k * v->x;
    v->y = k * v->y;
    v->z = k * v->z;
}

float vtVecDot(const VTVector* a, const VTVector* b) {
    return a->x * b->x + a->y * b->y + a->z * b->z;
}

// Computes into a temporary first, so out may be the same vector as a or b.
void vtVecCross(VTVector* out, const VTVector* a, const VTVector* b) {
    VTVector r;
    r.x = a->y * b->z - a->z * b->y;
    r.y = a->z * b->x - a->x * b->z;
    r.z = a->x * b->y - a->y * b->x;
    *out = r;
}

// Treats v as a row vector times m. out must not be v, because out->x is written before v->x is
// read for y and z.
void vtVecMulMat(VTVector* out, const VTVector* v, const VTMatrix* m) {
    out->x = v->x * m->m[0][0] + v->y * m->m[1][0] + v->z * m->m[2][0];
    out->y = v->x * m->m[0][1] + v->y * m->m[1][1] + v->z * m->m[2][1];
    out->z = v->x * m->m[0][2] + v->y * m->m[1][2] + v->z * m->m[2][2];
}

// Copies each vector first, so vtVecMulMat never reads a component it has already overwritten.
void vtVecArrayMulMat(VTVector* vectors, int32_t count, const VTMatrix* m) {
    for (int32_t i = 0; i < count; i++) {
        VTVector v = vectors[i];
        vtVecMulMat(&vectors[i], &v, m);
    }
}

void vtMatIdentity(VTMatrix* m) {
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) m->m[r][c] = 0.0f;
    m->m[0][0] = m->m[1][1] = m->m[2][2] = 1.0f;
}

void vtMatTranspose(VTMatrix* out, const VTMatrix* m) {
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) out->m[r][c] = m->m[c][r];
}

// Computes a × b with a on the left into a temporary, so b may also be a.
void vtMatMul(VTMatrix* a, const VTMatrix* b) {
    VTMatrix r;
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            r.m[i][j] = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] + a->m[i][2] * b->m[2][j];
        }
    }
    *a = r;
}

void vtMatArrayMul(VTMatrix* matrices, int32_t count, const VTMatrix* b) {
    for (int32_t i = 0; i < count; i++) vtMatMul(&matrices[i], b);
}

// Takes the sines and cosines of three angles. All sines 0 and all cosines 1 give the identity
// matrix.
void vtMatRotationSinCos(VTMatrix* m, float s1, float s2, float s3, float c1, float c2, float c3) {
    m->m[0][0] = c2 * c3;
    m->m[0][1] = c2 * s3;
    m->m[0][2] = -s2;
    m->m[1][0] = s1 * s2 * c3 - c1 * s3;
    m->m[1][1] = c1 * c3 + s1 * s2 * s3;
    m->m[1][2] = s1 * c2;
    m->m[2][0] = c1 * s2 * c3 + s1 * s3;
    m->m[2][1] = c1 * s2 * s3 - s1 * c3;
    m->m[2][2] = c1 * c2;
}

void vtMatRotation(VTMatrix* m, float a1, float a2, float a3) {
    vtMatRotationSinCos(m, sinf(a1), sinf(a2), sinf(a3), cosf(a1), cosf(a2), cosf(a3));
}
