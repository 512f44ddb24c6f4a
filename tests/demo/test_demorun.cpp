// The whole program and its offline capture run as processes on the generated data:
// a full headless run with its sound written to a file, damaged data, a real window
// under Xvfb, and the capture's repeatability across the two builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "demo/demolocate.h"
#include "support/demodata.h"
#include "support/golden.h"
#include "support/imagefixtures.h"
#include "support/sha256.h"
#include "support/testsupport.h"

#if defined(VT_DATA_ARCHIVE) && !defined(_WIN32)

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kDummy = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};

std::vector<int16_t> samplesOf(const std::string& bytes, size_t skip) {
    std::vector<int16_t> v(bytes.size() > skip ? (bytes.size() - skip) / 2 : 0);
    if (!v.empty()) memcpy(v.data(), bytes.data() + skip, v.size() * 2);
    return v;
}

size_t firstSound(const std::vector<int16_t>& v) {
    for (size_t i = 0; i < v.size(); i++)
        if (v[i] != 0) return i;
    return v.size();
}

class DemoRun : public testing::Test {
  protected:
    void SetUp() override { dir = makeTempDir(); }
    void TearDown() override { removeTree(dir); }
    std::string dir;
};

#if !VT_VEC
// The XM file with its channel count set to 0 and every pattern's packed data taken out
// (packed size 0), so that it still loads.
std::string withoutChannels(const std::string& xm) {
    auto le = [&](size_t at, int n) {
        uint32_t v = 0;
        for (int i = n - 1; i >= 0; i--) v = v << 8 | (uint8_t)xm[at + (size_t)i];
        return v;
    };
    std::string out = xm.substr(0, 60 + le(60, 4));
    out[68] = out[69] = 0;
    size_t at = out.size();
    for (uint32_t j = 0, n = le(70, 2); j < n; j++) {
        uint32_t headerLength = le(at, 4), packed = le(at + 7, 2);
        std::string header = xm.substr(at, headerLength);
        header[7] = header[8] = 0;
        out += header;
        at += headerLength + packed;
    }
    return out + xm.substr(at);
}
#endif

} // namespace

// 60 s of demo and then the end, by itself; the sound that reached SDL's disk driver is
// the song, sample for sample what the offline capture mixes, after the silence SDL wrote
// in whole buffers while the program was still loading, and up to the silence after the
// pause at the end. The capture's soundtrack is the one of tests/golden/capture.tsv, in
// each build.
TEST_F(DemoRun, FullHeadlessRunPlaysTheSong) {
    std::string live = dir + "/live.raw", captured = dir + "/capture.wav";
    ProcessResult r = runProcess(VT_VIMBREL_EXE, {"-v"},
                                 {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=disk",
                                  "SDL_DISKAUDIOFILE=" + live, "SDL_DISKAUDIODELAY=370"},
                                 0, dataDir());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Initializing miniQVX mixer with fmt=3, chn=2, freq=44100\n"
                         "Trying to init SDL audio with: fmt=32784, chn=2, freq=44100\n"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(searchRegex(r.err, "\n[0-9]+ frames in 6[0-9]{4} ms, fps = [0-9.]+\n"
                                   "Shutting down.\nVimbrelassa on kivaa.\n$"))
        << r.err;

    ProcessResult c = runProcess(VT_CAPTURE_EXE, {"--wav", captured}, {}, 0, dataDir());
    ASSERT_EQ(c.status, 0) << c.err;
    const auto golden = readGoldenTable("capture.tsv");
    ASSERT_EQ(golden.count("soundtrack.wav"), 1u);
    EXPECT_EQ(std::vector<std::string>{sha256Hex(readFile(captured))}, golden.at("soundtrack.wav"));
    std::vector<int16_t> song = samplesOf(readFile(captured), 44);
    std::vector<int16_t> heard = samplesOf(readFile(live), 0);
    ASSERT_EQ(song.size(), 60u * 44100 * 2);
    const size_t kBuffer = 16384 * 2;
    while (heard.size() >= kBuffer && heard.size() % kBuffer == 0 &&
           std::all_of(heard.end() - kBuffer, heard.end(), [](int16_t x) { return x == 0; }))
        heard.resize(heard.size() - kBuffer);
    size_t i0 = firstSound(song), j0 = firstSound(heard);
    ASSERT_LT(i0, 44100u) << "the song starts with sound";
    ASSERT_LT(j0, heard.size());
    ASSERT_GE(j0, i0);
    size_t offset = j0 - i0;
    EXPECT_EQ(offset % kBuffer, 0u) << "the silence comes in whole buffers: " << i0 << " " << j0;
    // What is defined is the buffers written while the song played: each equals the song.
    // When the program pauses the audio at its end, the driver may still write buffers of
    // silence, and how much of the song a busy machine got to hear varies; so the first
    // buffer that is not the song must be silence, and so must everything after it.
    size_t n = 0;
    while (n < song.size() && offset + n < heard.size()) {
        size_t len = std::min({kBuffer, song.size() - n, heard.size() - offset - n});
        if (!std::equal(song.begin() + n, song.begin() + n + len, heard.begin() + offset + n))
            break;
        n += len;
    }
    EXPECT_GT(n, 44100u * 2 * 20) << "at least 20 s of the song were heard";
    if (n < song.size() && offset + n < heard.size()) {
        size_t rest = firstSound(std::vector<int16_t>(heard.begin() + offset + n, heard.end()));
        EXPECT_EQ(offset + n + rest, heard.size())
            << "after " << n << " samples of the song (heard after " << offset
            << "), a buffer that is neither the song nor the silence after the pause";
    }
    double sum = 0;
    for (int16_t x : song) sum += (double)x * x;
    EXPECT_GT(std::sqrt(sum / song.size()), 300.0) << "not silence";
}

