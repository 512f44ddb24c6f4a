// The player's tick history: every tick kept with the output frame it lands on (counted from
// the song's start) and what it left on each channel, looked up by frame as a program does
// for the frame being heard. Songs rendered through the mixer in uneven pieces.
#include <gtest/gtest.h>

#include <vector>

#include "support/testmodule.h"
#include "vantel/vantel.h"

namespace {

struct Device {
    QVMDevice* dev;
    QMPPlayer* p;
    Device() {
        qvxInit();
        dev = qvmInit(QVM_OUT_S16, 2, 44100, QVM_ROUTINES_ANY);
        p = qmpInit(dev);
    }
    ~Device() {
        qmpShutdown(p);
        qvmShutdown(dev);
    }
    void start(TestModule& t) {
        qmpBindModule(p, t.m);
        ASSERT_EQ(qmpStartAtOrder(p, 0), VTERR_OK);
    }
    void render(int frames) {
        std::vector<int16_t> out((size_t)frames * 2);
        qvmMixFrames(dev, out.data(), frames);
    }
};

// Three channels at speed 3: instrument 0 on channel 0 at row 0, instrument 1 on channel 2 at
// row 1, instrument 0 again on channel 1 at row 3; row 2 sets tempo 150 (735 frames a tick
// from then on, 882 before).
struct Song {
    TestModule t{3, 3, 125};
    Song() {
        std::vector<int16_t> tone(64, 5000);
        int s0 = t.sample(tone, 0, 64, QVX_SAMPLE_LOOP);
        int s1 = t.sample(tone, 0, 64, QVX_SAMPLE_LOOP);
        t.instrument(s0);
        t.instrument(s1);
        int pat = t.pattern(64);
        t.put(pat, 0, 0, 48, 0);
        t.put(pat, 1, 2, 50, 1);
        t.put(pat, 2, 0, -1, -1, -1, fx('F'), 150);
        t.put(pat, 3, 1, 52, 0);
        t.orders({0, 0, 0, 0});
    }
};

// The frame of tick i of Song, from its tempo change alone.
int64_t songTickFrame(int i) {
    return i <= 6 ? 882 * i : 882 * 6 + 735 * (i - 6);
}

} // namespace

// Every tick is kept at its exact frame, however the output is cut into renders, with the
// row and tick it played and the notes it started.
TEST(TickHistory, TicksLandOnTheirFrames) {
    static const int pieces[][3] = {{16384, 16384, 16384}, {1, 881, 7000}, {882, 883, 1}};
    for (const auto& cut : pieces) {
        Song song;
        Device d;
        d.start(song.t);
        int rendered = 0;
        for (int i = 0; i < 12; i++) {
            d.render(cut[i % 3]);
            rendered += cut[i % 3];
        }
        ASSERT_EQ(qmpSongFrame(d.p), rendered);
        QMPTickRecord r;
        for (int i = 0; songTickFrame(i) < rendered; i++) {
            ASSERT_EQ(qmpTickAt(d.p, songTickFrame(i), &r), 1) << i;
            EXPECT_EQ(r.frame, songTickFrame(i)) << i;
            const int inPattern = i % (64 * 3); // the pattern plays again from there
            EXPECT_EQ(r.row, inPattern / 3) << i;
            EXPECT_EQ(r.tick, i % 3) << i;
            EXPECT_EQ(r.order, i / (64 * 3)) << i;
            EXPECT_EQ(r.nChannels, 3);
            EXPECT_EQ(r.channels[0].started, inPattern == 0 ? 1 : 0) << i;
            EXPECT_EQ(r.channels[1].started, inPattern == 9 ? 1 : 0) << i;
            EXPECT_EQ(r.channels[2].started, inPattern == 3 ? 1 : 0) << i;
            EXPECT_EQ(r.channels[0].instrumentNum, 0) << i;
            EXPECT_EQ(r.channels[0].note, 48) << i;
            EXPECT_EQ(r.channels[1].instrumentNum, i >= 9 ? 0 : -1) << i;
            EXPECT_EQ(r.channels[1].note, i >= 9 ? 52 : -1) << i;
            EXPECT_EQ(r.channels[2].instrumentNum, i >= 3 ? 1 : -1) << i;
            EXPECT_EQ(r.channels[2].sampleNum, i >= 3 ? 1 : -1) << i;
            // A frame just before the next tick still finds this one.
            ASSERT_EQ(qmpTickAt(d.p, songTickFrame(i + 1) - 1, &r), 1) << i;
            EXPECT_EQ(r.frame, songTickFrame(i)) << i;
        }
    }
}

