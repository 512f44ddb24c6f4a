// The software mixer: one output stream (format, channel count, rate) fed by 64 voices of
// signed 16-bit sample data, each stepped in 32.32 fixed point and taken at the nearest
// (whole) frame, passed through a small recursive filter and summed into a 32-bit buffer
// that is clipped and converted once at the end of a render. A client's tick handler is
// called every cbInterval output frames from inside the render, with the device mutex
// held, so that its voice changes land on an exact frame.
//
// A device is made in one of two qualities. QVM_QUALITY_EXACT (qvmInit) is the mixing
// described above, the demo's sound, bit for bit. QVM_QUALITY_HQ (qvmInitQuality) is a
// player's: each voice read through an interpolator (none, linear, 4-point cubic or 8-point
// windowed sinc, neighbours taken across loop and ping-pong points), placed in stereo by its
// balance by a panning law (by default that of the tracker that made the module) and a
// stereo separation, and every change of its gain or balance, every start and every stop
// ramped over a few milliseconds; the tick handler runs at the song's true tempo
// (qvmSetTickTempo). The balance is ignored by the exact quality.
//
// Locking: every operation from qvmMixFrames on takes the device mutex (recursive), the
// getters included. Lock order: the device mutex first, a client's (the player's) second,
// on every thread (see qvxplr.h).
#ifndef VANTEL_QVXMIX_H
#define VANTEL_QVXMIX_H

#include <cstdint>

#include <SDL_mutex.h>

enum { QVM_VOICES = 64 };

// QVMDevice::outFormat
enum { QVM_OUT_U8 = 0, QVM_OUT_S8 = 1, QVM_OUT_U16 = 2, QVM_OUT_S16 = 3 };

// Routine types of the routine table; ANY matches every row when a device is created.
enum { QVM_ROUTINES_ANY = 0, QVM_ROUTINES_GENERIC = 1 };

// Mixing qualities and interpolators (QVMQuality).
enum { QVM_QUALITY_EXACT = 0, QVM_QUALITY_HQ = 1 };
enum { QVM_INTERP_NONE = 0, QVM_INTERP_LINEAR = 1, QVM_INTERP_CUBIC = 2, QVM_INTERP_SINC = 3 };
// Panning laws. FT2: each side sqrt of its share (FastTracker 2 and the trackers that copy it);
// LINEAR: each side its share (other trackers, 3 dB quieter in the centre); AUTO: the law of
// the tracker that made the module, as the player tells the device on binding it (FT2 until
// then).
enum { QVM_PAN_AUTO = 0, QVM_PAN_FT2 = 1, QVM_PAN_LINEAR = 2 };

// Settings of a device's quality. Separation: 0 (mono) to 200 percent, 100 the panning as
// the module gives it. Ramping: milliseconds over which gain and balance changes, note starts
// and stops are spread, 0 for none. Pan law: QVM_PAN_*. The exact quality uses none of them.
struct QVMQuality {
    int32_t quality;       // QVM_QUALITY_*
    int32_t interpolation; // QVM_INTERP_*
    int32_t separation;    // percent
    int32_t rampMs;
    int32_t panLaw; // QVM_PAN_*
};

// The high quality's defaults: linear interpolation, full separation, 5 ms ramps, the pan
// law of the module's tracker.
QVMQuality qvmDefaultQuality(int quality);

struct QVMDevice;
struct QVMVoice;

typedef void (*QVMTicker)(QVMDevice* device, void* data);

// Mixes up to frames frames of one voice into dest while the whole part of the position is
// short of bound (forward: below it, backward: above it); returns the frames mixed.
typedef int (*QVMMixFunc)(QVMDevice* device, QVMVoice* voice, int32_t* dest, int frames, int bound);

// Clips and converts count accumulated values into the output format.
typedef void (*QVMConvertFunc)(const int32_t* src, void* dst, int count);

struct QVMVoice {
    int64_t position;     // 32.32: whole part = next frame to play
    int64_t step;         // 32.32 frames per output frame
    int32_t frequency;    // Hz, as last set
    int32_t length;       // frames
    int32_t loopS;        // first frame of the loop
    int32_t loopE;        // frame after the loop
    const int16_t* data;  // borrowed
    int32_t playing;      // mixed only while set
    int32_t held;         // skipped by the render, position kept
    int32_t forward;      // 1 forward, 0 backward (ping-pong)
    int32_t flags;        // QVX_SAMPLE_*
    int32_t gain;         // 0..255 from the player
    int32_t balance;      // stored only: both sides get the same signal
    int32_t histRight[5]; // right filter history, [4] newest
    int32_t histLeft[5];  // left (or mono) filter history, [4] newest
    // High quality only.
    int32_t wrapped;  // has passed its loop point: left neighbours come from the loop's end
    int32_t rampLeft; // frames left in the ramp
    int32_t curL;     // side gains now, 16.16
    int32_t curR;
    int32_t stepL; // per frame while the ramp lasts
    int32_t stepR;
    int32_t targetL; // side gains the ramp goes to (whole)
    int32_t targetR;
    int32_t fading; // a ghost: plays out its ramp to silence, then stops
};