#if !VT_VEC // the checks below compare or exercise both builds from the plain test binary

// Missing or damaged data: the message of the step that noticed it, the full shut-down
// and status 1.
TEST_F(DemoRun, DamagedDataEndsCleanly) {
    ArchiveEntries data = readArchive(VT_DATA_ARCHIVE);
    ASSERT_GT(data.size(), 280u);
    std::string module;
    for (const auto& e : data) {
        if (e.first == "vimbrel.xm") module = e.second;
    }
    ASSERT_GT(module.size(), 80u);
    // The module with one 16-bit header field changed (little-endian).
    auto withField = [&](size_t at, int value) {
        std::string m = module;
        m[at] = (char)(value & 0xff);
        m[at + 1] = (char)(value >> 8);
        return m;
    };
    std::vector<uint8_t> narrow(253 * 160, 0x40);
    std::string narrowMap = writePng(253, 160, 1, narrow); // its rows are 256 bytes apart
    static const struct {
        const char* what;
        std::map<std::string, std::string> changes;
        std::vector<const char*> messages;
    } cases[] = {
        {"no archive",
         {{"*", ""}},
         {"vimbrel: Error opening PACK file 'zededida.dat', #2: File open error\n"
          "vimbrel: Could not initialize resource manager: 10, Initialization failed.\n"
          "vimbrel: No zededida.dat in any of: ",
          "/zededida.dat. VIMBREL_DATA may name the file or its folder.\nVimbrelassa on kivaa.\n"}},
        {"missing frame",
         {{"00000123.jpg", ""}},
         {"vimbrel: Could not find resource '00000123.jpg'.\nVimbrelassa on kivaa.\n"}},
        {"undecodable picture",
         {{"g4032.png", "\x89PNG but not really"}},
         {"'g4032.png' [0, 0, 0]: Image not of any known type, or corrupt\n",
          "vimbrel: Could not find resource 'g4032.png'.\nVimbrelassa on kivaa.\n"}},
        {"damaged module",
         {{"vimbrel.xm", module.substr(0, 400)}},
         {"QVX[vantel/qloadxm:", "vimbrel: Error loading resources, "}},
        {"height map missing",
         {{"morvak.png", ""}},
         {"vimbrel: Could not find resource 'morvak.png'.\nVimbrelassa on kivaa.\n"}},
        {"height map 253 wide",
         {{"morvak.png", narrowMap}},
         {"vimbrel: Height map 'morvak.png' must be 8-bit, 256 wide and 160 high or more.\n"
          "Vimbrelassa on kivaa.\n"}},
        {"song without orders",
         {{"vimbrel.xm", withField(64, 0)}},
         {"Invalid playing startorder given.\n",
          "vimbrel: Could not start the music.\nVimbrelassa on kivaa.\n"}},
        {"song at tempo 0",
         {{"vimbrel.xm", withField(78, 0)}},
         {"vimbrel: Could not start the music.\nVimbrelassa on kivaa.\n"}},
        {"song without channels",
         {{"vimbrel.xm", withoutChannels(module)}},
         {"Number of channels was invalid, 0 (should be 1 - 32).\n",
          "vimbrel: Could not start the music.\nVimbrelassa on kivaa.\n"}},
        {"flash picture missing",
         {{"feidi.png", ""}},
         {"vimbrel: Could not find resource 'feidi.png'.\nVimbrelassa on kivaa.\n"}},
        {"a later scene's picture undecodable",
         {{"logolayer2.png", "nothing"}},
         {"vimbrel: Could not find resource 'logolayer2.png'.\nVimbrelassa on kivaa.\n"}},
    };
    // Without an archive anywhere: a copy of the program, as the build's finds the one beside
    // it. An installed archive would be found too.
    const std::string lone = dir + "/lone/" + fs::path(VT_VIMBREL_EXE).filename().string();
    fs::create_directories(dir + "/lone");
    fs::copy_file(VT_VIMBREL_EXE, lone);
    const std::string installed = demoInstalledDataDir();
    const bool installedHere = !installed.empty() && fs::exists(installed + "/zededida.dat");
    for (const auto& c : cases) {
        std::string work = dir + "/" + std::to_string(&c - cases);
        fs::create_directory(work);
        const bool none = c.changes.count("*") != 0;
        if (none && installedHere) continue;
        if (!none) {
            ASSERT_TRUE(writeArchive(work + "/zededida.dat", changedEntries(data, c.changes)));
        }
        std::vector<std::string> env = kDummy;
        env.push_back("VIMBREL_DATA");
        ProcessResult r = runProcess(none ? lone : VT_VIMBREL_EXE, {}, env, 0, work);
        EXPECT_EQ(r.signal, 0) << c.what;
        EXPECT_EQ(r.status, 1) << c.what << "\n" << r.err;
        for (const char* m : c.messages)
            EXPECT_NE(r.err.find(m), std::string::npos) << c.what << ": " << m << "\n" << r.err;
        EXPECT_EQ(r.err.find("frames in"), std::string::npos) << c.what;
        EXPECT_EQ(r.err.find("Memory allocation"), std::string::npos) << c.what;
        if (c.what == std::string("song at tempo 0") ||
            c.what == std::string("song without channels")) {
            // The capture stops the same way, with no soundtrack written.
            ProcessResult cap = runProcess(VT_CAPTURE_EXE, {"--wav", "song.wav"}, {}, 0, work);
            EXPECT_EQ(cap.status, 1) << cap.err;
            EXPECT_NE(cap.err.find("Could not start the music.\n"), std::string::npos) << cap.err;
            EXPECT_FALSE(fs::exists(work + "/song.wav"));
        }
    }
}

