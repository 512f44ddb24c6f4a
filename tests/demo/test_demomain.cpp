// The main loop run in this process with SDL's dummy drivers; events are injected
// through SDL's queue from the per-pass hook.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "demo/democlock.h"
#include "demo/demodisplay.h"
#include "demo/demomain.h"
#include "demo/demoprogress.h"
#include "demo/demostate.h"
#include "support/testsupport.h"
#include "vantel/vantel.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// The callback for the current test, reset by runDemo after each run. It receives the engine's
// frame count at each pass.
std::function<void(int)> onPass;

void hook() {
    // hook is installed as demoFrameHook, so the main loop calls it once per pass. Events pushed
    // here are read by that loop.
    if (onPass) onPass(vtEngine.frameCount);
}

#ifdef VT_DATA_ARCHIVE
void pushKey(SDLKey sym, int mod = 0) {
    // The event is zeroed first, so every field not set here is zero. SDL_PushEvent places it on
    // the queue that the main loop polls.
    SDL_Event ev{};
    ev.type = SDL_KEYDOWN;
    ev.key.state = SDL_PRESSED;
    ev.key.keysym.sym = sym;
    ev.key.keysym.mod = (SDLMod)mod;
    SDL_PushEvent(&ev);
}
#endif

struct DemoRun {
    int status;
    std::string err;
};

// argv[0] is "vimbrel", followed by the arguments and a null terminator, and argc counts all but
// the null. The pointers point into args and prog, which stay alive until demoMain returns. Stderr
// is captured around the run, and both hooks are cleared afterwards so a later test never calls a
// stale callback.
DemoRun runDemo(std::vector<std::string> args) {
    std::vector<char*> argv;
    std::string prog = "vimbrel";
    // &prog[0] gives the writable char* that argv's type needs, which c_str() would not.
    argv.push_back(&prog[0]);
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    demoFrameHook = hook;
    CaptureStderr();
    int status = demoMain((int)args.size() + 1, argv.data());
    std::string err = GetCapturedStderr();
    demoFrameHook = nullptr;
    onPass = nullptr;
    return {status, err};
}

// Runs from the folder of the generated data, as the program does.
class MainLoop : public testing::Test {
  protected:
    // The dummy drivers need no display or sound device. vtVerbosity is reset because a -v run
    // raises it. inData makes the generated data's folder the working folder, where the program
    // finds zededida.dat first, and reset() in TearDown destroys it.
    void SetUp() override {
        setEnv("SDL_VIDEODRIVER", "dummy");
        setEnv("SDL_AUDIODRIVER", "dummy");
        vtVerbosity = 0;
        if (!dataDir().empty()) inData.reset(new InDirectory(dataDir()));
    }
    void TearDown() override {
        vtVerbosity = 0;
        inData.reset();
    }
    std::unique_ptr<InDirectory> inData;
};

// A verbose run must begin with exactly these lines, at offset 0 of stderr.
const char* const kBanner = "Solvenmark\nZOLM simple demoengine initializing.\n";

} // namespace

