#include "demo/demostart.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <unistd.h>

#include "demo/democlass.h"
#include "demo/democlock.h"
#include "demo/demodata.h"
#include "demo/demodisplay.h"
#include "demo/demoheight.h"
#include "demo/demolocate.h"
#include "demo/demoprogress.h"
#include "demo/demoscenes.h"
#include "demo/demostate.h"
#include "vantel/vantel.h"

static DemoStartMode startedMode = DEMO_LIVE;
static int sdlInitialised;

// The archive the run opens; the record points at it.
static std::string dataPath;

static std::string absolutePath(const std::string& path) {
    if (path.empty() || path[0] == '/' || path[0] == '\\' || path.find(':') != std::string::npos)
        return path;
    char buf[4096];
    if (!getcwd(buf, sizeof buf)) return path;
    std::string dir = buf;
    return dir + (dir.back() == '/' ? "" : "/") + path;
}

static std::string joined(const std::vector<std::string>& places) {
    std::string text;
    for (const std::string& p : places) text += (text.empty() ? "" : ", ") + absolutePath(p);
    return text;
}

// The default archive name is looked for; one set otherwise (a test's) is taken as it is.
static int startResources(void) {
    vtPrint(1, "Initializing resources subsystem.\n");
    DemoDataSearch search;
    const bool searching = strcmp(vtEngine.resPackName, DEMO_DATA_NAME) == 0;
    if (searching) {
        search = demoFindData();
        dataPath = search.path;
        vtEngine.resPackName = dataPath.c_str();
    }
    if (!searching || search.found)
        vtPrint(1, "Data archive: %s\n", absolutePath(vtEngine.resPackName).c_str());
    int code =
        vtResInit(vtEngine.resPackName, vtEngine.resPath, vtEngine.resFlags, demoClassifyResource);
    if (code != VTERR_OK) {
        vtError("Could not initialize resource manager: %d, %s.\n", code, vtErrorStr(code));
        if (searching && !search.found && search.fromEnvironment)
            vtError("No data archive at %s, which VIMBREL_DATA names.\n", search.path.c_str());
        else if (searching && !search.found)
            vtError("No %s in any of: %s. VIMBREL_DATA may name the file or its folder.\n",
                    DEMO_DATA_NAME, joined(search.tried).c_str());
        return 1;
    }
    return 0;
}

static int32_t mixerFormatOf(Uint16 sdlFormat) {
    switch (sdlFormat) {
    case AUDIO_U8:
        return QVM_OUT_U8;
    case AUDIO_S8:
        return QVM_OUT_S8;
    case AUDIO_U16LSB:
        return QVM_OUT_U16;
    case AUDIO_S16LSB:
        return QVM_OUT_S16;
    default:
        return 0;
    }
}

// The audio request is filled in both modes: it names the format the mixer renders.
static int startMixer(void) {
    SDL_AudioSpec* want = &vtEngine.audioSpec;
    want->freq = DEMO_AUDIO_RATE;
    want->format = AUDIO_S16LSB;
    want->channels = DEMO_AUDIO_CHANNELS;
    want->samples = DEMO_AUDIO_FRAMES;
    want->callback = demoAudioCallback;
    want->userdata = nullptr;
    qvxInit();
    vtEngine.mixerFormat = mixerFormatOf(want->format);
    vtPrint(1, "Initializing miniQVX mixer with fmt=%d, chn=%d, freq=%d\n", vtEngine.mixerFormat,
            DEMO_AUDIO_CHANNELS, DEMO_AUDIO_RATE);
    vtEngine.mixer =
        qvmInit(vtEngine.mixerFormat, DEMO_AUDIO_CHANNELS, DEMO_AUDIO_RATE, QVM_ROUTINES_ANY);
    if (!vtEngine.mixer) {
        vtError("qvmInit() returned NULL, voi perkele.\n");
        return 1;
    }
    vtEngine.player = qmpInit(vtEngine.mixer);
    if (!vtEngine.player) {
        vtError("qmpInit() returned NULL\n");
        return 1;
    }
    return 0;
}

static int openAudio(void) {
    vtPrint(1, "Trying to init SDL audio with: fmt=%d, chn=%d, freq=%d\n",
            vtEngine.audioSpec.format, DEMO_AUDIO_CHANNELS, DEMO_AUDIO_RATE);
    // No obtained format: SDL converts to whatever the device really takes (the classic
    // library and sdl12-compat alike, so the mixer's format holds on both).
    if (SDL_OpenAudio(&vtEngine.audioSpec, nullptr) < 0) {
        vtError("Couldn't open audio: %s\n", SDL_GetError());
        return 1;
    }
    return 0;
}

static int startData(void) {
    int code = demoPreloadResources();
    if (code == DEMO_PRELOAD_QUIT) {
        vtEngine.exitRequested = 1;
        return DEMO_START_QUIT;
    }
    if (code != VTERR_OK) {
        vtError("Error loading resources, %d: %s.\n", code, vtErrorStr(code));
        return 1;
    }
    return demoLoad() != VTERR_OK ? 1 : 0;
}

