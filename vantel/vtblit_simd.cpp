// The SIMD blitter kernels of the vector build, compiled once per level (AVX2 when VT_AVX2,
// SSE2 otherwise; see vtsimd_int.h). They give
// the same bytes as the scalar kernels of vtblit_c.cpp, lane by lane:
// - the alpha rules need only bits 8 to 15 of (s - d) * a, which the low 16 bits of the product
//   (pmullw) hold exactly; adding their high byte to d modulo 256 is the rule for every alpha,
//   the signed 16-bit constant alpha included;
// - merge stores bits 8 to 15 of s * sa + d * da, which the 16-bit sum of the two low products
//   also holds;
// - add is the per-byte saturating add.
// Every loop ends with the scalar rules of vtblit_int.h for the leftover pixels.
//
// Scaled blits map each source row once into a small buffer for all the destination rows that
// read it (see scaled()). In the mapping, a group of destination pixels whose source columns lie
// within one vector load (any step below 1.0) is fetched with one load and a lane permute, other
// groups with gathers (AVX2) or scalar loads.
#if VT_AVX2
#include <immintrin.h>
#else
#include <emmintrin.h>
#endif

#include <type_traits>

#include "vantel/vtblit_int.h"
#include "vantel/vtsimd_int.h"

namespace {

#if VT_AVX2
typedef __m256i V;
const int kPx = 8;     // 32-bit pixels per vector
const int kBytes = 32; // 8-bit pixels per vector
inline V ld(const void* p) {
    return _mm256_loadu_si256((const __m256i*)p);
}
inline void st(void* p, V v) {
    _mm256_storeu_si256((__m256i*)p, v);
}
inline V zero() {
    return _mm256_setzero_si256();
}
inline V set32(int32_t v) {
    return _mm256_set1_epi32(v);
}
inline V set16(int16_t v) {
    return _mm256_set1_epi16(v);
}
inline V vand(V a, V b) {
    return _mm256_and_si256(a, b);
}
inline V vor(V a, V b) {
    return _mm256_or_si256(a, b);
}
inline V vandnot(V a, V b) {
    return _mm256_andnot_si256(a, b);
}
inline V add16(V a, V b) {
    return _mm256_add_epi16(a, b);
}
inline V sub16(V a, V b) {
    return _mm256_sub_epi16(a, b);
}
inline V mul16(V a, V b) {
    return _mm256_mullo_epi16(a, b);
}
inline V adds8(V a, V b) {
    return _mm256_adds_epu8(a, b);
}
inline V eq8(V a, V b) {
    return _mm256_cmpeq_epi8(a, b);
}
inline V add32(V a, V b) {
    return _mm256_add_epi32(a, b);
}
inline V sub32(V a, V b) {
    return _mm256_sub_epi32(a, b);
}
inline V srai32(V a, int n) {
    return _mm256_srai_epi32(a, n);
}
// Byte 3 of each pixel in both of its 16-bit lanes.
inline V alpha2(V px) {
    const V m = _mm256_setr_epi8(3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1, 3, -1,
                                 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1);
    return _mm256_shuffle_epi8(px, m);
}
inline V slli16(V a, int n) {
    return _mm256_slli_epi16(a, n);
}
inline V srli16(V a, int n) {
    return _mm256_srli_epi16(a, n);
}
// m ? b : a, byte by byte.
inline V select8(V m, V b, V a) {
    return _mm256_blendv_epi8(a, b, m);
}
inline V laneIndex() {
    return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
}
inline V mul32(V a, int32_t k) {
    return _mm256_mullo_epi32(a, set32(k));
}
inline V gather32(const uint8_t* base, V idx) {
    return _mm256_i32gather_epi32((const int*)base, idx, 4);
}
// Eight indices from eight bytes.
inline V widen8(const uint8_t* p) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)p));
}
inline V permute32(V v, V idx) {
    return _mm256_permutevar8x32_epi32(v, idx);
}
#else
typedef __m128i V;
const int kPx = 4;
const int kBytes = 16;
inline V ld(const void* p) {
    return _mm_loadu_si128((const __m128i*)p);
}
inline void st(void* p, V v) {
    _mm_storeu_si128((__m128i*)p, v);
}
inline V zero() {
    return _mm_setzero_si128();
}
inline V set32(int32_t v) {
    return _mm_set1_epi32(v);
}
inline V set16(int16_t v) {
    return _mm_set1_epi16(v);
}
inline V vand(V a, V b) {
    return _mm_and_si128(a, b);
}
inline V vor(V a, V b) {
    return _mm_or_si128(a, b);
}
inline V vandnot(V a, V b) {
    return _mm_andnot_si128(a, b);
}
inline V add16(V a, V b) {
    return _mm_add_epi16(a, b);
}
inline V sub16(V a, V b) {
    return _mm_sub_epi16(a, b);
}
inline V mul16(V a, V b) {
    return _mm_mullo_epi16(a, b);
}
inline V adds8(V a, V b) {
    return _mm_adds_epu8(a, b);
}
inline V eq8(V a, V b) {
    return _mm_cmpeq_epi8(a, b);
}
inline V slli16(V a, int n) {
    return _mm_slli_epi16(a, n);
}
inline V srli16(V a, int n) {
    return _mm_srli_epi16(a, n);
}
inline uint32_t ld32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}
// Byte 3 of each pixel in both of its 16-bit lanes.
inline V alpha2(V px) {
    V a = _mm_srli_epi32(px, 24);
    return vor(a, _mm_slli_epi32(a, 16));
}
// m ? b : a, byte by byte.
inline V select8(V m, V b, V a) {
    return vor(vand(m, b), vandnot(m, a));
}
#endif

