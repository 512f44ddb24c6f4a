// The reference blitter kernels: pixel by pixel as the rules in vtblit_int.h say, kept simple
// for the tests to hold every other kernel set against (vtblit_plain.cpp holds the ones the
// plain build runs). Fills vtRefBlitTable and vtRefScaledBlitTable.
//
// Scaled mapping: the source column of a destination pixel is xfrac >> 16, xfrac starting at
// the first drawn column's position and growing by xstep per pixel; rows likewise.
#include <iterator>

#include "vantel/vtblit_int.h"

namespace {

// Pixel operations: d is the destination pixel, s the source pixel (an index for 8-bit
// sources), pal the source palette when the operation needs it.
struct IndexCopy {
    // IndexCopy serves only the scaled 8 -> 8 copy, where source columns are picked one by one;
    // unscaled pure copies go through unscaledMove instead.
    static const bool needsPalette = false;
    void operator()(uint8_t* d, const uint8_t* s, const uint8_t*) const { d[0] = s[0]; }
};
// Index 0 is the key: the destination keeps its pixel wherever the source index is 0, and any
// other index overwrites it.
struct IndexKey {
    static const bool needsPalette = false;
    void operator()(uint8_t* d, const uint8_t* s, const uint8_t*) const { vtPxIndexKey(d, s); }
};
// A saturating add per index: 200 + 100 stores 255 rather than wrapping to 44.
struct IndexAdd {
    static const bool needsPalette = false;
    void operator()(uint8_t* d, const uint8_t* s, const uint8_t*) const { vtPxIndexAdd(d, s); }
};
struct PaletteCopy {
    // needsPalette true makes vtPrepareBlit demand the source palette, so pal + 4 * s[0] can reach
    // entry 255 (offset 1020) within the 256 entries it requires; a missing or short palette
    // yields -2 before any pixel is touched.
    static const bool needsPalette = true;
    void operator()(uint8_t* d, const uint8_t* s, const uint8_t* pal) const {
        vtPxCopy32(d, pal + 4 * s[0]);
    }
};
// Bytes 0-2 blend toward the entry by the entry's byte 3, and that byte itself replaces the
// destination's byte 3 rather than being blended.
struct PaletteAlpha {
    static const bool needsPalette = true;
    void operator()(uint8_t* d, const uint8_t* s, const uint8_t* pal) const {
        vtPxPaletteAlpha(d, pal + 4 * s[0]);
    }
};
struct PaletteAdd {
    static const bool needsPalette = true;
    void operator()(uint8_t* d, const uint8_t* s, const uint8_t* pal) const {
        vtPxAdd32(d, pal + 4 * s[0]);
    }
};
struct PixelCopy {
    static const bool needsPalette = false;
    void operator()(uint8_t* d, const uint8_t* s, const uint8_t*) const { vtPxCopy32(d, s); }
};
// The source's own byte 3 is the alpha for all four bytes, byte 3 included: alpha 0 leaves the
// destination unchanged, and alpha 128 moves each byte about halfway toward the source.
struct PixelAlpha {
    static const bool needsPalette = false;
    void operator()(uint8_t* d, const uint8_t* s, const uint8_t*) const { vtPxPixelAlpha(d, s); }
};
struct PixelAdd {
    static const bool needsPalette = false;
    void operator()(uint8_t* d, const uint8_t* s, const uint8_t*) const { vtPxAdd32(d, s); }
};
// The source is weighed by its byte 3 and the destination by its own; byte 3 is left alone where
// the source's is 0.
struct PixelMerge {
    static const bool needsPalette = false;
    void operator()(uint8_t* d, const uint8_t* s, const uint8_t*) const { vtPxMerge(d, s); }
};
struct PixelConstAlpha {
    static const bool needsPalette = false;
    // Already reduced to a signed 16-bit value when the functor is built, so the blend can take a
    // negative weight or one above 256.
    int a;
    void operator()(uint8_t* d, const uint8_t* s, const uint8_t*) const { vtPxConstAlpha(d, s, a); }
};

template <int SB, int DB, class Op>
int unscaled(SDL_Surface* src, int x, int y, SDL_Surface* dst, Op op) {
    VTBlitArea a;
    // A result of 1 means there is something to draw; 0, -1 and -2 are already the blitter's own
    // result and go back unchanged, so a fully clipped blit returns 0 without touching either
    // surface.
    int r = vtPrepareBlit(&a, src, x, y, dst, SB, DB, Op::needsPalette);
    if (r <= 0) return r;
    const uint8_t* s = a.src;
    uint8_t* d = a.dst;
    // Advancing by the pitches, not by nCols times the pixel size, keeps rows lined up when a
    // surface has padding or the blit covers only part of a row.
    for (int row = 0; row < a.nRows; row++, s += a.srcPitch, d += a.dstPitch) {
        // Offsets scale by SB and DB, so the same loop walks 1-byte indices and 4-byte pixels,
        // even mixing the two in 8 -> 32.
        for (int col = 0; col < a.nCols; col++) op(d + col * DB, s + col * SB, a.palette);
    }
    return 0;
}

// Pure copies move whole row spans.
template <int B> int unscaledMove(SDL_Surface* src, int x, int y, SDL_Surface* dst) {
    VTBlitArea a;
    // Source and destination share the byte size B, and no palette is needed since bytes are moved
    // as they are.
    int r = vtPrepareBlit(&a, src, x, y, dst, B, B, false);
    if (r <= 0) return r;
    const uint8_t* s = a.src;
    uint8_t* d = a.dst;
    for (int row = 0; row < a.nRows; row++, s += a.srcPitch, d += a.dstPitch) {
        // memcpy relies on the header's rule that source and destination do not overlap.
        memcpy(d, s, (size_t)a.nCols * B);
    }
    return 0;
}

template <int SB, int DB, class Op>
int scaled(SDL_Surface* src, int x, int y, int width, int height, SDL_Surface* dst, Op op) {
    VTBlitArea a;
    // Unlike the unscaled area, a.src here is source pixel (0, 0), so every row and column offset
    // comes from the fractions.
    int r = vtPrepareScaledBlit(&a, src, x, y, width, height, dst, SB, DB, Op::needsPalette);
    if (r <= 0) return r;
    uint8_t* d = a.dst;
    int32_t yfrac = a.yfrac;
    for (int row = 0; row < a.nRows; row++, d += a.dstPitch, yfrac += a.ystep) {
        // The row is chosen afresh for each destination row: with yfrac 0 and ystep 32768 the rows
        // read source rows 0, 0, 1, 1, 2 and so on, doubling the height. The cast keeps row times
        // pitch out of int arithmetic.
        const uint8_t* s = a.src + (ptrdiff_t)(yfrac >> 16) * a.srcPitch;
        // xfrac restarts at the first drawn column for each row, so every row reads the same set
        // of source columns.
        int32_t xfrac = a.xfrac;
        for (int col = 0; col < a.nCols; col++, xfrac += a.xstep) {
            op(d + col * DB, s + (xfrac >> 16) * SB, a.palette);
        }
    }
    return 0;
}

} // namespace

