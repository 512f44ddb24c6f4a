// XM writer. First checks that the loader could have produced the module (see qsavexm.h),
// working out which sample slots each instrument owns; only then encodes the file into one
// buffer, so a refused module leaves no partial output.
//
// Encoding choices that keep save + load exact:
// - cells use a flag byte with only the fields present, or a whole 5-byte cell when all
//   five are present; an effect 0 with a nonzero parameter is stored as the parameter
//   alone (the loader gives it effect 0); every cell of a pattern is written, an empty one
//   as the flag byte 0x80 alone, since strict loaders refuse a pattern whose packed data
//   hold fewer than rows x channels cells;
// - an order entry QVX_EMPTY_PATTERN is written as a pattern slot without data, or as
//   nPatterns when every slot holds a pattern;
// - a 16-bit loop of no whole value is stored with a loop length of one byte.
#include "vantel/qsavexm.h"

#include <cstring>

#include "vantel/qloadxm.h"
#include "vantel/qvx.h"
#include "vantel/qxm_int.h"
#include "vantel/vtmem.h"

static const char qvxSrcName[] = "vantel/qsavexm";

namespace {

// Which sample slots each instrument owns: slots first .. first + count - 1.
struct SlotPlan {
    int first[QVX_MAX_EXTINSTRUMENTS];
    int count[QVX_MAX_EXTINSTRUMENTS];
};

struct ByteBuf {
    uint8_t* data;
    size_t size, cap;
    bool failed;
};

} // namespace

// ---- Output buffer ----

static void put(ByteBuf* b, const void* src, size_t n) {
    if (b->failed) return;
    if (b->size + n > b->cap) {
        size_t cap = b->cap ? b->cap : 4096;
        while (cap < b->size + n) cap *= 2;
        uint8_t* grown = (uint8_t*)vtRealloc(b->data, cap);
        if (!grown) {
            b->failed = true;
            return;
        }
        b->data = grown;
        b->cap = cap;
    }
    memcpy(b->data + b->size, src, n);
    b->size += n;
}

static void put8(ByteBuf* b, int v) {
    uint8_t x = (uint8_t)v;
    put(b, &x, 1);
}

static void put16(ByteBuf* b, int v) {
    uint8_t x[2] = {(uint8_t)v, (uint8_t)(v >> 8)};
    put(b, x, 2);
}

