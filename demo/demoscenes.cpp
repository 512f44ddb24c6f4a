// Each scene fetches its pictures and looks its blitters up on its first frame and keeps
// them; a lookup that gives none skips that blit.
#include "demo/demoscenes.h"

#include <cmath>

#include "demo/democlock.h"
#include "demo/demodata.h"
#include "demo/demoheight.h"
#include "demo/demostate.h"
#include "vantel/vantel.h"

namespace {

struct Blit {
    VTScaledBlitFunc fn = nullptr;
    int srcBpp = 0; // the depth the function was chosen for

    void choose(SDL_Surface* from, int mode) {
        fn = vtGetScaledBlitFunc(from->format, vtEngine.screen->format, mode);
        srcBpp = from->format->BitsPerPixel;
    }
    // Skipped when there is no function, or when a picture of another depth than the one
    // the function was chosen for would be read with the wrong pixel size.
    void draw(SDL_Surface* src, int x, int y, int w, int h) const {
        if (fn && src->format->BitsPerPixel == srcBpp) fn(src, x, y, w, h, vtEngine.screen);
    }
};

int screenW() {
    return vtEngine.screen->w;
}
int screenH() {
    return vtEngine.screen->h;
}

// The sine in double precision, rounded once: the correctly rounded single-precision sine
// of every angle the scenes reach, from glibc and from the mingw-w64 runtime alike (glibc's
// sinf gives the same values; the runtime's sinf is one unit off for about 2% of them).
float sinOf(float angle) {
    return (float)sin((double)angle);
}

template <typename T> bool fetch(T** out, const char* name) {
    *out = (T*)vtFetchResource(name);
    return *out != nullptr;
}

// --- Scene 1: the picture height field, lit with shadows.
struct HeightScene {
    bool ready = false;
    SDL_Surface* map = nullptr;
    Blit copy;
    VTLerp lightX, lightY;

    int draw(int32_t e) {
        if (!ready) {
            if (!fetch(&map, "morvak.png")) return VTERR_INIT_FAIL;
            // The renderer reads 256 x 160 bytes with a row stride of 256.
            if (map->format->BitsPerPixel != 8 || map->w != 256 || map->pitch != 256 ||
                map->h < 160) {
                vtError("Height map 'morvak.png' must be 8-bit, 256 wide and 160 high or more.\n");
                return VTERR_INIT_FAIL;
            }
            copy.choose(workSurface, VT_BLIT_COPY);
            demoSetGreyPalette(workSurface);
            vtLerpInit(&lightX, 0, 256, 5000);
            vtLerpInit(&lightY, 40, 120, 5000);
            ready = true;
        }
        VTVector light = {vtLerpSmooth(&lightX, (float)e), vtLerpLinear(&lightY, (float)e), 128};
        demoHeightfieldShadow((uint8_t*)workSurface->pixels, (const uint8_t*)map->pixels, &light);
        copy.draw(workSurface, 0, 0, screenW(), screenH());
        return VTERR_OK;
    }
};

// --- Scene 2: logo layers swaying over the background.
struct LogoScene {
    bool ready = false;
    SDL_Surface *bg = nullptr, *layer1 = nullptr, *layer2 = nullptr;
    Blit alpha, copy;
    VTLerp spread;

