// packplay: a small program on the installed vantel library. It opens a PACK archive,
// plays an XM module from it for a few seconds and shows a picture from it in a window.
//
//   packplay ARCHIVE MODULE.xm PICTURE.png [SECONDS]
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <SDL.h>

#include "vantel/vantel.h"

namespace {

struct Song {
    QVMDevice* dev = nullptr;
    QMPPlayer* player = nullptr;
    long frames = 0; // mixed so far; read once the audio is closed
};

// Runs on SDL's audio thread: the mixer renders straight into SDL's buffer, and the player
// advances from the mixer's ticks.
void mixAudio(void* data, Uint8* stream, int len) {
    Song* song = (Song*)data;
    const int n = len / qvmFrameBytes(song->dev);
    qvmMixFrames(song->dev, stream, n);
    song->frames += n;
}

bool mixedNone(Song& song) {
    SDL_LockAudio();
    bool none = song.frames == 0;
    SDL_UnlockAudio();
    return none;
}

int fail(const char* what) {
    fprintf(stderr, "packplay: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5) {
        fprintf(stderr, "Usage: packplay ARCHIVE MODULE.xm PICTURE.png [SECONDS]\n");
        return 2;
    }
    const int seconds = argc == 5 ? atoi(argv[4]) : 5;
    qvxInit(); // the sound library's report hooks
    if (vtResInit(argv[1], nullptr, VTRES_INIT_PACK, nullptr) != VTERR_OK) {
        qvxClose();
        return fail("cannot open the archive");
    }

    // The module and the picture, each from its resource's raw bytes.
    QVXModule* module = nullptr;
    SDL_Surface* picture = nullptr;
    if (VTResource* res = vtResFOpen(argv[2])) {
        if (qvxLoadXM(res, &module) != VTERR_OK) module = nullptr;
        vtResFClose(res);
    }
    if (VTResource* res = vtResFOpen(argv[3])) {
        picture = vtLoadImage(res);
        vtResFClose(res);
    }
    int status = 0;
    if (!module) status = fail("cannot load the module");
    if (!picture) status = fail("cannot load the picture");
    if (status || SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO) < 0) {
        if (!status) status = fail(SDL_GetError());
        if (module) qvxFreeModule(module);
        if (picture) SDL_FreeSurface(picture);
        vtResClose();
        qvxClose();
        return status;
    }

    Song song;
    song.dev = qvmInit(QVM_OUT_S16, 2, 44100, QVM_ROUTINES_ANY);
    if (song.dev) song.player = qmpInit(song.dev);
    SDL_AudioSpec want;
    memset(&want, 0, sizeof(want));
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 4096;
    want.callback = mixAudio;
    want.userdata = &song;
    SDL_Surface* screen = SDL_SetVideoMode(640, 480, 32, SDL_SWSURFACE);
    if (!song.player) {
        status = fail("cannot start the mixer");
    } else if (!screen) {
        status = fail(SDL_GetError());
    } else {
        qmpBindModule(song.player, module);
        qmpStartAtOrder(song.player, 0);
        qvmAttachTicker(song.dev, qmpTick, song.player);
        // SDL hands the mixer the format asked for (no obtained format), converting if the
        // device wants another.
        if (SDL_OpenAudio(&want, nullptr) < 0) {
            status = fail(SDL_GetError());
        } else {
            SDL_PauseAudio(0);
        }
    }
    if (!status) {
        SDL_WM_SetCaption("packplay", "packplay");
        if (SDL_MUSTLOCK(screen)) SDL_LockSurface(screen);
        int blit = vtBlitSurface(picture, (640 - picture->w) / 2, (480 - picture->h) / 2, screen,
                                 VT_BLIT_COPY);
        if (SDL_MUSTLOCK(screen)) SDL_UnlockSurface(screen);
        SDL_Flip(screen);
        printf("%s: %d channels, %d orders; %s: %dx%d, %d bits, blit %s\n", argv[2],
               module->nChannels, module->nOrders, argv[3], picture->w, picture->h,
               picture->format->BitsPerPixel, blit == VT_BLIT_NO_FUNC ? "not possible" : "done");
        const Uint32 end = SDL_GetTicks() + (Uint32)seconds * 1000;
        bool quit = false;
        // Plays on past the time until one buffer has been mixed: on a busy machine the
        // audio thread may start late.
        while (!quit && ((Sint32)(end - SDL_GetTicks()) > 0 || mixedNone(song))) {
            SDL_Event ev;
            while (SDL_PollEvent(&ev))
                quit |= ev.type == SDL_QUIT ||
                        (ev.type == SDL_KEYDOWN && ev.key.keysym.sym == SDLK_ESCAPE);
            SDL_Delay(20);
        }
        SDL_CloseAudio();
        printf("mixed %ld frames, up to order %d, row %d\n", song.frames, song.player->order,
               song.player->row);
    }
    if (song.player) qmpShutdown(song.player);
    if (song.dev) qvmShutdown(song.dev);
    qvxFreeModule(module);
    SDL_FreeSurface(picture);
    SDL_Quit();
    vtResClose();
    qvxClose();
    return status;
}
