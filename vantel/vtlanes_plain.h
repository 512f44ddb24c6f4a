// Lane helpers of the plain build's lane kernels (the height fields): the operations of
// vtlanes.h that those kernels use, on four lanes of the compiler's generic vectors, which it
// maps to what the target has (SSE2 on x86-64, WebAssembly or scalar code elsewhere). No
// instruction set is named here. Each operation gives every lane what the SSE2 version gives:
// masks are all ones or all zeros, min and max return b where a lane is NaN, and conversions
// outside int32 give INT32_MIN.
//
// Everything is in an unnamed namespace, as in vtlanes.h.
#ifndef VANTEL_VTLANES_PLAIN_H
#define VANTEL_VTLANES_PLAIN_H

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {
namespace lanes {

typedef int32_t VI __attribute__((vector_size(16)));
typedef float VF __attribute__((vector_size(16)));
typedef uint32_t VU __attribute__((vector_size(16))); // wrapping integer arithmetic
const int kLanes32 = 4;

// ---- integer
inline VI zero() {
    return VI{0, 0, 0, 0};
}
inline VI ones() {
    return VI{-1, -1, -1, -1};
}
inline VI set32(int32_t v) {
    return VI{v, v, v, v};
}
inline VI iand(VI a, VI b) {
    return a & b;
}
inline VI ior(VI a, VI b) {
    return a | b;
}
// ~a & b
inline VI iandnot(VI a, VI b) {
    return ~a & b;
}
inline VI add32(VI a, VI b) {
    return (VI)((VU)a + (VU)b);
}
inline VI sub32(VI a, VI b) {
    return (VI)((VU)a - (VU)b);
}
// m ? a : b, bit by bit.
inline VI select8(VI m, VI a, VI b) {
    return (m & a) | (~m & b);
}
inline VI laneIndex() {
    return VI{0, 1, 2, 3};
}
// a > b, signed.
inline VI gt32(VI a, VI b) {
    return a > b;
}

// ---- float
inline VI fbits(VF a) {
    return (VI)a;
}
inline VF ibits(VI a) {
    return (VF)a;
}
inline VF fset(float v) {
    return VF{v, v, v, v};
}
inline VF fldu(const float* p) {
    VF v;
    memcpy(&v, p, sizeof v);
    return v;
}
inline VF fadd(VF a, VF b) {
    return a + b;
}
inline VF fsub(VF a, VF b) {
    return a - b;
}
inline VF fmul(VF a, VF b) {
    return a * b;
}
inline VF fdiv(VF a, VF b) {
    return a / b;
}
inline VF fsqrt(VF a) {
    return VF{std::sqrt(a[0]), std::sqrt(a[1]), std::sqrt(a[2]), std::sqrt(a[3])};
}
// Ordered comparisons: false in a NaN lane.
inline VF fgt(VF a, VF b) {
    return ibits(a > b);
}
inline VF fge(VF a, VF b) {
    return ibits(a >= b);
}
inline VF flt(VF a, VF b) {
    return ibits(a < b);
}
inline VF fand(VF a, VF b) {
    return ibits(fbits(a) & fbits(b));
}
inline VF fandnot(VF a, VF b) {
    return ibits(~fbits(a) & fbits(b));
}
// m ? a : b, lane by lane.
inline VF fselect(VF m, VF a, VF b) {
    return ibits((fbits(m) & fbits(a)) | (~fbits(m) & fbits(b)));
}
inline VF fmin(VF a, VF b) {
    return fselect(flt(a, b), a, b);
}
inline VF fmax(VF a, VF b) {
    return fselect(fgt(a, b), a, b);
}
inline bool fany(VF m) {
    const VI v = fbits(m);
    return (v[0] | v[1] | v[2] | v[3]) != 0;
}
// Float to int32, truncating; int32 to float.
inline VI ftrunc(VF a) {
    VI r;
    for (int k = 0; k < 4; k++) {
        const float x = a[k];
        r[k] = x > -2147483904.0f && x < 2147483648.0f ? (int32_t)x : INT32_MIN;
    }
    return r;
}
inline VF ffromi(VI a) {
    return VF{(float)a[0], (float)a[1], (float)a[2], (float)a[3]};
}

} // namespace lanes
} // namespace

#endif
