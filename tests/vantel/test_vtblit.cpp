// Blitters: lookups, span clipping, clipping against the destination's clip rectangle, the
// per-pixel rules with hand-computed bytes, scaled stepping, palette checks, and byte identity
// of the plain and the vector kernels with the reference ones.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "vantel/vantel.h"
#include "vantel/vtblit_int.h"

#include "support/simdlevels.h"

namespace {

// Deleter for the Surface handle, so each surface a test makes is freed when the handle goes out
// of scope, also when an ASSERT ends the test early.
struct SurfaceFree {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
typedef std::unique_ptr<SDL_Surface, SurfaceFree> Surface;

// Makes a software surface. For 32 bits the masks put red in the lowest mask bits and alpha in the
// highest. Other depths pass zero masks and leave the format to SDL. It uses EXPECT_NE rather than
// ASSERT_NE because gtest allows ASSERT only in functions that return void; on failure the null
// handle comes back to the caller.
Surface makeSurface(int w, int h, int bpp) {
    SDL_Surface* s;
    if (bpp == 32) {
        s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, 0x000000ff, 0x0000ff00, 0x00ff0000,
                                 0xff000000);
    } else {
        s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, bpp, 0, 0, 0, 0);
    }
    EXPECT_NE(s, nullptr);
    // Only palettized surfaces (here the 8-bit ones) have a palette to fill; 32-bit formats skip
    // this.
    if (s != nullptr && s->format->palette != nullptr) {
        // Entry i: (i, 255 - i, i * 7, i ^ 0x5a), so every byte says which index it came from.
        SDL_Color* c = s->format->palette->colors;
        for (int i = 0; i < s->format->palette->ncolors; i++) {
            c[i].r = (Uint8)i;
            c[i].g = (Uint8)(255 - i);
            c[i].b = (Uint8)(i * 7);
            c[i].unused = (Uint8)(i ^ 0x5a);
        }
    }
    return Surface(s);
}

// Address of pixel (x, y), found by row pitch and bytes per pixel. Nothing is checked against w or
// h, so callers keep x and y inside the surface.
uint8_t* pixelAt(SDL_Surface* s, int x, int y) {
    return (uint8_t*)s->pixels + y * s->pitch + x * s->format->BytesPerPixel;
}

// Fills only the visible w * BytesPerPixel bytes of each row and leaves the padding up to pitch as
// it was, which matches what bytesOf compares.
void fillRandom(SDL_Surface* s, std::mt19937& gen) {
    std::uniform_int_distribution<int> byte(0, 255);
    for (int y = 0; y < s->h; y++) {
        uint8_t* row = pixelAt(s, 0, y);
        for (int i = 0; i < s->w * s->format->BytesPerPixel; i++) row[i] = (uint8_t)byte(gen);
    }
}

// Visible bytes only: the row padding beyond w is not part of the picture.
std::vector<uint8_t> bytesOf(SDL_Surface* s) {
    std::vector<uint8_t> v;
    for (int y = 0; y < s->h; y++) {
        uint8_t* row = pixelAt(s, 0, y);
        v.insert(v.end(), row, row + s->w * s->format->BytesPerPixel);
    }
    return v;
}

// Copies bytes.size() bytes from pixel (x, y) on; the caller gives no more bytes than fit there,
// normally one pixel's worth.
void setPixel(SDL_Surface* s, int x, int y, std::vector<uint8_t> bytes) {
    memcpy(pixelAt(s, x, y), bytes.data(), bytes.size());
}

// Every blitter: the 18 table entries plus merge and constant alpha.
enum Kind { UNSCALED, SCALED, MERGE, CONST_ALPHA };
// One blitter under test. tableIndex is the slot in vtBlitTable or vtScaledBlitTable, or -1 for
// the merge and constant-alpha blitters, which have no slot.
struct Blitter {
    std::string name;
    Kind kind;
    int tableIndex;
    int srcBpp, dstBpp;
    // Only 8 -> 32 turns indices into palette colours; 8 -> 8 moves indices, so it can run without
    // a palette.
    bool needsPalette() const { return srcBpp == 8 && dstBpp == 32; }
};

// Builds the 20 blitters: 2 kinds (unscaled, scaled) times 3 modes times 3 depth pairs, plus merge
// and constant alpha, in that order. Tests that pick by caseNo % size depend on this order staying
// fixed.
std::vector<Blitter> allBlitters() {
    static const char* modeNames[] = {"Copy", "Transparent", "Add"};
    static const int pairs[3][2] = {{8, 8}, {8, 32}, {32, 32}};
    std::vector<Blitter> list;
    for (int kind = UNSCALED; kind <= SCALED; kind++) {
        for (int mode = 0; mode < 3; mode++) {
            for (const auto& p : pairs) {
                std::string name = std::string(kind == SCALED ? "ScaledBlit" : "Blit") +
                                   modeNames[mode] + std::to_string(p[0]) + "to" +
                                   std::to_string(p[1]);
                // Slot = mode * 4 + (source 32-bit) * 2 + (destination 32-bit). For example Add
                // 8to32 is 2 * 4 + 0 + 1 = 9 and Copy 32to32 is 0 + 2 + 1 = 3. The src 32 / dst 8
                // slot (mode * 4 + 2) gets no entry here.
                int index = mode * 4 + (p[0] == 32) * 2 + (p[1] == 32);
                list.push_back({name, (Kind)kind, index, p[0], p[1]});
            }
        }
    }
    list.push_back({"ScaledBlitMerge32", MERGE, -1, 32, 32});
    list.push_back({"ScaledBlitConstAlpha32", CONST_ALPHA, -1, 32, 32});
    return list;
}

// Runs the public blitter, or with ref its scalar kernel. Unscaled blitters ignore w and h.
int runBlit(const Blitter& b, bool ref, SDL_Surface* src, int x, int y, int w, int h,
            SDL_Surface* dst, int32_t alpha = 128) {
    switch (b.kind) {
    case UNSCALED:
        return (ref ? vtRefBlitTable : vtBlitTable)[b.tableIndex](src, x, y, dst);
    case SCALED:
        return (ref ? vtRefScaledBlitTable : vtScaledBlitTable)[b.tableIndex](src, x, y, w, h, dst);
    case MERGE:
        return (ref ? vtRefScaledBlitMerge32 : vtScaledBlitMerge32)(src, x, y, w, h, dst);
    case CONST_ALPHA:
        return (ref ? vtRefScaledBlitConstAlpha32 : vtScaledBlitConstAlpha32)(src, x, y, w, h, dst,
                                                                              alpha);
    }
    // Only reached if kind holds a value outside the enum. 99 differs from every result the
    // blitters return.
    return 99;
}

// A format with only the depth fields set, so lookups can be fed any depth. Bytes round up: 1 bit
// gives 1 byte, 15 gives 2, 64 gives 8.
SDL_PixelFormat formatOf(int bpp) {
    SDL_PixelFormat f{};
    f.BitsPerPixel = (Uint8)bpp;
    f.BytesPerPixel = (Uint8)((bpp + 7) / 8);
    return f;
}

} // namespace

