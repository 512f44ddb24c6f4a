// The SIMD blitter kernels of the vector build, compiled once per level (AVX2 when VT_AVX2,
// SSE2 otherwise; see vtsimd_int.h) on the lane helpers of vtlanes.h. They give the same bytes
// as the reference kernels of vtblit_c.cpp, lane by lane:
// - the alpha rules need only bits 8 to 15 of (s - d) * a, which the low 16 bits of the product
//   (pmullw) hold exactly; adding their high byte to d modulo 256 is the rule for every alpha,
//   the signed 16-bit constant alpha included;
// - merge stores bits 8 to 15 of s * sa + d * da, which the 16-bit sum of the two low products
//   also holds;
// - add is the per-byte saturating add.
// Every loop ends with the scalar rules of vtblit_int.h for the leftover pixels.
//
// A scaled blit looks its source columns up in a table made once per blit, and goes run by
// run, a run being the destination rows that read the same source row: each group of source
// pixels is fetched once and drawn onto every row of the run. A group whose columns lie within
// one vector load (AVX2, any step below 1.0) is fetched with one load and a lane permute, within
// two loads (steps below 2.0) with two and a blend, others with a gather (AVX2) or scalar loads.
#include <type_traits>
#include <utility>

#include "vantel/vtblit_int.h"
#include "vantel/vtlanes.h"
#include "vantel/vtsimd_int.h"

namespace {

using namespace lanes;

const int kPx = kLanes32;        // 32-bit pixels per vector
const int kBytes = 4 * kLanes32; // 8-bit pixels per vector

inline uint32_t ld32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

// ---- Helpers of one level only.
#if VT_AVX2
// Byte 3 of each pixel in both of its 16-bit lanes.
inline VI alpha2(VI px) {
    const VI m = _mm256_setr_epi8(3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1, 3, -1,
                                  3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1);
    return _mm256_shuffle_epi8(px, m);
}
inline VI gather32(const uint8_t* base, VI idx) {
    return _mm256_i32gather_epi32((const int*)base, idx, 4);
}
// Eight indices from eight bytes.
inline VI widen8(const uint8_t* p) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)p));
}
// Lane k takes lane idx[k] & 7 of v.
inline VI permute32(VI v, VI idx) {
    return _mm256_permutevar8x32_epi32(v, idx);
}
#else
// Byte 3 of each pixel in both of its 16-bit lanes.
inline VI alpha2(VI px) {
    VI a = srli32(px, 24);
    return ior(a, slli32(a, 16));
}
#endif

// ---- Pixel operations on vectors of 32-bit pixels, each with its scalar rule for the tail.

// Pixels are handled as 16-bit lanes holding the even bytes (0, 2) and the odd bytes (1, 3);
// a2 holds each pixel's alpha in both of its lanes.
inline VI evenBytes(VI v) {
    return iand(v, set16(0x00ff));
}
inline VI oddBytes(VI v) {
    return srli16(v, 8);
}
// Only the odd bytes, left in place.
inline VI oddInPlace(VI v) {
    return iandnot(set16(0x00ff), v);
}

// Bytes of d + ((s - d) * a >> 8) modulo 256: the high byte of each 16-bit product (its low
// 16 bits are exact) added to its byte of d, modulo 256.
inline VI blend(VI s, VI d, VI a2) {
    VI tEven = mullo16(sub16(evenBytes(s), evenBytes(d)), a2);
    VI tOdd = mullo16(sub16(oddBytes(s), oddBytes(d)), a2);
#if VT_AVX2
    return add8(d, select8(set16((int16_t)0xff00), tOdd, srli16(tEven, 8)));
#else
    return add8(add8(d, srli16(tEven, 8)), oddInPlace(tOdd));
#endif
}

#if !defined(__wasm_simd128__)
inline VI byte3(VI v) {
    return iand(v, set32((int32_t)0xff000000u));
}
inline VI bytes012(VI v) {
    return iand(v, set32(0x00ffffff));
}
#endif

