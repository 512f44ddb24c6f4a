// The timeline and its scenes on the generated data, drawn in this process on SDL's dummy
// video driver at chosen demo times. The player is kept out of the frames unless a test
// sets it up, so that the flash does not cover what is checked.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "demo/demodata.h"
#include "demo/demoscenes.h"
#include "demo/demostart.h"
#include "demo/demostate.h"
#include "support/testsupport.h"
#include "vantel/vantel.h"

#ifdef VT_DATA_ARCHIVE

namespace {

std::unique_ptr<InDirectory> inData;

class Scenes : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        setEnv("SDL_VIDEODRIVER", "dummy");
        inData.reset(new InDirectory(dataDir()));
        demoResetState();
        ASSERT_EQ(demoStart(DEMO_OFFLINE), 0);
    }
    static void TearDownTestSuite() {
        demoStop();
        inData.reset();
    }
    void SetUp() override {
        demoResetScenes();
        player = vtEngine.player;
        vtEngine.player = nullptr;
        vtEngine.exitRequested = 0;
    }
    void TearDown() override { vtEngine.player = player; }

    static int draw(int32_t ms) {
        vtEngine.startTicks = 0;
        frameStartTicks = (uint32_t)ms;
        return demoDrawFrame();
    }
    static SDL_Surface* screen() { return vtEngine.screen; }
    static std::vector<uint8_t> pixels(SDL_Surface* s) {
        std::vector<uint8_t> v;
        for (int y = 0; y < s->h; y++) {
            const uint8_t* row = (const uint8_t*)s->pixels + y * s->pitch;
            v.insert(v.end(), row, row + s->w * 4);
        }
        return v;
    }
    static uint32_t at(SDL_Surface* s, int x, int y) {
        return ((const uint32_t*)((const uint8_t*)s->pixels + y * s->pitch))[x];
    }
    static bool grey(uint32_t p) {
        return (p & 0xff) == (p >> 8 & 0xff) && (p & 0xff) == (p >> 16 & 0xff);
    }
    // A blank surface of the screen's format.
    static SDL_Surface* scratch() {
        SDL_PixelFormat* f = screen()->format;
        SDL_Surface* s = SDL_CreateRGBSurface(0, screen()->w, screen()->h, 32, f->Rmask, f->Gmask,
                                              f->Bmask, f->Amask);
        SDL_FillRect(s, nullptr, 0);
        return s;
    }
    static SDL_Surface* picture(const char* name) { return (SDL_Surface*)vtFetchResource(name); }

    QMPPlayer* player = nullptr;
};

int blit(SDL_Surface* src, int x, int y, int w, int h, SDL_Surface* dst, int mode) {
    return vtGetScaledBlitFunc(src->format, dst->format, mode)(src, x, y, w, h, dst);
}

} // namespace

TEST_F(Scenes, BoundaryBetweenTheFirstTwoScenes) {
    ASSERT_EQ(draw(4999), 0);
    std::vector<uint8_t> shadow = pixels(screen());
    for (size_t i = 0; i < shadow.size(); i += 4)
        ASSERT_TRUE(shadow[i] == shadow[i + 1] && shadow[i] == shadow[i + 2]) << i;

    ASSERT_EQ(draw(5000), 0);
    // At e = 0: r = 0.01, sa = 0, sb = sin 0.2, so layer 1 covers the screen and layer 2
    // starts at x = -4, 653 wide.
    SDL_Surface* expected = scratch();
    blit(picture("logobg.png"), 0, 0, 640, 480, expected, VT_BLIT_COPY);
    blit(picture("logolayer1.png"), 0, 0, 640, 480, expected, VT_BLIT_TRANSPARENT);
    blit(picture("logolayer2.png"), -4, 0, 653, 480, expected, VT_BLIT_TRANSPARENT);
    EXPECT_TRUE(pixels(expected) == pixels(screen()));
    SDL_FreeSurface(expected);
}

TEST_F(Scenes, EndsAtSixtySecondsWithoutDrawing) {
    ASSERT_EQ(draw(59980), 0);
    EXPECT_EQ(vtEngine.exitRequested, 0u);
    std::vector<uint8_t> last = pixels(screen());
    ASSERT_EQ(draw(60000), 0);
    EXPECT_EQ(vtEngine.exitRequested, 1u);
    EXPECT_TRUE(pixels(screen()) == last);
}

// Half of every second of the noise scene shows the overlay: at 499 ms it is there, at
// 500 ms the lit noise shows through in grey.
TEST_F(Scenes, NoiseOverlayBlinks) {
    SDL_Surface* overlay = picture("gay.png");
    int ox = -1, oy = -1;
    for (int y = 0; y < 480 && ox < 0; y++)
        for (int x = 0; x < 640 && ox < 0; x++) {
            uint32_t p = at(overlay, x, y);
            if (p >> 24 == 255 && !grey(p)) ox = x, oy = y;
        }
    ASSERT_GE(ox, 0) << "the overlay needs an opaque coloured pixel";
    uint32_t o = at(overlay, ox, oy);
    for (int32_t e : {0, 499, 1000, 1499, 9499}) {
        ASSERT_EQ(draw(10000 + e), 0);
        uint32_t s = at(screen(), ox, oy);
        for (int k = 0; k < 24; k += 8) // alpha 255 lands within one of the source
            EXPECT_LE(std::abs((int)(s >> k & 0xff) - (int)(o >> k & 0xff)), 1) << e;
    }
    for (int32_t e : {500, 999, 1500, 9999}) {
        ASSERT_EQ(draw(10000 + e), 0);
        EXPECT_TRUE(grey(at(screen(), ox, oy))) << e;
    }
}

