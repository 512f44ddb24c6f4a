// Blit dispatch and clipping: the two blitter tables, the lookups and dispatchers, span
// clipping, the clipped-area set-up every kernel starts with, and the public blitters, which
// forward to the plain kernels (plain build) or the kernels of the level in use (vector build).
//
// Clipping works in 64-bit arithmetic so that extreme positions cannot overflow; the 16.16
// steps are signed 32-bit values, and sources wider or taller than 32767 pixels are refused by
// the scaled blitters because their stepped positions would no longer fit.
#include "vantel/vtblit.h"

#include <algorithm>
#include <iterator>

#include "vantel/vtblit_int.h"
#include "vantel/vtsimd_int.h"

// Index: mode * 4 + source depth index * 2 + destination depth index (0 for 8 bits, 1 for 32).
// clang-format off
const VTBlitFunc vtBlitTable[VT_BLIT_MODES * 4] = {
    // mode 0, copy: 8 -> 8, 8 -> 32, 32 -> 8 (none), 32 -> 32
    vtBlitCopy8to8, vtBlitCopy8to32,
    nullptr, vtBlitCopy32to32,
    // mode 1, key 0 / alpha: 8 -> 8, 8 -> 32, 32 -> 8 (none), 32 -> 32
    vtBlitTransparent8to8, vtBlitTransparent8to32,
    nullptr, vtBlitTransparent32to32,
    // mode 2, add: 8 -> 8, 8 -> 32, 32 -> 8 (none), 32 -> 32
    vtBlitAdd8to8, vtBlitAdd8to32,
    nullptr, vtBlitAdd32to32,
    // modes 3 to 5
    nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr,
};
// clang-format on
static_assert(std::size(vtBlitTable) == 24, "six modes of four depth pairs");

// clang-format off
const VTScaledBlitFunc vtScaledBlitTable[VT_BLIT_MODES * 4] = {
    // mode 0, copy: 8 -> 8, 8 -> 32, 32 -> 8 (none), 32 -> 32
    vtScaledBlitCopy8to8, vtScaledBlitCopy8to32,
    nullptr, vtScaledBlitCopy32to32,
    // mode 1, key 0 / alpha: 8 -> 8, 8 -> 32, 32 -> 8 (none), 32 -> 32
    vtScaledBlitTransparent8to8, vtScaledBlitTransparent8to32,
    nullptr, vtScaledBlitTransparent32to32,
    // mode 2, add: 8 -> 8, 8 -> 32, 32 -> 8 (none), 32 -> 32
    vtScaledBlitAdd8to8, vtScaledBlitAdd8to32,
    nullptr, vtScaledBlitAdd32to32,
    // modes 3 to 5
    nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr,
};
// clang-format on
static_assert(std::size(vtScaledBlitTable) == 24, "six modes of four depth pairs");

// The table index for the formats and mode, or -1 when no entry can apply.
static int tableIndex(const SDL_PixelFormat* srcFormat, const SDL_PixelFormat* dstFormat,
                      int mode) {
    // Each of these four tests returns -1 for input the table cannot index. The callers then hand
    // back a null function.
    if (dstFormat == nullptr || srcFormat == nullptr) return -1;
    // The cast turns a negative mode into a huge unsigned value, so one test rejects modes below 0
    // and above 5. Modes 3 to 5 pass, but every one of their slots is null.
    if ((unsigned)mode > 5) return -1;
    int srcBits = srcFormat->BitsPerPixel, dstBits = dstFormat->BitsPerPixel;
    if (srcBits != 8 && srcBits != 32) return -1;
    if (dstBits != 8 && dstBits != 32) return -1;
    // For example, mode 2 with an 8-bit source and a 32-bit destination gives 2 * 4 + 0 * 2 + 1 =
    // 9, the slot of vtBlitAdd8to32. Only 8 and 32 bits reach this line, so a bool picks the depth
    // index.
    return mode * 4 + (srcBits == 32) * 2 + (dstBits == 32);
}

// Returns null for bad formats, for modes 3 to 5 and for a 32-bit source onto an 8-bit
// destination, since all of those slots are null.
VTBlitFunc vtGetBlitFunc(const SDL_PixelFormat* srcFormat, const SDL_PixelFormat* dstFormat,
                         int mode) {
    int i = tableIndex(srcFormat, dstFormat, mode);
    return i < 0 ? nullptr : vtBlitTable[i];
}

