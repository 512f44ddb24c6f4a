// The plain blitter kernels: what the plain build runs, and the vector build at level "none".
// The same bytes as the per-pixel rules of vtblit_int.h, in plain C++ shaped so the compiler
// can vectorise it with what the target has: a 32-bit pixel is two 16-bit words, each holding
// an even byte (0 or 2) and an odd byte (1 or 3), and every rule is worked out modulo 65536 on
// those words, the way the vector kernels use their 16-bit lanes:
// - blend: bits 8 to 15 of (s - d) * a + d * 256 are the bytes of d + ((s - d) * a >> 8) for
//   every alpha, the signed 16-bit constant alpha included;
// - merge: bits 8 to 15 of s * sa + d * da;
// - add: the per-byte saturating add.
// Rows are contiguous loops over restrict pointers. A scaled blit (or an 8-bit source drawn at
// 32 bits) first gathers the source pixels of a stretch of columns into a small buffer, from a
// table of source columns made once per blit, then runs the contiguous loop from the buffer for
// every destination row that reads the same source row.
#include <cstring>

#include "vantel/vtblit_int.h"

#if defined(__GNUC__) || defined(__clang__)
#define VT_RESTRICT __restrict__
#else
#define VT_RESTRICT
#endif

namespace {

inline uint16_t load16(const uint8_t* p) {
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}
inline void store16(uint8_t* p, uint16_t v) {
    memcpy(p, &v, 2);
}
inline uint32_t load32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}
inline void store32(uint8_t* p, uint32_t v) {
    memcpy(p, &v, 4);
}
inline void copy32(uint8_t* d, const uint8_t* s) {
    memcpy(d, s, 4);
}

// Two bytes of one pixel (low byte first in memory): each blended by a. Worked out in unsigned
// arithmetic, which wraps where a signed product could overflow; the low 16 bits are kept.
inline uint16_t blend16(uint16_t s, uint16_t d, uint16_t a) {
    const uint16_t se = s & 0xff, de = d & 0xff, so = s >> 8, dd = d >> 8;
    const uint16_t te = (uint16_t)((uint32_t)(se - de) * a + ((uint32_t)de << 8));
    const uint16_t to = (uint16_t)((uint32_t)(so - dd) * a + ((uint32_t)dd << 8));
    return (uint16_t)((te >> 8) | (to & 0xff00));
}

// Two bytes of one pixel: bits 8 to 15 of s * sa + d * da each.
inline uint16_t merge16(uint16_t s, uint16_t d, uint16_t sa, uint16_t da) {
    const uint16_t te = (uint16_t)((uint16_t)((s & 0xff) * sa) + (uint16_t)((d & 0xff) * da));
    const uint16_t to = (uint16_t)((uint16_t)((s >> 8) * sa) + (uint16_t)((d >> 8) * da));
    return (uint16_t)((te >> 8) | (to & 0xff00));
}

// ---- Operations on n contiguous 32-bit pixels: d[i] becomes the rule applied to s[i], d[i].
// pure: the result does not depend on the destination.

