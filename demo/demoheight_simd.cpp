// The SIMD height-field renderers of the vector build, compiled once per level (see
// vantel/vtsimd_int.h): eight (AVX2) or four (SSE2) adjacent
// map elements of a row per vector, each lane marching its own ray under a mask until every
// lane has stopped. Each lane performs the float operations of the scalar renderers in
// demoheight.cpp in the same order (the build forbids contracting them into fused
// multiply-adds), so the bytes are identical; keep both files in step.
#if VT_AVX2
#include <immintrin.h>
#else
#include <emmintrin.h>
#endif

#include <cstring>

#include "demo/demoheight_int.h"
#include "vantel/vtsimd_int.h"

namespace {

#if VT_AVX2
typedef __m256 F;
typedef __m256i I;
const int kLanes = 8;
inline F fset(float v) {
    return _mm256_set1_ps(v);
}
inline F fadd(F a, F b) {
    return _mm256_add_ps(a, b);
}
inline F fsub(F a, F b) {
    return _mm256_sub_ps(a, b);
}
inline F fmul(F a, F b) {
    return _mm256_mul_ps(a, b);
}
inline F fdiv(F a, F b) {
    return _mm256_div_ps(a, b);
}
inline F fsqrt(F a) {
    return _mm256_sqrt_ps(a);
}
inline F fmin(F a, F b) {
    return _mm256_min_ps(a, b);
}
inline F fmax(F a, F b) {
    return _mm256_max_ps(a, b);
}
inline F fand(F a, F b) {
    return _mm256_and_ps(a, b);
}
inline F fandnot(F a, F b) {
    return _mm256_andnot_ps(a, b);
}
inline F fors(F a, F b) {
    return _mm256_or_ps(a, b);
}
inline F gt(F a, F b) {
    return _mm256_cmp_ps(a, b, _CMP_GT_OQ);
}
inline F ge(F a, F b) {
    return _mm256_cmp_ps(a, b, _CMP_GE_OQ);
}
inline F lt(F a, F b) {
    return _mm256_cmp_ps(a, b, _CMP_LT_OQ);
}
inline F select(F m, F a, F b) {
    return _mm256_blendv_ps(b, a, m);
}
inline bool any(F m) {
    return _mm256_movemask_ps(m) != 0;
}
inline F allLanes() {
    return _mm256_castsi256_ps(_mm256_set1_epi32(-1));
}
inline F fload(const float* p) {
    return _mm256_loadu_ps(p);
}
inline F laneX(int x0) {
    return _mm256_cvtepi32_ps(
        _mm256_add_epi32(_mm256_set1_epi32(x0), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
}
// Heights at (trunc(qx), trunc(qy)) for the lanes in m, as floats. Each byte is read from the
// aligned 4-byte word holding it: the map is a whole number of words, so no read leaves it.
inline F heightsAt(const uint8_t* heights, F qx, F qy, F m) {
    I idx =
        _mm256_add_epi32(_mm256_slli_epi32(_mm256_cvttps_epi32(qy), 8), _mm256_cvttps_epi32(qx));
    idx = _mm256_and_si256(idx, _mm256_castps_si256(m));
    I word = _mm256_i32gather_epi32((const int*)heights,
                                    _mm256_andnot_si256(_mm256_set1_epi32(3), idx), 1);
    I shift = _mm256_slli_epi32(_mm256_and_si256(idx, _mm256_set1_epi32(3)), 3);
    I h = _mm256_and_si256(_mm256_srlv_epi32(word, shift), _mm256_set1_epi32(255));
    return _mm256_cvtepi32_ps(h);
}
inline void storeBytes(uint8_t* out, F value) {
    I v = _mm256_cvttps_epi32(value);
    __m128i w = _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    _mm_storel_epi64((__m128i*)out, _mm_packus_epi16(w, w));
}
#else
typedef __m128 F;
typedef __m128i I;
const int kLanes = 4;
inline F fset(float v) {
    return _mm_set1_ps(v);
}
inline F fadd(F a, F b) {
    return _mm_add_ps(a, b);
}
inline F fsub(F a, F b) {
    return _mm_sub_ps(a, b);
}
inline F fmul(F a, F b) {
    return _mm_mul_ps(a, b);
}
inline F fdiv(F a, F b) {
    return _mm_div_ps(a, b);
}
inline F fsqrt(F a) {
    return _mm_sqrt_ps(a);
}
inline F fmin(F a, F b) {
    return _mm_min_ps(a, b);
}
inline F fmax(F a, F b) {
    return _mm_max_ps(a, b);
}
inline F fand(F a, F b) {
    return _mm_and_ps(a, b);
}
inline F fandnot(F a, F b) {
    return _mm_andnot_ps(a, b);
}
inline F fors(F a, F b) {
    return _mm_or_ps(a, b);
}
inline F gt(F a, F b) {
    return _mm_cmpgt_ps(a, b);
}
inline F ge(F a, F b) {
    return _mm_cmpge_ps(a, b);
}
inline F lt(F a, F b) {
    return _mm_cmplt_ps(a, b);
}
inline F select(F m, F a, F b) {
    return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b));
}
inline bool any(F m) {
    return _mm_movemask_ps(m) != 0;
}
inline F allLanes() {
    return _mm_castsi128_ps(_mm_set1_epi32(-1));
}
inline F fload(const float* p) {
    return _mm_loadu_ps(p);
}
inline F laneX(int x0) {
    return _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(x0), _mm_setr_epi32(0, 1, 2, 3)));
}
inline F heightsAt(const uint8_t* heights, F qx, F qy, F m) {
    I idx = _mm_add_epi32(_mm_slli_epi32(_mm_cvttps_epi32(qy), 8), _mm_cvttps_epi32(qx));
    int32_t i[4];
    _mm_storeu_si128((__m128i*)i, _mm_and_si128(idx, _mm_castps_si128(m)));
    return _mm_cvtepi32_ps(
        _mm_setr_epi32(heights[i[0]], heights[i[1]], heights[i[2]], heights[i[3]]));
}
inline void storeBytes(uint8_t* out, F value) {
    I v = _mm_cvttps_epi32(value);
    I b = _mm_packus_epi16(_mm_packs_epi32(v, v), _mm_setzero_si128());
    int32_t word = _mm_cvtsi128_si32(b);
    memcpy(out, &word, 4);
}
#endif

