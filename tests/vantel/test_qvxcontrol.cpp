// Player control: songs that cannot start, and the sound library's one lock order, with a
// render thread (as the audio callback) mixing while this thread binds, starts, halts and
// shuts down players on the same device. Built also as its own program for the
// ThreadSanitizer build (VT_SANITIZE=thread), which reports a lock-order inversion here
// even when the run happens not to deadlock.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/testmodule.h"
#include "vantel/vantel.h"

namespace {

// A looped tone on every row of one channel, so that the render has voices to mix.
struct Song {
    TestModule t{2, 2, 250};
    Song() {
        std::vector<int16_t> tone;
        for (int i = 0; i < 64; i++) tone.push_back((int16_t)(i % 16 < 8 ? 9000 : -9000));
        int s = t.sample(tone, 0, 64, QVX_SAMPLE_LOOP);
        t.instrument(s);
        int pat = t.pattern(4);
        for (int row = 0; row < 4; row++) t.put(pat, row, row % 2, 48 + row, 0);
        t.orders({0, 0});
    }
};

} // namespace

// A start that cannot play reports it and leaves the player stopped, with no tick handler
// on the device: no orders, tempos without a tick rate, an order list of skips only.
TEST(PlayerStart, SongsThatCannotStartAreRefused) {
    static const struct {
        const char* what;
        int tempo;
        std::vector<int> orders;
        int rc;
        const char* message;
    } cases[] = {
        {"no orders", 125, {}, VTERR_INVALID_ARGS, "Invalid playing startorder given."},
        {"tempo 0", 0, {0}, VTERR_INVALID_ARGS, "Could not start playing at tempo 0."},
        {"tempo 2", 2, {0}, VTERR_INVALID_ARGS, "Could not start playing at tempo 2."},
        {"only skips",
         125,
         {QVX_ORDER_SKIP, QVX_ORDER_SKIP},
         VTERR_NOT_SUPPORTED,
         "Could not start playing from given order #0"},
    };
    qvxInit();
    QVMDevice* dev = qvmInit(QVM_OUT_S16, 2, 44100, QVM_ROUTINES_ANY);
    QMPPlayer* player = qmpInit(dev);
    for (const auto& c : cases) {
        Song song;
        song.t.m->defTempo = c.tempo;
        song.t.m->nOrders = 0;
        for (int o : c.orders) song.t.m->orderList[song.t.m->nOrders++] = o;
        qmpBindModule(player, song.t.m);
        testing::internal::CaptureStderr();
        EXPECT_EQ(qmpStartAtOrder(player, 0), c.rc) << c.what;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
        EXPECT_EQ(player->isPlaying, 0) << c.what;
        EXPECT_EQ(dev->cbFunction, nullptr) << c.what;
        qmpBindModule(player, nullptr);
    }
    qmpShutdown(player);
    qvmShutdown(dev);
}

// A pattern played alone to its end (after the song ended, as a proceed after the end
// plays it too) leaves the tick handler attached, returning at once from then on; shutting
// the player down takes it off the device, so a later render never ticks the freed player.
TEST(PlayerStart, ShutdownAfterTheEndDetachesTheHandler) {
    qvxInit();
    QVMDevice* dev = qvmInit(QVM_OUT_S16, 2, 44100, QVM_ROUTINES_ANY);
    ASSERT_TRUE(dev);
    Song song;
    QMPPlayer* player = qmpInit(dev);
    ASSERT_TRUE(player);
    qmpBindModule(player, song.t.m);
    std::vector<int16_t> buf(2 * 4410);
    auto playToTheEnd = [&] {
        for (int i = 0; i < 100 && player->isPlaying; i++) qvmMixFrames(dev, buf.data(), 4410);
    };
    ASSERT_EQ(qmpStartAtOrder(player, 0), VTERR_OK);
    playToTheEnd();
    ASSERT_EQ(player->isPlaying, 0) << "the song ended";
    EXPECT_EQ(dev->cbFunction, nullptr) << "the end of the order list detaches";
    ASSERT_EQ(qmpStartPattern(player, 0), VTERR_OK);
    playToTheEnd();
    ASSERT_EQ(player->isPlaying, 0) << "the pattern ended";
    EXPECT_EQ(dev->cbData, (void*)player) << "the handler stays attached after a pattern";
    ASSERT_EQ(qmpShutdown(player), VTERR_OK);
    EXPECT_EQ(dev->cbFunction, nullptr);
    EXPECT_EQ(dev->cbData, nullptr);
    qvmMixFrames(dev, buf.data(), 4410); // would tick the freed player
    qvmShutdown(dev);
}

TEST(SoundThreads, ControlWhileTheAudioThreadRenders) {
    qvxInit();
    QVMDevice* dev = qvmInit(QVM_OUT_S16, 2, 44100, QVM_ROUTINES_ANY);
    ASSERT_TRUE(dev);
    qvmSetMasterGain(dev, 64);
    Song a, b;
    QMPPlayer* player = qmpInit(dev);
    ASSERT_TRUE(player);

    std::atomic<bool> stop{false};
    std::atomic<int> renders{0}, loudRenders{0};
    std::thread audio([&] {
        std::vector<int16_t> buf(2 * 512);
        while (!stop.load()) {
            qvmMixFrames(dev, buf.data(), 512);
            bool loud = false;
            for (int16_t v : buf) loud = loud || v != 0;
            renders++;
            if (loud) loudRenders++;
        }
    });
    // Wait for the render thread by its progress, never by the clock.
    auto waitRenders = [&](int more) {
        int target = renders.load() + more;
        while (renders.load() < target) std::this_thread::yield();
    };

    for (int round = 0; round < 40; round++) {
        qmpBindModule(player, round % 2 ? b.t.m : a.t.m);
        ASSERT_EQ(qmpStartAtOrder(player, round % 2), VTERR_OK);
        waitRenders(2);
        if (round % 3 == 0) qmpSetBpm(player, 125 + round);
        if (round % 4 == 1) {
            qmpHalt(player);
            waitRenders(1);
            qmpProceed(player);
        }
        qmpSilence(player);
        qmpRewind(player);
        if (round % 10 == 9) {
            // A player shut down and a new one made on the device the render is using.
            ASSERT_EQ(qmpShutdown(player), VTERR_OK);
            player = qmpInit(dev);
            ASSERT_TRUE(player);
        }
    }
    qmpBindModule(player, a.t.m);
    ASSERT_EQ(qmpStartAtOrder(player, 0), VTERR_OK);
    waitRenders(4);
    stop = true;
    audio.join();
    EXPECT_GT(loudRenders.load(), 0); // the started songs reached the output
    EXPECT_EQ(qmpShutdown(player), VTERR_OK);
    qvmShutdown(dev);
}
