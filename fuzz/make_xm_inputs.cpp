// make_xm_inputs DIR: writes the starting inputs of fuzz_xm with the XM writer: small
// modules that reach every part of the loader (packed cells of every kind, the empty
// pattern, 8- and 16-bit samples with each loop kind, enabled envelopes, note maps over
// several samples, instruments without samples).
#include <cstdio>
#include <cstring>
#include <string>

#include "vantel/vantel.h"

static QVXModule* newModule(int nChannels) {
    return qvxNewXMModule("fuzz start", "make_xm_inputs", nChannels);
}

// Makes the sample a short wave, a ramp (8-bit unsigned or 16-bit signed), with a loop.
static QVXSample* ramp(QVXSample* s, int flags, int loopS, int loopE) {
    bool wide = s->flags & QVX_SAMPLE_16BIT;
    int size = s->size;
    s->volume = 48;
    s->flags |= flags;
    s->loopS = loopS;
    s->loopE = loopE;
    for (int i = 0; i < size; i++) {
        if (wide)
            ((int16_t*)s->data)[i] = (int16_t)(i * 4099 - 30000);
        else
            ((uint8_t*)s->data)[i] = (uint8_t)(i * 37);
    }
    return s;
}

static void addPattern(QVXModule* m, int rows, const QVXNote* cells, int nCells) {
    QVXPattern* p = qvxAddXMPattern(m, rows);
    for (int i = 0; i < nCells && i < rows * m->nChannels; i++) p->data[i] = cells[i];
}

static int save(QVXModule* m, const std::string& path) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return 1;
    int rc = qvxSaveXM(m, f);
    fclose(f);
    qvxFreeModule(m);
    if (rc != VTERR_OK) fprintf(stderr, "make_xm_inputs: %s: %s\n", path.c_str(), vtErrorStr(rc));
    return rc != VTERR_OK;
}

// Four channels, every kind of cell, the empty pattern in the order list, two instruments
// with samples around one without.
static QVXModule* song() {
    QVXModule* m = newModule(4);
    const QVXNote cells[] = {
        {48, 0, 64, 12, 32},   {QVX_NOTE_KEYOFF, -1, -1, -1, -1},
        {-1, -1, 10, 0, 5},    {-1, -1, -1, 0, 0},
        {60, 2, -1, 15, 3},    {-1, -1, -1, -1, 0},
        {95, 1, 239, 35, 255}, {0, -1, 80, 14, 0x61},
    };
    addPattern(m, 8, cells, 8);
    m->nPatterns++; // pattern 1 without data
    addPattern(m, 2, cells + 4, 4);
    const int orders[] = {0, 1, 2, 0};
    m->nOrders = 4;
    memcpy(m->orderList, orders, sizeof(orders));
    m->orderList[1] = QVX_EMPTY_PATTERN;
    m->defRestartPos = 1;

    m->nExtInstruments = 3;
    QVXExtInstrument* lead = m->extInstruments[0] = qvxNewXMInstrument("lead", 2);
    for (int j = 0; j < 96; j++) lead->sNumForNotes[j] = j < 48 ? 0 : 1;
    QVXEnvPoint vol[12] = {{0, 64}, {4, 40}, {10, 50}, {20, 0}};
    qvxEnvelopeFromXM(&lead->volumeEnv, 7, vol, 4, 1, 1, 3);
    QVXEnvPoint pan[12] = {{0, 32}, {8, 0}, {16, 64}};
    qvxEnvelopeFromXM(&lead->panningEnv, 5, pan, 3, 0, 0, 2);
    lead->vibratoType = 2;
    lead->vibratoDepth = 8;
    lead->vibratoRate = 4;
    lead->fadeOut = 512;
    QVXExtInstrument* bass = m->extInstruments[2] = qvxNewXMInstrument("bass", 1);
    for (int j = 0; j < 96; j++) bass->sNumForNotes[j] = 2;
    m->nSamples = 3;
    m->samples[0] = ramp(qvxNewXMSample("fwd8", 24, false), QVX_SAMPLE_LOOP, 4, 20);
    m->samples[1] =
        ramp(qvxNewXMSample("bidi16", 20, true), QVX_SAMPLE_LOOP | QVX_SAMPLE_PINGPONG, 2, 18);
    m->samples[2] = ramp(qvxNewXMSample("plain", 16, false), 0, 0, 0);
    m->samples[2]->finetune = -20;
    m->samples[2]->relNote = 12;
    return m;
}

// One instrument with sixteen samples over the notes and a spare sample of length 0.
static QVXModule* manySamples() {
    QVXModule* m = newModule(2);
    const QVXNote cells[] = {{12, 0, -1, -1, -1}, {70, 0, 40, -1, -1}};
    addPattern(m, 4, cells, 2);
    m->nOrders = 1;
    m->orderList[0] = 0;
    m->defFlags |= QVX_MF_AMIGA_PERIODS;
    m->nExtInstruments = 1;
    QVXExtInstrument* kit = m->extInstruments[0] = qvxNewXMInstrument("kit", 17);
    for (int j = 0; j < 96; j++) kit->sNumForNotes[j] = j < 80 ? j / 5 : -1;
    m->nSamples = 16;
    for (int i = 0; i < 16; i++)
        m->samples[i] = ramp(qvxNewXMSample("hit", 6 + i, i % 2 == 1), 0, 0, 0);
    return m;
}

// The smallest module that loads without a warning.
static QVXModule* minimal() {
    QVXModule* m = newModule(1);
    const QVXNote cell = {48, 0, -1, -1, -1};
    addPattern(m, 1, &cell, 1);
    m->nOrders = 1;
    m->orderList[0] = 0;
    ramp(qvxAddXMSampleInstrument(m, "i", "s", 4, false), QVX_SAMPLE_LOOP, 0, 4);
    return m;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "Usage: make_xm_inputs DIR\n");
        return 2;
    }
    qvxInit();
    std::string dir = argv[1];
    int failed = save(song(), dir + "/song.xm");
    failed |= save(manySamples(), dir + "/many-samples.xm");
    failed |= save(minimal(), dir + "/minimal.xm");
    return failed;
}
