// qvxinfo FILE.xm: loads an XM module with the sound library's loader and prints what the
// model holds: header fields, the order list, patterns, instruments and samples. The
// loader's warnings and errors go to standard error through the library's report hooks.
// Exit status: 0 loaded, 1 the load failed, 2 wrong usage.
#include <cstdio>
#include <cstring>

#include "tools/consolemain.h"
#include "vantel/vantel.h"

static const char* envText(const QVXEnvelope* env, char* buf, size_t size) {
    if (!(env->flags & QVX_ENV_ENABLED)) return "off";
    snprintf(buf, size, "%i points%s%s", env->nPoints,
             (env->flags & QVX_ENV_SUSTAIN) ? ", sustain" : "",
             (env->flags & QVX_ENV_LOOP) ? ", loop" : "");
    return buf;
}

static void printHeader(const QVXModule* m) {
    printf("Name: \"%s\"\n", m->moduleName ? m->moduleName : "");
    printf("Tracker: \"%s\"\n", m->trackerName ? m->trackerName : "");
    printf("Version: 0x%04x\n", m->intVersion);
    printf("Channels: %i\n", m->nChannels);
    printf("Speed: %i\n", m->defSpeed);
    printf("Tempo: %i\n", m->defTempo);
    printf("Restart: %i\n", m->defRestartPos);
    printf("Flags: 0x%02x (%s periods)\n", m->defFlags,
           (m->defFlags & QVX_MF_AMIGA_PERIODS) ? "Amiga" : "linear");
}

static void printOrders(const QVXModule* m) {
    printf("Orders: %i\n", m->nOrders);
    for (int i = 0; i < m->nOrders; i++) {
        if (i % 16 == 0) printf("  %3i:", i);
        printf(" %3i", m->orderList[i]);
        if (i % 16 == 15 || i == m->nOrders - 1) printf("\n");
    }
}

static void printPatterns(const QVXModule* m) {
    printf("Patterns: %i\n", m->nPatterns);
    for (int j = 0; j < m->nPatterns; j++) {
        const QVXPattern* p = m->patterns[j];
        if (p)
            printf("  #%i: %i rows\n", j, p->nrows);
        else
            printf("  #%i: empty\n", j);
    }
}

static void printInstruments(const QVXModule* m) {
    printf("Instruments: %i\n", m->nExtInstruments);
    for (int n = 0; n < m->nExtInstruments; n++) {
        const QVXExtInstrument* inst = m->extInstruments[n];
        if (!inst) {
            printf("  #%i: no samples\n", n);
            continue;
        }
        char vol[64], pan[64];
        printf("  #%i \"%s\": %i samples, fade-out %i, volume envelope %s, panning envelope %s\n",
               n, inst->desc ? inst->desc : "", inst->nsamples, inst->fadeOut,
               envText(&inst->volumeEnv, vol, sizeof(vol)),
               envText(&inst->panningEnv, pan, sizeof(pan)));
        // The slots its notes play, in slot order.
        bool used[QVX_MAX_SAMPLES] = {false};
        for (int j = 0; j < QVX_MAX_NOTES; j++) {
            int s = inst->sNumForNotes[j];
            if (s >= 0 && s < QVX_MAX_SAMPLES) used[s] = true;
        }
        printf("    notes play samples:");
        for (int s = 0; s < QVX_MAX_SAMPLES; s++)
            if (used[s]) printf(" %i", s);
        printf("\n");
    }
}

static void printSamples(const QVXModule* m) {
    printf("Samples: %i\n", m->nSamples);
    for (int i = 0; i < m->nSamples; i++) {
        const QVXSample* s = m->samples[i];
        if (!s) {
            printf("  #%i: none\n", i);
            continue;
        }
        const char* loop = !(s->flags & QVX_SAMPLE_LOOP)      ? "none"
                           : (s->flags & QVX_SAMPLE_PINGPONG) ? "ping-pong"
                                                              : "forward";
        printf("  #%i \"%s\": %i frames, %s, loop %s %i-%i, volume %i, finetune %i, "
               "relative note %i, panning %i, flags 0x%x\n",
               i, s->desc ? s->desc : "", s->size,
               (s->flags & QVX_SAMPLE_16BIT) ? "16-bit" : "8-bit", loop, s->loopS, s->loopE,
               s->volume, s->finetune, s->relNote, s->panning, s->flags);
    }
}

int main(int argc, char** argv) {
    if (argc != 2 || !strcmp(argv[1], "-h") || !strcmp(argv[1], "--help")) {
        fprintf(argc == 2 ? stdout : stderr, "Usage: qvxinfo FILE.xm\n");
        return argc == 2 ? 0 : 2;
    }
    qvxInit();
    QVXModule* m = nullptr;
    int rc = qvxLoadXMFile(argv[1], &m);
    if (rc != VTERR_OK) {
        fprintf(stderr, "qvxinfo: could not load %s: %s (%i)\n", argv[1], vtErrorStr(rc), rc);
        qvxFreeModule(m);
        return 1;
    }
    printf("File: %s\n", argv[1]);
    printHeader(m);
    printOrders(m);
    printPatterns(m);
    printInstruments(m);
    printSamples(m);
    qvxFreeModule(m);
    return 0;
}
