// The sound side of the demo's start-up: the audio callback over the mixer and player.
#include <gtest/gtest.h>

#include <vector>

#include "demo/demostart.h"
#include "demo/demostate.h"
#include "support/testmodule.h"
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
