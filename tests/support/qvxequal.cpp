/*
 * Compares two loaded QVX modules field by field and returns text naming the first difference, or
 * an empty string when they match. A Diff gathers the result, and the helpers walk the patterns,
 * samples and instruments, each doing nothing once a difference is known. Pointers absent in both
 * modules count as equal, while absence in only one is itself a difference.
 */
#include "support/qvxequal.h"

#include <cstring>

namespace {

// Collects the first difference; later comparisons are skipped once one is found.
struct Diff {
    // Empty while no difference is known; the first message set is kept.
    std::string text;

    bool found() const { return !text.empty(); }

    // The label (at, field, optional index) is only built for a difference: the fuzz
    // target compares whole modules on every successful load.
    void num(const std::string& at, const char* field, long a, long b, int index = -1) {
        // Returns before building any string when the values are equal. For example, nrows 64
        // against 32 gives "pattern 3 nrows: 64 != 32".
        if (found() || a == b) return;
        text = at + " " + field;
        if (index >= 0) text += "[" + std::to_string(index) + "]";
        text += ": " + std::to_string(a) + " != " + std::to_string(b);
    }

    void str(const std::string& at, const char* field, const char* a, const char* b) {
        // Null strings compare as empty, so null and "" count as equal.
        const char* x = a ? a : "";
        const char* y = b ? b : "";
        if (!found() && strcmp(x, y) != 0)
            text = at + " " + field + ": \"" + x + "\" != \"" + y + "\"";
    }

    // Whether both are present; reports a difference when only one is.
    template <class T> bool both(const std::string& what, const T* a, const T* b) {
        // Returns true only when both exist and no difference is known yet, so callers may
        // dereference both and go on.
        if (!a && !b) return false;
        if (!a || !b) {
            if (!found()) text = what + ": present in only one module";
            return false;
        }
        return !found();
    }
};

void comparePattern(Diff& d, const std::string& at, const QVXPattern* a, const QVXPattern* b) {
    if (!d.both(at, a, b)) return;
    d.num(at, "nrows", a->nrows, b->nrows);
    d.num(at, "nchannels", a->nchannels, b->nchannels);
    // Stops before the cells when the sizes differ, since b is indexed by a's size.
    if (d.found()) return;
    // Walks all nrows*nchannels cells as one flat index, which is reported as the cell's index.
    for (int i = 0; i < a->nrows * a->nchannels && !d.found(); i++) {
        const QVXNote& x = a->data[i];
        const QVXNote& y = b->data[i];
        d.num(at, "cell.note", x.note, y.note, i);
        d.num(at, "cell.instrument", x.instrument, y.instrument, i);
        d.num(at, "cell.volume", x.volume, y.volume, i);
        d.num(at, "cell.effect", x.effect, y.effect, i);
        d.num(at, "cell.param", x.param, y.param, i);
    }
}

void compareSample(Diff& d, const std::string& at, const QVXSample* a, const QVXSample* b) {
    if (!d.both(at, a, b)) return;
    d.num(at, "size", a->size, b->size);
    d.num(at, "loopS", a->loopS, b->loopS);
    d.num(at, "loopE", a->loopE, b->loopE);
    d.num(at, "volume", a->volume, b->volume);
    d.num(at, "flags", a->flags, b->flags);
    d.num(at, "relNote", a->relNote, b->relNote);
    d.num(at, "finetune", a->finetune, b->finetune);
    d.num(at, "panning", a->panning, b->panning);
    d.str(at, "desc", a->desc, b->desc);
    // Data is compared only when every header field agrees and size is positive. The byte count
    // doubles for 16-bit samples, so 1000 frames give 2000 bytes.
    if (d.found() || a->size <= 0) return;
    size_t bytes = (size_t)a->size * ((a->flags & QVX_SAMPLE_16BIT) ? 2 : 1);
    if (!d.both(at + " data", a->data, b->data)) return;
    if (memcmp(a->data, b->data, bytes) != 0) d.text = at + " data differ";
}

void compareEnvelope(Diff& d, const std::string& at, const QVXEnvelope& a, const QVXEnvelope& b) {
    d.num(at, "flags", a.flags, b.flags);
    d.num(at, "nPoints", a.nPoints, b.nPoints);
    d.num(at, "iSustain", a.iSustain, b.iSustain);
    d.num(at, "loopS", a.loopS, b.loopS);
    d.num(at, "loopE", a.loopE, b.loopE);
    // All QVX_MAX_ENV_POINTS points are compared, not just the first nPoints, so unused points
    // must match too.
    for (int k = 0; k < QVX_MAX_ENV_POINTS; k++) {
        d.num(at, "points.frame", a.points[k].frame, b.points[k].frame, k);
        d.num(at, "points.value", a.points[k].value, b.points[k].value, k);
    }
}

void compareInstrument(Diff& d, const std::string& at, const QVXExtInstrument* a,
                       const QVXExtInstrument* b) {
    if (!d.both(at, a, b)) return;
    d.str(at, "desc", a->desc, b->desc);
    d.num(at, "nsamples", a->nsamples, b->nsamples);
    for (int j = 0; j < QVX_MAX_NOTES; j++)
        d.num(at, "sNumForNotes", a->sNumForNotes[j], b->sNumForNotes[j], j);
    // The envelope labels extend at, as in "instrument 2 volumeEnv".
    compareEnvelope(d, at + " volumeEnv", a->volumeEnv, b->volumeEnv);
    compareEnvelope(d, at + " panningEnv", a->panningEnv, b->panningEnv);
    d.num(at, "vibratoType", a->vibratoType, b->vibratoType);
    d.num(at, "vibratoSweep", a->vibratoSweep, b->vibratoSweep);
    d.num(at, "vibratoDepth", a->vibratoDepth, b->vibratoDepth);
    d.num(at, "vibratoRate", a->vibratoRate, b->vibratoRate);
    d.num(at, "fadeOut", a->fadeOut, b->fadeOut);
}

} // namespace