// ---- Lookups and dispatch.

TEST(BlitLookup, EveryModeAndDepthPair) {
    // The expected function for each mode (row) and depth pair (column: 8->8, 8->32, 32->32).
    static const VTBlitFunc unscaled[3][3] = {
        {vtBlitCopy8to8, vtBlitCopy8to32, vtBlitCopy32to32},
        {vtBlitTransparent8to8, vtBlitTransparent8to32, vtBlitTransparent32to32},
        {vtBlitAdd8to8, vtBlitAdd8to32, vtBlitAdd32to32}};
    static const VTScaledBlitFunc scaled[3][3] = {
        {vtScaledBlitCopy8to8, vtScaledBlitCopy8to32, vtScaledBlitCopy32to32},
        {vtScaledBlitTransparent8to8, vtScaledBlitTransparent8to32, vtScaledBlitTransparent32to32},
        {vtScaledBlitAdd8to8, vtScaledBlitAdd8to32, vtScaledBlitAdd32to32}};
    // Depths and modes include ones no blitter supports, plus the int extremes, so every
    // unsupported combination must come back null.
    const int depths[] = {1, 8, 15, 16, 24, 32, 64};
    const int modes[] = {INT_MIN, -1, 0, 1, 2, 3, 4, 5, 6, 7, INT_MAX};
    for (int srcBpp : depths) {
        for (int dstBpp : depths) {
            for (int mode : modes) {
                SDL_PixelFormat sf = formatOf(srcBpp), df = formatOf(dstBpp);
                VTBlitFunc wantU = nullptr;
                VTScaledBlitFunc wantS = nullptr;
                // Column of the expected-function tables, or -1 when the depth pair has no
                // blitter.
                int pair = srcBpp == 8 && dstBpp == 8     ? 0
                           : srcBpp == 8 && dstBpp == 32  ? 1
                           : srcBpp == 32 && dstBpp == 32 ? 2
                                                          : -1;
                // Only modes 0 to 2 on a supported pair expect a function; everything else expects
                // nullptr.
                if (mode >= 0 && mode <= 2 && pair >= 0) {
                    wantU = unscaled[mode][pair];
                    wantS = scaled[mode][pair];
                }
                SCOPED_TRACE(testing::Message() << srcBpp << " -> " << dstBpp << " mode " << mode);
                EXPECT_EQ(vtGetBlitFunc(&sf, &df, mode), wantU);
                EXPECT_EQ(vtGetScaledBlitFunc(&sf, &df, mode), wantS);
                // The table index formula only tells 32 bits from the rest, so other source depths
                // would collide with 8-bit slots and are left out of the table check.
                if (srcBpp == 8 || srcBpp == 32) {
                    // The unsigned cast turns negative modes into huge values, so only modes 0 to
                    // 5 index the tables, up to slot 5 * 4 + 3 = 23. Slots for modes 3 to 5 and
                    // for 32 -> 8 must hold null, because wantU and wantS stay null there.
                    int i = (unsigned)mode < 6 && (dstBpp == 8 || dstBpp == 32)
                                ? mode * 4 + (srcBpp == 32) * 2 + (dstBpp == 32)
                                : -1;
                    if (i >= 0) {
                        EXPECT_EQ(vtBlitTable[i], wantU);
                        EXPECT_EQ(vtScaledBlitTable[i], wantS);
                    }
                }
            }
        }
    }
}

// A null source or destination format gives no function instead of a dereference.
TEST(BlitLookup, MissingFormatGivesNone) {
    SDL_PixelFormat f = formatOf(32);
    EXPECT_EQ(vtGetBlitFunc(nullptr, &f, VT_BLIT_COPY), nullptr);
    EXPECT_EQ(vtGetBlitFunc(&f, nullptr, VT_BLIT_COPY), nullptr);
    EXPECT_EQ(vtGetScaledBlitFunc(nullptr, &f, VT_BLIT_COPY), nullptr);
    EXPECT_EQ(vtGetScaledBlitFunc(&f, nullptr, VT_BLIT_COPY), nullptr);
}

// The two dispatchers return -15 when no blitter exists for the pair or mode, or when the source
// is null. Otherwise they return whatever the chosen blitter returns.
TEST(BlitLookup, DispatchersRunTheBlitterOrReturnMinus15) {
    Surface s8 = makeSurface(4, 4, 8), s16 = makeSurface(4, 4, 16), s24 = makeSurface(4, 4, 24);
    Surface s32 = makeSurface(4, 4, 32), d32 = makeSurface(8, 8, 32), d8 = makeSurface(8, 8, 8);
    static const struct {
        int src, dst, mode, result;
    } cases[] = {
        {8, 32, VT_BLIT_COPY, 0},
        {32, 32, VT_BLIT_ADD, 0},
        {8, 8, VT_BLIT_TRANSPARENT, 0},
        {32, 8, VT_BLIT_COPY, -15},
        {16, 32, VT_BLIT_COPY, -15},
        {24, 32, VT_BLIT_COPY, -15},
        {32, 32, 3, -15},
        {32, 32, 6, -15},
        {32, 32, -1, -15},
    };
    // Only 8 and 32 have both a source and a destination surface. 16 and 24 appear only as
    // sources, so those rows fail on lookup.
    auto pick = [&](int bpp, bool dst) -> SDL_Surface* {
        if (bpp == 8) return dst ? d8.get() : s8.get();
        if (bpp == 16) return s16.get();
        if (bpp == 24) return s24.get();
        return dst ? d32.get() : s32.get();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.src << " -> " << c.dst << " mode " << c.mode);
        // A 4 x 4 source at (1, 1) fits inside the 8 x 8 destination, so every supported case runs
        // in full and returns 0.
        EXPECT_EQ(vtBlitSurface(pick(c.src, false), 1, 1, pick(c.dst, true), c.mode), c.result);
        EXPECT_EQ(vtScaledBlitSurface(pick(c.src, false), 1, 1, 3, 3, pick(c.dst, true), c.mode),
                  c.result);
    }
    // The blitter's own result comes back: a rectangle off the destination gives -1.
    EXPECT_EQ(vtBlitSurface(s32.get(), 100, 0, d32.get(), VT_BLIT_COPY), -1);
    // A drawn width of 0 makes the scaled blitter refuse with -1, and the dispatcher passes that
    // on.
    EXPECT_EQ(vtScaledBlitSurface(s32.get(), 0, 0, 0, 5, d32.get(), VT_BLIT_COPY), -1);
    EXPECT_EQ(vtBlitSurface(nullptr, 0, 0, d32.get(), VT_BLIT_COPY), -15);
}

// ---- Span clipping.

