// Program entry: start-up in a fixed order, the main loop, and shut-down in reverse.
#include "demo/demo.h"

#include <cstdlib>
#include <cstring>

#include "vantel/vantel.h"
#include "vtversion.h"

VTEngine vtEngine;
uint32_t frameStartTicks;
void (*demoFrameHook)(void) = nullptr;

static int sdlInitialised;

static const KWOptArg optionTable[] = {
    {0, '?', "help", "Show this help", 0},
    {1, 'v', "verbose", "Be more verbose", 0},
    {2, 'f', "fs", "Fullscreen", 0},
};
static const int nOptions = (int)(sizeof(optionTable) / sizeof(optionTable[0]));

enum : uint32_t {
    VIDEO_FLAGS_DEFAULT = 0x20000000, // SDL_HWPALETTE on a software surface
    VIDEO_FULLSCREEN = 0x80000000,
    MUSTLOCK_FLAGS = 0x4005 // SDL_HWSURFACE | SDL_ASYNCBLIT | SDL_RLEACCEL
};

int demoHandleOption(int id, const char* value, const char* current) {
    (void)value;
    switch (id) {
    case 0:
        vtPrintBanner(stdout, vtProgName, "[options]");
        kw_args_help(stdout, optionTable, nOptions);
        exit(0);
    case 1:
        vtVerbosity++;
        return 1;
    case 2:
        vtEngine.videoFlags |= VIDEO_FULLSCREEN;
        return 1;
    default:
        vtError("Unknown option '%s'.\n", current);
        return 0;
    }
}

void demoSetDefaults(void) {
    vtEngine.resPackName = "zededida.dat";
    vtEngine.resPath = nullptr;
    vtEngine.resFlags = 5;
    vtEngine.screenWidth = 640;
    vtEngine.screenHeight = 480;
    vtEngine.screenBpp = 32;
    vtEngine.videoFlags = VIDEO_FLAGS_DEFAULT;
}

int demoSetup(int argc, char* argv[]) {
    vtInitProg("vimbrel", "Solvenmark", VT_VERSION, "Code, music and pictures by the Vimbrel crew.",
               "Free to copy and share; see README for the terms.");
    demoSetDefaults();
    if (!kw_args_process(argc, argv, optionTable, nOptions, demoHandleOption, nullptr, 0))
        return VTERR_INIT_FAIL;
    vtPrint(0, "%s\n", vtProgFullName);
    vtPrint(0, "ZOLM simple demoengine initializing.\n");
    vtPrint(0, "%s\n", vtProgAuthor);
    vtPrint(0,
            "Using libSDL, zlib and modified stb_image.\nSee README.txt for more information.\n");
    return VTERR_OK;
}

void demoGoodbye(void) {
    vtPrint(0, "Vimbrelassa on kivaa.\n");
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

// The screen's other flags differ: the classic library's dummy driver sets SDL_NOFRAME,
// sdl12-compat sets SDL_PREALLOC (its pixels live in an SDL2 surface); neither needs a lock.
static int mustLock(SDL_Surface* s) {
#ifdef __EMSCRIPTEN__
    (void)s; // the browser's screen is plain memory (web/sdlweb.h), with no offset field
    return 0;
#else
    return s->offset != 0 || (s->flags & MUSTLOCK_FLAGS) != 0;
#endif
}

static int setVideoMode(void) {
    vtEngine.screen = SDL_SetVideoMode(vtEngine.screenWidth, vtEngine.screenHeight,
                                       vtEngine.screenBpp, vtEngine.videoFlags);
    if (!vtEngine.screen) {
        vtError("Can't SDL_SetVideoMode(): %s\n", SDL_GetError());
        return 1;
    }
    return 0;
}

// Returns 0 when start-up completed; anything else means go straight to shut-down.
static int startup(int argc, char* argv[]) {
    if (demoSetup(argc, argv) != VTERR_OK) return 1;
    if (demoStartResources() != 0) return 1;
    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO) < 0) {
        vtError("Could not initialize SDL: %s\n", SDL_GetError());
        return 1;
    }
    sdlInitialised = 1;
    if (demoStartSound() != 0) return 1;
    vtPrint(1, "Initializing SDL video %d x %d x %dbpp, flags=0x%08x\n", vtEngine.screenWidth,
            vtEngine.screenHeight, vtEngine.screenBpp, vtEngine.videoFlags);
    vtPrint(1, "Vector kernels: %s\n", vtSimdLevelName(vtSimdLevel()));
    if (vtSimdNote()[0] != '\0') vtPrint(1, "%s\n", vtSimdNote());
    if (setVideoMode() != 0) return 1;
    SDL_ShowCursor(0);
    SDL_WM_SetCaption(vtProgFullName, vtProgName);
    int data = demoStartData();
    if (data != 0) return data == DEMO_START_QUIT ? DEMO_START_QUIT : 1;
    SDL_PauseAudio(0);
    vtEngine.startTicks = (int32_t)SDL_GetTicks();
    return 0;
}

