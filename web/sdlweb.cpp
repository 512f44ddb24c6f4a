// The web build's surfaces, screen, colour mapping and small SDL stand-ins; see sdlweb.h
// for what each replaces and why.
#include "web/sdlweb.h"

#include <emscripten.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

namespace {

// The desktop SDL's screen: 32 bits, 0x00RRGGBB.
const Uint32 kScreenR = 0x00FF0000, kScreenG = 0x0000FF00, kScreenB = 0x000000FF;

SDL_Surface* shadowScreen; // what the program draws into
uint8_t* canvasPixels;     // the same, red, green, blue, alpha in memory
double lastYieldMs;        // when the program last let the page run
const double kYieldEveryMs = 100;

void maskShiftLoss(Uint32 mask, Uint8* shift, Uint8* loss) {
    Uint8 s = 0, l = 8;
    if (mask) {
        while (!(mask & 1)) mask >>= 1, s++;
        while (mask & 1) mask >>= 1, l--;
    }
    *shift = s;
    *loss = l;
}

SDL_PixelFormat* newFormat(int depth, Uint32 r, Uint32 g, Uint32 b, Uint32 a) {
    SDL_PixelFormat* f = (SDL_PixelFormat*)calloc(1, sizeof(SDL_PixelFormat));
    if (!f) return nullptr;
    f->BitsPerPixel = (Uint8)depth;
    f->BytesPerPixel = (Uint8)((depth + 7) / 8);
    f->refcount = 1;
    if (depth <= 8) {
        // As on the desktop: a palette of 2^depth colours, all black until set.
        f->palette = (SDL_Palette*)calloc(1, sizeof(SDL_Palette));
        if (f->palette) f->palette->colors = (SDL_Color*)calloc(1u << depth, sizeof(SDL_Color));
        if (!f->palette || !f->palette->colors) {
            if (f->palette) free(f->palette);
            free(f);
            return nullptr;
        }
        f->palette->ncolors = 1 << depth;
        f->palette->refcount = 1;
        return f;
    }
    f->Rmask = r, f->Gmask = g, f->Bmask = b, f->Amask = a;
    maskShiftLoss(r, &f->Rshift, &f->Rloss);
    maskShiftLoss(g, &f->Gshift, &f->Gloss);
    maskShiftLoss(b, &f->Bshift, &f->Bloss);
    maskShiftLoss(a, &f->Ashift, &f->Aloss);
    return f;
}

void freeFormat(SDL_PixelFormat* f) {
    if (!f) return;
    if (f->palette) free(f->palette->colors);
    free(f->palette);
    free(f);
}

// pixels == nullptr: the surface owns zeroed memory; otherwise it wraps the caller's.
SDL_Surface* newSurface(Uint32 flags, int w, int h, int depth, Uint32 r, Uint32 g, Uint32 b,
                        Uint32 a, void* pixels, int pitch) {
    if (w < 0 || h < 0 || (depth != 8 && depth != 16 && depth != 24 && depth != 32)) {
        SDL_SetError("Unsupported surface %dx%dx%d", w, h, depth);
        return nullptr;
    }
    SDL_Surface* s = (SDL_Surface*)calloc(1, sizeof(SDL_Surface));
    if (!s) return nullptr;
    s->format = newFormat(depth, r, g, b, a);
    if (!s->format) {
        free(s);
        return nullptr;
    }
    // The desktop SDL sets SDL_SRCALPHA by itself on a surface with an alpha mask.
    s->flags = (flags & SDL_SRCALPHA) | (a ? SDL_SRCALPHA : 0);
    s->w = w, s->h = h;
    if (pixels) {
        s->pitch = pitch;
        s->pixels = pixels;
        s->flags |= SDL_PREALLOC;
    } else {
        s->pitch = (w * s->format->BytesPerPixel + 3) & ~3; // rows on 4 bytes, as on the desktop
        s->pixels = calloc((size_t)s->pitch * (h ? h : 1), 1);
        if (!s->pixels) {
            freeFormat(s->format);
            free(s);
            return nullptr;
        }
    }
    s->clip_rect.w = w, s->clip_rect.h = h;
    s->refcount = 1;
    return s;
}

Uint32 readPixel(const uint8_t* p, int bytes) {
    switch (bytes) {
    case 1:
        return p[0];
    case 2:
        return (Uint32)(p[0] | p[1] << 8);
    case 3:
        return (Uint32)(p[0] | p[1] << 8 | p[2] << 16);
    default:
        return (Uint32)(p[0] | p[1] << 8 | p[2] << 16 | (Uint32)p[3] << 24);
    }
}

void writePixel(uint8_t* p, int bytes, Uint32 v) {
    for (int i = 0; i < bytes; i++) p[i] = (uint8_t)(v >> (8 * i));
}

Uint8 channel(Uint32 pixel, Uint32 mask, Uint8 shift, Uint8 loss) {
    return (Uint8)(((pixel & mask) >> shift) << loss);
}

EM_JS(void, vtwebPresent, (const uint8_t* rgba, int w, int h), {
    var canvas = Module['canvas'];
    if (!Module.vtwebImage || Module.vtwebImage.width != w || Module.vtwebImage.height != h) {
        Module.vtwebContext = canvas.getContext('2d');
        Module.vtwebImage = Module.vtwebContext.createImageData(w, h);
    }
    Module.vtwebImage.data.set(HEAPU8.subarray(rgba, rgba + w * h * 4));
    Module.vtwebContext.putImageData(Module.vtwebImage, 0, 0);
    Module.vtwebFrames = (Module.vtwebFrames || 0) + 1;
    if (Module['_vtwebDemoMs']) {
        Module.vtwebPrevFrameMs = Module.vtwebFrameMs;
        Module.vtwebFrameMs = Module['_vtwebDemoMs']();
    }
    var now = performance.now();
    // While the sound plays, each frame with the AudioContext's figures at that moment and
    // the flash drawn in it (-1 for none), for the page's test.
    var ctx = SDL.audioContext;
    if (Module.vtwebStartedAt && ctx && Module['_vtwebFlashAlpha']) {
        var ts = ctx.getOutputTimestamp ? ctx.getOutputTimestamp() : {};
        Module.vtwebShown = Module.vtwebShown || [];
        var f = {};
        f.began = Module.vtwebBegan;
        f.at = now;
        f.demoMs = Module.vtwebFrameMs;
        f.alpha = Module['_vtwebFlashAlpha']();
        f.songFrame = Module['_vtwebFrameSongFrame']();
        f.heardMs = Module['_vtwebFrameHeardMs']();
        f.contextTime = ts.contextTime;
        f.performanceTime = ts.performanceTime;
        f.currentTime = ctx.currentTime;
        f.outputLatency = ctx.outputLatency;
        f.baseLatency = ctx.baseLatency;
        Module.vtwebShown.push(f);
    }
    if (!Module.vtwebFirstFrameAt) Module.vtwebFirstFrameAt = now;
    if (Module.vtwebStartedAt && !Module.vtwebFirstSceneAt) Module.vtwebFirstSceneAt = now;
});

EM_JS(void, vtwebAudioStarted, (void), { Module.vtwebStartedAt = performance.now(); });

EM_JS(void, vtwebAudioCalled, (void), {
    Module.vtwebAudioCalls = Module.vtwebAudioCalls || [];
    Module.vtwebAudioCalls.push(performance.now());
    Module.vtwebMixing = true;
});

// Notes the AudioContext time at which each buffer the program filled starts to play (the
// browser's SDL schedules it right after the callback), with its first frame in the stream
// of frames handed. Silence SDL asks for while the program's sound is paused is left out.
EM_JS(void, vtwebWatchSchedule, (void), {
    if (!SDL.audio || !SDL.audio.pushAudio) return;
    var push = SDL.audio.pushAudio;
    Module.vtwebScheduled = [];
    Module.vtwebHanded = 0;
    SDL.audio.pushAudio = function(ptr, size) {
        var before = SDL.audio.nextPlayTime;
        push(ptr, size);
        if (!Module.vtwebMixing) return;
        Module.vtwebMixing = false;
        var frames = SDL.audio.samples;
        // Not scheduled (the browser refused it): a gap in what is heard.
        if (SDL.audio.nextPlayTime != before) {
            var b = {};
            b.start = SDL.audio.nextPlayTime - SDL.audio.bufferDurationSecs;
            b.stream = Module.vtwebHanded;
            b.frames = frames;
            Module.vtwebScheduled.push(b);
        }
        Module.vtwebHanded += frames;
    };
});

// The AudioContext time heard now: the output's own timestamp where the browser gives it
// (it counts the device's latency), else the context's time less its output latency.
EM_JS(double, vtwebHeardContextTime, (void), {
    var ctx = SDL.audioContext;
    if (!ctx) return NaN;
    var now = performance.now();
    if (ctx.getOutputTimestamp) {
        var ts = ctx.getOutputTimestamp();
        if (ts.performanceTime > 0 && ctx.state == 'running')
            return ts.contextTime + (now - ts.performanceTime) / 1000;
    }
    return ctx.currentTime - (ctx.outputLatency || ctx.baseLatency || 0);
});

// The stream frame at AudioContext time t: inside a buffer, its frame; between buffers
// (the sound starved), the end of the one before; before the first, counted back from it.
EM_JS(double, vtwebStreamFrameAt, (double t), {
    var list = Module.vtwebScheduled;
    if (!list || !list.length || !SDL.audio || isNaN(t)) return NaN;
    var rate = SDL.audio.freq;
    var k = list.length - 1;
    while (k > 0 && list[k].start > t) k--;
    var b = list[k];
    var into = (t - b.start) * rate;
    if (into < 0) return b.stream + into;
    return b.stream + Math.min(into, b.frames);
});

// The events in the browser's queue whose type lies in [lo, hi], written to out (size bytes
// each) up to n, the queue left as it is. The queue holds DOM events, which the browser's SDL
// turns into SDL's as for SDL_PollEvent, and the addresses of pushed events (copies of
// pushed bytes each).
EM_JS(int, vtwebPeekQueue, (void* out, int n, int size, int pushed, Uint32 lo, Uint32 hi), {
    var count = 0;
    for (var i = 0; i < SDL.events.length && count < n; i++) {
        var e = SDL.events[i];
        var at = out + count * size;
        if (typeof e == 'number') {
            if (HEAPU32[e >> 2] >= lo && HEAPU32[e >> 2] <= hi) {
                HEAPU8.copyWithin(at, e, e + pushed);
                count++;
            }
            continue;
        }
        var type = SDL.DOMEventToSDLEvent[e.type];
        // makeCEvent answers false for an event it leaves out.
        if (type >= lo && type <= hi && SDL.makeCEvent(e, at) != false) count++;
    }
    return count;
});

void (*demoCallback)(void*, Uint8*, int);
bool audioPaused = true; // SDL opens the device paused
Uint8 audioSilence;

// The browser's SDL calls in even while paused (and then drops the sound); the desktop
// does not, and a paused program must not spend its load time mixing.
void countedCallback(void* user, Uint8* buffer, int len) {
    if (audioPaused) {
        memset(buffer, audioSilence, (size_t)len);
        return;
    }
    vtwebAudioCalled();
    demoCallback(user, buffer, len);
}

// Before main: the browser's C library starts with a mask of 0777 (see sdlweb.h).
__attribute__((constructor)) void usualFileMask() {
    umask(022);
}

} // namespace