TEST(ClipSpan, Cases) {
    // Each case: span [position, position + length) against [clipMin, clipMax). The expected
    // result, the clipped start and end in destination coordinates, and skip, the count of pixels
    // cut from the span's start. For example -5 + 20 becomes [0, 15) with skip 5, and 100 + 50
    // against [120, 130) becomes [120, 130) with skip 20.
    static const struct {
        int32_t position, length, clipMin, clipMax;
        int result, start, end, skip;
    } cases[] = {
        {-10, 10, 0, 640, 0, 0, 0, 10}, // ends exactly at the clip minimum: empty span
        {640, 10, 0, 640, -1, 0, 0, 0},
        {-11, 10, 0, 640, -1, 0, 0, 0},
        {0, 0, 0, 640, -1, 0, 0, 0},
        {5, -3, 0, 640, -1, 0, 0, 0},
        {0, 640, 0, 640, 0, 0, 640, 0},
        {630, 20, 0, 640, 0, 630, 640, 0},
        {-5, 20, 0, 640, 0, 0, 15, 5},
        {100, 50, 120, 130, 0, 120, 130, 20},
        {639, 1, 0, 640, 0, 639, 640, 0},
        {INT_MIN, INT_MAX, 0, 640, -1, 0, 0, 0},
        {INT_MAX, INT_MAX, 0, 640, -1, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.position << " + " << c.length);
        // -7 is a sentinel, so the test can see which fields the function wrote.
        VTSpan s = {-7, -7, -7, -7};
        ASSERT_EQ(vtClipSpan(&s, c.position, c.length, c.clipMin, c.clipMax), c.result);
        // On success the span is filled. On failure start and end stay untouched, so callers must
        // test the result before using them.
        if (c.result == 0) {
            EXPECT_EQ(s.start, c.start);
            EXPECT_EQ(s.end, c.end);
            EXPECT_EQ(s.skip, c.skip);
        } else {
            EXPECT_EQ(s.start, -7);
            EXPECT_EQ(s.end, -7);
        }
        EXPECT_EQ(s.step, -7); // unscaled spans leave the step alone
    }
}

// Like the unscaled cases, but step is the 16.16 source advance per destination pixel, srcLength *
// 65536 / dstLength truncated: 256 * 65536 / 640 = 26214.4 gives 26214, and 100 -> 3 gives
// 2184533. The {-10, 5, 10} row shows that skip counts destination pixels (10 although the source
// has only 5), and that a span ending on clipMin is an empty success.
TEST(ClipSpan, ScaledCases) {
    static const struct {
        int32_t position, srcLength, dstLength, clipMin, clipMax;
        int result, start, end, skip, step;
    } cases[] = {
        {0, 256, 640, 0, 640, 0, 0, 640, 0, 26214},
        {0, 160, 480, 0, 480, 0, 0, 480, 0, 21845},
        {-50, 640, 740, 0, 640, 0, 0, 640, 50, 56679},
        {-50, 480, 580, 0, 480, 0, 0, 480, 50, 54236},
        {10, 640, 640, 0, 640, 0, 10, 640, 0, 65536},
        {0, 100, 3, 0, 640, 0, 0, 3, 0, 2184533},
        {-10, 5, 10, 0, 640, 0, 0, 0, 10, 32768},
        {640, 5, 10, 0, 640, -1, 0, 0, 0, 0},
        {-11, 5, 10, 0, 640, -1, 0, 0, 0, 0},
        {0, 0, 10, 0, 640, -1, 0, 0, 0, 0},
        {0, 10, 0, 0, 640, -1, 0, 0, 0, 0},
        {0, -1, 10, 0, 640, -1, 0, 0, 0, 0},
    };
    // On failure start and step must keep the -7 sentinel: nothing is written before the function
    // gives up.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.position << " " << c.srcLength << "->" << c.dstLength);
        VTSpan s = {-7, -7, -7, -7};
        ASSERT_EQ(vtClipScaledSpan(&s, c.position, c.srcLength, c.dstLength, c.clipMin, c.clipMax),
                  c.result);
        if (c.result == 0) {
            EXPECT_EQ(s.start, c.start);
            EXPECT_EQ(s.end, c.end);
            EXPECT_EQ(s.skip, c.skip);
            EXPECT_EQ(s.step, c.step);
        } else {
            EXPECT_EQ(s.start, -7);
            EXPECT_EQ(s.step, -7);
        }
    }
}

// ---- Clipping of whole blits against the destination's clip rectangle.

TEST(BlitClip, RectanglesTouchingEachClipEdge) {
    // Clip rectangle inside a larger destination, and a 7 x 5 source, drawn at offsets that just
    // touch or just miss each clip edge.
    const SDL_Rect clip = {10, 20, 100, 50};
    const int sw = 7, sh = 5;
    std::mt19937 gen(1);
    for (const Blitter& b : allBlitters()) {
        SCOPED_TRACE(b.name);
        Surface src = makeSurface(sw, sh, b.srcBpp), dst = makeSurface(140, 90, b.dstBpp);
        fillRandom(src.get(), gen);
        fillRandom(dst.get(), gen);
        SDL_SetClipRect(dst.get(), &clip);
        // Taken once, after the clip is set. Every case below must leave the destination exactly
        // as this.
        const std::vector<uint8_t> before = bytesOf(dst.get());
        // The drawn rectangle is (x, y, sw, sh), also for the scaled kinds (scale 1).
        static const struct {
            // A rectangle ending exactly on the clip's left or top edge counts as an empty blit
            // and returns 0. One starting exactly on the right or bottom edge, or missing by a
            // pixel, returns -1, so the two sides are not symmetric.
            int dx, dy; // offsets from the clip rectangle's corner
            int result;
        } cases[] = {
            {-sw, 0, 0},  // right edge on the clip's left edge: nothing, success
            {100, 0, -1}, // left edge on the clip's right edge
            {0, -sh, 0},  // bottom edge on the clip's top edge
            {0, 50, -1},  // top edge on the clip's bottom edge
            {-sw - 1, 0, -1}, {0, -sh - 1, -1}, {-sw, 50, -1}, {100, -sh, -1},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "offset " << c.dx << "," << c.dy);
            EXPECT_EQ(runBlit(b, false, src.get(), clip.x + c.dx, clip.y + c.dy, sw, sh, dst.get()),
                      c.result);
            // Whatever the result, none of these blits may touch a destination byte.
            EXPECT_EQ(bytesOf(dst.get()), before);
        }
        // Only scaled blitters take a drawn size; zero width or negative height must be refused
        // without drawing.
        if (b.kind != UNSCALED) {
            EXPECT_EQ(runBlit(b, false, src.get(), 20, 30, 0, sh, dst.get()), -1);
            EXPECT_EQ(runBlit(b, false, src.get(), 20, 30, sw, -1, dst.get()), -1);
            EXPECT_EQ(bytesOf(dst.get()), before);
        }
    }
}

