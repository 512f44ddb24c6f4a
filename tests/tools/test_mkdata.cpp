// The generated data archive: every resource the scenes need, in the format each scene
// relies on, read through the resource manager; the song played by the library's player
// (length, flash triggers on channels 0 to 5, level); the generator's output is the same on
// every run, and its preview is a picture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "demo/democlass.h"
#include "demo/demodata.h"
#include "support/testsupport.h"
#include "vantel/vantel.h"

#ifdef VT_DATA_ARCHIVE

// A private copy of the decoder, so that this test needs nothing of the engine's own.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include "stb_image.h"
#pragma GCC diagnostic pop

namespace {

const char* const kLogoGroup[] = {"logobg.png", "logolayer1.png", "logolayer2.png", "gay.png",
                                  "greetings.png"};
// The picture table of the zooming pictures, in row order, then the canvas.
const char* const kTableGroup[] = {"g4014.png", "g4026.png", "g4020.png", "g4032.png",
                                   "g4038.png", "g4062.png", "g4068.png", "g4056.png",
                                   "g4044.png", "g4050.png", "ruutu.png"};
const int kFrames = 269;

std::string frameName(int number) {
    char name[32];
    snprintf(name, sizeof name, "%08d.jpg", number);
    return name;
}

struct Decoded {
    int w = 0, h = 0, channels = 0;
    std::vector<uint8_t> px;
    bool ok = false;
};

Decoded decode(const VTResource* res) {
    Decoded d;
    stbi_uc* p = stbi_load_from_memory(res->data, (int)res->size, &d.w, &d.h, &d.channels, 0);
    if (!p) return d;
    d.px.assign(p, p + (size_t)d.w * d.h * d.channels);
    stbi_image_free(p);
    d.ok = true;
    return d;
}

// PNG header facts the image loader depends on: 8 bits, grey (0) or RGBA (6), not
// interlaced, so no palette and nothing progressive.
void expectPlainPng(const VTResource* res, int colourType) {
    ASSERT_GE(res->size, 33u) << res->name;
    ASSERT_EQ(memcmp(res->data, "\x89PNG\r\n\x1a\n", 8), 0) << res->name;
    ASSERT_EQ(memcmp(res->data + 12, "IHDR", 4), 0) << res->name;
    EXPECT_EQ(res->data[24], 8) << res->name;          // bit depth
    EXPECT_EQ(res->data[25], colourType) << res->name; // colour type
    EXPECT_EQ(res->data[28], 0) << res->name;          // interlace
}

// A baseline JPEG has a start-of-frame 0 marker and no progressive one (0xFFC2).
void expectBaselineJpeg(const VTResource* res) {
    ASSERT_GE(res->size, 4u);
    ASSERT_EQ(res->data[0], 0xFF);
    ASSERT_EQ(res->data[1], 0xD8);
    bool sof0 = false, progressive = false;
    for (uint32_t i = 2; i + 1 < res->size; i++) {
        if (res->data[i] != 0xFF) continue;
        sof0 |= res->data[i + 1] == 0xC0;
        progressive |= res->data[i + 1] == 0xC2;
        if (res->data[i + 1] == 0xDA) break; // image data follows
    }
    EXPECT_TRUE(sof0) << res->name;
    EXPECT_FALSE(progressive) << res->name;
}

// Alpha values of an RGBA picture: does it hold clear, solid and in-between pixels?
struct AlphaUse {
    bool clear = false, solid = false, soft = false;
};
AlphaUse alphaUse(const Decoded& d) {
    AlphaUse u;
    for (size_t i = 3; i < d.px.size(); i += 4) {
        u.clear |= d.px[i] == 0;
        u.solid |= d.px[i] == 255;
        u.soft |= d.px[i] > 0 && d.px[i] < 255;
    }
    return u;
}

class DataArchive : public testing::Test {
  protected:
    int loaded = 0, total = 0;
    // Opens the archive as the program does (PACK mode) and brings every entry in.
    void SetUp() override {
        qvxInit();
        ASSERT_EQ(
            vtResInit(VT_DATA_ARCHIVE, nullptr, VTRES_INIT_PACK | VTRES_INIT_PRELOAD_RAW, nullptr),
            VTERR_OK);
        int rc = vtResPreload(1, &loaded, &total);
        while (rc == 1) rc = vtResPreload(0, &loaded, &total);
        ASSERT_EQ(rc, 0);
    }
    void TearDown() override { vtResClose(); }
    const VTResource* need(const std::string& name) {
        const VTResource* res = vtResFind(name.c_str());
        EXPECT_TRUE(res) << name;
        if (res) {
            EXPECT_TRUE(res->flags & VTRES_RAW_LOADED) << name;
        }
        return res;
    }
};

} // namespace

