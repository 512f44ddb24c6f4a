// XM loader. Reads the module header, the patterns, then the instruments with their sample
// headers and delta-coded sample data, through the stream layer.
//
// Invariants kept whatever the file holds:
// - every field that could not be read (end of data) holds 0, except inside packed pattern
//   data, where the end-of-data value -1 goes through the cell rules;
// - counts are checked against the model's tables before anything is stored: channels,
//   instruments, samples in total and per instrument, sample lengths and loops that must
//   fit an int, rows per pattern;
// - the header size and each pattern's header length are honoured (the order table holds
//   min(256, header size - 20) entries, patterns start at 60 + header size, packed data at
//   the pattern's start plus its header length); instrument header sizes only move forward
//   and never past the end of the data;
// - after a failure the module in the caller's slot is valid for qvxFreeModule.
#include "vantel/qloadxm.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include "vantel/qvx.h"
#include "vantel/qxm_int.h"
#include "vantel/vtmem.h"

static const char qvxSrcName[] = "vantel/qloadxm";

namespace {

struct XMHeader {
    char ident[17];
    char name[20];
    int marker;
    char tracker[20];
    int version;
    uint32_t headerSize;
    int songLength;
    int restart;
    int nChannels;
    int nPatterns;
    int nInstruments;
    int flags;
    int speed;
    int tempo;
    uint8_t orders[XM_MAX_ORDER_TABLE];
    int orderTableSize; // entries the header size leaves room for
};

} // namespace

// Reading helpers: a field the data cannot fill reads as 0.
static int readByte(VTResource* res) {
    int c = vtfGetc(res);
    return c < 0 ? 0 : c;
}

static int readWord(VTResource* res) {
    uint16_t v = 0;
    vtfReadLE16(res, &v);
    return v;
}

static uint32_t readDword(VTResource* res) {
    uint32_t v = 0;
    vtfReadLE32(res, &v);
    return v;
}

static void readField(VTResource* res, void* buf, size_t len) {
    memset(buf, 0, len);
    vtfReadStr(res, buf, len);
}

// Moves forward to target, never backwards and never past the end of the data. Seeks are
// split so that each offset fits the stream layer's 32-bit argument.
static void seekForwardTo(VTResource* res, uint64_t target) {
    uint64_t end = vtfSize(res);
    if (target > end) target = end;
    for (;;) {
        uint64_t pos = vtfTell(res);
        if (pos >= target) return;
        uint64_t step = target - pos;
        if (step > INT32_MAX) step = INT32_MAX;
        if (vtfSeek(res, (int32_t)step, SEEK_CUR) != 0) return;
    }
}

// ---- Module header ----

static void readHeaderFields(VTResource* res, XMHeader* h) {
    readField(res, h->ident, sizeof(h->ident));
    readField(res, h->name, sizeof(h->name));
    h->marker = readByte(res);
    readField(res, h->tracker, sizeof(h->tracker));
    h->version = readWord(res);
    h->headerSize = readDword(res);
    h->songLength = readWord(res);
    h->restart = readWord(res);
    h->nChannels = readWord(res);
    h->nPatterns = readWord(res);
    h->nInstruments = readWord(res);
    h->flags = readWord(res);
    h->speed = readWord(res);
    h->tempo = readWord(res);
    // The order table ends where the header size says: 256 entries in FT2's files, song
    // length entries in those of other trackers.
    uint32_t table = h->headerSize > 20 ? h->headerSize - 20 : 0;
    h->orderTableSize = table < XM_MAX_ORDER_TABLE ? (int)table : XM_MAX_ORDER_TABLE;
    memset(h->orders, 0, sizeof(h->orders));
    vtfReadStr(res, h->orders, (size_t)h->orderTableSize);
}