    int draw(int32_t e) {
        if (!ready) {
            if (!fetch(&bg, "logobg.png") || !fetch(&layer1, "logolayer1.png") ||
                !fetch(&layer2, "logolayer2.png"))
                return VTERR_INIT_FAIL;
            alpha.choose(bg, VT_BLIT_TRANSPARENT);
            copy.choose(bg, VT_BLIT_COPY);
            vtLerpInit(&spread, 0.01f, 500, 10000);
            ready = true;
        }
        int W = screenW(), H = screenH();
        float r = vtLerpSmooth(&spread, (float)e);
        float a = (float)(e / 150.0);
        float sa = sinOf(a), sb = sinOf(a + 0.2f);
        copy.draw(bg, 0, 0, W, H);
        alpha.draw(layer1, -(int)(25 * sa + r), -(int)(35 * sa + 2 * r), (int)(70 * sa + r) + W,
                   (int)(40 * sa + 2 * r) + H);
        alpha.draw(layer2, -(int)(25 * sb + r), -(int)(35 * sa + 2 * r), (int)(70 * sb + r) + W,
                   (int)(40 * sa + 2 * r) + H);
        return VTERR_OK;
    }
};

// --- Scene 3: a noise landscape, lit every frame, with a blinking overlay.
struct NoiseScene {
    bool ready = false;
    SDL_Surface *overlay = nullptr, *bg = nullptr;
    Blit copy, overlayBlit;
    VTLerp lightX, wave, detail;
    uint8_t noiseMap[DEMO_MAP_W * DEMO_MAP_H];

    int draw(int32_t e) {
        if (!ready) {
            if (!fetch(&overlay, "gay.png") || !fetch(&bg, "logobg.png")) return VTERR_INIT_FAIL;
            copy.choose(workSurface, VT_BLIT_COPY);
            overlayBlit.choose(bg, VT_BLIT_TRANSPARENT);
            demoSetGreyPalette(workSurface);
            vtLerpInit(&lightX, 256, 0, 10000);
            vtLerpInit(&wave, 40, 120, 10000);
            vtLerpInit(&detail, 0.04f, 0.08f, 10000);
            ready = true;
        }
        VTVector light = {vtLerpSmooth(&lightX, (float)e),
                          (float)(80 + 0.5 * sin(vtLerpLinear(&wave, (float)e))), 128};
        demoRenderNoise(noiseMap, vtLerpSmooth(&detail, (float)e), 254);
        demoHeightfieldLight((uint8_t*)workSurface->pixels, noiseMap, &light);
        copy.draw(workSurface, 0, 0, screenW(), screenH());
        if ((e / 100) % 10 <= 4) overlayBlit.draw(overlay, 0, 0, screenW(), screenH());
        return VTERR_OK;
    }
};

// --- Scene 4: the breathing frame sequence, and from 30 s the pictures that fly in one
// by one and are stamped onto a transparent canvas.
struct FrameScene {
    enum Phase { IDLE, PENDING, ZOOMING, LANDED };
    struct Point {
        int x, y;
    };
    static constexpr Point zoomStarts[4] = {{-300, -430}, {700, -550}, {-200, 600}, {700, 600}};

    bool ready = false;
    SDL_Surface* canvas = nullptr;
    Blit frameBlit, pictureBlit;
    int index = -1;
    Phase phase = IDLE;
    bool zoomReady = true;
    int32_t zoomStart = 0;
    VTLerp zx, zy, zz;

    void geometry(SDL_Surface* pic, int32_t o, int* x, int* y, int* w, int* h) const {
        float z = vtLerpSmooth(&zz, (float)o);
        float xp = vtLerpSmooth(&zx, (float)o), yp = vtLerpSmooth(&zy, (float)o);
        *x = (int)(xp - z * pic->w);
        *y = (int)(yp - z * pic->h);
        *w = (int)(pic->w * (1 + z));
        *h = (int)(pic->h * (1 + z));
    }

