// Internal to the blitters and their tests: the clipped drawing area shared by the scalar and
// the SIMD kernels, the per-pixel rules as scalar functions (the reference every SIMD lane
// must match, also used for the SIMD loops' leftover pixels), and both kernel sets.
//
// The scalar kernels (vtRef*, vtPlain*) exist in both builds; the SIMD kernels (vtSimd*, one
// set per level) only in the vector build. The public blitters of vtblit.h forward to the
// plain kernels in the plain build and to the level's set in the vector build.
#ifndef VANTEL_VTBLIT_INT_H
#define VANTEL_VTBLIT_INT_H

#include <cstdint>
#include <cstring>

#include "vantel/vtblit.h"

// The part of a blit that survives clipping. Unscaled: src points at the source pixel that
// lands on the first drawn destination pixel. Scaled: src points at source pixel (0, 0) and
// xfrac / yfrac are the 16.16 source positions of the first drawn column and row.
struct VTBlitArea {
    uint8_t* dst; // first drawn destination pixel
    int32_t dstPitch;
    const uint8_t* src;
    int32_t srcPitch;
    int32_t srcW; // source width in pixels
    int32_t nCols;
    int32_t nRows;
    int32_t xfrac;
    int32_t yfrac;
    int32_t xstep;
    int32_t ystep;
    const uint8_t* palette; // 256 entries of 4 bytes (r, g, b, unused) when needed
};

// Clip and set up a blit. Returns 1 when there are pixels to draw, otherwise the blitter's
// result: 0 (nothing drawn), -1 or -2. srcBytes/dstBytes are the pixel sizes (1 or 4).
int vtPrepareBlit(VTBlitArea* area, SDL_Surface* src, int x, int y, SDL_Surface* dst, int srcBytes,
                  int dstBytes, bool needPalette);
int vtPrepareScaledBlit(VTBlitArea* area, SDL_Surface* src, int x, int y, int width, int height,
                        SDL_Surface* dst, int srcBytes, int dstBytes, bool needPalette);

// The source column of each drawn column of a scaled blit, computed once per blit: nCols entries
// from area.xfrac on, stepped as the rows are (the same sums, so the same columns).
static inline void vtScaledColumns(int32_t* cols, const VTBlitArea& area) {
    int32_t xfrac = area.xfrac;
    for (int i = 0; i < area.nCols; i++, xfrac += area.xstep) cols[i] = xfrac >> 16;
}

// Room for a column table: on the stack up to kLocal columns, beyond that on the heap. In an
// unnamed namespace so each level's object keeps its own copy (see vtsimd_int.h).
namespace {
class VTColumnBuffer {
  public:
    explicit VTColumnBuffer(int n) : heap(n > kLocal ? new int32_t[n] : nullptr) {}
    ~VTColumnBuffer() { delete[] heap; }
    VTColumnBuffer(const VTColumnBuffer&) = delete;
    VTColumnBuffer& operator=(const VTColumnBuffer&) = delete;
    int32_t* data() { return heap != nullptr ? heap : local; }

  private:
    static const int kLocal = 1024;
    int32_t* heap;
    int32_t local[kLocal];
};
} // namespace

// Per-pixel rules. d and s point at pixels; c at a palette entry.
static inline uint8_t vtPxAddSat(int s, int d) {
    return (uint8_t)(s + d > 255 ? 255 : s + d);
}

// d + ((s - d) * a >> 8) with an arithmetic shift, kept to its low 8 bits. For a in 0..256
// the result lies between d and s, so 255 over 0 at alpha 255 gives 254 by design.
static inline uint8_t vtPxBlend(int s, int d, int a) {
    return (uint8_t)(d + (((s - d) * a) >> 8));
}

