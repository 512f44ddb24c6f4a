// Software blitters between 8-bit (palette index) and 32-bit surfaces: the function types,
// the blit modes, the two tables indexed by mode and depth pair, the lookups and dispatchers,
// span clipping, and the two scaled 32-bit blenders the demo calls directly.
//
// A 32-bit pixel is four independent bytes in memory order, byte 3 being alpha; colour masks
// are never consulted. An 8-bit source drawn onto a 32-bit destination goes through its
// palette, whose entries (r, g, b, unused) serve as bytes 0 to 3. Surfaces are never locked
// here, and a source must not overlap its destination.
//
// Results of every blitter: 0 when carried out (possibly drawing nothing), -1 when there is
// nothing to draw, -2 when an 8-bit source that needs its palette has none or fewer than 256
// colours.
#ifndef VANTEL_VTBLIT_H
#define VANTEL_VTBLIT_H

#include <SDL.h>
#include <cstdint>

typedef int (*VTBlitFunc)(SDL_Surface* src, int x, int y, SDL_Surface* dst);
typedef int (*VTScaledBlitFunc)(SDL_Surface* src, int x, int y, int width, int height,
                                SDL_Surface* dst);

enum {
    VT_BLIT_COPY = 0,
    VT_BLIT_TRANSPARENT = 1,
    VT_BLIT_ADD = 2,
    VT_BLIT_MODES = 6 // slots per table row group; modes 3 to 5 are empty
};

// Result of the dispatchers when no blitter fits the surfaces and mode.
enum { VT_BLIT_NO_FUNC = -15 };

// A clipped span: start is the first destination coordinate drawn, end one past the last,
// skip the destination positions cut off before start, step the source units per
// destination unit in 16.16 fixed point (scaled spans only).
struct VTSpan {
    int32_t start;
    int32_t end;
    int32_t skip;
    int32_t step;
};

// Index: mode * 4 + source depth index * 2 + destination depth index, where the depth index
// is 0 for 8 bits and 1 for 32 bits. 32 -> 8 entries and modes 3 to 5 are null.
extern const VTBlitFunc vtBlitTable[VT_BLIT_MODES * 4];
extern const VTScaledBlitFunc vtScaledBlitTable[VT_BLIT_MODES * 4];

// The table entry for the two formats and the mode, or null (missing format, mode > 5 taken
// as unsigned, a depth other than 8 or 32, or an empty entry). Callers keep the result and
// must check it for null.
VTBlitFunc vtGetBlitFunc(const SDL_PixelFormat* srcFormat, const SDL_PixelFormat* dstFormat,
                         int mode);
VTScaledBlitFunc vtGetScaledBlitFunc(const SDL_PixelFormat* srcFormat,
                                     const SDL_PixelFormat* dstFormat, int mode);

// Look the blitter up and run it; VT_BLIT_NO_FUNC (-15) without drawing when none fits.
int vtBlitSurface(SDL_Surface* src, int x, int y, SDL_Surface* dst, int mode);
int vtScaledBlitSurface(SDL_Surface* src, int x, int y, int width, int height, SDL_Surface* dst,
                        int mode);

// Clip the span [position, position + length) to [clipMin, clipMax). 0 on success, -1 when
// nothing is left; on failure the record is not written. vtClipSpan leaves step alone.
int vtClipSpan(VTSpan* span, int32_t position, int32_t length, int32_t clipMin, int32_t clipMax);
int vtClipScaledSpan(VTSpan* span, int32_t position, int32_t srcLength, int32_t dstLength,
                     int32_t clipMin, int32_t clipMax);

// The eighteen table blitters.
int vtBlitCopy8to8(SDL_Surface* src, int x, int y, SDL_Surface* dst);
int vtBlitCopy8to32(SDL_Surface* src, int x, int y, SDL_Surface* dst);
int vtBlitCopy32to32(SDL_Surface* src, int x, int y, SDL_Surface* dst);
int vtBlitTransparent8to8(SDL_Surface* src, int x, int y, SDL_Surface* dst);
int vtBlitTransparent8to32(SDL_Surface* src, int x, int y, SDL_Surface* dst);
int vtBlitTransparent32to32(SDL_Surface* src, int x, int y, SDL_Surface* dst);
int vtBlitAdd8to8(SDL_Surface* src, int x, int y, SDL_Surface* dst);
int vtBlitAdd8to32(SDL_Surface* src, int x, int y, SDL_Surface* dst);
int vtBlitAdd32to32(SDL_Surface* src, int x, int y, SDL_Surface* dst);

int vtScaledBlitCopy8to8(SDL_Surface* src, int x, int y, int width, int height, SDL_Surface* dst);
int vtScaledBlitCopy8to32(SDL_Surface* src, int x, int y, int width, int height, SDL_Surface* dst);
int vtScaledBlitCopy32to32(SDL_Surface* src, int x, int y, int width, int height, SDL_Surface* dst);
int vtScaledBlitTransparent8to8(SDL_Surface* src, int x, int y, int width, int height,
                                SDL_Surface* dst);
int vtScaledBlitTransparent8to32(SDL_Surface* src, int x, int y, int width, int height,
                                 SDL_Surface* dst);
int vtScaledBlitTransparent32to32(SDL_Surface* src, int x, int y, int width, int height,
                                  SDL_Surface* dst);
int vtScaledBlitAdd8to8(SDL_Surface* src, int x, int y, int width, int height, SDL_Surface* dst);
int vtScaledBlitAdd8to32(SDL_Surface* src, int x, int y, int width, int height, SDL_Surface* dst);
int vtScaledBlitAdd32to32(SDL_Surface* src, int x, int y, int width, int height, SDL_Surface* dst);

// 32 -> 32 only, not in the tables. Merge: bytes 0-2 become the low 8 bits of
// (s * sa + d * da) >> 8, byte 3 becomes sa unless sa is 0.
int vtScaledBlitMerge32(SDL_Surface* src, int x, int y, int width, int height, SDL_Surface* dst);
// Constant alpha: the low 16 bits of alpha as a signed number weigh the source against the
// destination, every byte taken modulo 256. Returns 0 or -1.
int vtScaledBlitConstAlpha32(SDL_Surface* src, int x, int y, int width, int height,
                             SDL_Surface* dst, int32_t alpha);

#endif