std::string qvxModuleDiff(const QVXModule* a, const QVXModule* b) {
    Diff d;
    // Two null modules give an empty result, and one null module gives the presence message.
    if (!d.both("module", a, b)) return d.found() ? d.text : std::string();
    d.num("module", "moduleType", a->moduleType, b->moduleType);
    d.str("module", "moduleName", a->moduleName, b->moduleName);
    d.str("module", "trackerName", a->trackerName, b->trackerName);
    d.num("module", "defSpeed", a->defSpeed, b->defSpeed);
    d.num("module", "defTempo", a->defTempo, b->defTempo);
    d.num("module", "defFlags", a->defFlags, b->defFlags);
    d.num("module", "defRestartPos", a->defRestartPos, b->defRestartPos);
    d.num("module", "intVersion", a->intVersion, b->intVersion);
    d.num("module", "nChannels", a->nChannels, b->nChannels);
    d.num("module", "nSamples", a->nSamples, b->nSamples);
    d.num("module", "nExtInstruments", a->nExtInstruments, b->nExtInstruments);
    d.num("module", "nPatterns", a->nPatterns, b->nPatterns);
    d.num("module", "nOrders", a->nOrders, b->nOrders);
    // The whole order array is compared, including entries beyond nOrders.
    for (int i = 0; i < QVX_MAX_ORDERS; i++)
        d.num("module", "orderList", a->orderList[i], b->orderList[i], i);
    // Every slot is visited, and once a difference is known each helper returns at once.
    for (int j = 0; j <= QVX_MAX_PATTERNS; j++)
        comparePattern(d, "pattern " + std::to_string(j), a->patterns[j], b->patterns[j]);
    for (int i = 0; i < QVX_MAX_SAMPLES; i++)
        compareSample(d, "sample " + std::to_string(i), a->samples[i], b->samples[i]);
    for (int n = 0; n < QVX_MAX_EXTINSTRUMENTS; n++)
        compareInstrument(d, "instrument " + std::to_string(n), a->extInstruments[n],
                          b->extInstruments[n]);
    // Empty text means the modules agree in every compared field.
    return d.text;
}