VTScaledBlitFunc vtGetScaledBlitFunc(const SDL_PixelFormat* srcFormat,
                                     const SDL_PixelFormat* dstFormat, int mode) {
    int i = tableIndex(srcFormat, dstFormat, mode);
    return i < 0 ? nullptr : vtScaledBlitTable[i];
}

// VT_BLIT_NO_FUNC covers both null surfaces and pairs with no kernel. Otherwise the kernel's own
// result passes back unchanged.
int vtBlitSurface(SDL_Surface* src, int x, int y, SDL_Surface* dst, int mode) {
    if (src == nullptr || dst == nullptr) return VT_BLIT_NO_FUNC;
    VTBlitFunc f = vtGetBlitFunc(src->format, dst->format, mode);
    return f == nullptr ? VT_BLIT_NO_FUNC : f(src, x, y, dst);
}

int vtScaledBlitSurface(SDL_Surface* src, int x, int y, int width, int height, SDL_Surface* dst,
                        int mode) {
    if (src == nullptr || dst == nullptr) return VT_BLIT_NO_FUNC;
    VTScaledBlitFunc f = vtGetScaledBlitFunc(src->format, dst->format, mode);
    return f == nullptr ? VT_BLIT_NO_FUNC : f(src, x, y, width, height, dst);
}

// The range tests and the start/end/skip shared by both span clippers.
static int clipRange(VTSpan* span, int32_t position, int32_t length, int32_t clipMin,
                     int32_t clipMax) {
    // The end is summed in 64 bits, so a position near INT32_MAX plus a length cannot wrap. The
    // clip range is half-open, from clipMin up to but not including clipMax.
    int64_t end = (int64_t)position + length;
    // An end equal to clipMin passes this test and yields a zero-width span. Callers therefore
    // check the width again.
    if (end < clipMin || position >= clipMax) return -1;
    span->end = (int32_t)std::min<int64_t>(end, clipMax);
    // For example, position -5, length 20 and clip 0 to 10 give end 10, start 0 and skip 5. That
    // is 10 pixels, taken from the sixth source pixel on.
    if (position < clipMin) {
        span->start = clipMin;
        span->skip = (int32_t)((int64_t)clipMin - position);
    } else {
        span->start = position;
        span->skip = 0;
    }
    return 0;
}

int vtClipSpan(VTSpan* span, int32_t position, int32_t length, int32_t clipMin, int32_t clipMax) {
    // A zero or negative length is refused before the range tests, so clipRange never sees an
    // empty span.
    if (length <= 0) return -1;
    return clipRange(span, position, length, clipMin, clipMax);
}

int vtClipScaledSpan(VTSpan* span, int32_t position, int32_t srcLength, int32_t dstLength,
                     int32_t clipMin, int32_t clipMax) {
    // The span is written through a local copy, so on failure the caller's span is left as it was.
    if (dstLength <= 0 || srcLength <= 0) return -1;
    VTSpan s;
    if (clipRange(&s, position, dstLength, clipMin, clipMax) != 0) return -1;
    // The step is in 16.16, as source pixels per destination pixel. A 100-pixel source drawn 50
    // wide gives 100 * 65536 / 50 = 131072, two source pixels per step.
    s.step = (int32_t)((int64_t)srcLength * 65536 / dstLength);
    *span = s;
    return 0;
}

// An 8-bit source pixel can hold any byte, so the palette must have all 256 entries.
static int paletteMissing(const SDL_Surface* src) {
    const SDL_Palette* pal = src->format->palette;
    return pal == nullptr || pal->colors == nullptr || pal->ncolors < 256;
}