TEST_F(DataArchive, PreloadsEveryEntry) {
    // The module, 18 pictures and the frames; nothing else.
    EXPECT_EQ(total, 1 + 18 + kFrames);
    EXPECT_EQ(loaded, total);
}

TEST_F(DataArchive, PicturesHaveTheFormatsTheScenesRelyOn) {
    // The height map: one grey channel, 256 wide, at least 160 rows.
    const VTResource* res = need("morvak.png");
    ASSERT_TRUE(res);
    expectPlainPng(res, 0);
    Decoded heights = decode(res);
    ASSERT_TRUE(heights.ok);
    EXPECT_EQ(heights.channels, 1);
    EXPECT_EQ(heights.w, 256);
    EXPECT_GE(heights.h, 160);

    // Groups that share one blitter share one format: 32-bit RGBA with real alpha.
    for (const auto& group :
         {std::vector<const char*>(std::begin(kLogoGroup), std::end(kLogoGroup)),
          std::vector<const char*>(std::begin(kTableGroup), std::end(kTableGroup)),
          std::vector<const char*>{"feidi.png"}}) {
        for (const char* name : group) {
            SCOPED_TRACE(name);
            res = need(name);
            ASSERT_TRUE(res);
            expectPlainPng(res, 6);
            Decoded d = decode(res);
            ASSERT_TRUE(d.ok);
            EXPECT_EQ(d.channels, 4);
            bool backdrop = !strcmp(name, "logobg.png") || !strcmp(name, "feidi.png");
            bool canvas = !strcmp(name, "ruutu.png");
            if (backdrop || canvas) {
                EXPECT_TRUE(d.w == 640 && d.h == 480);
            }
            AlphaUse a = alphaUse(d);
            if (backdrop) {
                EXPECT_TRUE(a.solid && !a.clear && !a.soft);
            }
            if (!backdrop && !canvas) {
                EXPECT_TRUE(a.clear && a.solid && a.soft);
            }
            // Stickers keep their natural size on the canvas: small enough to compose.
            if (group.size() == 11 && !canvas) {
                EXPECT_TRUE(d.w >= 80 && d.w <= 200 && d.h >= 80 && d.h <= 200);
            }
        }
    }

    // Frames: baseline JPEG, three channels, all the size of the first, and small enough
    // that 269 of them as 32-bit surfaces stay under 100 MB.
    Decoded first;
    for (int i = 1; i <= kFrames; i++) {
        SCOPED_TRACE(frameName(i));
        res = need(frameName(i));
        ASSERT_TRUE(res);
        expectBaselineJpeg(res);
        Decoded d = decode(res);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.channels, 3);
        if (i == 1) first = d;
        EXPECT_EQ(d.w, first.w);
        EXPECT_EQ(d.h, first.h);
    }
    EXPECT_LE((double)kFrames * first.w * first.h * 4, 100e6);
    EXPECT_EQ(first.w * 3, first.h * 4); // the screen's shape
}

TEST_F(DataArchive, TheLoopOfFramesHasNoSeam) {
    // The step from the last frame to the first is no larger than the usual step.
    auto frame = [&](int i) {
        const VTResource* res = need(frameName(i));
        return res ? decode(res) : Decoded();
    };
    auto diff = [](const Decoded& a, const Decoded& b) {
        double sum = 0;
        for (size_t i = 0; i < a.px.size(); i++) sum += std::abs((int)a.px[i] - (int)b.px[i]);
        return sum / (double)a.px.size();
    };
    Decoded f1 = frame(1), f2 = frame(2), f268 = frame(268), f269 = frame(269);
    ASSERT_TRUE(f1.ok && f2.ok && f268.ok && f269.ok);
    double seam = diff(f269, f1), usual = std::max(diff(f1, f2), diff(f268, f269));
    EXPECT_GT(usual, 0.5); // the frames do move
    EXPECT_LT(seam, usual * 1.5);
}

