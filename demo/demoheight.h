// Height-field lighting and noise renderers of the demo's landscape scenes, and the grey
// palette of the 8-bit work surface.
//
// Every map is 256 columns by 160 rows of bytes, row stride 256: element (x, y) is at
// y * 256 + x. The light is in map coordinates (x along the columns, y along the rows, z in
// height units).
#ifndef VIMBREL_DEMOHEIGHT_H
#define VIMBREL_DEMOHEIGHT_H

#include <SDL.h>
#include <cstdint>

#include "vantel/vtmath.h"

enum { DEMO_MAP_W = 256, DEMO_MAP_H = 160 };

// Fills buffer with fractal noise: scale * clamp(vtPerlinNoise2D(x, y, 1.1, beta, 2) + 0.4,
// 0, 1), truncated. Needs vtPerlinInit first.
void demoRenderNoise(uint8_t* buffer, float beta, float scale);

// Lights the height map from a point light, with shadows from a ray marched from the light
// towards each element at the light's own height (steps of 0.6).
void demoHeightfieldLight(uint8_t* out, const uint8_t* heights, VTVector* light);

// Sets light->z to 150, then renders the shadow picture: rays from the light towards each
// element at height 200 (unit steps), the value darkened by the element's height.
void demoHeightfieldShadow(uint8_t* out, const uint8_t* heights, VTVector* light);

// Gives an 8-bit surface the 256 entries (i, i, i), unused byte 0, with SDL_SetColors.
void demoSetGreyPalette(SDL_Surface* surface);

#endif
