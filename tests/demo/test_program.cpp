// The built program run as a process.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "support/testsupport.h"

namespace {

const std::vector<std::string> kHeadless = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};

} // namespace

TEST(Program, HelpGoesToStandardOutput) {
    for (const char* opt : {"-?", "--help"}) {
        ProcessResult r = runProcess(VT_VIMBREL_EXE, {opt}, kHeadless);
        EXPECT_EQ(r.status, 0) << opt;
        EXPECT_EQ(r.err, "") << opt;
        EXPECT_EQ(r.out, "\nvimbrel v0.2 (Solvenmark)\n"
                         "Code, music and pictures by the Vimbrel crew.\n"
                         "Free to copy and share; see README for the terms.\n"
                         "Usage: vimbrel [options]\n"
                         "  -?,  --help             Show this help.\n"
                         "  -v,  --verbose          Be more verbose.\n"
                         "  -f,  --fs               Fullscreen.\n")
            << opt;
    }
}

TEST(Program, BadOptionFailsWithTheParsersMessage) {
    ProcessResult r = runProcess(VT_VIMBREL_EXE, {"-x"}, kHeadless);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "vimbrel: Unknown short option 'x' in argument '-x'\nVimbrelassa on kivaa.\n");
}

// SDL turns SIGTERM into a quit event, so the program ends through its normal path.
TEST(Program, HeadlessRunEndsCleanlyOnQuit) {
    ProcessResult r = runProcess(VT_VIMBREL_EXE, {"-v"}, kHeadless, 1500);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Initializing SDL video 640 x 480 x 32bpp, flags=0x20000000\n"),
              std::string::npos);
    EXPECT_TRUE(testing::internal::RE::PartialMatch(
        r.err,
        "[0-9]+ frames in [0-9]+ ms, fps = [0-9.]+\nShutting down.\nVimbrelassa on kivaa.\n$"))
        << r.err;
}