TEST_F(DataArchive, ModuleLoadsAndConverts) {
    VTResource* res = vtResFind("vimbrel.xm");
    ASSERT_TRUE(res);
    ASSERT_EQ(vtfSeek(res, 0, SEEK_SET), 0);
    QVXModule* m = nullptr;
    ASSERT_EQ(qvxLoadXM(res, &m), VTERR_OK);
    ASSERT_TRUE(m);
    EXPECT_STREQ(m->moduleName, "Solvenmark");
    EXPECT_GE(m->nChannels, 6);
    // What the song was made to show: 8- and 16-bit samples, both loop kinds, volume and
    // panning envelopes with sustain, fade-out.
    bool bits8 = false, bits16 = false, forward = false, pingPong = false;
    for (int i = 0; i < m->nSamples; i++) {
        ASSERT_TRUE(m->samples[i]);
        int f = m->samples[i]->flags;
        bits16 |= (f & QVX_SAMPLE_16BIT) != 0;
        bits8 |= !(f & QVX_SAMPLE_16BIT);
        forward |= (f & QVX_SAMPLE_LOOP) && !(f & QVX_SAMPLE_PINGPONG);
        pingPong |= (f & QVX_SAMPLE_LOOP) && (f & QVX_SAMPLE_PINGPONG);
    }
    bool volSustain = false, panSustain = false, fade = false;
    for (int i = 0; i < m->nExtInstruments; i++) {
        const QVXExtInstrument* in = m->extInstruments[i];
        ASSERT_TRUE(in);
        volSustain |= (in->volumeEnv.flags & QVX_ENV_SUSTAIN) != 0;
        panSustain |= (in->panningEnv.flags & QVX_ENV_SUSTAIN) != 0;
        fade |= in->fadeOut > 0;
    }
    EXPECT_TRUE(bits8 && bits16 && forward && pingPong);
    EXPECT_TRUE(volSustain && panSustain && fade);
    // The effects the song was made to use: arpeggio, portamento up and down, tone
    // portamento, vibrato, sample offset, volume slide, and of the E commands pattern loop,
    // note cut and note delay.
    std::set<std::string> used;
    for (int j = 0; j < m->nPatterns; j++) {
        const QVXPattern* pat = m->patterns[j];
        ASSERT_TRUE(pat);
        for (int k = 0; k < pat->nrows * pat->nchannels; k++) {
            const QVXNote& c = pat->data[k];
            if (c.effect == 0 && c.param > 0) used.insert("0");
            if (c.effect >= 1 && c.effect <= 10 && c.effect != 5 && c.effect != 6 &&
                c.effect != 7 && c.effect != 8)
                used.insert(std::string(1, "0123456789A"[c.effect]));
            if (c.effect == 14) used.insert(std::string("E") + "0123456789ABCDEF"[c.param >> 4]);
        }
    }
    for (const char* fx : {"0", "1", "2", "3", "4", "9", "A", "E6", "EC", "ED"})
        EXPECT_TRUE(used.count(fx)) << "effect " << fx << " is not used";
    EXPECT_EQ(qvxConvertModuleForPlaying(m), VTERR_OK);
    for (int i = 0; i < m->nSamples; i++) EXPECT_TRUE(m->samples[i]->flags & QVX_SAMPLE_16BIT);
    qvxFreeModule(m);
}

namespace {

// Plays the module as the demo does (44100 Hz stereo, master gain 55) in steps of 20 ms
// and watches channels 0 to 5 like the flash overlay.
struct Playback {
    double endSeconds = -1;    // when the player stopped
    int hits = 0;              // times the trigger turned on in the first 60 s
    int flashes = 0;           // flashes started in the first 60 s
    double longestTrigger = 0; // longest run of the trigger holding, in seconds
    double worstOffBeat = 0;   // largest distance from a flash start to the last beat
    std::vector<double> rms;   // level per half second, dB full scale
    long clipped = 0;          // output values at full scale
};

Playback play(const QVXModule* m, double seconds) {
    Playback pb;
    QVMDevice* dev = qvmInit(QVM_OUT_S16, 2, 44100, QVM_ROUTINES_ANY);
    QMPPlayer* player = qmpInit(dev);
    qmpBindModule(player, m);
    EXPECT_EQ(qmpStartAtOrder(player, 0), VTERR_OK);
    qvmSetMasterGain(dev, 55);
    const int step = 882; // 20 ms
    std::vector<int16_t> buf(step * 2);
    bool active = false, was = false;
    double flashStart = 0, run = 0, sum = 0;
    int inWindow = 0;
    const double beat = 60.0 / 96;
    for (int i = 1; i * 0.02 <= seconds + 1e-9; i++) {
        qvmMixFrames(dev, buf.data(), step);
        double t = i * 0.02;
        for (int16_t v : buf) {
            sum += (double)v * v;
            pb.clipped += v >= 32767 || v <= -32767;
        }
        if (++inWindow == 25) {
            pb.rms.push_back(10 *
                             std::log10(sum / (25.0 * step * 2) / (32768.0 * 32768.0) + 1e-12));
            sum = 0, inWindow = 0;
        }
        if (pb.endSeconds < 0 && !player->isPlaying) pb.endSeconds = t;
        SDL_LockMutex(player->mutex);
        bool trigger = false;
        for (int c = 0; c < 6 && !trigger; c++) trigger = player->channels[c].instrumentNum == 0;
        SDL_UnlockMutex(player->mutex);
        if (t > 60.0) continue;
        pb.hits += trigger && !was;
        was = trigger;
        run = trigger ? run + 0.02 : 0;
        pb.longestTrigger = std::max(pb.longestTrigger, run);
        if (trigger && !active) {
            active = true;
            flashStart = t;
            pb.flashes++;
            // The audio of this step ended at t; the hit lies somewhere inside it.
            double sinceBeat = std::fmod(t - 0.02, beat);
            if (sinceBeat > beat / 2) sinceBeat -= beat;
            pb.worstOffBeat = std::max(pb.worstOffBeat, std::fabs(sinceBeat));
        }
        if (active && (t - flashStart) * 1000 > 249.5) active = false;
    }
    qmpShutdown(player);
    qvmShutdown(dev);
    return pb;
}

} // namespace