// ---- Pixel operations on vectors of 32-bit pixels, each with its scalar rule for the tail.

// Pixels are handled as 16-bit lanes holding the even bytes (0, 2) and the odd bytes (1, 3);
// a2 holds each pixel's alpha in both of its lanes.
inline V evenBytes(V v) {
    return vand(v, set16(0x00ff));
}
inline V oddBytes(V v) {
    return srli16(v, 8);
}
// Only the odd bytes, left in place.
inline V oddInPlace(V v) {
    return vandnot(set16(0x00ff), v);
}

// Bytes of d + ((s - d) * a >> 8) modulo 256. Bits 8 to 15 of the product (its low 16 bits
// are exact) plus d, modulo 256, are bits 8 to 15 of product + d * 256.
inline V blend(V s, V d, V a2) {
    V tEven = mul16(sub16(evenBytes(s), evenBytes(d)), a2);
    V tOdd = mul16(sub16(oddBytes(s), oddBytes(d)), a2);
    V rEven = srli16(add16(tEven, slli16(d, 8)), 8);
    V rOdd = oddInPlace(add16(tOdd, oddInPlace(d)));
    return vor(rEven, rOdd);
}

inline V byte3(V v) {
    return vand(v, set32((int32_t)0xff000000u));
}
inline V bytes012(V v) {
    return vand(v, set32(0x00ffffff));
}

struct OpCopy {
    static const bool pure = true; // the result does not depend on the destination
    V vec(V s, V) const { return s; }
    void one(uint8_t* d, const uint8_t* s) const { vtPxCopy32(d, s); }
};
struct OpAdd {
    static const bool pure = false;
    V vec(V s, V d) const { return adds8(s, d); }
    void one(uint8_t* d, const uint8_t* s) const { vtPxAdd32(d, s); }
};
struct OpPixelAlpha {
    static const bool pure = false;
    V vec(V s, V d) const { return blend(s, d, alpha2(s)); }
    void one(uint8_t* d, const uint8_t* s) const { vtPxPixelAlpha(d, s); }
};
struct OpPaletteAlpha {
    static const bool pure = false;
    V vec(V s, V d) const { return vor(bytes012(blend(s, d, alpha2(s))), byte3(s)); }
    void one(uint8_t* d, const uint8_t* s) const { vtPxPaletteAlpha(d, s); }
};
struct OpMerge {
    static const bool pure = false;
    V vec(V s, V d) const {
        V sa2 = alpha2(s), da2 = alpha2(d);
        V tEven = add16(mul16(evenBytes(s), sa2), mul16(evenBytes(d), da2));
        V tOdd = add16(mul16(oddBytes(s), sa2), mul16(oddBytes(d), da2));
        V r = vor(srli16(tEven, 8), oddInPlace(tOdd));
        // Byte 3: sa, or da where sa is 0. Only byte 3 of the byte-wise select is kept.
        V a = select8(eq8(s, zero()), d, s);
        return select8(set32((int32_t)0xff000000u), a, r);
    }
    void one(uint8_t* d, const uint8_t* s) const { vtPxMerge(d, s); }
};
struct OpConstAlpha {
    static const bool pure = false;
    int a;
    V a2;
    explicit OpConstAlpha(int alpha) : a(alpha), a2(set16((int16_t)alpha)) {}
    V vec(V s, V d) const { return blend(s, d, a2); }
    void one(uint8_t* d, const uint8_t* s) const { vtPxConstAlpha(d, s, a); }
};

