// What the XM loader and the XM writer share: the file's layout and the way both fail.
// Private to the sound library; not installed.
#ifndef VANTEL_QXM_INT_H
#define VANTEL_QXM_INT_H

#include "vantel/qvx.h"
#include "vantel/qvxmod.h"

// Reports the error and returns its code whether or not errors are fatal: a load cannot go
// on without the data, and a refused module is never written. The file defines qvxSrcName.
#define XMFAIL(code, ...)                                                                          \
    do {                                                                                           \
        QVXERROR((code), (code), __VA_ARGS__);                                                     \
        return (code);                                                                             \
    } while (0)

enum {
    XM_HEADER_FIXED = 60,    // bytes before the header size field's count starts
    XM_MIN_HEADER_SIZE = 21, // the fields up to the order table plus one order
    XM_HEADER_SIZE = 276,    // FT2's: the fields and a 256-entry order table
    XM_MAX_ORDER_TABLE = 256,
    XM_PATTERN_HEADER = 9,           // length, packing type, rows, packed size
    XM_MAX_PACKED = 65535,           // the packed size is a 16-bit field
    XM_INSTRUMENT_HEADER = 263,      // 243 bytes of fields plus FT2's 20 reserved bytes
    XM_EMPTY_INSTRUMENT_HEADER = 29, // size, name, type, sample count
    XM_SAMPLE_HEADER = 40,
    XM_LOCAL_SAMPLES = 128, // entries of an instrument's sample map
    XM_NOTES_IN_FILE = 96,
    XM_ENV_FILE_POINTS = 12
};

// An envelope as the file holds it, before the loader's one-tick shift.
struct XMEnvelopeFile {
    int type;
    int nPoints;
    int sustain;
    int loopS;
    int loopE;
    QVXEnvPoint points[XM_ENV_FILE_POINTS];
};

#endif
