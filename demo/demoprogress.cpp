#include "demo/demoprogress.h"

#include <SDL.h>

#include "demo/demodisplay.h"
#include "demo/demostate.h"
#include "vantel/vtdraw.h"
#include "vantel/vterr.h"
#include "vantel/vtres.h"

int demoDrawProgress(int loaded, int total) {
    SDL_Surface* s = vtEngine.screen;
    if (demoScreenMustLock(s) && SDL_LockSurface(s) != 0) return VTERR_INIT_FAIL;
    int w = s->w, h = s->h;
    int y = (h - 20) / 2;
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 0, 0, 0, 0));
    vtFillRect(s, 60, y, w - 60, y + 20, SDL_MapRGB(s->format, 255, 255, 255));
    vtFillRect(s, 61, y + 1, w - 61, y + 19, SDL_MapRGB(s->format, 0, 0, 0));
    if (total > 0)
        vtFillRect(s, 63, y + 3, 63 + (w - 123) * loaded / total, y + 17,
                   SDL_MapRGB(s->format, 200, 200, 200));
    if (demoScreenMustLock(s)) SDL_UnlockSurface(s);
    return demoPresent() == 0 ? VTERR_OK : VTERR_INIT_FAIL;
}

void (*demoLoadHook)(int loaded, int total) = nullptr;

// Whether a quit waits in SDL's queue: the window's close button, Escape, or SIGTERM and
// SIGINT, which SDL's handlers turn into a quit event. Nothing is taken from the queue.
static int quitWaiting(void) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return 0;
    SDL_PumpEvents();
    SDL_Event events[64];
    if (SDL_PeepEvents(events, 1, SDL_PEEKEVENT, SDL_QUITMASK) > 0) return 1;
    int n = SDL_PeepEvents(events, 64, SDL_PEEKEVENT, SDL_KEYDOWNMASK);
    for (int i = 0; i < n; i++)
        if (events[i].key.keysym.sym == SDLK_ESCAPE) return 1;
    return 0;
}

// Redrawn after every second resource only: half the clears and flips of the load.
int demoPreloadResources(void) {
    int loaded = 0, total = 0;
    vtResPreload(1, &loaded, &total);
    for (;;) {
        if (demoLoadHook) demoLoadHook(loaded, total);
        if (quitWaiting()) return DEMO_PRELOAD_QUIT;
        int result = vtResPreload(0, &loaded, &total);
        if (result != 1) return result;
        if (total > 0 && loaded % 2 == 0) {
            int drawn = demoDrawProgress(loaded, total);
            if (drawn != VTERR_OK) return drawn;
        }
    }
}
