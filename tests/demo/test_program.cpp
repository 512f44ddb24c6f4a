// The built program run as a process.
#include <gtest/gtest.h>

#include <SDL.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>
#ifdef _WIN32
#include <filesystem>
#endif

#include "demo/democlock.h"
#include "support/testsupport.h"
#include "vtversion.h"

namespace {

// SDL's Windows main wrapper would send the output to files beside the program.
const std::vector<std::string> kHeadless = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                                            "SDL_STDIO_REDIRECT=0"};

const char* const kHelp = "\nvimbrel v" VT_VERSION " (Solvenmark)\n"
                          "Code, music and pictures by the Vimbrel crew.\n"
                          "Free to copy and share; see LICENSE.txt for the terms.\n"
                          "Usage: vimbrel [options]\n"
                          "  -?,  --help             Show this help.\n"
                          "  -v,  --verbose          Be more verbose.\n"
                          "  -f,  --fs               Fullscreen.\n"
                          "       --av-offset=ARG    The sound comes out ARG ms later than "
                          "estimated (negative: sooner).\n"
                          "       --version          Show the program's name and version.\n"
                          "       --scale=ARG        Window size in multiples of 640 x 480, 1-8 "
                          "(default 1).\n";
const char* const kBadOption = "vimbrel: Unknown short option 'x' in argument '-x'\n"
                               "Try 'vimbrel --help'.\n"
                               "Vimbrelassa on kivaa.\n";

} // namespace

TEST(Program, HelpGoesToStandardOutput) {
    for (const char* opt : {"-?", "--help", "-h"}) {
        ProcessResult r = runProcess(VT_VIMBREL_EXE, {opt}, kHeadless);
        EXPECT_EQ(r.status, 0) << opt;
        EXPECT_EQ(r.err, "") << opt;
        EXPECT_EQ(r.out, kHelp) << opt;
    }
    // The tools' --version, also after other options.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--version"}, {"-v", "--version"}}) {
        ProcessResult r = runProcess(VT_VIMBREL_EXE, args, kHeadless);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, "vimbrel " VT_VERSION "\n");
    }
}

// A usage error as in the tools: the parser's message, where to look, status 2.
TEST(Program, BadOptionFailsWithTheParsersMessage) {
    const struct {
        std::vector<std::string> args;
        const char* first;
    } cases[] = {
        {{"-x"}, "vimbrel: Unknown short option 'x' in argument '-x'\n"},
        {{"--bogus"}, "vimbrel: Unknown long option '--bogus'\n"},
        {{"--version", "-x"}, "vimbrel: Unknown short option 'x' in argument '-x'\n"},
        {{"--scale", "0"}, "vimbrel: invalid --scale '0': expected 1 to 8\n"},
        {{"--scale=9"}, "vimbrel: invalid --scale '9': expected 1 to 8\n"},
        {{"--scale"}, "vimbrel: invalid --scale '': expected 1 to 8\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        ProcessResult r = runProcess(VT_VIMBREL_EXE, c.args, kHeadless);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string(c.first) + "Try 'vimbrel --help'.\nVimbrelassa on kivaa.\n");
    }
}

// The banner sends the user to README.txt: it is in the tree and beside the program, with
// the licence it names.
TEST(Program, TheFilesTheBannerNamesExist) {
    for (const std::string& dir : {std::string(VT_SOURCE_DIR), std::string(VT_TEST_EXE_DIR)}) {
        for (const char* name : {"/README.txt", "/LICENSE.txt"}) {
            SCOPED_TRACE(dir + name);
            std::string text = readFile(dir + name);
            EXPECT_GT(text.size(), 200u);
        }
    }
    EXPECT_NE(readFile(std::string(VT_SOURCE_DIR) + "/README.txt").find("LICENSE.txt"),
              std::string::npos);
}

// SDL turns SIGTERM into a quit event, so the program ends through its normal path. On a
// busy machine the signal may come while the program still loads, which ends it too, only
// without the frame-rate line of the main loop.
#ifdef VT_DATA_ARCHIVE
TEST(Program, HeadlessRunEndsCleanlyOnQuit) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no SIGTERM; scripts/build-win.sh runs the demo to its end";
#endif
    ProcessResult r = runProcess(VT_VIMBREL_EXE, {"-v"}, kHeadless, 3000, dataDir());
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Initializing SDL video 640 x 480 x 32bpp, flags=0x20000000\n"),
              std::string::npos);
    EXPECT_TRUE(searchRegex(
        r.err,
        "\n([0-9]+ frames in [0-9]+ ms, fps = [0-9.]+\n)?Shutting down.\nVimbrelassa on kivaa.\n$"))
        << r.err;
}
#endif

