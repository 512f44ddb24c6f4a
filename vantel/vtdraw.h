// Solid drawing primitives on SDL surfaces. Colours are pixel values already mapped to
// the surface's format; corners are inclusive. The lines write pixels directly, so the
// caller locks the surface where SDL requires it.
#ifndef VANTEL_VTDRAW_H
#define VANTEL_VTDRAW_H

#include <SDL.h>
#include <cstdint>

int vtFillRect(SDL_Surface* s, int x0, int y0, int x1, int y1, uint32_t colour);
void vtDrawHLine(SDL_Surface* s, int x0, int x1, int y, uint32_t colour);
void vtDrawVLine(SDL_Surface* s, int y0, int y1, int x, uint32_t colour);
// A bevelled box: light top and left edges, dark bottom and right edges.
void vtDrawBox(SDL_Surface* s, int x0, int y0, int x1, int y1, uint32_t fill, uint32_t light,
               uint32_t dark);

#endif
