// The loading screen, drawn on a display surface of SDL's dummy video driver.
#include <gtest/gtest.h>

#include "demo/demostate.h"
#include "demo/demoprogress.h"
#include "support/demodata.h"
#include "support/testsupport.h"
#include "vantel/vantel.h"

namespace {

class LoadingScreen : public testing::Test {
  protected:
    void SetUp() override {
        setEnv("SDL_VIDEODRIVER", "dummy");
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
        vtEngine.screen = SDL_SetVideoMode(640, 480, 32, 0);
        ASSERT_TRUE(vtEngine.screen);
        SDL_FillRect(vtEngine.screen, nullptr, 0x123456);
    }
    void TearDown() override {
        vtResClose();
        SDL_Quit();
        vtEngine.screen = nullptr;
    }
    uint32_t at(int x, int y) const {
        SDL_Surface* s = vtEngine.screen;
        return ((const uint32_t*)((const uint8_t*)s->pixels + y * s->pitch))[x] & 0xffffff;
    }
    // The column where the grey bar ends (63 when it is one pixel wide), or -1.
    int barEnd() const {
        if (at(63, 233) != 0xc8c8c8) return -1;
        int x = 63;
        while (at(x + 1, 240) == 0xc8c8c8) x++;
        return x;
    }
};

} // namespace

TEST_F(LoadingScreen, FrameInsideAndBar) {
    EXPECT_EQ(demoDrawProgress(0, 0), VTERR_OK);
    EXPECT_EQ(at(0, 0), 0u); // cleared
    EXPECT_EQ(at(60, 230), 0xffffffu);
    EXPECT_EQ(at(580, 250), 0xffffffu);
    EXPECT_EQ(at(59, 240), 0u);
    EXPECT_EQ(at(581, 240), 0u);
    EXPECT_EQ(at(61, 231), 0u);
    EXPECT_EQ(at(579, 249), 0u);
    EXPECT_EQ(barEnd(), -1);

    demoDrawProgress(0, 10);
    EXPECT_EQ(barEnd(), 63);
    EXPECT_EQ(at(63, 232), 0u);
    EXPECT_EQ(at(63, 247), 0xc8c8c8u);
    EXPECT_EQ(at(63, 248), 0u);
    demoDrawProgress(5, 10);
    EXPECT_EQ(barEnd(), 63 + 517 * 5 / 10);
    demoDrawProgress(10, 10);
    EXPECT_EQ(barEnd(), 580);
}

// Drawn after every second resource only: with 7 the last drawing shows 6 of 7, and a
// single resource draws nothing.
TEST_F(LoadingScreen, RedrawnOnEvenCounts) {
    std::string dir = makeTempDir();
    ArchiveEntries seven;
    for (int i = 0; i < 7; i++) seven.emplace_back("raw" + std::to_string(i), "x");
    ASSERT_TRUE(writeArchive(dir + "/seven.dat", seven));
    ASSERT_TRUE(writeArchive(dir + "/one.dat", {{"raw", "x"}}));

    ASSERT_EQ(vtResInit((dir + "/one.dat").c_str(), nullptr, 5, nullptr), VTERR_OK);
    EXPECT_EQ(demoPreloadResources(), 0);
    EXPECT_EQ(at(60, 230), 0x123456u);
    vtResClose();

    ASSERT_EQ(vtResInit((dir + "/seven.dat").c_str(), nullptr, 5, nullptr), VTERR_OK);
    EXPECT_EQ(demoPreloadResources(), 0);
    EXPECT_EQ(barEnd(), 63 + 517 * 6 / 7);
    removeTree(dir);
}