TEST_F(DataArchive, SongPlaysOverTheDemoAndFlashesOnBeats) {
    const VTResource* res = need("vimbrel.xm");
    ASSERT_TRUE(res);
    QVXModule* m = nullptr;
    ASSERT_EQ(qvxLoadXMFromMemory(res->data, res->size, &m), VTERR_OK);
    ASSERT_EQ(qvxConvertModuleForPlaying(m), VTERR_OK);
    Playback pb = play(m, 70);
    qvxFreeModule(m);

    EXPECT_GE(pb.endSeconds, 64.0);
    EXPECT_LE(pb.endSeconds, 70.0);
    // Between 1 and 4 flashes a second, one per hit, each on a beat (within the 20 ms
    // step that saw it and the 15.6 ms tick), never a trigger held for a second.
    EXPECT_GE(pb.flashes, 60);
    EXPECT_LE(pb.flashes, 240);
    EXPECT_EQ(pb.flashes, pb.hits);
    EXPECT_LT(pb.worstOffBeat, 0.04);
    EXPECT_LT(pb.longestTrigger, 0.28);
    // Music all through the demo: no gap below -45 dB in the first 63 s, and no more than
    // a handful of clipped values.
    ASSERT_GE(pb.rms.size(), 126u);
    for (size_t i = 0; i < 126; i++) EXPECT_GT(pb.rms[i], -45.0) << "at " << i * 0.5 << " s";
    EXPECT_LT(pb.clipped, 100);
}

// The generator itself runs only where the build made it (not in cross builds).
#ifdef VT_MKDATA_EXE
TEST(DataGenerator, SameBytesOnEveryRun) {
    std::string dir = makeTempDir();
    std::string out = dir + "/again.dat";
    ProcessResult r = runProcess(VT_MKDATA_EXE, {out});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string built = readFile(VT_DATA_ARCHIVE), again = readFile(out);
    EXPECT_GT(built.size(), 1000000u);
    EXPECT_TRUE(built == again) << "the archive differs between two runs";
    removeTree(dir);
}

TEST(DataGenerator, PreviewAndUsage) {
    std::string dir = makeTempDir();
    // The folder is made with its parents.
    ProcessResult r = runProcess(VT_MKDATA_EXE, {"--preview", dir + "/sheets/new"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string png = readFile(dir + "/sheets/new/contact-sheet.png");
    int w = 0, h = 0, ch = 0;
    EXPECT_TRUE(stbi_info_from_memory((const stbi_uc*)png.data(), (int)png.size(), &w, &h, &ch));
    EXPECT_GE(w, 1000);
    EXPECT_GE(h, 1000);
    removeTree(dir);
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{}, {"-x"}, {"--preview"}, {"a", "b"}}) {
        r = runProcess(VT_MKDATA_EXE, args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("\nTry 'mkdata --help'.\n"), std::string::npos) << r.err;
    }
}

