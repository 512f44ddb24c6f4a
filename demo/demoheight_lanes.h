// The lane height-field renderers, included once per kernel set: by demoheight_simd.cpp for
// each vector level (see vantel/vtsimd_int.h), on the lane helpers of vantel/vtlanes.h, and by
// demoheight_plain.cpp for the plain kernels, on those of vantel/vtlanes_plain.h (which it
// includes first, with VT_PLAIN_LANES set). Eight (AVX2) or four adjacent map elements of a row
// per vector, each lane marching its own ray under a mask until every lane has stopped. Each
// lane performs the float operations of the scalar renderers in demoheight.cpp in the same
// order (the build forbids contracting them into fused multiply-adds), so the bytes are
// identical; keep both files in step.
#ifndef VIMBREL_DEMOHEIGHT_LANES_H
#define VIMBREL_DEMOHEIGHT_LANES_H

#include <algorithm>
#include <cstring>

#include "demo/demoheight_int.h"

#if VT_PLAIN_LANES
#define DEMO_LANES_NS vtplain
#else
#include "vantel/vtlanes.h"
#include "vantel/vtsimd_int.h"
#define DEMO_LANES_NS VT_SIMD_NS
#endif

namespace {

using namespace lanes;

const int kLanes = kLanes32;

#if !VT_PLAIN_LANES
// The map index of the element under positions qx, qy.
inline VI indexAt(VF qx, VF qy) {
    return add32(slli32(ftrunc(qy), 8), ftrunc(qx));
}
#endif

#if VT_PLAIN_LANES
// The heights under positions qx, qy for the lanes in m, which lie on the map (the others
// get 0).
inline VF levelsAt(const float* levels, VF qx, VF qy, VF m) {
    VF r = fset(0.0f);
    const VI on = fbits(m);
    for (int k = 0; k < kLanes32; k++) {
        if (on[k]) r[k] = levels[(int)qy[k] * DEMO_MAP_W + (int)qx[k]];
    }
    return r;
}
// The least and the greatest lane (no lane is NaN).
inline float hmin(VF a) {
    return std::min(std::min(a[0], a[2]), std::min(a[1], a[3]));
}
inline float hmax(VF a) {
    return std::max(std::max(a[0], a[2]), std::max(a[1], a[3]));
}
// value's lanes lie in 0 .. 255.
inline void storeBytes(uint8_t* out, VF value) {
    const VI v = ftrunc(value);
    for (int k = 0; k < kLanes32; k++) out[k] = (uint8_t)v[k];
}
#elif VT_AVX2
// The heights under positions qx, qy for the lanes in m (the others read nothing and get 0).
inline VF levelsAt(const float* levels, VF qx, VF qy, VF m) {
    return _mm256_mask_i32gather_ps(_mm256_setzero_ps(), levels, indexAt(qx, qy), m, 4);
}
// The least and the greatest lane.
inline __m128 halves(__m256 a, __m128 (*op)(__m128, __m128)) {
    return op(_mm256_castps256_ps128(a), _mm256_extractf128_ps(a, 1));
}
inline float hmin(VF a) {
    __m128 m = halves(a, _mm_min_ps);
    m = _mm_min_ps(m, _mm_movehl_ps(m, m));
    return _mm_cvtss_f32(_mm_min_ss(m, _mm_shuffle_ps(m, m, 1)));
}
inline float hmax(VF a) {
    __m128 m = halves(a, _mm_max_ps);
    m = _mm_max_ps(m, _mm_movehl_ps(m, m));
    return _mm_cvtss_f32(_mm_max_ss(m, _mm_shuffle_ps(m, m, 1)));
}
inline void storeBytes(uint8_t* out, VF value) {
    VI v = ftrunc(value);
    __m128i w = _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    _mm_storel_epi64((__m128i*)out, _mm_packus_epi16(w, w));
}
#else
inline VF levelsAt(const float* levels, VF qx, VF qy, VF m) {
    alignas(16) int32_t i[4];
    sta(i, iand(indexAt(qx, qy), fbits(m)));
    return _mm_setr_ps(levels[i[0]], levels[i[1]], levels[i[2]], levels[i[3]]);
}
inline float hmin(VF m) {
    m = _mm_min_ps(m, _mm_movehl_ps(m, m));
    return _mm_cvtss_f32(_mm_min_ss(m, _mm_shuffle_ps(m, m, 1)));
}
inline float hmax(VF m) {
    m = _mm_max_ps(m, _mm_movehl_ps(m, m));
    return _mm_cvtss_f32(_mm_max_ss(m, _mm_shuffle_ps(m, m, 1)));
}
inline void storeBytes(uint8_t* out, VF value) {
    VI v = ftrunc(value);
    VI b = _mm_packus_epi16(_mm_packs_epi32(v, v), _mm_setzero_si128());
    int32_t word = _mm_cvtsi128_si32(b);
    memcpy(out, &word, 4);
}
#endif

inline VF laneX(int x0) {
    return ffromi(add32(set32(x0), laneIndex()));
}

struct Vec3 {
    VF x, y, z;
};

inline VF length(const Vec3& v) {
    return fsqrt(fadd(fadd(fmul(v.x, v.x), fmul(v.y, v.y)), fmul(v.z, v.z)));
}

// vtVecNormalize per lane: multiply by 1 / L where L > 0, leave zero vectors alone.
inline void normalize(Vec3* v) {
    VF len = length(*v);
    VF nonZero = fgt(len, fset(0.0f));
    VF inv = fdiv(fset(1.0f), len);
    v->x = fselect(nonZero, fmul(v->x, inv), v->x);
    v->y = fselect(nonZero, fmul(v->y, inv), v->y);
    v->z = fselect(nonZero, fmul(v->z, inv), v->z);
}

// demoMarchBudget per lane.
inline VI marchBudget(VF len) {
    VI whole = add32(ftrunc(fmin(len, fset(16777216.0f))), set32(1));
    return select8(fbits(fge(len, fset(1.0f))), whole, set32(1));
}

// The march of a group of lanes. All lanes still marching have taken the same number of
// steps n, so a lane only records the n at which it stops (its end, first its budget) and
// whether terrain stopped it there. Positions advance in every lane (a stopped lane's position
// is never used again), which keeps the height loads off the chain of loop-carried
// dependencies.
struct Rays {
    VF qx, qy, qz;
    VI end, blocked, n, active;

