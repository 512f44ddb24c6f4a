// The web build's stand-ins for the parts of the browser's SDL 1.2 (emscripten's, written
// in JavaScript) that the engine cannot use as they are. Forced into every file of the
// web build (-include); the native builds never see it.
//
// What it replaces and why:
//  - surfaces: the browser's 8-bit surfaces get 4 bytes a pixel and no palette from
//    SDL_SetColors, SDL_CreateRGBSurfaceFrom ignores 24-bit data and SDL_ConvertSurface
//    copies the canvas instead of the pixels. All surfaces here are plain memory laid out
//    as SDL 1.2 lays them out on the desktop (pitch, zeroed palette, masks), and the
//    conversion does what the desktop SDL does for the formats the image loader uses.
//  - the screen: the canvas wants red, green, blue, alpha in memory and is updated only
//    in SDL_UnlockSurface. The program draws into a desktop-format screen (0x00RRGGBB),
//    which SDL_Flip swaps into the canvas, so every pixel is the same as on the desktop.
//  - SDL_MapRGB(A) and SDL_FillRect of the browser ignore the surface's format.
//  - SDL_CreateMutex returns NULL; there is only one thread here, so a dummy does.
//  - SDL_PeepEvents only takes events off the queue and throws for any other action; the
//    loading loop peeks for a quit, which this answers from the same queue.
//  - SDL_Delay and SDL_Flip: the page repaints only when the program yields, so a long
//    load yields now and then for the loading bar to show.
//  - SDL_OpenAudio, SDL_PauseAudio: counted and timed for the page and its test; the
//    AudioContext time at which each buffer plays is noted, which gives the frame heard.
// Besides SDL: the browser's C library starts with a file-creation mask of 0777, under
// which a file made with the usual permissions cannot be written; set to the usual 022.
#ifndef VIMBREL_WEB_SDLWEB_H
#define VIMBREL_WEB_SDLWEB_H

#ifdef __cplusplus
#include <SDL.h>
#include <strings.h>

SDL_Surface* vtwebSetVideoMode(int width, int height, int bpp, Uint32 flags);
SDL_Surface* vtwebCreateRGBSurface(Uint32 flags, int width, int height, int depth, Uint32 rmask,
                                   Uint32 gmask, Uint32 bmask, Uint32 amask);
SDL_Surface* vtwebCreateRGBSurfaceFrom(void* pixels, int width, int height, int depth, int pitch,
                                       Uint32 rmask, Uint32 gmask, Uint32 bmask, Uint32 amask);
SDL_Surface* vtwebConvertSurface(SDL_Surface* src, const SDL_PixelFormat* format, Uint32 flags);
void vtwebFreeSurface(SDL_Surface* surface);
int vtwebSetColors(SDL_Surface* surface, const SDL_Color* colors, int first, int n);
Uint32 vtwebMapRGB(const SDL_PixelFormat* format, Uint8 r, Uint8 g, Uint8 b);
Uint32 vtwebMapRGBA(const SDL_PixelFormat* format, Uint8 r, Uint8 g, Uint8 b, Uint8 a);
int vtwebFillRect(SDL_Surface* surface, const SDL_Rect* rect, Uint32 colour);
int vtwebLockSurface(SDL_Surface* surface);
void vtwebUnlockSurface(SDL_Surface* surface);
int vtwebFlip(SDL_Surface* surface);
void vtwebDelay(Uint32 ms);
SDL_mutex* vtwebCreateMutex(void);
void vtwebDestroyMutex(SDL_mutex* mutex);
int vtwebPeepEvents(SDL_Event* events, int numevents, SDL_eventaction action, Uint32 minType,
                    Uint32 maxType);
int vtwebOpenAudio(SDL_AudioSpec* desired, SDL_AudioSpec* obtained);
void vtwebPauseAudio(int pause);
// The frame of the stream handed to the sound callback (counted from the first buffer
// mixed) that the browser plays out of the speakers now; NaN before any buffer.
double vtwebHeardStreamFrame(void);

#ifndef VTWEB_LAYER
#define SDL_SetVideoMode vtwebSetVideoMode
#define SDL_CreateRGBSurface vtwebCreateRGBSurface
#define SDL_CreateRGBSurfaceFrom vtwebCreateRGBSurfaceFrom
#define SDL_ConvertSurface vtwebConvertSurface
#define SDL_FreeSurface vtwebFreeSurface
#define SDL_SetColors vtwebSetColors
#define SDL_MapRGB vtwebMapRGB
#define SDL_MapRGBA vtwebMapRGBA
#define SDL_FillRect vtwebFillRect
#define SDL_LockSurface vtwebLockSurface
#define SDL_UnlockSurface vtwebUnlockSurface
#define SDL_Flip vtwebFlip
#define SDL_Delay vtwebDelay
#define SDL_CreateMutex vtwebCreateMutex
#define SDL_DestroyMutex vtwebDestroyMutex
#define SDL_PeepEvents vtwebPeepEvents
#define SDL_OpenAudio vtwebOpenAudio
#define SDL_PauseAudio vtwebPauseAudio
// Declared by the browser's SDL headers but defined nowhere.
#undef SDL_strcasecmp
#define SDL_strcasecmp strcasecmp
#define SDL_putenv putenv
#endif

#endif // __cplusplus
#endif