// The plain build and the vector build at each level (VT_SIMD, levels this CPU lacks falling
// back) capture the same frames and soundtrack, byte for byte, inside each scene and on both
// sides of the first boundary; one frame of each scene is the one of
// tests/golden/capture.tsv (scripts/golden.sh captures with these same arguments).
TEST_F(DemoRun, CapturesAreTheSameInBothBuildsAtEveryLevel) {
    const std::string plain = VT_CAPTURE_EXE, vec = plain + "-vec";
    // Frames in between every 40 ms: the zooms get their history, and the runs stay short.
    std::vector<std::string> args = {"--at", "2",  "--at", "4.999", "--at",   "5",
                                     "--at", "7",  "--at", "15",    "--at",   "25",
                                     "--at", "35", "--at", "50",    "--step", "40"};
    const struct {
        const std::string& exe;
        const char* level; // VT_SIMD, or null
    } runs[] = {{plain, nullptr}, {vec, "none"}, {vec, "sse2"}, {vec, "avx2"}};
    std::vector<std::string> dirs;
    for (const auto& run : runs) {
        std::string out = dir + "/" + std::to_string(dirs.size());
        fs::create_directory(out);
        std::vector<std::string> a = args;
        a.insert(a.end(), {"-o", out, "--wav", out + "/sound.wav"});
        std::vector<std::string> env;
        if (run.level) env.push_back(std::string("VT_SIMD=") + run.level);
        ProcessResult r = runProcess(run.exe, a, env, 0, dataDir());
        ASSERT_EQ(r.status, 0) << run.exe << r.err;
        dirs.push_back(out);
    }
    for (const char* name : {"frame-0002000.png", "frame-0004999.png", "frame-0005000.png",
                             "frame-0007000.png", "frame-0015000.png", "frame-0025000.png",
                             "frame-0035000.png", "frame-0050000.png", "sound.wav"}) {
        std::string want = readFile(dirs[0] + "/" + name);
        ASSERT_FALSE(want.empty()) << name;
        for (size_t i = 1; i < dirs.size(); i++)
            EXPECT_TRUE(readFile(dirs[i] + "/" + name) == want)
                << name << " VT_SIMD=" << runs[i].level;
    }
    EXPECT_GE(readFile(dirs[0] + "/sound.wav").size(), 44u + 50u * 44100 * 4)
        << "up to the last frame";
    EXPECT_TRUE(readFile(dirs[0] + "/frame-0004999.png") !=
                readFile(dirs[0] + "/frame-0005000.png"));
    const auto golden = readGoldenTable("capture.tsv");
    int checked = 0;
    for (const auto& row : golden) {
        if (row.first.rfind("frame-", 0) != 0) continue;
        checked++;
        for (const std::string& f : dirs)
            EXPECT_EQ(std::vector<std::string>{sha256Hex(readFile(f + "/" + row.first))},
                      row.second)
                << f << "/" << row.first;
    }
    EXPECT_EQ(checked, 5);
}

