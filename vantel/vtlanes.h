// Lane helpers of the vector kernels (blitters, mixer, height fields): one name per operation,
// for the level the including file is compiled for (VT_AVX2 set: 256-bit vectors, otherwise
// 128-bit SSE2, which the web build translates to WebAssembly SIMD). Only operations that read
// the same at both levels live here; a kernel's own tricks stay in its file.
//
// Everything is in an unnamed namespace: each level's object must keep its own copy (see
// vtsimd_int.h).
#ifndef VANTEL_VTLANES_H
#define VANTEL_VTLANES_H

#if VT_AVX2
#include <immintrin.h>
#else
#include <emmintrin.h>
#endif

#include <cstdint>

namespace {
namespace lanes {

#if VT_AVX2
typedef __m256i VI; // integer lanes
typedef __m256 VF;  // float lanes
const int kLanes32 = 8;

// ---- integer
inline VI ldu(const void* p) {
    return _mm256_loadu_si256((const __m256i*)p);
}
inline void stu(void* p, VI v) {
    _mm256_storeu_si256((__m256i*)p, v);
}
inline VI lda(const void* p) {
    return _mm256_load_si256((const __m256i*)p);
}
inline void sta(void* p, VI v) {
    _mm256_store_si256((__m256i*)p, v);
}
inline VI zero() {
    return _mm256_setzero_si256();
}
inline VI ones() {
    return _mm256_set1_epi32(-1);
}
inline VI set32(int32_t v) {
    return _mm256_set1_epi32(v);
}
inline VI set16(int16_t v) {
    return _mm256_set1_epi16(v);
}
inline VI iand(VI a, VI b) {
    return _mm256_and_si256(a, b);
}
inline VI ior(VI a, VI b) {
    return _mm256_or_si256(a, b);
}
// ~a & b
inline VI iandnot(VI a, VI b) {
    return _mm256_andnot_si256(a, b);
}
inline VI add16(VI a, VI b) {
    return _mm256_add_epi16(a, b);
}
inline VI sub16(VI a, VI b) {
    return _mm256_sub_epi16(a, b);
}
// Low 16 bits of each 16-bit product.
inline VI mullo16(VI a, VI b) {
    return _mm256_mullo_epi16(a, b);
}
// Pairs of 16-bit products summed into 32-bit lanes.
inline VI madd16(VI a, VI b) {
    return _mm256_madd_epi16(a, b);
}
inline VI addsu8(VI a, VI b) {
    return _mm256_adds_epu8(a, b);
}
inline VI eq8(VI a, VI b) {
    return _mm256_cmpeq_epi8(a, b);
}
inline VI add32(VI a, VI b) {
    return _mm256_add_epi32(a, b);
}
inline VI sub32(VI a, VI b) {
    return _mm256_sub_epi32(a, b);
}
inline VI slli16(VI a, int n) {
    return _mm256_slli_epi16(a, n);
}
inline VI srli16(VI a, int n) {
    return _mm256_srli_epi16(a, n);
}
inline VI slli32(VI a, int n) {
    return _mm256_slli_epi32(a, n);
}
inline VI srli32(VI a, int n) {
    return _mm256_srli_epi32(a, n);
}
inline VI srai32(VI a, int n) {
    return _mm256_srai_epi32(a, n);
}
// m ? a : b, byte by byte (m's bytes are all ones or all zeros).
inline VI select8(VI m, VI a, VI b) {
    return _mm256_blendv_epi8(b, a, m);
}
// 0, 1, 2, ... in the 32-bit lanes.
inline VI laneIndex() {
    return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
}

// ---- float
inline VF fset(float v) {
    return _mm256_set1_ps(v);
}
inline VF fldu(const float* p) {
    return _mm256_loadu_ps(p);
}
inline VF fadd(VF a, VF b) {
    return _mm256_add_ps(a, b);
}
inline VF fsub(VF a, VF b) {
    return _mm256_sub_ps(a, b);
}
inline VF fmul(VF a, VF b) {
    return _mm256_mul_ps(a, b);
}
inline VF fdiv(VF a, VF b) {
    return _mm256_div_ps(a, b);
}
inline VF fsqrt(VF a) {
    return _mm256_sqrt_ps(a);
}
inline VF fmin(VF a, VF b) {
    return _mm256_min_ps(a, b);
}
inline VF fmax(VF a, VF b) {
    return _mm256_max_ps(a, b);
}
inline VF fand(VF a, VF b) {
    return _mm256_and_ps(a, b);
}
// ~a & b
inline VF fandnot(VF a, VF b) {
    return _mm256_andnot_ps(a, b);
}
inline VF ffor(VF a, VF b) {
    return _mm256_or_ps(a, b);
}
inline VF fgt(VF a, VF b) {
    return _mm256_cmp_ps(a, b, _CMP_GT_OQ);
}
inline VF fge(VF a, VF b) {
    return _mm256_cmp_ps(a, b, _CMP_GE_OQ);
}
inline VF flt(VF a, VF b) {
    return _mm256_cmp_ps(a, b, _CMP_LT_OQ);
}
// m ? a : b, lane by lane.
inline VF fselect(VF m, VF a, VF b) {
    return _mm256_blendv_ps(b, a, m);
}
inline bool fany(VF m) {
    return _mm256_movemask_ps(m) != 0;
}
inline VF fallLanes() {
    return _mm256_castsi256_ps(ones());
}
// Float to int32, truncating; int32 to float.
inline VI ftrunc(VF a) {
    return _mm256_cvttps_epi32(a);
}
inline VF ffromi(VI a) {
    return _mm256_cvtepi32_ps(a);
}
inline VI fbits(VF a) {
    return _mm256_castps_si256(a);
}
inline VF ibits(VI a) {
    return _mm256_castsi256_ps(a);
}

// ---- blitters
// Byte by byte, modulo 256.
inline VI add8(VI a, VI b) {
    return _mm256_add_epi8(a, b);
}

// ---- height fields
// a > b, signed 32-bit lanes.
inline VI gt32(VI a, VI b) {
    return _mm256_cmpgt_epi32(a, b);
}

#else
typedef __m128i VI;
typedef __m128 VF;
const int kLanes32 = 4;

// ---- integer
inline VI ldu(const void* p) {
    return _mm_loadu_si128((const __m128i*)p);
}
inline void stu(void* p, VI v) {
    _mm_storeu_si128((__m128i*)p, v);
}
inline VI lda(const void* p) {
    return _mm_load_si128((const __m128i*)p);
}
inline void sta(void* p, VI v) {
    _mm_store_si128((__m128i*)p, v);
}
inline VI zero() {
    return _mm_setzero_si128();
}
inline VI ones() {
    return _mm_set1_epi32(-1);
}
inline VI set32(int32_t v) {
    return _mm_set1_epi32(v);
}
inline VI set16(int16_t v) {
    return _mm_set1_epi16(v);
}
inline VI iand(VI a, VI b) {
    return _mm_and_si128(a, b);
}
inline VI ior(VI a, VI b) {
    return _mm_or_si128(a, b);
}
inline VI iandnot(VI a, VI b) {
    return _mm_andnot_si128(a, b);
}
inline VI add16(VI a, VI b) {
    return _mm_add_epi16(a, b);
}
inline VI sub16(VI a, VI b) {
    return _mm_sub_epi16(a, b);
}
inline VI mullo16(VI a, VI b) {
    return _mm_mullo_epi16(a, b);
}
inline VI madd16(VI a, VI b) {
    return _mm_madd_epi16(a, b);
}
inline VI addsu8(VI a, VI b) {
    return _mm_adds_epu8(a, b);
}
inline VI eq8(VI a, VI b) {
    return _mm_cmpeq_epi8(a, b);
}
inline VI add32(VI a, VI b) {
    return _mm_add_epi32(a, b);
}
inline VI sub32(VI a, VI b) {
    return _mm_sub_epi32(a, b);
}
inline VI slli16(VI a, int n) {
    return _mm_slli_epi16(a, n);
}
inline VI srli16(VI a, int n) {
    return _mm_srli_epi16(a, n);
}
inline VI slli32(VI a, int n) {
    return _mm_slli_epi32(a, n);
}
inline VI srli32(VI a, int n) {
    return _mm_srli_epi32(a, n);
}
inline VI srai32(VI a, int n) {
    return _mm_srai_epi32(a, n);
}
// No byte blend in SSE2: and, andnot, or.
inline VI select8(VI m, VI a, VI b) {
    return ior(iand(m, a), iandnot(m, b));
}
inline VI laneIndex() {
    return _mm_setr_epi32(0, 1, 2, 3);
}

// ---- float
inline VF fset(float v) {
    return _mm_set1_ps(v);
}
inline VF fldu(const float* p) {
    return _mm_loadu_ps(p);
}
inline VF fadd(VF a, VF b) {
    return _mm_add_ps(a, b);
}
inline VF fsub(VF a, VF b) {
    return _mm_sub_ps(a, b);
}
inline VF fmul(VF a, VF b) {
    return _mm_mul_ps(a, b);
}
inline VF fdiv(VF a, VF b) {
    return _mm_div_ps(a, b);
}
inline VF fsqrt(VF a) {
    return _mm_sqrt_ps(a);
}
inline VF fmin(VF a, VF b) {
    return _mm_min_ps(a, b);
}
inline VF fmax(VF a, VF b) {
    return _mm_max_ps(a, b);
}
inline VF fand(VF a, VF b) {
    return _mm_and_ps(a, b);
}
inline VF fandnot(VF a, VF b) {
    return _mm_andnot_ps(a, b);
}
inline VF ffor(VF a, VF b) {
    return _mm_or_ps(a, b);
}
inline VF fgt(VF a, VF b) {
    return _mm_cmpgt_ps(a, b);
}
inline VF fge(VF a, VF b) {
    return _mm_cmpge_ps(a, b);
}
inline VF flt(VF a, VF b) {
    return _mm_cmplt_ps(a, b);
}
inline VF fselect(VF m, VF a, VF b) {
    return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b));
}
inline bool fany(VF m) {
    return _mm_movemask_ps(m) != 0;
}
inline VF fallLanes() {
    return _mm_castsi128_ps(ones());
}
inline VI ftrunc(VF a) {
    return _mm_cvttps_epi32(a);
}
inline VF ffromi(VI a) {
    return _mm_cvtepi32_ps(a);
}
inline VI fbits(VF a) {
    return _mm_castps_si128(a);
}
inline VF ibits(VI a) {
    return _mm_castsi128_ps(a);
}

// ---- blitters
inline VI add8(VI a, VI b) {
    return _mm_add_epi8(a, b);
}

// ---- height fields
inline VI gt32(VI a, VI b) {
    return _mm_cmpgt_epi32(a, b);
}
#endif

} // namespace lanes
} // namespace

#endif