// Copy blits partly outside each side of the clip rectangle: inside, pixel (X, Y) comes from
// source column (xstep * (X - x)) >> 16 and row (ystep * (Y - y)) >> 16; outside nothing moves.
TEST(BlitClip, PartlyClippedCopiesSampleFromTheSteppedPosition) {
    // The rectangles stick out past each edge and corner of the clip. {-3, 17, 200, 80} covers the
    // whole clip rectangle with a downscaled source of step 9 * 65536 / 200 = 2949.
    const SDL_Rect clip = {10, 20, 100, 50};
    static const struct {
        int x, y, w, h;
    } rects[] = {
        {5, 30, 9, 6},   {105, 30, 9, 6},   {40, 15, 9, 6}, {40, 66, 9, 6},  {-3, 17, 200, 80},
        {4, 18, 13, 11}, {100, 60, 31, 29}, {8, 25, 3, 40}, {50, 19, 40, 2},
    };
    std::mt19937 gen(2);
    for (int srcBpp : {8, 32}) {
        int dstBpp = 32;
        Surface src = makeSurface(9, 6, srcBpp), dst = makeSurface(140, 90, dstBpp);
        fillRandom(src.get(), gen);
        SDL_SetClipRect(dst.get(), &clip);
        // Each rectangle is drawn through the public dispatchers, first unscaled, then scaled.
        for (bool scaledKind : {false, true}) {
            for (const auto& r : rects) {
                // An unscaled blit always draws at the source's 9 x 6 size, so only rectangles of
                // that size can be checked against it.
                if (!scaledKind && (r.w != 9 || r.h != 6)) continue;
                SCOPED_TRACE(testing::Message() << srcBpp << " scaled " << scaledKind << " at "
                                                << r.x << "," << r.y << " " << r.w << "x" << r.h);
                // The destination is refilled for every rectangle, so bytes left by the previous
                // rectangle cannot pass for correct output.
                fillRandom(dst.get(), gen);
                // Same size and depth as dst, so the pitch is the same and one memcpy of the whole
                // buffer copies it.
                Surface orig = makeSurface(140, 90, 32);
                memcpy(orig->pixels, dst->pixels, (size_t)dst->pitch * dst->h);
                int result = scaledKind
                                 ? vtScaledBlitSurface(src.get(), r.x, r.y, r.w, r.h, dst.get(),
                                                       VT_BLIT_COPY)
                                 : vtBlitSurface(src.get(), r.x, r.y, dst.get(), VT_BLIT_COPY);
                ASSERT_EQ(result, 0);
                // For the 9 x 6 rectangles the steps are exactly 65536, so the source column is
                // just X - r.x.
                int xstep = src->w * 65536 / r.w, ystep = src->h * 65536 / r.h;
                for (int Y = 0; Y < dst->h; Y++) {
                    for (int X = 0; X < dst->w; X++) {
                        bool inside = X >= clip.x && X < clip.x + clip.w && Y >= clip.y &&
                                      Y < clip.y + clip.h && X >= r.x && X < r.x + r.w &&
                                      Y >= r.y && Y < r.y + r.h;
                        const uint8_t* want = pixelAt(orig.get(), X, Y);
                        if (inside) {
                            // Example: for rectangle {5, 30, 9, 6}, pixel X = 10, the first one
                            // inside the clip, reads source column 65536 * 5 >> 16 = 5. The
                            // clipped left part shifts where sampling starts; it does not restart
                            // at column 0.
                            int sx = (xstep * (X - r.x)) >> 16, sy = (ystep * (Y - r.y)) >> 16;
                            want = pixelAt(src.get(), sx, sy);
                            // An 8-bit source pixel is an index. Copy 8to32 must write that
                            // palette entry's four bytes (r, g, b, unused) in that order.
                            if (srcBpp == 8) {
                                want = (const uint8_t*)&src->format->palette->colors[*want];
                            }
                        }
                        ASSERT_EQ(memcmp(pixelAt(dst.get(), X, Y), want, 4), 0)
                            << "at " << X << "," << Y;
                    }
                }
            }
        }
    }
}

// 256 x 160 8-bit stretched over 640 x 480 32-bit: steps 26214 and 21845, so column 639 reads
// source column 255 and row 479 reads source row 159. 21845 is a little under a third of
// 65536, so destination row 3 still reads source row 0.
TEST(BlitScaled, WorkSurfaceOverTheScreen) {
    // Each source pixel holds its column, so red in the output names the column read, through the
    // palette entries set by makeSurface.
    Surface src = makeSurface(256, 160, 8), dst = makeSurface(640, 480, 32);
    for (int y = 0; y < 160; y++)
        for (int x = 0; x < 256; x++) *pixelAt(src.get(), x, y) = (uint8_t)x;
    ASSERT_EQ(vtScaledBlitCopy8to32(src.get(), 0, 0, 640, 480, dst.get()), 0);
    static const struct {
        int dstX, srcX;
    } cols[] = {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {5, 1}, {6, 2}, {320, 127}, {638, 255}, {639, 255}};
    for (const auto& c : cols) {
        EXPECT_EQ(pixelAt(dst.get(), c.dstX, 7)[0], c.srcX) << c.dstX;
        // Green of entry i is 255 - i, so this checks the same columns on the bottom row through
        // another byte.
        EXPECT_EQ(pixelAt(dst.get(), c.dstX, 479)[1], 255 - c.srcX) << c.dstX;
    }
    // Now each pixel holds its row, to check the vertical stepping the same way.
    for (int y = 0; y < 160; y++)
        for (int x = 0; x < 256; x++) *pixelAt(src.get(), x, y) = (uint8_t)y;
    ASSERT_EQ(vtScaledBlitCopy8to32(src.get(), 0, 0, 640, 480, dst.get()), 0);
    static const struct {
        int dstY, srcY;
    } rows[] = {{0, 0}, {3, 0}, {4, 1}, {240, 79}, {477, 158}, {478, 159}, {479, 159}};
    for (const auto& r : rows) {
        EXPECT_EQ(pixelAt(dst.get(), 0, r.dstY)[0], r.srcY) << r.dstY;
        EXPECT_EQ(pixelAt(dst.get(), 639, r.dstY)[0], r.srcY) << r.dstY;
    }
    // Closed form of the whole picture.
    for (int Y = 0; Y < 480; Y++) {
        for (int X = 0; X < 640; X++) {
            // Blue of entry i is i * 7 truncated to a byte, so every pixel of row Y must equal
            // that of source row (21845 * Y) >> 16.
            int sy = (21845 * Y) >> 16;
            ASSERT_EQ(pixelAt(dst.get(), X, Y)[2], (uint8_t)(sy * 7)) << X << "," << Y;
        }
    }
}

