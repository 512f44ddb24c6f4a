// Placeholder frame until the scenes exist: a black screen, and the end at 60 s.
#include "demo/demo.h"

int demoDrawFrame(void) {
    SDL_FillRect(vtEngine.screen, nullptr, 0);
    if (vtDemoSeconds() >= 60.0f) vtEngine.exitRequested = 1;
    return 0;
}