struct OpCopy {
    VI vec(VI s, VI) const { return s; }
    void one(uint8_t* d, const uint8_t* s) const { vtPxCopy32(d, s); }
};
struct OpAdd {
    VI vec(VI s, VI d) const { return addsu8(s, d); }
    void one(uint8_t* d, const uint8_t* s) const { vtPxAdd32(d, s); }
};
struct OpPixelAlpha {
    VI vec(VI s, VI d) const { return blend(s, d, alpha2(s)); }
    void one(uint8_t* d, const uint8_t* s) const { vtPxPixelAlpha(d, s); }
};
struct OpPaletteAlpha {
    VI vec(VI s, VI d) const {
#if defined(__wasm_simd128__)
        // Bytes 0 to 2 of the blend, byte 3 of s, as one byte shuffle: on the masks' form,
        // clang 14's WebAssembly back end spends minutes in its known-bits analysis.
        typedef char V16 __attribute__((vector_size(16)));
        return (VI)__builtin_shufflevector((V16)blend(s, d, alpha2(s)), (V16)s, 0, 1, 2, 19, 4, 5,
                                           6, 23, 8, 9, 10, 27, 12, 13, 14, 31);
#else
        return ior(bytes012(blend(s, d, alpha2(s))), byte3(s));
#endif
    }
    void one(uint8_t* d, const uint8_t* s) const {
        vtPxPaletteAlpha(d, s);
    }
};
struct OpMerge {
    VI vec(VI s, VI d) const {
        VI sa2 = alpha2(s), da2 = alpha2(d);
        VI tEven = add16(mullo16(evenBytes(s), sa2), mullo16(evenBytes(d), da2));
        VI tOdd = add16(mullo16(oddBytes(s), sa2), mullo16(oddBytes(d), da2));
        // Byte 3: sa, or da where sa is 0. Only byte 3 of the byte-wise select is kept.
        VI a = select8(eq8(s, zero()), d, s);
#if VT_AVX2
        VI r = select8(set16((int16_t)0xff00), tOdd, srli16(tEven, 8));
#else
        VI r = ior(srli16(tEven, 8), oddInPlace(tOdd));
#endif
        return select8(set32((int32_t)0xff000000u), a, r);
    }
    void one(uint8_t* d, const uint8_t* s) const {
        vtPxMerge(d, s);
    }
};
struct OpConstAlpha {
    int a;
    VI a2;
    explicit OpConstAlpha(int alpha) : a(alpha), a2(set16((int16_t)alpha)) {}
    VI vec(VI s, VI d) const { return blend(s, d, a2); }
    void one(uint8_t* d, const uint8_t* s) const { vtPxConstAlpha(d, s, a); }
};

// ---- Operations on vectors of 8-bit indices.

struct OpIndexCopy {
    VI vec(VI s, VI) const { return s; }
    void one(uint8_t* d, const uint8_t* s) const { d[0] = s[0]; }
};
struct OpIndexKey {
    VI vec(VI s, VI d) const { return select8(eq8(s, zero()), d, s); }
    void one(uint8_t* d, const uint8_t* s) const { vtPxIndexKey(d, s); }
};
struct OpIndexAdd {
    VI vec(VI s, VI d) const { return addsu8(s, d); }
    void one(uint8_t* d, const uint8_t* s) const { vtPxIndexAdd(d, s); }
};

// ---- Source fetchers. vec(i) gives the source pixels of destination columns i onwards of
// the current row (as 32-bit pixels, palette applied, or as 8-bit indices); one(i) points at
// the four bytes (or the index) of column i.

// Unscaled 32-bit source: s points at the source pixel of the first drawn column.
struct FetchPixels {
    const uint8_t* s;
    VI vec(int i) const { return ldu(s + 4 * i); }
    const uint8_t* one(int i) const { return s + 4 * i; }
};