struct PCopy {
    static const bool pure = true;
    void row(uint8_t* VT_RESTRICT d, const uint8_t* VT_RESTRICT s, int n) const {
        memcpy(d, s, (size_t)n * 4);
    }
};
struct PAdd {
    static const bool pure = false;
    void row(uint8_t* VT_RESTRICT d, const uint8_t* VT_RESTRICT s, int n) const {
        for (int k = 0; k < 4 * n; k++) {
            const uint8_t t = (uint8_t)(s[k] + d[k]);
            d[k] = t < s[k] ? (uint8_t)255 : t;
        }
    }
};
struct PPixelAlpha {
    static const bool pure = false;
    void row(uint8_t* VT_RESTRICT d, const uint8_t* VT_RESTRICT s, int n) const {
        for (int i = 0; i < n; i++) {
            const uint16_t s01 = load16(s + 4 * i), s23 = load16(s + 4 * i + 2);
            const uint16_t a = s23 >> 8;
            store16(d + 4 * i, blend16(s01, load16(d + 4 * i), a));
            store16(d + 4 * i + 2, blend16(s23, load16(d + 4 * i + 2), a));
        }
    }
};
// s holds palette entries: bytes 0-2 blended by byte 3, which replaces the destination's.
struct PPaletteAlpha {
    static const bool pure = false;
    void row(uint8_t* VT_RESTRICT d, const uint8_t* VT_RESTRICT s, int n) const {
        for (int i = 0; i < n; i++) {
            const uint16_t s01 = load16(s + 4 * i), s23 = load16(s + 4 * i + 2);
            const uint16_t a = s23 >> 8;
            store16(d + 4 * i, blend16(s01, load16(d + 4 * i), a));
            const uint16_t b2 = blend16(s23, load16(d + 4 * i + 2), a) & 0x00ff;
            store16(d + 4 * i + 2, (uint16_t)(b2 | (s23 & 0xff00)));
        }
    }
};
struct PMerge {
    static const bool pure = false;
    void row(uint8_t* VT_RESTRICT d, const uint8_t* VT_RESTRICT s, int n) const {
        for (int i = 0; i < n; i++) {
            const uint16_t s01 = load16(s + 4 * i), s23 = load16(s + 4 * i + 2);
            const uint16_t d01 = load16(d + 4 * i), d23 = load16(d + 4 * i + 2);
            const uint16_t sa = s23 >> 8, da = d23 >> 8;
            store16(d + 4 * i, merge16(s01, d01, sa, da));
            const uint16_t b2 = merge16(s23, d23, sa, da) & 0x00ff;
            store16(d + 4 * i + 2, (uint16_t)(b2 | ((sa != 0 ? s23 : d23) & 0xff00)));
        }
    }
};
struct PConstAlpha {
    static const bool pure = false;
    uint16_t a; // the low 16 bits of the alpha argument
    void row(uint8_t* VT_RESTRICT d, const uint8_t* VT_RESTRICT s, int n) const {
        const uint16_t w = a;
        for (int k = 0; k < 2 * n; k++)
            store16(d + 2 * k, blend16(load16(s + 2 * k), load16(d + 2 * k), w));
    }
};

// ---- Operations on n contiguous 8-bit indices.

struct BCopy {
    static const bool pure = true;
    void row(uint8_t* VT_RESTRICT d, const uint8_t* VT_RESTRICT s, int n) const {
        memcpy(d, s, (size_t)n);
    }
};
struct BKey {
    static const bool pure = false;
    void row(uint8_t* VT_RESTRICT d, const uint8_t* VT_RESTRICT s, int n) const {
        for (int i = 0; i < n; i++) d[i] = s[i] != 0 ? s[i] : d[i];
    }
};
struct BAdd {
    static const bool pure = false;
    void row(uint8_t* VT_RESTRICT d, const uint8_t* VT_RESTRICT s, int n) const {
        for (int i = 0; i < n; i++) {
            const uint8_t t = (uint8_t)(s[i] + d[i]);
            d[i] = t < s[i] ? (uint8_t)255 : t;
        }
    }
};

// ---- Gathering source pixels: n pixels in the destination's format into out.

// 32-bit pixels of a source row at the given columns (never negative). Memory operations
// bound this loop, so two columns come in one 8-byte load and two pixels go out in one 8-byte
// store; the vectoriser's emulated gather is slower (GCC).
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-vectorize")))
#endif
void gatherPixels(uint8_t* VT_RESTRICT out, const uint8_t* VT_RESTRICT row,
                  const int32_t* VT_RESTRICT cols, int n) {
    auto at = [row](uint32_t c) { return load32(row + 4 * (size_t)c); };
    int i = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    for (; i + 2 <= n; i += 2) {
        uint64_t cc;
        memcpy(&cc, cols + i, 8);
        const uint64_t v = at((uint32_t)cc) | (uint64_t)at((uint32_t)(cc >> 32)) << 32;
        memcpy(out + 4 * i, &v, 8);
    }
#endif
    for (; i < n; i++) store32(out + 4 * i, at((uint32_t)cols[i]));
}
// Palette entries of n indices, or of the indices at the given columns.
inline void gatherPalette(uint8_t* VT_RESTRICT out, const uint8_t* VT_RESTRICT idx,
                          const uint8_t* VT_RESTRICT pal, int n) {
    for (int i = 0; i < n; i++) copy32(out + 4 * i, pal + 4 * idx[i]);
}
inline void gatherScaledPalette(uint8_t* VT_RESTRICT out, const uint8_t* VT_RESTRICT row,
                                const int32_t* VT_RESTRICT cols, const uint8_t* VT_RESTRICT pal,
                                int n) {
    for (int i = 0; i < n; i++) copy32(out + 4 * i, pal + 4 * row[cols[i]]);
}
inline void gatherIndices(uint8_t* VT_RESTRICT out, const uint8_t* VT_RESTRICT row,
                          const int32_t* VT_RESTRICT cols, int n) {
    for (int i = 0; i < n; i++) out[i] = row[cols[i]];
}

