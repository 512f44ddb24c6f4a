// The demo's start-up: the state a run starts from, the offline start on the generated
// data, and the audio callback over the mixer and player.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "demo/demodata.h"
#include "demo/demostart.h"
#include "demo/demostate.h"
#include "support/testmodule.h"
#include "support/testsupport.h"
#include "vantel/vantel.h"

namespace {

// A mixer and a player on a one-channel song whose first row starts a looped square wave.
class AudioCallback : public testing::Test {
  protected:
    TestModule song{1};

    void SetUp() override {
        qvxInit();
        std::vector<int16_t> square(64);
        for (int i = 0; i < 64; i++) square[i] = i < 32 ? 12000 : -12000;
        int s = song.sample(square, 0, 64, QVX_SAMPLE_LOOP);
        song.instrument(s);
        int p = song.pattern(64);
        song.put(p, 0, 0, 48, 0);
        song.orders({p});
        vtEngine.paused = 0;
        vtEngine.mixer = qvmInit(QVM_OUT_S16, 2, 44100, QVM_ROUTINES_ANY);
        vtEngine.player = qmpInit(vtEngine.mixer);
        qvmAttachTicker(vtEngine.mixer, qmpTick, vtEngine.player);
        qmpBindModule(vtEngine.player, song.m);
        qmpStartAtOrder(vtEngine.player, 0);
        qvmSetMasterGain(vtEngine.mixer, 55);
    }
    void TearDown() override {
        qmpShutdown(vtEngine.player);
        qvmShutdown(vtEngine.mixer);
        vtEngine.player = nullptr;
        vtEngine.mixer = nullptr;
        vtEngine.paused = 0;
    }
    std::vector<int16_t> callback(int frames) {
        std::vector<int16_t> buf((size_t)frames * 2, (int16_t)0x5a5a);
        demoAudioCallback(nullptr, (Uint8*)buf.data(), frames * 4);
        return buf;
    }
};

bool anySound(const std::vector<int16_t>& v) {
    for (int16_t x : v)
        if (x != 0) return true;
    return false;
}

} // namespace

TEST_F(AudioCallback, PausedGivesSilenceAndHoldsTheSong) {
    std::vector<int16_t> first = callback(4096);
    ASSERT_TRUE(anySound(first));
    int row = vtEngine.player->row, tick = vtEngine.player->tick;
    vtEngine.paused = 1;
    std::vector<int16_t> silent = callback(4096);
    EXPECT_FALSE(anySound(silent));
    EXPECT_EQ(vtEngine.player->row, row);
    EXPECT_EQ(vtEngine.player->tick, tick);
    vtEngine.paused = 0;
    std::vector<int16_t> resumed = callback(4096);

    // The same song without the pause: the resumed buffer follows the first directly.
    TearDown();
    SetUp();
    callback(4096);
    EXPECT_EQ(callback(4096), resumed);
}

TEST_F(AudioCallback, FillsWholeBuffersOfAnyLength) {
    std::vector<int16_t> one = callback(16384);
    TearDown();
    SetUp();
    std::vector<int16_t> a = callback(10000), b = callback(6384);
    a.insert(a.end(), b.begin(), b.end());
    EXPECT_EQ(a, one);
}

TEST_F(AudioCallback, WithoutMixerLeavesTheBuffer) {
    QVMDevice* mixer = vtEngine.mixer;
    vtEngine.mixer = nullptr;
    std::vector<int16_t> buf = callback(64);
    EXPECT_EQ(buf, std::vector<int16_t>(128, (int16_t)0x5a5a));
    vtEngine.mixer = mixer;
}

TEST(DemoState, ResetZeroesTheRecordAndSetsTheDefaults) {
    memset(&vtEngine, 0x5a, sizeof(vtEngine));
    frameStartTicks = 12345;
    demoResetState();
    EXPECT_EQ(frameStartTicks, 0u);
    EXPECT_EQ(vtEngine.frameCount, 0);
    EXPECT_EQ(vtEngine.startTicks, 0);
    EXPECT_EQ(vtEngine.paused, 0u);
    EXPECT_EQ(vtEngine.exitRequested, 0u);
    EXPECT_EQ(vtEngine.screen, nullptr);
    EXPECT_EQ(vtEngine.mixer, nullptr);
    EXPECT_EQ(vtEngine.player, nullptr);
    EXPECT_EQ(vtEngine.mixerFormat, 0);
    EXPECT_STREQ(vtEngine.resPackName, "zededida.dat");
    EXPECT_EQ(vtEngine.resPath, nullptr);
    EXPECT_EQ(vtEngine.resFlags, 5); // the archive, every resource decoded when preloaded
    EXPECT_EQ(vtEngine.screenWidth, 640);
    EXPECT_EQ(vtEngine.screenHeight, 480);
    EXPECT_EQ(vtEngine.screenBpp, 32);
    EXPECT_EQ(vtEngine.videoFlags, 0x20000000u);
}

#ifdef VT_DATA_ARCHIVE
// Offline, nothing opens the audio device or starts the clock: the caller mixes the sound
// in the format the live start-up asks of SDL, and the stop leaves nothing behind.
TEST(DemoStart, OfflineLeavesTheSoundAndTheClockToTheCaller) {
    setEnv("SDL_VIDEODRIVER", "dummy");
    InDirectory inData(dataDir());
    demoResetState();
    ASSERT_EQ(demoStart(DEMO_OFFLINE), 0);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    EXPECT_EQ(vtEngine.startTicks, 0);
    ASSERT_TRUE(vtEngine.screen);
    EXPECT_EQ(vtEngine.screen->w, 640);
    EXPECT_EQ(vtEngine.screen->h, 480);
    ASSERT_TRUE(vtEngine.mixer);
    EXPECT_EQ(vtEngine.mixer->outFreq, 44100);
    EXPECT_EQ(vtEngine.mixer->outChannels, 2);
    EXPECT_EQ(qvmFrameBytes(vtEngine.mixer), 4);
    EXPECT_EQ(vtEngine.audioSpec.freq, 44100);
    EXPECT_EQ(vtEngine.audioSpec.channels, 2);
    EXPECT_EQ(vtEngine.audioSpec.format, AUDIO_S16LSB);
    EXPECT_TRUE(vtEngine.player);
    EXPECT_TRUE(workSurface);
    demoStop();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u);
    EXPECT_EQ(vtEngine.screen, nullptr);
    EXPECT_EQ(vtEngine.mixer, nullptr);
    EXPECT_EQ(vtEngine.player, nullptr);
    EXPECT_EQ(workSurface, nullptr);
}
#endif