// Same-size copies move bytes unchanged, so they need no per-pixel operation.
int vtRefBlitCopy8to8(SDL_Surface* src, int x, int y, SDL_Surface* dst) {
    return unscaledMove<1>(src, x, y, dst);
}
int vtRefBlitCopy8to32(SDL_Surface* src, int x, int y, SDL_Surface* dst) {
    // Each index becomes its full palette entry, byte 3 included.
    return unscaled<1, 4>(src, x, y, dst, PaletteCopy());
}
int vtRefBlitCopy32to32(SDL_Surface* src, int x, int y, SDL_Surface* dst) {
    return unscaledMove<4>(src, x, y, dst);
}
int vtRefBlitTransparent8to8(SDL_Surface* src, int x, int y, SDL_Surface* dst) {
    return unscaled<1, 1>(src, x, y, dst, IndexKey());
}
int vtRefBlitTransparent8to32(SDL_Surface* src, int x, int y, SDL_Surface* dst) {
    return unscaled<1, 4>(src, x, y, dst, PaletteAlpha());
}
int vtRefBlitTransparent32to32(SDL_Surface* src, int x, int y, SDL_Surface* dst) {
    return unscaled<4, 4>(src, x, y, dst, PixelAlpha());
}
int vtRefBlitAdd8to8(SDL_Surface* src, int x, int y, SDL_Surface* dst) {
    return unscaled<1, 1>(src, x, y, dst, IndexAdd());
}
int vtRefBlitAdd8to32(SDL_Surface* src, int x, int y, SDL_Surface* dst) {
    return unscaled<1, 4>(src, x, y, dst, PaletteAdd());
}
int vtRefBlitAdd32to32(SDL_Surface* src, int x, int y, SDL_Surface* dst) {
    return unscaled<4, 4>(src, x, y, dst, PixelAdd());
}