const int kChunk = 1024; // columns gathered at a time: 4 KB at 32 bits

// The source of destination columns c0 to c0 + n - 1 in the destination's format: in place
// when the source row can be read as it is, otherwise gathered into buf.
template <int SB, int DB>
inline const uint8_t* sourceSpan(uint8_t* buf, const uint8_t* row, const int32_t* cols,
                                 const uint8_t* pal, int c0, int n) {
    if (cols == nullptr) {
        if (SB == DB) return row + (ptrdiff_t)c0 * SB;
        gatherPalette(buf, row + c0, pal, n);
    } else if (SB == 4) {
        gatherPixels(buf, row, cols + c0, n);
    } else if (DB == 4) {
        gatherScaledPalette(buf, row, cols + c0, pal, n);
    } else {
        gatherIndices(buf, row, cols + c0, n);
    }
    return buf;
}

// rows destination rows, pitch apart, from one source row: row is the source pixel of column
// 0 when cols is null, otherwise the source row and cols its column table. A pure operation
// draws the first row and copies it.
template <int SB, int DB, class Op>
void drawRows(uint8_t* d, ptrdiff_t pitch, int rows, int nCols, const uint8_t* row,
              const int32_t* cols, const uint8_t* pal, const Op& op) {
    alignas(16) uint8_t buf[kChunk * DB];
    const int drawn = Op::pure ? 1 : rows;
    for (int c0 = 0; c0 < nCols; c0 += kChunk) {
        const int n = nCols - c0 < kChunk ? nCols - c0 : kChunk;
        const uint8_t* s = sourceSpan<SB, DB>(buf, row, cols, pal, c0, n);
        for (int k = 0; k < drawn; k++) op.row(d + k * pitch + (ptrdiff_t)c0 * DB, s, n);
    }
    for (int k = drawn; k < rows; k++) memcpy(d + k * pitch, d, (size_t)nCols * DB);
}

template <int SB, int DB, class Op>
int unscaled(SDL_Surface* src, int x, int y, SDL_Surface* dst, const Op& op) {
    const bool needPalette = SB == 1 && DB == 4;
    VTBlitArea a;
    int r = vtPrepareBlit(&a, src, x, y, dst, SB, DB, needPalette);
    if (r <= 0) return r;
    const uint8_t* s = a.src;
    uint8_t* d = a.dst;
    for (int row = 0; row < a.nRows; row++, s += a.srcPitch, d += a.dstPitch) {
        drawRows<SB, DB>(d, a.dstPitch, 1, a.nCols, s, nullptr, a.palette, op);
    }
    return 0;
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

// Run by run, a run being the destination rows that read the same source row. Across, a step
// of exactly one source pixel reads the source row in place, any other through the table.
template <int SB, int DB, class Op>
int scaled(SDL_Surface* src, int x, int y, int width, int height, SDL_Surface* dst, const Op& op) {
    const bool needPalette = SB == 1 && DB == 4;
    VTBlitArea a;
    int r = vtPrepareScaledBlit(&a, src, x, y, width, height, dst, SB, DB, needPalette);
    if (r <= 0) return r;
    const bool unit = a.xstep == 65536;
    VTColumnBuffer buffer(unit ? 0 : a.nCols);
    const int32_t* cols = nullptr;
    if (!unit) {
        vtScaledColumns(buffer.data(), a);
        cols = buffer.data();
    }
    const ptrdiff_t firstCol = unit ? (ptrdiff_t)(a.xfrac >> 16) * SB : 0;
    uint8_t* d = a.dst;
    int32_t yfrac = a.yfrac;
    for (int row = 0; row < a.nRows;) {
        const int32_t srcRow = yfrac >> 16;
        int run = 0;
        while (row + run < a.nRows && (yfrac >> 16) == srcRow) {
            run++;
            yfrac += a.ystep;
        }
        const uint8_t* s = a.src + (ptrdiff_t)srcRow * a.srcPitch + firstCol;
        drawRows<SB, DB>(d, a.dstPitch, run, a.nCols, s, cols, a.palette, op);
        row += run;
        d += (ptrdiff_t)run * a.dstPitch;
    }
    return 0;
}

} // namespace

