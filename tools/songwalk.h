// The walk that decides where a song ends: the player's ticks run one after another and
// the walk stops when the song ends (the player stops itself) or loops back, that is when a
// newly read row's order, row, start-row carry and every channel's loop count were all seen
// before (order and row alone would cut pattern loops short). qvxrender runs it inside the
// mixer while rendering and on its own to know the length first; qvxinfo runs it alone.
#pragma once

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "vantel/vantel.h"

struct SongWatch {
    QVMDevice* dev = nullptr;
    QMPPlayer* player = nullptr;
    int64_t nextTick = 0;   // frame at which the next tick starts
    int64_t stopFrame = -1; // start of the tick that stopped the song
    bool looped = false;
    int loopOrder = 0, loopRow = 0;
    std::set<std::vector<int>> seen;
};

// The mixer's ticker: runs the player's tick and halts the player where the song stops.
inline void songWatchTicker(QVMDevice* dev, void* data) {
    SongWatch* w = (SongWatch*)data;
    if (w->stopFrame >= 0) return;
    QMPPlayer* p = w->player;
    const int64_t start = w->nextTick;
    const bool delayed = p->patternDelay > 0; // this tick may only repeat a row
    qmpTick(dev, p);
    w->nextTick = start + dev->cbInterval;
    if (!p->isPlaying) {
        w->stopFrame = start;
        qmpHalt(p);
        return;
    }
    if (p->tick != 0 || delayed) return;
    std::vector<int> key = {p->order, p->row, p->loopRowCarry};
    for (int c = 0; c < p->module->nChannels && c < QVX_MAX_CHANNELS; c++)
        key.push_back(p->channels[c].loopCount);
    if (w->seen.insert(key).second) return;
    w->stopFrame = start;
    w->looped = true;
    w->loopOrder = p->order;
    w->loopRow = p->row;
    qmpHalt(p);
}

struct SongLength {
    int64_t frames = 0;
    bool looped = false, ended = false; // neither: the limit came first
    int loopOrder = 0, loopRow = 0;
};

inline SongLength songLengthOf(const SongWatch& w, int64_t limitFrames) {
    SongLength len;
    const bool stopped = w.stopFrame >= 0 && w.stopFrame <= limitFrames;
    len.frames = stopped ? w.stopFrame : limitFrames;
    len.looped = stopped && w.looped;
    len.ended = stopped && !w.looped;
    len.loopOrder = w.loopOrder;
    len.loopRow = w.loopRow;
    return len;
}

// Walks a converted module from order `start` without mixing. Returns a VTERR_* code;
// rate and quality (null: the exact one) set the frames per tick as in such a render.
inline int walkSong(QVXModule* module, int start, int rate, int64_t limitFrames, SongLength* out,
                    const QVMQuality* quality = nullptr) {
    SongWatch w;
    int rc = VTERR_INIT_FAIL;
    if ((w.dev = qvmInitQuality(QVM_OUT_S16, 2, rate, QVM_ROUTINES_ANY, quality)) &&
        (w.player = qmpInit(w.dev))) {
        qmpBindModule(w.player, module);
        rc = qmpStartAtOrder(w.player, start);
        if (rc == VTERR_OK && w.dev->cbInterval <= 0) rc = VTERR_INVALID_DATA;
        while (rc == VTERR_OK && w.stopFrame < 0 && w.nextTick < limitFrames) {
            songWatchTicker(w.dev, &w);
            qvmTickDone(w.dev);
        }
        if (rc == VTERR_OK) *out = songLengthOf(w, limitFrames);
    }
    qmpShutdown(w.player);
    qvmShutdown(w.dev);
    return rc;
}

// The tools' names of the mixing qualities and interpolators; false for an unknown name.
inline bool parseQualityName(const char* text, int* out) {
    static const char* const names[] = {"exact", "hq"};
    for (int i = 0; i < 2; i++)
        if (text && strcmp(text, names[i]) == 0) return *out = i, true;
    return false;
}

inline bool parseInterpolationName(const char* text, int* out) {
    static const char* const names[] = {"none", "linear", "cubic", "sinc"};
    for (int i = 0; i < 4; i++)
        if (text && strcmp(text, names[i]) == 0) return *out = i, true;
    return false;
}

// The tools' names of the pan laws, in QVM_PAN_* order.
inline bool parsePanLawName(const char* text, int* out) {
    static const char* const names[] = {"auto", "ft2", "linear"};
    for (int i = 0; i < 3; i++)
        if (text && strcmp(text, names[i]) == 0) return *out = i, true;
    return false;
}

inline void printSongLength(FILE* out, const SongLength& len, int rate) {
    fprintf(out, "%.3f s (%lld frames at %i Hz), ", (double)len.frames / rate,
            (long long)len.frames, rate);
    if (len.looped)
        fprintf(out, "loops back to order %i row %i\n", len.loopOrder, len.loopRow);
    else if (len.ended)
        fprintf(out, "song ends\n");
    else
        fprintf(out, "time limit\n");
}