// Steps of the header check, in order; returns an error code or 0.
static int checkHeader(VTResource* res, XMHeader* h, uint32_t start) {
    if (memcmp(h->ident, "Extended Module: ", 17) != 0)
        XMFAIL(VTERR_NOT_SUPPORTED, "Not a FT2 Extended Module (XM), ident mismatch!\n");
    if (h->version != 0x0104)
        QVXWARNING(VTERR_NOT_SUPPORTED, VTERR_NOT_SUPPORTED,
                   "Unsupported version of XM format 0x%04x instead of expected 0x0104.\n",
                   h->version);
    if (h->marker != 0x1A)
        QVXWARNING(VTERR_INVALID_DATA, VTERR_INVALID_DATA,
                   "Possibly modified or corrupted XM [%x]\n", h->marker);
    if (h->headerSize < XM_MIN_HEADER_SIZE)
        XMFAIL(VTERR_INVALID_DATA, "Invalid header size %u (should be at least %i).\n",
               h->headerSize, XM_MIN_HEADER_SIZE);
    uint64_t patternsAt = (uint64_t)start + XM_HEADER_FIXED + h->headerSize;
    if (patternsAt > vtfSize(res))
        XMFAIL(VTERR_INVALID_DATA, "Header size %u puts the patterns past the end of the data.\n",
               h->headerSize);

    if (h->songLength > 255) {
        QVXWARNING(VTERR_INVALID_DATA, VTERR_INVALID_DATA,
                   "Number of orders %i > %i, possibly broken module.\n", h->songLength, 255);
        h->songLength = 255;
    }
    if (h->songLength > h->orderTableSize) {
        QVXWARNING(VTERR_INVALID_DATA, VTERR_INVALID_DATA,
                   "Number of orders %i > %i entries of the order table, possibly broken module.\n",
                   h->songLength, h->orderTableSize);
        h->songLength = h->orderTableSize;
    }
    if (h->songLength == 0)
        QVXWARNING(VTERR_INVALID_DATA, VTERR_INVALID_DATA, "Number of orders was zero.\n");
    if (h->nPatterns > 256) {
        QVXWARNING(VTERR_INVALID_DATA, VTERR_INVALID_DATA,
                   "Number of patterns %i > %i, possibly broken module.\n", h->nPatterns, 256);
        h->nPatterns = 256;
    }
    if (h->nPatterns == 0)
        QVXWARNING(VTERR_INVALID_DATA, VTERR_INVALID_DATA, "Number of patterns was zero.\n");
    if (h->nChannels < 1 || h->nChannels > 32)
        QVXWARNING(VTERR_INVALID_DATA, VTERR_INVALID_DATA,
                   "Number of channels was invalid, %i (should be 1 - %i).\n", h->nChannels, 32);
    if (h->nInstruments < 1 || h->nInstruments > 128)
        QVXWARNING(VTERR_INVALID_DATA, VTERR_INVALID_DATA,
                   "Number of instruments was invalid, %i (should be 1 - %i).\n", h->nInstruments,
                   128);
    // The counts above are kept after their warnings; these are what the model can hold.
    // No channels loads: only patterns without data can be held (the allocator refuses the
    // others), and the demo refuses to start such a song.
    if (h->nChannels > QVX_MAX_CHANNELS)
        XMFAIL(VTERR_INVALID_DATA, "Number of channels %i > %i, more than a module can hold.\n",
               h->nChannels, QVX_MAX_CHANNELS);
    if (h->nInstruments > QVX_MAX_EXTINSTRUMENTS)
        XMFAIL(VTERR_INVALID_DATA, "Number of instruments %i > %i, more than a module can hold.\n",
               h->nInstruments, QVX_MAX_EXTINSTRUMENTS);
    return VTERR_OK;
}