// Unscaled 8-bit source through the palette.
struct FetchPalette {
    const uint8_t* s;
    const uint8_t* pal;
    VI vec(int i) const {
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
    VI vec(int i) const { return ldu(s + i); }
    const uint8_t* one(int i) const { return s + i; }
};

// The horizontal mapping of a scaled blit, made once per blit: cols holds the source column
// of every drawn column. For 32-bit sources at AVX2, the columns also come in groups of kPx
// (see groupColumns): off[g] is the byte offset in the source row of group g's first column
// and rel its lanes' columns relative to it; the groups below fastEnd (a pixel count) read one
// vector load at off (steps below 1.0) or two (steps below 2.0), which stay inside the row.
struct ScaledTables {
    const int32_t* cols;
    int32_t srcW;
    const int32_t* off;
    const int32_t* rel;
    int fastEnd;
};

// Scaled fetchers: row is the source row. Those with a fastEnd draw the columns below it with
// vecFast.

// Scaled 32-bit source; Loads is the number of vector loads of a fast group (1 or 2), or 0
// where there are no fast groups.
template <int Loads> struct FetchGroupedPixels {
    const uint8_t* row;
    const int32_t* cols;
#if VT_AVX2
    const int32_t* off;
    const int32_t* rel;
    int fastEnd;
#endif
    FetchGroupedPixels(const uint8_t* srcRow, const ScaledTables& t, const uint8_t*)
        : row(srcRow), cols(t.cols)
#if VT_AVX2
          ,
          off(t.off), rel(t.rel), fastEnd(Loads == 0 ? 0 : t.fastEnd)
#endif
    {
    }
#if VT_AVX2
    // i is a multiple of kPx below fastEnd.
    VI vecFast(int i) const {
        const uint8_t* p = row + off[(unsigned)i / kPx];
        const VI r = lda(rel + i);
        if (Loads == 1) return permute32(ldu(p), r);
        return select8(gt32(r, set32(kPx - 1)), permute32(ldu(p + 4 * kPx), r),
                       permute32(ldu(p), r));
    }
#endif
    VI vec(int i) const {
        const int32_t* c = cols + i;
#if VT_AVX2
        return gather32(row, ldu(c));
#else
        return _mm_setr_epi32((int)ld32(row + 4 * c[0]), (int)ld32(row + 4 * c[1]),
                              (int)ld32(row + 4 * c[2]), (int)ld32(row + 4 * c[3]));
#endif
    }
    const uint8_t* one(int i) const {
        return row + 4 * cols[i];
    }
};
typedef FetchGroupedPixels<0> FetchScaledPixels;

// Scaled 8-bit source through the palette.
struct FetchScaledPalette {
    const uint8_t* row;
    const int32_t* cols;
    int32_t srcW;
    const uint8_t* pal;
    FetchScaledPalette(const uint8_t* srcRow, const ScaledTables& t, const uint8_t* palette)
        : row(srcRow), cols(t.cols), srcW(t.srcW), pal(palette) {}
    VI vec(int i) const {
        const int32_t* c = cols + i;
#if VT_AVX2
        const int32_t c0 = c[0];
        VI idx;
        if (c[kPx - 1] - c0 < kPx && c0 + kPx <= srcW) {
            idx = permute32(widen8(row + c0), sub32(ldu(c), set32(c0)));
        } else {
            idx = _mm256_setr_epi32(row[c[0]], row[c[1]], row[c[2]], row[c[3]], row[c[4]],
                                    row[c[5]], row[c[6]], row[c[7]]);
        }
        return gather32(pal, idx);
#else
        return _mm_setr_epi32((int)ld32(pal + 4 * row[c[0]]), (int)ld32(pal + 4 * row[c[1]]),
                              (int)ld32(pal + 4 * row[c[2]]), (int)ld32(pal + 4 * row[c[3]]));
#endif
    }
    const uint8_t* one(int i) const {
        return pal + 4 * row[cols[i]];
    }
};

// Scaled 8-bit indices.
struct FetchScaledIndices {
    const uint8_t* row;
    const int32_t* cols;
    int32_t srcW;
    FetchScaledIndices(const uint8_t* srcRow, const ScaledTables& t, const uint8_t*)
        : row(srcRow), cols(t.cols), srcW(t.srcW) {}
#if VT_AVX2
    // Columns i to i + 15 from the 16 bytes at column cols[i]; they must lie within them.
    __m128i window16(int i) const {
        const VI base = set32(cols[i]);
        const VI a = sub32(ldu(cols + i), base), b = sub32(ldu(cols + i + 8), base);
        const VI words = _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xd8);
        const __m128i rel =
            _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
        return _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(row + cols[i])), rel);
    }
#endif
    VI vec(int i) const {
        const int32_t* c = cols + i;
#if VT_AVX2
        if (c[15] - c[0] < 16 && c[31] - c[16] < 16 && c[16] + 16 <= srcW) {
            return _mm256_set_m128i(window16(i + 16), window16(i));
        }
#endif
        alignas(32) uint8_t bytes[kBytes];
        for (int k = 0; k < kBytes; k++) bytes[k] = row[c[k]];
        return lda(bytes);
    }
    const uint8_t* one(int i) const {
        return row + cols[i];
    }
};

// ---- Rows and blits.

// Whether fetcher F has a fast prefix (fastEnd and vecFast).
template <class F, class = void> struct HasFast : std::false_type {};
template <class F>
struct HasFast<F, decltype((void)std::declval<const F&>().vecFast(0))> : std::true_type {};

// One destination row.
template <int DB, class F, class Op>
inline void drawRow(uint8_t* d, int n, const F& f, const Op& op) {
    const int lanes = DB == 4 ? kPx : kBytes;
    int i = 0;
    if constexpr (HasFast<F>::value) {
        for (; i < f.fastEnd; i += lanes) stu(d + DB * i, op.vec(f.vecFast(i), ldu(d + DB * i)));
    }
    for (; i + lanes <= n; i += lanes) stu(d + DB * i, op.vec(f.vec(i), ldu(d + DB * i)));
    for (; i < n; i++) op.one(d + DB * i, f.one(i));
}