// VIMBREL_FRAME_LOG: a line per frame shown, on the system clock of the moment it was shown
// (which this process shares) and on the program's steady clock, with the flash and the song
// frame taken as heard; a log that cannot be written fails the run at once.
TEST(Program, FrameLogHasALinePerFrameShown) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no SIGTERM; the live run under wine reads the frame log";
#endif
    const std::string dir = makeTempDir(), log = dir + "/frames.log";
    std::vector<std::string> env = kHeadless;
    env.push_back("VIMBREL_FRAME_LOG=" + log);
    const double before = demoClockSystemMs();
    ProcessResult r = runProcess(VT_VIMBREL_EXE, {"-v"}, env, 3000, dataDir());
    const double after = demoClockSystemMs();
    ASSERT_EQ(r.status, 0) << r.err;
    // "N frames in M ms": the frames the program counted.
    const size_t counted = r.err.find(" frames in ");
    ASSERT_NE(counted, std::string::npos) << r.err;
    const int frames = atoi(r.err.c_str() + r.err.rfind('\n', counted) + 1);
    std::istringstream in(readFile(log));
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "# system_ms steady_ms flash_alpha heard_at_steady_ms song_frame");
    int n = 0;
    double lastSystem = 0, lastSteady = 0, skew = 0;
    while (std::getline(in, line)) {
        double system, steady, heard;
        int alpha;
        long long song;
        char extra;
        ASSERT_EQ(sscanf(line.c_str(), "%lf %lf %d %lf %lld %c", &system, &steady, &alpha, &heard,
                         &song, &extra),
                  5)
            << line;
        EXPECT_GE(system, before);
        EXPECT_LE(system, after);
        EXPECT_GE(steady, lastSteady);
        EXPECT_TRUE(alpha >= -1 && alpha <= 255) << line;
        EXPECT_GE(song, -1);
        // The two clocks go at the same pace.
        if (n == 0) skew = system - steady;
        EXPECT_NEAR(system - steady, skew, 50.0) << line;
        lastSystem = system;
        lastSteady = steady;
        n++;
    }
    EXPECT_GT(n, 10);
    EXPECT_EQ(n, frames) << r.err;
    EXPECT_GT(lastSystem, before);
    removeTree(dir);
}

TEST(Program, FrameLogThatCannotBeWrittenFailsTheRun) {
    const std::string dir = makeTempDir();
    std::vector<std::string> env = kHeadless;
    env.push_back("VIMBREL_FRAME_LOG=" + dir); // a folder
    ProcessResult r = runProcess(VT_VIMBREL_EXE, {}, env, 0, dataDir());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Could not open the frame log '" + dir + "'"), std::string::npos) << r.err;
    removeTree(dir);
}

