/*
 * Draws filled rectangles, clipped horizontal and vertical lines and bevelled boxes on SDL
 * surfaces, taking inclusive corner coordinates. The rectangle fills go through SDL_FillRect,
 * which does its own clipping. The lines clip against the surface's clip_rect themselves and then
 * share putPixels, which writes the raw pixel value at the surface's depth.
 */
#include "vantel/vtdraw.h"

#include <utility>

// Inclusive corners become SDL's origin and size; for example, x0 = 2 and x1 = 5 give w = 4.
int vtFillRect(SDL_Surface* s, int x0, int y0, int x1, int y1, uint32_t colour) {
    SDL_Rect r;
    r.x = (Sint16)x0;
    r.y = (Sint16)y0;
    r.w = (Uint16)(x1 - x0 + 1);
    r.h = (Uint16)(y1 - y0 + 1);
    return SDL_FillRect(s, &r, colour);
}

// Writes n pixels from p on, stepping by step bytes, by the surface's depth.
static void putPixels(uint8_t* p, int n, int step, int bpp, uint32_t colour) {
    // A depth other than 8, 15, 16, 24 or 32 returns at the first pixel, so nothing is written.
    for (int i = 0; i < n; i++, p += step) {
        switch (bpp) {
        case 8:
            *p = (uint8_t)colour;
            break;
        case 15:
        case 16:
            *(uint16_t*)p = (uint16_t)colour;
            break;
        case 24:
            p[0] = p[1] = p[2] = (uint8_t)colour;
            break;
        case 32:
            *(uint32_t*)p = colour;
            break;
        default:
            return;
        }
    }
}

void vtDrawHLine(SDL_Surface* s, int x0, int x1, int y, uint32_t colour) {
    if (x1 < x0) std::swap(x0, x1);
    const SDL_Rect& c = s->clip_rect;
    // The right and bottom clip edges are c.x + c.w - 1 and c.y + c.h - 1, since the ends are
    // inclusive.
    if (y < c.y || y >= c.y + c.h) return;
    if (x1 < c.x || x0 > c.x + c.w - 1) return;
    if (x0 < c.x) x0 = c.x;
    if (x1 > c.x + c.w - 1) x1 = c.x + c.w - 1;
    int bpp = s->format->BitsPerPixel;
    int bytes = s->format->BytesPerPixel;
    uint8_t* p = (uint8_t*)s->pixels + y * s->pitch + x0 * bytes;
    putPixels(p, x1 - x0 + 1, bytes, bpp, colour);
}

void vtDrawVLine(SDL_Surface* s, int y0, int y1, int x, uint32_t colour) {
    if (y1 < y0) std::swap(y0, y1);
    const SDL_Rect& c = s->clip_rect;
    if (x < c.x || x >= c.x + c.w) return;
    if (y1 < c.y || y0 > c.y + c.h - 1) return;
    int bpp = s->format->BitsPerPixel;
    if (bpp < 8 || bpp > 32) return;
    if (y0 < c.y) y0 = c.y;
    if (y1 > c.y + c.h - 1) y1 = c.y + c.h - 1;
    uint8_t* p = (uint8_t*)s->pixels + y0 * s->pitch + x * s->format->BytesPerPixel;
    // The step is the pitch, so each pixel lands one row below the previous one.
    putPixels(p, y1 - y0 + 1, s->pitch, bpp, colour);
}

void vtDrawBox(SDL_Surface* s, int x0, int y0, int x1, int y1, uint32_t fill, uint32_t light,
               uint32_t dark) {
    // The fill covers only the interior, from x0 + 1 to x1 - 1, leaving the border to the lines.
    SDL_Rect inside;
    inside.x = (Sint16)(x0 + 1);
    inside.y = (Sint16)(y0 + 1);
    inside.w = (Uint16)(x1 - x0 - 1);
    inside.h = (Uint16)(y1 - y0 - 1);
    SDL_FillRect(s, &inside, fill);
    // Each edge stops one pixel short, so the light edges take the top-left corner and the dark
    // edges take the bottom-right corner.
    vtDrawHLine(s, x0, x1 - 1, y0, light);
    vtDrawHLine(s, x0 + 1, x1, y1, dark);
    vtDrawVLine(s, y0, y1 - 1, x0, light);
    vtDrawVLine(s, y0 + 1, y1, x1, dark);
}