// Returns -1 when nothing is visible, -2 when a needed palette is short, 0 when the clipped area
// is empty, and 1 when the area is filled in. Clipping is tested before the palette, so an
// off-screen blit gets -1 even without one.
int vtPrepareBlit(VTBlitArea* area, SDL_Surface* src, int x, int y, SDL_Surface* dst, int srcBytes,
                  int dstBytes, bool needPalette) {
    const SDL_Rect& clip = dst->clip_rect;
    VTSpan h, v;
    if (vtClipSpan(&h, x, src->w, clip.x, clip.x + clip.w) != 0) return -1;
    if (vtClipSpan(&v, y, src->h, clip.y, clip.y + clip.h) != 0) return -1;
    if (needPalette && paletteMissing(src)) return -2;
    area->nCols = h.end - h.start;
    area->nRows = v.end - v.start;
    // On this path the pointers, pitches and steps are left unset, so a caller must not read them
    // when the result is 0.
    if (area->nCols <= 0 || area->nRows <= 0) return 0;
    area->dstPitch = dst->pitch;
    // The destination pointer starts at the first visible pixel. The source pointer below moves
    // past the rows and columns clipped off on the top and left.
    area->dst =
        (uint8_t*)dst->pixels + (ptrdiff_t)v.start * dst->pitch + (ptrdiff_t)h.start * dstBytes;
    area->srcPitch = src->pitch;
    area->srcW = src->w;
    area->src =
        (const uint8_t*)src->pixels + (ptrdiff_t)v.skip * src->pitch + (ptrdiff_t)h.skip * srcBytes;
    // 65536 is 1.0 in 16.16, so an unscaled blit steps one source pixel per destination pixel from
    // no fraction.
    area->xfrac = area->yfrac = 0;
    area->xstep = area->ystep = 65536;
    area->palette = needPalette ? (const uint8_t*)src->format->palette->colors : nullptr;
    return 1;
}

int vtPrepareScaledBlit(VTBlitArea* area, SDL_Surface* src, int x, int y, int width, int height,
                        SDL_Surface* dst, int srcBytes, int dstBytes, bool needPalette) {
    const SDL_Rect& clip = dst->clip_rect;
    VTSpan h, v;
    // Beyond 32767 source pixels the 16.16 positions would overflow.
    if (src->w > 32767 || src->h > 32767) return -1;
    // The clip works on the destination width and height. The source length only sets the step.
    if (vtClipScaledSpan(&h, x, src->w, width, clip.x, clip.x + clip.w) != 0) return -1;
    if (vtClipScaledSpan(&v, y, src->h, height, clip.y, clip.y + clip.h) != 0) return -1;
    if (needPalette && paletteMissing(src)) return -2;
    area->nCols = h.end - h.start;
    area->nRows = v.end - v.start;
    if (area->nCols <= 0 || area->nRows <= 0) return 0;
    area->dstPitch = dst->pitch;
    area->dst =
        (uint8_t*)dst->pixels + (ptrdiff_t)v.start * dst->pitch + (ptrdiff_t)h.start * dstBytes;
    area->srcPitch = src->pitch;
    area->srcW = src->w;
    // The source stays at its origin: the clipped-off part is carried in xfrac and yfrac instead
    // of the pointer.
    area->src = (const uint8_t*)src->pixels;
    area->xstep = h.step;
    area->ystep = v.step;
    // For example, step 131072 with 3 destination pixels clipped gives 393216, which is source
    // pixel 6.
    area->xfrac = h.step * h.skip;
    area->yfrac = v.step * v.skip;
    area->palette = needPalette ? (const uint8_t*)src->format->palette->colors : nullptr;
    (void)srcBytes;
    return 1;
}

// The public blitters: the plain kernels in the plain build; in the vector build, the kernels
// of the level in use (the plain ones at level none).
#if VT_VEC
static const VTBlitKernels vtPlainBlitKernels = {VT_BLIT_KERNEL_LIST(VT_BLIT_ENTRY, vtPlain)};
#if VT_SIMD_HAVE_AVX2
// There is one kernel table per instruction-set level: plain, SSE2, then AVX2.
static const VTBlitKernels* const kBlitKernels[VT_SIMD_LEVELS] = {
    &vtPlainBlitKernels, &vtsse2::blitKernels, &vtavx2::blitKernels};
#else
// Without AVX2 kernels, the top level reuses the SSE2 table, so every level still has an entry.
static const VTBlitKernels* const kBlitKernels[VT_SIMD_LEVELS] = {
    &vtPlainBlitKernels, &vtsse2::blitKernels, &vtsse2::blitKernels};
#endif
// Each public blitter takes its kernel from whichever table vtSimdPick chooses from kBlitKernels
// at the time of the call.
#define VT_KERNEL(name) vtSimdPick(kBlitKernels)->name
#else
// The plain build pastes the vtPlain prefix onto the kernel name, so the call goes straight to the
// plain kernel.
#define VT_KERNEL(name) vtPlain##name
#endif