// 15 frames per second: frame 15 at e = 1000 ms, breathing with the total demo time.
TEST_F(Scenes, FrameSequenceBreathes) {
    for (int32_t t : {20000, 21000, 29999}) {
        ASSERT_EQ(draw(t), 0);
        int32_t e = t - 20000;
        float q = (float)(sin(t / 250.0) + 1);
        int z1 = (int)(q * 50), z2 = (int)(q * 25);
        SDL_Surface* expected = scratch();
        blit(frameImages[(15 * e / 1000) % DEMO_FRAMES], -z2, -z2, 640 + z1, 480 + z1, expected,
             VT_BLIT_COPY);
        EXPECT_TRUE(pixels(expected) == pixels(screen())) << t;
        SDL_FreeSurface(expected);
    }
}

// From 30 s the ten pictures fly in, in pairs inside even 1.5-second slots, and end up
// stamped on the canvas at their table positions less 50, all within the scene.
TEST_F(Scenes, PicturesZoomInAndLand) {
    int index, phase;
    std::vector<int32_t> zoomStarts;
    int lastPhase = 0;
    for (int32_t t = 29980; t < 45000; t += 20) {
        ASSERT_EQ(draw(t), 0);
        demoZoomState(&index, &phase);
        if (t == 29980) {
            EXPECT_EQ(index, -1);
        }
        if (t == 30000) {
            EXPECT_EQ(phase, 1); // the first frame only moves to picture 0
        }
        if (phase == 2 && lastPhase != 2) zoomStarts.push_back(t);
        lastPhase = phase;
    }
    // The last pair lands after 44 s; the odd slot that follows lasts beyond the scene.
    EXPECT_EQ(index, 9);
    EXPECT_EQ(phase, 0);
    ASSERT_EQ(zoomStarts.size(), 10u);
    EXPECT_EQ(zoomStarts[0], 30020);
    for (size_t i = 0; i < zoomStarts.size(); i++) {
        int32_t m = zoomStarts[i] - 30000;
        EXPECT_EQ((m / 1500) % 2, 0) << i;
        EXPECT_EQ(m / 3000, (int32_t)i / 2) << i;
    }
    SDL_Surface* canvas = picture("ruutu.png");
    for (const DemoPicture& row : pictureTable) {
        int cx = row.x - 50 + row.picture->w / 2, cy = row.y - 50 + row.picture->h / 2;
        if (at(row.picture, row.picture->w / 2, row.picture->h / 2) >> 24 == 0) continue;
        EXPECT_NE(at(canvas, cx, cy) >> 24, 0u) << row.name;
    }
}

// While instrument 0 is current on one of the first six channels, the flash is laid over
// the frame at full weight and fades out within 250 ms; then, the trigger still holding,
// the next one starts.
TEST_F(Scenes, FlashFollowsTheFirstInstrument) {
    static const struct {
        int32_t t;
        int alpha; // -1: no flash drawn
    } frames[] = {{7000, 255}, {7125, 127}, {7249, 0}, {7250, -1}, {7270, 255}};
    std::vector<std::vector<uint8_t>> scene;
    for (const auto& f : frames) {
        ASSERT_EQ(draw(f.t), 0);
        scene.push_back(pixels(screen()));
    }

    QMPPlayer* p = player;
    qvmDetachTicker(vtEngine.mixer); // nothing else may change the channels now
    SDL_mutexP(p->mutex);
    for (int c = 0; c < 6; c++) p->channels[c].instrumentNum = c == 3 ? 0 : 1;
    SDL_mutexV(p->mutex);
    vtEngine.player = p;
    demoResetScenes();

    SDL_Surface* flash = picture("feidi.png");
    for (size_t i = 0; i < sizeof(frames) / sizeof(frames[0]); i++) {
        ASSERT_EQ(draw(frames[i].t), 0);
        SDL_Surface* expected = scratch();
        for (int y = 0; y < 480; y++)
            memcpy((uint8_t*)expected->pixels + y * expected->pitch, &scene[i][(size_t)y * 640 * 4],
                   640 * 4);
        if (frames[i].alpha >= 0)
            vtScaledBlitConstAlpha32(flash, 0, 0, 640, 480, expected, frames[i].alpha);
        EXPECT_TRUE(pixels(expected) == pixels(screen())) << frames[i].t;
        SDL_FreeSurface(expected);
    }
}

#endif