static int fillModule(QVXModule* m, const XMHeader* h) {
    m->moduleType = QVX_MOD_XM;
    m->intVersion = h->version;
    m->moduleName = qvxStrDupLimited(h->name, 0, 20);
    m->trackerName = qvxStrDupLimited(h->tracker, 0, 20);
    if (!m->moduleName || !m->trackerName)
        XMFAIL(VTERR_MALLOC, "Could not allocate memory for module structure.\n");
    m->defSpeed = h->speed;
    m->defTempo = h->tempo;
    m->nSamples = 0;
    m->nExtInstruments = h->nInstruments;
    m->nPatterns = h->nPatterns;
    m->nChannels = h->nChannels;
    m->nOrders = h->songLength;
    m->defRestartPos = h->restart;
    m->defFlags = QVX_MF_XM_TYPE | QVX_MF_FT2_REPLAY;
    if (!(h->flags & 1)) m->defFlags |= QVX_MF_AMIGA_PERIODS;
    return VTERR_OK;
}

// ---- Patterns ----

static int noteFromByte(int v) {
    if (v >= 1 && v <= 96) return v - 1;
    return v == 97 ? QVX_NOTE_KEYOFF : QVX_NOTE_NONE;
}

static int instrumentFromByte(int v) {
    return v >= 1 ? v - 1 : -1;
}

static int volumeFromByte(int v) {
    return v >= 16 ? v - 16 : -1;
}

static int unexpectedEnd(void) {
    XMFAIL(VTERR_OUT_OF_DATA, "Unexpected end of packed pattern data.\n");
}

// Unpacks `left` bytes of packed cells into the pattern, row by row. Data that end early
// leave the rest of the pattern empty; leftover bytes are reported but not skipped.
static int unpackPattern(VTResource* res, QVXPattern* pat, int left) {
    int nCells = pat->nrows * pat->nchannels;
    for (int i = 0; i < nCells; i++) {
        if (left <= 0) return VTERR_OK;
        QVXNote* c = &pat->data[i];
        int b = vtfGetc(res);
        if (b >= 0 && !(b & 0x80)) {
            // Whole cell: note, instrument, volume, effect, parameter.
            c->note = noteFromByte(b & 0x7f);
            if (left <= 1) return unexpectedEnd();
            c->instrument = instrumentFromByte(vtfGetc(res));
            if (left <= 2) return unexpectedEnd();
            c->volume = volumeFromByte(vtfGetc(res));
            if (left <= 3) return unexpectedEnd();
            c->effect = vtfGetc(res);
            if (left < 5) return unexpectedEnd();
            c->param = vtfGetc(res);
            left -= 5;
            if (c->effect == 0 && c->param == 0) c->effect = c->param = -1;
            continue;
        }
        // Flag byte; the end of the data reads as one with all five fields present.
        int flags = b < 0 ? 0x1f : b;
        left -= 1;
        if (flags & 0x01) {
            if (--left < 0) return unexpectedEnd();
            c->note = noteFromByte(vtfGetc(res));
        }
        if (flags & 0x02) {
            if (--left < 0) return unexpectedEnd();
            c->instrument = instrumentFromByte(vtfGetc(res));
        }
        if (flags & 0x04) {
            if (--left < 0) return unexpectedEnd();
            c->volume = volumeFromByte(vtfGetc(res));
        }
        if (flags & 0x08) {
            if (--left < 0) return unexpectedEnd();
            c->effect = vtfGetc(res);
            c->param = 0;
        }
        if (flags & 0x10) {
            if (--left < 0) return unexpectedEnd();
            c->param = vtfGetc(res);
            if (c->effect == -1 && c->param != 0) c->effect = 0;
        }
    }
    if (left > 0)
        QVXWARNING(VTERR_EXTRA_DATA, VTERR_EXTRA_DATA,
                   "Unparsed data after pattern (%i bytes), possibly broken file.\n", left);
    return VTERR_OK;
}