#ifdef VT_DATA_ARCHIVE
TEST_F(MainLoop, EscapeEndsWithTheFrameRateLine) {
    // Escape is queued when three frames have been drawn. The run ends with a frame count of 4,
    // and the closing line reports those 4 frames.
    onPass = [](int frame) {
        if (frame == 3) pushKey(SDLK_ESCAPE);
    };
    DemoRun run = runDemo({"-v"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(vtEngine.frameCount, 4);
    EXPECT_EQ(run.err.find(kBanner), 0u);
    // The archive is the one in the working folder, which the start-up line names as an absolute
    // path.
    EXPECT_NE(run.err.find("Using libSDL, zlib and modified stb_image.\n"
                           "See README.txt for more information.\n"
                           "Initializing resources subsystem.\n"
                           "Data archive: " +
                           std::filesystem::current_path().string() +
                           "/zededida.dat\n"
                           "Initializing miniQVX mixer with fmt=3, chn=2, freq=44100\n"
                           "Trying to init SDL audio with: fmt=32784, chn=2, freq=44100\n"
                           "Initializing SDL video 640 x 480 x 32bpp, flags=0x20000000\n"),
              std::string::npos)
        << run.err;
    // $ anchors these as the last lines of the run.
    EXPECT_TRUE(searchRegex(run.err,
                            "\n4 frames in [0-9]+ ms, fps = [0-9]+\\.[0-9]{3}\nShutting down.\n"
                            "Vimbrelassa on kivaa.\n$"))
        << run.err;
}
#endif

#ifdef VT_DATA_ARCHIVE
TEST_F(MainLoop, QuietWithoutVerbose) {
    onPass = [](int frame) {
        if (frame == 1) {
            SDL_Event ev{};
            ev.type = SDL_QUIT;
            SDL_PushEvent(&ev);
        }
    };
    DemoRun run = runDemo({});
    EXPECT_EQ(run.status, 0);
    // Without -v, the start-up, frame-rate and shut-down lines stay silent. Only the final line is
    // written.
    EXPECT_EQ(run.err.find("Initializing"), std::string::npos);
    EXPECT_EQ(run.err.find("frames in"), std::string::npos);
    EXPECT_EQ(run.err.find("Shutting down"), std::string::npos);
    EXPECT_NE(run.err.find("Vimbrelassa on kivaa.\n"), std::string::npos);
}
#endif

TEST_F(MainLoop, BadOptionStopsBeforeSdl) {
    DemoRun run = runDemo({"-x"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "vimbrel: Unknown short option 'x' in argument '-x'\n"
                       "Try 'vimbrel --help'.\n"
                       "Vimbrelassa on kivaa.\n");
    // A bad option gives status 2 and exactly these three lines. The check that SDL was never
    // initialised shows that option parsing happens before SDL starts.
    EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u);
}

#ifdef VT_DATA_ARCHIVE
TEST_F(MainLoop, SpaceFreezesDemoTime) {
    std::vector<int32_t> ticks;
    std::vector<uint32_t> pausedFlags;
    onPass = [&](int frame) {
        // Samples are taken only after at least one frame has been drawn, so ten samples are
        // recorded before the run ends.
        if (frame > 0) { // the frame drawn in the previous pass
            ticks.push_back(vtDemoTicks());
            pausedFlags.push_back(vtEngine.paused);
        }
        // The first Space pauses and the second resumes. During the pause, the demo time must stay
        // at its value when paused.
        if (frame == 2 || frame == 6) pushKey(SDLK_SPACE);
        if (frame == 9) pushKey(SDLK_ESCAPE);
    };
    DemoRun run = runDemo({});
    ASSERT_EQ(run.status, 0);
    // ticks[i] is the demo time of the frame drawn in pass i; Space seen in a pass takes
    // effect in that same pass.
    ASSERT_EQ(ticks.size(), 10u);
    EXPECT_EQ(pausedFlags[1], 0u);
    for (int i = 2; i <= 5; i++) {
        EXPECT_EQ(pausedFlags[i], 1u);
        EXPECT_EQ(ticks[i], ticks[2]);
    }
    EXPECT_EQ(pausedFlags[6], 0u);
    EXPECT_GE(ticks[6], ticks[5]);
    // Resuming continues from the paused time, rather than jumping ahead by the wall time the
    // pause lasted.
    EXPECT_LT(ticks[6], ticks[5] + 1000); // goes on from about where it stopped
}
#endif

#ifdef VT_DATA_ARCHIVE
TEST_F(MainLoop, AltEnterTogglesFullscreen) {
    std::vector<uint32_t> flags;
    onPass = [&](int frame) {
        flags.push_back(vtEngine.videoFlags);
        if (frame == 1) pushKey(SDLK_RETURN);
        if (frame == 2) pushKey(SDLK_RETURN, KMOD_LALT);
        if (frame == 3) pushKey(SDLK_RETURN, KMOD_RALT);
        if (frame == 4) pushKey(SDLK_ESCAPE);
    };
    DemoRun run = runDemo({"--fs"});
    ASSERT_EQ(run.status, 0);
    ASSERT_GE(flags.size(), 5u);
    // The two flag values differ only in bit 0x80000000. Left Alt+Enter clears it, right Alt+Enter
    // sets it again, and Enter without Alt leaves it alone.
    EXPECT_EQ(flags[1], 0xA0000000u); // started full screen; Enter alone does nothing
    EXPECT_EQ(flags[2], 0xA0000000u);
    EXPECT_EQ(flags[3], 0x20000000u);
    EXPECT_EQ(flags[4], 0xA0000000u);
}
#endif

// The picture fills the display as far as its aspect allows, centred.
TEST(DemoDisplay, FitRectKeepsTheAspect) {
    // The 640x480 picture is scaled to the display's width or height, whichever is reached first,
    // and then centred. For 1920x1080 the height sets the scale, so the width is 1080*4/3 = 1440
    // and x = (1920-1440)/2 = 240. For 2560x1600 the width is 1600*640/480 = 2133.33, truncated to
    // 2133, and x = 213.5, truncated to 213. For 1280x1024 the width sets the scale, so the height
    // is 960 and y = 32.
    const struct {
        int w, h;
        DemoRect fit;
    } cases[] = {
        {640, 480, {0, 0, 640, 480}},       {1280, 960, {0, 0, 1280, 960}},
        {1920, 1080, {240, 0, 1440, 1080}}, {3840, 2160, {480, 0, 2880, 2160}},
        {1280, 1024, {0, 32, 1280, 960}},   {1024, 768, {0, 0, 1024, 768}},
        {2560, 1600, {213, 0, 2133, 1600}}, {800, 1280, {0, 340, 800, 600}},
    };
    for (const auto& c : cases) {
        DemoRect r = demoFitRect(640, 480, c.w, c.h);
        EXPECT_EQ((std::vector<int>{r.x, r.y, r.w, r.h}),
                  (std::vector<int>{c.fit.x, c.fit.y, c.fit.w, c.fit.h}))
            << c.w << " x " << c.h;
    }
}

#ifdef VT_DATA_ARCHIVE
// A window scale and full screen: the display is larger than the picture and shows, on
// black, the engine's own scaled copy of the frame the scenes drew, as large as fits.
TEST_F(MainLoop, LargerDisplaysShowTheEnginesScaledCopy) {
    const struct {
        std::vector<std::string> args;
        // In the second case the display takes the desktop's size, which the test cannot know
        // ahead of time. Only the rectangle and the pixels are checked there.
        int w, h; // the display, 0 for the desktop's (unknown to the dummy driver or not)
    } cases[] = {
        {{"--scale", "2"}, 1280, 960},
        {{"--scale=3", "--fs"}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        int checked = 0;
        onPass = [&](int frame) {
            // Waiting for 20 frames gives the scenes time to draw a picture. From then on Escape
            // is pushed every pass, but the surfaces are checked only once, on the first such
            // pass.
            if (frame < 20) return;
            pushKey(SDLK_ESCAPE);
            if (checked++) return;
            SDL_Surface* pic = vtEngine.screen;
            SDL_Surface* d = demoDisplaySurface();
            ASSERT_TRUE(pic && d);
            ASSERT_NE(pic, d);
            EXPECT_EQ(pic->w, 640);
            EXPECT_EQ(pic->h, 480);
            if (c.w) {
                EXPECT_EQ(d->w, c.w);
                EXPECT_EQ(d->h, c.h);
            }
            // The rectangle must touch both edges along at least one axis, and it must equal the
            // one the engine draws into.
            DemoRect r = demoFitRect(640, 480, d->w, d->h);
            EXPECT_TRUE(r.w == d->w || r.h == d->h);
            EXPECT_EQ((std::vector<int>{r.x, r.y, r.w, r.h}),
                      (std::vector<int>{demoPictureRect().x, demoPictureRect().y,
                                        demoPictureRect().w, demoPictureRect().h}));
            // The reference is black, with the display's colour masks, and holds the picture
            // scaled by the same routine. Comparing only the low 24 bits ignores whatever the
            // fourth byte holds.
            SDL_Surface* ref = SDL_CreateRGBSurface(SDL_SWSURFACE, d->w, d->h, 32, d->format->Rmask,
                                                    d->format->Gmask, d->format->Bmask, 0);
            ASSERT_TRUE(ref);
            SDL_FillRect(ref, nullptr, 0);
            vtScaledBlitCopy32to32(pic, r.x, r.y, r.w, r.h, ref);
            size_t differ = 0, lit = 0;
            for (int y = 0; y < d->h; y++) {
                const uint32_t* a = (const uint32_t*)((const uint8_t*)d->pixels + y * d->pitch);
                const uint32_t* b = (const uint32_t*)((const uint8_t*)ref->pixels + y * ref->pitch);
                for (int x = 0; x < d->w; x++) {
                    differ += (a[x] & 0xffffff) != (b[x] & 0xffffff);
                    lit += (a[x] & 0xffffff) != 0;
                }
            }
            EXPECT_EQ(differ, 0u);
            EXPECT_GT(lit, (size_t)(d->w * d->h / 10)); // a picture, not a black screen
            SDL_FreeSurface(ref);
        };
        DemoRun run = runDemo(c.args);
        EXPECT_EQ(run.status, 0) << run.err;
        // This confirms that the checks inside the callback ran at all, since a run ending before
        // frame 20 would skip them.
        EXPECT_EQ(checked > 0, true);
    }
}
#endif

#ifdef VT_DATA_ARCHIVE
// A quit asked for while the loading bar runs ends the load at the next entry and goes
// through the normal shut-down with status 0; the main loop never starts.
TEST_F(MainLoop, QuitWhileLoadingEndsNormally) {
    static const struct {
        const char* what;
        // demoLoadHook receives the count loaded so far and the total. The quit is sent once 10
        // entries are loaded.
        int how; // 0 quit event, 1 Escape, 2 SIGTERM, 3 SIGINT
    } cases[] = {{"close button", 0}, {"Escape", 1}, {"SIGTERM", 2}, {"SIGINT", 3}};
    for (const auto& c : cases) {
#ifdef _WIN32
        if (c.how >= 2) continue; // no such signals to send there
#endif
        int lastLoaded = -1, total = 0;
        // The hook lambda captures nothing, so it reaches each case's mode and counters through
        // these statics, which are set before every run.
        static int how;
        static int* seen;
        static int* seenTotal;
        how = c.how;
        seen = &lastLoaded;
        seenTotal = &total;
        demoLoadHook = [](int loaded, int t) {
            *seen = loaded;
            *seenTotal = t;
            if (loaded != 10) return;
            if (how == 0) {
                SDL_Event ev{};
                ev.type = SDL_QUIT;
                SDL_PushEvent(&ev);
            } else if (how == 1) {
                pushKey(SDLK_ESCAPE);
            } else {
                raise(how == 2 ? SIGTERM : SIGINT); // SDL's handler queues a quit
            }
        };
        // The main loop must never run, so its hook fails the test if it is called.
        onPass = [](int) { FAIL() << "the main loop ran"; };
        DemoRun run = runDemo({"-v"});
        // The hook is cleared before the checks, so later tests run without it.
        demoLoadHook = nullptr;
        EXPECT_EQ(run.status, 0) << c.what << run.err;
        EXPECT_EQ(lastLoaded, 10) << c.what;
        // A total above 100 shows that the quit came early in a long load. lastLoaded staying at
        // 10 shows that no further entry was reported.
        EXPECT_GT(total, 100) << c.what;
        EXPECT_EQ(vtEngine.frameCount, 0) << c.what;
        // After video start-up and the vector line, the run goes straight to shut-down, with no
        // frame-rate line.
        EXPECT_TRUE(searchRegex(run.err, "Initializing SDL video [^\n]*\n"
                                         "Vector kernels: [^\n]*\nShutting down.\n"
                                         "Vimbrelassa on kivaa.\n$"))
            << c.what << run.err;
    }
}
#endif

TEST(DemoTime, DerivedFromTheFrameStart) {
    vtEngine.startTicks = 1000;
    frameStartTicks = 13345;
    // Demo time is frameStartTicks minus startTicks: 13345 - 1000 = 12345 ms. Measured from 10 s
    // it is 12345 - 10000 = 2345. Measured from 20 s it is 12345 - 20000 = -7655, which is -7
    // whole seconds.
    EXPECT_EQ(vtDemoTicks(), 12345);
    EXPECT_FLOAT_EQ(vtDemoSeconds(), 12.345f);
    EXPECT_EQ(vtDemoSecondsInt(), 12);
    EXPECT_EQ(vtDemoTicksFrom(10), 2345);
    EXPECT_EQ(vtDemoSecondsFrom(10), 2);
    EXPECT_EQ(vtDemoTicksFrom(20), -7655);
    EXPECT_EQ(vtDemoSecondsFrom(20), -7); // truncates toward zero
}

// --av-offset takes whole ms within 10 s either way; anything else is refused with a message
// and leaves the offset as it was.
TEST(Options, AvOffsetTakesWholeMilliseconds) {
    // The accepted values run from -10000 to 10000. Values outside that range, fractions, empty
    // text, non-digits, trailing characters and a number too large are all refused.
    static const struct {
        const char* value;
        int accepted;
        int32_t ms;
    } cases[] = {
        {"40", 1, 40},         {"-25", 1, -25}, {"0", 1, 0},           {"10000", 1, 10000},
        {"-10000", 1, -10000}, {"10001", 0, 7}, {"4.5", 0, 7},         {"", 0, 7},
        {"ms", 0, 7},          {"12x", 0, 7},   {"99999999999", 0, 7},
    };
    for (const auto& c : cases) {
        // The offset is preset to 7 so that a refused value can be seen to leave it unchanged.
        demoAvOffsetMs = 7;
        CaptureStderr();
        EXPECT_EQ(demoHandleOption(3, c.value, "--av-offset"), c.accepted) << c.value;
        std::string err = GetCapturedStderr();
        EXPECT_EQ(demoAvOffsetMs, c.ms) << c.value;
        if (c.accepted) {
            EXPECT_EQ(err, "") << c.value;
        } else {
            EXPECT_NE(err.find(std::string("invalid --av-offset '") + c.value + "'"),
                      std::string::npos)
                << err;
        }
    }
    // The offset is put back to 0 so that later tests run without one.
    demoAvOffsetMs = 0;
}