struct Vec3 {
    F x, y, z;
};

inline F length(const Vec3& v) {
    return fsqrt(fadd(fadd(fmul(v.x, v.x), fmul(v.y, v.y)), fmul(v.z, v.z)));
}

// vtVecNormalize per lane: multiply by 1 / L where L > 0, leave zero vectors alone.
inline void normalize(Vec3* v) {
    F len = length(*v);
    F nonZero = gt(len, fset(0.0f));
    F inv = fdiv(fset(1.0f), len);
    v->x = select(nonZero, fmul(v->x, inv), v->x);
    v->y = select(nonZero, fmul(v->y, inv), v->y);
    v->z = select(nonZero, fmul(v->z, inv), v->z);
}

// The scalar march for every lane at once; returns the step counts as floats and sets *hit.
// All lanes still marching have taken the same number of steps n, so only the stop is per
// lane. Positions advance in every lane (a stopped lane's position is never used again), which
// keeps the height gathers off the chain of loop-carried dependencies.
inline F march(const uint8_t* heights, const VTVector& light, const Vec3& v, F len, F* hit) {
    F qx = fset(light.x), qy = fset(light.y), qz = fset(light.z);
    F k = fset(0.0f);
    F active = allLanes();
    *hit = fset(0.0f);
    for (int n = 0;; n++) {
        F steps = fset((float)n);
        F inside = fand(fand(ge(qx, fset(0.0f)), ge(qy, fset(0.0f))),
                        fand(lt(qx, fset(256.0f)), lt(qy, fset(160.0f))));
        F above = gt(heightsAt(heights, qx, qy, inside), qz);
        F blocked = fand(inside, above);
        *hit = fors(*hit, fand(fand(active, blocked), gt(len, steps)));
        F goOn = fandnot(above, inside);
        k = select(fandnot(goOn, active), steps, k);
        active = fand(active, goOn);
        qx = fadd(qx, v.x);
        qy = fadd(qy, v.y);
        qz = fadd(qz, v.z);
        steps = fset((float)(n + 1));
        F inBudget = ge(len, steps);
        k = select(fandnot(inBudget, active), steps, k);
        active = fand(active, inBudget);
        if (!any(active)) return k;
    }
}