// ---- Operations on vectors of 8-bit indices.

struct OpIndexCopy {
    static const bool pure = true;
    V vec(V s, V) const { return s; }
    void one(uint8_t* d, const uint8_t* s) const { d[0] = s[0]; }
};
struct OpIndexKey {
    static const bool pure = false;
    V vec(V s, V d) const {
        V transparent = eq8(s, zero());
        return vor(vand(transparent, d), vandnot(transparent, s));
    }
    void one(uint8_t* d, const uint8_t* s) const { vtPxIndexKey(d, s); }
};
struct OpIndexAdd {
    static const bool pure = false;
    V vec(V s, V d) const { return adds8(s, d); }
    void one(uint8_t* d, const uint8_t* s) const { vtPxIndexAdd(d, s); }
};

// ---- Source fetchers. vec(i) gives the source pixels of destination columns i onwards of
// the current row (as 32-bit pixels, palette applied, or as 8-bit indices); one(i) points at
// the four bytes (or the index) of column i.

// Unscaled 32-bit source: s points at the source pixel of the first drawn column.
struct FetchPixels {
    const uint8_t* s;
    FetchPixels(const uint8_t* row, const uint8_t*) : s(row) {}
    V vec(int i) const { return ld(s + 4 * i); }
    const uint8_t* one(int i) const { return s + 4 * i; }
};

// Unscaled 8-bit source through the palette.
struct FetchPalette {
    const uint8_t* s;
    const uint8_t* pal;
    FetchPalette(const uint8_t* row, const uint8_t* palette) : s(row), pal(palette) {}
    V vec(int i) const {
#if VT_AVX2
        return gather32(pal, widen8(s + i));
#else
        const uint8_t* p = s + i;
        return _mm_setr_epi32((int)ld32(pal + 4 * p[0]), (int)ld32(pal + 4 * p[1]),
                              (int)ld32(pal + 4 * p[2]), (int)ld32(pal + 4 * p[3]));
#endif
    }
    const uint8_t* one(int i) const {
        return pal + 4 * s[i];
    }
};

// Unscaled 8-bit indices.
struct FetchIndices {
    const uint8_t* s;
    FetchIndices(const uint8_t* row, const uint8_t*) : s(row) {}
    V vec(int i) const { return ld(s + i); }
    const uint8_t* one(int i) const { return s + i; }
};

// The horizontal mapping of a scaled blit, the same for every row.
struct ScaledColumns {
    int32_t xfrac; // position of the first drawn column
    int32_t step;
    int32_t srcW;
#if VT_AVX2
    V laneOffsets; // lane * step
#endif
    explicit ScaledColumns(const VTBlitArea& a) : xfrac(a.xfrac), step(a.xstep), srcW(a.srcW) {
#if VT_AVX2
        laneOffsets = mul32(laneIndex(), step);
#endif
    }
    int32_t pos(int i) const {
        return xfrac + i * step;
    }
    int32_t col(int i) const {
        return pos(i) >> 16;
    }
#if VT_AVX2
    // Source columns of destination columns i to i + 7.
    V cols(int32_t p) const {
        return srai32(add32(set32(p), laneOffsets), 16);
    }
#endif
};

// Scaled 32-bit source; row points at the source row.
struct FetchScaledPixels {
    const ScaledColumns* c;
    const uint8_t* row;
    FetchScaledPixels(const ScaledColumns* cols, const uint8_t* srcRow, const uint8_t*)
        : c(cols), row(srcRow) {}
    V vec(int i) const {
        int32_t p = c->pos(i);
#if VT_AVX2
        int32_t c0 = p >> 16;
        V cols = c->cols(p);
        if (c->step < 65536 && c0 + kPx <= c->srcW) {
            return permute32(ld(row + 4 * c0), sub32(cols, set32(c0)));
        }
        return gather32(row, cols);
#else
        int32_t s = c->step;
        return _mm_setr_epi32((int)ld32(row + 4 * (p >> 16)), (int)ld32(row + 4 * ((p + s) >> 16)),
                              (int)ld32(row + 4 * ((p + 2 * s) >> 16)),
                              (int)ld32(row + 4 * ((p + 3 * s) >> 16)));
#endif
    }
    const uint8_t* one(int i) const {
        return row + 4 * c->col(i);
    }
};