static int readPattern(VTResource* res, QVXModule* m, int j) {
    uint32_t p = vtfTell(res);
    uint32_t headerLength = readDword(res);
    int packing = readByte(res);
    int rows = readWord(res);
    int packedSize = readWord(res);
    if (packing != 0)
        XMFAIL(VTERR_INVALID_DATA, "Pattern #%i packing type unsupported (%i)\n", j, packing);
    if (rows == 0) XMFAIL(VTERR_INVALID_DATA, "Pattern #%i has %i rows, invalid data.\n", j, 0);
    if (rows > QVX_XM_MAX_ROWS)
        XMFAIL(VTERR_INVALID_DATA, "Pattern #%i has %i rows, more than %i.\n", j, rows,
               QVX_XM_MAX_ROWS);
    if (headerLength < XM_PATTERN_HEADER)
        XMFAIL(VTERR_INVALID_DATA,
               "Pattern #%i header length %u invalid (should be at least %i).\n", j, headerLength,
               XM_PATTERN_HEADER);
    uint64_t dataAt = (uint64_t)p + headerLength;
    if (dataAt > vtfSize(res))
        XMFAIL(VTERR_INVALID_DATA,
               "Pattern #%i header length %u points past the end of the data.\n", j, headerLength);
    // Packed data start after the whole header, however long the file says it is.
    seekForwardTo(res, dataAt);
    if (packedSize == 0) return VTERR_OK; // empty pattern: the slot stays null

    QVXPattern* pat = qvxAllocatePattern(rows, m->nChannels);
    if (!pat) XMFAIL(VTERR_MALLOC, "Could not allocate memory for pattern #%i\n", j);
    m->patterns[j] = pat;
    int rc = unpackPattern(res, pat, packedSize);
    if (rc != VTERR_OK) XMFAIL(rc, "Error in unpacking pattern #%i data\n", j);
    return VTERR_OK;
}

static void buildOrderList(QVXModule* m, const XMHeader* h) {
    // A failure here is reported by the allocator; the slot then stays null.
    m->patterns[QVX_EMPTY_PATTERN] = qvxAllocatePattern(64, m->nChannels);
    for (int i = 0; i < m->nOrders; i++) {
        int v = h->orders[i];
        m->orderList[i] = (v < m->nPatterns && m->patterns[v]) ? v : QVX_EMPTY_PATTERN;
    }
}

// ---- Envelopes ----

// Repairs counts that point past the envelope, reporting each repair when inst >= 0.
// Only an enabled envelope is checked.
static int repairEnvelope(XMEnvelopeFile* e, int inst, const char* name) {
    if (!(e->type & 1)) return VTERR_OK;
    if (e->nPoints > XM_ENV_FILE_POINTS) {
        if (inst >= 0)
            QVXWARNING(VTERR_INVALID_DATA, VTERR_INVALID_DATA,
                       "Inst#%i/%s-env: nPoints > MAX, possibly broken file.\n", inst, name);
        e->nPoints = XM_ENV_FILE_POINTS;
    }
    if ((e->type & 2) && e->sustain > e->nPoints) {
        if (inst >= 0)
            QVXWARNING(VTERR_INVALID_DATA, VTERR_INVALID_DATA,
                       "Inst#%i/%s-env: iSustain > nPoints (%i > %i), possibly broken file.\n",
                       inst, name, e->sustain, e->nPoints);
        e->sustain = e->nPoints;
    }
    if (e->type & 4) {
        if (e->loopE > e->nPoints) {
            if (inst >= 0)
                QVXWARNING(VTERR_INVALID_DATA, VTERR_INVALID_DATA,
                           "Inst#%i/%s-env: loopE > nPoints (%i > %i), possibly broken file.\n",
                           inst, name, e->loopE, e->nPoints);
            e->loopE = e->nPoints;
        }
        if (e->loopS > e->loopE) {
            if (inst >= 0)
                QVXWARNING(VTERR_INVALID_DATA, VTERR_INVALID_DATA,
                           "Inst#%i/%s-env: loopS > loopE (%i > %i), possibly broken file.\n", inst,
                           name, e->loopS, e->loopE);
            e->loopS = 0;
        }
    }
    return VTERR_OK;
}

