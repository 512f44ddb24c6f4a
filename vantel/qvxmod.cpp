/*
 * Allocates, frees and prepares module records: patterns, samples and extended instruments, plus
 * in-place decoders for raw sample bytes. qvxFreeModule releases everything a module owns, and
 * qvxConvertModuleForPlaying widens 8-bit sample data to 16-bit before playback. The decoders undo
 * delta coding, flip signed/unsigned, read either byte order, and join split byte planes, all
 * writing back into the caller's buffer.
 */
#include "vantel/qvxmod.h"

#include <cstring>

#include "vantel/qvx.h"
#include "vantel/vtmem.h"
#include "vantel/vtstream.h"

static const char qvxSrcName[] = "vantel/qvxmod";

QVXModule* qvxAllocateModule(void) {
    QVXModule* module = (QVXModule*)vtMalloc0(sizeof(QVXModule));
    if (!module) return nullptr;
    // vtMalloc0 zeroes the record, but an order list must start with every entry QVX_NOTE_NONE,
    // not 0.
    for (int i = 0; i < QVX_MAX_ORDERS; i++) module->orderList[i] = QVX_NOTE_NONE;
    return module;
}

// Negative counts give 0 and counts above capacity give capacity, e.g. n = -3 gives 0.
static int clampCount(int n, int capacity) {
    return n < 0 ? 0 : (n > capacity ? capacity : n);
}

static void freePattern(QVXPattern** slot) {
    if (*slot) {
        vtFree((*slot)->data);
        vtFree(*slot);
        *slot = nullptr;
    }
}

int qvxFreeModule(QVXModule* module) {
    if (!module) return VTERR_NULLPTR;
    vtFree(module->moduleName);
    vtFree(module->trackerName);
    module->moduleName = module->trackerName = nullptr;
    // The counts are clamped so that a damaged record never sends us past the tables.
    int nPatterns = clampCount(module->nPatterns, QVX_MAX_PATTERNS);
    for (int i = 0; i < nPatterns; i++) freePattern(&module->patterns[i]);
    // The empty-pattern slot is freed whatever nPatterns holds.
    freePattern(&module->patterns[QVX_EMPTY_PATTERN]);
    int nSamples = clampCount(module->nSamples, QVX_MAX_SAMPLES);
    for (int i = 0; i < nSamples; i++) {
        QVXSample* s = module->samples[i];
        if (!s) continue;
        vtFree(s->desc);
        vtFree(s->data);
        vtFree(s);
        module->samples[i] = nullptr;
    }
    int nInstruments = clampCount(module->nExtInstruments, QVX_MAX_EXTINSTRUMENTS);
    for (int i = 0; i < nInstruments; i++) {
        QVXExtInstrument* inst = module->extInstruments[i];
        if (!inst) continue;
        vtFree(inst->desc);
        vtFree(inst);
        module->extInstruments[i] = nullptr;
    }
    memset(module, 0, sizeof(*module));
    vtFree(module);
    return VTERR_OK;
}

QVXPattern* qvxAllocatePattern(int nrows, int nchannels) {
    if (nrows < 1 || nchannels < 1)
        QVXERROR(VTERR_INVALID_ARGS, nullptr, "Invalid nrows=%i or nchannels=%i.\n", nrows,
                 nchannels);
    QVXPattern* pattern = (QVXPattern*)vtMalloc0(sizeof(QVXPattern));
    if (!pattern) QVXERROR(VTERR_MALLOC, nullptr, "Could not allocate pattern structure.\n");
    // The product is taken in size_t so that large nrows and nchannels do not overflow int.
    size_t cells = (size_t)nrows * (size_t)nchannels;
    pattern->data = (QVXNote*)vtMalloc(cells * sizeof(QVXNote));
    if (!pattern->data) {
        vtFree(pattern);
        QVXERROR(VTERR_MALLOC, nullptr,
                 "Could not allocate pattern data (nrows=%i, nchannels=%i).\n", nrows, nchannels);
    }
    // Every field of a new cell is -1.
    memset(pattern->data, 0xff, cells * sizeof(QVXNote));
    pattern->nrows = nrows;
    pattern->nchannels = nchannels;
    return pattern;
}

QVXSample* qvxAllocateSample(void) {
    return (QVXSample*)vtMalloc0(sizeof(QVXSample));
}

