// Image resources (baseline JPEG and 8-bit PNG) decoded into SDL surfaces: one channel
// gives an 8-bit surface of grey levels (no palette set), three or four channels a
// 32-bit surface whose bytes in memory are blue, green, red, alpha.
#ifndef VANTEL_VTIMAGE_H
#define VANTEL_VTIMAGE_H

#include <SDL.h>

#include "vantel/vtstream.h"

// Decodes the resource from its current position; null after a printed message. The
// caller frees the surface with SDL_FreeSurface.
SDL_Surface* vtLoadImage(VTResource* res);

#endif