// The one-tick shift: the first point is held one extra tick, so every later point and
// every index moves up by one.
static void shapeEnvelope(QVXEnvelope* env, const XMEnvelopeFile* e) {
    memset(env, 0, sizeof(*env));
    if (e->type & 1)
        env->flags = QVX_ENV_ENABLED | ((e->type & 2) ? QVX_ENV_SUSTAIN : 0) |
                     ((e->type & 4) ? QVX_ENV_LOOP : 0);
    env->points[0] = e->points[0];
    for (int k = 1; k <= XM_ENV_FILE_POINTS; k++) {
        env->points[k].frame = e->points[k - 1].frame + 1;
        env->points[k].value = e->points[k - 1].value;
    }
    env->nPoints = e->nPoints + 1;
    env->iSustain = e->sustain + 1;
    env->loopS = e->loopS + 1;
    env->loopE = e->loopE + 1;
}

void qvxEnvelopeFromXM(QVXEnvelope* env, int typeByte, const QVXEnvPoint* filePoints,
                       int nFilePoints, int sustain, int loopS, int loopE) {
    XMEnvelopeFile e = {typeByte, nFilePoints, sustain, loopS, loopE, {}};
    memcpy(e.points, filePoints, sizeof(e.points));
    repairEnvelope(&e, -1, nullptr);
    shapeEnvelope(env, &e);
}

// ---- Instruments and samples ----

namespace {

// The part of an instrument header that follows the sample count.
struct XMInstrumentRest {
    uint8_t noteSamples[XM_NOTES_IN_FILE];
    XMEnvelopeFile vol, pan;
    int vibratoType, vibratoSweep, vibratoDepth, vibratoRate;
    int fadeOut;
};

struct XMSampleHeader {
    uint32_t length, loopStart, loopLength;
    int volume, finetune, type, panning, relNote;
    char name[22];
};

} // namespace

static void readEnvPoints(VTResource* res, QVXEnvPoint* points) {
    for (int k = 0; k < XM_ENV_FILE_POINTS; k++) {
        points[k].frame = readWord(res);
        points[k].value = readWord(res);
    }
}

static void readInstrumentRest(VTResource* res, XMInstrumentRest* r) {
    readDword(res); // sample header size: sample headers are taken as 40 bytes
    readField(res, r->noteSamples, sizeof(r->noteSamples));
    readEnvPoints(res, r->vol.points);
    readEnvPoints(res, r->pan.points);
    r->vol.nPoints = readByte(res);
    r->pan.nPoints = readByte(res);
    r->vol.sustain = readByte(res);
    r->vol.loopS = readByte(res);
    r->vol.loopE = readByte(res);
    r->pan.sustain = readByte(res);
    r->pan.loopS = readByte(res);
    r->pan.loopE = readByte(res);
    r->vol.type = readByte(res);
    r->pan.type = readByte(res);
    r->vibratoType = readByte(res);
    r->vibratoSweep = readByte(res);
    r->vibratoDepth = readByte(res);
    r->vibratoRate = readByte(res);
    r->fadeOut = readWord(res);
    readWord(res); // reserved
}

static void readSampleHeader(VTResource* res, XMSampleHeader* sh) {
    sh->length = readDword(res);
    sh->loopStart = readDword(res);
    sh->loopLength = readDword(res);
    sh->volume = readByte(res);
    sh->finetune = (int8_t)readByte(res);
    sh->type = readByte(res);
    sh->panning = readByte(res);
    sh->relNote = (int8_t)readByte(res);
    readByte(res); // reserved
    readField(res, sh->name, sizeof(sh->name));
}

