// Module builder: the loader's defaults in one place, for every program that makes modules.
#include "vantel/qvxbuild.h"

#include <cstring>

#include "vantel/qloadxm.h"
#include "vantel/qxm_int.h"
#include "vantel/vtmem.h"

// Releases a sample built here, including one whose allocations partly failed, since each step
// tolerates a null pointer.
static void freeSample(QVXSample* s) {
    if (!s) return;
    vtFree(s->desc);
    vtFree(s->data);
    vtFree(s);
}

static void freeInstrument(QVXExtInstrument* inst) {
    if (!inst) return;
    vtFree(inst->desc);
    vtFree(inst);
}

QVXModule* qvxNewXMModule(const char* name, const char* tracker, int nChannels) {
    QVXModule* m = qvxAllocateModule();
    if (!m) return nullptr;
    m->moduleType = QVX_MOD_XM;
    m->moduleName = vtStrDup(name);
    m->trackerName = vtStrDup(tracker);
    m->defSpeed = 6;
    m->defTempo = 125;
    m->defFlags = QVX_MF_XM_TYPE | QVX_MF_FT2_REPLAY;
    m->intVersion = 0x0104;
    m->nChannels = nChannels;
    m->patterns[QVX_EMPTY_PATTERN] = qvxAllocatePattern(64, nChannels);
    // Any failed copy or pattern allocation hands the partly built module to qvxFreeModule, so the
    // caller gets either a complete module or null.
    if (!m->moduleName || !m->trackerName || !m->patterns[QVX_EMPTY_PATTERN]) {
        qvxFreeModule(m);
        return nullptr;
    }
    return m;
}

QVXExtInstrument* qvxNewXMInstrument(const char* name, int nsamples) {
    QVXExtInstrument* inst = qvxAllocateExtInstrument();
    if (!inst) return nullptr;
    inst->desc = vtStrDup(name);
    if (!inst->desc) {
        freeInstrument(inst);
        return nullptr;
    }
    inst->nsamples = nsamples;
    // A zeroed point array with type byte 0 yields disabled envelopes in the loader's shifted
    // form, which is the form the writer accepts.
    const QVXEnvPoint none[XM_ENV_FILE_POINTS] = {};
    qvxEnvelopeFromXM(&inst->volumeEnv, 0, none, 0, 0, 0, 0);
    qvxEnvelopeFromXM(&inst->panningEnv, 0, none, 0, 0, 0, 0);
    return inst;
}

QVXSample* qvxNewXMSample(const char* name, int size, bool wide) {
    QVXSample* s = qvxAllocateSample();
    if (!s) return nullptr;
    size_t n = size > 0 ? (size_t)size : 0;
    s->desc = vtStrDup(name);
    // One value more than none, so that an empty sample still has data.
    s->data = vtCalloc(n ? n : 1, wide ? 2 : 1);
    if (!s->desc || !s->data) {
        freeSample(s);
        return nullptr;
    }
    s->size = size;
    s->volume = 64;
    s->panning = 128;
    s->flags = wide ? QVX_SAMPLE_16BIT : 0;
    // Only 8-bit data needs filling, with 128 as its silent value; the 16-bit zero line is already
    // set by vtCalloc.
    if (!wide) memset(s->data, 128, n);
    return s;
}

QVXSample* qvxAddXMSampleInstrument(QVXModule* module, const char* instrument, const char* sample,
                                    int size, bool wide) {
    // The limits are checked before anything is allocated, so a full module is returned unchanged.
    if (!module || module->nSamples < 0 || module->nSamples >= QVX_MAX_SAMPLES ||
        module->nExtInstruments < 0 || module->nExtInstruments >= QVX_MAX_EXTINSTRUMENTS)
        return nullptr;
    QVXSample* s = qvxNewXMSample(sample, size, wide);
    QVXExtInstrument* inst = qvxNewXMInstrument(instrument, 1);
    if (!s || !inst) {
        freeSample(s);
        freeInstrument(inst);
        return nullptr;
    }
    // The new instrument maps every note to the module's next free slot. For example, with
    // nSamples 2, the sample lands in slot 2 and every note names slot 2.
    int slot = module->nSamples++;
    module->samples[slot] = s;
    for (int j = 0; j < XM_NOTES_IN_FILE; j++) inst->sNumForNotes[j] = slot;
    module->extInstruments[module->nExtInstruments++] = inst;
    return s;
}

QVXPattern* qvxAddXMPattern(QVXModule* module, int rows) {
    // Appended patterns stop below QVX_EMPTY_PATTERN, so they never overwrite that reserved slot.
    if (!module || module->nPatterns < 0 || module->nPatterns >= QVX_EMPTY_PATTERN) return nullptr;
    QVXPattern* p = qvxAllocatePattern(rows, module->nChannels);
    if (p) module->patterns[module->nPatterns++] = p;
    return p;
}