// A 16.16 position must hold the source height times 65536 within int32. 40000 * 65536 is about
// 2.6e9, past INT_MAX, so the blit is refused with -1. 32767 * 65536 = 2147418112 still fits and
// the blit succeeds.
TEST(BlitScaled, SourcesTooLargeForTheStepsAreRefused) {
    // SDL 1.2 allows surfaces up to 65535 rows, more than 16.16 positions can count.
    Surface tall = makeSurface(1, 40000, 8), dst = makeSurface(4, 16, 8);
    ASSERT_NE(tall, nullptr);
    EXPECT_EQ(vtScaledBlitCopy8to8(tall.get(), 0, 0, 1, 16, dst.get()), -1);
    Surface fits = makeSurface(1, 32767, 8);
    ASSERT_NE(fits, nullptr);
    EXPECT_EQ(vtScaledBlitCopy8to8(fits.get(), 0, 0, 1, 16, dst.get()), 0);
}

// ---- Palette checks.

TEST(BlitPalette, MissingOrShortPaletteGivesMinus2) {
    // pal is kept so that the palette can be put back after it is nulled; the surface frees it
    // later.
    Surface src = makeSurface(4, 4, 8), dst = makeSurface(16, 16, 32);
    SDL_Palette* pal = src->format->palette;
    for (const Blitter& b : allBlitters()) {
        SCOPED_TRACE(b.name);
        Surface d8 = makeSurface(16, 16, 8);
        SDL_Surface* d = b.dstBpp == 32 ? dst.get() : d8.get();
        // Only 8-bit sources have a palette to check. The loop bodies for 32-bit sources do
        // nothing.
        if (b.srcBpp != 8) continue;
        const std::vector<uint8_t> before = bytesOf(d);
        // 16 entries are too few for byte indices. The count is restored to 256 before the next
        // blitter.
        pal->ncolors = 16;
        int shortResult = runBlit(b, false, src.get(), 2, 2, 4, 4, d);
        // The palette test comes after the clip tests, before the empty-span success.
        int clippedResult = runBlit(b, false, src.get(), 20, 2, 4, 4, d);
        // The span at -4 of width 4 ends on the destination's left edge: an empty blit that would
        // return 0. Palette blitters still give -2 for it, which shows the palette check comes
        // before the empty-span success.
        int emptyResult = runBlit(b, false, src.get(), -4, 2, 4, 4, d);
        // Missing palette: the pointer is nulled for one run and then restored.
        src->format->palette = nullptr;
        int missingResult = runBlit(b, false, src.get(), 2, 2, 4, 4, d);
        src->format->palette = pal;
        pal->ncolors = 256;
        // A rectangle fully off the destination gives -1 even with a short palette, since clipping
        // is checked first.
        EXPECT_EQ(clippedResult, -1);
        // Only 8 -> 32 reads colours. 8 -> 8 copies indices and succeeds with a short or missing
        // palette.
        if (b.needsPalette()) {
            EXPECT_EQ(shortResult, -2);
            EXPECT_EQ(missingResult, -2);
            EXPECT_EQ(emptyResult, -2);
            EXPECT_EQ(bytesOf(d), before);
        } else {
            EXPECT_EQ(shortResult, 0);
            EXPECT_EQ(missingResult, 0);
            EXPECT_EQ(emptyResult, 0);
        }
    }
}

// ---- Per-pixel rules, hand-computed, through the unscaled and the scaled blitter of each
// mode and depth pair (a 1 x 1 source on a 1 x 1 destination).