// run destination rows, pitch apart, that read the same source: each group is fetched once.
template <int DB, class F, class Op>
inline void drawRun(uint8_t* d, ptrdiff_t pitch, int run, int n, const F& f, const Op& op) {
    const int lanes = DB == 4 ? kPx : kBytes;
    auto group = [&](int i, VI s) {
        uint8_t* p = d + DB * i;
        for (int k = 0; k < run; k++, p += pitch) stu(p, op.vec(s, ldu(p)));
    };
    int i = 0;
    if constexpr (HasFast<F>::value) {
        for (; i < f.fastEnd; i += lanes) group(i, f.vecFast(i));
    }
    for (; i + lanes <= n; i += lanes) group(i, f.vec(i));
    for (; i < n; i++) {
        const uint8_t* s = f.one(i);
        uint8_t* p = d + DB * i;
        for (int k = 0; k < run; k++, p += pitch) op.one(p, s);
    }
}

// Pure copies move whole row spans, the whole block at once when both are contiguous.
template <int B> int unscaledMove(SDL_Surface* src, int x, int y, SDL_Surface* dst) {
    VTBlitArea a;
    int r = vtPrepareBlit(&a, src, x, y, dst, B, B, false);
    if (r <= 0) return r;
    const size_t rowBytes = (size_t)a.nCols * B;
    if ((size_t)a.srcPitch == rowBytes && (size_t)a.dstPitch == rowBytes) {
        memcpy(a.dst, a.src, rowBytes * (size_t)a.nRows);
        return 0;
    }
    const uint8_t* s = a.src;
    uint8_t* d = a.dst;
    for (int row = 0; row < a.nRows; row++, s += a.srcPitch, d += a.dstPitch) {
        memcpy(d, s, rowBytes);
    }
    return 0;
}

// The unscaled fetcher for SB-byte sources drawn at DB bytes.
template <int SB, int DB>
using UnitFetch = typename std::conditional<
    SB == 4, FetchPixels,
    typename std::conditional<DB == 4, FetchPalette, FetchIndices>::type>::type;

template <class F> F makeUnitFetch(const uint8_t* s, const uint8_t* pal);
template <> FetchPixels makeUnitFetch<FetchPixels>(const uint8_t* s, const uint8_t*) {
    return FetchPixels{s};
}
template <> FetchPalette makeUnitFetch<FetchPalette>(const uint8_t* s, const uint8_t* pal) {
    return FetchPalette{s, pal};
}
template <> FetchIndices makeUnitFetch<FetchIndices>(const uint8_t* s, const uint8_t*) {
    return FetchIndices{s};
}

#if VT_AVX2
// The groups of ScaledTables for a 32-bit source; returns fastEnd. Columns only grow, so the
// groups whose loads stay inside the row come first.
int groupColumns(int32_t* off, int32_t* rel, const int32_t* cols, int n, int32_t step,
                 int32_t srcW) {
    if (step >= 2 * 65536) return 0;
    const int reach = step < 65536 ? kPx : 2 * kPx; // pixels one group's loads cover
    int g = 0;
    for (; g * kPx + kPx <= n; g++) {
        const int32_t* c = cols + g * kPx;
        if (c[0] + reach > srcW) break;
        off[g] = 4 * c[0];
        for (int k = 0; k < kPx; k++) rel[g * kPx + k] = c[k] - c[0];
    }
    return g * kPx;
}
#endif

template <int SB, int DB, class Op>
int unscaled(SDL_Surface* src, int x, int y, SDL_Surface* dst, const Op& op) {
    typedef UnitFetch<SB, DB> F;
    const bool needPalette = SB == 1 && DB == 4;
    VTBlitArea a;
    int r = vtPrepareBlit(&a, src, x, y, dst, SB, DB, needPalette);
    if (r <= 0) return r;
    const uint8_t* s = a.src;
    uint8_t* d = a.dst;
    for (int row = 0; row < a.nRows; row++, s += a.srcPitch, d += a.dstPitch) {
        drawRow<DB>(d, a.nCols, makeUnitFetch<F>(s, a.palette), op);
    }
    return 0;
}