SDL_Surface* vtwebSetVideoMode(int width, int height, int bpp, Uint32 flags) {
    if (bpp != 32) {
        SDL_SetError("Only 32-bit screens here, not %d", bpp);
        return nullptr;
    }
    // The browser's screen only sizes the canvas and takes the input events.
    if (!SDL_SetVideoMode(width, height, 32, flags & ~(Uint32)SDL_HWPALETTE)) return nullptr;
    SDL_Surface* s = newSurface(0, width, height, 32, kScreenR, kScreenG, kScreenB, 0, nullptr, 0);
    uint8_t* rgba = (uint8_t*)realloc(canvasPixels, (size_t)width * height * 4);
    if (!s || !rgba) {
        vtwebFreeSurface(s);
        SDL_SetError("Out of memory for the screen");
        return nullptr;
    }
    canvasPixels = rgba;
    shadowScreen = s;
    return s;
}

SDL_Surface* vtwebCreateRGBSurface(Uint32 flags, int width, int height, int depth, Uint32 rmask,
                                   Uint32 gmask, Uint32 bmask, Uint32 amask) {
    return newSurface(flags, width, height, depth, rmask, gmask, bmask, amask, nullptr, 0);
}

SDL_Surface* vtwebCreateRGBSurfaceFrom(void* pixels, int width, int height, int depth, int pitch,
                                       Uint32 rmask, Uint32 gmask, Uint32 bmask, Uint32 amask) {
    return newSurface(0, width, height, depth, rmask, gmask, bmask, amask, pixels, pitch);
}