// Alt+Enter: the old display surface goes back to SDL through the new mode. The classic
// library and sdl12-compat both ignore SDL_FreeSurface on it and hand the same one back.
static int toggleFullscreen(void) {
    vtEngine.videoFlags ^= VIDEO_FULLSCREEN;
    SDL_FreeSurface(vtEngine.screen);
    return setVideoMode();
}

static int handleEvents(void) {
    while (SDL_PollEvent(&vtEngine.event)) {
        const SDL_Event& ev = vtEngine.event;
        if (ev.type == SDL_QUIT) {
            vtEngine.exitRequested = 1;
        } else if (ev.type == SDL_KEYDOWN) {
            if (ev.key.keysym.sym == SDLK_ESCAPE) {
                vtEngine.exitRequested = 1;
            } else if (ev.key.keysym.sym == SDLK_SPACE) {
                vtEngine.pauseRequested = !vtEngine.pauseRequested;
            } else if (ev.key.keysym.sym == SDLK_RETURN && (ev.key.keysym.mod & KMOD_ALT)) {
                if (toggleFullscreen() != 0) return 1;
            }
        }
    }
    return 0;
}

// Demo time stands still while paused: the start moves forward with the clock.
static void updatePause(void) {
    if (vtEngine.pauseRequested != vtEngine.paused) {
        // The audio callback reads the flag on its own thread.
        __atomic_store_n(&vtEngine.paused, vtEngine.pauseRequested, __ATOMIC_RELAXED);
        vtEngine.pauseOffset = (int32_t)(frameStartTicks - (uint32_t)vtEngine.startTicks);
    }
    if (vtEngine.paused) vtEngine.startTicks = (int32_t)(frameStartTicks - vtEngine.pauseOffset);
}

static int drawFrame(void) {
    SDL_Surface* screen = vtEngine.screen;
    if (mustLock(screen) && SDL_LockSurface(screen) != 0) {
        vtError("Can't lock surface.\n");
        return 1;
    }
    if (demoDrawFrame() != 0) return 1;
    if (mustLock(screen)) SDL_UnlockSurface(screen);
    SDL_Flip(screen);
    return 0;
}

static int mainLoop(void) {
    for (;;) {
        if (demoFrameHook) demoFrameHook();
        if (vtEngine.exitRequested) {
            vtEngine.endTicks = SDL_GetTicks();
            vtPrint(1, "%d frames in %d ms, fps = %1.3f\n", vtEngine.frameCount,
                    (int)(vtEngine.endTicks - (uint32_t)vtEngine.startTicks),
                    vtEngine.frameCount * 1000.0 / vtEngine.frameTimeSum);
            return 0;
        }
        if (handleEvents() != 0) return 1;
        frameStartTicks = SDL_GetTicks();
        updatePause();
        if (drawFrame() != 0) return 1;
        SDL_Delay(vtEngine.paused ? 100 : 20);
        uint32_t t = SDL_GetTicks();
        vtEngine.frameCount++;
        vtEngine.frameTimeSum += (int32_t)(t - frameStartTicks);
    }
}

static void shutdown(void) {
    vtPrint(1, "Shutting down.\n");
    SDL_ShowCursor(1);
    SDL_PauseAudio(1);
    if (vtEngine.screen) SDL_FreeSurface(vtEngine.screen);
    demoReleaseAll();
    if (sdlInitialised) SDL_Quit();
    sdlInitialised = 0;
    demoGoodbye();
}

int demoMain(int argc, char* argv[]) {
    memset(&vtEngine, 0, sizeof(vtEngine));
    frameStartTicks = 0;
    int status = startup(argc, argv);
    if (status == 0)
        status = mainLoop();
    else if (status == DEMO_START_QUIT)
        status = 0; // quit while loading: the normal end, as for Escape
    shutdown();
    return status;
}