// Scaled 8-bit source through the palette.
struct FetchScaledPalette {
    const ScaledColumns* c;
    const uint8_t* row;
    const uint8_t* pal;
    FetchScaledPalette(const ScaledColumns* cols, const uint8_t* srcRow, const uint8_t* palette)
        : c(cols), row(srcRow), pal(palette) {}
    V vec(int i) const {
        int32_t p = c->pos(i);
#if VT_AVX2
        int32_t c0 = p >> 16;
        V cols = c->cols(p);
        V idx;
        if (c->step <= 65536 && c0 + kPx <= c->srcW) {
            idx = permute32(widen8(row + c0), sub32(cols, set32(c0)));
        } else {
            int32_t s = c->step;
            idx = _mm256_setr_epi32(row[p >> 16], row[(p + s) >> 16], row[(p + 2 * s) >> 16],
                                    row[(p + 3 * s) >> 16], row[(p + 4 * s) >> 16],
                                    row[(p + 5 * s) >> 16], row[(p + 6 * s) >> 16],
                                    row[(p + 7 * s) >> 16]);
        }
        return gather32(pal, idx);
#else
        int32_t s = c->step;
        return _mm_setr_epi32((int)ld32(pal + 4 * row[p >> 16]),
                              (int)ld32(pal + 4 * row[(p + s) >> 16]),
                              (int)ld32(pal + 4 * row[(p + 2 * s) >> 16]),
                              (int)ld32(pal + 4 * row[(p + 3 * s) >> 16]));
#endif
    }
    const uint8_t* one(int i) const {
        return pal + 4 * row[c->col(i)];
    }
};

// Scaled 8-bit indices.
struct FetchScaledIndices {
    const ScaledColumns* c;
    const uint8_t* row;
    FetchScaledIndices(const ScaledColumns* cols, const uint8_t* srcRow, const uint8_t*)
        : c(cols), row(srcRow) {}
#if VT_AVX2
    // Sixteen indices from one 16-byte window starting at column c0.
    __m128i window16(int32_t p, int32_t c0) const {
        V base = set32(c0);
        V a = sub32(c->cols(p), base);
        V b = sub32(c->cols(p + 8 * c->step), base);
        V words = _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xd8);
        __m128i rel =
            _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
        return _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(row + c0)), rel);
    }
#endif
    V vec(int i) const {
        int32_t p = c->pos(i);
#if VT_AVX2
        int32_t p1 = p + 16 * c->step;
        int32_t c0 = p >> 16, c1 = p1 >> 16;
        if (c->step < 65536 && c1 + 16 <= c->srcW) {
            return _mm256_set_m128i(window16(p1, c1), window16(p, c0));
        }
#endif
        uint8_t bytes[kBytes];
        for (int k = 0; k < kBytes; k++, p += c->step) bytes[k] = row[p >> 16];
        return ld(bytes);
    }
    const uint8_t* one(int i) const {
        return row + c->col(i);
    }
};

// ---- Rows and blits.

template <int DB, class F, class Op>
inline void drawRow(uint8_t* d, int n, const F& f, const Op& op) {
    const int lanes = DB == 4 ? kPx : kBytes;
    int i = 0;
    for (; i + lanes <= n; i += lanes) st(d + DB * i, op.vec(f.vec(i), ld(d + DB * i)));
    for (; i < n; i++) op.one(d + DB * i, f.one(i));
}

template <int B> int unscaledMove(SDL_Surface* src, int x, int y, SDL_Surface* dst) {
    VTBlitArea a;
    int r = vtPrepareBlit(&a, src, x, y, dst, B, B, false);
    if (r <= 0) return r;
    const uint8_t* s = a.src;
    uint8_t* d = a.dst;
    for (int row = 0; row < a.nRows; row++, s += a.srcPitch, d += a.dstPitch) {
        memcpy(d, s, (size_t)a.nCols * B);
    }
    return 0;
}

// F is FetchPixels, FetchPalette or FetchIndices.
template <int SB, int DB, class F, class Op>
int unscaled(SDL_Surface* src, int x, int y, SDL_Surface* dst, const Op& op) {
    const bool needPalette = SB == 1 && DB == 4;
    VTBlitArea a;
    int r = vtPrepareBlit(&a, src, x, y, dst, SB, DB, needPalette);
    if (r <= 0) return r;
    const uint8_t* s = a.src;
    uint8_t* d = a.dst;
    for (int row = 0; row < a.nRows; row++, s += a.srcPitch, d += a.dstPitch) {
        drawRow<DB>(d, a.nCols, F(s, a.palette), op);
    }
    return 0;
}