    void stepZooms() {
        int32_t m = vtDemoTicksFrom(30);
        int32_t o = vtDemoTicksFrom(0) - zoomStart;
        if ((m / 1500) % 2 == 0 && phase == IDLE) zoomReady = true;
        if (zoomReady && index <= 9) {
            zoomReady = false;
            if (phase == PENDING) {
                int k = (m / 100) % 4;
                zoomStart = vtDemoTicksFrom(0);
                const DemoPicture& row = pictureTable[index];
                vtLerpInit(&zx, (float)zoomStarts[k].x, (float)(row.x - 50), 1000);
                vtLerpInit(&zy, (float)zoomStarts[k].y, (float)(row.y - 50), 1000);
                vtLerpInit(&zz, 5, 0, 1000);
                o = 0;
                phase = ZOOMING;
            } else if (phase == LANDED) {
                SDL_Surface* pic = pictureTable[index].picture;
                int x, y, w, h;
                geometry(pic, o < 999 ? o : 999, &x, &y, &w, &h);
                if (pic->format->BitsPerPixel == 32 && canvas->format->BitsPerPixel == 32)
                    vtScaledBlitMerge32(pic, x, y, w, h, canvas);
                phase = IDLE;
            } else {
                phase = PENDING;
                index += 1;
                zoomReady = true;
            }
        }
        if (index > 0) pictureBlit.draw(canvas, 0, 0, screenW(), screenH());
        if (phase == ZOOMING) {
            if (o > 999) {
                zoomReady = true;
                o = 1000;
                phase = LANDED;
            }
            SDL_Surface* pic = pictureTable[index].picture;
            int x, y, w, h;
            geometry(pic, o, &x, &y, &w, &h);
            pictureBlit.draw(pic, x, y, w, h);
        }
    }

    int draw(int32_t e) {
        if (!ready) {
            if (!fetch(&canvas, "ruutu.png")) return VTERR_INIT_FAIL;
            SDL_FillRect(canvas, nullptr, SDL_MapRGBA(canvas->format, 0, 0, 0, 0));
            frameBlit.choose(frameImages[0], VT_BLIT_COPY);
            pictureBlit.choose(pictureTable[0].picture, VT_BLIT_TRANSPARENT);
            ready = true;
        }
        float q = (float)(sin(vtDemoTicksFrom(0) / 250.0) + 1);
        int z1 = (int)(q * 50), z2 = (int)(q * 25);
        int n = (15 * e / 1000) % DEMO_FRAMES;
        frameBlit.draw(frameImages[n], -z2, -z2, screenW() + z1, screenH() + z1);
        if (vtDemoSeconds() < 30) return VTERR_OK;
        stepZooms();
        return VTERR_OK;
    }
};
constexpr FrameScene::Point FrameScene::zoomStarts[4];

// --- Scene 5: the greetings over the pulsing background.
struct GreetScene {
    bool ready = false;
    SDL_Surface *bg = nullptr, *greetings = nullptr;
    Blit alpha, copy;
    VTLerp spread;

    int draw(int32_t e) {
        if (!ready) {
            if (!fetch(&bg, "logobg.png") || !fetch(&greetings, "greetings.png"))
                return VTERR_INIT_FAIL;
            alpha.choose(bg, VT_BLIT_TRANSPARENT);
            copy.choose(bg, VT_BLIT_COPY);
            vtLerpInit(&spread, 0.01f, 500, 10000);
            ready = true;
        }
        int W = screenW(), H = screenH();
        float r = vtLerpSmooth(&spread, (float)e);
        float sa = sinOf((float)(e / 150.0));
        float q = (sa + 1) * 15;
        copy.draw(bg, (int)(-q), (int)(-q), (int)(W + 2 * q), (int)(H + 2 * q));
        alpha.draw(greetings, -(int)(25 * sa + r), -(int)(35 * sa + r), (int)(70 * sa + 2 * r) + W,
                   (int)(40 * sa + 2 * r) + H);
        return VTERR_OK;
    }
};

// --- The flash: while the module's first instrument is current on one of the first six
// channels, "feidi.png" is laid over the frame at full weight and fades out in 250 ms.
struct Flash {
    bool ready = false;
    SDL_Surface* picture = nullptr;
    VTLerp fade;
    bool active = false;
    int32_t flashStart = 0;
    int shownAlpha = -1; // drawn in the last frame, -1 for none

