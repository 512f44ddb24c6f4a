// The in-memory module: order list, patterns of cells, samples and extended (XM-style)
// instruments with envelopes, plus the sample-data decoders. A module owns every record
// and buffer it points to; all of it comes from vtMalloc and friends.
#ifndef VANTEL_QVXMOD_H
#define VANTEL_QVXMOD_H

#include <cstdint>

enum {
    QVX_MAX_CHANNELS = 64,
    QVX_MAX_ORDERS = 260,
    QVX_MAX_PATTERNS = 256,
    QVX_EMPTY_PATTERN = 256, // slot of the shared 64-row empty pattern
    QVX_MAX_SAMPLES = 512,
    QVX_MAX_EXTINSTRUMENTS = 512,
    QVX_MAX_NOTES = 132,
    QVX_MAX_ENV_POINTS = 32
};

enum {
    QVX_NOTE_NONE = -1,   // empty cell field; no sample; end of the order list
    QVX_NOTE_KEYOFF = -2, // the cell's note is a key-off
    QVX_ORDER_SKIP = -2   // order entry the player passes over
};

enum { QVX_MOD_XM = 3 };

// QVXModule::defFlags
enum { QVX_MF_AMIGA_PERIODS = 0x01, QVX_MF_XM_TYPE = 0x08, QVX_MF_FT2_REPLAY = 0x10 };

// QVXSample::flags
enum { QVX_SAMPLE_LOOP = 0x01, QVX_SAMPLE_PINGPONG = 0x02, QVX_SAMPLE_16BIT = 0x04 };

// QVXEnvelope::flags
enum { QVX_ENV_ENABLED = 0x01, QVX_ENV_SUSTAIN = 0x02, QVX_ENV_LOOP = 0x04 };

// Decoder flags
enum {
    QVX_DECODE_DELTA = 0x01,     // values are differences to the previous value
    QVX_DECODE_SIGN = 0x02,      // flip the top bit of each decoded value
    QVX_DECODE_BIGENDIAN = 0x04, // 16-bit only: high byte first
    QVX_DECODE_SPLIT = 0x08      // 16-bit only: n high bytes, then n low bytes
};

struct QVXNote {
    int note;       // 0..95, QVX_NOTE_NONE or QVX_NOTE_KEYOFF
    int instrument; // 0-based, or -1
    int volume;     // volume column: file byte - 16, or -1
    int effect;     // 0..35 for "0".."Z", or -1
    int param;      // 0..255, or -1
};

struct QVXPattern {
    int nrows;
    int nchannels;
    QVXNote* data; // nrows * nchannels cells, row-major
};

struct QVXSample {
    int size;     // frames
    int loopS;    // frames
    int loopE;    // frames, exclusive
    int volume;   // 0..64
    int flags;    // QVX_SAMPLE_*
    int relNote;  // semitones
    int finetune; // -128..127
    int panning;  // 0..255, 128 centre
    char* desc;
    void* data; // int16_t with QVX_SAMPLE_16BIT, else uint8_t with 128 as zero
};

struct QVXEnvPoint {
    int frame; // ticks
    int value;
};

struct QVXEnvelope {
    int flags; // QVX_ENV_*
    int nPoints;
    int iSustain;
    int loopS;
    int loopE;
    QVXEnvPoint points[QVX_MAX_ENV_POINTS];
};

struct QVXExtInstrument {
    char* desc;
    int nsamples;
    int sNumForNotes[QVX_MAX_NOTES]; // module sample slot per note, or -1
    QVXEnvelope volumeEnv;
    QVXEnvelope panningEnv;
    int vibratoType;
    int vibratoSweep;
    int vibratoDepth;
    int vibratoRate;
    int fadeOut;
};

struct QVXModule {
    int moduleType;
    char* moduleName;
    char* trackerName;
    int defSpeed;
    int defTempo;
    int defFlags;
    int defRestartPos;
    int intVersion;
    int nChannels;
    int nSamples;
    int nExtInstruments;
    int nPatterns;
    int nOrders;
    int orderList[QVX_MAX_ORDERS];
    QVXPattern* patterns[QVX_MAX_PATTERNS + 1];
    QVXSample* samples[QVX_MAX_SAMPLES];
    QVXExtInstrument* extInstruments[QVX_MAX_EXTINSTRUMENTS];
};

QVXModule* qvxAllocateModule(void);
int qvxFreeModule(QVXModule* module);
QVXPattern* qvxAllocatePattern(int nrows, int nchannels);
QVXSample* qvxAllocateSample(void);
QVXExtInstrument* qvxAllocateExtInstrument(void);

// Widens every 8-bit sample to signed 16-bit; a second call changes nothing.
int qvxConvertModuleForPlaying(QVXModule* module);

// Copy of at most maxLen characters of text, ending before the first stop character.
char* qvxStrDupLimited(const char* text, char stop, int maxLen);

int qvxDecodeSample8(uint8_t* buf, int n, int flags);
int qvxDecodeSample16(int16_t* buf, int n, int flags);

#endif