TEST(BlitPixels, RulesOfEveryModeAndDepthPair) {
    // One hand-computed pixel: the kind (UNSCALED means the table slot's unscaled and scaled
    // blitters), mode, depths, source and destination bytes, the alpha for constant alpha, and the
    // expected bytes.
    static const struct {
        int kind; // UNSCALED covers the table pair in both kinds; MERGE, CONST_ALPHA directly
        int mode, srcBpp, dstBpp;
        std::vector<uint8_t> src; // 8-bit sources: {index, r, g, b, unused of that entry}
        std::vector<uint8_t> dst;
        int32_t alpha;
        std::vector<uint8_t> want;
    } cases[] = {
        // index copy, key 0, add
        {UNSCALED, 0, 8, 8, {7}, {3}, 0, {7}},
        {UNSCALED, 0, 8, 8, {0}, {3}, 0, {0}},
        {UNSCALED, 1, 8, 8, {0}, {3}, 0, {3}},
        {UNSCALED, 1, 8, 8, {9}, {3}, 0, {9}},
        {UNSCALED, 2, 8, 8, {200}, {100}, 0, {255}},
        {UNSCALED, 2, 8, 8, {10}, {20}, 0, {30}},
        {UNSCALED, 2, 8, 8, {0}, {255}, 0, {255}},
        // palette copy, palette alpha, byte add of the palette entry
        {UNSCALED, 0, 8, 32, {5, 10, 20, 30, 40}, {1, 2, 3, 4}, 0, {10, 20, 30, 40}},
        {UNSCALED, 1, 8, 32, {5, 255, 0, 128, 255}, {0, 255, 128, 7}, 0, {254, 0, 128, 255}},
        {UNSCALED, 1, 8, 32, {5, 100, 200, 50, 128}, {50, 100, 150, 0}, 0, {75, 150, 100, 128}},
        {UNSCALED, 1, 8, 32, {5, 9, 9, 9, 0}, {1, 2, 3, 4}, 0, {1, 2, 3, 0}},
        {UNSCALED, 1, 8, 32, {5, 0, 0, 0, 1}, {10, 10, 10, 10}, 0, {9, 9, 9, 1}},
        {UNSCALED, 2, 8, 32, {5, 200, 10, 0, 255}, {100, 10, 255, 1}, 0, {255, 20, 255, 255}},
        // pixel copy, pixel alpha, byte add
        {UNSCALED, 0, 32, 32, {1, 2, 3, 0}, {9, 9, 9, 9}, 0, {1, 2, 3, 0}},
        {UNSCALED, 1, 32, 32, {255, 255, 255, 255}, {0, 0, 0, 0}, 0, {254, 254, 254, 254}},
        {UNSCALED, 1, 32, 32, {1, 2, 3, 0}, {9, 8, 7, 6}, 0, {9, 8, 7, 6}},
        {UNSCALED, 1, 32, 32, {0, 0, 0, 1}, {10, 10, 10, 10}, 0, {9, 9, 9, 9}},
        {UNSCALED, 1, 32, 32, {100, 200, 50, 128}, {50, 100, 150, 0}, 0, {75, 150, 100, 64}},
        {UNSCALED, 2, 32, 32, {200, 100, 0, 1}, {100, 100, 0, 254}, 0, {255, 200, 0, 255}},
        // merge
        {MERGE, 0, 32, 32, {255, 255, 255, 255}, {255, 255, 255, 255}, 0, {252, 252, 252, 255}},
        {MERGE, 0, 32, 32, {200, 100, 50, 128}, {0, 0, 0, 0}, 0, {100, 50, 25, 128}},
        {MERGE, 0, 32, 32, {200, 100, 50, 0}, {10, 20, 30, 64}, 0, {2, 5, 7, 64}},
        {MERGE, 0, 32, 32, {10, 20, 30, 255}, {200, 100, 0, 255}, 0, {209, 119, 29, 255}},
        // constant alpha
        {CONST_ALPHA, 0, 32, 32, {200, 0, 101, 255}, {100, 100, 100, 0}, 0, {100, 100, 100, 0}},
        {CONST_ALPHA, 0, 32, 32, {200, 0, 101, 255}, {100, 100, 100, 0}, 128, {150, 50, 100, 127}},
        {CONST_ALPHA,
         0,
         32,
         32,
         {200, 0, 101, 255},
         {100, 100, 100, 0},
         0x10080,
         {150, 50, 100, 127}},
        {CONST_ALPHA, 0, 32, 32, {200, 0, 101, 255}, {100, 100, 100, 0}, 256, {200, 0, 101, 255}},
        {CONST_ALPHA, 0, 32, 32, {200, 0, 101, 255}, {100, 100, 100, 0}, 512, {44, 156, 102, 254}},
        {CONST_ALPHA, 0, 32, 32, {200, 0, 101, 255}, {100, 100, 100, 0}, 0xff00, {0, 200, 99, 1}},
        {CONST_ALPHA, 0, 32, 32, {200, 0, 101, 255}, {100, 100, 100, 0}, -1, {99, 100, 99, 255}},
        {CONST_ALPHA, 0, 32, 32, {255, 255, 255, 255}, {0, 0, 0, 0}, 255, {254, 254, 254, 254}},
    };
    for (const auto& c : cases) {
        std::vector<Blitter> targets;
        for (const Blitter& b : allBlitters()) {
            // The table slot of this case's mode and depth pair, worked out the same way as in
            // allBlitters.
            bool tablePair = b.tableIndex == c.mode * 4 + (c.srcBpp == 32) * 2 + (c.dstBpp == 32);
            // UNSCALED cases run through both the unscaled and the scaled blitter of the slot
            // (scale 1 on a 1 x 1 destination). MERGE and CONST_ALPHA cases run only through the
            // blitter of that kind.
            if ((c.kind == UNSCALED && (b.kind == UNSCALED || b.kind == SCALED) && tablePair) ||
                (c.kind == (int)b.kind && c.kind != UNSCALED)) {
                targets.push_back(b);
            }
        }
        ASSERT_FALSE(targets.empty());
        for (const Blitter& b : targets) {
            for (bool ref : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << b.name << (ref ? " (scalar)" : "") << " src "
                             << testing::PrintToString(c.src) << " dst "
                             << testing::PrintToString(c.dst) << " alpha " << c.alpha);
                // Fresh 1 x 1 surfaces for each blitter and each of the public and reference runs,
                // so no run sees another's output.
                Surface src = makeSurface(1, 1, c.srcBpp), dst = makeSurface(1, 1, c.dstBpp);
                // A five-byte 8-bit source sets its entry to the given colour. One-byte sources (8
                // -> 8) keep makeSurface's palette.
                if (c.srcBpp == 8 && c.src.size() == 5) {
                    memcpy(&src->format->palette->colors[c.src[0]], &c.src[1], 4);
                }
                *pixelAt(src.get(), 0, 0) = c.src[0];
                if (c.srcBpp == 32) setPixel(src.get(), 0, 0, c.src);
                setPixel(dst.get(), 0, 0, c.dst);
                ASSERT_EQ(runBlit(b, ref, src.get(), 0, 0, 1, 1, dst.get(), c.alpha), 0);
                // Only want.size() bytes are compared: one for 8-bit destinations, four for
                // 32-bit.
                std::vector<uint8_t> got(pixelAt(dst.get(), 0, 0),
                                         pixelAt(dst.get(), 0, 0) + c.want.size());
                EXPECT_EQ(got, c.want);
            }
        }
    }
}

// ---- Every kernel set against the reference kernels, byte for byte: the plain kernels (the
// plain build, and level none of the vector build) and each vector level.

namespace {

struct Geometry {
    int x, y, w, h;
};

// Writes the four bytes of a 32-bit pixel in memory order.
void put4(SDL_Surface* s, int x, int y, int b0, int b1, int b2, int b3) {
    uint8_t* p = pixelAt(s, x, y);
    p[0] = (uint8_t)b0;
    p[1] = (uint8_t)b1;
    p[2] = (uint8_t)b2;
    p[3] = (uint8_t)b3;
}

// Same size and depth gives the same pitch, so the whole buffer copies at once. The clip rectangle
// is copied too, so a clipped blit clips the same way on the copy.
Surface copyOf(SDL_Surface* s) {
    Surface copy = makeSurface(s->w, s->h, s->format->BitsPerPixel);
    memcpy(copy->pixels, s->pixels, (size_t)s->pitch * s->h);
    copy->clip_rect = s->clip_rect;
    return copy;
}

// Runs one blit through the reference kernel and through the blitter at every level, each on a
// copy of the same destination, and compares; dst is left as the reference drew it.
void expectSameBytes(const Blitter& b, SDL_Surface* src, const Geometry& g, SDL_Surface* dst,
                     int32_t alpha = 128) {
    // The untouched destination, for a fresh copy at every level.
    Surface before = copyOf(dst);
    // The reference kernel draws straight into dst. Its bytes are what every level must produce,
    // and dst keeps them, so a series of calls builds on the reference result.
    const int wantResult = runBlit(b, true, src, g.x, g.y, g.w, g.h, dst, alpha);
    const std::vector<uint8_t> want = bytesOf(dst);
    for (int level : kernelLevels()) {
        UseSimdLevel use(level);
        // A new copy for each level, so no level starts from another's output.
        Surface got = copyOf(before.get());
        const int result = runBlit(b, false, src, g.x, g.y, g.w, g.h, got.get(), alpha);
        // The result must match too, so refusals and empty blits agree as well as the pixels.
        ASSERT_EQ(result, wantResult) << b.name << " at level " << vtSimdLevelName(level);
        ASSERT_EQ(bytesOf(got.get()), want)
            << b.name << " at level " << vtSimdLevelName(level) << ", " << g.x << "," << g.y << " "
            << g.w << "x" << g.h << " alpha " << alpha;
    }
}

} // namespace

