/*
 * Turns engine error codes into fixed texts, and turns errno values that vtGetErrno offset by
 * VTERR_SYSTEM_BASE back into the C library's strerror texts.
 */
#include "vantel/vterr.h"

#include <cerrno>
#include <cstring>

static const char* const errorTexts[] = {
    "No error",                     // VTERR_OK
    "Unknown error",                // 1 has no name of its own
    "File open error",              // VTERR_FOPEN
    "Read error",                   // VTERR_FREAD
    "Write error",                  // VTERR_FWRITE
    "Seek error",                   // VTERR_FSEEK
    "Resource not found",           // VTERR_NOT_FOUND
    "Invalid data",                 // VTERR_INVALID_DATA
    "Memory allocation failure",    // VTERR_MALLOC
    "Already initialized",          // VTERR_ALREADY_INIT
    "Initialization failed",        // VTERR_INIT_FAIL
    "Invalid arguments",            // VTERR_INVALID_ARGS
    "NULL pointer",                 // VTERR_NULLPTR
    "Operation not supported",      // VTERR_NOT_SUPPORTED
    "Out of data",                  // VTERR_OUT_OF_DATA
    "Extra data",                   // VTERR_EXTRA_DATA
    "Bounds check failed",          // VTERR_BOUNDS
    "File is not a PACK",           // VTERR_NOT_PACK
    "Unsupported PACK version",     // VTERR_VERSION
    "Invalid data, corrupted file", // VTERR_CORRUPTED
    "Error in compression",         // VTERR_COMPRESSION
};
// Fails the build unless there is exactly one text for each code from 0 to VTERR_COMPRESSION, so
// that indexing by code stays matched.
static_assert(sizeof(errorTexts) / sizeof(errorTexts[0]) == VTERR_COMPRESSION + 1,
              "one text per engine error code");

const char* vtErrorStr(int code) {
    // Removes the offset that vtGetErrno added; for example, errno 2 stored as VTERR_SYSTEM_BASE +
    // 2 becomes strerror(2).
    if (code > VTERR_SYSTEM_BASE - 1) return strerror(code - VTERR_SYSTEM_BASE);
    // The unsigned cast makes negative codes fail this check, so they fall through to "Unknown
    // error".
    if ((unsigned)code <= VTERR_COMPRESSION) return errorTexts[code];
    return "Unknown error";
}

// The offset keeps system errors out of the range of engine codes.
int vtGetErrno(void) {
    return errno + VTERR_SYSTEM_BASE;
}