int vtPlainBlitCopy8to8(SDL_Surface* src, int x, int y, SDL_Surface* dst) {
    return unscaledMove<1>(src, x, y, dst);
}
int vtPlainBlitCopy8to32(SDL_Surface* src, int x, int y, SDL_Surface* dst) {
    return unscaled<1, 4>(src, x, y, dst, PCopy());
}
int vtPlainBlitCopy32to32(SDL_Surface* src, int x, int y, SDL_Surface* dst) {
    return unscaledMove<4>(src, x, y, dst);
}
int vtPlainBlitTransparent8to8(SDL_Surface* src, int x, int y, SDL_Surface* dst) {
    return unscaled<1, 1>(src, x, y, dst, BKey());
}
int vtPlainBlitTransparent8to32(SDL_Surface* src, int x, int y, SDL_Surface* dst) {
    return unscaled<1, 4>(src, x, y, dst, PPaletteAlpha());
}
int vtPlainBlitTransparent32to32(SDL_Surface* src, int x, int y, SDL_Surface* dst) {
    return unscaled<4, 4>(src, x, y, dst, PPixelAlpha());
}
int vtPlainBlitAdd8to8(SDL_Surface* src, int x, int y, SDL_Surface* dst) {
    return unscaled<1, 1>(src, x, y, dst, BAdd());
}
int vtPlainBlitAdd8to32(SDL_Surface* src, int x, int y, SDL_Surface* dst) {
    return unscaled<1, 4>(src, x, y, dst, PAdd());
}
int vtPlainBlitAdd32to32(SDL_Surface* src, int x, int y, SDL_Surface* dst) {
    return unscaled<4, 4>(src, x, y, dst, PAdd());
}

int vtPlainScaledBlitCopy8to8(SDL_Surface* src, int x, int y, int w, int h, SDL_Surface* dst) {
    return scaled<1, 1>(src, x, y, w, h, dst, BCopy());
}
int vtPlainScaledBlitCopy8to32(SDL_Surface* src, int x, int y, int w, int h, SDL_Surface* dst) {
    return scaled<1, 4>(src, x, y, w, h, dst, PCopy());
}
int vtPlainScaledBlitCopy32to32(SDL_Surface* src, int x, int y, int w, int h, SDL_Surface* dst) {
    return scaled<4, 4>(src, x, y, w, h, dst, PCopy());
}
int vtPlainScaledBlitTransparent8to8(SDL_Surface* src, int x, int y, int w, int h,
                                     SDL_Surface* dst) {
    return scaled<1, 1>(src, x, y, w, h, dst, BKey());
}
int vtPlainScaledBlitTransparent8to32(SDL_Surface* src, int x, int y, int w, int h,
                                      SDL_Surface* dst) {
    return scaled<1, 4>(src, x, y, w, h, dst, PPaletteAlpha());
}
int vtPlainScaledBlitTransparent32to32(SDL_Surface* src, int x, int y, int w, int h,
                                       SDL_Surface* dst) {
    return scaled<4, 4>(src, x, y, w, h, dst, PPixelAlpha());
}
int vtPlainScaledBlitAdd8to8(SDL_Surface* src, int x, int y, int w, int h, SDL_Surface* dst) {
    return scaled<1, 1>(src, x, y, w, h, dst, BAdd());
}
int vtPlainScaledBlitAdd8to32(SDL_Surface* src, int x, int y, int w, int h, SDL_Surface* dst) {
    return scaled<1, 4>(src, x, y, w, h, dst, PAdd());
}
int vtPlainScaledBlitAdd32to32(SDL_Surface* src, int x, int y, int w, int h, SDL_Surface* dst) {
    return scaled<4, 4>(src, x, y, w, h, dst, PAdd());
}
int vtPlainScaledBlitMerge32(SDL_Surface* src, int x, int y, int w, int h, SDL_Surface* dst) {
    return scaled<4, 4>(src, x, y, w, h, dst, PMerge());
}
int vtPlainScaledBlitConstAlpha32(SDL_Surface* src, int x, int y, int w, int h, SDL_Surface* dst,
                                  int32_t alpha) {
    return scaled<4, 4>(src, x, y, w, h, dst, PConstAlpha{(uint16_t)(alpha & 0xffff)});
}