// Random sizes (odd widths included), positions on every side, clip rectangles, up- and
// downscaling. Each case number starts its own generator, so a failure can be rerun alone.
TEST(BlitKernels, RandomBlitsMatchTheScalarKernels) {
    const std::vector<Blitter> blitters = allBlitters();
    for (int caseNo = 0; caseNo < 1500; caseNo++) {
        // A generator seeded with the case number: each case draws the same surfaces and geometry
        // however many cases run before it.
        std::mt19937 gen(caseNo);
        auto rnd = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
        // caseNo % 20 cycles through all blitters in allBlitters order, 75 cases each.
        const Blitter& b = blitters[caseNo % blitters.size()];
        SCOPED_TRACE(testing::Message() << "case " << caseNo << " " << b.name);
        Surface src = makeSurface(rnd(1, 70), rnd(1, 40), b.srcBpp);
        Surface dst = makeSurface(rnd(1, 90), rnd(1, 60), b.dstBpp);
        fillRandom(src.get(), gen);
        fillRandom(dst.get(), gen);
        if (b.srcBpp == 8) {
            // Plenty of index 0 (transparent for 8 -> 8) and of alpha 0 and 255 entries.
            for (int y = 0; y < src->h; y++)
                for (int x = 0; x < src->w; x++)
                    if (rnd(0, 3) == 0) *pixelAt(src.get(), x, y) = 0;
        } else {
            // Half of the 32-bit source pixels get alpha 0 or 255, the values where blend paths
            // most often take a shortcut.
            for (int y = 0; y < src->h; y++)
                for (int x = 0; x < src->w; x++)
                    if (rnd(0, 1)) pixelAt(src.get(), x, y)[3] = (uint8_t)(rnd(0, 1) ? 0 : 255);
        }
        // Half the cases clip. The clip rectangle may reach past the surface; SDL_SetClipRect
        // trims it to the surface bounds.
        if (rnd(0, 1)) {
            SDL_Rect clip = {(Sint16)rnd(0, dst->w - 1), (Sint16)rnd(0, dst->h - 1),
                             (Uint16)rnd(1, dst->w), (Uint16)rnd(1, dst->h)};
            SDL_SetClipRect(dst.get(), &clip);
        }
        Geometry g;
        // One case in eight draws at the source's own size (scale 1). The others take any size up
        // to three times the destination, both up- and downscaled.
        g.w = rnd(0, 7) == 0 ? src->w : rnd(1, 3 * dst->w);
        g.h = rnd(0, 7) == 0 ? src->h : rnd(1, 3 * dst->h);
        // x runs from -w, where the rectangle ends on the left edge, to dst->w, where it starts
        // past the right edge, so fully clipped blits are compared too.
        g.x = rnd(-g.w, dst->w);
        g.y = rnd(-g.h, dst->h);
        // Half the alphas lie in the usual 0 to 256. The others are far outside it, so
        // out-of-range handling must also match the reference.
        int32_t alpha = rnd(0, 1) ? rnd(0, 256) : rnd(INT_MIN / 2, INT_MAX / 2);
        expectSameBytes(b, src.get(), g, dst.get(), alpha);
    }
}

// Rows wider than the kernels' on-stack column table, up- and downscaled.
TEST(BlitKernels, WideRowsMatchTheScalarKernels) {
    std::mt19937 gen(4);
    for (const Blitter& b : allBlitters()) {
        // A 37-pixel source stretched far upscales; a 3001-pixel one downscales. Both are drawn
        // into rows thousands of pixels wide.
        for (int srcW : {37, 3001}) {
            Surface src = makeSurface(srcW, 3, b.srcBpp), dst = makeSurface(2500, 5, b.dstBpp);
            fillRandom(src.get(), gen);
            fillRandom(dst.get(), gen);
            for (Geometry g :
                 {Geometry{-100, -1, 2700, 7}, Geometry{5, 0, 2049, 5}, Geometry{0, 0, srcW, 3}}) {
                SCOPED_TRACE(testing::Message() << "source width " << srcW);
                expectSameBytes(b, src.get(), g, dst.get(), 77);
            }
        }
    }
}

// Every (s, d, a) of the blend rules: byte 0 of the source runs over the columns, byte 0 of
// the destination over the rows, the alpha over the passes.
TEST(BlitKernels, BlendRulesForEveryByteTriple) {
    // pal8 feeds the palette-alpha blitter with index x, so its byte 0 also runs over the columns.
    Surface src = makeSurface(256, 256, 32), dst = makeSurface(256, 256, 32);
    Surface pal8 = makeSurface(256, 256, 8);
    std::vector<Blitter> list = allBlitters();
    auto find = [&](const std::string& name) {
        for (const Blitter& b : list)
            if (b.name == name) return b;
        return list[0];
    };
    // find falls back to the first blitter when a name is missing, so these names must match the
    // ones allBlitters builds.
    const Blitter alpha32 = find("ScaledBlitTransparent32to32");
    const Blitter palAlpha = find("BlitTransparent8to32");
    const Blitter merge = find("ScaledBlitMerge32");
    const Blitter constAlpha = find("ScaledBlitConstAlpha32");
    const Blitter add32 = find("BlitAdd32to32"), scaledAdd32 = find("ScaledBlitAdd32to32");
    // Destination byte 0 is the row, byte 1 the column, byte 2 their xor, and byte 3 the given
    // alpha.
    auto fillDst = [&](int da) {
        for (int y = 0; y < 256; y++)
            for (int x = 0; x < 256; x++) put4(dst.get(), x, y, y, x, x ^ y, da);
    };
    for (int a = 0; a < 256; a++) {
        for (int y = 0; y < 256; y++)
            for (int x = 0; x < 256; x++) {
                // Byte 2, x + y, wraps at 256 through the byte cast inside put4.
                put4(src.get(), x, y, x, 255 - y, x + y, a);
                *pixelAt(pal8.get(), x, y) = (uint8_t)x;
            }
        SDL_Color* c = pal8->format->palette->colors;
        // Every palette entry carries the pass's alpha a, so one pass tries palette alpha a
        // against all byte pairs.
        for (int i = 0; i < 256; i++) c[i] = {(Uint8)i, (Uint8)(255 - a), (Uint8)(i * 3), (Uint8)a};
        // Each destination is refilled before each blitter, because expectSameBytes leaves the
        // reference output in dst.
        fillDst(a ^ 0x33);
        expectSameBytes(alpha32, src.get(), {0, 0, 256, 256}, dst.get());
        fillDst(a ^ 0x33);
        expectSameBytes(palAlpha, pal8.get(), {0, 0, 256, 256}, dst.get());
        fillDst(255 - a);
        expectSameBytes(merge, src.get(), {0, 0, 256, 256}, dst.get());
        // Merge is also tried on destination alpha 0.
        fillDst(0);
        expectSameBytes(merge, src.get(), {0, 0, 256, 256}, dst.get());
        // Add does not use alpha, so four passes (a = 0, 64, 128, 192) are enough for it.
        if (a % 64 == 0) {
            fillDst(a);
            expectSameBytes(add32, src.get(), {0, 0, 256, 256}, dst.get());
            fillDst(a);
            expectSameBytes(scaledAdd32, src.get(), {0, 0, 256, 256}, dst.get());
        }
    }
    // Constant alpha is tried at the edges of int32 and of 16 bits, and just past 256. The source
    // is the one the last pass left, with alpha 255 everywhere.
    for (int32_t alpha : {0, 1, 127, 128, 255, 256, 257, 511, 32767, -32768, -1, -255, 65535,
                          65536 + 77, INT_MIN, INT_MAX}) {
        fillDst(alpha & 0xff);
        expectSameBytes(constAlpha, src.get(), {0, 0, 256, 256}, dst.get(), alpha);
    }
    // A sweep of 66 values across the signed 16-bit range. The step, 997, lands on many different
    // low bytes.
    for (int32_t alpha = -32768; alpha < 32768; alpha += 997) {
        fillDst(alpha & 0xff);
        expectSameBytes(constAlpha, src.get(), {0, 0, 256, 256}, dst.get(), alpha);
    }
}

