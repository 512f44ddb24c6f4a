#include "demo/demostate.h"

#include <cstring>

#include "vantel/vtres.h"

VTEngine vtEngine;
uint32_t frameStartTicks;

void demoSetDefaults(void) {
    vtEngine.resPackName = "zededida.dat";
    vtEngine.resPath = nullptr;
    vtEngine.resFlags = VTRES_INIT_PACK | VTRES_INIT_PRELOAD_DATA;
    vtEngine.screenWidth = 640;
    vtEngine.screenHeight = 480;
    vtEngine.screenBpp = 32;
    vtEngine.videoFlags = DEMO_VIDEO_DEFAULT;
}

void demoResetState(void) {
    memset(&vtEngine, 0, sizeof(vtEngine));
    frameStartTicks = 0;
    demoSetDefaults();
}

// The screen's other flags differ: the classic library's dummy driver sets SDL_NOFRAME,
// sdl12-compat sets SDL_PREALLOC (its pixels live in an SDL2 surface); neither needs a lock.
int demoScreenMustLock(SDL_Surface* screen) {
#ifdef __EMSCRIPTEN__
    (void)screen; // the browser's screen is plain memory (web/sdlweb.h), with no offset field
    return 0;
#else
    return screen->offset != 0 ||
           (screen->flags & (SDL_HWSURFACE | SDL_ASYNCBLIT | SDL_RLEACCEL)) != 0;
#endif
}

int32_t vtDemoTicks(void) {
    return (int32_t)(frameStartTicks - (uint32_t)vtEngine.startTicks);
}
float vtDemoSeconds(void) {
    return (float)(vtDemoTicks() / 1000.0);
}
int vtDemoSecondsInt(void) {
    return (int)(vtDemoTicks() / 1000.0);
}
int32_t vtDemoTicksFrom(int32_t seconds) {
    return vtDemoTicks() - 1000 * seconds;
}
int32_t vtDemoSecondsFrom(int32_t seconds) {
    return (vtDemoTicks() - 1000 * seconds) / 1000;
}