static inline void vtPxIndexKey(uint8_t* d, const uint8_t* s) {
    if (s[0] != 0) d[0] = s[0];
}
static inline void vtPxIndexAdd(uint8_t* d, const uint8_t* s) {
    d[0] = vtPxAddSat(s[0], d[0]);
}
static inline void vtPxCopy32(uint8_t* d, const uint8_t* s) {
    memcpy(d, s, 4);
}
static inline void vtPxAdd32(uint8_t* d, const uint8_t* s) {
    for (int k = 0; k < 4; k++) d[k] = vtPxAddSat(s[k], d[k]);
}
static inline void vtPxPixelAlpha(uint8_t* d, const uint8_t* s) {
    int a = s[3];
    for (int k = 0; k < 4; k++) d[k] = vtPxBlend(s[k], d[k], a);
}
static inline void vtPxPaletteAlpha(uint8_t* d, const uint8_t* c) {
    int a = c[3];
    for (int k = 0; k < 3; k++) d[k] = vtPxBlend(c[k], d[k], a);
    d[3] = (uint8_t)a;
}
// The sum can reach 130050; only its bits 8 to 15 are stored (255 on 255 gives 252).
static inline void vtPxMerge(uint8_t* d, const uint8_t* s) {
    int sa = s[3], da = d[3];
    for (int k = 0; k < 3; k++) d[k] = (uint8_t)((s[k] * sa + d[k] * da) >> 8);
    if (sa != 0) d[3] = (uint8_t)sa;
}
// a is the alpha argument's low 16 bits read as a signed number.
static inline void vtPxConstAlpha(uint8_t* d, const uint8_t* s, int a) {
    for (int k = 0; k < 4; k++) d[k] = vtPxBlend(s[k], d[k], a);
}

// Kernel sets: X(P, name, type) for each kernel, type being one of the function types below.
typedef int VTBlitKernel(SDL_Surface*, int, int, SDL_Surface*);
typedef int VTScaledBlitKernel(SDL_Surface*, int, int, int, int, SDL_Surface*);
typedef int VTConstAlphaBlitKernel(SDL_Surface*, int, int, int, int, SDL_Surface*, int32_t);
#define VT_BLIT_KERNEL_LIST(X, P)                                                                  \
    X(P, BlitCopy8to8, VTBlitKernel)                                                               \
    X(P, BlitCopy8to32, VTBlitKernel)                                                              \
    X(P, BlitCopy32to32, VTBlitKernel)                                                             \
    X(P, BlitTransparent8to8, VTBlitKernel)                                                        \
    X(P, BlitTransparent8to32, VTBlitKernel)                                                       \
    X(P, BlitTransparent32to32, VTBlitKernel)                                                      \
    X(P, BlitAdd8to8, VTBlitKernel)                                                                \
    X(P, BlitAdd8to32, VTBlitKernel)                                                               \
    X(P, BlitAdd32to32, VTBlitKernel)                                                              \
    X(P, ScaledBlitCopy8to8, VTScaledBlitKernel)                                                   \
    X(P, ScaledBlitCopy8to32, VTScaledBlitKernel)                                                  \
    X(P, ScaledBlitCopy32to32, VTScaledBlitKernel)                                                 \
    X(P, ScaledBlitTransparent8to8, VTScaledBlitKernel)                                            \
    X(P, ScaledBlitTransparent8to32, VTScaledBlitKernel)                                           \
    X(P, ScaledBlitTransparent32to32, VTScaledBlitKernel)                                          \
    X(P, ScaledBlitAdd8to8, VTScaledBlitKernel)                                                    \
    X(P, ScaledBlitAdd8to32, VTScaledBlitKernel)                                                   \
    X(P, ScaledBlitAdd32to32, VTScaledBlitKernel)                                                  \
    X(P, ScaledBlitMerge32, VTScaledBlitKernel)                                                    \
    X(P, ScaledBlitConstAlpha32, VTConstAlphaBlitKernel)

#define VT_BLIT_DECLARE(P, name, type) type P##name;
#define VT_BLIT_MEMBER(P, name, type) type* name;
#define VT_BLIT_ENTRY(P, name, type) P##name,

// One level's kernels; the public blitters call through the set of the level in use.
struct VTBlitKernels {
    VT_BLIT_KERNEL_LIST(VT_BLIT_MEMBER, )
};

// vtRef: pixel by pixel, the rules above as written (the tests' reference). vtPlain: the same
// bytes a 32-bit word at a time, what the plain build and the "none" level run.
VT_BLIT_KERNEL_LIST(VT_BLIT_DECLARE, vtRef)
VT_BLIT_KERNEL_LIST(VT_BLIT_DECLARE, vtPlain)
#if VT_VEC
// Each in its level's namespace (see vtsimd_int.h).
namespace vtsse2 {
extern const VTBlitKernels blitKernels;
}
namespace vtavx2 {
extern const VTBlitKernels blitKernels;
}
#endif

// The scalar kernels laid out like vtBlitTable / vtScaledBlitTable, for the tests.
extern const VTBlitFunc vtRefBlitTable[VT_BLIT_MODES * 4];
extern const VTScaledBlitFunc vtRefScaledBlitTable[VT_BLIT_MODES * 4];

#endif
