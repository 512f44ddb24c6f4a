// Start-up and shut-down of everything a run needs: the resource manager over the archive,
// SDL, the mixer and the player, the video mode, the preload behind the loading bar, the
// demo's data and the music. One path for the program and for offline rendering; the mode
// says whether the sound goes to SDL's audio device on its own clock.
#ifndef VIMBREL_DEMOSTART_H
#define VIMBREL_DEMOSTART_H

#include <SDL.h>

// The sound the mixer makes: 16-bit stereo at this rate, in buffers of this many frames.
enum { DEMO_AUDIO_RATE = 44100, DEMO_AUDIO_CHANNELS = 2, DEMO_AUDIO_FRAMES = 16384 };

enum DemoStartMode {
    // With SDL's audio device and the window's dressing; at the end the audio runs and
    // demo time 0 is now.
    DEMO_LIVE,
    // No audio device, on SDL's current video driver (the caller picks one, such as
    // dummy): the caller mixes the sound and sets the demo time itself.
    DEMO_OFFLINE,
};

// What demoStart returns when a quit was asked for while loading (exitRequested is then
// set).
enum { DEMO_START_QUIT = 2 };

// Starts a run from the record as demoResetState and the options left it: 0 when ready,
// DEMO_START_QUIT, or 1 after a failure (reported). demoStop follows in every case.
int demoStart(DemoStartMode mode);
// Releases whatever demoStart created, in reverse order, and ends SDL when it was started.
void demoStop(void);

// demoSetVideoMode: demo/demodisplay.h.

// Loads the demo's data from the preloaded resources and starts the music; demoRelease
// lets the data go.
int demoLoad(void);
void demoRelease(void);

// SDL's audio callback: the mixer's output, or silence while paused.
void demoAudioCallback(void* userData, Uint8* buffer, int len);

#endif
