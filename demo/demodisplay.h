// The display: the window or the full screen that shows the 640 x 480 picture the scenes
// draw into vtEngine.screen. When the display is larger (full screen on a large monitor, or
// a window scale above 1) the picture is drawn off-screen and each presented frame is the
// engine's own scaled copy of it, as large as fits with its aspect kept, centred on black.
#ifndef VIMBREL_DEMODISPLAY_H
#define VIMBREL_DEMODISPLAY_H

#include <SDL.h>

// The window's size in multiples of the picture (--scale), 1 to DEMO_MAX_SCALE.
const int DEMO_MAX_SCALE = 8;
extern int demoWindowScale;

struct DemoRect {
    int x, y, w, h;
};

// The largest rectangle of the source's aspect that fits in the destination, centred.
DemoRect demoFitRect(int srcW, int srcH, int dstW, int dstH);

// Sets the video mode for vtEngine.videoFlags: full screen at the desktop's size (when SDL
// knows it), a window at the scale; vtEngine.screen is the picture to draw into. Returns 0,
// or 1 after the error message.
int demoSetVideoMode(void);

// The surface SDL shows (vtEngine.screen itself when no scaling is needed), and where the
// picture lands in it.
SDL_Surface* demoDisplaySurface(void);
DemoRect demoPictureRect(void);

// Shows the picture: the scaled copy when needed, then SDL_Flip. Returns 0, or 1 when the
// display cannot be locked.
int demoPresent(void);

// Releases the display and the off-screen picture.
void demoCloseDisplay(void);

#endif
