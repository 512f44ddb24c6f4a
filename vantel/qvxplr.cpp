// Player core and effects: order search, rows, cells, notes and instruments, periods
// (linear and Amiga), the volume column, the effects and E sub-commands, envelopes and
// fade-out, and the output stage that turns each channel's update flags into mixer calls.
//
// Within a tick all work goes into the channel records first; the output stage at the end
// makes the mixer calls. Vibrato, tremolo, tremor and arpeggio set the voice directly and
// leave period and volume as they are.
//
// Where the playback follows FastTracker 2 rather than the older rules of this player:
// an order entry naming a missing pattern plays 64 empty rows; B starts its target at row 0
// unless a later D in the row names another row (one break position for B, D and E6);
// the E60 start row is used once, and every pattern change clears it; envelope sustain
// holds at the sustain point itself, also where a loop jumps back onto it; a key-off
// without a volume envelope cuts the volume; a note without an instrument number keeps the
// channel's volume and panning; a fine slide with parameter 0 slides by its memory.
//
// Reads stay inside the module whatever its content: rows past a pattern's end go to row 0,
// cells of channels a pattern lacks are empty, empty sample slots are not triggered, and
// at most QVX_MAX_CHANNELS channels are played.
#include "vantel/qvxplr.h"

#include <cmath>
#include <cstring>

#include "vantel/qvx.h"
#include "vantel/vtmem.h"

static const char qvxSrcName[] = "vantel/qvxplr";

int32_t* qmpSineTable = nullptr;

const int16_t qmpAmigaPeriods[104] = {
    907, 900, 894, 887, 881, 875, 868, 862, 856, 850, 844, 838, 832, 826, 820, 814, 808, 802,
    796, 791, 785, 779, 774, 768, 762, 757, 752, 746, 741, 736, 730, 725, 720, 715, 709, 704,
    699, 694, 689, 684, 678, 675, 670, 665, 660, 655, 651, 646, 640, 636, 632, 628, 623, 619,
    614, 610, 604, 601, 597, 592, 588, 584, 580, 575, 570, 567, 563, 559, 555, 551, 547, 543,
    538, 535, 532, 528, 524, 520, 516, 513, 508, 505, 502, 498, 494, 491, 487, 484, 480, 477,
    474, 470, 467, 463, 460, 457, 453, 450, 447, 443, 440, 437, 434, 431};

