// The plain blitter kernels: what the plain build runs, and the vector build at level "none".
// The same bytes as the per-pixel rules of vtblit_int.h, in plain C++ the compiler can schedule
// (and vectorise where the target allows): a 32-bit pixel is one word, its even bytes (0, 2)
// and odd bytes (1, 3) are handled as two 16-bit fields each, rows go through restrict
// pointers, and a scaled blit looks its source columns up in a table made once per blit.
//
// Why the word forms give the rule's bytes:
// - blend, 0 <= a <= 256: d + ((s - d) * a >> 8) equals (s * a + d * (256 - a)) >> 8, whose
//   sum stays below 65536, so the two fields of a word never carry into each other;
// - merge: bits 8 to 15 of s * sa + d * da are those of the sum of the two products modulo
//   65536, and each product fits its field, so the fields are added without carries;
// - add: per-byte saturating add on the word.
// Constant alpha outside 0..256 (only the low 16 bits count, read as signed) keeps the
// per-byte rule.
#include <cstring>

#include "vantel/vtblit_int.h"

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the pixel words below take byte 0 as the low byte"
#endif

#if defined(__GNUC__) || defined(__clang__)
#define VT_RESTRICT __restrict__
#else
#define VT_RESTRICT
#endif

namespace {

const uint32_t kEven = 0x00ff00ffu;

inline uint32_t load32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}
inline void store32(uint8_t* p, uint32_t v) {
    memcpy(p, &v, 4);
}

// Bytes of d + ((s - d) * a >> 8), for 0 <= a <= 256.
inline uint32_t blendWord(uint32_t s, uint32_t d, uint32_t a) {
    const uint32_t na = 256 - a;
    uint32_t even = (((s & kEven) * a + (d & kEven) * na) >> 8) & kEven;
    uint32_t odd = (((s >> 8) & kEven) * a + ((d >> 8) & kEven) * na) & ~kEven;
    return even | odd;
}

inline uint32_t addSatWord(uint32_t s, uint32_t d) {
    uint32_t low = (s & 0x7f7f7f7fu) + (d & 0x7f7f7f7fu); // bits 0-6 of each byte, no carry out
    uint32_t carry = ((s & d) | ((s | d) & low)) & 0x80808080u;
    uint32_t sum = low ^ ((s ^ d) & 0x80808080u);
    return sum | ((carry >> 7) * 0xffu);
}

// ---- Word operations: the destination's new pixel from the source pixel and the old one.
struct WCopy {
    static const bool pure = true;
    uint32_t operator()(uint32_t s, uint32_t) const { return s; }
};
struct WAdd {
    static const bool pure = false;
    uint32_t operator()(uint32_t s, uint32_t d) const { return addSatWord(s, d); }
};
struct WPixelAlpha {
    static const bool pure = false;
    uint32_t operator()(uint32_t s, uint32_t d) const { return blendWord(s, d, s >> 24); }
};
// s is a palette entry: bytes 0-2 blended by its byte 3, which replaces the destination's.
struct WPaletteAlpha {
    static const bool pure = false;
    uint32_t operator()(uint32_t s, uint32_t d) const {
        return (blendWord(s, d, s >> 24) & 0x00ffffffu) | (s & 0xff000000u);
    }
};
struct WMerge {
    static const bool pure = false;
    uint32_t operator()(uint32_t s, uint32_t d) const {
        const uint32_t sa = s >> 24, da = d >> 24;
        const uint32_t p = (s & kEven) * sa, q = (d & kEven) * da; // each field <= 65025
        const uint32_t even = ((p & 0x7fff7fffu) + (q & 0x7fff7fffu)) ^ ((p ^ q) & 0x80008000u);
        const uint32_t g = ((s >> 8) & 0xffu) * sa + ((d >> 8) & 0xffu) * da;
        const uint32_t rgb = ((even >> 8) & 0x00ff00ffu) | (g & 0xff00u);
        return rgb | ((sa != 0 ? s : d) & 0xff000000u);
    }
};
struct WConstAlpha {
    static const bool pure = false;
    uint32_t a; // 0 to 256
    uint32_t operator()(uint32_t s, uint32_t d) const { return blendWord(s, d, a); }
};

// ---- Index operations on 8-bit pixels.
struct BCopy {
    static const bool pure = true;
    uint8_t operator()(uint8_t s, uint8_t) const { return s; }
};
struct BKey {
    static const bool pure = false;
    uint8_t operator()(uint8_t s, uint8_t d) const { return s != 0 ? s : d; }
};
struct BAdd {
    static const bool pure = false;
    uint8_t operator()(uint8_t s, uint8_t d) const {
        uint8_t t = (uint8_t)(s + d);
        return t < s ? (uint8_t)255 : t;
    }
};

// ---- Rows. s is the row's first source pixel (unscaled) or the source row (scaled, cols the
// column table); pal the palette as 256 words for 8-bit sources drawn at 32 bits.

