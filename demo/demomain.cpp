// Program entry: start-up in a fixed order, the main loop, and shut-down in reverse.
#include "demo/demomain.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "demo/democlock.h"
#include "demo/demodisplay.h"
#include "demo/demoscenes.h"
#include "demo/demostart.h"
#include "demo/demostate.h"
#include "vantel/vantel.h"
#include "vtversion.h"

void (*demoFrameHook)(void) = nullptr;
void (*demoFlipHook)(void) = nullptr;

static const KWOptArg optionTable[] = {
    {0, '?', "help", "Show this help", 0},
    {1, 'v', "verbose", "Be more verbose", 0},
    {2, 'f', "fs", "Fullscreen", 0},
    {3, 0, "av-offset", "The sound comes out ARG ms later than estimated (negative: sooner)",
     KWOPT_HAS_ARG},
};
static const int nOptions = (int)(sizeof(optionTable) / sizeof(optionTable[0]));

// Beside the table, the options every tool of the project takes: --version, and -h for -?.
static const KWOptArg conventionTable[] = {
    {4, 0, "version", "Show the program's name and version", 0},
    {5, 0, "scale", "Window size in multiples of 640 x 480, 1-8 (default 1)", KWOPT_HAS_ARG},
};
static const int nConventionOptions = (int)(sizeof(conventionTable) / sizeof(conventionTable[0]));

// The value of "--scale=N" or "--scale N" at argv[*i] (moving *i past a separate value), or
// null when argv[*i] is not that option.
static const char* scaleValue(int argc, char* argv[], int* i) {
    const char* a = argv[*i];
    if (strncmp(a, "--scale=", 8) == 0) return a + 8;
    if (strcmp(a, "--scale") != 0) return nullptr;
    if (*i + 1 < argc) return argv[++*i];
    return "";
}

// Whole ms within 10 s either way.
static int parseOffset(const char* text, int32_t* ms) {
    if (!text) return 0;
    errno = 0;
    char* end = nullptr;
    long v = strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < -10000 || v > 10000) return 0;
    *ms = (int32_t)v;
    return 1;
}

int demoHandleOption(int id, const char* value, const char* current) {
    switch (id) {
    case 0:
        vtPrintBanner(stdout, vtProgName, "[options]");
        kw_args_help(stdout, optionTable, nOptions);
        kw_args_help(stdout, conventionTable, nConventionOptions);
        exit(0);
    case 1:
        vtVerbosity++;
        return 1;
    case 2:
        vtEngine.videoFlags |= DEMO_VIDEO_FULLSCREEN;
        return 1;
    case 3:
        if (parseOffset(value, &demoAvOffsetMs)) return 1;
        vtError("invalid --av-offset '%s': expected whole ms from -10000 to 10000\n",
                value ? value : "");
        return 0;
    default:
        vtError("Unknown option '%s'.\n", current);
        return 0;
    }
}