// Checks a sample header against the model before a slot is taken for it.
static int checkSampleFits(VTResource* res, const QVXModule* m, int n, int k,
                           const XMSampleHeader* sh) {
    if (m->nSamples >= QVX_MAX_SAMPLES)
        XMFAIL(VTERR_INVALID_DATA, "Samp #%i/%i: more than %i samples in the module.\n", n, k,
               QVX_MAX_SAMPLES);
    // No sample can be longer than all the data; this also bounds what is allocated.
    if (sh->length > vtfSize(res))
        XMFAIL(VTERR_INVALID_DATA, "Samp #%i/%i: length %u past the end of the data.\n", n, k,
               sh->length);
    int shift = (sh->type & 0x10) ? 1 : 0;
    uint64_t loopEnd = ((uint64_t)sh->loopStart + sh->loopLength) >> shift;
    if ((sh->length >> shift) > INT_MAX || (sh->loopStart >> shift) > INT_MAX || loopEnd > INT_MAX)
        XMFAIL(VTERR_INVALID_DATA, "Samp #%i/%i: loop start %u and length %u out of range.\n", n, k,
               sh->loopStart, sh->loopLength);
    return VTERR_OK;
}

// Makes the module's sample from its header (loop kind, 16-bit halving, loop checks) and
// allocates its zeroed data.
static int makeSample(QVXModule* m, int n, int k, const XMSampleHeader* sh) {
    QVXSample* s = qvxAllocateSample();
    if (!s) XMFAIL(VTERR_MALLOC, "Could not allocate sample #%i/%i [%i]\n", n, k, m->nSamples);
    m->samples[m->nSamples++] = s;
    int volume = sh->volume;
    if (volume > 64) {
        QVXWARNING(VTERR_INVALID_DATA, VTERR_INVALID_DATA, "Samp #%i/%i: volume > MAX\n", n, k);
        volume = 64;
    }
    s->volume = volume;
    s->relNote = sh->relNote;
    s->finetune = sh->finetune;
    s->panning = sh->panning;
    s->desc = qvxStrDupLimited(sh->name, 0, 22);
    if (!s->desc)
        XMFAIL(VTERR_MALLOC, "Could not allocate sample #%i/%i [%i]\n", n, k, m->nSamples - 1);

    switch (sh->type & 3) {
    case 1:
        s->flags = QVX_SAMPLE_LOOP;
        break;
    case 2:
        s->flags = QVX_SAMPLE_LOOP | QVX_SAMPLE_PINGPONG;
        break;
    case 3:
        QVXWARNING(VTERR_INVALID_DATA, VTERR_INVALID_DATA,
                   "Samp #%i/%i: Invalid sample type 0x%x\n", n, k, sh->type);
        break;
    default:
        break;
    }
    uint64_t loopEnd = (uint64_t)sh->loopStart + sh->loopLength;
    if (sh->type & 0x10) {
        s->flags |= QVX_SAMPLE_16BIT;
        s->size = (int)(sh->length / 2);
        s->loopS = (int)(sh->loopStart / 2);
        s->loopE = (int)(loopEnd / 2);
    } else {
        s->size = (int)sh->length;
        s->loopS = (int)sh->loopStart;
        s->loopE = (int)loopEnd;
    }
    // A ping-pong flag stays without its loop flag; it has no effect alone.
    if (sh->loopLength == 0) s->flags &= ~QVX_SAMPLE_LOOP;
    if (s->flags & QVX_SAMPLE_LOOP) {
        if (s->loopS >= s->size) {
            QVXWARNING(VTERR_INVALID_DATA, VTERR_INVALID_DATA,
                       "Samp #%i/%i: loopS >= size (%d >= %d)\n", n, k, s->loopS, s->size);
            s->flags &= ~QVX_SAMPLE_LOOP;
        }
        if (s->loopE > s->size) {
            QVXWARNING(VTERR_INVALID_DATA, VTERR_INVALID_DATA,
                       "Samp #%i/%i: loopE > size (%d > %d)\n", n, k, s->loopE, s->size);
            s->flags &= ~QVX_SAMPLE_LOOP;
        }
    }
    size_t width = (s->flags & QVX_SAMPLE_16BIT) ? 2 : 1;
    // One value more than none, so that a 16-bit sample of one byte still gets a buffer.
    s->data = vtCalloc(s->size > 0 ? (size_t)s->size : 1, width);
    if (!s->data) XMFAIL(VTERR_MALLOC, "Could not allocate sample data #%i/%i.\n", n, k);
    return VTERR_OK;
}

