// qvxrender end to end: modules built in memory, saved as XM, rendered by the plain and the
// vector program. Lengths to the frame (song end, loop back, pattern loops, limits), the
// WAV header and raw formats, options and errors, plain and vector renders byte for byte,
// a pure tone measured from the WAV, and every module of the XM corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <cstdio>
#include <dirent.h>
#include <set>
#include <string>
#include <vector>

#include "support/golden.h"
#include "support/sha256.h"
#include "support/testmodule.h"
#include "support/testsupport.h"
#include "vantel/vantel.h"

namespace {

// Puts a test module into the form an XM file can hold and writes it to path.
void saveXM(TestModule& t, const std::string& path) {
    QVXModule* m = t.m;
    m->intVersion = 0x0104;
    for (int n = 0; n < m->nExtInstruments; n++) {
        QVXExtInstrument* ins = m->extInstruments[n];
        for (int k = 96; k < QVX_MAX_NOTES; k++) ins->sNumForNotes[k] = -1;
        const QVXEnvPoint none[12] = {};
        if (!ins->volumeEnv.flags) qvxEnvelopeFromXM(&ins->volumeEnv, 0, none, 0, 0, 0, 0);
        if (!ins->panningEnv.flags) qvxEnvelopeFromXM(&ins->panningEnv, 0, none, 0, 0, 0, 0);
    }
    uint8_t* data = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(qvxSaveXMToMemory(m, &data, &size), VTERR_OK);
    writeFile(path, std::string((const char*)data, size));
    vtFree(data);
}

struct Wav {
    int channels = 0, rate = 0, bits = 0;
    uint32_t riffSize = 0, dataSize = 0;
    std::string data;
};

uint32_t le(const std::string& s, size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; i--) v = v << 8 | (uint8_t)s[at + (size_t)i];
    return v;
}

Wav parseWav(const std::string& bytes) {
    Wav w;
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") || bytes.compare(8, 8, "WAVEfmt ") ||
        bytes.compare(36, 4, "data"))
        return w;
    w.riffSize = le(bytes, 4, 4);
    w.channels = (int)le(bytes, 22, 2);
    w.rate = (int)le(bytes, 24, 4);
    w.bits = (int)le(bytes, 34, 2);
    w.dataSize = le(bytes, 40, 4);
    w.data = bytes.substr(44);
    return w;
}

std::vector<int16_t> samples16(const std::string& data) {
    std::vector<int16_t> s(data.size() / 2);
    for (size_t i = 0; i < s.size(); i++) s[i] = (int16_t)le(data, 2 * i, 2);
    return s;
}

std::vector<int16_t> sineCycle(int n, double amplitude) {
    std::vector<int16_t> c;
    for (int i = 0; i < n; i++) c.push_back((int16_t)(amplitude * std::sin(2 * M_PI * i / n)));
    return c;
}

struct RenderTest : testing::Test {
    std::string dir, lastOut;
    void SetUp() override {
        dir = makeTempDir();
        qvxInit();
    }
    void TearDown() override { removeTree(dir); }
    ProcessResult render(const std::string& module, const std::vector<std::string>& args,
                         bool vec = false) {
        std::vector<std::string> all;
        all.reserve(args.size() + 1);
        for (const std::string& a : args) all.push_back(a);
        all.push_back(module);
        return runProcess(vec ? VT_QVXRENDER_VEC_EXE : VT_QVXRENDER_EXE, all,
                          {"SDL_AUDIODRIVER=dummy"});
    }
};

// Four rows at speed 6, tempo 125: 24 ticks of 882 frames.
void shortSong(TestModule& t) {
    t.pattern(4);
    t.orders({0});
    t.instrument(t.sample(sineCycle(64, 12000), 0, 64, QVX_SAMPLE_LOOP));
    t.put(0, 0, 0, 48, 0);
}

} // namespace