struct QVMRoutineSet {
    int32_t type;
    int32_t outFormat;
    int32_t outChannels;
    QVMMixFunc mixForward;
    QVMMixFunc mixBackward;
    QVMConvertFunc convertOut;
};

struct QVMDevice {
    int32_t outFormat;
    int32_t outChannels;
    int32_t outFreq;
    int32_t masterGain;
    QVMVoice voices[QVM_VOICES];
    int32_t* mixBuffer; // outFreq * outChannels sums: one second
    int32_t cbInterval;
    int32_t cbCountdown;
    void* cbData;
    QVMTicker cbFunction;
    QVMMixFunc mixForward;
    QVMMixFunc mixBackward;
    QVMConvertFunc convertOut;
    SDL_mutex* mutex;
    // High quality only (see QVMQuality).
    QVMQuality q;
    int32_t rampFrames;
    int64_t tickNum, tickDen, tickCarry; // a tick lasts tickNum / tickDen frames
    QVMVoice ghosts[QVM_VOICES];         // voices stopped or restarted, fading out
    int32_t modulePanLaw;                // QVM_PAN_FT2 or _LINEAR: the law AUTO stands for
    int64_t framesMixed; // output frames rendered since the device was made; a tick handler
                         // sees the frame its changes land on
};

// The exact quality.
QVMDevice* qvmInit(int outFormat, int outChannels, int outFreq, int routineType);
// Either quality; quality null means the exact one. Invalid settings are refused.
QVMDevice* qvmInitQuality(int outFormat, int outChannels, int outFreq, int routineType,
                          const QVMQuality* quality);
// Changes the interpolator, separation and ramp of a high-quality device at any time
// (VTERR_INVALID_ARGS for values out of range or an exact device).
int qvmSetInterpolation(QVMDevice* device, int interpolation);
int qvmSetStereoSeparation(QVMDevice* device, int percent);
int qvmSetRamping(QVMDevice* device, int ms);
int qvmSetPanLaw(QVMDevice* device, int law);
// The law QVM_PAN_AUTO stands for (QVM_PAN_FT2 or QVM_PAN_LINEAR), as the player sets it for
// its module; VTERR_INVALID_ARGS for other values or an exact device.
int qvmSetModulePanLaw(QVMDevice* device, int law);
// The law in effect now: the quality's, or the module's under QVM_PAN_AUTO.
int qvmPanLaw(QVMDevice* device);
int qvmShutdown(QVMDevice* device);
int qvmFrameBytes(QVMDevice* device);
int qvmSampleBits(QVMDevice* device);

// Renders frames output frames into out. Longer renders than the mix buffer are split.
void qvmMixFrames(QVMDevice* device, void* out, int frames);

int qvmAttachTicker(QVMDevice* device, QVMTicker function, void* data);
void qvmDetachTicker(QVMDevice* device);
int qvmSetTickRate(QVMDevice* device, int rate);
// Ticks at tempo BPM: the exact quality takes the whole rate tempo * 2 / 5 (qvmSetTickRate);
// the high quality makes each tick 2.5 * outFreq / tempo frames, the fraction carried to the
// next, so that the song's length is its true one. cbInterval holds the tick now running.
int qvmSetTickTempo(QVMDevice* device, int tempo);
// A tick handler called by its client outside a render (a song walk) moves the tick clock on
// as a render would; nothing for the exact quality.
void qvmTickDone(QVMDevice* device);

void qvmVoiceOn(QVMDevice* device, int voice);
void qvmVoiceOff(QVMDevice* device, int voice);
void qvmVoiceSample(QVMDevice* device, int voice, const int16_t* data, int length, int loopS,
                    int loopE, int flags);
void qvmVoiceSetRate(QVMDevice* device, int voice, int frequency);
int qvmVoiceRate(QVMDevice* device, int voice);
void qvmVoiceSetGain(QVMDevice* device, int voice, int gain);
int qvmVoiceGain(QVMDevice* device, int voice);
void qvmVoiceSeek(QVMDevice* device, int voice, int frame);
int qvmVoiceTell(QVMDevice* device, int voice);
void qvmVoiceSetBalance(QVMDevice* device, int voice, int balance);
int qvmVoiceBalance(QVMDevice* device, int voice);
void qvmVoiceHold(QVMDevice* device, int voice, int held);
void qvmVoiceWipe(QVMDevice* device, int voice);
void qvmSetMasterGain(QVMDevice* device, int gain);
int qvmMasterGain(QVMDevice* device);

#endif