static int readSampleData(VTResource* res, QVXSample* s, int n, int k) {
    size_t count = (size_t)s->size;
    if (s->flags & QVX_SAMPLE_16BIT) {
        if (vtfRead(s->data, 2, count, res) != count)
            XMFAIL(VTERR_FREAD, "Error reading sampledata for instrument #%i/%i, %i words.\n", n, k,
                   s->size);
        qvxDecodeSample16((int16_t*)s->data, s->size, QVX_DECODE_DELTA);
    } else {
        if (vtfRead(s->data, 1, count, res) != count)
            XMFAIL(VTERR_FREAD, "Error reading sampledata for instrument #%i/%i, %i bytes.\n", n, k,
                   s->size);
        // Unsigned with 128 as the zero line.
        qvxDecodeSample8((uint8_t*)s->data, s->size, QVX_DECODE_DELTA | QVX_DECODE_SIGN);
    }
    return VTERR_OK;
}

// Envelopes, vibrato and the plain fields of a new instrument.
static int setInstrumentFields(QVXExtInstrument* inst, XMInstrumentRest* r, int n, int nsamples) {
    int rc = repairEnvelope(&r->vol, n, "vol");
    if (rc != VTERR_OK) return rc;
    shapeEnvelope(&inst->volumeEnv, &r->vol);
    rc = repairEnvelope(&r->pan, n, "pan");
    if (rc != VTERR_OK) return rc;
    shapeEnvelope(&inst->panningEnv, &r->pan);

    int vibratoType = r->vibratoType;
    if (vibratoType > 3) {
        QVXWARNING(VTERR_INVALID_DATA, VTERR_INVALID_DATA,
                   "Invalid extinstrument vibrato type %d for inst #%d\n", vibratoType, n);
        vibratoType = 0;
    }
    inst->vibratoType = vibratoType;
    inst->vibratoSweep = r->vibratoSweep;
    inst->vibratoDepth = r->vibratoDepth;
    inst->vibratoRate = r->vibratoRate;
    inst->fadeOut = r->fadeOut;
    inst->nsamples = nsamples;
    return VTERR_OK;
}

// Steps after the sample count of an instrument that has samples; any error here is
// followed by the instrument's own error report.
static int readInstrumentBody(VTResource* res, QVXModule* m, int n, uint64_t end, const char* name,
                              int nsamples) {
    if (nsamples > XM_LOCAL_SAMPLES)
        XMFAIL(VTERR_INVALID_DATA, "Inst#%i: %i samples > %i, more than an instrument can hold.\n",
               n, nsamples, XM_LOCAL_SAMPLES);
    QVXExtInstrument* inst = qvxAllocateExtInstrument();
    if (!inst) XMFAIL(VTERR_MALLOC, "Could not allocate extended instrument structure #%i\n", n);
    m->extInstruments[n] = inst;

    XMInstrumentRest r;
    readInstrumentRest(res, &r);
    seekForwardTo(res, end);
    inst->desc = qvxStrDupLimited(name, 0, 22);
    if (!inst->desc)
        XMFAIL(VTERR_MALLOC, "Could not allocate extended instrument structure #%i\n", n);
    int rc = setInstrumentFields(inst, &r, n, nsamples);
    if (rc != VTERR_OK) return rc;

    int localMap[XM_LOCAL_SAMPLES];
    for (int k = 0; k < XM_LOCAL_SAMPLES; k++) localMap[k] = -1;
    for (int k = 0; k < nsamples; k++) {
        XMSampleHeader sh;
        readSampleHeader(res, &sh);
        if (sh.length == 0) continue; // no slot; notes that name it play nothing
        rc = checkSampleFits(res, m, n, k, &sh);
        if (rc != VTERR_OK) return rc;
        localMap[k] = m->nSamples;
        rc = makeSample(m, n, k, &sh);
        if (rc != VTERR_OK) return rc;
    }
    for (int k = 0; k < nsamples; k++) {
        if (localMap[k] < 0 || !m->samples[localMap[k]]) continue;
        rc = readSampleData(res, m->samples[localMap[k]], n, k);
        if (rc != VTERR_OK) return rc;
    }
    for (int j = 0; j < XM_NOTES_IN_FILE; j++) {
        int s = r.noteSamples[j];
        if (s < nsamples) {
            inst->sNumForNotes[j] = localMap[s];
        } else {
            QVXWARNING(VTERR_INVALID_DATA, VTERR_INVALID_DATA,
                       "Ext.instrument #%d sNumForNotes[%d] out of range (%d).\n", n, j, s);
            inst->sNumForNotes[j] = -1;
        }
    }
    return VTERR_OK;
}

