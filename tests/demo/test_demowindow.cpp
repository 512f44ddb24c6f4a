// The program in a real window: under Xvfb with SDL's X11 driver, screenshots taken while
// it runs must be frames of the timeline, at demo times that advance with the clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/imagefixtures.h"
#include "support/testsupport.h"

#if defined(VT_DATA_ARCHIVE) && !defined(_WIN32) && !VT_VEC

namespace {

const int kW = 640, kH = 480, kBlock = 16; // pictures are compared in 16x16 block means

typedef std::vector<float> Thumb; // kW / kBlock x kH / kBlock x 3 means

Thumb thumbOf(const std::vector<uint8_t>& rgb) {
    Thumb t((kW / kBlock) * (kH / kBlock) * 3, 0.0f);
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++)
            for (int k = 0; k < 3; k++)
                t[((y / kBlock) * (kW / kBlock) + x / kBlock) * 3 + k] +=
                    rgb[((size_t)y * kW + x) * 3 + k] / float(kBlock * kBlock);
    return t;
}

float distance(const Thumb& a, const Thumb& b) {
    float d = 0;
    for (size_t i = 0; i < a.size(); i++) d += std::fabs(a[i] - b[i]);
    return d / a.size();
}

uint32_t be32(const std::string& s, size_t at) {
    return (uint32_t)(uint8_t)s[at] << 24 | (uint32_t)(uint8_t)s[at + 1] << 16 |
           (uint32_t)(uint8_t)s[at + 2] << 8 | (uint8_t)s[at + 3];
}

int shiftOf(uint32_t mask) {
    int n = 0;
    while (mask && !(mask & 1)) mask >>= 1, n++;
    return n;
}

// The pixels of an xwd dump of a 640 x 480 window at 24 or 32 bits per pixel, as RGB.
bool readXwd(const std::string& f, std::vector<uint8_t>* rgb) {
    if (f.size() < 100) return false;
    uint32_t headerSize = be32(f, 0), width = be32(f, 16), height = be32(f, 20);
    uint32_t byteOrder = be32(f, 28), bpp = be32(f, 44), stride = be32(f, 48);
    uint32_t masks[3] = {be32(f, 56), be32(f, 60), be32(f, 64)}, nColours = be32(f, 76);
    size_t data = headerSize + (size_t)nColours * 12;
    if (width != (uint32_t)kW || height != (uint32_t)kH || bpp != 32 ||
        f.size() < data + (size_t)stride * kH)
        return false;
    rgb->assign((size_t)kW * kH * 3, 0);
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++) {
            const uint8_t* p = (const uint8_t*)f.data() + data + (size_t)y * stride + x * 4;
            uint32_t v = byteOrder ? (uint32_t)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]
                                   : (uint32_t)p[3] << 24 | p[2] << 16 | p[1] << 8 | p[0];
            for (int k = 0; k < 3; k++)
                (*rgb)[((size_t)y * kW + x) * 3 + k] =
                    (uint8_t)((v & masks[k]) >> shiftOf(masks[k]));
        }
    return true;
}

bool haveTools() {
    return system("command -v xvfb-run >/dev/null && command -v xwd >/dev/null && "
                  "command -v xwininfo >/dev/null") == 0;
}

} // namespace

