// The web demo's entry, and what it tells its page besides the picture. The program is
// the same demoMain; the page learns the exit status here, since the browser's runtime
// stays alive after main returns (the sound keeps calling in).
//
// The heard clock: the browser plays each buffer at an AudioContext time of its choosing,
// up to two seconds after it was filled. Once a frame, the frame heard now (from the
// context's clock) is handed to the demo's clock as the desktop's sound server hands its
// latency, so the flash and the scenes follow the sound as heard here too.
#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "demo/democlock.h"
#include "demo/demomain.h"
#include "demo/demoscenes.h"
#include "demo/demostart.h"
#include "demo/demostate.h"
#include "vantel/vantel.h"

EM_JS(void, webFinished, (int status), {
    if (Module['onDemoEnd']) Module['onDemoEnd'](status);
});

// For the page's test: each buffer the clock was told of, and the song frames at which the
// flash's trigger starts to hold, as the player rendered them.
EM_JS(void, webLogBuffer, (double stream, double song, int frames, int mixed), {
    Module.vtwebBuffers = Module.vtwebBuffers || [];
    var b = {};
    b.stream = stream;
    b.song = song;
    b.frames = frames;
    b.mixed = mixed;
    Module.vtwebBuffers.push(b);
});

// When the main loop began the frame being drawn: its time to the picture is the page's.
EM_JS(void, webLogFrameBegan, (void), { Module.vtwebBegan = performance.now(); });

EM_JS(void, webLogTrigger, (double song), {
    Module.vtwebTriggers = Module.vtwebTriggers || [];
    Module.vtwebTriggers.push(song);
});

// Demo time of the frame being drawn, in ms.
extern "C" EMSCRIPTEN_KEEPALIVE int vtwebDemoMs(void) {
    return vtDemoTicks();
}

// The flash's weight in the frame last drawn, -1 for none.
extern "C" EMSCRIPTEN_KEEPALIVE int vtwebFlashAlpha(void) {
    return demoFlashAlpha();
}

// The song frame the flash of the frame last drawn was decided on (-1 before any), and the
// moment (of performance.now()) it was estimated to be heard.
extern "C" EMSCRIPTEN_KEEPALIVE double vtwebFrameSongFrame(void) {
    return (double)frameSongFrame;
}

extern "C" EMSCRIPTEN_KEEPALIVE double vtwebFrameHeardMs(void) {
    return frameHeardMs;
}

namespace {

int64_t buffersLogged;    // stream frames of the buffers logged so far
int64_t ticksWalked = -1; // song frame of the last tick looked at
bool triggerHeld;         // the trigger held at that tick

void logBuffers() {
    std::lock_guard<std::mutex> hold(demoClock.lock);
    for (int i = demoClock.logCount - 1; i >= 0; i--) {
        const DemoClockBuffer& b =
            demoClock.log[(demoClock.logNext + DEMO_CLOCK_LOG - 1 - i) % DEMO_CLOCK_LOG];
        if (b.stream < buffersLogged) continue;
        webLogBuffer((double)b.stream, (double)b.song, b.frames, b.mixed);
        buffersLogged = b.stream + b.frames;
    }
}

// The ticks rendered since the last look, oldest first, while the history still has them.
void logTriggers() {
    QMPPlayer* player = vtEngine.player;
    if (!player) return;
    std::vector<QMPTickRecord> ticks;
    QMPTickRecord r;
    for (int64_t at = qmpSongFrame(player) - 1; at > ticksWalked && qmpTickAt(player, at, &r);
         at = r.frame - 1) {
        if (r.frame <= ticksWalked) break;
        ticks.push_back(r);
    }
    for (auto t = ticks.rbegin(); t != ticks.rend(); ++t) {
        const bool holds = demoFlashTriggerAt(&*t);
        if (holds && !triggerHeld) webLogTrigger((double)t->frame);
        triggerHeld = holds;
        ticksWalked = t->frame;
    }
}

// Before the clock is asked in each frame: every buffer handed by then was scheduled, so
// the clock always has the browser's figure for it (and tells nothing heard before any).
void feedHeardClock() {
    webLogFrameBegan();
    if (!demoClockLive) return;
    const double now = demoClockNowMs();
    const double heard = vtwebHeardStreamFrame();
    if (!std::isnan(heard)) {
        const double held = (double)demoClockHanded(&demoClock) - heard;
        demoClockServerLatency(&demoClock, now, held * 1e6 / DEMO_AUDIO_RATE);
    }
    logBuffers();
    logTriggers();
}

} // namespace

int main(int argc, char* argv[]) {
    demoFrameHook = feedHeardClock;
    int status = demoMain(argc, argv);
    webFinished(status);
    return status;
}