static int readInstrument(VTResource* res, QVXModule* m, int n) {
    uint64_t q = vtfTell(res);
    uint32_t headerSize = readDword(res);
    char name[22];
    readField(res, name, sizeof(name));
    readByte(res); // instrument type
    int nsamples = readWord(res);
    if (nsamples == 0) {
        seekForwardTo(res, q + headerSize); // an instrument without samples: slot stays null
        return VTERR_OK;
    }
    int rc = readInstrumentBody(res, m, n, q + headerSize, name, nsamples);
    if (rc != VTERR_OK) XMFAIL(rc, "Errors while reading instrument #%i\n", n);
    return VTERR_OK;
}

// ---- Entry points ----

int qvxLoadXM(VTResource* res, QVXModule** slot) {
    if (!slot) XMFAIL(VTERR_NULLPTR, "No module slot given.\n");
    *slot = nullptr;
    if (!res) XMFAIL(VTERR_NULLPTR, "No resource given.\n");
    uint32_t start = vtfTell(res);
    XMHeader h;
    readHeaderFields(res, &h);
    int rc = checkHeader(res, &h, start);
    if (rc != VTERR_OK) return rc;

    QVXModule* m = qvxAllocateModule();
    if (!m) XMFAIL(VTERR_MALLOC, "Could not allocate memory for module structure.\n");
    *slot = m;
    rc = fillModule(m, &h);
    if (rc != VTERR_OK) return rc;

    seekForwardTo(res, (uint64_t)start + XM_HEADER_FIXED + h.headerSize);
    for (int j = 0; j < m->nPatterns; j++) {
        rc = readPattern(res, m, j);
        if (rc != VTERR_OK) return rc;
    }
    buildOrderList(m, &h);
    for (int n = 0; n < m->nExtInstruments; n++) {
        rc = readInstrument(res, m, n);
        if (rc != VTERR_OK) return rc;
    }
    return VTERR_OK;
}

int qvxLoadXMFromMemory(const void* data, uint32_t size, QVXModule** slot) {
    VTResource res{};
    // The memory operations only read the bytes.
    res.data = (uint8_t*)const_cast<void*>(data);
    res.size = data ? size : 0;
    res.ops = &vtMemOps;
    return qvxLoadXM(&res, slot);
}

int qvxLoadXMFile(const char* path, QVXModule** slot) {
    if (!slot) XMFAIL(VTERR_NULLPTR, "No module slot given.\n");
    *slot = nullptr;
    if (!path) XMFAIL(VTERR_NULLPTR, "No file name given.\n");
    FILE* f = fopen(path, "rb");
    if (!f) XMFAIL(VTERR_FOPEN, "Could not open %s: %s\n", path, strerror(errno));
    uint8_t* data = nullptr;
    uint32_t size = 0;
    int e = vtFileReadAll(f, &data, &size);
    fclose(f);
    if (e) XMFAIL(VTERR_FREAD, "Could not read %s: %s\n", path, strerror(e));
    int rc = qvxLoadXMFromMemory(data, size, slot);
    vtFree(data);
    return rc;
}
