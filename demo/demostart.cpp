// Start-up and release of the resources, the sound and the demo's data, at the points
// where the program's start-up and shut-down call in.
#include "demo/demo.h"

#include <cstring>

#include "demo/democlass.h"
#include "demo/demodata.h"
#include "demo/demoprogress.h"
#include "vantel/vantel.h"

SDL_Surface* frameImages[DEMO_FRAMES];
SDL_Surface* workSurface;
DemoPicture pictureTable[DEMO_PICTURES] = {
    {91, 223, "g4014.png", nullptr},  {151, 250, "g4026.png", nullptr},
    {217, 227, "g4020.png", nullptr}, {173, 268, "g4032.png", nullptr},
    {115, 359, "g4038.png", nullptr}, {437, 130, "g4062.png", nullptr},
    {457, 102, "g4068.png", nullptr}, {450, 210, "g4056.png", nullptr},
    {420, 320, "g4044.png", nullptr}, {486, 381, "g4050.png", nullptr},
};

void* vtFetchResource(const char* name) {
    VTResource* res = vtResFind(name);
    if (!res || !res->classData) {
        vtError("Could not find resource '%s'.\n", name);
        return nullptr;
    }
    return res->classData;
}

int demoStartResources(void) {
    vtPrint(1, "Initializing resources subsystem.\n");
    int code =
        vtResInit(vtEngine.resPackName, vtEngine.resPath, vtEngine.resFlags, demoClassifyResource);
    if (code != VTERR_OK) {
        vtError("Could not initialize resource manager: %d, %s.\n", code, vtErrorStr(code));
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

int demoStartMixer(void) {
    SDL_AudioSpec* want = &vtEngine.audioSpec;
    want->freq = 44100;
    want->format = AUDIO_S16LSB;
    want->channels = 2;
    want->samples = 16384;
    want->callback = demoAudioCallback;
    want->userdata = nullptr;
    qvxInit();
    vtEngine.mixerFormat = mixerFormatOf(want->format);
    vtPrint(1, "Initializing miniQVX mixer with fmt=%d, chn=%d, freq=%d\n", vtEngine.mixerFormat, 2,
            44100);
    vtEngine.mixer = qvmInit(vtEngine.mixerFormat, 2, 44100, QVM_ROUTINES_ANY);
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

int demoStartSound(void) {
    if (demoStartMixer() != 0) return 1;
    vtPrint(1, "Trying to init SDL audio with: fmt=%d, chn=%d, freq=%d\n",
            vtEngine.audioSpec.format, 2, 44100);
    // No obtained format: SDL converts to whatever the device really takes (the classic
    // library and sdl12-compat alike, so the mixer's format holds on both).
    if (SDL_OpenAudio(&vtEngine.audioSpec, nullptr) < 0) {
        vtError("Couldn't open audio: %s\n", SDL_GetError());
        return 1;
    }
    return 0;
}

int demoStartData(void) {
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
    workSurface = SDL_CreateRGBSurface(0, 256, 160, 8, 0, 0, 0, 0);
    QVXModule* module = (QVXModule*)vtFetchResource("vimbrel.xm");
    if (!module) return VTERR_INIT_FAIL;
    int code = qvxConvertModuleForPlaying(module);
    if (code != VTERR_OK) {
        vtError("Could not convert module for playing, %d: %s\n", code, vtErrorStr(code));
        return VTERR_INIT_FAIL;
    }
    qvmAttachTicker(vtEngine.mixer, qmpTick, vtEngine.player);
    qmpBindModule(vtEngine.player, module);
    // A song that cannot start (no orders, no tick rate, only skips) is a data fault, not
    // a minute of silence.
    if (qmpStartAtOrder(vtEngine.player, 0) != VTERR_OK) {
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

// Runs on SDL's audio thread. The pause flag is a plain word the main thread writes.
void demoAudioCallback(void*, Uint8* buffer, int len) {
    if (__atomic_load_n(&vtEngine.paused, __ATOMIC_RELAXED)) {
        memset(buffer, 0, (size_t)len);
        return;
    }
    if (vtEngine.mixer) qvmMixFrames(vtEngine.mixer, buffer, len / qvmFrameBytes(vtEngine.mixer));
}

int demoStartOffline(void) {
    memset(&vtEngine, 0, sizeof(vtEngine));
    frameStartTicks = 0;
    demoSetDefaults();
    if (demoStartResources() != 0) return 1;
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) < 0) {
        vtError("Could not initialize SDL: %s\n", SDL_GetError());
        return 1;
    }
    if (demoStartMixer() != 0) return 1;
    vtEngine.screen = SDL_SetVideoMode(vtEngine.screenWidth, vtEngine.screenHeight,
                                       vtEngine.screenBpp, vtEngine.videoFlags);
    if (!vtEngine.screen) {
        vtError("Can't SDL_SetVideoMode(): %s\n", SDL_GetError());
        return 1;
    }
    // A quit during loading leaves nothing to capture: a failed start here.
    int started = demoStartData();
    return started == DEMO_START_QUIT ? 1 : started;
}

void demoStopOffline(void) {
    demoReleaseAll();
    SDL_Quit();
    vtEngine.screen = nullptr;
}

void demoReleaseAll(void) {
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
}