QVXExtInstrument* qvxAllocateExtInstrument(void) {
    QVXExtInstrument* inst = (QVXExtInstrument*)vtMalloc0(sizeof(QVXExtInstrument));
    if (!inst) return nullptr;
    for (int i = 0; i < QVX_MAX_NOTES; i++) inst->sNumForNotes[i] = -1;
    return inst;
}

// Each unsigned 8-bit sample becomes (byte - 128) * 256: 0 gives -32768, 128 gives 0, 255 gives
// 32512. Samples already flagged 16-bit are skipped, so a second call changes nothing. On
// allocation failure the samples before it stay converted and the rest do not.
int qvxConvertModuleForPlaying(QVXModule* module) {
    if (!module) return VTERR_NULLPTR;
    int nSamples = clampCount(module->nSamples, QVX_MAX_SAMPLES);
    for (int i = 0; i < nSamples; i++) {
        QVXSample* s = module->samples[i];
        if (!s || !s->data || (s->flags & QVX_SAMPLE_16BIT)) continue;
        size_t n = s->size > 0 ? (size_t)s->size : 0;
        // A zero-size sample still gets a one-element buffer so that data stays non-null.
        int16_t* wide = (int16_t*)vtMalloc((n ? n : 1) * sizeof(int16_t));
        if (!wide) return VTERR_MALLOC;
        const uint8_t* narrow = (const uint8_t*)s->data;
        for (size_t k = 0; k < n; k++) wide[k] = (int16_t)((narrow[k] - 128) * 256);
        s->flags |= QVX_SAMPLE_16BIT;
        vtFree(s->data);
        s->data = wide;
    }
    return VTERR_OK;
}

// Scans at most maxLen characters up to the terminator, then copies up to the first stop
// character. With text "ab:c", stop ':' and maxLen 3 the result is "ab". A maxLen of 0 or less
// gives an empty string.
char* qvxStrDupLimited(const char* text, char stop, int maxLen) {
    size_t n = 0;
    if (maxLen > 0)
        while (n < (size_t)maxLen && text[n]) n++;
    char* copy = (char*)vtMalloc(n + 1);
    if (!copy) return nullptr;
    size_t k = 0;
    while (k < n && text[k] != stop) {
        copy[k] = text[k];
        k++;
    }
    copy[k] = 0;
    return copy;
}

// The running sum wraps at 256: delta bytes 10, 250 decode to 10, 4. The sign bit is flipped after
// the sum, and the function always returns 1.
int qvxDecodeSample8(uint8_t* buf, int n, int flags) {
    uint8_t sum = 0;
    for (int i = 0; i < n; i++) {
        if (flags & QVX_DECODE_DELTA) {
            sum = (uint8_t)(sum + buf[i]);
            buf[i] = sum;
        }
        if (flags & QVX_DECODE_SIGN) buf[i] ^= 0x80;
    }
    return 1;
}

// Returns 0 only when the split path cannot allocate its scratch copy.
int qvxDecodeSample16(int16_t* buf, int n, int flags) {
    if (n <= 0) return 1;
    if (flags & QVX_DECODE_SPLIT) {
        // One running sum over both byte planes, then the planes are interleaved.
        uint8_t* bytes = (uint8_t*)buf;
        qvxDecodeSample8(bytes, 2 * n, flags & (QVX_DECODE_DELTA | QVX_DECODE_SIGN));
        uint8_t* copy = (uint8_t*)vtMalloc((size_t)n * 2);
        if (!copy) return 0;
        memcpy(copy, bytes, (size_t)n * 2);
        // After decoding, the first n bytes are the high bytes and the next n are the low bytes,
        // so frame i is copy[i] << 8 | copy[n + i].
        for (int i = 0; i < n; i++) buf[i] = (int16_t)(uint16_t)(copy[i] << 8 | copy[n + i]);
        vtFree(copy);
        return 1;
    }
    uint16_t sum = 0;
    const uint8_t* bytes = (const uint8_t*)buf;
    for (int i = 0; i < n; i++) {
        const uint8_t* at = bytes + 2 * i;
        // Each pair is read before buf[i] overwrites the same two bytes, so decoding in place is
        // sound.
        uint16_t v = (flags & QVX_DECODE_BIGENDIAN) ? getBE16(at) : getLE16(at);
        if (flags & QVX_DECODE_DELTA) {
            sum = (uint16_t)(sum + v);
            v = sum;
        }
        if (flags & QVX_DECODE_SIGN) v ^= 0x8000;
        buf[i] = (int16_t)v;
    }
    return 1;
}