TEST_F(RenderTest, SongEndAndWavHeader) {
    TestModule t(1);
    shortSong(t);
    saveXM(t, dir + "/song.xm");
    ProcessResult r = render(dir + "/song.xm", {"-q", "-o", dir + "/out.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, dir + "/song.xm: 0.480 s (21168 frames at 44100 Hz), song ends\n");
    Wav w = parseWav(readFile(dir + "/out.wav"));
    EXPECT_EQ(w.channels, 2);
    EXPECT_EQ(w.rate, 44100);
    EXPECT_EQ(w.bits, 16);
    EXPECT_EQ(w.dataSize, 21168u * 4);
    EXPECT_EQ(w.riffSize, 36 + w.dataSize);
    EXPECT_EQ(w.data.size(), w.dataSize);
    // Stereo sides are equal; the note sounds.
    std::vector<int16_t> s = samples16(w.data);
    int loud = 0;
    for (size_t i = 0; i < s.size(); i += 2) {
        ASSERT_EQ(s[i], s[i + 1]);
        loud += s[i] != 0;
    }
    EXPECT_GT(loud, 20000);
}

TEST_F(RenderTest, StopsWhereTheSongLoopsBack) {
    static const struct {
        const char* name;
        int frames;
        const char* reason;
    } cases[] = {
        // Orders 0, 1, then B00 back to order 0: 8 rows.
        {"jump", 8 * 6 * 882, "loops back to order 0 row 0"},
        // A pattern loop plays rows 2..5 three times before the jump: 16 rows, not 6.
        {"pattern loop", 16 * 6 * 882, "loops back to order 0 row 0"},
    };
    for (const auto& c : cases) {
        TestModule t(1);
        shortSong(t);
        if (std::string(c.name) == "jump") {
            t.pattern(4);
            t.orders({0, 1});
            t.effect(1, 3, 0, 'B', 0);
        } else {
            QVXPattern* p = qvxAllocatePattern(8, 1);
            vtFree(t.m->patterns[0]->data);
            vtFree(t.m->patterns[0]);
            t.m->patterns[0] = p;
            t.effect(0, 2, 0, 'E', 0x60);
            t.effect(0, 5, 0, 'E', 0x62);
            t.effect(0, 7, 0, 'B', 0);
        }
        saveXM(t, dir + "/loop.xm");
        ProcessResult r = render(dir + "/loop.xm", {"-q", "-o", dir + "/loop.wav"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(std::string(c.reason)), std::string::npos) << c.name << r.out;
        EXPECT_EQ(parseWav(readFile(dir + "/loop.wav")).dataSize, (uint32_t)c.frames * 4) << c.name;
    }
}

TEST_F(RenderTest, OutputOptions) {
    static const struct {
        std::vector<std::string> args;
        bool wav;
        int channels, rate, bits;
        uint32_t bytes;
        const char* reason;
    } cases[] = {
        // Six rows of 6 ticks.
        {{"-r", "22050"}, true, 2, 22050, 16, 36 * 441 * 4, "song ends"},
        {{"--channels=1"}, true, 1, 44100, 16, 36 * 882 * 2, "song ends"},
        {{"-f", "u8"}, true, 2, 44100, 8, 36 * 882 * 2, "song ends"},
        {{"-f", "s8", "-c", "1"}, false, 1, 0, 0, 36 * 882, "song ends"},
        {{"-f", "u16"}, false, 2, 0, 0, 36 * 882 * 4, "song ends"},
        {{"-t", "0.1"}, true, 2, 44100, 16, 4410 * 4, "time limit"},
        {{"-s", "1"}, true, 2, 44100, 16, 2 * 6 * 882 * 4, "song ends"},
    };
    TestModule t(1);
    shortSong(t);
    t.pattern(2);
    t.orders({0, 1});
    saveXM(t, dir + "/song.xm");
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-q", "-o", dir + "/out.bin"});
        ProcessResult r = render(dir + "/song.xm", args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(c.reason), std::string::npos) << c.args[0] << r.out;
        std::string bytes = readFile(dir + "/out.bin");
        if (!c.wav) {
            EXPECT_EQ(bytes.size(), c.bytes) << c.args[0];
            continue;
        }
        Wav w = parseWav(bytes);
        EXPECT_EQ(w.channels, c.channels) << c.args[0];
        EXPECT_EQ(w.rate, c.rate) << c.args[0];
        EXPECT_EQ(w.bits, c.bits) << c.args[0];
        EXPECT_EQ(w.dataSize, c.bytes) << c.args[0];
    }
}

TEST_F(RenderTest, MasterVolume) {
    TestModule t(1);
    shortSong(t);
    saveXM(t, dir + "/song.xm");
    std::string out[4];
    const char* master[4] = {nullptr, "55", "64", "0"};
    for (int i = 0; i < 4; i++) {
        std::vector<std::string> args = {"-q", "-o", dir + "/m.wav"};
        if (master[i]) args.insert(args.end(), {"-m", master[i]});
        ASSERT_EQ(render(dir + "/song.xm", args).status, 0);
        out[i] = parseWav(readFile(dir + "/m.wav")).data;
    }
    EXPECT_EQ(out[0], out[1]); // 55 by default, as the demo sets it
    EXPECT_NE(out[0], out[2]);
    EXPECT_EQ(out[3], std::string(out[3].size(), '\0'));
}

TEST_F(RenderTest, UsageAndErrors) {
    static const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{}, 2, "qvxrender: no module given\n"},
        {{"-r", "100", "x.xm"}, 2, "qvxrender: invalid value '100' for -r\n"},
        {{"--rate", "100", "x.xm"}, 2, "qvxrender: invalid value '100' for --rate\n"},
        {{"-f", "s24", "x.xm"}, 2, "qvxrender: invalid value 's24' for -f\n"},
        {{"-c", "3", "x.xm"}, 2, "qvxrender: invalid value '3' for -c\n"},
        {{"-t", "nan", "x.xm"}, 2, "qvxrender: invalid value 'nan' for -t\n"},
        {{"--seconds=inf", "x.xm"}, 2, "qvxrender: invalid value 'inf' for --seconds\n"},
        {{"-o", "x.wav", "a.xm", "b.xm"},
         2,
         "qvxrender: -o names one output; give one module with it\n"},
        {{"-f", "s8", "-o", "x.WAV", "a.xm"},
         2,
         "qvxrender: format s8 is written as raw samples, which a .wav file cannot hold; use "
         "u8 or s16, or another name\n"},
        {{"-f", "u16", "-o", "x.wav", "a.xm"},
         2,
         "qvxrender: format u16 is written as raw samples, which a .wav file cannot hold; use "
         "u8 or s16, or another name\n"},
        {{"missing.xm"}, 1, "qvxrender: missing.xm: No such file or directory\n"},
        {{"missing.xm", "other.xm"},
         1,
         "qvxrender: missing.xm: No such file or directory\n"
         "qvxrender: other.xm: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        ProcessResult r = runProcess(VT_QVXRENDER_EXE, c.args, {}, 0, dir);
        EXPECT_EQ(r.status, c.status) << c.err;
        EXPECT_EQ(r.err, c.status == 2 ? c.err + "Try 'qvxrender --help'.\n" : c.err);
    }
    ProcessResult help = runProcess(VT_QVXRENDER_EXE, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--master"), std::string::npos);
}

// The hq quality: stereo (8xx pans the note hard left, so the right side is silent at full
// separation and equal to the left at none), each interpolator its own sound, the true
// tempo's length, and the same bytes from the plain and the vector program.
TEST_F(RenderTest, HighQualityOptions) {
    TestModule t(1, 6, 84);
    shortSong(t);
    t.effect(0, 0, 0, '8', 0x00);
    saveXM(t, dir + "/song.xm");
    auto run = [&](std::vector<std::string> args, bool vec = false) {
        args.insert(args.begin(), {"-q", "-o", dir + "/hq.wav"});
        ProcessResult r = render(dir + "/song.xm", args, vec);
        EXPECT_EQ(r.status, 0) << r.err;
        lastOut = r.out;
        return samples16(parseWav(readFile(dir + "/hq.wav")).data);
    };
    const std::vector<int16_t> hq = run({"--quality", "hq"});
    // 24 ticks of 1312.5 frames; the exact quality's 24 of 1336 would be 32064.
    EXPECT_EQ(lastOut, dir + "/song.xm: 0.714 s (31500 frames at 44100 Hz), song ends\n");
    ASSERT_EQ(hq.size(), 31500u * 2);
    int leftLoud = 0;
    for (size_t i = 0; i < hq.size(); i += 2) {
        ASSERT_EQ(hq[i + 1], 0) << i / 2;
        leftLoud += hq[i] != 0;
    }
    EXPECT_GT(leftLoud, 25000);
    const std::vector<int16_t> mono = run({"--stereo-separation", "0"});
    for (size_t i = 0; i < mono.size(); i += 2) ASSERT_EQ(mono[i], mono[i + 1]) << i / 2;
    EXPECT_NE(mono, hq);
    // The options choose hq by themselves; linear and 5 ms are its defaults.
    EXPECT_EQ(run({"--interpolation", "linear", "--ramping", "5"}), hq);
    std::vector<std::vector<int16_t>> sounds = {hq};
    for (const char* i : {"none", "cubic", "sinc"}) sounds.push_back(run({"--interpolation", i}));
    sounds.push_back(run({"--ramping", "0"}));
    for (size_t a = 0; a < sounds.size(); a++)
        for (size_t b = a + 1; b < sounds.size(); b++) EXPECT_NE(sounds[a], sounds[b]) << a << b;
    EXPECT_EQ(run({"--quality", "hq", "--interpolation", "sinc"}, true), sounds[3]);
    const struct {
        std::vector<std::string> args;
        std::string err;
    } bad[] = {
        {{"--quality", "best"}, "invalid value 'best' for --quality"},
        {{"--interpolation", "spline"}, "invalid value 'spline' for --interpolation"},
        {{"--stereo-separation", "201"}, "invalid value '201' for --stereo-separation"},
        {{"--ramping", "-1"}, "invalid value '-1' for --ramping"},
        {{"--pan-law", "sine"}, "invalid value 'sine' for --pan-law"},
        {{"--quality", "exact", "--ramping", "2"},
         "--interpolation, --stereo-separation, --ramping and --pan-law go with --quality hq"},
        {{"--quality", "exact", "--pan-law", "ft2"},
         "--interpolation, --stereo-separation, --ramping and --pan-law go with --quality hq"},
    };
    for (const auto& c : bad) {
        std::vector<std::string> args = c.args;
        args.push_back("x.xm");
        ProcessResult r = runProcess(VT_QVXRENDER_EXE, args, {}, 0, dir);
        EXPECT_EQ(r.status, 2) << c.err;
        EXPECT_EQ(r.err, "qvxrender: " + c.err + "\nTry 'qvxrender --help'.\n");
    }
}

// --pan-law: a note panned to 64 (a quarter from the left) has its right side at sqrt(1/3)
// of its left by FT2's law and at 1/3 by the linear law; auto takes the law of the tracker
// named in the file (FT2's for none, the linear one for MadTracker).
TEST_F(RenderTest, PanLawOption) {
    TestModule t(1, 6, 125);
    shortSong(t);
    t.effect(0, 0, 0, '8', 0x40);
    saveXM(t, dir + "/ft2.xm");
    t.m->trackerName = vtStrDup("MadTracker 2.0");
    saveXM(t, dir + "/mt2.xm");
    auto ratio = [&](const std::string& song, const std::vector<std::string>& more) {
        std::vector<std::string> args = {"-q", "-o", dir + "/pan.wav"};
        args.insert(args.end(), more.begin(), more.end());
        ProcessResult r = render(dir + "/" + song, args);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::vector<int16_t> s = samples16(parseWav(readFile(dir + "/pan.wav")).data);
        double l = 0, rr = 0;
        for (size_t i = 0; i + 1 < s.size(); i += 2) {
            l += (double)s[i] * s[i];
            rr += (double)s[i + 1] * s[i + 1];
        }
        return l > 0 ? std::sqrt(rr / l) : -1.0;
    };
    const double ft2 = std::sqrt(1.0 / 3), linear = 1.0 / 3;
    EXPECT_NEAR(ratio("ft2.xm", {"--pan-law", "ft2"}), ft2, 0.01);
    EXPECT_NEAR(ratio("ft2.xm", {"--pan-law", "linear"}), linear, 0.01);
    EXPECT_NEAR(ratio("mt2.xm", {"--pan-law", "ft2"}), ft2, 0.01);
    EXPECT_NEAR(ratio("ft2.xm", {"--quality", "hq"}), ft2, 0.01);
    EXPECT_NEAR(ratio("mt2.xm", {"--pan-law", "auto"}), linear, 0.01);
    EXPECT_NEAR(ratio("mt2.xm", {"--quality", "hq"}), linear, 0.01);
}

TEST_F(RenderTest, PlainAndVectorRendersAreIdentical) {
    // Channels with forward, ping-pong and one-shot samples, slides, vibrato and volumes.
    TestModule t(6, 3, 140);
    t.pattern(32);
    t.orders({0});
    std::vector<int16_t> wave = sineCycle(50, 15000), pulse(300, 9000);
    for (size_t i = 150; i < pulse.size(); i++) pulse[i] = -9000;
    t.instrument(t.sample(wave, 0, 50, QVX_SAMPLE_LOOP));
    t.instrument(t.sample(pulse, 40, 260, QVX_SAMPLE_LOOP | QVX_SAMPLE_PINGPONG, 50, 12, -20));
    t.instrument(t.sample(pulse, 0, 0, 0, 64, -12));
    for (int row = 0; row < 32; row += 2) {
        for (int c = 0; c < 6; c++) {
            t.put(0, row, c, 30 + (row * 5 + c * 7) % 40, c % 3, 0x10 + (row + c) % 48);
            if (c == 1) t.effect(0, row, c, '4', 0x46);
            if (c == 2) t.effect(0, row + 1, c, '1', 0x08);
        }
    }
    saveXM(t, dir + "/mix.xm");
    std::string wav[2];
    for (int vec = 0; vec < 2; vec++) {
        ProcessResult r = render(dir + "/mix.xm", {"-q", "-o", dir + "/v.wav"}, vec == 1);
        ASSERT_EQ(r.status, 0) << r.err;
        wav[vec] = readFile(dir + "/v.wav");
    }
    EXPECT_GT(wav[0].size(), 100000u);
    EXPECT_TRUE(wav[0] == wav[1]);
}

TEST_F(RenderTest, PureToneFromTheWav) {
    // A 100-frame sine cycle: the tone is the period table's rate / 100.
    for (int note : {48, 60}) {
        TestModule t(1, 31, 125);
        t.pattern(64);
        t.orders({0});
        t.instrument(t.sample(sineCycle(100, 20000), 0, 100, QVX_SAMPLE_LOOP));
        t.put(0, 0, 0, note, 0);
        saveXM(t, dir + "/tone.xm");
        ASSERT_EQ(
            render(dir + "/tone.xm", {"-q", "-t", "5", "-c", "1", "-o", dir + "/t.wav"}).status, 0);
        std::vector<int16_t> s = samples16(parseWav(readFile(dir + "/t.wav")).data);
        ASSERT_EQ(s.size(), 5u * 44100);
        int rises = 0;
        for (size_t i = 1; i < s.size(); i++) rises += s[i - 1] < 0 && s[i] >= 0;
        const double promised = (note == 48 ? 8363 : 16726) / 100.0;
        EXPECT_NEAR(rises / 5.0, promised, promised * 0.005) << "note " << note;
    }
}

TEST_F(RenderTest, PlaysThroughSdlAudio) {
    TestModule t(1);
    shortSong(t);
    saveXM(t, dir + "/song.xm");
    ProcessResult r = render(dir + "/song.xm", {"--play", "-q", "-t", "0.2"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("0.200 s (8820 frames at 44100 Hz), time limit"), std::string::npos)
        << r.out;
}

// Both builds run from each test binary; under wine, where every start of a process is
// slow, only the plain test binary runs it. The WAV of each module, at the demo's master
// gain, must also match its row of tests/golden/corpus-wav.tsv (frames, SHA-256 of the
// file); scripts/golden.sh writes that table.
#if defined(VT_XM_CORPUS) && !(defined(_WIN32) && VT_VEC)
TEST_F(RenderTest, CorpusRendersToItsEndInBothBuilds) {
    const auto golden = readGoldenTable("corpus-wav.tsv");
    ASSERT_FALSE(golden.empty());
    std::set<std::string> rendered;
    const std::vector<std::string> files = corpusModules(VT_XM_CORPUS);
    for (const std::string& f : files) {
        std::string wav[2];
        ProcessResult r[2];
        for (int vec = 0; vec < 2; vec++) {
            r[vec] = render(std::string(VT_XM_CORPUS) + "/" + f,
                            {"-q", "-m", "55", "-o", dir + "/c.wav"}, vec == 1);
            wav[vec] = r[vec].status == 0 ? readFile(dir + "/c.wav") : "";
        }
        EXPECT_EQ(r[0].status, r[1].status) << f;
        if (r[0].status != 0) continue; // a file the loader refuses
        rendered.insert(f);
        EXPECT_TRUE(r[0].out.find("song ends") != std::string::npos ||
                    r[0].out.find("loops back") != std::string::npos)
            << r[0].out;
        EXPECT_EQ(r[0].out, r[1].out);
        EXPECT_TRUE(wav[0] == wav[1]) << f;
        auto row = golden.find(f);
        if (row == golden.end() || row->second.size() != 2) {
            ADD_FAILURE() << f << " has no row in tests/golden/corpus-wav.tsv";
            continue;
        }
        EXPECT_EQ(std::to_string(parseWav(wav[0]).data.size() / 4), row->second[0]) << f;
        EXPECT_EQ(sha256Hex(wav[0]), row->second[1]) << f;
    }
    EXPECT_GE(rendered.size(), 25u);
    for (const auto& row : golden) EXPECT_EQ(rendered.count(row.first), 1u) << row.first;
}
#endif

// Every write is checked; a module is never written over, not even when its name ends in
// .wav; raw formats go to .raw by default.
TEST_F(RenderTest, WritesAreCheckedAndInputsKept) {
    TestModule t(1);
    shortSong(t);
    saveXM(t, dir + "/song.wav");
    const std::string module = readFile(dir + "/song.wav");
    ProcessResult r = runProcess(VT_QVXRENDER_EXE, {"-q", "song.wav"}, {}, 0, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "qvxrender: song.wav: is the input module; not overwritten\n");
    EXPECT_EQ(readFile(dir + "/song.wav"), module);

#ifndef _WIN32
    r = render(dir + "/song.wav", {"-q", "-o", "/dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "qvxrender: /dev/full: No space left on device\n");
    EXPECT_EQ(r.out, "");
#endif

    // Four rows of 6 ticks of 882 frames, one byte per sample.
    r = runProcess(VT_QVXRENDER_EXE, {"-q", "-f", "s8", "song.wav"}, {}, 0, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(dir + "/song.raw").size(), 24u * 882 * 2);
    // Nothing else was left in the folder.
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    ASSERT_NE(d, nullptr);
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"song.raw", "song.wav"}));
}

// "-o -" sends the same bytes to standard output (the length line then goes to standard
// error); "--rate 8000" is "--rate=8000"; several modules each get their own file.
TEST_F(RenderTest, StandardOutputAndSeveralModules) {
    TestModule t(1);
    shortSong(t);
    saveXM(t, dir + "/a.xm");
    saveXM(t, dir + "/b.xm");
    ProcessResult file = render(dir + "/a.xm", {"-q", "--rate", "8000", "-o", dir + "/a.wav"});
    ASSERT_EQ(file.status, 0) << file.err;
    ProcessResult joined = render(dir + "/a.xm", {"-q", "--rate=8000", "-o", dir + "/j.wav"});
    ASSERT_EQ(joined.status, 0) << joined.err;
    EXPECT_EQ(parseWav(readFile(dir + "/a.wav")).rate, 8000);
    EXPECT_EQ(readFile(dir + "/a.wav"), readFile(dir + "/j.wav"));
#ifndef _WIN32 // the Windows harness reads output in text mode
    ProcessResult piped = render(dir + "/a.xm", {"-q", "--rate", "8000", "-o", "-"});
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, readFile(dir + "/a.wav"));
    EXPECT_EQ(piped.err, file.out);
#endif

    removeTree(dir + "/a.wav");
    ProcessResult both = runProcess(VT_QVXRENDER_EXE, {"-q", "a.xm", "b.xm"}, {}, 0, dir);
    ASSERT_EQ(both.status, 0) << both.err;
    EXPECT_EQ(both.out, "a.xm: 0.480 s (21168 frames at 44100 Hz), song ends\n"
                        "b.xm: 0.480 s (21168 frames at 44100 Hz), song ends\n");
    EXPECT_EQ(parseWav(readFile(dir + "/a.wav")).dataSize, 21168u * 4);
    EXPECT_EQ(readFile(dir + "/a.wav"), readFile(dir + "/b.wav"));
}

// A WAV file's size fields are 32 bits: a render that would not fit is refused before
// anything is written, from the walked length alone.
TEST_F(RenderTest, RefusesAWavPast4GiB) {
    // 255 orders of 256 rows at speed 31, tempo 32: far longer than the hour's limit, which
    // at 384000 Hz stereo 16-bit is 5.5 GB.
    TestModule t(1, 31, 32);
    t.pattern(256);
    t.instrument(t.sample(sineCycle(64, 12000), 0, 64, QVX_SAMPLE_LOOP));
    t.put(0, 0, 0, 48, 0);
    for (int i = 0; i < 255; i++) t.m->orderList[i] = 0;
    t.m->nOrders = 255;
    saveXM(t, dir + "/long.xm");
    ProcessResult r = render(dir + "/long.xm", {"-q", "-r", "384000", "-o", dir + "/long.wav"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "qvxrender: " + dir +
                         "/long.xm: the render would hold 5529600000 bytes, more than a WAV "
                         "file can (4 GiB); nothing written\n");
    EXPECT_FALSE(std::ifstream(dir + "/long.wav").good());
}