// Every destination row of a scaled blit, run by run; fetch(s) gives the fetcher of source
// row s.
template <int DB, class Op, class MakeFetch>
void drawRows(const VTBlitArea& a, const Op& op, const MakeFetch& fetch) {
    const int n = a.nCols;
    const ptrdiff_t pitch = a.dstPitch;
    uint8_t* d = a.dst;
    int32_t yfrac = a.yfrac;
    for (int row = 0; row < a.nRows;) {
        const int32_t srcRow = yfrac >> 16;
        int run = 0;
        while (row + run < a.nRows && (yfrac >> 16) == srcRow) {
            run++;
            yfrac += a.ystep;
        }
        const auto f = fetch(a.src + (ptrdiff_t)srcRow * a.srcPitch);
        if (run == 1) {
            drawRow<DB>(d, n, f, op);
        } else {
            drawRun<DB>(d, pitch, run, n, f, op);
        }
        row += run;
        d += (ptrdiff_t)run * pitch;
    }
}

// F is the scaled fetcher; at a step of exactly one source pixel across, the source row is
// read in place by the unscaled one.
template <int SB, int DB, class F, class Op>
int scaled(SDL_Surface* src, int x, int y, int width, int height, SDL_Surface* dst, const Op& op) {
    typedef UnitFetch<SB, DB> U;
    const bool needPalette = SB == 1 && DB == 4;
    VTBlitArea a;
    int r = vtPrepareScaledBlit(&a, src, x, y, width, height, dst, SB, DB, needPalette);
    if (r <= 0) return r;
    if (a.xstep == 65536) {
        const uint8_t* pal = a.palette;
        const ptrdiff_t firstCol = (ptrdiff_t)(a.xfrac >> 16) * SB;
        drawRows<DB>(a, op, [=](const uint8_t* s) { return makeUnitFetch<U>(s + firstCol, pal); });
        return 0;
    }
    VTColumnBuffer buffer(a.nCols);
    vtScaledColumns(buffer.data(), a);
    ScaledTables t = {buffer.data(), a.srcW, nullptr, nullptr, 0};
    const uint8_t* pal = a.palette;
#if VT_AVX2
    if constexpr (SB == 4) {
        VTColumnBuffer off(a.nCols / kPx), rel(a.nCols + kPx);
        // rel is read with aligned loads.
        int32_t* rel0 = rel.data() + ((kPx - ((uintptr_t)rel.data() / 4) % kPx) % kPx);
        t.fastEnd = groupColumns(off.data(), rel0, t.cols, a.nCols, a.xstep, a.srcW);
        t.off = off.data();
        t.rel = rel0;
        if (t.fastEnd > 0 && a.xstep < 65536) {
            drawRows<DB>(a, op, [&](const uint8_t* s) { return FetchGroupedPixels<1>(s, t, pal); });
            return 0;
        }
        if (t.fastEnd > 0) {
            drawRows<DB>(a, op, [&](const uint8_t* s) { return FetchGroupedPixels<2>(s, t, pal); });
            return 0;
        }
    }
#endif
    drawRows<DB>(a, op, [&](const uint8_t* s) { return F(s, t, pal); });
    return 0;
}

} // namespace

namespace VT_SIMD_NS {

int vtSimdBlitCopy8to8(SDL_Surface* src, int x, int y, SDL_Surface* dst) {
    return unscaledMove<1>(src, x, y, dst);
}
int vtSimdBlitCopy8to32(SDL_Surface* src, int x, int y, SDL_Surface* dst) {
    return unscaled<1, 4>(src, x, y, dst, OpCopy());
}
int vtSimdBlitCopy32to32(SDL_Surface* src, int x, int y, SDL_Surface* dst) {
    return unscaledMove<4>(src, x, y, dst);
}
int vtSimdBlitTransparent8to8(SDL_Surface* src, int x, int y, SDL_Surface* dst) {
    return unscaled<1, 1>(src, x, y, dst, OpIndexKey());
}
int vtSimdBlitTransparent8to32(SDL_Surface* src, int x, int y, SDL_Surface* dst) {
    return unscaled<1, 4>(src, x, y, dst, OpPaletteAlpha());
}
int vtSimdBlitTransparent32to32(SDL_Surface* src, int x, int y, SDL_Surface* dst) {
    return unscaled<4, 4>(src, x, y, dst, OpPixelAlpha());
}
int vtSimdBlitAdd8to8(SDL_Surface* src, int x, int y, SDL_Surface* dst) {
    return unscaled<1, 1>(src, x, y, dst, OpIndexAdd());
}
int vtSimdBlitAdd8to32(SDL_Surface* src, int x, int y, SDL_Surface* dst) {
    return unscaled<1, 4>(src, x, y, dst, OpAdd());
}
int vtSimdBlitAdd32to32(SDL_Surface* src, int x, int y, SDL_Surface* dst) {
    return unscaled<4, 4>(src, x, y, dst, OpAdd());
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
