// The demo program "vimbrel": its engine state, start-up and shut-down, main loop, demo
// time and the hooks where the resource, sound and data start-up plug in.
#ifndef VIMBREL_DEMO_H
#define VIMBREL_DEMO_H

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

// Runs the whole program; the result is the process exit status: 0 for a normal end or
// Escape (also during loading), 1 when start-up or a frame failed.
int demoMain(int argc, char* argv[]);

int demoSetup(int argc, char* argv[]);
// The settings of a run before the options: archive name, screen size, depth and flags.
void demoSetDefaults(void);
int demoHandleOption(int id, const char* value, const char* current);
int demoDrawFrame(void);
void demoGoodbye(void);

// Start-up steps of the resources (before SDL), the sound (after SDL_Init) and the
// demo's data (after the video mode), and their release at shut-down. Each start step
// returns 0 to go on; the release accepts whatever was created. demoStartData returns
// DEMO_START_QUIT when a quit was asked for while loading (exitRequested is then set).
enum { DEMO_START_QUIT = 2 };
int demoStartResources(void);
int demoStartSound(void);
int demoStartData(void);
void demoReleaseAll(void);

// Called at the start of every main loop pass when set; tests use it to inject events.
extern void (*demoFrameHook)(void);

int32_t vtDemoTicks(void);
float vtDemoSeconds(void);
int vtDemoSecondsInt(void);
int32_t vtDemoTicksFrom(int32_t seconds);
int32_t vtDemoSecondsFrom(int32_t seconds);

#endif
