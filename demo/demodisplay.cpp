#include "demo/demodisplay.h"

#include <cstdint>

#include "demo/demostate.h"
#include "vantel/vantel.h"

int demoWindowScale = 1;

static SDL_Surface* display;   // what SDL_SetVideoMode returned
static SDL_Surface* picture;   // the off-screen picture while scaling, else none
static DemoRect pictureRect;   // where the picture lands on the display
static int desktopW, desktopH; // the desktop's size before the first mode, 0 when unknown

DemoRect demoFitRect(int srcW, int srcH, int dstW, int dstH) {
    DemoRect r;
    // Compared in integers: the width limits when dstW / srcW <= dstH / srcH.
    if ((int64_t)dstW * srcH <= (int64_t)dstH * srcW) {
        r.w = dstW;
        r.h = (int)((int64_t)dstW * srcH / srcW);
    } else {
        r.h = dstH;
        r.w = (int)((int64_t)dstH * srcW / srcH);
    }
    r.x = (dstW - r.w) / 2;
    r.y = (dstH - r.h) / 2;
    return r;
}

// The display's size for the flags: the desktop in full screen, the scaled window otherwise.
static void displaySize(int* w, int* h) {
    *w = vtEngine.screenWidth * demoWindowScale;
    *h = vtEngine.screenHeight * demoWindowScale;
#ifndef __EMSCRIPTEN__ // the page scales the canvas itself
    if (!desktopW && !desktopH) {
        const SDL_VideoInfo* info = SDL_GetVideoInfo();
        desktopW = info && info->current_w > 0 ? info->current_w : -1;
        desktopH = info && info->current_h > 0 ? info->current_h : -1;
    }
    if ((vtEngine.videoFlags & DEMO_VIDEO_FULLSCREEN) && desktopW > 0 && desktopH > 0) {
        *w = desktopW;
        *h = desktopH;
    }
#else
    *w = vtEngine.screenWidth;
    *h = vtEngine.screenHeight;
#endif
}

int demoSetVideoMode(void) {
    int w, h;
    displaySize(&w, &h);
    display = SDL_SetVideoMode(w, h, vtEngine.screenBpp, vtEngine.videoFlags);
    if (!display) {
        vtEngine.screen = picture;
        vtError("Can't SDL_SetVideoMode(): %s\n", SDL_GetError());
        return 1;
    }
    if (display->w == vtEngine.screenWidth && display->h == vtEngine.screenHeight) {
        vtEngine.screen = display;
        pictureRect = DemoRect{0, 0, display->w, display->h};
        return 0;
    }
    // The picture keeps the display's pixel format, so the copy is a 32-bit to 32-bit one.
    const SDL_PixelFormat* f = display->format;
    if (!picture || picture->format->BitsPerPixel != f->BitsPerPixel ||
        picture->format->Rmask != f->Rmask || picture->format->Gmask != f->Gmask ||
        picture->format->Bmask != f->Bmask) {
        if (picture) SDL_FreeSurface(picture);
        picture = SDL_CreateRGBSurface(SDL_SWSURFACE, vtEngine.screenWidth, vtEngine.screenHeight,
                                       f->BitsPerPixel, f->Rmask, f->Gmask, f->Bmask, 0);
        if (!picture) {
            vtEngine.screen = nullptr;
            vtError("Can't SDL_SetVideoMode(): %s\n", SDL_GetError());
            return 1;
        }
    }
    vtEngine.screen = picture;
    pictureRect = demoFitRect(picture->w, picture->h, display->w, display->h);
    vtPrint(1, "Display %d x %d, the picture scaled to %d x %d\n", display->w, display->h,
            pictureRect.w, pictureRect.h);
    SDL_FillRect(display, nullptr, SDL_MapRGB(display->format, 0, 0, 0));
    return 0;
}

SDL_Surface* demoDisplaySurface(void) {
    return display;
}

DemoRect demoPictureRect(void) {
    return pictureRect;
}

int demoPresent(void) {
    SDL_Surface* shown = vtEngine.screen;
    if (picture && display && vtEngine.screen == picture) {
        shown = display;
        if (demoScreenMustLock(display) && SDL_LockSurface(display) != 0) {
            vtError("Can't lock surface.\n");
            return 1;
        }
        VTScaledBlitFunc copy = vtGetScaledBlitFunc(picture->format, display->format, VT_BLIT_COPY);
        if (copy)
            copy(picture, pictureRect.x, pictureRect.y, pictureRect.w, pictureRect.h, display);
        if (demoScreenMustLock(display)) SDL_UnlockSurface(display);
    }
    if (shown) SDL_Flip(shown);
    return 0;
}

void demoCloseDisplay(void) {
    if (display) SDL_FreeSurface(display); // SDL keeps its display surface; no effect on it
    if (picture) SDL_FreeSurface(picture);
    display = picture = nullptr;
    vtEngine.screen = nullptr;
    desktopW = desktopH = 0;
}
