// Error codes shared by the engine and the sound library: 0 is success, 2 to 20 are the
// engine's own failures, VTERR_SYSTEM_BASE + n carries the operating system's errno n.
#ifndef VANTEL_VTERR_H
#define VANTEL_VTERR_H

enum {
    VTERR_OK = 0,
    VTERR_FOPEN = 2,
    VTERR_FREAD = 3,
    VTERR_FWRITE = 4,
    VTERR_FSEEK = 5,
    VTERR_NOT_FOUND = 6,
    VTERR_INVALID_DATA = 7,
    VTERR_MALLOC = 8,
    VTERR_ALREADY_INIT = 9,
    VTERR_INIT_FAIL = 10,
    VTERR_INVALID_ARGS = 11,
    VTERR_NULLPTR = 12,
    VTERR_NOT_SUPPORTED = 13,
    VTERR_OUT_OF_DATA = 14,
    VTERR_EXTRA_DATA = 15,
    VTERR_BOUNDS = 16,
    VTERR_NOT_PACK = 17,
    VTERR_VERSION = 18,
    VTERR_CORRUPTED = 19,
    VTERR_COMPRESSION = 20,
    VTERR_SYSTEM_BASE = 100000
};

// Text of an error code; static, never freed.
const char* vtErrorStr(int code);

// The current errno as an error code.
int vtGetErrno(void);

#endif
