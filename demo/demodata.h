// The demo's data, loaded once after preloading (demoLoad) and borrowed by the scenes: the
// frame sequence, the picture table of the zooms, the 8-bit work surface of the height
// fields; and the look-up of a preloaded resource by name.
#ifndef VIMBREL_DEMODATA_H
#define VIMBREL_DEMODATA_H

#include <SDL.h>
#include <cstdint>

enum { DEMO_FRAMES = 269, DEMO_PICTURES = 10 };

struct DemoPicture {
    int32_t x;
    int32_t y;
    const char* name;
    SDL_Surface* picture;
};

extern SDL_Surface* frameImages[DEMO_FRAMES];
extern DemoPicture pictureTable[DEMO_PICTURES];
extern SDL_Surface* workSurface;

// The loaded object of a preloaded resource, or null after "Could not find resource".
void* vtFetchResource(const char* name);

#endif