// Each public blitter passes its arguments to the chosen kernel and returns that kernel's result
// as it is.
int vtBlitCopy8to8(SDL_Surface* src, int x, int y, SDL_Surface* dst) {
    return VT_KERNEL(BlitCopy8to8)(src, x, y, dst);
}
int vtBlitCopy8to32(SDL_Surface* src, int x, int y, SDL_Surface* dst) {
    return VT_KERNEL(BlitCopy8to32)(src, x, y, dst);
}
int vtBlitCopy32to32(SDL_Surface* src, int x, int y, SDL_Surface* dst) {
    return VT_KERNEL(BlitCopy32to32)(src, x, y, dst);
}
int vtBlitTransparent8to8(SDL_Surface* src, int x, int y, SDL_Surface* dst) {
    return VT_KERNEL(BlitTransparent8to8)(src, x, y, dst);
}
int vtBlitTransparent8to32(SDL_Surface* src, int x, int y, SDL_Surface* dst) {
    return VT_KERNEL(BlitTransparent8to32)(src, x, y, dst);
}
int vtBlitTransparent32to32(SDL_Surface* src, int x, int y, SDL_Surface* dst) {
    return VT_KERNEL(BlitTransparent32to32)(src, x, y, dst);
}
int vtBlitAdd8to8(SDL_Surface* src, int x, int y, SDL_Surface* dst) {
    return VT_KERNEL(BlitAdd8to8)(src, x, y, dst);
}
int vtBlitAdd8to32(SDL_Surface* src, int x, int y, SDL_Surface* dst) {
    return VT_KERNEL(BlitAdd8to32)(src, x, y, dst);
}
int vtBlitAdd32to32(SDL_Surface* src, int x, int y, SDL_Surface* dst) {
    return VT_KERNEL(BlitAdd32to32)(src, x, y, dst);
}

// The scaled blitters forward the target width and height too. Their kernels step through the
// source in 16.16, as set up by vtPrepareScaledBlit.
int vtScaledBlitCopy8to8(SDL_Surface* src, int x, int y, int w, int h, SDL_Surface* dst) {
    return VT_KERNEL(ScaledBlitCopy8to8)(src, x, y, w, h, dst);
}
int vtScaledBlitCopy8to32(SDL_Surface* src, int x, int y, int w, int h, SDL_Surface* dst) {
    return VT_KERNEL(ScaledBlitCopy8to32)(src, x, y, w, h, dst);
}
int vtScaledBlitCopy32to32(SDL_Surface* src, int x, int y, int w, int h, SDL_Surface* dst) {
    return VT_KERNEL(ScaledBlitCopy32to32)(src, x, y, w, h, dst);
}
int vtScaledBlitTransparent8to8(SDL_Surface* src, int x, int y, int w, int h, SDL_Surface* dst) {
    return VT_KERNEL(ScaledBlitTransparent8to8)(src, x, y, w, h, dst);
}
int vtScaledBlitTransparent8to32(SDL_Surface* src, int x, int y, int w, int h, SDL_Surface* dst) {
    return VT_KERNEL(ScaledBlitTransparent8to32)(src, x, y, w, h, dst);
}
int vtScaledBlitTransparent32to32(SDL_Surface* src, int x, int y, int w, int h, SDL_Surface* dst) {
    return VT_KERNEL(ScaledBlitTransparent32to32)(src, x, y, w, h, dst);
}
int vtScaledBlitAdd8to8(SDL_Surface* src, int x, int y, int w, int h, SDL_Surface* dst) {
    return VT_KERNEL(ScaledBlitAdd8to8)(src, x, y, w, h, dst);
}
int vtScaledBlitAdd8to32(SDL_Surface* src, int x, int y, int w, int h, SDL_Surface* dst) {
    return VT_KERNEL(ScaledBlitAdd8to32)(src, x, y, w, h, dst);
}
int vtScaledBlitAdd32to32(SDL_Surface* src, int x, int y, int w, int h, SDL_Surface* dst) {
    return VT_KERNEL(ScaledBlitAdd32to32)(src, x, y, w, h, dst);
}
// Merge32 and ConstAlpha32 sit in neither dispatch table, so they are reached only by a direct
// call.
int vtScaledBlitMerge32(SDL_Surface* src, int x, int y, int w, int h, SDL_Surface* dst) {
    return VT_KERNEL(ScaledBlitMerge32)(src, x, y, w, h, dst);
}
// The alpha value goes to the kernel untouched. No range is checked here.
int vtScaledBlitConstAlpha32(SDL_Surface* src, int x, int y, int w, int h, SDL_Surface* dst,
                             int32_t alpha) {
    return VT_KERNEL(ScaledBlitConstAlpha32)(src, x, y, w, h, dst, alpha);
}