static void put32(ByteBuf* b, uint32_t v) {
    uint8_t x[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
    put(b, x, 4);
}

// A fixed-width text field, zero-padded.
static void putText(ByteBuf* b, const char* text, size_t width) {
    char field[32] = {0};
    if (text) memcpy(field, text, strnlen(text, width));
    put(b, field, width);
}

static void putZeros(ByteBuf* b, size_t n) {
    static const uint8_t zeros[32] = {0};
    while (n > 0) {
        size_t k = n < sizeof(zeros) ? n : sizeof(zeros);
        put(b, zeros, k);
        n -= k;
    }
}

// ---- Checks ----

static bool inRange(int v, int lo, int hi) {
    return v >= lo && v <= hi;
}

static bool textFits(const char* text, size_t width) {
    return !text || strnlen(text, width + 1) <= width;
}

static int checkHeader(const QVXModule* m) {
    if (m->moduleType != QVX_MOD_XM)
        XMFAIL(VTERR_INVALID_ARGS, "Module type %i is not XM.\n", m->moduleType);
    if (m->defFlags != (QVX_MF_XM_TYPE | QVX_MF_FT2_REPLAY) &&
        m->defFlags != (QVX_MF_XM_TYPE | QVX_MF_FT2_REPLAY | QVX_MF_AMIGA_PERIODS))
        XMFAIL(VTERR_INVALID_ARGS, "Module flags 0x%x cannot be saved as XM (0x18 or 0x19).\n",
               m->defFlags);
    if (!textFits(m->moduleName, 20) || !textFits(m->trackerName, 20))
        XMFAIL(VTERR_INVALID_ARGS, "Module or tracker name longer than 20 characters.\n");
    const struct {
        const char* what;
        int value, hi;
    } fields[] = {
        {"Version", m->intVersion, 0xffff},
        {"Speed", m->defSpeed, 0xffff},
        {"Tempo", m->defTempo, 0xffff},
        {"Restart position", m->defRestartPos, 0xffff},
        {"Number of channels", m->nChannels, QVX_MAX_CHANNELS},
        {"Number of orders", m->nOrders, 255},
        {"Number of patterns", m->nPatterns, QVX_MAX_PATTERNS},
        {"Number of instruments", m->nExtInstruments, QVX_MAX_EXTINSTRUMENTS},
        {"Number of samples", m->nSamples, QVX_MAX_SAMPLES},
    };
    for (const auto& f : fields)
        if (!inRange(f.value, 0, f.hi))
            XMFAIL(VTERR_INVALID_ARGS, "%s %i out of range for XM (0 - %i).\n", f.what, f.value,
                   f.hi);
    // Slots past the counts would be lost.
    for (int j = m->nPatterns; j < QVX_MAX_PATTERNS; j++)
        if (m->patterns[j]) XMFAIL(VTERR_INVALID_ARGS, "Pattern slot %i lies past nPatterns.\n", j);
    for (int i = m->nSamples; i < QVX_MAX_SAMPLES; i++)
        if (m->samples[i]) XMFAIL(VTERR_INVALID_ARGS, "Sample slot %i lies past nSamples.\n", i);
    for (int n = m->nExtInstruments; n < QVX_MAX_EXTINSTRUMENTS; n++)
        if (m->extInstruments[n])
            XMFAIL(VTERR_INVALID_ARGS, "Instrument slot %i lies past nExtInstruments.\n", n);
    return VTERR_OK;
}

// The byte that loads back as order entry QVX_EMPTY_PATTERN, or -1 when there is none.
static int emptyOrderByte(const QVXModule* m) {
    for (int j = 0; j < m->nPatterns; j++)
        if (!m->patterns[j]) return j;
    return m->nPatterns < QVX_MAX_PATTERNS ? m->nPatterns : -1;
}

static int checkOrders(const QVXModule* m) {
    for (int i = 0; i < QVX_MAX_ORDERS; i++) {
        int v = m->orderList[i];
        if (i >= m->nOrders) {
            if (v != QVX_NOTE_NONE)
                XMFAIL(VTERR_INVALID_ARGS, "Order %i past the song length is %i, not -1.\n", i, v);
        } else if (v == QVX_EMPTY_PATTERN) {
            if (emptyOrderByte(m) < 0)
                XMFAIL(VTERR_INVALID_ARGS,
                       "Order %i names the empty pattern, but all 256 patterns hold data.\n", i);
        } else if (!inRange(v, 0, m->nPatterns - 1) || !m->patterns[v]) {
            XMFAIL(VTERR_INVALID_ARGS, "Order %i names pattern %i, which XM cannot express.\n", i,
                   v);
        }
    }
    return VTERR_OK;
}

// Whether the loader can give back this cell.
static bool cellExpressible(const QVXNote* c) {
    if (!(c->note == QVX_NOTE_NONE || c->note == QVX_NOTE_KEYOFF || inRange(c->note, 0, 95)))
        return false;
    if (!inRange(c->instrument, -1, 254) || !inRange(c->volume, -1, 239)) return false;
    if (!inRange(c->effect, -1, 255) || !inRange(c->param, -1, 255)) return false;
    // A parameter byte alone gives effect 0 unless it is 0; an effect byte gives a parameter.
    if (c->effect >= 0 && c->param < 0) return false;
    if (c->effect < 0 && c->param > 0) return false;
    return true;
}

static bool cellEmpty(const QVXNote* c) {
    return c->note == -1 && c->instrument == -1 && c->volume == -1 && c->effect == -1 &&
           c->param == -1;
}

// Packs one cell; returns the bytes written into out (at most 6).
static int packCell(const QVXNote* c, uint8_t* out) {
    int note = c->note == QVX_NOTE_KEYOFF ? 97 : c->note + 1;
    bool effectByte = c->effect > 0 || (c->effect == 0 && c->param == 0);
    bool paramByte =
        c->param >= 0 && !(c->effect > 0 && c->param == 0) && !(c->effect == 0 && c->param == 0);
    if (c->note != -1 && c->instrument != -1 && c->volume != -1 && effectByte && paramByte) {
        out[0] = (uint8_t)note;
        out[1] = (uint8_t)(c->instrument + 1);
        out[2] = (uint8_t)(c->volume + 16);
        out[3] = (uint8_t)c->effect;
        out[4] = (uint8_t)c->param;
        return 5;
    }
    int n = 1;
    uint8_t flags = 0x80;
    if (c->note != -1) {
        flags |= 0x01;
        out[n++] = (uint8_t)note;
    }
    if (c->instrument != -1) {
        flags |= 0x02;
        out[n++] = (uint8_t)(c->instrument + 1);
    }
    if (c->volume != -1) {
        flags |= 0x04;
        out[n++] = (uint8_t)(c->volume + 16);
    }
    if (effectByte) {
        flags |= 0x08;
        out[n++] = (uint8_t)c->effect;
    }
    if (paramByte) {
        flags |= 0x10;
        out[n++] = (uint8_t)c->param;
    }
    out[0] = flags;
    return n;
}

// Packs the pattern into b (or only counts when b is null); returns the packed size.
static size_t packPattern(const QVXPattern* p, ByteBuf* b) {
    const int nCells = p->nrows * p->nchannels;
    size_t size = 0;
    for (int i = 0; i < nCells; i++) {
        uint8_t cell[6];
        int n = packCell(&p->data[i], cell);
        if (b) put(b, cell, (size_t)n);
        size += (size_t)n;
    }
    return size;
}

static int checkPatterns(const QVXModule* m) {
    for (int j = 0; j < m->nPatterns; j++) {
        const QVXPattern* p = m->patterns[j];
        if (!p) continue;
        if (!inRange(p->nrows, 1, QVX_XM_MAX_ROWS) || p->nchannels != m->nChannels || !p->data)
            XMFAIL(VTERR_INVALID_ARGS,
                   "Pattern #%i has %i rows of %i channels (XM: 1 - %i of %i).\n", j, p->nrows,
                   p->nchannels, QVX_XM_MAX_ROWS, m->nChannels);
        for (int i = 0; i < p->nrows * p->nchannels; i++)
            if (!cellExpressible(&p->data[i]))
                XMFAIL(VTERR_INVALID_ARGS,
                       "Pattern #%i row %i channel %i: cell cannot be expressed in XM.\n", j,
                       i / p->nchannels, i % p->nchannels);
        size_t packed = packPattern(p, nullptr);
        if (packed > XM_MAX_PACKED)
            XMFAIL(VTERR_INVALID_ARGS, "Pattern #%i packs to %u bytes, more than XM's %i.\n", j,
                   (unsigned)packed, XM_MAX_PACKED);
    }
    // The loader makes the shared empty pattern itself; anything else there would be lost.
    const QVXPattern* e = m->patterns[QVX_EMPTY_PATTERN];
    if (e) {
        bool ok = e->nrows == 64 && e->nchannels == m->nChannels && e->data;
        for (int i = 0; ok && i < e->nrows * e->nchannels; i++) ok = cellEmpty(&e->data[i]);
        if (!ok)
            XMFAIL(VTERR_INVALID_ARGS,
                   "The empty pattern slot holds something else than 64 empty rows.\n");
    }
    return VTERR_OK;
}

// The file form of an envelope, or false when a value does not fit its field.
static bool envelopeToFile(const QVXEnvelope* env, XMEnvelopeFile* f) {
    f->type = (env->flags & QVX_ENV_ENABLED) ? env->flags : 0;
    f->nPoints = env->nPoints - 1;
    f->sustain = env->iSustain - 1;
    f->loopS = env->loopS - 1;
    f->loopE = env->loopE - 1;
    if (!inRange(f->type, 0, 255) || !inRange(f->nPoints, 0, 255) || !inRange(f->sustain, 0, 255) ||
        !inRange(f->loopS, 0, 255) || !inRange(f->loopE, 0, 255))
        return false;
    for (int k = 0; k < XM_ENV_FILE_POINTS; k++) {
        f->points[k].frame = env->points[k + 1].frame - 1;
        f->points[k].value = env->points[k + 1].value;
        if (!inRange(f->points[k].frame, 0, 0xffff) || !inRange(f->points[k].value, 0, 0xffff))
            return false;
    }
    return true;
}

static bool sameEnvelope(const QVXEnvelope* a, const QVXEnvelope* b) {
    if (a->flags != b->flags || a->nPoints != b->nPoints || a->iSustain != b->iSustain ||
        a->loopS != b->loopS || a->loopE != b->loopE)
        return false;
    for (int k = 0; k < QVX_MAX_ENV_POINTS; k++)
        if (a->points[k].frame != b->points[k].frame || a->points[k].value != b->points[k].value)
            return false;
    return true;
}

// An envelope can be saved when loading its file form gives it back.
static bool envelopeExpressible(const QVXEnvelope* env) {
    XMEnvelopeFile f;
    if (!envelopeToFile(env, &f)) return false;
    QVXEnvelope back;
    qvxEnvelopeFromXM(&back, f.type, f.points, f.nPoints, f.sustain, f.loopS, f.loopE);
    return sameEnvelope(env, &back);
}

static int checkInstrument(const QVXExtInstrument* inst, int n) {
    if (!inRange(inst->nsamples, 1, XM_LOCAL_SAMPLES))
        XMFAIL(VTERR_INVALID_ARGS, "Instrument #%i declares %i samples (XM: 1 - %i).\n", n,
               inst->nsamples, XM_LOCAL_SAMPLES);
    if (!textFits(inst->desc, 22))
        XMFAIL(VTERR_INVALID_ARGS, "Instrument #%i name longer than 22 characters.\n", n);
    if (!inRange(inst->vibratoType, 0, 3) || !inRange(inst->vibratoSweep, 0, 255) ||
        !inRange(inst->vibratoDepth, 0, 255) || !inRange(inst->vibratoRate, 0, 255) ||
        !inRange(inst->fadeOut, 0, 0xffff))
        XMFAIL(VTERR_INVALID_ARGS, "Instrument #%i vibrato or fade-out out of range for XM.\n", n);
    if (!envelopeExpressible(&inst->volumeEnv))
        XMFAIL(VTERR_INVALID_ARGS,
               "Instrument #%i vol envelope is not in the loader's form (make it with "
               "qvxEnvelopeFromXM).\n",
               n);
    if (!envelopeExpressible(&inst->panningEnv))
        XMFAIL(VTERR_INVALID_ARGS,
               "Instrument #%i pan envelope is not in the loader's form (make it with "
               "qvxEnvelopeFromXM).\n",
               n);
    for (int j = XM_NOTES_IN_FILE; j < QVX_MAX_NOTES; j++)
        if (inst->sNumForNotes[j] != -1)
            XMFAIL(VTERR_INVALID_ARGS, "Instrument #%i note %i: XM maps only notes 0 - 95.\n", n,
                   j);
    return VTERR_OK;
}

// Lowest and highest slot the instrument's notes name, or lo > hi when none.
static void noteSlotRange(const QVXExtInstrument* inst, int* lo, int* hi) {
    *lo = QVX_MAX_SAMPLES;
    *hi = -1;
    for (int j = 0; j < XM_NOTES_IN_FILE; j++) {
        int s = inst->sNumForNotes[j];
        if (s == -1) continue;
        if (s < *lo) *lo = s;
        if (s > *hi) *hi = s;
    }
}

// Hands the slots out in instrument order: each instrument takes as many as it declares,
// but none that a later instrument's notes name. Every note must then name one of its own
// instrument's slots, and every slot must be handed out.
static int planSlots(const QVXModule* m, SlotPlan* plan) {
    int laterLo[QVX_MAX_EXTINSTRUMENTS + 1];
    laterLo[m->nExtInstruments] = m->nSamples;
    for (int n = m->nExtInstruments - 1; n >= 0; n--) {
        int lo = QVX_MAX_SAMPLES, hi = -1;
        if (m->extInstruments[n]) noteSlotRange(m->extInstruments[n], &lo, &hi);
        laterLo[n] = lo < laterLo[n + 1] ? lo : laterLo[n + 1];
    }
    int base = 0;
    for (int n = 0; n < m->nExtInstruments; n++) {
        const QVXExtInstrument* inst = m->extInstruments[n];
        plan->first[n] = base;
        plan->count[n] = 0;
        if (!inst) continue;
        int room = laterLo[n + 1] - base;
        int take = inst->nsamples < room ? inst->nsamples : room;
        if (take < 0) take = 0;
        for (int j = 0; j < XM_NOTES_IN_FILE; j++) {
            int s = inst->sNumForNotes[j];
            if (s != -1 && !inRange(s, base, base + take - 1))
                XMFAIL(
                    VTERR_INVALID_ARGS,
                    "Instrument #%i note %i names sample slot %i, which does not belong to it.\n",
                    n, j, s);
        }
        plan->count[n] = take;
        base += take;
    }
    if (base < m->nSamples)
        XMFAIL(VTERR_INVALID_ARGS, "Sample slot %i belongs to no instrument.\n", base);
    return VTERR_OK;
}

// The loop kind and the loop bytes of a sample as they must be written to read back as
// stored; false when no such values exist.
static bool sampleLoopForm(const QVXSample* s, int* kind, uint32_t* start, uint32_t* length) {
    bool wide = s->flags & QVX_SAMPLE_16BIT;
    uint32_t w = wide ? 2 : 1;
    if (s->loopS < 0 || s->loopE < s->loopS) return false;
    *start = (uint32_t)s->loopS * w;
    *length = (uint32_t)(s->loopE - s->loopS) * w;
    bool inside = s->loopS < s->size && s->loopE <= s->size;
    if (s->flags & QVX_SAMPLE_LOOP) {
        *kind = (s->flags & QVX_SAMPLE_PINGPONG) ? 2 : 1;
        // A 16-bit loop of no whole value keeps its flag only with an odd byte.
        if (*length == 0 && wide) *length = 1;
        return *length > 0 && inside;
    }
    if (s->flags & QVX_SAMPLE_PINGPONG) {
        *kind = 2; // the loop flag must then drop on loading
        return *length == 0 || !inside;
    }
    *kind = 0;
    return true;
}

static int checkSample(const QVXSample* s, int i) {
    if (!s)
        XMFAIL(VTERR_INVALID_ARGS, "Sample slot %i is empty; XM stores no slot without data.\n", i);
    bool wide = s->flags & QVX_SAMPLE_16BIT;
    if ((s->flags & ~(QVX_SAMPLE_LOOP | QVX_SAMPLE_PINGPONG | QVX_SAMPLE_16BIT)) != 0 ||
        s->size < (wide ? 0 : 1) || (s->size > 0 && !s->data))
        XMFAIL(VTERR_INVALID_ARGS, "Sample slot %i: flags 0x%x, size %i or data cannot be saved.\n",
               i, s->flags, s->size);
    if (!inRange(s->volume, 0, 64) || !inRange(s->finetune, -128, 127) ||
        !inRange(s->relNote, -128, 127) || !inRange(s->panning, 0, 255) || !textFits(s->desc, 22))
        XMFAIL(VTERR_INVALID_ARGS,
               "Sample slot %i: volume, finetune, note, panning or name out of range.\n", i);
    int kind;
    uint32_t start, length;
    if (!sampleLoopForm(s, &kind, &start, &length))
        XMFAIL(VTERR_INVALID_ARGS,
               "Sample slot %i: loop %i - %i (flags 0x%x) would not load back.\n", i, s->loopS,
               s->loopE, s->flags);
    return VTERR_OK;
}

static int checkModule(const QVXModule* m, SlotPlan* plan) {
    int rc = checkHeader(m);
    if (rc == VTERR_OK) rc = checkOrders(m);
    if (rc == VTERR_OK) rc = checkPatterns(m);
    for (int n = 0; rc == VTERR_OK && n < m->nExtInstruments; n++)
        if (m->extInstruments[n]) rc = checkInstrument(m->extInstruments[n], n);
    for (int i = 0; rc == VTERR_OK && i < m->nSamples; i++) rc = checkSample(m->samples[i], i);
    if (rc == VTERR_OK) rc = planSlots(m, plan);
    return rc;
}

// ---- Encoding ----

static void writeHeader(ByteBuf* b, const QVXModule* m) {
    put(b, "Extended Module: ", 17);
    putText(b, m->moduleName, 20);
    put8(b, 0x1A);
    putText(b, m->trackerName, 20);
    put16(b, m->intVersion);
    put32(b, XM_HEADER_SIZE);
    put16(b, m->nOrders);
    put16(b, m->defRestartPos);
    put16(b, m->nChannels);
    put16(b, m->nPatterns);
    put16(b, m->nExtInstruments);
    put16(b, (m->defFlags & QVX_MF_AMIGA_PERIODS) ? 0 : 1);
    put16(b, m->defSpeed);
    put16(b, m->defTempo);
    uint8_t orders[256] = {0};
    for (int i = 0; i < m->nOrders; i++) {
        int v = m->orderList[i];
        orders[i] = (uint8_t)(v == QVX_EMPTY_PATTERN ? emptyOrderByte(m) : v);
    }
    put(b, orders, sizeof(orders));
}

static void writePatterns(ByteBuf* b, const QVXModule* m) {
    for (int j = 0; j < m->nPatterns; j++) {
        const QVXPattern* p = m->patterns[j];
        put32(b, XM_PATTERN_HEADER);
        put8(b, 0);
        put16(b, p ? p->nrows : 64);
        put16(b, p ? (int)packPattern(p, nullptr) : 0);
        if (p) packPattern(p, b);
    }
}

static void writeEnvelopePoints(ByteBuf* b, const XMEnvelopeFile* f) {
    for (int k = 0; k < XM_ENV_FILE_POINTS; k++) {
        put16(b, f->points[k].frame);
        put16(b, f->points[k].value);
    }
}

static void writeSampleHeader(ByteBuf* b, const QVXSample* s) {
    int kind = 0;
    uint32_t start = 0, loopLength = 0;
    sampleLoopForm(s, &kind, &start, &loopLength);
    bool wide = s->flags & QVX_SAMPLE_16BIT;
    // A 16-bit sample of no whole value is one odd byte long.
    uint32_t length = wide ? (s->size > 0 ? (uint32_t)s->size * 2 : 1) : (uint32_t)s->size;
    put32(b, length);
    put32(b, start);
    put32(b, loopLength);
    put8(b, s->volume);
    put8(b, s->finetune);
    put8(b, kind | (wide ? 0x10 : 0));
    put8(b, s->panning);
    put8(b, s->relNote);
    put8(b, 0);
    putText(b, s->desc, 22);
}

// Delta coding; 8-bit data are unsigned with 128 as zero in the model, signed in the file.
static void writeSampleData(ByteBuf* b, const QVXSample* s) {
    if (s->flags & QVX_SAMPLE_16BIT) {
        const int16_t* d = (const int16_t*)s->data;
        uint16_t prev = 0;
        for (int i = 0; i < s->size; i++) {
            uint16_t v = (uint16_t)d[i];
            put16(b, (uint16_t)(v - prev));
            prev = v;
        }
    } else {
        const uint8_t* d = (const uint8_t*)s->data;
        uint8_t prev = 0;
        for (int i = 0; i < s->size; i++) {
            uint8_t v = (uint8_t)(d[i] ^ 0x80);
            put8(b, (uint8_t)(v - prev));
            prev = v;
        }
    }
}

static void writeInstrument(ByteBuf* b, const QVXModule* m, int n, const SlotPlan* plan) {
    const QVXExtInstrument* inst = m->extInstruments[n];
    if (!inst) {
        put32(b, XM_EMPTY_INSTRUMENT_HEADER);
        putZeros(b, 22 + 1 + 2);
        return;
    }
    int first = plan->first[n], count = plan->count[n];
    put32(b, XM_INSTRUMENT_HEADER);
    putText(b, inst->desc, 22);
    put8(b, 0);
    put16(b, inst->nsamples);
    put32(b, XM_SAMPLE_HEADER);
    // An unmapped note names a sample of length 0 when there is one, else a number past
    // the instrument's samples.
    int unmapped = count < inst->nsamples ? count : inst->nsamples;
    for (int j = 0; j < XM_NOTES_IN_FILE; j++) {
        int s = inst->sNumForNotes[j];
        put8(b, s == -1 ? unmapped : s - first);
    }
    XMEnvelopeFile vol, pan;
    envelopeToFile(&inst->volumeEnv, &vol);
    envelopeToFile(&inst->panningEnv, &pan);
    writeEnvelopePoints(b, &vol);
    writeEnvelopePoints(b, &pan);
    const int bytes[] = {
        vol.nPoints,       pan.nPoints,        vol.sustain,        vol.loopS,        vol.loopE,
        pan.sustain,       pan.loopS,          pan.loopE,          vol.type,         pan.type,
        inst->vibratoType, inst->vibratoSweep, inst->vibratoDepth, inst->vibratoRate};
    for (int v : bytes) put8(b, v);
    put16(b, inst->fadeOut);
    putZeros(b, 2 + (XM_INSTRUMENT_HEADER - 243));

    for (int k = 0; k < count; k++) writeSampleHeader(b, m->samples[first + k]);
    for (int k = count; k < inst->nsamples; k++) putZeros(b, XM_SAMPLE_HEADER);
    for (int k = 0; k < count; k++) writeSampleData(b, m->samples[first + k]);
}

// ---- Entry points ----

int qvxSaveXMToMemory(const QVXModule* module, uint8_t** data, uint32_t* size) {
    if (!data || !size) XMFAIL(VTERR_NULLPTR, "No output given for the XM file.\n");
    *data = nullptr;
    *size = 0;
    if (!module) XMFAIL(VTERR_NULLPTR, "No module given to save.\n");
    SlotPlan* plan = (SlotPlan*)vtMalloc(sizeof(SlotPlan));
    if (!plan) XMFAIL(VTERR_MALLOC, "Could not allocate memory for saving.\n");
    int rc = checkModule(module, plan);
    if (rc != VTERR_OK) {
        vtFree(plan);
        return rc;
    }
    ByteBuf b = {nullptr, 0, 0, false};
    writeHeader(&b, module);
    writePatterns(&b, module);
    for (int n = 0; n < module->nExtInstruments; n++) writeInstrument(&b, module, n, plan);
    vtFree(plan);
    if (b.failed || b.size > UINT32_MAX) {
        vtFree(b.data);
        XMFAIL(VTERR_MALLOC, "Could not allocate memory for the XM file.\n");
    }
    *data = b.data;
    *size = (uint32_t)b.size;
    return VTERR_OK;
}

int qvxSaveXM(const QVXModule* module, FILE* out) {
    if (!out) XMFAIL(VTERR_NULLPTR, "No file given to save the module to.\n");
    uint8_t* data;
    uint32_t size;
    int rc = qvxSaveXMToMemory(module, &data, &size);
    if (rc != VTERR_OK) return rc;
    bool ok = fwrite(data, 1, size, out) == size;
    vtFree(data);
    if (!ok) XMFAIL(VTERR_FWRITE, "Could not write the XM file.\n");
    return VTERR_OK;
}