#ifndef _WIN32
// The test run names the SDL 1.2 it means to test in VT_SDL_LIBRARY: "classic" (the original
// library) or "sdl12-compat" (the 1.2 API on SDL2, found through LD_LIBRARY_PATH). Both this
// process and the program must have loaded that one.
TEST(Program, RunsOnTheSdlLibraryOfTheTestRun) {
    const char* wanted = getenv("VT_SDL_LIBRARY");
    if (!wanted) GTEST_SKIP() << "VT_SDL_LIBRARY names no library to check for";
    const bool compat = std::string(wanted) == "sdl12-compat";
    ASSERT_TRUE(compat || std::string(wanted) == "classic") << wanted;

    // sdl12-compat reports versions from 1.2.50 on; the original library ended at 1.2.15.
    const SDL_version* v = SDL_Linked_Version();
    ASSERT_EQ(v->major * 100 + v->minor, 102);
    EXPECT_EQ(v->patch >= 50, compat) << (int)v->patch;
    std::string maps = readFile("/proc/self/maps");
    EXPECT_EQ(searchRegex(maps, "/sdl12-compat/libSDL-1\\.2\\.so"), compat);

    // The dynamic loader lists what the program would load, and runs nothing of it.
    ProcessResult r = runProcess(VT_VIMBREL_EXE, {}, {"LD_TRACE_LOADED_OBJECTS=1"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(searchRegex(r.out, "libSDL-1\\.2\\.so\\.0 => /")) << r.out;
    EXPECT_EQ(searchRegex(r.out, "libSDL-1\\.2\\.so\\.0 => [^ ]*/sdl12-compat/"), compat) << r.out;
}
#endif

#ifdef _WIN32
// SDL's WinMain writes standard output and standard error to stdout.txt and stderr.txt
// beside the program (text mode, so CR LF), removes a file left empty at exit, and does so
// unless SDL_STDIO_REDIRECT is 0. The program is copied so that the files land in a
// folder of the test's own, and run from another folder to show the working directory
// does not matter.
TEST(Program, WindowsWrapperRedirectsToFilesBesideTheProgram) {
    namespace fs = std::filesystem;
    auto crlf = [](std::string s) {
        for (size_t i = 0; (i = s.find('\n', i)) != std::string::npos; i += 2) s.insert(i, "\r");
        return s;
    };
    struct Case {
        const char* env; // "NAME" alone removes the variable
        const char* option;
        bool toFiles;
    };
    const Case cases[] = {
        {"SDL_STDIO_REDIRECT", "-?", true},    {"SDL_STDIO_REDIRECT", "-x", true},
        {"SDL_STDIO_REDIRECT=1", "-?", true},  {"SDL_STDIO_REDIRECT=0", "-?", false},
        {"SDL_STDIO_REDIRECT=0", "-x", false},
    };
    std::string dir = makeTempDir(), elsewhere = makeTempDir();
    ASSERT_NE(dir, "");
    ASSERT_NE(elsewhere, "");
    fs::path exe = fs::path(dir) / "vimbrel.exe";
    fs::copy_file(VT_VIMBREL_EXE, exe);
    for (const Case& c : cases) {
        std::string what = std::string(c.env) + " " + c.option;
        bool help = std::string(c.option) == "-?";
        std::vector<std::string> env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", c.env};
        ProcessResult r = runProcess(exe.string(), {c.option}, env, 0, elsewhere);
        EXPECT_EQ(r.status, help ? 0 : 2) << what;
        std::string outFile = (fs::path(dir) / "stdout.txt").string();
        std::string errFile = (fs::path(dir) / "stderr.txt").string();
        if (c.toFiles) {
            EXPECT_EQ(r.out + r.err, "") << what;
            EXPECT_EQ(fs::exists(outFile), help) << what;
            EXPECT_EQ(fs::exists(errFile), !help) << what;
            EXPECT_EQ(readFile(help ? outFile : errFile), crlf(help ? kHelp : kBadOption)) << what;
        } else {
            EXPECT_EQ(r.out, help ? kHelp : "") << what;
            EXPECT_EQ(r.err, help ? "" : kBadOption) << what;
            EXPECT_FALSE(fs::exists(outFile) || fs::exists(errFile)) << what;
        }
        EXPECT_TRUE(fs::is_empty(elsewhere)) << what;
        fs::remove(outFile);
        fs::remove(errFile);
    }
    removeTree(dir);
    removeTree(elsewhere);
}
#endif
