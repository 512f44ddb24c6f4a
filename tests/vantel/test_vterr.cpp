/*
 * Checks the text that vtErrorStr gives for each named vantel error code and for numbers that have
 * no text of their own. A code equal to VTERR_SYSTEM_BASE plus an errno value reads as that
 * errno's strerror text, and vtGetErrno turns the current errno into such a code.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "vantel/vantel.h"

TEST(ErrorCodes, EveryCodeHasItsText) {
    static const struct {
        int code;
        const char* text;
    } cases[] = {
        {VTERR_OK, "No error"},
        {1, "Unknown error"},
        {VTERR_FOPEN, "File open error"},
        {VTERR_FREAD, "Read error"},
        {VTERR_FWRITE, "Write error"},
        {VTERR_FSEEK, "Seek error"},
        {VTERR_NOT_FOUND, "Resource not found"},
        {VTERR_INVALID_DATA, "Invalid data"},
        {VTERR_MALLOC, "Memory allocation failure"},
        {VTERR_ALREADY_INIT, "Already initialized"},
        {VTERR_INIT_FAIL, "Initialization failed"},
        {VTERR_INVALID_ARGS, "Invalid arguments"},
        {VTERR_NULLPTR, "NULL pointer"},
        {VTERR_NOT_SUPPORTED, "Operation not supported"},
        {VTERR_OUT_OF_DATA, "Out of data"},
        {VTERR_EXTRA_DATA, "Extra data"},
        {VTERR_BOUNDS, "Bounds check failed"},
        {VTERR_NOT_PACK, "File is not a PACK"},
        {VTERR_VERSION, "Unsupported PACK version"},
        {VTERR_CORRUPTED, "Invalid data, corrupted file"},
        {VTERR_COMPRESSION, "Error in compression"},
        {21, "Unknown error"},
        {99999, "Unknown error"},
        {-1, "Unknown error"},
    };
    // The bare numbers 1, 21, 99999 and -1 all fall back to "Unknown error", including the
    // negative one.
    for (const auto& c : cases) EXPECT_STREQ(vtErrorStr(c.code), c.text) << "code " << c.code;
}

TEST(ErrorCodes, SystemErrorsCarryStrerrorText) {
    EXPECT_STREQ(vtErrorStr(VTERR_SYSTEM_BASE + ENOENT), strerror(ENOENT));
    // The base on its own maps to errno 0, so it gives strerror(0) rather than the unknown-code
    // text.
    EXPECT_STREQ(vtErrorStr(VTERR_SYSTEM_BASE), strerror(0));
    errno = EACCES;
    EXPECT_EQ(vtGetErrno(), VTERR_SYSTEM_BASE + EACCES);
}