namespace {

// Effect numbers: the position of the effect's character in "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ".
enum {
    FX_ARPEGGIO = 0,
    FX_PORTA_UP = 1,
    FX_PORTA_DOWN = 2,
    FX_TONE_PORTA = 3,
    FX_VIBRATO = 4,
    FX_TONE_PORTA_VOLSLIDE = 5,
    FX_VIBRATO_VOLSLIDE = 6,
    FX_TREMOLO = 7,
    FX_PANNING = 8,
    FX_OFFSET = 9,
    FX_VOLSLIDE = 10,  // A
    FX_JUMP = 11,      // B
    FX_VOLUME = 12,    // C
    FX_BREAK = 13,     // D
    FX_EXTENDED = 14,  // E
    FX_SPEED = 15,     // F
    FX_GLOBALVOL = 16, // G
    FX_KEYOFF = 20,    // K
    FX_ENVPOS = 21,    // L
    FX_PANSLIDE = 25,  // P
    FX_TREMOR = 29,    // T
    FX_XFINE = 33      // X
};

enum {
    EX_FINE_UP = 1,
    EX_FINE_DOWN = 2,
    EX_VIB_WAVE = 4,
    EX_LOOP = 6,
    EX_TREM_WAVE = 7,
    EX_PANNING = 8,
    EX_FINEVOL_UP = 10,
    EX_FINEVOL_DOWN = 11,
    EX_CUT = 12,
    EX_DELAY = 13,
    EX_PATTERN_DELAY = 14
};

const QVXNote kEmptyCell = {-1, -1, -1, -1, -1};
const int kEmptyRows = 64; // rows of the shared empty pattern when it is not in the module

struct Lock {
    SDL_mutex* mutex;
    explicit Lock(SDL_mutex* m) : mutex(m) { SDL_mutexP(mutex); }
    ~Lock() { SDL_mutexV(mutex); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
};

// The one lock order of the sound library: the device's mutex, then the player's (the
// render holds the device's while it ticks the player). Both are recursive.
void lockControl(QMPPlayer* p) {
    if (p->device) SDL_mutexP(p->device->mutex);
    SDL_mutexP(p->mutex);
}

void unlockControl(QMPPlayer* p) {
    SDL_mutexV(p->mutex);
    if (p->device) SDL_mutexV(p->device->mutex);
}

struct ControlLock {
    QMPPlayer* player;
    explicit ControlLock(QMPPlayer* p) : player(p) { lockControl(player); }
    ~ControlLock() { unlockControl(player); }
    ControlLock(const ControlLock&) = delete;
    ControlLock& operator=(const ControlLock&) = delete;
};

inline int clampInt(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

bool amigaPeriods(const QMPPlayer* p) {
    return (p->module->defFlags & QVX_MF_AMIGA_PERIODS) != 0;
}

// The high quality plays the panning effects; the exact one keeps the balance unused.
bool stereoPlay(const QMPPlayer* p) {
    return p->device && p->device->q.quality == QVM_QUALITY_HQ;
}

bool ft2Replay(const QMPPlayer* p) {
    return (p->module->defFlags & QVX_MF_FT2_REPLAY) != 0;
}

int channelCount(const QMPPlayer* p) {
    return p->module ? clampInt(p->module->nChannels, 0, QVX_MAX_CHANNELS) : 0;
}

int rowCount(const QVXPattern* pattern) {
    return pattern ? pattern->nrows : kEmptyRows;
}

const QVXNote& cellAt(const QMPPlayer* p, int row, int c) {
    const QVXPattern* pat = p->curPattern;
    if (!pat || row < 0 || row >= pat->nrows || c >= pat->nchannels) return kEmptyCell;
    return pat->data[row * pat->nchannels + c];
}

// Period of note n at finetune ft; 0 when the note has none (an Amiga note below the
// table's octaves).
int notePeriod(bool amiga, int n, int ft) {
    if (!amiga) {
        int period = (120 - n) * 64 - ft / 2;
        return period <= 0 ? 1 : period;
    }
    const int octave = n / 12;
    if (octave < 0 || octave > 30) return 0;
    const int k = n - 12 * octave;
    const int f16 = ft / 16;
    const int i1 = clampInt(8 * k + f16 + 8, 0, 103);
    const int i2 = clampInt(8 * k + f16 + 8 + (ft < 0 ? -1 : 1), 0, 103);
    const int w = (ft < 0 ? -ft : ft) % 16;
    return (((16 - w) * qmpAmigaPeriods[i1] + w * qmpAmigaPeriods[i2]) * 2) >> octave;
}

int periodFrequency(bool amiga, int period) {
    if (amiga) return (int)(14317456.0 / period);
    return (int)(8363.0 * pow(2.0, (4608 - period) / 768.0));
}

void setVoiceRate(QMPPlayer* p, int c, int period) {
    if (period > 0) qvmVoiceSetRate(p->device, c, periodFrequency(amigaPeriods(p), period));
}

// Voice volume 0..255 from fade-out, envelope and channel volume v.
int voiceGain(const QMPChannel* ch, int v) {
    return (int)((int64_t)ch->fadeOutVol * ch->volEnvValue * clampInt(v, 0, 64) / (1 << 20));
}

void setVolume(QMPChannel* ch, int v) {
    ch->volume = clampInt(v, 0, 64);
    ch->updateFlags |= QMP_UPD_VOLUME;
}

void periodSlide(QMPChannel* ch, int d) {
    ch->period += d;
    if (ch->period < 0) ch->period = 0;
    ch->updateFlags |= QMP_UPD_PERIOD;
}

void volumeSlide(QMPChannel* ch, int param) {
    const int x = (param >> 4) & 15, y = param & 15;
    if (y == 0) setVolume(ch, ch->volume + x);
    if (x == 0) setVolume(ch, ch->volume - y);
}

// A "memory" parameter: 0 keeps the remembered value, anything else replaces it.
int remember(int& memory, int value) {
    if (value != 0) memory = value;
    return memory;
}

// FT2 cuts a released note at once when its instrument has no volume envelope to fade.
void keyOff(QMPChannel* ch) {
    ch->keyOff = 1;
    if (!ch->extInstrument || !(ch->extInstrument->volumeEnv.flags & QVX_ENV_ENABLED)) {
        ch->volume = 0;
        ch->updateFlags |= QMP_UPD_VOLUME;
    }
}

bool cellHasNote(const QVXNote& cell) {
    return cell.note != QVX_NOTE_NONE && cell.note != QVX_NOTE_KEYOFF;
}

void tonePortaStart(QMPChannel* ch, const QVXNote& cell) {
    if (!cellHasNote(cell)) return;
    ch->updateFlags &= ~(QMP_UPD_TRIGGER | QMP_UPD_PERIOD | QMP_UPD_PANNING);
    ch->tonePortaTarget = ch->period;
    ch->period = ch->oldPeriod;
}

void tonePortaStep(QMPChannel* ch) {
    if (ch->tonePortaSpeed == 0) {
        ch->updateFlags |= QMP_UPD_PERIOD;
        return;
    }
    if (ch->period == ch->tonePortaTarget) return;
    if (ch->period < ch->tonePortaTarget) {
        ch->period += 4 * ch->tonePortaSpeed;
        if (ch->period < 0) ch->period = 0;
        if (ch->period > ch->tonePortaTarget) ch->period = ch->tonePortaTarget;
    } else {
        ch->period -= 4 * ch->tonePortaSpeed;
        if (ch->period < 0) ch->period = 0;
        if (ch->period < ch->tonePortaTarget) ch->period = ch->tonePortaTarget;
    }
    ch->updateFlags |= QMP_UPD_PERIOD;
}

// Oscillator offset at phase pos (0..255) for shapes 0..2; the vibrato's ramp and square
// swing eight times as far as its sine, the tremolo's shapes all swing about +-depth.
int oscillator(int shape, int pos, int depth, bool vibrato) {
    pos &= 255;
    switch (shape) {
    case 0:
        return depth * qmpSineTable[pos] / 2048;
    case 1:
        return depth * (pos - 128) / (vibrato ? 16 : 128);
    default:
        return depth * ((pos & 128) - 64) / (vibrato ? 8 : 64);
    }
}

void vibratoStep(QMPPlayer* p, int c) {
    QMPChannel* ch = &p->channels[c];
    if (ch->vibDepth == 0 || ch->vibSpeed == 0) return;
    const int shape = ch->vibWave & 3;
    if (shape == 3) return;
    setVoiceRate(p, c, ch->period + oscillator(shape, ch->vibPos, ch->vibDepth, true));
    ch->vibPos += ch->vibSpeed;
    if (ch->vibPos >= 256) ch->vibPos = 0;
}

void tremoloStep(QMPPlayer* p, int c) {
    QMPChannel* ch = &p->channels[c];
    if (ch->tremDepth == 0 || ch->tremSpeed == 0) return;
    const int shape = ch->tremWave & 3;
    if (shape == 3) return;
    const int v = ch->volume + oscillator(shape, ch->tremPos, ch->tremDepth, false);
    qvmVoiceSetGain(p->device, c, voiceGain(ch, v));
    ch->tremPos += ch->tremSpeed;
    if (ch->tremPos >= 256) ch->tremPos = 0;
}

void tremorStep(QMPPlayer* p, int c) {
    QMPChannel* ch = &p->channels[c];
    const int on = ((ch->tremorParam >> 4) & 15) + 1, off = (ch->tremorParam & 15) + 1;
    const int n = ch->tremorCount % (on + off);
    qvmVoiceSetGain(p->device, c, n < on ? voiceGain(ch, ch->volume) : 0);
    ch->tremorCount = n + 1;
}

// The arpeggio's phase is the tick number modulo 4: phases 0 and 3 play the base note.
void arpeggio(QMPPlayer* p, int c, int x, int y) {
    QMPChannel* ch = &p->channels[c];
    if (!ch->sample || ch->note < 0) return;
    const int phase = p->tick & 3;
    const int add = phase == 1 ? y : (phase == 2 ? x : 0);
    const int n = ch->note + add + ch->sample->relNote; // not clamped
    setVoiceRate(p, c, notePeriod(amigaPeriods(p), n, ch->sample->finetune));
}

void patternLoop(QMPPlayer* p, QMPChannel* ch, int y) {
    if (y == 0) {
        ch->loopRow = p->row;
        p->loopRowCarry = p->row;
        return;
    }
    if (ch->loopCount == 1) {
        ch->loopCount = 0;
        return;
    }
    if (ch->loopCount == 0) ch->loopCount = y + 1;
    ch->loopCount--;
    p->rowJumpPending = 1;
    p->breakRow = ch->loopRow;
}

void extendedTick0(QMPPlayer* p, QMPChannel* ch, int x, int y) {
    switch (x) {
    case EX_FINE_UP:
        periodSlide(ch, -4 * remember(ch->finePortaUpMem, y));
        break;
    case EX_FINE_DOWN:
        periodSlide(ch, 4 * remember(ch->finePortaDownMem, y));
        break;
    case EX_VIB_WAVE:
        ch->vibWave = y;
        break;
    case EX_LOOP:
        patternLoop(p, ch, y);
        break;
    case EX_TREM_WAVE:
        ch->tremWave = y;
        break;
    case EX_PANNING:
        if (stereoPlay(p)) break;
        ch->panning = 16 * y;
        ch->updateFlags |= QMP_UPD_PANNING;
        break;
    case EX_FINEVOL_UP:
        setVolume(ch, ch->volume + remember(ch->fineVolUpMem, y));
        break;
    case EX_FINEVOL_DOWN:
        setVolume(ch, ch->volume - remember(ch->fineVolDownMem, y));
        break;
    case EX_DELAY:
        if (y != 0) {
            ch->savedFlags = ch->updateFlags;
            ch->updateFlags = 0;
        }
        break;
    case EX_PATTERN_DELAY:
        p->patternDelay = y;
        break;
    default:
        break;
    }
}

void setTempo(QMPPlayer* p, int tempo) {
    Lock lock(p->mutex);
    p->tempo = tempo;
    qvmSetTickTempo(p->device, tempo);
}

void setPanning(QMPChannel* ch, int pan) {
    ch->panning = clampInt(pan, 0, 255);
    ch->updateFlags |= QMP_UPD_PANNING;
}

void effectTick0(QMPPlayer* p, int c, const QVXNote& cell) {
    QMPChannel* ch = &p->channels[c];
    const int param = cell.param < 0 ? 0 : cell.param;
    const int x = (param >> 4) & 15, y = param & 15;
    switch (cell.effect) {
    case FX_ARPEGGIO:
        arpeggio(p, c, x, y);
        break;
    case FX_PORTA_UP:
    case FX_PORTA_DOWN:
        if (param != 0) ch->portaParam = param;
        break;
    case FX_TONE_PORTA:
        if (param != 0) ch->tonePortaSpeed = param;
        tonePortaStart(ch, cell);
        break;
    case FX_VIBRATO:
        if (x != 0) ch->vibSpeed = x;
        if (y != 0) ch->vibDepth = y;
        if (!(ch->vibWave & 4)) ch->vibPos = 0;
        break;
    case FX_TONE_PORTA_VOLSLIDE:
    case FX_VIBRATO_VOLSLIDE:
    case FX_VOLSLIDE:
        if (param != 0) ch->volSlideParam = param;
        break;
    case FX_TREMOLO:
        if (x != 0) ch->tremSpeed = x;
        if (y != 0) ch->tremDepth = y;
        if (!(ch->tremWave & 4)) ch->tremPos = 0;
        break;
    case FX_OFFSET:
        // Only with a note triggered in this cell and not taken over by a tone portamento.
        if (ch->updateFlags & QMP_UPD_PERIOD) {
            ch->sampleOffset = param * 256;
            ch->updateFlags |= QMP_UPD_POSITION;
        }
        break;
    case FX_JUMP:
        // One break position, as in FT2: B names row 0 until a later D in the row says
        // otherwise.
        p->jumpOrder = param;
        p->orderJumpPending = 1;
        p->jumpSeen = 1;
        p->loopRowCarry = 0;
        p->breakRow = 0;
        p->rowJumpPending = 1;
        break;
    case FX_VOLUME:
        setVolume(ch, param);
        break;
    case FX_BREAK:
        p->breakRow = 10 * x + y;
        if (p->breakRow >= rowCount(p->curPattern)) p->breakRow = 0;
        p->rowJumpPending = 1;
        if (!p->breakSeen && !p->jumpSeen) {
            p->orderJumpPending = 1;
            p->jumpOrder = p->order + 1;
        }
        p->breakSeen = 1;
        break;
    case FX_EXTENDED:
        extendedTick0(p, ch, x, y);
        break;
    case FX_SPEED:
        if (param >= 1 && param <= 31)
            p->speed = param;
        else if (param >= 32)
            setTempo(p, param);
        break;
    case FX_GLOBALVOL:
        p->globalVolume = param; // not clamped
        ch->updateFlags |= QMP_UPD_GLOBALVOL;
        break;
    case FX_KEYOFF:
        keyOff(ch);
        break;
    case FX_PANNING:
        if (stereoPlay(p)) setPanning(ch, param);
        break;
    case FX_PANSLIDE:
        if (param != 0) ch->panSlideParam = param;
        break;
    case FX_ENVPOS:
        ch->volEnvPos = ch->panEnvPos = param;
        ch->volEnvActive = ch->panEnvActive = 1;
        break;
    case FX_TREMOR:
        if (param != 0) ch->tremorParam = param;
        break;
    case FX_XFINE:
        if (x == 1) {
            periodSlide(ch, -remember(ch->xfinePortaUpMem, y));
        } else if (x == 2) {
            periodSlide(ch, remember(ch->xfinePortaDownMem, y));
        }
        break;
    default:
        break;
    }
}

void effectOtherTick(QMPPlayer* p, int c, const QVXNote& cell) {
    QMPChannel* ch = &p->channels[c];
    const int param = cell.param < 0 ? 0 : cell.param;
    const int x = (param >> 4) & 15, y = param & 15;
    switch (cell.effect) {
    case FX_ARPEGGIO:
        arpeggio(p, c, x, y);
        break;
    case FX_PORTA_UP:
        if (ch->portaParam > 0) periodSlide(ch, -4 * ch->portaParam);
        break;
    case FX_PORTA_DOWN:
        if (ch->portaParam > 0) periodSlide(ch, 4 * ch->portaParam);
        break;
    case FX_TONE_PORTA:
        tonePortaStep(ch);
        break;
    case FX_VIBRATO:
        vibratoStep(p, c);
        break;
    case FX_TONE_PORTA_VOLSLIDE:
        tonePortaStep(ch);
        volumeSlide(ch, ch->volSlideParam);
        break;
    case FX_VIBRATO_VOLSLIDE:
        vibratoStep(p, c);
        volumeSlide(ch, ch->volSlideParam);
        break;
    case FX_TREMOLO:
        tremoloStep(p, c);
        break;
    case FX_VOLSLIDE:
        volumeSlide(ch, ch->volSlideParam);
        break;
    case FX_EXTENDED:
        if (x == EX_CUT && p->tick == y) setVolume(ch, 0);
        if (x == EX_DELAY && p->tick == y) ch->updateFlags = ch->savedFlags;
        break;
    case FX_TREMOR:
        tremorStep(p, c);
        break;
    case FX_PANSLIDE:
        // Right by x, or left by y when x is 0 (FT2).
        if (stereoPlay(p)) {
            const int px = (ch->panSlideParam >> 4) & 15, py = ch->panSlideParam & 15;
            setPanning(ch, ch->panning + (px != 0 ? px : -py));
        }
        break;
    default:
        break;
    }
}

// Volume column: hi is the command, lo its argument; hi above 14 (or no value) is nothing.
void volumeColumnTick0(QMPPlayer* p, QMPChannel* ch, const QVXNote& cell) {
    const int v = cell.volume, hi = (v >> 4) & 15, lo = v & 15;
    if (v < 0 || hi > 14) return;
    if (hi <= 4) {
        setVolume(ch, v);
    } else if (hi == 7) {
        setVolume(ch, ch->volume - lo);
    } else if (hi == 8) {
        setVolume(ch, ch->volume + lo);
    } else if (hi == 9) {
        ch->vibSpeed = lo;
    } else if (hi == 10) {
        if (lo != 0) ch->vibDepth = lo;
    } else if (hi == 11) {
        if (stereoPlay(p)) setPanning(ch, 16 * lo);
    } else if (hi == 14) {
        if (lo != 0) ch->tonePortaSpeed = lo; // not 16 * lo
        tonePortaStart(ch, cell);
    }
}

void volumeColumnOtherTick(QMPPlayer* p, int c, const QVXNote& cell) {
    QMPChannel* ch = &p->channels[c];
    const int v = cell.volume, hi = (v >> 4) & 15, lo = v & 15;
    if (v < 0 || hi > 14) return;
    if (hi == 5) {
        setVolume(ch, ch->volume - lo);
    } else if (hi == 6) {
        setVolume(ch, ch->volume + lo);
    } else if (hi == 10) {
        vibratoStep(p, c);
    } else if (hi == 12 || hi == 13) {
        if (stereoPlay(p)) setPanning(ch, ch->panning + (hi == 13 ? lo : -lo));
    } else if (hi == 14) {
        tonePortaStep(ch);
    }
}

void triggerNote(QMPPlayer* p, QMPChannel* ch, const QVXNote& cell) {
    const QVXModule* m = p->module;
    if (ch->instrumentNum < 0) return;
    const QVXExtInstrument* ins = m->extInstruments[ch->instrumentNum];
    if (!ins) return;
    ch->extInstrument = ins;
    const int s = ins->sNumForNotes[ch->note];
    if (s < 0 || s >= m->nSamples || s >= QVX_MAX_SAMPLES || !m->samples[s]) return;
    const QVXSample* smp = m->samples[s];
    ch->sampleNum = s;
    ch->sample = smp;
    // Only a cell that names an instrument resets volume and panning (FT2).
    if (cell.instrument != -1) {
        ch->volume = smp->volume;
        ch->panning = smp->panning;
    }
    ch->sampleOffset = 0;
    ch->oldPeriod = ch->period;
    ch->period =
        notePeriod(amigaPeriods(p), clampInt(ch->note + smp->relNote, 0, 119), smp->finetune);
    ch->updateFlags |=
        QMP_UPD_TRIGGER | QMP_UPD_PERIOD | QMP_UPD_POSITION | QMP_UPD_VOLUME | QMP_UPD_PANNING;
}

void processCell(QMPPlayer* p, int c, const QVXNote& cell) {
    QMPChannel* ch = &p->channels[c];
    const QVXModule* m = p->module;
    bool newNote = false;
    if (cell.note == QVX_NOTE_KEYOFF) {
        keyOff(ch);
    } else if (cell.note >= 0 && cell.note <= 96) {
        ch->note = cell.note;
        newNote = true;
    }
    if (cell.instrument != -1) {
        ch->volEnvPos = ch->panEnvPos = 0;
        ch->volEnvActive = ch->panEnvActive = 1;
        ch->keyOff = 0;
        ch->fadeOutVol = 65535;
        if (cell.instrument >= 0 && cell.instrument < m->nExtInstruments &&
            cell.instrument < QVX_MAX_EXTINSTRUMENTS)
            ch->instrumentNum = cell.instrument;
    }
    if (newNote) triggerNote(p, ch, cell);
    volumeColumnTick0(p, ch, cell);
    effectTick0(p, c, cell);
}

// Moves to the order entry at or after i (skipping skip entries); false at the song's end.
// An entry naming a missing pattern plays the shared empty pattern.
bool orderSearch(QMPPlayer* p, int i) {
    const QVXModule* m = p->module;
    p->order = -1;
    const int nOrders = clampInt(m->nOrders, 0, QVX_MAX_ORDERS);
    for (; i >= 0 && i < nOrders; i++) {
        int entry = m->orderList[i];
        if (entry == QVX_ORDER_SKIP) continue;
        if (entry < 0) return false;
        if (entry >= m->nPatterns || entry >= QVX_EMPTY_PATTERN || !m->patterns[entry])
            entry = QVX_EMPTY_PATTERN;
        p->pattern = entry;
        p->order = i;
        p->curPattern = m->patterns[entry];
        return true;
    }
    return false;
}

void stopIfNotFound(QMPPlayer* p, bool found) {
    if (found) return;
    Lock lock(p->mutex);
    if (p->isPlaying) {
        qvmDetachTicker(p->device);
        p->isPlaying = 0;
    }
}

// Starts a new row; false when the song ended on the way.
bool nextRow(QMPPlayer* p) {
    int row = p->rowJumpPending ? p->breakRow : p->row + 1;
    p->rowJumpPending = 0;
    if (row >= rowCount(p->curPattern)) {
        if (p->order == -1)
            p->isPlaying = 0; // the handler stays attached and returns at once from now on
        else
            stopIfNotFound(p, orderSearch(p, p->order + 1));
        // The E60 start row carries into one pattern only.
        row = ft2Replay(p) ? p->loopRowCarry : 0;
        p->loopRowCarry = 0;
        if (!p->isPlaying) return false;
    }
    p->row = row;
    if (p->orderJumpPending) {
        stopIfNotFound(p, orderSearch(p, p->jumpOrder));
        p->orderJumpPending = 0;
        p->loopRowCarry = 0;
        if (!p->isPlaying) return false;
    }
    // A break row or carried start row may lie past the end of the pattern now played.
    if (p->row >= rowCount(p->curPattern)) p->row = 0;
    const int nch = channelCount(p);
    for (int c = 0; c < nch; c++) processCell(p, c, cellAt(p, p->row, c));
    return true;
}

void continuingPass(QMPPlayer* p) {
    const int nch = channelCount(p);
    for (int c = 0; c < nch; c++) {
        const QVXNote& cell = cellAt(p, p->row, c);
        volumeColumnOtherTick(p, c, cell);
        effectOtherTick(p, c, cell);
    }
}

// One envelope tick. While the key is down the envelope holds at the sustain point's own
// frame and value (FT2), not one segment later.
void envelopeStep(const QVXEnvelope& env, int keyIsOff, int& pos, int& active, int& value) {
    const QVXEnvPoint* pts = env.points;
    const int n = clampInt(env.nPoints, 0, QVX_MAX_ENV_POINTS);
    const bool sustain = (env.flags & QVX_ENV_SUSTAIN) && env.iSustain >= 0 && env.iSustain < n;
    if (sustain && !keyIsOff && pos == pts[env.iSustain].frame) {
        value = pts[env.iSustain].value;
        return;
    }
    int i = -1;
    for (int k = 0; k + 1 < n; k++) {
        if (pts[k].frame <= pos && pos <= pts[k + 1].frame) {
            i = k;
            break;
        }
    }
    const bool loop = (env.flags & QVX_ENV_LOOP) && env.loopS >= 0 &&
                      env.loopS + 1 < QVX_MAX_ENV_POINTS && env.loopE >= 0 &&
                      env.loopE < QVX_MAX_ENV_POINTS;
    if (i < 0 && !loop) {
        active = 0;
        return;
    }
    if (loop && pos >= pts[env.loopE].frame) {
        i = env.loopS;
        pos = pts[i].frame;
        // A loop that jumps back onto the sustain point holds there while the key is down.
        if (sustain && !keyIsOff && pos == pts[env.iSustain].frame) {
            value = pts[env.iSustain].value;
            return;
        }
    }
    if (i >= 0) {
        const int64_t df = (int64_t)pts[i + 1].frame - pts[i].frame;
        const int64_t dv = (int64_t)pts[i + 1].value - pts[i].value;
        value = df > 0 ? (int)(pts[i].value + dv * (pos - pts[i].frame) / df) : pts[i].value;
    }
    pos++;
}

void envelopes(QMPChannel* ch) {
    const QVXExtInstrument* ins = ch->extInstrument;
    if (ins->volumeEnv.flags & QVX_ENV_ENABLED) {
        if (ch->keyOff && ch->fadeOutVol > 0 && ins->fadeOut > 0) {
            ch->fadeOutVol -= ins->fadeOut;
            if (ch->fadeOutVol < 0) ch->fadeOutVol = 0;
            ch->updateFlags |= QMP_UPD_VOLUME;
        }
        if (ch->volEnvActive) {
            envelopeStep(ins->volumeEnv, ch->keyOff, ch->volEnvPos, ch->volEnvActive,
                         ch->volEnvValue);
            ch->updateFlags |= QMP_UPD_VOLUME;
        }
    } else if (ch->volEnvValue != 64) {
        ch->volEnvValue = 64;
        ch->fadeOutVol = 65535;
        ch->updateFlags |= QMP_UPD_VOLUME;
    }
    if (ins->panningEnv.flags & QVX_ENV_ENABLED) {
        if (ch->panEnvActive) {
            envelopeStep(ins->panningEnv, ch->keyOff, ch->panEnvPos, ch->panEnvActive,
                         ch->panEnvValue);
            ch->updateFlags |= QMP_UPD_PANNING;
        }
    } else if (ch->panEnvValue != 0) {
        ch->panEnvValue = 0;
        ch->updateFlags |= QMP_UPD_PANNING;
    }
}

void outputStage(QMPPlayer* p) {
    QVMDevice* dev = p->device;
    const int nch = channelCount(p);
    for (int c = 0; c < nch; c++) {
        QMPChannel* ch = &p->channels[c];
        if (ch->extInstrument) envelopes(ch);
        const int flags = ch->updateFlags;
        if (flags == 0) continue;
        if (flags & QMP_UPD_TRIGGER) {
            const QVXSample* s = ch->sample;
            // Sample data is played as 16-bit; a module not converted for playing stays mute
            // rather than be read past its 8-bit data.
            if (s) {
                const int16_t* data =
                    (s->flags & QVX_SAMPLE_16BIT) ? (const int16_t*)s->data : nullptr;
                qvmVoiceSample(dev, c, data, s->size, s->loopS, s->loopE, s->flags);
            }
            qvmVoiceOn(dev, c);
        }
        if (flags & QMP_UPD_PERIOD) setVoiceRate(p, c, ch->period);
        if (flags & QMP_UPD_POSITION) qvmVoiceSeek(dev, c, ch->sampleOffset);
        if (flags & QMP_UPD_VOLUME) qvmVoiceSetGain(dev, c, voiceGain(ch, ch->volume));
        if (flags & QMP_UPD_PANNING) {
            const int pan = ch->panning;
            const int spread = 128 - (pan < 128 ? 128 - pan : pan - 128);
            // In stereo, a channel without a panning envelope sits at its own panning.
            const bool envelope =
                ch->extInstrument && (ch->extInstrument->panningEnv.flags & QVX_ENV_ENABLED);
            const int env = stereoPlay(p) && !envelope ? 32 : ch->panEnvValue;
            qvmVoiceSetBalance(dev, c, pan + (env - 32) * spread / 32);
        }
        if (flags & QMP_UPD_GLOBALVOL) qvmSetMasterGain(dev, p->globalVolume);
    }
}

void silenceVoices(QMPPlayer* p) {
    const int nch = channelCount(p);
    for (int c = 0; c < nch; c++) {
        qvmVoiceOff(p->device, c);
        qvmVoiceWipe(p->device, c);
    }
}

void rewind(QMPPlayer* p) {
    p->patternDelay = 0;
    p->rowJumpPending = 0;
    p->orderJumpPending = 0;
    p->tick = -1;
    p->row = 0;
    p->loopRowCarry = 0;
    for (QMPChannel& ch : p->channels) qmpResetChannel(&ch);
}

void halt(QMPPlayer* p) {
    if (!p->isPlaying) return;
    qvmDetachTicker(p->device);
    p->isPlaying = 0;
}

// Keeps the tick just played, overwriting the oldest when the ring is full.
void recordTick(QMPPlayer* p) {
    if (!p->history || !p->device) return;
    QMPTickRecord* r = &p->history[p->historyNext];
    r->frame = p->device->framesMixed - p->songStartFrame;
    r->order = (int16_t)p->order;
    r->row = (int16_t)p->row;
    r->tick = (int16_t)p->tick;
    const int nch = channelCount(p);
    r->nChannels = (int16_t)nch;
    for (int c = 0; c < nch; c++) {
        const QMPChannel& ch = p->channels[c];
        QMPTickChannel& out = r->channels[c];
        out.instrumentNum = (int16_t)ch.instrumentNum;
        out.sampleNum = (int16_t)ch.sampleNum;
        out.note = (int8_t)ch.note;
        out.started = (ch.updateFlags & QMP_UPD_TRIGGER) ? 1 : 0;
    }
    p->historyNext = (p->historyNext + 1) % QMP_HISTORY_TICKS;
    if (p->historyCount < QMP_HISTORY_TICKS) p->historyCount++;
}

// The kept tick i ticks back from the newest (0: the newest).
const QMPTickRecord* keptTick(const QMPPlayer* p, int back) {
    int slot = p->historyNext - 1 - back;
    if (slot < 0) slot += QMP_HISTORY_TICKS;
    return &p->history[slot];
}

// Index back from the newest of the last kept tick at or before frame; -1 for none. The
// frames grow with the slots, so a binary search finds it.
int tickIndexAt(const QMPPlayer* p, int64_t frame) {
    int lo = 0, hi = p->historyCount; // answer in [lo, hi), hi meaning none
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (keptTick(p, mid)->frame <= frame)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo < p->historyCount ? lo : -1;
}

// Sets the speed, tempo and tick rate of a start and attaches the tick handler; the mutex
// is released on every path.
int beginPlaying(QMPPlayer* p) {
    p->songStartFrame = p->device->framesMixed;
    p->historyCount = 0;
    p->historyNext = 0;
    p->speed = p->module->defSpeed;
    p->tempo = p->module->defTempo;
    // A tempo without a tick rate (below 3) would start a song that never ticks.
    int rc = qvmSetTickTempo(p->device, p->tempo);
    if (rc != VTERR_OK) {
        unlockControl(p);
        qvxErrorFunc(rc, qvxSrcName, __LINE__, "Could not start playing at tempo %i.\n", p->tempo);
        return rc;
    }
    rc = qvmAttachTicker(p->device, qmpTick, p);
    if (rc != VTERR_OK) {
        unlockControl(p);
        qvxErrorFunc(rc, qvxSrcName, __LINE__, "Could not initialize callback for player.\n");
        return rc;
    }
    p->isPlaying = 1;
    unlockControl(p);
    return VTERR_OK;
}

} // namespace

QMPPlayer* qmpInit(QVMDevice* device) {
    if (!qmpSineTable) {
        int32_t* table = (int32_t*)vtMalloc(256 * sizeof(int32_t));
        if (!table) {
            qvxErrorFunc(VTERR_MALLOC, qvxSrcName, __LINE__,
                         "Could not allocate memory for sinus table.\n");
            return nullptr;
        }
        // The angle is rounded to single precision first: entry 64 is 2047, not 2048.
        for (int i = 0; i < 256; i++) {
            float angle = (float)(2.0 * 3.14159265358979323846 * i / 256.0);
            table[i] = (int32_t)(2048.0 * sin((double)angle));
        }
        qmpSineTable = table;
    }
    QMPPlayer* p = (QMPPlayer*)vtMalloc0(sizeof(QMPPlayer));
    if (!p) {
        qvxErrorFunc(VTERR_MALLOC, qvxSrcName, __LINE__,
                     "Could not allocate memory for player structure.\n");
        return nullptr;
    }
    p->history = (QMPTickRecord*)vtMalloc0(QMP_HISTORY_TICKS * sizeof(QMPTickRecord));
    if (!p->history) {
        qvxErrorFunc(VTERR_MALLOC, qvxSrcName, __LINE__,
                     "Could not allocate memory for the tick history.\n");
        vtFree(p);
        return nullptr;
    }
    p->device = device;
    p->mutex = SDL_CreateMutex();
    return p;
}

int qmpShutdown(QMPPlayer* player) {
    if (!player) return VTERR_NULLPTR;
    lockControl(player);
    halt(player);
    // A song that ran to its end keeps its tick handler attached; a freed player must not.
    if (player->device && player->device->cbData == player) qvmDetachTicker(player->device);
    unlockControl(player);
    SDL_DestroyMutex(player->mutex);
    vtFree(player->history);
    memset(player, 0, sizeof(*player));
    vtFree(player);
    return VTERR_OK;
}

int qmpModulePanLaw(const QVXModule* module) {
    const char* t = module ? module->trackerName : nullptr;
    if (!t || !*t) return QVM_PAN_FT2;
    if (!strncmp(t, "FastTracker v2.00", 17) || !strncmp(t, "Fasttracker II clone", 20))
        return QVM_PAN_FT2;
    if (!strncmp(t, "MilkyTracker ", 13)) {
        // The versions before 0.90.87 left the version out, and panned linearly.
        for (const char* c = t + 13; *c; c++)
            if (*c != ' ') return QVM_PAN_FT2;
        return QVM_PAN_LINEAR;
    }
    if (!strncmp(t, "OpenMPT ", 8)) {
        // Version a.bb.cc.dd: FT2's law from 1.22.07.19 on.
        int v[4] = {0, 0, 0, 0};
        const char* c = t + 8;
        for (int i = 0; i < 4; i++) {
            for (int d = 0; d < 2 && *c >= '0' && *c <= '9'; d++, c++)
                v[i] = v[i] * 10 + (*c - '0');
            if (*c == '.') c++;
        }
        const long version = ((v[0] * 100L + v[1]) * 100 + v[2]) * 100 + v[3];
        return version >= 1220719 ? QVM_PAN_FT2 : QVM_PAN_LINEAR;
    }
    return QVM_PAN_LINEAR;
}

void qmpBindModule(QMPPlayer* player, const QVXModule* module) {
    ControlLock lock(player);
    halt(player);
    rewind(player);
    player->module = module;
    if (stereoPlay(player)) qvmSetModulePanLaw(player->device, qmpModulePanLaw(module));
}

int qmpStartAtOrder(QMPPlayer* player, int order) {
    lockControl(player);
    halt(player);
    silenceVoices(player);
    if (!player->module || order < 0 || order >= player->module->nOrders) {
        unlockControl(player);
        qvxErrorFunc(VTERR_INVALID_ARGS, qvxSrcName, __LINE__,
                     "Invalid playing startorder given.\n");
        return VTERR_INVALID_ARGS;
    }
    rewind(player);
    if (!orderSearch(player, order)) {
        unlockControl(player);
        qvxErrorFunc(VTERR_NOT_SUPPORTED, qvxSrcName, __LINE__,
                     "Could not start playing from given order #%i\n", order);
        return VTERR_NOT_SUPPORTED;
    }
    return beginPlaying(player);
}

int qmpStartPattern(QMPPlayer* player, int pattern) {
    lockControl(player);
    halt(player);
    silenceVoices(player);
    if (!player->module) {
        unlockControl(player);
        qvxErrorFunc(VTERR_INVALID_ARGS, qvxSrcName, __LINE__,
                     "Invalid playing startorder given.\n");
        return VTERR_INVALID_ARGS;
    }
    rewind(player);
    player->pattern = pattern;
    return beginPlaying(player);
}

void qmpHalt(QMPPlayer* player) {
    ControlLock lock(player);
    halt(player);
}

void qmpProceed(QMPPlayer* player) {
    ControlLock lock(player);
    if (player->isPlaying) return;
    // Halting cleared the device's tick interval: resume at the tempo's rate.
    qvmSetTickTempo(player->device, player->tempo);
    int rc = qvmAttachTicker(player->device, qmpTick, player);
    if (rc != VTERR_OK) {
        qvxErrorFunc(rc, qvxSrcName, __LINE__, "Could not initialize callback for player.\n");
        return;
    }
    player->isPlaying = 1;
}

void qmpSetBpm(QMPPlayer* player, int tempo) {
    ControlLock lock(player);
    setTempo(player, tempo);
}

void qmpSilence(QMPPlayer* player) {
    ControlLock lock(player);
    silenceVoices(player);
}

void qmpRewind(QMPPlayer* player) {
    ControlLock lock(player);
    rewind(player);
}

int qmpResetChannel(QMPChannel* channel) {
    memset(channel, 0, sizeof(*channel));
    channel->note = -1;
    channel->sampleNum = -1;
    channel->instrumentNum = -1;
    return VTERR_OK;
}

void qmpTick(QVMDevice* device, void* data) {
    (void)device;
    QMPPlayer* p = (QMPPlayer*)data;
    ControlLock lock(p);
    if (!p->isPlaying || !p->module) return;
    p->jumpSeen = p->breakSeen = 0;
    for (QMPChannel& ch : p->channels) ch.updateFlags = 0;
    if (p->tick < 0) {
        if (p->order != -1) stopIfNotFound(p, orderSearch(p, p->order));
        p->tick = p->speed;
        p->breakRow = 0;
        p->rowJumpPending = 1;
        if (!p->isPlaying) return;
    }
    p->tick++;
    if (p->tick < p->speed) {
        // FT2 runs no continuing effects on a row that a pattern delay repeats.
        if (!(ft2Replay(p) && p->patternDelay > 0)) continuingPass(p);
    } else {
        p->tick = 0;
        if (p->patternDelay > 0)
            p->patternDelay--;
        else if (!nextRow(p))
            return;
    }
    outputStage(p);
    recordTick(p);
}

int64_t qmpSongFrame(QMPPlayer* player) {
    ControlLock lock(player);
    return player->device ? player->device->framesMixed - player->songStartFrame : 0;
}

int qmpTickAt(QMPPlayer* player, int64_t frame, QMPTickRecord* record) {
    Lock lock(player->mutex);
    int i = tickIndexAt(player, frame);
    if (i < 0) return 0;
    const QMPTickRecord* r = keptTick(player, i);
    *record = *r;
    return 1;
}

int64_t qmpLastStart(QMPPlayer* player, int instrument, int firstChannel, int endChannel,
                     int64_t frame) {
    Lock lock(player->mutex);
    int i = tickIndexAt(player, frame);
    if (i < 0) return -1;
    for (; i < player->historyCount; i++) {
        const QMPTickRecord* r = keptTick(player, i);
        const int end = endChannel < r->nChannels ? endChannel : r->nChannels;
        for (int c = firstChannel < 0 ? 0 : firstChannel; c < end; c++)
            if (r->channels[c].started && r->channels[c].instrumentNum == instrument)
                return r->frame;
    }
    return -1;
}