inline Vec3 sub(const Vec3& a, const VTVector& b) {
    return {fsub(a.x, fset(b.x)), fsub(a.y, fset(b.y)), fsub(a.z, fset(b.z))};
}

inline F clampToByteRange(F value) {
    return fmin(fmax(value, fset(0.0f)), fset(255.0f));
}

inline Vec3 cross(const Vec3& a, const Vec3& b) {
    return {fsub(fmul(a.y, b.z), fmul(a.z, b.y)), fsub(fmul(a.z, b.x), fmul(a.x, b.z)),
            fsub(fmul(a.x, b.y), fmul(a.y, b.x))};
}

inline F dot(const Vec3& a, const Vec3& b) {
    return fadd(fadd(fmul(a.x, b.x), fmul(a.y, b.y)), fmul(a.z, b.z));
}

} // namespace

namespace VT_SIMD_NS {

void demoSimdHeightfieldLight(uint8_t* out, const uint8_t* heights, VTVector* light) {
    const VTVector lightPos = *light;
    float slopeX[DEMO_MAP_W], slopeY[DEMO_MAP_W];
    for (int y = 0; y < DEMO_MAP_H; y++) {
        for (int x = 0; x < DEMO_MAP_W; x++) {
            slopeX[x] = (float)demoSlopeX(heights, x, y);
            slopeY[x] = (float)demoSlopeY(heights, x, y);
        }
        F py = fset((float)y);
        for (int x0 = 0; x0 < DEMO_MAP_W; x0 += kLanes) {
            Vec3 p = {laneX(x0), py, fset(lightPos.z)};
            Vec3 d = sub(p, lightPos);
            F len = length(d);
            Vec3 v = d;
            normalize(&v);
            v = {fmul(fset(0.6f), v.x), fmul(fset(0.6f), v.y), fmul(fset(0.6f), v.z)};
            F hit;
            F k = march(heights, lightPos, v, len, &hit);
            F t = select(hit, fmul(fset(0.01f), k), fmul(fset(0.02f), k));

            Vec3 a = {fset(2.0f), fset(0.0f), fload(slopeX + x0)};
            Vec3 b = {fset(0.0f), fset(2.0f), fload(slopeY + x0)};
            Vec3 n = cross(a, b);
            normalize(&n);
            normalize(&d);
            F value = fsub(fset(255.0f), fmul(fset(0.1f), fmul(len, len)));
            value = fadd(value, fmul(fset(128.0f), dot(d, n)));
            value = fadd(value, fmul(fset(1255.0f), fmul(t, t)));
            storeBytes(out + y * DEMO_MAP_W + x0, clampToByteRange(value));
        }
    }
}

void demoSimdHeightfieldShadow(uint8_t* out, const uint8_t* heights, VTVector* light) {
    light->z = 150.0f;
    const VTVector lightPos = *light;
    float own[DEMO_MAP_W];
    for (int y = 0; y < DEMO_MAP_H; y++) {
        for (int x = 0; x < DEMO_MAP_W; x++) own[x] = (float)heights[y * DEMO_MAP_W + x];
        F py = fset((float)y);
        for (int x0 = 0; x0 < DEMO_MAP_W; x0 += kLanes) {
            Vec3 p = {laneX(x0), py, fset(200.0f)};
            Vec3 d = sub(p, lightPos);
            F len = length(d);
            normalize(&d);
            F hit;
            F k = march(heights, lightPos, d, len, &hit);
            F t = select(hit, fmul(fset(0.05f), k), fmul(fset(0.001f), k));
            F value = fsub(fset(255.0f), fmul(fmul(len, len), fmul(t, t)));
            value = select(lt(value, fset(0.0f)), fset(0.0f), value);
            value = fsub(value, fload(own + x0));
            storeBytes(out + y * DEMO_MAP_W + x0, clampToByteRange(value));
        }
    }
}

const DemoHeightKernels heightKernels = {demoSimdHeightfieldLight, demoSimdHeightfieldShadow};

} // namespace VT_SIMD_NS