// Looked up at the frames rendered so far, the history tells what the player's channels
// hold now: the offline case, where everything rendered counts as heard.
TEST(TickHistory, LookupAtTheRenderedFrameIsThePlayersState) {
    Song song;
    Device d;
    d.start(song.t);
    QMPTickRecord r;
    EXPECT_EQ(qmpTickAt(d.p, 0, &r), 0); // nothing rendered: no tick yet
    for (int n : {1, 500, 881, 1, 2000, 735, 734, 3, 9000}) {
        d.render(n);
        ASSERT_EQ(qmpTickAt(d.p, qmpSongFrame(d.p), &r), 1) << n;
        EXPECT_EQ(r.row, d.p->row);
        EXPECT_EQ(r.tick, d.p->tick);
        for (int c = 0; c < 3; c++) {
            EXPECT_EQ(r.channels[c].instrumentNum, d.p->channels[c].instrumentNum) << c;
            EXPECT_EQ(r.channels[c].note, d.p->channels[c].note) << c;
        }
    }
}

// The last start of an instrument on a range of channels, at or before a frame.
TEST(TickHistory, LastStartOfAnInstrument) {
    Song song;
    Device d;
    d.start(song.t);
    d.render(20000);
    static const struct {
        int instrument, first, end;
        int64_t at, expected;
    } cases[] = {
        {0, 0, 6, 0, 0},
        {0, 0, 6, songTickFrame(9) - 1, 0},
        {0, 0, 6, songTickFrame(9), songTickFrame(9)},
        {0, 0, 1, songTickFrame(9) + 5000, 0}, // channel 1 left out
        {0, 1, 2, songTickFrame(9) - 1, -1},   // not yet started there
        {1, 0, 6, songTickFrame(3) + 1, songTickFrame(3)},
        {1, 0, 2, 19999, -1}, // only ever on channel 2
        {2, 0, 6, 19999, -1}, // never played
        {0, 0, 6, -1, -1},    // before the song
    };
    for (const auto& c : cases)
        EXPECT_EQ(qmpLastStart(d.p, c.instrument, c.first, c.end, c.at), c.expected)
            << c.instrument << " " << c.first << ".." << c.end << " at " << c.at;
}

// The ring keeps the newest QMP_HISTORY_TICKS ticks; older frames find nothing rather than
// a wrong tick. A new start counts from zero again with an empty history.
TEST(TickHistory, RingKeepsTheNewestTicksAndRestartsWithTheSong) {
    Song song;
    Device d;
    d.start(song.t);
    const int ticks = QMP_HISTORY_TICKS + 40;
    d.render((int)songTickFrame(ticks - 1) + 1);
    EXPECT_EQ(d.p->historyCount, QMP_HISTORY_TICKS);
    QMPTickRecord r;
    const int oldest = ticks - QMP_HISTORY_TICKS;
    ASSERT_EQ(qmpTickAt(d.p, songTickFrame(oldest), &r), 1);
    EXPECT_EQ(r.frame, songTickFrame(oldest));
    EXPECT_EQ(qmpTickAt(d.p, songTickFrame(oldest) - 1, &r), 0);
    ASSERT_EQ(qmpTickAt(d.p, songTickFrame(ticks - 1), &r), 1);
    EXPECT_EQ(r.frame, songTickFrame(ticks - 1));
    EXPECT_EQ(r.row, ((ticks - 1) / 3) % 64);

    ASSERT_EQ(qmpStartAtOrder(d.p, 0), VTERR_OK);
    EXPECT_EQ(qmpSongFrame(d.p), 0);
    EXPECT_EQ(qmpTickAt(d.p, 1 << 30, &r), 0);
    d.render(1000);
    ASSERT_EQ(qmpTickAt(d.p, 999, &r), 1);
    EXPECT_EQ(r.frame, 882);
    EXPECT_EQ(r.row, 0);
    EXPECT_EQ(r.tick, 1);
}