    bool triggered() const {
        QMPPlayer* player = vtEngine.player;
        if (!player) return false;
        if (demoClockLive) return triggeredAsHeard(player);
        bool hit = false;
        SDL_mutexP(player->mutex);
        for (int c = 0; c < 6 && !hit; c++) hit = player->channels[c].instrumentNum == 0;
        SDL_mutexV(player->mutex);
        return hit;
    }

    // Live, the channels as they were at the tick in force at the frame being heard.
    static bool triggeredAsHeard(QMPPlayer* player) {
        QMPTickRecord r;
        return frameSongFrame >= 0 && qmpTickAt(player, frameSongFrame, &r) &&
               demoFlashTriggerAt(&r);
    }

    // How late this flash comes after the start of the note that holds the trigger; the
    // repeats while the trigger holds have no note of their own.
    static void noteOffset(QMPPlayer* player) {
        int64_t start = qmpLastStart(player, 0, 0, 6, frameSongFrame);
        if (start < 0) return;
        double ms = (double)(frameSongFrame - start) * 1000.0 / demoClock.rate;
        if (ms < 250) demoClockNoteFlash(ms);
    }

    int draw() {
        shownAlpha = -1;
        if (!ready) {
            if (!fetch(&picture, "feidi.png")) return VTERR_INIT_FAIL;
            vtLerpInit(&fade, 255, 0, 250);
            ready = true;
        }
        if (triggered() && !active) {
            active = true;
            flashStart = vtDemoTicksFrom(0);
            if (demoClockLive) noteOffset(vtEngine.player);
        }
        if (!active) return VTERR_OK;
        int32_t d = vtDemoTicksFrom(0) - flashStart;
        if (d > 249) {
            active = false;
            return VTERR_OK;
        }
        shownAlpha = (int)vtLerpSmooth(&fade, (float)d);
        if (picture->format->BitsPerPixel == 32 && vtEngine.screen->format->BitsPerPixel == 32)
            vtScaledBlitConstAlpha32(picture, 0, 0, screenW(), screenH(), vtEngine.screen,
                                     shownAlpha);
        return VTERR_OK;
    }
};

HeightScene heightScene;
LogoScene logoScene;
NoiseScene noiseScene;
FrameScene frameScene;
GreetScene greetScene;
Flash flash;

// A scene is drawn while the demo time is below its window's end and past the window
// before; it sees the ms since its window's start.
struct Window {
    int32_t from, to; // seconds
    int (*draw)(int32_t e);
};
const Window timeline[] = {
    {0, 5, [](int32_t e) { return heightScene.draw(e); }},
    {5, 10, [](int32_t e) { return logoScene.draw(e); }},
    {10, 20, [](int32_t e) { return noiseScene.draw(e); }},
    {20, 45, [](int32_t e) { return frameScene.draw(e); }},
    {45, DEMO_END_SECONDS, [](int32_t e) { return greetScene.draw(e); }},
};

} // namespace

bool demoFlashTriggerAt(const QMPTickRecord* tick) {
    for (int c = 0; c < 6 && c < tick->nChannels; c++)
        if (tick->channels[c].instrumentNum == 0) return true;
    return false;
}

int demoFlashAlpha(void) {
    return flash.shownAlpha;
}

void demoZoomState(int* index, int* phase) {
    *index = frameScene.index;
    *phase = frameScene.phase;
}

void demoResetScenes(void) {
    heightScene = HeightScene();
    logoScene = LogoScene();
    noiseScene = NoiseScene();
    frameScene = FrameScene();
    greetScene = GreetScene();
    flash = Flash();
}

int demoDrawFrame(void) {
    float t = vtDemoSeconds();
    const Window* window = nullptr;
    for (const Window& w : timeline) {
        if (t < w.to) {
            window = &w;
            break;
        }
    }
    if (!window) {
        vtEngine.exitRequested = 1;
    } else {
        int result = window->draw(vtDemoTicksFrom(window->from));
        if (result != VTERR_OK) return result;
    }
    return flash.draw();
}