    // One step of the scalar march; false once every lane has stopped. Without loads, no
    // terrain is taken to be higher than the rays.
    template <bool kLoads> bool step(const float* levels, const Vec3& v) {
        VF inside = fand(fand(fge(qx, fset(0.0f)), fge(qy, fset(0.0f))),
                         fand(flt(qx, fset(256.0f)), flt(qy, fset(160.0f))));
        VF goOn = inside;
        if (kLoads) {
            goOn = fandnot(fgt(levelsAt(levels, qx, qy, inside), qz), inside);
        }
        VI stop = iandnot(fbits(goOn), active);
        end = select8(stop, n, end);
        if (kLoads) blocked = ior(blocked, iand(stop, fbits(inside)));
        qx = fadd(qx, v.x);
        qy = fadd(qy, v.y);
        qz = fadd(qz, v.z);
        n = sub32(n, ones());
        active = gt32(end, n);
        return fany(ibits(active));
    }
};

// Steps per look at the blocks' tops.
const int kChunk = 16;

// What the steps nearStep .. farStep (per lane) of the lanes in live may meet: whether no
// terrain there is higher than the lowest of them now (rays that never descend, v.z >= 0 in
// every lane, may then skip the loads: the heights the march compares with only grow), and
// whether they all stay on the map too. The positions at those steps are taken as
// q + v * step: on the map, the march's repeated additions stay within a small fraction of an
// element of them for up to kMaxSpan steps.
enum Ahead { TERRAIN, CLEAR, CLEAR_INSIDE };
inline VF near(VF a) {
    return fand(fgt(a, fset(-1e6f)), flt(a, fset(1e6f)));
}
inline Ahead lookAhead(const float* tileTops, VF live, const Rays& r, const Vec3& v, VF nearStep,
                       VF farStep) {
    const VF ax = fadd(r.qx, fmul(v.x, nearStep)), bx = fadd(r.qx, fmul(v.x, farStep));
    const VF ay = fadd(r.qy, fmul(v.y, nearStep)), by = fadd(r.qy, fmul(v.y, farStep));
    // NaN in a marching lane, or a box reaching far off the map: look at every element.
    const VF sane = fand(fand(near(ax), near(bx)), fand(fand(near(ay), near(by)), near(r.qz)));
    if (fany(fandnot(sane, live))) return TERRAIN;
    const VF big = fset(1e9f), minusBig = fset(-1e9f);
    // The box of the positions, widened by a whole element against rounding.
    const float x0 = hmin(fselect(live, fmin(ax, bx), big)) - 1.0f;
    const float x1 = hmax(fselect(live, fmax(ax, bx), minusBig)) + 1.0f;
    const float y0 = hmin(fselect(live, fmin(ay, by), big)) - 1.0f;
    const float y1 = hmax(fselect(live, fmax(ay, by), minusBig)) + 1.0f;
    const float low = hmin(fselect(live, r.qz, big));
    const int tx0 = (int)std::max(x0, 0.0f) / DEMO_TILE;
    const int tx1 = (int)std::min(x1, 255.0f) / DEMO_TILE;
    const int ty0 = (int)std::max(y0, 0.0f) / DEMO_TILE;
    const int ty1 = (int)std::min(y1, 159.0f) / DEMO_TILE;
    if (tx0 <= tx1) {
        // Two runs of 2^level blocks cover the columns tx0 .. tx1 of each block row.
        int level = 0;
        while ((2 << level) <= tx1 - tx0 + 1) level++;
        const int tx2 = tx1 - (1 << level) + 1;
        float top = 0.0f;
        for (int ty = ty0; ty <= ty1; ty++) {
            top = std::max(top, std::max(demoTileTop(tileTops, level, ty, tx0),
                                         demoTileTop(tileTops, level, ty, tx2)));
        }
        if (top > low) return TERRAIN;
    }
    const bool inside = x0 >= 0.0f && y0 >= 0.0f && x1 < 256.0f && y1 < 160.0f;
    return inside ? CLEAR_INSIDE : CLEAR;
}

// The rest of a march is looked at in pieces of kPiece steps, from kChunk steps on, when it is
// at most kMaxSpan steps long: each addition of a step rounds by at most 2^-16 of an element
// on the map, far within the box's widening over kMaxSpan steps.
const int kPiece = 48;
const float kMaxSpan = 4096.0f;

// The end (in steps from now) of the first piece of the rest where a marching lane may stop
// before its budget, or 0 if no lane can: left is each lane's steps left, most the greatest.
inline int stopAhead(const float* tileTops, const Rays& r, const Vec3& v, VI left, float most) {
    const VF last = ffromi(sub32(left, ones()));
    for (int from = kChunk; (float)from < most; from += kPiece) {
        const VF nearStep = fset((float)from);
        const VF live = fand(ibits(r.active), fge(last, nearStep));
        const VF farStep = fmin(last, fset((float)(from + kPiece - 1)));
        if (lookAhead(tileTops, live, r, v, nearStep, farStep) != CLEAR_INSIDE) {
            return from + kPiece;
        }
    }
    return 0;
}

// The scalar march for every lane at once; returns the step counts and sets *hit. kLookAhead:
// whether rays are long enough for the look at the blocks' tops to pay.
template <bool kLookAhead>
inline VI march(const DemoHeightFrame& f, const Vec3& v, VF len, VF* hit) {
    Rays r;
    r.qx = fset(f.light.x);
    r.qy = fset(f.light.y);
    r.qz = fset(f.light.z);
    r.end = marchBudget(len);
    r.blocked = zero();
    r.n = zero();
    r.active = ones(); // every budget is at least 1
    const bool climbing = kLookAhead && !fany(fandnot(fge(v.z, fset(0.0f)), ibits(ones())));
    const VI chunk = set32(kChunk);
    const VF chunkFar = fset((float)(kChunk - 1));
    // The rest is looked at again once the march has passed the piece that stopped the last
    // look, here counted as the most steps left then.
    float retry = kMaxSpan;
    for (bool more = true; more;) {
        const Ahead ahead =
            climbing ? lookAhead(f.tileTops, ibits(r.active), r, v, fset(0.0f), chunkFar) : TERRAIN;
        // Steps in which nothing can stop a marching lane before its budget: only the
        // positions move, and the lanes whose budget runs out there stop.
        int skip = 0;
        if (ahead == CLEAR_INSIDE) {
            const VI left = sub32(r.end, r.n);
            const float most = hmax(fselect(ibits(r.active), ffromi(left), fset(0.0f)));
            if (most <= retry) {
                const int stop = stopAhead(f.tileTops, r, v, left, most);
                if (stop == 0) break; // every lane runs to its budget
                retry = most - (float)stop;
                skip = stop - kPiece;
            } else if (!fany(ibits(iand(r.active, gt32(add32(r.n, chunk), r.end))))) {
                skip = kChunk;
            }
        }
        if (skip > 0) {
            for (int i = 0; i < skip; i++) {
                r.qx = fadd(r.qx, v.x);
                r.qy = fadd(r.qy, v.y);
                r.qz = fadd(r.qz, v.z);
            }
            r.n = add32(r.n, set32(skip));
            r.active = gt32(r.end, r.n);
            more = fany(ibits(r.active));
        } else if (ahead != TERRAIN) {
            for (int i = 0; i < kChunk && more; i++) more = r.step<false>(f.levels, v);
        } else {
            for (int i = 0; i < kChunk && more; i++) more = r.step<true>(f.levels, v);
        }
    }
    *hit = fand(ibits(r.blocked), fgt(len, ffromi(r.end)));
    return r.end;
}

inline Vec3 sub(const Vec3& a, const VTVector& b) {
    return {fsub(a.x, fset(b.x)), fsub(a.y, fset(b.y)), fsub(a.z, fset(b.z))};
}

inline VF clampToByteRange(VF value) {
    return fmin(fmax(value, fset(0.0f)), fset(255.0f));
}

inline Vec3 cross(const Vec3& a, const Vec3& b) {
    return {fsub(fmul(a.y, b.z), fmul(a.z, b.y)), fsub(fmul(a.z, b.x), fmul(a.x, b.z)),
            fsub(fmul(a.x, b.y), fmul(a.y, b.x))};
}

inline VF dot(const Vec3& a, const Vec3& b) {
    return fadd(fadd(fmul(a.x, b.x), fmul(a.y, b.y)), fmul(a.z, b.z));
}

} // namespace

