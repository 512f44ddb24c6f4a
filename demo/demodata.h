// The demo's data, loaded once after preloading and borrowed by the scenes: the frame
// sequence, the picture table of the zooms, the 8-bit work surface of the height fields.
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

int demoLoad(void);
void demoRelease(void);
void demoAudioCallback(void* userData, Uint8* buffer, int len);

// The mixer device and the player, without SDL's audio device (the second half of the
// sound start-up); the offline capture renders through them directly.
int demoStartMixer(void);

// The whole start-up without an audio device, on SDL's current video driver (the caller
// picks one, such as dummy): resources, mixer and player, video mode, preloading and the
// demo's data. 0 when ready; demoStopOffline releases it all, also after a failure.
int demoStartOffline(void);
void demoStopOffline(void);

// Forgets every scene's first-frame state, so that a new run starts its scenes afresh.
void demoResetScenes(void);

// The picture zooms' progress: the table row in play (-1 before the first, 10 after the
// last) and the phase (0 idle, 1 pending, 2 zooming, 3 landed).
void demoZoomState(int* index, int* phase);

#endif