// The program's icon in every size a desktop theme has: square RGBA, the badge opaque in the
// middle and the corners clear, and the SVG carrying the largest; --icons goes alone.
TEST(DataGenerator, IconsInEverySize) {
    std::string dir = makeTempDir();
    ProcessResult r = runProcess(VT_MKDATA_EXE, {"--icons", dir});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string largest;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        std::string png = readFile(dir + "/vimbrel-" + std::to_string(size) + ".png");
        int w = 0, h = 0, ch = 0;
        stbi_uc* px =
            stbi_load_from_memory((const stbi_uc*)png.data(), (int)png.size(), &w, &h, &ch, 4);
        ASSERT_TRUE(px) << size;
        EXPECT_EQ(w, size);
        EXPECT_EQ(h, size);
        EXPECT_EQ(ch, 4) << size;
        auto alpha = [&](int x, int y) { return px[((size_t)y * w + x) * 4 + 3]; };
        EXPECT_EQ(alpha(size / 2, size / 2), 255) << size;
        EXPECT_EQ(alpha(0, 0), 0) << size;
        EXPECT_EQ(alpha(size - 1, 0), 0) << size;
        stbi_image_free(px);
        largest = png;
    }
    std::string svg = readFile(dir + "/vimbrel.svg");
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    const std::string key = "data:image/png;base64,";
    size_t at = svg.find(key);
    ASSERT_NE(at, std::string::npos);
    // The first 48 bytes of the PNG are whole base64 groups: signature and header.
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string decoded;
    for (size_t i = at + key.size(); i + 4 <= at + key.size() + 64; i += 4) {
        uint32_t v = 0;
        for (int k = 0; k < 4; k++) v = v << 6 | (uint32_t)(strchr(digits, svg[i + k]) - digits);
        decoded += (char)(v >> 16);
        decoded += (char)(v >> 8);
        decoded += (char)v;
    }
    EXPECT_EQ(decoded, largest.substr(0, 48));
    removeTree(dir);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--icons", dir, "a.dat"}, {"--icons", dir, "--all"}, {"--icons"}}) {
        r = runProcess(VT_MKDATA_EXE, args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("\nTry 'mkdata --help'.\n"), std::string::npos) << r.err;
    }
}

// The archive as the program takes it: the demo's classifier picks the classes, the image
// loader makes the surfaces, the module loader the module; then the names, depths and sizes
// each scene looks its blitters up from.
TEST(DataArchiveAsTheProgramLoadsIt, EveryObjectHasTheFormatItsSceneNeeds) {
    qvxInit();
    ASSERT_EQ(vtResInit(VT_DATA_ARCHIVE, nullptr, VTRES_INIT_PACK | VTRES_INIT_PRELOAD_DATA,
                        demoClassifyResource),
              VTERR_OK);
    int loaded = 0, total = 0, rc = vtResPreload(1, &loaded, &total);
    while (rc == 1) rc = vtResPreload(0, &loaded, &total);
    ASSERT_EQ(rc, 0);
    auto surface = [](const std::string& name) {
        return (SDL_Surface*)vtFetchResource(name.c_str());
    };

    SDL_Surface* heights = surface("morvak.png");
    ASSERT_TRUE(heights);
    EXPECT_EQ(heights->format->BitsPerPixel, 8);
    EXPECT_EQ(heights->pitch, 256);
    EXPECT_GE(heights->h, 160);

    auto sameFormat = [](SDL_Surface* a, SDL_Surface* b) {
        return a->format->BitsPerPixel == b->format->BitsPerPixel &&
               a->format->Rmask == b->format->Rmask && a->format->Bmask == b->format->Bmask;
    };
    SDL_Surface* first = surface(frameName(1));
    ASSERT_TRUE(first);
    for (int i = 1; i <= kFrames; i++) {
        SDL_Surface* s = surface(frameName(i));
        ASSERT_TRUE(s) << i;
        EXPECT_TRUE(sameFormat(s, first) && s->w == first->w && s->h == first->h) << i;
    }
    for (const char* const* group : {kLogoGroup, kTableGroup}) {
        size_t n = group == kLogoGroup ? 5 : 11;
        SDL_Surface* lead = surface(group[0]);
        ASSERT_TRUE(lead);
        EXPECT_EQ(lead->format->BitsPerPixel, 32);
        for (size_t i = 0; i < n; i++) {
            SDL_Surface* s = surface(group[i]);
            ASSERT_TRUE(s) << group[i];
            EXPECT_TRUE(sameFormat(s, lead)) << group[i];
        }
    }
    SDL_Surface* canvas = surface("ruutu.png");
    ASSERT_TRUE(canvas);
    EXPECT_TRUE(canvas->w == 640 && canvas->h == 480);
    SDL_Surface* flash = surface("feidi.png");
    ASSERT_TRUE(flash);
    EXPECT_EQ(flash->format->BitsPerPixel, 32);

    QVXModule* module = (QVXModule*)vtFetchResource("vimbrel.xm");
    ASSERT_TRUE(module);
    EXPECT_EQ(qvxConvertModuleForPlaying(module), VTERR_OK);
    vtResClose();
}

#endif

#endif
