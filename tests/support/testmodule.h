// Small modules built in memory for the player tests: patterns, cells, 16-bit samples and
// instruments that map every note to one sample.
#ifndef VT_TESTS_TESTMODULE_H
#define VT_TESTS_TESTMODULE_H

#include <cstring>
#include <initializer_list>
#include <vector>

#include "vantel/vantel.h"

// Effect number of an effect character ('0'..'9', 'A'..'Z').
inline int fx(char c) {
    // Digits give 0 to 9 and capital letters give 10 upward, so 'F' gives 15.
    return c <= '9' ? c - '0' : c - 'A' + 10;
}

// Owns the module and frees it in the destructor; copying is deleted so that it is freed only
// once.
struct TestModule {
    QVXModule* m;

    explicit TestModule(int nChannels, int speed = 6, int tempo = 125,
                        int flags = QVX_MF_XM_TYPE | QVX_MF_FT2_REPLAY) {
        m = qvxAllocateModule();
        m->moduleType = QVX_MOD_XM;
        m->nChannels = nChannels;
        m->defSpeed = speed;
        m->defTempo = tempo;
        m->defFlags = flags;
    }
    ~TestModule() { qvxFreeModule(m); }
    TestModule(const TestModule&) = delete;
    TestModule& operator=(const TestModule&) = delete;

    int pattern(int rows) {
        // Patterns are numbered from 0 in the order they are made; each one gets the channel count
        // the module has at that moment.
        int n = m->nPatterns++;
        m->patterns[n] = qvxAllocatePattern(rows, m->nChannels);
        return n;
    }
    void orders(std::initializer_list<int> list) {
        // Replaces the whole order list instead of appending to it.
        m->nOrders = 0;
        for (int o : list) m->orderList[m->nOrders++] = o;
    }
    QVXNote& cell(int pat, int row, int ch) {
        QVXPattern* p = m->patterns[pat];
        // Cells are stored row by row: in a 4-channel pattern, row 2 channel 1 is index 9.
        return p->data[row * p->nchannels + ch];
    }
    // Sets a cell; -1 leaves a field empty. note is 0..95 or QVX_NOTE_KEYOFF.
    void put(int pat, int row, int ch, int note, int ins = -1, int vol = -1, int effect = -1,
             int param = -1) {
        cell(pat, row, ch) = QVXNote{note, ins, vol, effect, param};
    }
    void effect(int pat, int row, int ch, char e, int param) {
        // Converts the effect character with fx, so 'F' is stored as 15.
        cell(pat, row, ch).effect = fx(e);
        cell(pat, row, ch).param = param;
    }
    int sample(const std::vector<int16_t>& data, int loopS = 0, int loopE = 0, int flags = 0,
               int volume = 64, int relNote = 0, int finetune = 0, int panning = 128) {
        int n = m->nSamples++;
        QVXSample* s = qvxAllocateSample();
        s->size = (int)data.size();
        s->loopS = loopS;
        s->loopE = loopE;
        // The 16-bit flag is always added, and size counts sample frames, not bytes.
        s->flags = flags | QVX_SAMPLE_16BIT;
        s->volume = volume;
        s->relNote = relNote;
        s->finetune = finetune;
        s->panning = panning;
        // The extra byte keeps the allocation size above zero for an empty sample.
        s->data = vtMalloc(data.size() * sizeof(int16_t) + 1);
        // The copy is skipped for empty data, whose data() may be null.
        if (!data.empty()) memcpy(s->data, data.data(), data.size() * sizeof(int16_t));
        m->samples[n] = s;
        return n;
    }
    // A new instrument that plays sample slot s for every note; returns it for envelopes.
    QVXExtInstrument* instrument(int s) {
        QVXExtInstrument* ins = qvxAllocateExtInstrument();
        // Every note slot points at sample s.
        for (int& k : ins->sNumForNotes) k = s;
        ins->nsamples = 1;
        m->extInstruments[m->nExtInstruments++] = ins;
        return ins;
    }
};

inline void setEnvelope(QVXEnvelope& env, int flags, std::initializer_list<QVXEnvPoint> points,
                        int iSustain = 0, int loopS = 0, int loopE = 0) {
    env.flags = flags;
    env.nPoints = 0;
    // Copies the points in order, and nPoints ends as their count.
    for (const QVXEnvPoint& p : points) env.points[env.nPoints++] = p;
    env.iSustain = iSustain;
    env.loopS = loopS;
    env.loopE = loopE;
}

#endif
