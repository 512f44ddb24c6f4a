// The clock of what is heard: the song frame coming out of the speakers now, estimated from
// the frames handed to the sound device and when, and from the device's buffering measured
// on the way (the buffers it takes at once before it starts playing). The audio callback
// reports each buffer; the main loop asks once per frame. Times are in ms of any steady
// clock, given by the caller, so the estimate can be tested on a made-up timeline.
#ifndef VIMBREL_DEMOCLOCK_H
#define VIMBREL_DEMOCLOCK_H

#include <cstdint>
#include <mutex>

// The server's answers kept: the last 12.8 s of them at ten a second, the last 32 of which
// (RECENT) are read when each buffer was written at once.
enum {
    DEMO_CLOCK_LOG = 64,
    DEMO_CLOCK_WINDOW = 16,
    DEMO_CLOCK_SERVER = 128,
    DEMO_CLOCK_SERVER_RECENT = 32,
    DEMO_CLOCK_PACED = 16 // buffers read when the device writes as the server asks
};

struct DemoClockBuffer {
    double ms;      // when the device asked for it
    int64_t stream; // frames handed before it
    int frames;     // its length
    int64_t song;   // song frame of its first frame
    int mixed;      // 0: silence (paused), the song stands still in it
};

struct DemoAudioClock {
    std::mutex lock; // the audio thread reports, the main thread asks
    int rate = 44100;
    double offsetMs = 0; // the sound comes out this much later than estimated
    DemoClockBuffer log[DEMO_CLOCK_LOG];
    int logCount = 0, logNext = 0;
    int64_t streamTotal = 0;         // frames handed so far
    int64_t capacity = -1;           // frames the device holds, from its first wait; -1 unknown
    double bases[DEMO_CLOCK_WINDOW]; // when stream frame 0 was heard, from waited buffers
    int baseCount = 0, baseNext = 0;
    double serverBases[DEMO_CLOCK_SERVER]; // the same from the sound server's latency
    // The same if the device writes its latest buffer to the server only as the server asks
    // for more (SDL2's PulseAudio driver, under sdl12-compat): the rest of it waits unseen.
    double pacedBases[DEMO_CLOCK_SERVER];
    double serverWaits[DEMO_CLOCK_SERVER];     // how long each answer took, ms
    double serverLatencies[DEMO_CLOCK_SERVER]; // the figures themselves, ms
    int serverCount = 0, serverNext = 0;
    double awaitServerUntil = 0;     // before the server's first figure, nothing is known as heard
    bool pacedExpected = false;      // how the device likely writes, until the figures tell
    bool figuresOfAllHanded = false; // the figures count every buffer handed (the browser's)
    // The device plays each buffer from when it asks for the next, its queue the buffer
    // playing and the one handed (SDL 1.2's DirectSound and waveOut drivers, which play
    // silence while paused, so that the first buffer too waits for the one playing).
    bool playsFromNextAsk = false;
    double startMs = 0; // the same from the buffers taken at once, before the first wait
    bool haveOutput = false;
    double lastMs = 0;
    double lastStream = 0; // stream frame last answered, never decreasing
};

// Forgets everything; the next buffer reported is the stream's first.
void demoClockReset(DemoAudioClock* clock, int rate, double offsetMs);
// A buffer of frames handed to the device at nowMs; song is the song frame of its first
// frame, mixed 0 for silence.
void demoClockBuffer(DemoAudioClock* clock, double nowMs, int frames, int64_t song, int mixed);
// The stream frame heard at nowMs, smooth and never decreasing; -1 before any.
double demoClockStreamFrame(DemoAudioClock* clock, double nowMs);
// The song frame heard at nowMs (standing still in silence); -1 before the song is heard.
int64_t demoClockSongFrame(DemoAudioClock* clock, double nowMs);
// The sound server's latency for this stream (what it holds and its sink's delay) at
// nowMs, when every buffer reported so far has reached it, from an answer that took
// waitedMs. Taken over the buffers' own figures once known; the quickest answers count.
void demoClockServerLatency(DemoAudioClock* clock, double nowMs, double latencyUs,
                            double waitedMs = 0);
