// The demo's state: the engine record that start-up fills and the main loop and the scenes
// read, the clock of the frame being drawn, the demo time derived from it, and the settings
// a run starts from.
#ifndef VIMBREL_DEMOSTATE_H
#define VIMBREL_DEMOSTATE_H

#include <SDL.h>
#include <cstdint>

struct QVMDevice;
struct QMPPlayer;

struct VTEngine {
    int32_t frameCount;   // frames drawn so far
    uint32_t endTicks;    // SDL ticks when the main loop ended
    int32_t startTicks;   // SDL ticks of demo time 0; moved forward while paused
    int32_t frameTimeSum; // wall-clock ms spent in all frames
    int32_t pauseOffset;  // demo time at the last change of the pause state
    uint32_t pauseRequested;
    uint32_t paused; // also read, without a lock, by the audio callback
    uint32_t exitRequested;
    SDL_Surface* screen;
    SDL_Event event;
    SDL_AudioSpec audioSpec;
    int32_t screenWidth;
    int32_t screenHeight;
    uint32_t videoFlags;
    int32_t screenBpp;
    int32_t resFlags;
    const char* resPath;
    const char* resPackName;
    QVMDevice* mixer;
    QMPPlayer* player;
    int32_t mixerFormat;
};

extern VTEngine vtEngine;
extern uint32_t frameStartTicks; // SDL ticks sampled once per frame

// The video flags of the desktop's SDL 1.2. The browser's SDL headers give these names other
// bits and its screen ignores them: there the desktop's bits stay, so the record and the log
// read the same on both.
#ifndef __EMSCRIPTEN__
const uint32_t DEMO_VIDEO_DEFAULT = SDL_HWPALETTE; // on a software surface
const uint32_t DEMO_VIDEO_FULLSCREEN = SDL_FULLSCREEN;
#else
const uint32_t DEMO_VIDEO_DEFAULT = 0x20000000;
const uint32_t DEMO_VIDEO_FULLSCREEN = 0x80000000;
#endif

// The start of every run: the record and the frame clock zeroed, then the defaults set.
void demoResetState(void);
// The settings of a run before its options: archive name, screen size, depth and flags.
void demoSetDefaults(void);

// Whether the screen must be locked around drawing into it (SDL_MUSTLOCK).
int demoScreenMustLock(SDL_Surface* screen);

int32_t vtDemoTicks(void);
float vtDemoSeconds(void);
int vtDemoSecondsInt(void);
int32_t vtDemoTicksFrom(int32_t seconds);
int32_t vtDemoSecondsFrom(int32_t seconds);

#endif