// Between truecolour formats only, channel by channel as the desktop SDL blits: a channel
// the source has no bits for reads as 0, and the result takes the alpha channel.
SDL_Surface* vtwebConvertSurface(SDL_Surface* src, const SDL_PixelFormat* f, Uint32 flags) {
    const SDL_PixelFormat* sf = src->format;
    if (sf->BitsPerPixel <= 8 || f->BitsPerPixel <= 8) {
        SDL_SetError("Palette conversions are not supported here");
        return nullptr;
    }
    SDL_Surface* d = newSurface(flags, src->w, src->h, f->BitsPerPixel, f->Rmask, f->Gmask,
                                f->Bmask, f->Amask, nullptr, 0);
    if (!d) return nullptr;
    int sb = sf->BytesPerPixel, db = f->BytesPerPixel;
    for (int y = 0; y < src->h; y++) {
        const uint8_t* sp = (const uint8_t*)src->pixels + y * src->pitch;
        uint8_t* dp = (uint8_t*)d->pixels + y * d->pitch;
        for (int x = 0; x < src->w; x++, sp += sb, dp += db) {
            Uint32 p = readPixel(sp, sb);
            // Bits of a 24-bit pixel above its third byte do not exist.
            if (sb == 3) p &= 0x00FFFFFF;
            Uint8 r = channel(p, sf->Rmask, sf->Rshift, sf->Rloss);
            Uint8 g = channel(p, sf->Gmask, sf->Gshift, sf->Gloss);
            Uint8 b = channel(p, sf->Bmask, sf->Bshift, sf->Bloss);
            Uint8 a = channel(p, sf->Amask, sf->Ashift, sf->Aloss);
            writePixel(dp, db, vtwebMapRGBA(d->format, r, g, b, a));
        }
    }
    return d;
}

