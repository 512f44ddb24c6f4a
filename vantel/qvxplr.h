// The module player: turns a QVXModule into mixer voice commands. Channel c drives mixer
// voice c. qmpTick is the mixer's tick handler: it advances tick, row and order, reads the
// cells at a row's start, runs the effects, envelopes and fade-out, and at the end of the
// tick makes the mixer calls that the channels' update flags ask for.
//
// Locking: one order everywhere, the device's mutex first and the player's second. The
// render holds the device's while it calls qmpTick; every operation but qmpInit and
// qmpResetChannel takes the device's, then the player's (both recursive), so the control
// operations may be called while the audio thread renders. Code that holds the player's
// mutex must not call into the mixer or the player's control operations; readers of
// channel state (the demo's flash overlay) take only `mutex`.
#ifndef VANTEL_QVXPLR_H
#define VANTEL_QVXPLR_H

#include <cstdint>

#include <SDL_mutex.h>

#include "vantel/qvxmix.h"
#include "vantel/qvxmod.h"

// QMPChannel::updateFlags: what the output stage sends to the voice at the end of a tick.
enum {
    QMP_UPD_TRIGGER = 0x01,  // assign the sample and start the voice
    QMP_UPD_PERIOD = 0x02,   // frequency from period
    QMP_UPD_POSITION = 0x04, // seek to sampleOffset
    QMP_UPD_VOLUME = 0x08,
    QMP_UPD_PANNING = 0x10,
    QMP_UPD_GLOBALVOL = 0x20 // master gain from globalVolume
};

struct QMPChannel {
    int loopRow, loopCount;
    int portaParam, tonePortaSpeed, tonePortaTarget;
    int vibPos, vibSpeed, vibDepth, vibWave;
    int tremPos, tremSpeed, tremDepth, tremWave;
    int tremorParam, tremorCount;
    int volSlideParam;
    int savedFlags;
    const QVXSample* sample;
    const QVXExtInstrument* extInstrument;
    int sampleNum;
    int instrumentNum; // last valid instrument column value (0-based), -1 for none
    int note;          // 0..96, -1 for none
    int period;        // linear: 64 per semitone; Amiga: Amiga period
    int oldPeriod;
    int sampleOffset;
    int volume;  // 0..64
    int panning; // 0..255, 128 centre
    int updateFlags;
    int fadeOutVol; // 0..65535
    int panEnvValue, volEnvValue;
    int panEnvPos, volEnvPos;
    int fineVolUpMem, fineVolDownMem;
    int xfinePortaUpMem, xfinePortaDownMem;
    int finePortaUpMem, finePortaDownMem;
    int panEnvActive, volEnvActive;
    int keyOff;
    int panSlideParam; // Pxy memory (high quality)
};

// One tick of the song as it comes out: the output frame it lands on, counted from the
// song's start, and what each channel holds after it. A program that plays through a
// buffered device looks up the tick in force at the frame being heard, which can be far
// behind the player's own state.
struct QMPTickChannel {
    int16_t instrumentNum; // as QMPChannel: -1 for none
    int16_t sampleNum;     // -1 for none
    int8_t note;           // -1 for none
    uint8_t started;       // this tick started the sample from its beginning
};

struct QMPTickRecord {
    int64_t frame; // output frames since the song started
    int16_t order, row, tick;
    int16_t nChannels;
    QMPTickChannel channels[QVX_MAX_CHANNELS];
};

// The ticks kept: 512 ticks are 10 s at the default tempo and 2 s at the highest, far longer
// than any device's buffering.
enum { QMP_HISTORY_TICKS = 512 };

struct QMPPlayer {
    int tempo; // tick rate is tempo * 2 / 5 (exact quality), tempo / 2.5 (high)
    int speed; // ticks per row
    int tick;  // -1 until the first tick after a start
    int order;
    int pattern;
    int row;
    int globalVolume;
    int isPlaying;
    int jumpOrder, breakRow;
    int orderJumpPending, rowJumpPending;
    int patternDelay;
    int loopRowCarry; // start row of the next pattern after a normal pattern end (E60)
    QMPChannel channels[QVX_MAX_CHANNELS];
    int jumpSeen, breakSeen;
    const QVXModule* module;      // borrowed
    const QVXPattern* curPattern; // borrowed; null plays as 64 empty rows
    QVMDevice* device;            // borrowed
    SDL_mutex* mutex;
    int64_t songStartFrame; // the device's framesMixed when the song started
    QMPTickRecord* history; // ring of the last QMP_HISTORY_TICKS ticks
    int historyCount;       // ticks kept
    int historyNext;        // slot of the next tick
};

// 256 entries of 2048 * sin(2 pi i / 256), built by the first qmpInit, shared, never freed.
extern int32_t* qmpSineTable;
// 13 rows of 8 finetune steps; entry 8 * k + 8 is semitone k at finetune 0.
extern const int16_t qmpAmigaPeriods[104];

QMPPlayer* qmpInit(QVMDevice* device);
int qmpShutdown(QMPPlayer* player);
// Binding tells a high-quality device the module's pan law (qmpModulePanLaw).
void qmpBindModule(QMPPlayer* player, const QVXModule* module);
// The pan law of the tracker that made the module, read from the tracker name as other
// players read it: QVM_PAN_FT2 for FastTracker 2, its clone, MilkyTracker from the versions
// that name themselves and OpenMPT from 1.22.07.19 (and for a module without a name, such
// as one built in memory); QVM_PAN_LINEAR for every other tracker.
int qmpModulePanLaw(const QVXModule* module);
int qmpStartAtOrder(QMPPlayer* player, int order);
int qmpStartPattern(QMPPlayer* player, int pattern);
void qmpHalt(QMPPlayer* player);
void qmpProceed(QMPPlayer* player);
void qmpSetBpm(QMPPlayer* player, int tempo);
void qmpSilence(QMPPlayer* player);
void qmpRewind(QMPPlayer* player);
int qmpResetChannel(QMPChannel* channel);
void qmpTick(QVMDevice* device, void* player);

// The tick history, read under the player's `mutex` only, like the channels: safe while
// the audio thread renders. Frames count output frames from the song's start.
//
// Output frames rendered since the song started (takes the device's mutex, then the
// player's, as the control operations do).
int64_t qmpSongFrame(QMPPlayer* player);
// The tick in force at frame: the last kept tick that lands at or before it. Returns 1 and
// fills record, or 0 when no kept tick lands at or before frame (before the first tick, or
// older than the history).
int qmpTickAt(QMPPlayer* player, int64_t frame, QMPTickRecord* record);
// The frame of the last kept tick at or before frame that started instrument (0-based) on
// one of the channels from firstChannel up to, not including, endChannel; -1 for none.
int64_t qmpLastStart(QMPPlayer* player, int instrument, int firstChannel, int endChannel,
                     int64_t frame);

#endif