// A fetcher seen from destination column first on.
template <class F> struct FromColumn {
    const F& f;
    int first;
    V vec(int i) const { return f.vec(first + i); }
    const uint8_t* one(int i) const { return f.one(first + i); }
};

// Source pixels of n destination columns, in the destination's pixel format.
template <int DB, class F> inline void mapRow(uint8_t* out, int n, const F& f) {
    const int lanes = DB == 4 ? kPx : kBytes;
    int i = 0;
    for (; i + lanes <= n; i += lanes) st(out + DB * i, f.vec(i));
    for (; i < n; i++) memcpy(out + DB * i, f.one(i), DB);
}

const int kChunk = 1024; // columns mapped at a time; 4 KB at 32 bits

// A scaled blit goes run by run, a run being the destination rows that read the same source
// row. A run of several rows maps its source row once (columns stepped, palette applied) into a
// small buffer, chunk by chunk, and the operation then reads the buffer with unit stride for
// every row of the run; copies map into the run's first row and repeat it. At scale 1 across, a
// source of the destination's depth is read in place.
template <int SB, int DB, class F, class Op>
int scaled(SDL_Surface* src, int x, int y, int width, int height, SDL_Surface* dst, const Op& op) {
    typedef typename std::conditional<DB == 4, FetchPixels, FetchIndices>::type BufferFetch;
    const bool needPalette = SB == 1 && DB == 4;
    VTBlitArea a;
    int r = vtPrepareScaledBlit(&a, src, x, y, width, height, dst, SB, DB, needPalette);
    if (r <= 0) return r;
    ScaledColumns cols(a);
    const bool inPlace = SB == DB && a.xstep == 65536;
    const ptrdiff_t firstCol = (ptrdiff_t)(a.xfrac >> 16) * SB;
    const size_t rowBytes = (size_t)a.nCols * DB;
    uint8_t buffer[kChunk * DB];
    uint8_t* d = a.dst;
    int32_t yfrac = a.yfrac;
    for (int row = 0; row < a.nRows;) {
        const int32_t srcRow = yfrac >> 16;
        int run = 0;
        while (row + run < a.nRows && (yfrac >> 16) == srcRow) {
            run++;
            yfrac += a.ystep;
        }
        const uint8_t* s = a.src + (ptrdiff_t)srcRow * a.srcPitch;
        if (inPlace) {
            for (int k = 0; k < run; k++) {
                uint8_t* dk = d + (ptrdiff_t)k * a.dstPitch;
                if (Op::pure && k > 0) {
                    memcpy(dk, d, rowBytes);
                } else {
                    drawRow<DB>(dk, a.nCols, BufferFetch(s + firstCol, nullptr), op);
                }
            }
        } else if (run == 1) {
            drawRow<DB>(d, a.nCols, F(&cols, s, a.palette), op);
        } else if (Op::pure) {
            // Copies map straight into the run's first row and repeat it.
            mapRow<DB>(d, a.nCols, F(&cols, s, a.palette));
            for (int k = 1; k < run; k++) memcpy(d + (ptrdiff_t)k * a.dstPitch, d, rowBytes);
        } else {
            F f(&cols, s, a.palette);
            for (int c0 = 0; c0 < a.nCols; c0 += kChunk) {
                int n = a.nCols - c0 < kChunk ? a.nCols - c0 : kChunk;
                mapRow<DB>(buffer, n, FromColumn<F>{f, c0});
                for (int k = 0; k < run; k++) {
                    uint8_t* dk = d + (ptrdiff_t)k * a.dstPitch + (ptrdiff_t)c0 * DB;
                    drawRow<DB>(dk, n, BufferFetch(buffer, nullptr), op);
                }
            }
        }
        row += run;
        d += (ptrdiff_t)run * a.dstPitch;
    }
    return 0;
}

} // namespace