template <class Op>
inline void rowPixels(uint8_t* VT_RESTRICT d, const uint8_t* VT_RESTRICT s, int n, Op op) {
    for (int i = 0; i < n; i++) store32(d + 4 * i, op(load32(s + 4 * i), load32(d + 4 * i)));
}
template <class Op>
inline void rowScaledPixels(uint8_t* VT_RESTRICT d, const uint8_t* VT_RESTRICT s,
                            const int32_t* VT_RESTRICT cols, int n, Op op) {
    for (int i = 0; i < n; i++) store32(d + 4 * i, op(load32(s + 4 * cols[i]), load32(d + 4 * i)));
}
template <class Op>
inline void rowPalette(uint8_t* VT_RESTRICT d, const uint8_t* VT_RESTRICT s,
                       const uint8_t* VT_RESTRICT pal, int n, Op op) {
    for (int i = 0; i < n; i++) store32(d + 4 * i, op(load32(pal + 4 * s[i]), load32(d + 4 * i)));
}
template <class Op>
inline void rowScaledPalette(uint8_t* VT_RESTRICT d, const uint8_t* VT_RESTRICT s,
                             const int32_t* VT_RESTRICT cols, const uint8_t* VT_RESTRICT pal, int n,
                             Op op) {
    for (int i = 0; i < n; i++)
        store32(d + 4 * i, op(load32(pal + 4 * s[cols[i]]), load32(d + 4 * i)));
}
template <class Op>
inline void rowIndices(uint8_t* VT_RESTRICT d, const uint8_t* VT_RESTRICT s, int n, Op op) {
    for (int i = 0; i < n; i++) d[i] = op(s[i], d[i]);
}
template <class Op>
inline void rowScaledIndices(uint8_t* VT_RESTRICT d, const uint8_t* VT_RESTRICT s,
                             const int32_t* VT_RESTRICT cols, int n, Op op) {
    for (int i = 0; i < n; i++) d[i] = op(s[cols[i]], d[i]);
}

// One row of SB-byte source pixels onto DB-byte destination pixels; cols null when unscaled.
template <int SB, int DB, class Op>
inline void drawRow(uint8_t* d, const uint8_t* s, const int32_t* cols, const uint8_t* pal, int n,
                    Op op) {
    if (SB == 4) {
        if (cols == nullptr) {
            rowPixels(d, s, n, op);
        } else {
            rowScaledPixels(d, s, cols, n, op);
        }
    } else if (DB == 4) {
        if (cols == nullptr) {
            rowPalette(d, s, pal, n, op);
        } else {
            rowScaledPalette(d, s, cols, pal, n, op);
        }
    } else {
        if (cols == nullptr) {
            rowIndices(d, s, n, op);
        } else {
            rowScaledIndices(d, s, cols, n, op);
        }
    }
}