// Frames handed so far: a figure asked for while a buffer went out is not used.
int64_t demoClockHanded(DemoAudioClock* clock);
// The server's figures are on their way: until the first three, or until untilMs, the
// clock tells nothing heard rather than guess from the buffers alone.
void demoClockAwaitServer(DemoAudioClock* clock, double untilMs);
// How long to wait before asking the sound server again, after `asked` questions of which
// `answers` were answered with a figure: the first figures quickly, then about ten a second. The
// server asks for more sound in pieces (about 20 ms each on PulseAudio) and refills its queue with
// each, so its figure is a sawtooth of that period; the waits are uneven so that the answers fall
// all over it instead of keeping in step with it at one point, which would bias the estimate by up
// to a piece.
double demoServerAskDelayMs(int asked, int answers);
// Asks the sound server (PulseAudio) for the latency on a thread of its own while the sound
// plays; 0 when there is none to ask.
int demoServerClockStart(DemoAudioClock* clock);
void demoServerClockStop(void);
// Whether the sound server's figures are in use.
int demoClockFromServer(DemoAudioClock* clock);
// Whether they show the device writing its buffers as the server plays (rather than each
// as soon as it was handed).
int demoClockPacedWrites(DemoAudioClock* clock);
// How the device likely writes (from the SDL library in use), taken until the server's
// first eight figures can tell.
void demoClockExpectPacedWrites(DemoAudioClock* clock, int paced);
// The figures handed in count every buffer handed so far, as the browser's page computes
// them: read as written while the stream plays, the median of them all counts, not when each
// buffer was asked for (the browser asks in bursts).
void demoClockFiguresOfAllHanded(DemoAudioClock* clock);
// Whether the device plays each buffer from when it asks for the next (by SDL's driver
// name: dsound and waveout), rather than from when it was asked for once its queue is full.
void demoClockPlaysFromNextAsk(DemoAudioClock* clock, int yes);
int demoClockPlaysFromNextAskDriver(const char* driverName);
// The output's latency behind the device's buffer, in ms, as the system tells it for SDL's
// driver (Windows: the audio engine's, and wine's DirectSound queue); 0 where it tells none.
// how gets what it was made of, for -v.
double demoClockOutputLatencyMs(const char* driver, char* how, int howSize);
// Buffers reported so far.
int demoClockBufferCount(DemoAudioClock* clock);
// The device's buffering in ms as measured so far (from the last buffer's request to its
// first frame heard), or -1 while unknown.
double demoClockLatencyMs(DemoAudioClock* clock);

// The program's clock of the live sound, fed by the audio callback.
extern DemoAudioClock demoClock;
// Whether the demo follows demoClock (live with sound) or the player as rendered (offline).
extern int demoClockLive;
// The song frame heard at the current frame's start, read by the flash; -1 before any.
extern int64_t frameSongFrame;
// The steady-clock ms at which frameSongFrame is heard: halfway through the frame's time on
// screen.
extern double frameHeardMs;
// ms of the program's steady clock.
double demoClockNowMs(void);

// The system's clock in ms since 1970, which other processes share.
double demoClockSystemMs(void);

// The frame log (VIMBREL_FRAME_LOG), when path is set: a line per frame shown with the
// system ms and steady ms of its flip, the flash's alpha, and the steady ms and song frame
// taken as heard for it. Open says why it failed and returns -1; close returns -1, said
// why, when a write failed.
int demoFrameLogOpen(const char* path);
// A frame shown now, with the flash's alpha (-1: none) and the song frame taken as heard at
// heardMs (-1 before any).
void demoFrameLogWrite(int flashAlpha, double heardMs, int64_t songFrame);
int demoFrameLogClose(void);

// --av-offset: ms by which the sound comes out later than the estimate (negative: sooner).
extern int32_t demoAvOffsetMs;

// How far each live flash came after the start of the note that triggered it, in ms of
// the heard song, for the verbose summary at the end.
void demoClockNoteFlash(double offsetMs);
// Flashes noted so far, their median and the worst (largest in size); 0 when none.
int demoClockFlashStats(double* median, double* worst);
void demoClockResetStats(void);

#endif