// Scaled 32-bit rows whose last groups of columns reach the source row's end: steps just
// below 1 and 2 source pixels (one or two vector loads a group), exactly 1 and 2, with and
// without a clipped left edge, so the loads that fit the row and the ones that must not read
// past it meet at every place in a group.
TEST(BlitKernels, ScaledRowsReachingTheSourceEdge) {
    std::mt19937 gen(5);
    std::vector<Blitter> wide;
    // The scaled 32-bit-source blitters: copy, transparent and add, plus merge and constant alpha.
    // These are the 5 the assert counts.
    for (const Blitter& b : allBlitters())
        if (b.srcBpp == 32 && b.kind != UNSCALED) wide.push_back(b);
    ASSERT_EQ(wide.size(), 5u);
    for (int srcW : {9, 16, 23, 40}) {
        Surface src = makeSurface(srcW, 3, 32), dst = makeSurface(3 * srcW, 4, 32);
        fillRandom(src.get(), gen);
        fillRandom(dst.get(), gen);
        // Drawn widths: steps just below 1, exactly 1, just below 2, exactly 2, above 2.
        for (int w : {srcW + 1, srcW + 3, srcW, srcW / 2 + 1, (srcW + 1) / 2, srcW / 2, srcW / 3}) {
            if (w < 1) continue;
            // Left edges at 0, -1 and -5 make the clipped left part start the row at different
            // offsets within a group of columns.
            for (int x : {0, -1, -5}) {
                SCOPED_TRACE(testing::Message()
                             << "source width " << srcW << ", drawn " << w << " at " << x);
                // The destination is 4 rows high against a 3-row source, so each of these blits
                // also upscales vertically.
                for (const Blitter& b : wide)
                    expectSameBytes(b, src.get(), {x, 0, w, 4}, dst.get());
            }
        }
    }
}

// The geometries the demo draws every frame.
TEST(BlitKernels, DemoGeometriesMatchTheScalarKernels) {
    std::mt19937 gen(3);
    const std::vector<Blitter> list = allBlitters();
    auto find = [&](const std::string& name) {
        for (const Blitter& b : list)
            if (b.name == name) return b;
        return list[0];
    };
    // Surfaces shaped like the demo's: a 640 x 480 screen, a 256 x 160 8-bit work surface, and a
    // 117 x 93 picture.
    Surface screen = makeSurface(640, 480, 32), work = makeSurface(256, 160, 8);
    Surface frame = makeSurface(640, 480, 32), canvas = makeSurface(640, 480, 32);
    Surface picture = makeSurface(117, 93, 32);
    fillRandom(screen.get(), gen);
    fillRandom(work.get(), gen);
    fillRandom(frame.get(), gen);
    fillRandom(canvas.get(), gen);
    fillRandom(picture.get(), gen);
    const Blitter copy8 = find("ScaledBlitCopy8to32"), copy32 = find("ScaledBlitCopy32to32");
    const Blitter alpha = find("ScaledBlitTransparent32to32"), merge = find("ScaledBlitMerge32");
    const Blitter constAlpha = find("ScaledBlitConstAlpha32");

    // These draws all land on the same screen one after another, because expectSameBytes leaves
    // the reference output in it.
    expectSameBytes(copy8, work.get(), {0, 0, 640, 480}, screen.get());
    // Overhanging the screen by 50 on each side: steps 56679 and 54236 with skip 50, as in the
    // scaled span cases.
    expectSameBytes(copy32, frame.get(), {-50, -50, 740, 580}, screen.get());
    expectSameBytes(alpha, canvas.get(), {0, 0, 640, 480}, screen.get());
    expectSameBytes(merge, canvas.get(), {0, 0, 640, 480}, screen.get());
    for (int a = 0; a <= 255; a += 15) {
        expectSameBytes(constAlpha, canvas.get(), {0, 0, 640, 480}, screen.get(), a);
    }
    // The breathing frames: z1 from 0 to 100, z2 about half of it.
    for (int z1 = 0; z1 <= 100; z1++) {
        int z2 = z1 / 2;
        // Growing by z1 while shifting left and up by about half of it keeps the frame roughly
        // centred.
        expectSameBytes(copy32, frame.get(), {-z2, -z2, 640 + z1, 480 + z1}, screen.get());
    }
    // Layers moving in and out (scaled alpha, down- and upscaled).
    for (int e = 0; e < 10000; e += 250) {
        // r grows with e, up to about 488 at e = 9750. The rectangles go from near screen size to
        // much larger, while sa swings them by a few dozen pixels.
        float sa = sinf(e / 150.0f), r = 0.01f + e * 0.05f;
        Geometry g = {-(int)(25 * sa + r), -(int)(35 * sa + 2 * r), (int)(70 * sa + r) + 640,
                      (int)(40 * sa + 2 * r) + 480};
        expectSameBytes(alpha, canvas.get(), g, screen.get());
    }
    // The zooming pictures: from each start corner to a table position, six times the size down
    // to natural size, drawn with alpha onto the screen and merged onto the canvas.
    static const int starts[4][2] = {{-300, -430}, {700, -550}, {-200, 600}, {700, 600}};
    VTLerp zl;
    vtLerpInit(&zl, 5, 0, 1000);
    for (const auto& s : starts) {
        VTLerp xl, yl;
        vtLerpInit(&xl, (float)s[0], 437 - 50, 1000);
        vtLerpInit(&yl, (float)s[1], 130 - 50, 1000);
        for (int o = 0; o <= 1000; o += 37) {
            float z = vtLerpSmooth(&zl, (float)o), xp = vtLerpSmooth(&xl, (float)o),
                  yp = vtLerpSmooth(&yl, (float)o);
            int iw = picture->w, ih = picture->h;
            // x = xp - z * iw with width iw * (1 + z) puts the right edge at xp + iw, and likewise
            // for the bottom. The picture grows left and up from a fixed lower-right corner.
            Geometry g = {(int)(xp - z * iw), (int)(yp - z * ih), (int)(iw * (1 + z)),
                          (int)(ih * (1 + z))};
            expectSameBytes(alpha, picture.get(), g, screen.get());
            // The same rectangle goes with alpha onto the screen and merged onto the canvas, each
            // building on its earlier reference output.
            expectSameBytes(merge, picture.get(), g, canvas.get());
        }
    }
}