template <int SB, int DB, class Op>
int unscaled(SDL_Surface* src, int x, int y, SDL_Surface* dst, Op op) {
    const bool needPalette = SB == 1 && DB == 4;
    VTBlitArea a;
    int r = vtPrepareBlit(&a, src, x, y, dst, SB, DB, needPalette);
    if (r <= 0) return r;
    const uint8_t* s = a.src;
    uint8_t* d = a.dst;
    for (int row = 0; row < a.nRows; row++, s += a.srcPitch, d += a.dstPitch) {
        drawRow<SB, DB>(d, s, nullptr, a.palette, a.nCols, op);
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

// Row by row, each destination row from source row yfrac >> 16. A pure operation draws the
// first of the rows that read one source row and copies it to the others. Across, a step of
// exactly one source pixel reads the source row in place, otherwise through the column table.
template <int SB, int DB, class Op>
int scaled(SDL_Surface* src, int x, int y, int width, int height, SDL_Surface* dst, Op op) {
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
    const size_t rowBytes = (size_t)a.nCols * DB;
    uint8_t* d = a.dst;
    int32_t yfrac = a.yfrac;
    int32_t drawnRow = -1;
    const uint8_t* drawn = nullptr;
    for (int row = 0; row < a.nRows; row++, d += a.dstPitch, yfrac += a.ystep) {
        const int32_t srcRow = yfrac >> 16;
        if (Op::pure && srcRow == drawnRow) {
            memcpy(d, drawn, rowBytes);
            continue;
        }
        const uint8_t* s = a.src + (ptrdiff_t)srcRow * a.srcPitch + firstCol;
        drawRow<SB, DB>(d, s, cols, a.palette, a.nCols, op);
        drawnRow = srcRow;
        drawn = d;
    }
    return 0;
}

// The per-byte rule, for the weights that do not fit the word form.
int constAlphaBytes(SDL_Surface* src, int x, int y, int width, int height, SDL_Surface* dst,
                    int a) {
    VTBlitArea area;
    int r = vtPrepareScaledBlit(&area, src, x, y, width, height, dst, 4, 4, false);
    if (r <= 0) return r;
    uint8_t* d = area.dst;
    int32_t yfrac = area.yfrac;
    for (int row = 0; row < area.nRows; row++, d += area.dstPitch, yfrac += area.ystep) {
        const uint8_t* s = area.src + (ptrdiff_t)(yfrac >> 16) * area.srcPitch;
        int32_t xfrac = area.xfrac;
        for (int col = 0; col < area.nCols; col++, xfrac += area.xstep) {
            vtPxConstAlpha(d + 4 * col, s + 4 * (xfrac >> 16), a);
        }
    }
    return 0;
}

} // namespace

int vtPlainBlitCopy8to8(SDL_Surface* src, int x, int y, SDL_Surface* dst) {
    return unscaledMove<1>(src, x, y, dst);
}
int vtPlainBlitCopy8to32(SDL_Surface* src, int x, int y, SDL_Surface* dst) {
    return unscaled<1, 4>(src, x, y, dst, WCopy());
}
int vtPlainBlitCopy32to32(SDL_Surface* src, int x, int y, SDL_Surface* dst) {
    return unscaledMove<4>(src, x, y, dst);
}
int vtPlainBlitTransparent8to8(SDL_Surface* src, int x, int y, SDL_Surface* dst) {
    return unscaled<1, 1>(src, x, y, dst, BKey());
}
int vtPlainBlitTransparent8to32(SDL_Surface* src, int x, int y, SDL_Surface* dst) {
    return unscaled<1, 4>(src, x, y, dst, WPaletteAlpha());
}
int vtPlainBlitTransparent32to32(SDL_Surface* src, int x, int y, SDL_Surface* dst) {
    return unscaled<4, 4>(src, x, y, dst, WPixelAlpha());
}
int vtPlainBlitAdd8to8(SDL_Surface* src, int x, int y, SDL_Surface* dst) {
    return unscaled<1, 1>(src, x, y, dst, BAdd());
}
int vtPlainBlitAdd8to32(SDL_Surface* src, int x, int y, SDL_Surface* dst) {
    return unscaled<1, 4>(src, x, y, dst, WAdd());
}
int vtPlainBlitAdd32to32(SDL_Surface* src, int x, int y, SDL_Surface* dst) {
    return unscaled<4, 4>(src, x, y, dst, WAdd());
}

int vtPlainScaledBlitCopy8to8(SDL_Surface* src, int x, int y, int w, int h, SDL_Surface* dst) {
    return scaled<1, 1>(src, x, y, w, h, dst, BCopy());
}
int vtPlainScaledBlitCopy8to32(SDL_Surface* src, int x, int y, int w, int h, SDL_Surface* dst) {
    return scaled<1, 4>(src, x, y, w, h, dst, WCopy());
}
int vtPlainScaledBlitCopy32to32(SDL_Surface* src, int x, int y, int w, int h, SDL_Surface* dst) {
    return scaled<4, 4>(src, x, y, w, h, dst, WCopy());
}
int vtPlainScaledBlitTransparent8to8(SDL_Surface* src, int x, int y, int w, int h,
                                     SDL_Surface* dst) {
    return scaled<1, 1>(src, x, y, w, h, dst, BKey());
}
int vtPlainScaledBlitTransparent8to32(SDL_Surface* src, int x, int y, int w, int h,
                                      SDL_Surface* dst) {
    return scaled<1, 4>(src, x, y, w, h, dst, WPaletteAlpha());
}
int vtPlainScaledBlitTransparent32to32(SDL_Surface* src, int x, int y, int w, int h,
                                       SDL_Surface* dst) {
    return scaled<4, 4>(src, x, y, w, h, dst, WPixelAlpha());
}
int vtPlainScaledBlitAdd8to8(SDL_Surface* src, int x, int y, int w, int h, SDL_Surface* dst) {
    return scaled<1, 1>(src, x, y, w, h, dst, BAdd());
}
int vtPlainScaledBlitAdd8to32(SDL_Surface* src, int x, int y, int w, int h, SDL_Surface* dst) {
    return scaled<1, 4>(src, x, y, w, h, dst, WAdd());
}
int vtPlainScaledBlitAdd32to32(SDL_Surface* src, int x, int y, int w, int h, SDL_Surface* dst) {
    return scaled<4, 4>(src, x, y, w, h, dst, WAdd());
}
int vtPlainScaledBlitMerge32(SDL_Surface* src, int x, int y, int w, int h, SDL_Surface* dst) {
    return scaled<4, 4>(src, x, y, w, h, dst, WMerge());
}
int vtPlainScaledBlitConstAlpha32(SDL_Surface* src, int x, int y, int w, int h, SDL_Surface* dst,
                                  int32_t alpha) {
    const int a = (int16_t)(alpha & 0xffff);
    if (a < 0 || a > 256) return constAlphaBytes(src, x, y, w, h, dst, a);
    return scaled<4, 4>(src, x, y, w, h, dst, WConstAlpha{(uint32_t)a});
}