TEST(Window, ShowsTheTimelineInARealWindow) {
    if (!haveTools()) GTEST_SKIP() << "needs xvfb-run, xwd and xwininfo";
    std::string dir = makeTempDir();
    // Reference frames every 200 ms of the whole run: however long the shots take to come, each
    // shot of a demo frame has a moment to match.
    const double kRefStep = 0.2;
    const int kSlack = 3; // references in 0.6 s
    ProcessResult c =
        runProcess(VT_CAPTURE_EXE, {"--frames", "0:60:5", "-o", dir}, {}, 0, dataDir());
    ASSERT_EQ(c.status, 0) << c.err;
    std::vector<Thumb> refs;
    for (int ms = 0; ms < 60000; ms += 200) {
        char name[64];
        snprintf(name, sizeof(name), "/frame-%07d.png", ms);
        int w, h, comp;
        std::vector<uint8_t> rgb = decodeReference(readFile(dir + name), &w, &h, &comp);
        ASSERT_EQ(comp, 3) << name;
        refs.push_back(thumbOf(rgb));
    }

    // A screenshot about every 0.4 s while the program runs, each followed by the clock in ms
    // taken just before it, until the test has seen enough and asks the loop to stop (a
    // "stop" file); the window's size is read once the window is there, while the program
    // runs. How many shots that takes depends on how busy the machine is (the loading screen
    // comes first, and a shot may wait for the CPU), so the test watches the shots as they
    // come instead of counting on a number of them.
    std::string script = "./\"$0\" & pid=$!; i=0; while [ $i -lt 400 ] && [ ! -e \"$1/stop\" ] && "
                         "kill -0 $pid 2>/dev/null; do sleep 0.4; t=$(($(date +%s%N) / 1000000)); "
                         "xwd -silent -name Solvenmark > \"$1/shot$i.xwd\" 2>/dev/null; "
                         "echo $t >> \"$1/times.txt\"; i=$((i+1)); "
                         "[ -s \"$1/info.txt\" ] || "
                         "xwininfo -name Solvenmark > \"$1/info.txt\" 2>/dev/null; done; "
                         "kill $pid; wait $pid";
    std::string exe = VT_VIMBREL_EXE;
    std::string name = exe.substr(exe.find_last_of('/') + 1);
    // -noreset: the X server would otherwise reset when its last client leaves, and SDL
    // connects twice in a row (a probe, then the real connection); the second connection
    // can then fall into the reset and fail.
    std::vector<std::string> env = {"SDL_VIDEODRIVER", "SDL_AUDIODRIVER=dummy",
                                    std::string("LSAN_OPTIONS=suppressions=") + VT_SOURCE_DIR +
                                        "/tests/lsan-sdl.supp"};
    // On sdl12-compat, libraries SDL2 uses for a window (D-Bus, and some it unloads again)
    // keep memory the leak checker cannot attribute; the classic run checks for leaks.
    const char* sdl = getenv("VT_SDL_LIBRARY");
    if (sdl && std::string(sdl) == "sdl12-compat") env.push_back("ASAN_OPTIONS=detect_leaks=0");
    ProcessResult r;
    std::atomic<bool> ended(false);
    std::thread run([&] {
        r = runProcess("/usr/bin/xvfb-run",
                       {"-a", "-s", "-screen 0 800x600x24 -noreset", "sh", "-c", script, name, dir},
                       env, 0, dataDir());
        ended = true;
    });

    // Each screenshot that is a demo frame matches a reference closely; loading-screen and
    // flash shots match none and are left out. Taken one after another, the shots show the
    // timeline moving on: the matched demo times rise from shot to shot. How far they rise
    // depends on how busy the machine is (a shot may wait for the CPU after its clock
    // reading, a frame may wait to be drawn), so only the order is checked, and that the
    // demo moved on by more than a few frames' worth. (The noise scene changes slowly, so a
    // shot of it may now and then match a neighbouring moment: 0.6 s of slack, and one shot
    // in five may fall out.)
    std::vector<double> clock, demoAt, clockAt;
    int scenesSeen = 0, ambiguous = 0;
    bool stopped = false;
    auto enough = [&] {
        return (scenesSeen & 6) == 6 && demoAt.size() >= 16 && demoAt.back() > demoAt.front() + 4.0;
    };
    for (;;) {
        const bool last = ended; // read before the files: every shot of a finished run is there
        // A line of times.txt is written once its shot is complete.
        std::string times = readFile(dir + "/times.txt");
        for (size_t at = 0, n = 0; at < times.size(); n++) {
            size_t end = times.find('\n', at);
            if (end == std::string::npos) break;
            if (n >= clock.size()) {
                clock.push_back(atof(times.substr(at, end - at).c_str()) / 1000.0);
                const size_t i = clock.size() - 1;
                std::vector<uint8_t> rgb;
                if (readXwd(readFile(dir + "/shot" + std::to_string(i) + ".xwd"), &rgb)) {
                    Thumb shot = thumbOf(rgb);
                    std::vector<float> d(refs.size());
                    for (size_t k = 0; k < refs.size(); k++) d[k] = distance(shot, refs[k]);
                    size_t best = std::min_element(d.begin(), d.end()) - d.begin();
                    // Only a shot that names one moment counts: a flash looks like every
                    // other flash, and the noise scene comes back to similar pictures, so a
                    // shot whose best match is nearly as good somewhere else in time (beyond
                    // the 0.6 s slack) says nothing about the order.
                    float elsewhere = 1e30f;
                    for (size_t k = 0; k < refs.size(); k++)
                        if (k + kSlack < best || k > best + kSlack)
                            elsewhere = std::min(elsewhere, d[k]);
                    if (d[best] > 3.0f) {
                        // not a demo frame
                    } else if (d[best] >= 0.8f * elsewhere) {
                        ambiguous++;
                    } else {
                        const double moment = best * kRefStep;
                        demoAt.push_back(moment);
                        clockAt.push_back(clock[i]);
                        scenesSeen |= 1 << (moment < 5.0 ? 1 : moment < 10.0 ? 2 : 3);
                    }
                }
            }
            at = end + 1;
        }
        if (!stopped && enough()) {
            writeFile(dir + "/stop", "");
            stopped = true;
        }
        if (last) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    run.join();
    ASSERT_EQ(r.status, 0) << r.err;
    std::string info = readFile(dir + "/info.txt");
    EXPECT_NE(info.find("Width: 640"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: 480"), std::string::npos) << info;
    EXPECT_TRUE(stopped) << clock.size() << " shots, " << demoAt.size()
                         << " of them demo frames naming one moment, before the program ended";
    ASSERT_GE(demoAt.size(), 8u) << ambiguous << " shots matched more than one moment";
    size_t inOrder = 0;
    std::string seen;
    for (size_t i = 0; i < demoAt.size(); i++) {
        if (i > 0) inOrder += demoAt[i] - demoAt[i - 1] >= -0.6;
        seen += " " + std::to_string(demoAt[i]) + "@" + std::to_string(clockAt[i] - clock[0]);
    }
    EXPECT_GE(inOrder * 5, (demoAt.size() - 1) * 4)
        << "demo time rises from shot to shot; demo time @ clock:" << seen << " (" << ambiguous
        << " shots left out as ambiguous)";
    EXPECT_GT(demoAt.back(), demoAt.front() + 2.0) << "the timeline moved on";
    EXPECT_EQ(scenesSeen & 6, 6) << "the first two scenes were seen";
    removeTree(dir);
}

#endif