void vtwebFreeSurface(SDL_Surface* s) {
    if (!s || --s->refcount > 0) return;
    if (s == shadowScreen) shadowScreen = nullptr;
    if (!(s->flags & SDL_PREALLOC)) free(s->pixels);
    freeFormat(s->format);
    free(s);
}

int vtwebSetColors(SDL_Surface* s, const SDL_Color* colors, int first, int n) {
    SDL_Palette* pal = s->format->palette;
    if (!pal || first < 0 || n < 0 || first > pal->ncolors) return 0;
    if (n > pal->ncolors - first) n = pal->ncolors - first;
    memcpy(pal->colors + first, colors, (size_t)n * sizeof(SDL_Color));
    return 1;
}

Uint32 vtwebMapRGB(const SDL_PixelFormat* f, Uint8 r, Uint8 g, Uint8 b) {
    return vtwebMapRGBA(f, r, g, b, 255);
}

// Truecolour only, as the demo maps colours for its 32-bit screen alone.
Uint32 vtwebMapRGBA(const SDL_PixelFormat* f, Uint8 r, Uint8 g, Uint8 b, Uint8 a) {
    return (Uint32)(r >> f->Rloss) << f->Rshift | (Uint32)(g >> f->Gloss) << f->Gshift |
           (Uint32)(b >> f->Bloss) << f->Bshift | ((Uint32)(a >> f->Aloss) << f->Ashift & f->Amask);
}