namespace DEMO_LANES_NS {

void demoSimdLightRows(const DemoHeightFrame& f, int y0, int y1) {
    const VTVector lightPos = f.light;
    float slopeX[DEMO_MAP_W], slopeY[DEMO_MAP_W];
    for (int y = y0; y < y1; y++) {
        for (int x = 0; x < DEMO_MAP_W; x++) {
            slopeX[x] = (float)demoSlopeX(f.heights, x, y);
            slopeY[x] = (float)demoSlopeY(f.heights, x, y);
        }
        VF py = fset((float)y);
        for (int x0 = 0; x0 < DEMO_MAP_W; x0 += kLanes) {
            Vec3 p = {laneX(x0), py, fset(lightPos.z)};
            Vec3 d = sub(p, lightPos);
            VF len = length(d);
            Vec3 v = d;
            normalize(&v);
            v = {fmul(fset(0.6f), v.x), fmul(fset(0.6f), v.y), fmul(fset(0.6f), v.z)};
            VF hit;
            VF k = ffromi(march<false>(f, v, len, &hit));
            VF t = fselect(hit, fmul(fset(0.01f), k), fmul(fset(0.02f), k));

            Vec3 a = {fset(2.0f), fset(0.0f), fldu(slopeX + x0)};
            Vec3 b = {fset(0.0f), fset(2.0f), fldu(slopeY + x0)};
            Vec3 n = cross(a, b);
            normalize(&n);
            normalize(&d);
            VF value = fsub(fset(255.0f), fmul(fset(0.1f), fmul(len, len)));
            value = fadd(value, fmul(fset(128.0f), dot(d, n)));
            value = fadd(value, fmul(fset(1255.0f), fmul(t, t)));
            storeBytes(f.out + y * DEMO_MAP_W + x0, clampToByteRange(value));
        }
    }
}

void demoSimdShadowRows(const DemoHeightFrame& f, int y0, int y1) {
    const VTVector lightPos = f.light;
    for (int y = y0; y < y1; y++) {
        VF py = fset((float)y);
        const float* own = f.levels + y * DEMO_MAP_W;
        for (int x0 = 0; x0 < DEMO_MAP_W; x0 += kLanes) {
            Vec3 p = {laneX(x0), py, fset(200.0f)};
            Vec3 d = sub(p, lightPos);
            VF len = length(d);
            normalize(&d);
            VF hit;
            VF k = ffromi(march<true>(f, d, len, &hit));
            VF t = fselect(hit, fmul(fset(0.05f), k), fmul(fset(0.001f), k));
            VF value = fsub(fset(255.0f), fmul(fmul(len, len), fmul(t, t)));
            value = fselect(flt(value, fset(0.0f)), fset(0.0f), value);
            value = fsub(value, fldu(own + x0));
            storeBytes(f.out + y * DEMO_MAP_W + x0, clampToByteRange(value));
        }
    }
}

const DemoHeightKernels heightKernels = {demoSimdLightRows, demoSimdShadowRows};

} // namespace DEMO_LANES_NS

#endif
