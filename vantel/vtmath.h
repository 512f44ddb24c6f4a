// Single-precision vector math and time interpolators: three-component vectors, 3 x 3
// row-major matrices, linear and smoothstep interpolators, and the Catmull-Rom spline.
// Everything works on caller-owned records and allocates nothing. The renderers depend on the
// exact float operations here (for example normalising multiplies by 1 / L), so the vector
// build repeats them lane by lane.
#ifndef VANTEL_VTMATH_H
#define VANTEL_VTMATH_H

#include <cstdint>

struct VTVector {
    float x, y, z;
};

// m[r][c] is element r * 3 + c.
struct VTMatrix {
    float m[3][3];
};

// A value moving from start to end over duration (in the caller's time unit).
struct VTLerp {
    float start, end, duration;
};

void vtLerpInit(VTLerp* lerp, float start, float end, float duration);
// start + (t / duration) * (end - start); t is not clamped.
float vtLerpLinear(const VTLerp* lerp, float t);
// start + g * (end - start) with s = t / duration, g = s * s * (3 - 2 * s); t is not clamped.
float vtLerpSmooth(const VTLerp* lerp, float t);
// The Catmull-Rom spline between p1 (t = 0) and p2 (t = 1).
float vtCatmullRom(float t, float p0, float p1, float p2, float p3);

void vtVecCopy(VTVector* dst, const VTVector* src);
void vtVecAdd(VTVector* a, const VTVector* b);
void vtVecAddTo(VTVector* out, const VTVector* a, const VTVector* b);
void vtVecSub(VTVector* a, const VTVector* b);
void vtVecSubTo(VTVector* out, const VTVector* a, const VTVector* b);
float vtVecLength(const VTVector* v);
// Multiplies each component by 1 / length; a zero vector stays as it is.
void vtVecNormalize(VTVector* v);
void vtVecScale(VTVector* v, float k);
float vtVecDot(const VTVector* a, const VTVector* b);
// out = a x b; out may be a or b.
void vtVecCross(VTVector* out, const VTVector* a, const VTVector* b);

// out = v * m (row vector times matrix); out must not be v.
void vtVecMulMat(VTVector* out, const VTVector* v, const VTMatrix* m);
// Each of the count vectors becomes v * m in place; nothing for count <= 0.
void vtVecArrayMulMat(VTVector* vectors, int32_t count, const VTMatrix* m);
void vtMatIdentity(VTMatrix* m);
// out must not be m.
void vtMatTranspose(VTMatrix* out, const VTMatrix* m);
// a = a * b; b may be a.
void vtMatMul(VTMatrix* a, const VTMatrix* b);
// Each of the count matrices becomes itself * b.
void vtMatArrayMul(VTMatrix* matrices, int32_t count, const VTMatrix* b);
// The rotation matrix from the sines and cosines of three angles.
void vtMatRotationSinCos(VTMatrix* m, float s1, float s2, float s3, float c1, float c2, float c3);
// The same from the angles (radians).
void vtMatRotation(VTMatrix* m, float a1, float a2, float a3);

#endif
