// Image resources (baseline JPEG and 8-bit PNG) decoded into SDL surfaces: one channel
// gives an 8-bit surface of grey levels (no palette set), three or four channels a
// 32-bit surface whose bytes in memory are blue, green, red, alpha.
#ifndef VANTEL_VTIMAGE_H
#define VANTEL_VTIMAGE_H

#include <SDL.h>

#include "vantel/vtstream.h"

// Decodes the resource from its current position; null after a printed message. The
// caller frees the surface with vtFreeImage: its pixels are the decoder's memory, which
// SDL does not free (SDL_PREALLOC).
SDL_Surface* vtLoadImage(VTResource* res);
void vtFreeImage(SDL_Surface* surface);

// vtLoadImage in two parts, so that pictures can be decoded on worker threads. The decoding
// touches only the resource and its result, so it may run on any thread (its messages go
// through vtError); the finish makes the surface on the thread that uses SDL and takes the
// work. A work that will not be finished is dropped.
struct VTImageWork;
VTImageWork* vtDecodeImage(VTResource* res);
SDL_Surface* vtFinishImage(VTResource* res, VTImageWork* work);
void vtDropImage(VTImageWork* work);

#endif