namespace VT_SIMD_NS {

int vtSimdBlitCopy8to8(SDL_Surface* src, int x, int y, SDL_Surface* dst) {
    return unscaledMove<1>(src, x, y, dst);
}
int vtSimdBlitCopy8to32(SDL_Surface* src, int x, int y, SDL_Surface* dst) {
    return unscaled<1, 4, FetchPalette>(src, x, y, dst, OpCopy());
}
int vtSimdBlitCopy32to32(SDL_Surface* src, int x, int y, SDL_Surface* dst) {
    return unscaledMove<4>(src, x, y, dst);
}
int vtSimdBlitTransparent8to8(SDL_Surface* src, int x, int y, SDL_Surface* dst) {
    return unscaled<1, 1, FetchIndices>(src, x, y, dst, OpIndexKey());
}
int vtSimdBlitTransparent8to32(SDL_Surface* src, int x, int y, SDL_Surface* dst) {
    return unscaled<1, 4, FetchPalette>(src, x, y, dst, OpPaletteAlpha());
}
int vtSimdBlitTransparent32to32(SDL_Surface* src, int x, int y, SDL_Surface* dst) {
    return unscaled<4, 4, FetchPixels>(src, x, y, dst, OpPixelAlpha());
}
int vtSimdBlitAdd8to8(SDL_Surface* src, int x, int y, SDL_Surface* dst) {
    return unscaled<1, 1, FetchIndices>(src, x, y, dst, OpIndexAdd());
}
int vtSimdBlitAdd8to32(SDL_Surface* src, int x, int y, SDL_Surface* dst) {
    return unscaled<1, 4, FetchPalette>(src, x, y, dst, OpAdd());
}
int vtSimdBlitAdd32to32(SDL_Surface* src, int x, int y, SDL_Surface* dst) {
    return unscaled<4, 4, FetchPixels>(src, x, y, dst, OpAdd());
}

int vtSimdScaledBlitCopy8to8(SDL_Surface* src, int x, int y, int w, int h, SDL_Surface* dst) {
    return scaled<1, 1, FetchScaledIndices>(src, x, y, w, h, dst, OpIndexCopy());
}
int vtSimdScaledBlitCopy8to32(SDL_Surface* src, int x, int y, int w, int h, SDL_Surface* dst) {
    return scaled<1, 4, FetchScaledPalette>(src, x, y, w, h, dst, OpCopy());
}
int vtSimdScaledBlitCopy32to32(SDL_Surface* src, int x, int y, int w, int h, SDL_Surface* dst) {
    return scaled<4, 4, FetchScaledPixels>(src, x, y, w, h, dst, OpCopy());
}
int vtSimdScaledBlitTransparent8to8(SDL_Surface* src, int x, int y, int w, int h,
                                    SDL_Surface* dst) {
    return scaled<1, 1, FetchScaledIndices>(src, x, y, w, h, dst, OpIndexKey());
}
int vtSimdScaledBlitTransparent8to32(SDL_Surface* src, int x, int y, int w, int h,
                                     SDL_Surface* dst) {
    return scaled<1, 4, FetchScaledPalette>(src, x, y, w, h, dst, OpPaletteAlpha());
}
int vtSimdScaledBlitTransparent32to32(SDL_Surface* src, int x, int y, int w, int h,
                                      SDL_Surface* dst) {
    return scaled<4, 4, FetchScaledPixels>(src, x, y, w, h, dst, OpPixelAlpha());
}
int vtSimdScaledBlitAdd8to8(SDL_Surface* src, int x, int y, int w, int h, SDL_Surface* dst) {
    return scaled<1, 1, FetchScaledIndices>(src, x, y, w, h, dst, OpIndexAdd());
}
int vtSimdScaledBlitAdd8to32(SDL_Surface* src, int x, int y, int w, int h, SDL_Surface* dst) {
    return scaled<1, 4, FetchScaledPalette>(src, x, y, w, h, dst, OpAdd());
}
int vtSimdScaledBlitAdd32to32(SDL_Surface* src, int x, int y, int w, int h, SDL_Surface* dst) {
    return scaled<4, 4, FetchScaledPixels>(src, x, y, w, h, dst, OpAdd());
}
int vtSimdScaledBlitMerge32(SDL_Surface* src, int x, int y, int w, int h, SDL_Surface* dst) {
    return scaled<4, 4, FetchScaledPixels>(src, x, y, w, h, dst, OpMerge());
}
int vtSimdScaledBlitConstAlpha32(SDL_Surface* src, int x, int y, int w, int h, SDL_Surface* dst,
                                 int32_t alpha) {
    return scaled<4, 4, FetchScaledPixels>(src, x, y, w, h, dst,
                                           OpConstAlpha((int16_t)(alpha & 0xffff)));
}

const VTBlitKernels blitKernels = {VT_BLIT_KERNEL_LIST(VT_BLIT_ENTRY, vtSimd)};

} // namespace VT_SIMD_NS
