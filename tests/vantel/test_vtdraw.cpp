/*
 * Tests the vantel drawing primitives on blank SDL surfaces by reading the pixels back through a
 * small helper. Surface creates a zero-filled surface of the given depth with no colour masks and
 * frees it when it goes out of scope. at() decodes one pixel by its byte width, and count() scans
 * the whole surface for one value. The tests pin down inclusive rectangle corners, swapping of
 * line ends, clipping to the surface and to its clip rectangle, the value stored at each depth,
 * and the edge colours of a bevelled box.
 */
#include <gtest/gtest.h>

#include <vector>

#include "vantel/vtdraw.h"

namespace {

struct Surface {
    SDL_Surface* s;
    Surface(int w, int h, int bpp) {
        s = SDL_CreateRGBSurface(0, w, h, bpp, 0, 0, 0, 0);
        SDL_FillRect(s, nullptr, 0);
    }
    ~Surface() { SDL_FreeSurface(s); }
    uint32_t at(int x, int y) const {
        // Pixels are addressed through pitch rather than width, because rows may be padded.
        const uint8_t* p = (const uint8_t*)s->pixels + y * s->pitch + x * s->format->BytesPerPixel;
        switch (s->format->BytesPerPixel) {
        case 1:
            return p[0];
        case 2:
            return *(const uint16_t*)p;
        case 3:
            // Three-byte pixels are read low byte first, so the bytes 01 02 03 read as 0x030201.
            return (uint32_t)p[0] | p[1] << 8 | p[2] << 16;
        default:
            return *(const uint32_t*)p;
        }
    }
    int count(uint32_t v) const {
        int n = 0;
        for (int y = 0; y < s->h; y++)
            for (int x = 0; x < s->w; x++) n += at(x, y) == v;
        return n;
    }
};

} // namespace

TEST(Drawing, FillRectIncludesBothCorners) {
    Surface a(20, 20, 32);
    // The arguments are two inclusive corners: (5,5) to (5,5) covers one pixel, and (1,2) to (3,5)
    // covers 3 columns by 4 rows.
    vtFillRect(a.s, 5, 5, 5, 5, 7);
    EXPECT_EQ(a.count(7), 1);
    EXPECT_EQ(a.at(5, 5), 7u);
    // Corners given in the wrong order are not swapped, so x running from 10 down to 9 draws
    // nothing.
    vtFillRect(a.s, 10, 10, 9, 12, 9);
    EXPECT_EQ(a.count(9), 0);
    vtFillRect(a.s, 1, 2, 3, 5, 4);
    EXPECT_EQ(a.count(4), 3 * 4);
}

TEST(Drawing, HorizontalLineClipsAndSwaps) {
    Surface a(640, 4, 32);
    // The ends are swapped and clipped to the surface, so 700 down to -5 fills all 640 pixels of
    // row 0.
    vtDrawHLine(a.s, 700, -5, 0, 0xabcdef01);
    EXPECT_EQ(a.count(0xabcdef01), 640);
    for (int x = 0; x < 640; x++) ASSERT_EQ(a.at(x, 0), 0xabcdef01u);
    // Rows outside 0 to 3, and spans lying wholly left or right of the surface, draw nothing.
    vtDrawHLine(a.s, 0, 10, -1, 5);
    vtDrawHLine(a.s, 0, 10, 4, 5);
    vtDrawHLine(a.s, -20, -1, 1, 5);
    vtDrawHLine(a.s, 640, 700, 1, 5);
    EXPECT_EQ(a.count(5), 0);

    // The clip rectangle covers columns 10 to 14 and rows 1 to 2, so a line on row 2 keeps 5
    // pixels and a line on row 3 keeps none.
    SDL_Rect clip = {10, 1, 5, 2};
    SDL_SetClipRect(a.s, &clip);
    vtDrawHLine(a.s, 0, 100, 2, 6);
    EXPECT_EQ(a.count(6), 5);
    EXPECT_EQ(a.at(10, 2), 6u);
    EXPECT_EQ(a.at(14, 2), 6u);
    vtDrawHLine(a.s, 0, 100, 3, 6);
    EXPECT_EQ(a.count(6), 5);
}

TEST(Drawing, VerticalLineClips) {
    Surface a(640, 480, 32);
    vtDrawVLine(a.s, 0, 479, -1, 3);
    vtDrawVLine(a.s, 0, 479, 640, 3);
    EXPECT_EQ(a.count(3), 0);
    // The y ends 900 and -10 are swapped and clipped to rows 0 to 479.
    vtDrawVLine(a.s, 900, -10, 7, 3);
    EXPECT_EQ(a.count(3), 480);
    EXPECT_EQ(a.at(7, 0), 3u);
    EXPECT_EQ(a.at(7, 479), 3u);
}

TEST(Drawing, ColourWrittenByDepth) {
    static const struct {
        int bpp;
        uint32_t colour;
        uint32_t stored;
    } cases[] = {
        {8, 0x12345678, 0x78},
        {16, 0x12345678, 0x5678},
        {24, 0x12345678, 0x787878},
        {32, 0x12345678, 0x12345678},
    };
    for (const auto& c : cases) {
        Surface a(4, 4, c.bpp);
        vtDrawHLine(a.s, 0, 1, 0, c.colour);
        vtDrawVLine(a.s, 1, 3, 3, c.colour);
        EXPECT_EQ(a.at(0, 0), c.stored) << c.bpp;
        EXPECT_EQ(a.at(1, 0), c.stored) << c.bpp;
        // (2,0) and (3,0) stay zero, which shows that the horizontal line stops at x=1 and the
        // vertical one starts at y=1.
        EXPECT_EQ(a.at(2, 0), 0u) << c.bpp;
        EXPECT_EQ(a.at(3, 3), c.stored) << c.bpp;
        EXPECT_EQ(a.at(3, 0), 0u) << c.bpp;
    }
}

TEST(Drawing, BevelledBoxCorners) {
    Surface a(10, 10, 8);
    // The box spans (1,1) to (5,4) inclusive: 9 fills the inside, 1 draws the top and left edges,
    // and 2 draws the bottom and right edges.
    vtDrawBox(a.s, 1, 1, 5, 4, 9, 1, 2);
    static const char* const expected[] = {
        "..........",
        ".1111.....", // the top-right corner is left as it was
        ".19992....", ".19992....",
        "..2222....", // and so is the bottom-left one
    };
    for (int y = 0; y < 5; y++)
        for (int x = 0; x < 10; x++) {
            char c = expected[y][x];
            EXPECT_EQ(a.at(x, y), c == '.' ? 0u : (uint32_t)(c - '0')) << x << "," << y;
        }
}
