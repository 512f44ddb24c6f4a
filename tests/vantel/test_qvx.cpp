/*
 * Tests how the sound core reports errors and warnings. The default report functions write one
 * line to stderr, and the QVXERROR and QVXWARNING macros end the calling function with their given
 * value when that report is fatal. qvxInit installs the default functions and clears the
 * fatal-warning switch.
 */
#include <gtest/gtest.h>

#include "vantel/vantel.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// The report macros take this as the source name, which is why the captured lines start with
// QVX[vantel/test:.
static const char qvxSrcName[] = "vantel/test";

int failingOperation(int* reached) {
    // Errors end the operation by default, so this returns -7 and the assignment below is never
    // reached.
    QVXERROR(VTERR_INVALID_DATA, -7, "bad %d\n", 3);
    *reached = 1;
    return 0;
}

int warningOperation(int* reached) {
    // Warnings are not fatal by default, so the function goes on; with qvxWarningIsFatal set it
    // returns -8 here instead.
    QVXWARNING(VTERR_EXTRA_DATA, -8, "odd\n");
    *reached = 1;
    return 0;
}

} // namespace

TEST(SoundCore, ReportLayout) {
    qvxInit();
    static const struct {
        bool error;
        int code;
        const char* file;
        const char* expected;
    } cases[] = {
        {true, 7, "vantel/qloadxm", "QVX[vantel/qloadxm:42]E(7): msg 5\n"},
        {false, 15, "vantel/qloadxm", "QVX[vantel/qloadxm:42]W(15): msg 5\n"},
        {true, 0, "vantel/qvxmix", "QVX[vantel/qvxmix:42]E: msg 5\n"},
        {false, -3, "vantel/qvxmix", "QVX[vantel/qvxmix:42]W: msg 5\n"},
        {true, 12, nullptr, "QVXE(12): msg 5\n"},
    };
    for (const auto& c : cases) {
        CaptureStderr();
        int n = c.error ? qvxDefError(c.code, c.file, 42, "msg %d\n", 5)
                        : qvxDefWarning(c.code, c.file, 42, "msg %d\n", 5);
        EXPECT_EQ(GetCapturedStderr(), c.expected);
        // "msg 5\n" is six characters, so the count covers the formatted message and not the
        // prefix.
        EXPECT_EQ(n, 6);
    }
}

TEST(SoundCore, FatalSwitchesDecideWhetherTheOperationEnds) {
    qvxInit();
    // A second qvxInit must leave the defaults in place.
    qvxInit();
    EXPECT_EQ(qvxErrorFunc, &qvxDefError);
    EXPECT_EQ(qvxWarningFunc, &qvxDefWarning);
    int reached = 0;
    CaptureStderr();
    EXPECT_EQ(failingOperation(&reached), -7);
    EXPECT_EQ(reached, 0);
    EXPECT_EQ(warningOperation(&reached), 0);
    EXPECT_EQ(reached, 1);
    std::string err = GetCapturedStderr();
    EXPECT_NE(err.find("QVX[vantel/test:"), std::string::npos);
    EXPECT_NE(err.find("]E(7): bad 3\n"), std::string::npos);
    EXPECT_NE(err.find("]W(15): odd\n"), std::string::npos);

    qvxWarningIsFatal = 1;
    reached = 0;
    CaptureStderr();
    EXPECT_EQ(warningOperation(&reached), -8);
    GetCapturedStderr();
    EXPECT_EQ(reached, 0);
    // Closing and initialising again must clear the fatal switch set above.
    EXPECT_EQ(qvxClose(), 0);
    qvxInit();
    EXPECT_EQ(qvxWarningIsFatal, 0);
}