// The scaled copy picks source columns one by one, so it cannot use a row memcpy and goes through
// IndexCopy.
int vtRefScaledBlitCopy8to8(SDL_Surface* src, int x, int y, int w, int h, SDL_Surface* dst) {
    return scaled<1, 1>(src, x, y, w, h, dst, IndexCopy());
}
int vtRefScaledBlitCopy8to32(SDL_Surface* src, int x, int y, int w, int h, SDL_Surface* dst) {
    return scaled<1, 4>(src, x, y, w, h, dst, PaletteCopy());
}
int vtRefScaledBlitCopy32to32(SDL_Surface* src, int x, int y, int w, int h, SDL_Surface* dst) {
    return scaled<4, 4>(src, x, y, w, h, dst, PixelCopy());
}
int vtRefScaledBlitTransparent8to8(SDL_Surface* src, int x, int y, int w, int h, SDL_Surface* dst) {
    return scaled<1, 1>(src, x, y, w, h, dst, IndexKey());
}
int vtRefScaledBlitTransparent8to32(SDL_Surface* src, int x, int y, int w, int h,
                                    SDL_Surface* dst) {
    return scaled<1, 4>(src, x, y, w, h, dst, PaletteAlpha());
}
int vtRefScaledBlitTransparent32to32(SDL_Surface* src, int x, int y, int w, int h,
                                     SDL_Surface* dst) {
    return scaled<4, 4>(src, x, y, w, h, dst, PixelAlpha());
}
int vtRefScaledBlitAdd8to8(SDL_Surface* src, int x, int y, int w, int h, SDL_Surface* dst) {
    return scaled<1, 1>(src, x, y, w, h, dst, IndexAdd());
}
int vtRefScaledBlitAdd8to32(SDL_Surface* src, int x, int y, int w, int h, SDL_Surface* dst) {
    return scaled<1, 4>(src, x, y, w, h, dst, PaletteAdd());
}
int vtRefScaledBlitAdd32to32(SDL_Surface* src, int x, int y, int w, int h, SDL_Surface* dst) {
    return scaled<4, 4>(src, x, y, w, h, dst, PixelAdd());
}
// Merge and constant alpha exist only at 32 -> 32 and are not placed in the reference tables.
int vtRefScaledBlitMerge32(SDL_Surface* src, int x, int y, int w, int h, SDL_Surface* dst) {
    return scaled<4, 4>(src, x, y, w, h, dst, PixelMerge());
}
// Only the low 16 bits count, read as signed: 0x00010080 weighs by 128, and 0x0000FFFF by -1.
int vtRefScaledBlitConstAlpha32(SDL_Surface* src, int x, int y, int w, int h, SDL_Surface* dst,
                                int32_t alpha) {
    return scaled<4, 4>(src, x, y, w, h, dst, PixelConstAlpha{(int16_t)(alpha & 0xffff)});
}

// clang-format off
const VTBlitFunc vtRefBlitTable[VT_BLIT_MODES * 4] = {
    // mode 0, copy: 8 -> 8, 8 -> 32, 32 -> 8 (none), 32 -> 32
    vtRefBlitCopy8to8, vtRefBlitCopy8to32,
    nullptr, vtRefBlitCopy32to32,
    // mode 1, key 0 / alpha: 8 -> 8, 8 -> 32, 32 -> 8 (none), 32 -> 32
    vtRefBlitTransparent8to8, vtRefBlitTransparent8to32,
    nullptr, vtRefBlitTransparent32to32,
    // mode 2, add: 8 -> 8, 8 -> 32, 32 -> 8 (none), 32 -> 32
    vtRefBlitAdd8to8, vtRefBlitAdd8to32,
    nullptr, vtRefBlitAdd32to32,
    // modes 3 to 5
    nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr,
};
// clang-format on
static_assert(std::size(vtRefBlitTable) == 24, "laid out like vtBlitTable");

// clang-format off
const VTScaledBlitFunc vtRefScaledBlitTable[VT_BLIT_MODES * 4] = {
    // mode 0, copy: 8 -> 8, 8 -> 32, 32 -> 8 (none), 32 -> 32
    vtRefScaledBlitCopy8to8, vtRefScaledBlitCopy8to32,
    nullptr, vtRefScaledBlitCopy32to32,
    // mode 1, key 0 / alpha: 8 -> 8, 8 -> 32, 32 -> 8 (none), 32 -> 32
    vtRefScaledBlitTransparent8to8, vtRefScaledBlitTransparent8to32,
    nullptr, vtRefScaledBlitTransparent32to32,
    // mode 2, add: 8 -> 8, 8 -> 32, 32 -> 8 (none), 32 -> 32
    vtRefScaledBlitAdd8to8, vtRefScaledBlitAdd8to32,
    nullptr, vtRefScaledBlitAdd32to32,
    // modes 3 to 5
    nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr,
};
// clang-format on
static_assert(std::size(vtRefScaledBlitTable) == 24, "laid out like vtScaledBlitTable");