int demoStart(DemoStartMode mode) {
    const bool live = mode == DEMO_LIVE;
    startedMode = mode;
    if (startResources() != 0) return 1;
    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO | (live ? SDL_INIT_AUDIO : 0)) < 0) {
        vtError("Could not initialize SDL: %s\n", SDL_GetError());
        return 1;
    }
    sdlInitialised = 1;
    if (startMixer() != 0) return 1;
    if (live && openAudio() != 0) return 1;
    vtPrint(1, "Initializing SDL video %d x %d x %dbpp, flags=0x%08x\n", vtEngine.screenWidth,
            vtEngine.screenHeight, vtEngine.screenBpp, vtEngine.videoFlags);
    vtPrint(1, "Vector kernels: %s\n", vtSimdLevelName(vtSimdLevel()));
    if (vtSimdNote()[0] != '\0') vtPrint(1, "%s\n", vtSimdNote());
    if (demoSetVideoMode() != 0) return 1;
    if (live) {
        SDL_ShowCursor(0);
        SDL_WM_SetCaption(vtProgFullName, vtProgName);
    }
    int data = startData();
    if (data != 0) return data;
    if (live) {
        double outputMs = 0;
#ifndef __EMSCRIPTEN__
        char driver[32] = "", how[128] = "";
        SDL_AudioDriverName(driver, sizeof(driver));
        outputMs = demoClockOutputLatencyMs(driver, how, sizeof(how));
        if (how[0])
            vtPrint(1, "Output latency behind the sound device: %.0f ms (%s)\n", outputMs, how);
#endif
        demoClockReset(&demoClock, DEMO_AUDIO_RATE, demoAvOffsetMs + outputMs);
        demoClockResetStats();
        frameSongFrame = -1;
#ifndef __EMSCRIPTEN__
        // sdl12-compat (versions from 1.2.50 on) plays through SDL2, whose PulseAudio driver
        // writes each buffer as the server asks for more.
        demoClockExpectPacedWrites(&demoClock, SDL_Linked_Version()->patch >= 50);
        demoClockPlaysFromNextAsk(&demoClock, demoClockPlaysFromNextAskDriver(driver));
#else
        // The page hands the heard frame as figures of all the buffers handed.
        demoClockFiguresOfAllHanded(&demoClock);
#endif
        demoClockLive = 1;
        SDL_PauseAudio(0);
        demoServerClockStart(&demoClock);
        vtEngine.startTicks = (int32_t)SDL_GetTicks();
    }
    return 0;
}

int demoLoad(void) {
    vtPerlinInit();
    for (int i = 1; i <= DEMO_FRAMES; i++) {
        char name[32];
        snprintf(name, sizeof(name), "%08d.jpg", i);
        frameImages[i - 1] = (SDL_Surface*)vtFetchResource(name);
        if (!frameImages[i - 1]) return VTERR_INIT_FAIL;
    }
    for (DemoPicture& row : pictureTable) {
        row.picture = (SDL_Surface*)vtFetchResource(row.name);
        if (!row.picture) return VTERR_INIT_FAIL;
    }
    workSurface = SDL_CreateRGBSurface(0, DEMO_MAP_W, DEMO_MAP_H, 8, 0, 0, 0, 0);
    QVXModule* module = (QVXModule*)vtFetchResource("vimbrel.xm");
    if (!module) return VTERR_INIT_FAIL;
    int code = qvxConvertModuleForPlaying(module);
    if (code != VTERR_OK) {
        vtError("Could not convert module for playing, %d: %s\n", code, vtErrorStr(code));
        return VTERR_INIT_FAIL;
    }
    qvmAttachTicker(vtEngine.mixer, qmpTick, vtEngine.player);
    qmpBindModule(vtEngine.player, module);
    // A song that cannot start (no orders, no tick rate, only skips) or has no channels to
    // play is a data fault, not a minute of silence.
    if (module->nChannels < 1 || qmpStartAtOrder(vtEngine.player, 0) != VTERR_OK) {
        vtError("Could not start the music.\n");
        return VTERR_INIT_FAIL;
    }
    qvmSetMasterGain(vtEngine.mixer, 55);
    return VTERR_OK;
}

void demoRelease(void) {
    SDL_FreeSurface(workSurface);
    workSurface = nullptr;
    memset(frameImages, 0, sizeof(frameImages));
    for (DemoPicture& row : pictureTable) row.picture = nullptr;
    demoResetScenes();
}

// Runs on SDL's audio thread. The pause flag is a plain word the main thread writes. Each
// buffer is reported to the clock of the heard sound with the song frame it starts at.
void demoAudioCallback(void*, Uint8* buffer, int len) {
    const double now = demoClockNowMs();
    const int frames = len / (2 * DEMO_AUDIO_CHANNELS);
    const int64_t song = vtEngine.player ? qmpSongFrame(vtEngine.player) : 0;
    const bool paused = __atomic_load_n(&vtEngine.paused, __ATOMIC_RELAXED) != 0;
    if (paused)
        memset(buffer, 0, (size_t)len);
    else if (vtEngine.mixer)
        qvmMixFrames(vtEngine.mixer, buffer, len / qvmFrameBytes(vtEngine.mixer));
    demoClockBuffer(&demoClock, now, frames, song, paused || !vtEngine.mixer ? 0 : 1);
}

// The display surface goes back to SDL, which keeps it; the browser's stand-in frees it.
void demoStop(void) {
    if (startedMode == DEMO_LIVE) {
        SDL_ShowCursor(1);
        SDL_PauseAudio(1);
    }
    demoServerClockStop();
    demoClockLive = 0;
    demoCloseDisplay();
    // The audio is paused; holding its lock keeps any callback out while the player and
    // the mixer go away.
    SDL_LockAudio();
    qmpShutdown(vtEngine.player);
    qvmShutdown(vtEngine.mixer);
    qvxClose();
    vtEngine.player = nullptr;
    vtEngine.mixer = nullptr;
    SDL_UnlockAudio();
    vtResClose();
    demoRelease();
    if (sdlInitialised) SDL_Quit();
    sdlInitialised = 0;
    startedMode = DEMO_LIVE; // a stop without a start (the options failed) is the program's
}