int vtwebFillRect(SDL_Surface* s, const SDL_Rect* rect, Uint32 colour) {
    int x0 = 0, y0 = 0, x1 = s->w, y1 = s->h;
    if (rect) {
        if (rect->x > x0) x0 = rect->x;
        if (rect->y > y0) y0 = rect->y;
        if (rect->x + rect->w < x1) x1 = rect->x + rect->w;
        if (rect->y + rect->h < y1) y1 = rect->y + rect->h;
    }
    int bytes = s->format->BytesPerPixel;
    for (int y = y0; y < y1; y++) {
        uint8_t* p = (uint8_t*)s->pixels + y * s->pitch + x0 * bytes;
        for (int x = x0; x < x1; x++, p += bytes) writePixel(p, bytes, colour);
    }
    return 0;
}

int vtwebLockSurface(SDL_Surface*) {
    return 0;
}

void vtwebUnlockSurface(SDL_Surface*) {}

int vtwebFlip(SDL_Surface* s) {
    if (s != shadowScreen || !canvasPixels) return 0;
    for (int y = 0; y < s->h; y++) {
        const Uint32* src = (const Uint32*)((const uint8_t*)s->pixels + y * s->pitch);
        Uint32* dst = (Uint32*)(canvasPixels + (size_t)y * s->w * 4);
        for (int x = 0; x < s->w; x++) {
            Uint32 p = src[x];
            dst[x] = 0xFF000000u | (p & 0xFF) << 16 | (p & 0xFF00) | (p >> 16 & 0xFF);
        }
    }
    vtwebPresent(canvasPixels, s->w, s->h);
    double now = emscripten_get_now();
    if (now - lastYieldMs >= kYieldEveryMs) vtwebDelay(0);
    return 0;
}

void vtwebDelay(Uint32 ms) {
    SDL_Delay(ms);
    lastYieldMs = emscripten_get_now();
}

SDL_mutex* vtwebCreateMutex(void) {
    static int token;
    return (SDL_mutex*)&token;
}

void vtwebDestroyMutex(SDL_mutex*) {}

int vtwebPeepEvents(SDL_Event* events, int n, SDL_eventaction action, Uint32 minType,
                    Uint32 maxType) {
    if (action != SDL_PEEKEVENT) return SDL_PeepEvents(events, n, action, minType, maxType);
    // The browser's SDL_PushEvent copies an SDL_KeyboardEvent's size.
    return vtwebPeekQueue(events, n, (int)sizeof(SDL_Event), (int)sizeof(SDL_KeyboardEvent),
                          minType, maxType);
}

int vtwebOpenAudio(SDL_AudioSpec* desired, SDL_AudioSpec* obtained) {
    demoCallback = desired->callback;
    SDL_AudioSpec wanted = *desired;
    wanted.callback = countedCallback;
    audioPaused = true;
    audioSilence = desired->format == AUDIO_U8 ? 0x80 : 0;
    int status = SDL_OpenAudio(&wanted, obtained);
    if (status == 0) vtwebWatchSchedule();
    return status;
}

double vtwebHeardStreamFrame(void) {
    return vtwebStreamFrameAt(vtwebHeardContextTime());
}

void vtwebPauseAudio(int pause) {
    if (!pause && audioPaused) vtwebAudioStarted();
    audioPaused = pause != 0;
    SDL_PauseAudio(pause);
}