int demoSetup(int argc, char* argv[]) {
    vtInitProg("vimbrel", "Solvenmark", VT_VERSION, "Code, music and pictures by the Vimbrel crew.",
               "Free to copy and share; see LICENSE.txt for the terms.");
    static bool checking = false;
    if (!checking) atexit(vtCheckStdoutAtExit); // a failed help text fails the run
    checking = true;
    // The table's parser sees -h as -? and never sees --version.
    std::vector<char*> args;
    bool version = false, ended = false, badScale = false;
    static char help[] = "-?";
    demoWindowScale = 1;
    for (int i = 0; i < argc; i++) {
        if (i > 0 && !ended && strcmp(argv[i], "--") == 0) ended = true;
        if (i > 0 && !ended && strcmp(argv[i], "--version") == 0) {
            version = true;
            continue;
        }
        const char* scale = i > 0 && !ended ? scaleValue(argc, argv, &i) : nullptr;
        if (scale) {
            char* end = nullptr;
            long n = strtol(scale, &end, 10);
            if (!*scale || *end || n < 1 || n > DEMO_MAX_SCALE) {
                vtError("invalid --scale '%s': expected 1 to %d\n", scale, DEMO_MAX_SCALE);
                badScale = true;
            } else {
                demoWindowScale = (int)n;
            }
            continue;
        }
        args.push_back(i > 0 && !ended && strcmp(argv[i], "-h") == 0 ? help : argv[i]);
    }
    args.push_back(nullptr);
    if (badScale || !kw_args_process((int)args.size() - 1, args.data(), optionTable, nOptions,
                                     demoHandleOption, nullptr, 0)) {
        fprintf(stderr, "Try '%s --help'.\n", vtProgName);
        return VTERR_INIT_FAIL;
    }
    if (version) {
        printf("%s %s\n", vtProgName, vtProgVersion);
        exit(0);
    }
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

// Alt+Enter: the old display surface goes back to SDL through the new mode. The classic
// library and sdl12-compat both ignore SDL_FreeSurface on it and hand the same one back.
static int toggleFullscreen(void) {
    vtEngine.videoFlags ^= DEMO_VIDEO_FULLSCREEN;
    SDL_FreeSurface(demoDisplaySurface());
    return demoSetVideoMode();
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

// The demo time of the last frame: live, the scenes follow the heard song and never go back.
static int32_t shownMs;
// A frame stays on screen from its flip to the next one: it shows the song heard halfway
// through that time, from the recent frames (ms of the steady clock).
static double frameBeganMs;
// The median of the last three frames' spans: a frame that stalled does not move it, and a
// change of pace (a scene or an overlay that costs more or less to draw, the machine's load)
// is followed within two frames.
struct RecentSpans {
    enum { N = 3 };
    double v[N];
    int count, next;
    void reset(double first) {
        count = 1;
        next = 1;
        v[0] = first;
    }
    void add(double x) {
        v[next] = x;
        next = (next + 1) % N;
        if (count < N) count++;
    }
    // Of an even count the lower middle: the first frames, slow with the start's own work,
    // would otherwise set the guess alone.
    double median() const {
        double s[N];
        std::copy(v, v + count, s);
        std::nth_element(s, s + (count - 1) / 2, s + count);
        return s[(count - 1) / 2];
    }
};
static RecentSpans drawSpans, periodSpans;
static uint32_t waitFrom; // SDL ticks of the first live frame
static bool waiting;      // waitFrom is set

// Live with sound, demo time is the song as heard. While paused it stands still as before;
// the sound still queued plays out meanwhile, and afterwards the heard song catches up. A
// device that takes no buffer in the first 3 s leaves demo time to the system clock.
static void followHeardSong(void) {
    if (!demoClockLive) return;
    if (!waiting) {
        waiting = true;
        waitFrom = frameStartTicks;
    }
    if (!vtEngine.paused && demoClockBufferCount(&demoClock) == 0 &&
        frameStartTicks - waitFrom > 3000) {
        vtPrint(1, "No sound taken by the device: demo time follows the system clock.\n");
        demoClockLive = 0;
        vtEngine.startTicks = (int32_t)(frameStartTicks - (uint32_t)shownMs);
        return;
    }
    if (!vtEngine.paused) {
        frameHeardMs = frameBeganMs + drawSpans.median() + periodSpans.median() / 2;
        frameSongFrame = demoClockSongFrame(&demoClock, frameHeardMs);
        int32_t heard = frameSongFrame < 0 ? 0 : (int32_t)(frameSongFrame * 1000 / DEMO_AUDIO_RATE);
        if (heard < shownMs) heard = shownMs;
        vtEngine.startTicks = (int32_t)(frameStartTicks - (uint32_t)heard);
    }
    shownMs = vtDemoTicks();
}

static void printClockSummary(void) {
    if (!demoClockLive) return;
    double median = 0, worst = 0;
    int n = demoClockFlashStats(&median, &worst);
#ifdef __EMSCRIPTEN__
    const char* figures = "the browser's clock"; // handed in as the server's would be
#else
    const char* figures = "sound server";
#endif
    vtPrint(1,
            "Sound buffering %.0f ms (%s); %d flashes, after their heard trigger by %.1f ms "
            "median, %.1f ms worst\n",
            demoClockLatencyMs(&demoClock),
            !demoClockFromServer(&demoClock)   ? "buffer timing"
            : demoClockPacedWrites(&demoClock) ? "sound server, written as it plays"
                                               : figures,
            n, median, worst);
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
    if (demoScreenMustLock(screen) && SDL_LockSurface(screen) != 0) {
        vtError("Can't lock surface.\n");
        return 1;
    }
    if (demoDrawFrame() != 0) return 1;
    if (demoScreenMustLock(screen)) SDL_UnlockSurface(screen);
    if (demoPresent() != 0) return 1;
    if (demoFlipHook) demoFlipHook();
    demoFrameLogWrite(demoFlashAlpha(), frameHeardMs, frameSongFrame);
    return 0;
}

static int mainLoop(void) {
    for (;;) {
        if (demoFrameHook) demoFrameHook();
        if (vtEngine.exitRequested) {
            vtEngine.endTicks = SDL_GetTicks();
            printClockSummary();
            vtPrint(1, "%d frames in %d ms, fps = %1.3f\n", vtEngine.frameCount,
                    (int)(vtEngine.endTicks - (uint32_t)vtEngine.startTicks),
                    vtEngine.frameCount * 1000.0 / vtEngine.frameTimeSum);
            return 0;
        }
        if (handleEvents() != 0) return 1;
        frameStartTicks = SDL_GetTicks();
        const double began = demoClockNowMs();
        if (frameBeganMs > 0 && !vtEngine.paused) periodSpans.add(began - frameBeganMs);
        frameBeganMs = began;
        updatePause();
        followHeardSong();
        if (drawFrame() != 0) return 1;
        drawSpans.add(demoClockNowMs() - began);
        SDL_Delay(vtEngine.paused ? 100 : 20);
        uint32_t t = SDL_GetTicks();
        vtEngine.frameCount++;
        vtEngine.frameTimeSum += (int32_t)(t - frameStartTicks);
    }
}

int demoMain(int argc, char* argv[]) {
    demoResetState();
    demoAvOffsetMs = 0;
    shownMs = 0;
    frameBeganMs = 0;
    waiting = false;
    drawSpans.reset(0);
    periodSpans.reset(20); // the loop's sleep, until frames are measured
    int status = DEMO_EXIT_USAGE;
    if (demoSetup(argc, argv) == VTERR_OK) {
        status = demoFrameLogOpen(getenv("VIMBREL_FRAME_LOG")) == 0 ? demoStart(DEMO_LIVE)
                                                                    : DEMO_EXIT_FAILED;
        if (status == 0)
            status = mainLoop();
        else if (status == DEMO_START_QUIT)
            status = 0; // quit while loading: the normal end, as for Escape
    }
    vtPrint(1, "Shutting down.\n");
    demoStop();
    if (demoFrameLogClose() != 0) status = DEMO_EXIT_FAILED;
    demoGoodbye();
    return status;
}