// The demo's verbose start-up names the level in use, and says why when VT_SIMD asked for
// another. The data lacks a frame, so each run ends just after the start-up lines.
TEST_F(DemoRun, VerboseStartupNamesTheVectorLevel) {
    ArchiveEntries data = readArchive(VT_DATA_ARCHIVE);
    ASSERT_TRUE(writeArchive(dir + "/zededida.dat", changedEntries(data, {{"00000123.jpg", ""}})));
    const std::string vec = std::string(VT_VIMBREL_EXE) + "-vec";
#if defined(__x86_64__)
    __builtin_cpu_init();
    const std::string best = __builtin_cpu_supports("avx2") ? "avx2" : "sse2";
#else
    const std::string best = "sse2";
#endif
    static const struct {
        bool vector;
        const char* env; // VT_SIMD, or null
        const char* want;
    } cases[] = {
        {false, nullptr, "Vector kernels: none\n"},
        {true, "none", "Vector kernels: none\n"},
        {true, "sse2", "Vector kernels: sse2\n"},
        {true, "avx2", nullptr},  // avx2, or the fallback and its reason
        {true, nullptr, nullptr}, // the best
        {true, "avx-2", nullptr}, // not a level: the best, and the reason
    };
    for (const auto& c : cases) {
        std::vector<std::string> env = kDummy;
        env.push_back(c.env ? std::string("VT_SIMD=") + c.env : std::string("VT_SIMD"));
        ProcessResult r =
            runProcess(c.vector ? vec : std::string(VT_VIMBREL_EXE), {"-v"}, env, 0, dir);
        SCOPED_TRACE(std::string(c.vector ? "vector" : "plain") +
                     " VT_SIMD=" + (c.env ? c.env : "(unset)") + "\n" + r.err);
        EXPECT_EQ(r.status, 1);
        std::string want = c.want ? c.want : "Vector kernels: " + best + "\n";
        EXPECT_NE(r.err.find("x 32bpp, flags=0x20000000\n" + want), std::string::npos);
        bool fellBack =
            c.env && c.want == nullptr && (std::string(c.env) != "avx2" || best != "avx2");
        EXPECT_EQ(r.err.find(want + "VT_SIMD=") != std::string::npos, fellBack);
    }
}

#endif
#endif
