// Player: start and its errors, tick rate and row timing, periods and frequencies, the output
// stage, every effect and volume-column command with its memory, envelopes and fade-out,
// order and row control (jumps, breaks, loops, delays), the FT2 playback rules and the
// mends, the song's end, and a pure tone measured from the rendered output.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/testmodule.h"
#include "vantel/vantel.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Frequency of a linear period, as its own formula: 8363 Hz at period 4608, an octave per 768.
int linearFreq(int period) {
    // The cast truncates: period 4544 gives 8363 * 2^(64/768) = 8860.3, so 8860, the value the
    // table test expects for note 49.
    return (int)(8363.0 * std::pow(2.0, (4608 - period) / 768.0));
}

// Period 1712 gives exactly 8363, the pitch of linear period 4608, and each halving of the period
// doubles the result (856 gives 16726).
int amigaFreq(int period) {
    return (int)(14317456.0 / period);
}

// Fixed pseudo-random data between -10000 and 9999, the same for the same n; i * 7919 stays far
// below the int limit for the 20000 values used here.
std::vector<int16_t> noise(int n) {
    std::vector<int16_t> d;
    for (int i = 0; i < n; i++) d.push_back((int16_t)((i * 7919 + 13) % 20000 - 10000));
    return d;
}

// Owns the library init, a 16-bit two-channel 44100 Hz mixer device and a player on that device,
// and shuts them down in reverse order. tick() calls qmpTick directly, the handler the device
// otherwise runs while rendering, so tests can step the player without mixing audio. ch() and
// voice() return references into the live player and device.
struct Fixture {
    QVMDevice* dev;
    QMPPlayer* p;
    Fixture() {
        qvxInit();
        dev = qvmInit(QVM_OUT_S16, 2, 44100, QVM_ROUTINES_ANY);
        p = qmpInit(dev);
    }
    ~Fixture() {
        qmpShutdown(p);
        qvmShutdown(dev);
    }
    // An ASSERT inside a void helper returns only from start, so a failed start is reported but
    // the calling test carries on.
    void start(TestModule& t, int order = 0) {
        qmpBindModule(p, t.m);
        ASSERT_EQ(qmpStartAtOrder(p, order), VTERR_OK);
    }
    void tick(int n = 1) {
        for (int i = 0; i < n; i++) qmpTick(dev, p);
    }
    QMPChannel& ch(int c = 0) { return p->channels[c]; }
    QVMVoice& voice(int c = 0) { return dev->voices[c]; }
};

// One channel, one pattern of `rows` rows, one looped 16-bit sample and one instrument.
struct OneChannel {
    // Builds channels channels at tempo 125 with the given speed and flags, one pattern in order
    // 0, and one instrument playing a looped 20000-value noise sample.
    TestModule t;
    QVXExtInstrument* ins;
    explicit OneChannel(int rows = 16, int speed = 6,
                        int flags = QVX_MF_XM_TYPE | QVX_MF_FT2_REPLAY, int channels = 1)
        : t(channels, speed, 125, flags) {
        t.pattern(rows);
        t.orders({0});
        ins = t.instrument(t.sample(noise(20000), 0, 20000, QVX_SAMPLE_LOOP));
    }
};

} // namespace

// The sine table has amplitude 2047 and a quarter turn of 64 steps: 64 is the peak, 128 the zero
// crossing and 192 the trough. The table is a global built once, so a second player must see the
// same pointer, and it starts idle with no module.
TEST(Player, SharedTables) {
    Fixture f;
    ASSERT_TRUE(qmpSineTable);
    static const struct {
        int i, v;
    } sine[] = {{0, 0}, {16, 783}, {32, 1448}, {64, 2047}, {128, 0}, {192, -2047}};
    for (const auto& s : sine) EXPECT_EQ(qmpSineTable[s.i], s.v) << s.i;
    EXPECT_EQ(qmpAmigaPeriods[0], 907);
    EXPECT_EQ(qmpAmigaPeriods[8], 856);
    EXPECT_EQ(qmpAmigaPeriods[103], 431);
    int32_t* shared = qmpSineTable;
    QMPPlayer* second = qmpInit(f.dev);
    EXPECT_EQ(qmpSineTable, shared);
    EXPECT_EQ(second->isPlaying, 0);
    EXPECT_EQ(second->module, nullptr);
    EXPECT_EQ(qmpShutdown(second), VTERR_OK);
    EXPECT_EQ(qmpShutdown(nullptr), VTERR_NULLPTR);
}

// The orders are skip, 0, skip, skip. -1 and 4 lie outside the list and fail as invalid arguments.
// 2 is inside it, but only skips follow it, so no pattern can be found. Every failed start still
// silences the voices, leaves the player stopped and detaches the device callback.
TEST(Player, StartErrorsSilenceTheVoices) {
    OneChannel c(16, 6, QVX_MF_XM_TYPE | QVX_MF_FT2_REPLAY, 2);
    c.t.orders({QVX_ORDER_SKIP, 0, QVX_ORDER_SKIP, QVX_ORDER_SKIP});
    Fixture f;
    qmpBindModule(f.p, c.t.m);
    static const struct {
        int order, result;
        const char* message;
    } cases[] = {
        {-1, VTERR_INVALID_ARGS, "]E(11): Invalid playing startorder given.\n"},
        {4, VTERR_INVALID_ARGS, "]E(11): Invalid playing startorder given.\n"},
        {2, VTERR_NOT_SUPPORTED, "]E(13): Could not start playing from given order #2\n"},
    };
    for (const auto& k : cases) {
        // Voice 1 is set sounding before each attempt, so the check shows that the failed start
        // silenced it.
        f.voice(1).playing = 1;
        f.voice(1).gain = 9;
        CaptureStderr();
        EXPECT_EQ(qmpStartAtOrder(f.p, k.order), k.result);
        std::string err = GetCapturedStderr();
        EXPECT_EQ(err.rfind("QVX[vantel/qvxplr:", 0), 0u) << err;
        EXPECT_NE(err.find(k.message), std::string::npos) << err;
        EXPECT_EQ(f.voice(1).playing, 0);
        EXPECT_EQ(f.voice(1).gain, 0);
        EXPECT_EQ(f.p->isPlaying, 0);
        EXPECT_EQ(f.dev->cbFunction, nullptr);
    }
    // A skip entry plays the next real one.
    EXPECT_EQ(qmpStartAtOrder(f.p, 0), VTERR_OK);
    EXPECT_EQ(f.p->order, 1);
    EXPECT_EQ(f.p->pattern, 0);
    EXPECT_EQ(f.p->isPlaying, 1);
    // Starting installs qmpTick as the device callback, with the player as its data; this is how
    // rendering drives playback.
    EXPECT_EQ(f.dev->cbFunction, &qmpTick);
    EXPECT_EQ(f.dev->cbData, f.p);
}

// The tick rate is tempo * 2 / 5 ticks a second in integer division, and the interval is 44100
// divided by it. Tempo 125 gives 50 and 882 frames, 32 gives 12 and 3675, 255 gives 102 and 432,
// and 150 gives 60 and 735.
TEST(Player, TickRateFollowsTempo) {
    static const struct {
        int tempo, interval;
    } cases[] = {{125, 882}, {32, 3675}, {255, 432}, {150, 735}};
    for (const auto& k : cases) {
        OneChannel c;
        c.t.m->defTempo = k.tempo;
        Fixture f;
        f.start(c.t);
        EXPECT_EQ(f.p->tempo, k.tempo);
        EXPECT_EQ(f.p->speed, 6);
        EXPECT_EQ(f.dev->cbInterval, k.interval) << k.tempo;
    }
    OneChannel c;
    Fixture f;
    f.start(c.t);
    qmpSetBpm(f.p, 150);
    EXPECT_EQ(f.dev->cbInterval, 735);
    CaptureStderr();
    qmpSetBpm(f.p, 2); // rate 0: refused, the old rate stays
    EXPECT_NE(GetCapturedStderr().find("Invalid callback frequency given (0 / 44100)"),
              std::string::npos);
    // The tempo field takes the new value 2 even though the device keeps the 735-frame interval of
    // tempo 150.
    EXPECT_EQ(f.p->tempo, 2);
    EXPECT_EQ(f.dev->cbInterval, 735);
}

// Start leaves tick at -1, so the first tick the render runs is tick 0 of row 0, which reads that
// row. At speed 6, ticks 1 to 5 stay on row 0, and the sixth tick moves to row 1 and reads its
// note.
TEST(Player, RowsAtSpeedSix) {
    OneChannel c;
    c.t.put(0, 0, 0, 48, 0);
    c.t.put(0, 1, 0, 50, 0);
    Fixture f;
    f.start(c.t);
    EXPECT_EQ(f.p->tick, -1);
    // The render calls the first tick at its first frame.
    std::vector<int16_t> out(2 * 100);
    qvmMixFrames(f.dev, out.data(), 100);
    EXPECT_EQ(f.p->tick, 0);
    EXPECT_EQ(f.p->row, 0);
    EXPECT_EQ(f.ch().note, 48);
    EXPECT_EQ(f.voice().playing, 1);
    for (int t = 1; t <= 5; t++) {
        f.tick();
        EXPECT_EQ(f.p->tick, t);
        EXPECT_EQ(f.p->row, 0);
    }
    f.tick();
    EXPECT_EQ(f.p->tick, 0);
    EXPECT_EQ(f.p->row, 1);
    EXPECT_EQ(f.ch().note, 50);
}

// A linear period is 7680 - 64 * note, less finetune / 2: note 48 gives 4608, note 60 gives 3840,
// and finetune 16 takes off 8. relNote is added to the note and the sum is held so the period
// stays within 64..7680: 95 + 40 gives 64 and 5 - 20 gives 7680. Amiga periods halve per octave,
// 1712 at note 48 and 856 at note 60.
TEST(Player, PeriodsAndFrequencies) {
    static const struct {
        bool amiga;
        int note, relNote, finetune, period, freq;
    } cases[] = {
        {false, 48, 0, 0, 4608, 8363},
        {false, 49, 0, 0, 4544, 8860},
        {false, 48, 0, 16, 4600, 8423},
        {false, 60, 0, 0, 3840, 16726},
        {false, 50, -2, 0, 4608, 8363},
        {false, 95, 40, 0, 64, linearFreq(64)},
        {false, 5, -20, 0, 7680, linearFreq(7680)},
        {true, 48, 0, 0, 1712, 8363},
        {true, 49, 0, 0, 1616, 8859},
        {true, 48, 0, 16, 1700, 8422},
        {true, 60, 0, 0, 856, 16726},
        {true, 48, 0, -8, 1718, amigaFreq(1718)}, // half way to 862 below 856
    };
    for (const auto& k : cases) {
        OneChannel c(16, 6,
                     QVX_MF_XM_TYPE | QVX_MF_FT2_REPLAY | (k.amiga ? QVX_MF_AMIGA_PERIODS : 0));
        c.t.m->samples[0]->relNote = k.relNote;
        c.t.m->samples[0]->finetune = k.finetune;
        c.t.put(0, 0, 0, k.note, 0);
        Fixture f;
        f.start(c.t);
        f.tick();
        EXPECT_EQ(f.ch().period, k.period) << k.amiga << " note " << k.note;
        EXPECT_EQ(qvmVoiceRate(f.dev, 0), k.freq) << k.amiga << " note " << k.note;
    }
}

// With no volume envelope, the expected gain is fade-out (65535) * 64 * volume / 2^20: volume 64
// gives 255, 32 gives 127, and 70 gives the same 255 as 64. A panning envelope held at 32, its
// middle, leaves panning 128 and 255 as they are.
TEST(Player, OutputStageVolumeAndPanning) {
    static const struct {
        int volume, panning;
        bool panEnv; // constant panning envelope at 32
        int gain, balance;
    } cases[] = {
        {64, 200, false, 255, 144},
        {64, 128, true, 255, 128},
        {32, 0, false, 127, 0},
        {70, 255, true, 255, 255},
    };
    for (const auto& k : cases) {
        OneChannel c;
        c.t.m->samples[0]->volume = k.volume;
        c.t.m->samples[0]->panning = k.panning;
        if (k.panEnv) setEnvelope(c.ins->panningEnv, QVX_ENV_ENABLED, {{0, 32}, {100, 32}});
        c.t.put(0, 0, 0, 48, 0);
        Fixture f;
        f.start(c.t);
        f.tick();
        EXPECT_EQ(qvmVoiceGain(f.dev, 0), k.gain);
        EXPECT_EQ(qvmVoiceBalance(f.dev, 0), k.balance);
    }
}

// Row 0 plays note 48, row 1 releases it, and row 2 names instrument 7 with no note, past the
// module's single instrument. Seven ticks reach row 1's tick 0 and six more reach row 2. There the
// channel keeps instrument 0 but drops the key-off, refills the fade-out to 65535 and restarts the
// volume envelope.
TEST(Player, InstrumentPastTheCountRestartsEnvelopesOnly) {
    OneChannel c;
    setEnvelope(c.ins->volumeEnv, QVX_ENV_ENABLED, {{0, 64}, {100, 0}});
    c.t.put(0, 0, 0, 48, 0);
    c.t.put(0, 1, 0, QVX_NOTE_KEYOFF);
    c.t.put(0, 2, 0, -1, 7);
    Fixture f;
    f.start(c.t);
    f.tick(7);
    EXPECT_EQ(f.ch().keyOff, 1);
    f.tick(6);
    EXPECT_EQ(f.ch().instrumentNum, 0);
    EXPECT_EQ(f.ch().keyOff, 0);
    EXPECT_EQ(f.ch().fadeOutVol, 65535);
    EXPECT_EQ(f.ch().volEnvPos, 1); // restarted at 0, one step run
    EXPECT_EQ(f.ch().volEnvActive, 1);
}

// Arpeggio 0x47 chooses the offset by tick mod 4: 0 plays the note, 1 adds 7 semitones, 2 adds 4
// and 3 plays the note, so ticks 0 to 5 give 0, 7, 4, 0, 0, 7. Each semitone is 64 period units on
// the voice, while the channel's period stays 4608.
TEST(Player, ArpeggioPhasesFollowTheTickModuloFour) {
    OneChannel c;
    c.t.put(0, 0, 0, 48, 0, -1, fx('0'), 0x47);
    Fixture f;
    f.start(c.t);
    const int expected[6] = {0, 7, 4, 0, 0, 7};
    for (int t = 0; t < 6; t++) {
        f.tick();
        EXPECT_EQ(qvmVoiceRate(f.dev, 0), linearFreq(4608 - 64 * expected[t])) << "tick " << t;
        EXPECT_EQ(f.ch().period, 4608);
    }
}

// Slides run on ticks 1 to 5 at four units per parameter step, so 0x20 moves 128 a tick and 640 a
// row; a zero parameter repeats the remembered one. 0xFF moves 1020 a tick, reaches 528 after four
// ticks and stops at 0 on the fifth.
TEST(Player, PortamentoSlidesAndMemories) {
    static const struct {
        char effect;
        int param0, param1;
        int after0, after1; // period at the end of row 0 and row 1 (speed 6)
    } cases[] = {
        {'1', 0x20, 0x00, 4608 - 5 * 128, 4608 - 10 * 128},
        {'2', 0x20, 0x00, 4608 + 5 * 128, 4608 + 10 * 128},
        {'1', 0x00, 0x00, 4608, 4608}, // no memory yet
        {'1', 0xFF, 0x00, 0, 0},       // down to 0, not below
        {'2', 0x01, 0x03, 4608 + 20, 4608 + 20 + 60},
    };
    for (const auto& k : cases) {
        OneChannel c;
        c.t.put(0, 0, 0, 48, 0, -1, fx(k.effect), k.param0);
        c.t.put(0, 1, 0, -1, -1, -1, fx(k.effect), k.param1);
        Fixture f;
        f.start(c.t);
        f.tick(6);
        EXPECT_EQ(f.ch().period, k.after0) << k.effect << std::hex << k.param0;
        f.tick(6);
        EXPECT_EQ(f.ch().period, k.after1) << k.effect << std::hex << k.param0;
        if (k.after1 > 0) {
            EXPECT_EQ(qvmVoiceRate(f.dev, 0), linearFreq(k.after1));
        } else {
            // A period of 0 leaves the last frequency on the voice.
            EXPECT_EQ(qvmVoiceRate(f.dev, 0), linearFreq(4608 - 4 * 255 * 4));
        }
    }
}

// E1y and E2y move the period once a row, on tick 0, by 4 * y (E13 gives 12), and y = 0 reuses the
// memory. X1y and X2y move it by y alone (X15 gives 5). X3y moves nothing.
TEST(Player, FinePortamentos) {
    static const struct {
        char effect;
        int param0, param1, after0, after1;
    } cases[] = {
        {'E', 0x13, 0x13, 4608 - 12, 4608 - 24}, {'E', 0x23, 0x20, 4608 + 12, 4608 + 24},
        {'X', 0x15, 0x10, 4608 - 5, 4608 - 10}, // X1 slides by y itself, then by its memory
        {'X', 0x23, 0x20, 4608 + 3, 4608 + 6},  // X2 slides by its memory
        {'X', 0x35, 0x35, 4608, 4608},
    };
    for (const auto& k : cases) {
        OneChannel c;
        c.t.put(0, 0, 0, 48, 0, -1, fx(k.effect), k.param0);
        c.t.put(0, 1, 0, -1, -1, -1, fx(k.effect), k.param1);
        Fixture f;
        f.start(c.t);
        f.tick(6);
        EXPECT_EQ(f.ch().period, k.after0) << k.effect << std::hex << k.param0;
        f.tick(6);
        EXPECT_EQ(f.ch().period, k.after1) << k.effect << std::hex << k.param1;
    }
    // X2 with 0x23 after X1 with 0x15: up by 3, and X20 up by 3 again.
    OneChannel c;
    c.t.put(0, 0, 0, 48, 0, -1, fx('X'), 0x15);
    c.t.effect(0, 1, 0, 'X', 0x23);
    c.t.effect(0, 2, 0, 'X', 0x20);
    Fixture f;
    f.start(c.t);
    f.tick(6);
    EXPECT_EQ(f.ch().period, 4603);
    f.tick(6);
    EXPECT_EQ(f.ch().period, 4606);
    f.tick(6);
    EXPECT_EQ(f.ch().period, 4609);
}

// A parameter of 0 slides by the remembered value; each of the six fine slides has its own
// memory, so a 0 after another slide's nonzero parameter does nothing.
TEST(Player, FineSlidesReuseTheirMemory) {
    // Each row starts from note 48 (period 4608) at volume 32.
    static const struct {
        const char* name;
        char effect;
        int param0, param1; // row 0 (with the note), rows 1 and 2
        bool volume;        // the slide moves the volume, else the period
        // The memory field for this slide, compared through .* with remembered after row 2.
        int QMPChannel::*memory;
        int moved[3]; // volume or period minus its start at the end of rows 0, 1 and 2
        int remembered;
    } cases[] = {
        {"E1", 'E', 0x13, 0x10, false, &QMPChannel::finePortaUpMem, {-12, -24, -36}, 3},
        {"E2", 'E', 0x23, 0x20, false, &QMPChannel::finePortaDownMem, {12, 24, 36}, 3},
        {"EA", 'E', 0xA5, 0xA0, true, &QMPChannel::fineVolUpMem, {5, 10, 15}, 5},
        {"EB", 'E', 0xB5, 0xB0, true, &QMPChannel::fineVolDownMem, {-5, -10, -15}, 5},
        {"X1", 'X', 0x15, 0x10, false, &QMPChannel::xfinePortaUpMem, {-5, -10, -15}, 5},
        {"X2", 'X', 0x23, 0x20, false, &QMPChannel::xfinePortaDownMem, {3, 6, 9}, 3},
        // The memories are separate.
        {"E2 after E1", 'E', 0x13, 0x20, false, &QMPChannel::finePortaDownMem, {-12, -12, -12}, 0},
        {"EB after EA", 'E', 0xA5, 0xB0, true, &QMPChannel::fineVolDownMem, {5, 5, 5}, 0},
        {"X2 after X1", 'X', 0x15, 0x20, false, &QMPChannel::xfinePortaDownMem, {-5, -5, -5}, 0},
    };
    for (const auto& k : cases) {
        OneChannel c;
        // Volume column 0x20 starts the channel at volume 32. A period slide must leave that
        // volume alone, and a volume slide must leave the period alone.
        c.t.put(0, 0, 0, 48, 0, 0x20, fx(k.effect), k.param0);
        c.t.effect(0, 1, 0, k.effect, k.param1);
        c.t.effect(0, 2, 0, k.effect, k.param1);
        Fixture f;
        f.start(c.t);
        for (int row = 0; row < 3; row++) {
            f.tick(6);
            if (k.volume) {
                EXPECT_EQ(f.ch().volume, 32 + k.moved[row]) << k.name << " row " << row;
                EXPECT_EQ(f.ch().period, 4608) << k.name;
            } else {
                EXPECT_EQ(f.ch().period, 4608 + k.moved[row]) << k.name << " row " << row;
                EXPECT_EQ(f.ch().volume, 32) << k.name;
            }
        }
        // A zero parameter never overwrites a memory: after E13 and then E20, the E2 memory is
        // still 0.
        EXPECT_EQ(f.ch().*k.memory, k.remembered) << k.name;
        if (k.volume) {
            // The gain at the final volume; for EA it is 65535 * 64 * 47 / 2^20 = 187.
            EXPECT_EQ(qvmVoiceGain(f.dev, 0), 65535 * 64 * (32 + k.moved[2]) / (1 << 20)) << k.name;
        } else {
            EXPECT_EQ(qvmVoiceRate(f.dev, 0), linearFreq(4608 + k.moved[2])) << k.name;
        }
    }
}

// Row 1 names note 60 with 3 0x10, so the note becomes the glide target 3840 instead of being
// played. The period moves 64 units a tick (4 * 0x10) on ticks 1 to 5. Rows 2 and 3 keep the
// remembered speed; row 3 would pass 3840 (3968 - 320 = 3648), so the period stops at the target.
TEST(Player, TonePortamentoGlidesWithoutRetrigger) {
    OneChannel c;
    c.t.put(0, 0, 0, 48, 0);
    c.t.put(0, 1, 0, 60, 0, -1, fx('3'), 0x10);
    c.t.effect(0, 2, 0, '3', 0x00);
    c.t.effect(0, 3, 0, '3', 0x00);
    Fixture f;
    f.start(c.t);
    f.tick(6);
    // A copy of the voice, taken to show that the glide's first tick keeps the step.
    QVMVoice before = f.voice();
    f.tick(); // row 1: no new sample, the voice goes back to offset 0
    EXPECT_EQ(f.ch().tonePortaTarget, 3840);
    EXPECT_EQ(f.ch().period, 4608);
    EXPECT_EQ(f.voice().step, before.step);
    EXPECT_EQ(qvmVoiceTell(f.dev, 0), 0);
    const int expected[] = {4544, 4480, 4416, 4352, 4288};
    for (int e : expected) {
        f.tick();
        EXPECT_EQ(f.ch().period, e);
        EXPECT_EQ(qvmVoiceRate(f.dev, 0), linearFreq(e));
    }
    f.tick(6); // row 2 with the remembered speed
    EXPECT_EQ(f.ch().period, 3968);
    f.tick(6); // row 3: reaches the target and stays there
    EXPECT_EQ(f.ch().period, 3840);
}

TEST(Player, VolumeColumnAndEffectPortamentoTogether) {
    static const struct {
        int vol, effect, param;
        int after; // period at the end of the row
    } cases[] = {
        {0xE4, -1, -1, 4608 - 5 * 16}, // speed 4 (16 units a tick), not 64
        {0xE4, fx('3'), 0x10, 4608},   // two starts: the target is the old period
    };
    for (const auto& k : cases) {
        OneChannel c;
        c.t.put(0, 0, 0, 48, 0);
        c.t.put(0, 1, 0, 60, -1, k.vol, k.effect, k.param);
        Fixture f;
        f.start(c.t);
        // Twelve ticks cover row 0 and row 1, and only ticks 1 to 5 of row 1 slide. When the
        // column and effect 3 both start a glide on the same row, nothing moves.
        f.tick(12);
        EXPECT_EQ(f.ch().period, k.after) << std::hex << k.vol;
    }
}

// Row 0 picks the vibrato waveform with E4x, and row 1 plays note 48 at vibrato speed 8, depth 4.
// Seven ticks reach row 1's tick 0. On ticks 1 to 5 the phase is 0, 8, 16, 24, 32, and the offset
// goes to the voice only: sine at phase 16 gives 4 * 783 / 2048 = 1. Waveform 3 adds nothing and
// leaves the phase at 0; the others advance it to 5 * 8 = 40.
TEST(Player, VibratoShapes) {
    static const struct {
        int wave;
        int offsets[5]; // ticks 1..5, phase 0, 8, 16, 24, 32
    } cases[] = {
        {0, {0, 0, 1, 2, 2}},           // 4 * sine / 2048
        {1, {-32, -30, -28, -26, -24}}, // 4 * (pos - 128) / 16
        {2, {-32, -32, -32, -32, -32}}, // 4 * ((pos & 128) - 64) / 8
        {3, {0, 0, 0, 0, 0}},
    };
    for (const auto& k : cases) {
        OneChannel c;
        c.t.put(0, 0, 0, -1, -1, -1, fx('E'), 0x40 | k.wave);
        c.t.put(0, 1, 0, 48, 0, -1, fx('4'), 0x84);
        Fixture f;
        f.start(c.t);
        f.tick(7);
        for (int t = 0; t < 5; t++) {
            f.tick();
            EXPECT_EQ(qvmVoiceRate(f.dev, 0), linearFreq(4608 + k.offsets[t]))
                << "wave " << k.wave << " tick " << t + 1;
        }
        EXPECT_EQ(f.ch().period, 4608);
        EXPECT_EQ(f.ch().vibPos, k.wave == 3 ? 0 : 40);
    }
}

// Set up like the vibrato test, with tremolo 7 0x84 from volume 32; the offset reaches only the
// gain. Sine at phase 16 gives 32 + 4 * 783 / 2048 = 33. The ramp starts at 32 - 4 = 28, and at
// phase 8 gives 32 + 4 * (-120) / 128 = 32 - 3 = 29.
TEST(Player, TremoloShapes) {
    static const struct {
        int wave;
        int volumes[5]; // ticks 1..5 around volume 32
    } cases[] = {
        {0, {32, 32, 33, 34, 34}},
        {1, {28, 29, 29, 29, 29}}, // 4 * (pos - 128) / 128
        {2, {28, 28, 28, 28, 28}},
    };
    for (const auto& k : cases) {
        OneChannel c;
        c.t.put(0, 0, 0, -1, -1, -1, fx('E'), 0x70 | k.wave);
        c.t.put(0, 1, 0, 48, 0, 0x20, fx('7'), 0x84);
        Fixture f;
        f.start(c.t);
        f.tick(7);
        for (int t = 0; t < 5; t++) {
            f.tick();
            EXPECT_EQ(qvmVoiceGain(f.dev, 0), 65535 * 64 * k.volumes[t] / (1 << 20))
                << "wave " << k.wave << " tick " << t + 1;
        }
        EXPECT_EQ(f.ch().volume, 32);
    }
}

// Tremor runs from tick 1 of row 0. On row 1, T00 reuses 0x21, so ticks 7 to 11 repeat three ticks
// on and two off.
TEST(Player, TremorCountsAcrossRows) {
    OneChannel c;
    c.t.put(0, 0, 0, 48, 0, -1, fx('T'), 0x21); // 3 ticks on, 2 off
    c.t.effect(0, 1, 0, 'T', 0x00);
    Fixture f;
    f.start(c.t);
    f.tick();
    const int on[] = {1, 1, 1, 0, 0, 1, 1, 1, 0, 0};
    int k = 0;
    for (int t = 1; t < 12; t++) {
        f.tick();
        if (t == 6) continue; // tick 0 of row 1: no tremor
        EXPECT_EQ(qvmVoiceGain(f.dev, 0), on[k++] ? 255 : 0) << "tick " << t;
    }
}

// 9 0x10 starts the note at 0x10 * 256 = 4096. On row 1, 9 0x20 without a note must not move the
// voice, which the test has put at 5000 by hand, and sampleOffset still reads 4096.
TEST(Player, SampleOffsetNeedsATriggeredNote) {
    OneChannel c;
    c.t.put(0, 0, 0, 48, 0, -1, fx('9'), 0x10);
    c.t.effect(0, 1, 0, '9', 0x20);
    Fixture f;
    f.start(c.t);
    f.tick();
    EXPECT_EQ(qvmVoiceTell(f.dev, 0), 4096);
    // Voice positions are fixed point with 32 fraction bits, so this is sample 5000.
    f.voice().position = 5000LL << 32;
    f.tick(6);
    EXPECT_EQ(qvmVoiceTell(f.dev, 0), 5000);
    EXPECT_EQ(f.ch().sampleOffset, 4096);
}

// F31 sets speed 31, F32 sets tempo 32 (interval 3675), and F00 changes neither. Each tick(31)
// finishes one row at speed 31 and runs the next row's tick 0. G80 sets global volume 80 and
// passes it on to the master gain unchanged.
TEST(Player, SpeedTempoAndGlobalVolume) {
    OneChannel c;
    c.t.put(0, 0, 0, 48, 0, -1, fx('F'), 31);
    c.t.effect(0, 1, 0, 'F', 32);
    c.t.effect(0, 2, 0, 'F', 0);
    c.t.effect(0, 3, 0, 'G', 80);
    Fixture f;
    f.start(c.t);
    f.tick();
    EXPECT_EQ(f.p->speed, 31);
    f.tick(31);
    EXPECT_EQ(f.p->tempo, 32);
    EXPECT_EQ(f.dev->cbInterval, 3675);
    f.tick(31);
    EXPECT_EQ(f.p->speed, 31);
    EXPECT_EQ(f.p->tempo, 32);
    f.tick(31);
    EXPECT_EQ(f.p->globalVolume, 80);
    EXPECT_EQ(qvmMasterGain(f.dev), 80); // not clamped to 64
}

// Row 0 sets the volume from the column and applies the effect; row 1 repeats the effect with
// param1. Slides act on ticks 1 to 5. A30 adds 3 a tick, giving 32 + 15 = 47 and then 62 from
// memory. A03 takes 3 a tick, giving 17 and then 2. C50 asks for 80 and gets 64.
TEST(Player, VolumeSlides) {
    static const struct {
        int vol0, effect, param0, param1, after0, after1;
    } cases[] = {
        {0x20, fx('A'), 0x30, 0x00, 47, 62}, // memory
        {0x20, fx('A'), 0x03, 0x00, 17, 2},
        {0x20, fx('A'), 0x33, 0x00, 32, 32}, // both nibbles: nothing
        {0x40, fx('A'), 0x10, 0x00, 64, 64}, // clamped
        {0x20, fx('5'), 0x02, 0x00, 22, 12},
        {0x20, fx('6'), 0x20, 0x00, 42, 52},
        {0x20, fx('C'), 0x50, 0x10, 64, 16},
        {0x20, fx('E'), 0xA5, 0xA5, 37, 42}, // fine slides on tick 0 only
        {0x20, fx('E'), 0xB5, 0xB0, 27, 22},
    };
    for (const auto& k : cases) {
        OneChannel c;
        c.t.put(0, 0, 0, 48, 0, k.vol0, k.effect, k.param0);
        c.t.put(0, 1, 0, -1, -1, -1, k.effect, k.param1);
        Fixture f;
        f.start(c.t);
        f.tick(6);
        EXPECT_EQ(f.ch().volume, k.after0) << k.effect << " " << std::hex << k.param0;
        f.tick(6);
        EXPECT_EQ(f.ch().volume, k.after1) << k.effect << " " << std::hex << k.param1;
        EXPECT_EQ(qvmVoiceGain(f.dev, 0), 65535 * 64 * k.after1 / (1 << 20));
    }
}

// A00 with no memory leaves volume 48 (column 0x30), yet each tick still writes the gain,
// replacing the 1 set by hand with 65535 * 64 * 48 / 2^20 = 191.
TEST(Player, EmptyVolumeSlideStillSendsTheVolume) {
    OneChannel c;
    c.t.put(0, 0, 0, 48, 0, 0x30, fx('A'), 0x00);
    Fixture f;
    f.start(c.t);
    f.tick();
    for (int t = 1; t < 6; t++) {
        f.voice().gain = 1;
        f.tick();
        EXPECT_EQ(qvmVoiceGain(f.dev, 0), 191) << "tick " << t;
    }
}

// At speed 3, six ticks end on tick 2 of row 1, so sliding column commands act twice: 0x53 takes 2
// * 3 from 32 to give 26, and 0x63 gives 38. 0x73 and 0x83 move once, by 3. 0x10 sets 16 and 0x4A
// is capped at 64. 0x95 sets the vibrato speed and 0xA3 its depth; 0xB7 and 0xF5 change neither
// the volume nor these fields.
TEST(Player, VolumeColumnCommands) {
    static const struct {
        int vol;
        int volume; // at the end of the row (speed 3), starting from 32
        int vibSpeed, vibDepth;
    } cases[] = {
        {0x4A, 64, 0, 0}, {0x10, 16, 0, 0}, {0x53, 26, 0, 0}, {0x63, 38, 0, 0},
        {0x73, 29, 0, 0}, {0x83, 35, 0, 0}, {0x95, 32, 5, 0}, {0xA3, 32, 0, 3},
        {0xA0, 32, 0, 0}, {0xB7, 32, 0, 0}, {0xF5, 32, 0, 0},
    };
    for (const auto& k : cases) {
        OneChannel c(16, 3);
        c.t.put(0, 0, 0, 48, 0, 0x20);
        c.t.put(0, 1, 0, -1, -1, k.vol);
        Fixture f;
        f.start(c.t);
        f.tick(6);
        EXPECT_EQ(f.ch().volume, k.volume) << std::hex << k.vol;
        EXPECT_EQ(f.ch().vibSpeed, k.vibSpeed) << std::hex << k.vol;
        EXPECT_EQ(f.ch().vibDepth, k.vibDepth) << std::hex << k.vol;
    }
}

// The sustain point is 0, so the envelope holds at 64 until K releases it on row 1's tick 0. From
// then on, each tick steps the envelope and takes 4096 off the fade-out. volEnvValue is read at
// the position before the step, so the position runs one ahead: six ticks after release, the value
// is position 5's, 32, and the fade-out is 65535 - 6 * 4096.
TEST(Player, KeyOffAndEnvelopePosition) {
    OneChannel c;
    setEnvelope(c.ins->volumeEnv, QVX_ENV_ENABLED | QVX_ENV_SUSTAIN, {{0, 64}, {10, 0}}, 0);
    c.ins->fadeOut = 4096;
    c.t.put(0, 0, 0, 48, 0);
    c.t.effect(0, 1, 0, 'K', 0x33);
    c.t.effect(0, 2, 0, 'L', 2);
    Fixture f;
    f.start(c.t);
    f.tick(6);
    EXPECT_EQ(f.ch().volEnvValue, 64);
    EXPECT_EQ(f.ch().volEnvPos, 0);
    f.tick(); // K: released at once; the envelope moves on, the fade-out starts
    EXPECT_EQ(f.ch().keyOff, 1);
    EXPECT_EQ(f.ch().fadeOutVol, 65535 - 4096);
    EXPECT_EQ(f.ch().volEnvPos, 1);
    f.tick(5);
    EXPECT_EQ(f.ch().volEnvValue, 64 - 64 * 5 / 10);
    EXPECT_EQ(f.ch().fadeOutVol, 65535 - 6 * 4096);
    EXPECT_EQ(qvmVoiceGain(f.dev, 0), (65535 - 6 * 4096) * 32 * 64 / (1 << 20));
    f.tick(); // L02
    // L02 puts both positions at 2. The tick steps the volume one to 3 and gives position 2's
    // value, 64 - 12 = 52.
    EXPECT_EQ(f.ch().volEnvPos, 3);
    EXPECT_EQ(f.ch().panEnvPos, 2); // no panning envelope: not stepped
    EXPECT_EQ(f.ch().volEnvValue, 64 - 64 * 2 / 10);
}

// With points (0, 64) and (10, 0), tick t gives 64 - 64 * t / 10, truncated toward zero (t = 3
// gives 45). After the last point, the next tick marks the envelope inactive at position 11 and
// keeps the value 0.
TEST(Player, VolumeEnvelopeRunsAndStops) {
    OneChannel c;
    setEnvelope(c.ins->volumeEnv, QVX_ENV_ENABLED, {{0, 64}, {10, 0}});
    c.t.put(0, 0, 0, 48, 0);
    Fixture f;
    f.start(c.t);
    for (int t = 0; t <= 10; t++) {
        f.tick();
        EXPECT_EQ(f.ch().volEnvValue, 64 + (-64 * t) / 10) << "position " << t;
        EXPECT_EQ(f.ch().volEnvActive, 1);
    }
    f.tick();
    EXPECT_EQ(f.ch().volEnvActive, 0);
    EXPECT_EQ(f.ch().volEnvPos, 11);
    EXPECT_EQ(f.ch().volEnvValue, 0);
}

// The key is down for rows 0 and 1 (12 ticks). The value falls from 64 to the sustain point (5,
// 32), then stays 32 at position 5, and the fade-out does not start. The key-off on row 2 keeps 32
// for one tick and takes 1000 off the fade-out. The next tick heads for (10, 0): 32 - 32 / 5 = 26.
TEST(Player, EnvelopeSustainHoldsAtTheSustainPoint) {
    // Mend: while the key is down the hold is at the point's own frame and value.
    OneChannel c;
    setEnvelope(c.ins->volumeEnv, QVX_ENV_ENABLED | QVX_ENV_SUSTAIN, {{0, 64}, {5, 32}, {10, 0}},
                1);
    c.ins->fadeOut = 1000;
    c.t.put(0, 0, 0, 48, 0);
    c.t.put(0, 2, 0, QVX_NOTE_KEYOFF);
    Fixture f;
    f.start(c.t);
    const int held[] = {64, 58, 52, 45, 39, 32, 32, 32, 32, 32, 32, 32};
    for (int v : held) {
        f.tick();
        EXPECT_EQ(f.ch().volEnvValue, v);
    }
    EXPECT_EQ(f.ch().volEnvPos, 5);
    EXPECT_EQ(f.ch().fadeOutVol, 65535);
    f.tick(); // key-off on row 2: on from the sustain point
    EXPECT_EQ(f.ch().volEnvValue, 32);
    EXPECT_EQ(f.ch().fadeOutVol, 64535);
    f.tick();
    EXPECT_EQ(f.ch().volEnvValue, 32 - 32 / 5);
}

// The volume loops between points 0 and 2, at frames 0 and 8. Both hold 0, so the trace goes up to
// 64, back to 0, then on to 16 without repeating the 0. The panning envelope (0, 0), (2, 64) ends
// at tick 2, holds 64 and turns inactive. The expected balance is the centre 128 moved by (64 -
// 32) * 128 / 32.
TEST(Player, EnvelopeLoopsAndPanningEnvelope) {
    OneChannel c;
    setEnvelope(c.ins->volumeEnv, QVX_ENV_ENABLED | QVX_ENV_LOOP, {{0, 0}, {4, 64}, {8, 0}}, 0, 0,
                2);
    setEnvelope(c.ins->panningEnv, QVX_ENV_ENABLED, {{0, 0}, {2, 64}});
    c.t.put(0, 0, 0, 48, 0);
    Fixture f;
    f.start(c.t);
    const int vol[] = {0, 16, 32, 48, 64, 48, 32, 16, 0, 16, 32, 48, 64};
    const int pan[] = {0, 32, 64, 64, 64};
    for (int t = 0; t < 13; t++) {
        f.tick();
        EXPECT_EQ(f.ch().volEnvValue, vol[t]) << "tick " << t;
        if (t < 5) {
            EXPECT_EQ(f.ch().panEnvValue, pan[t]) << "tick " << t;
        }
    }
    EXPECT_EQ(f.ch().panEnvActive, 0);
    EXPECT_EQ(qvmVoiceBalance(f.dev, 0), 128 + 32 * 128 / 32);
}

// A loop whose end jumps back onto the sustain point holds there while the key is down
// (reached here through L, which sets the position past the sustain point); after the
// key-off the loop runs.
TEST(Player, EnvelopeLoopOntoTheSustainPointHolds) {
    OneChannel c;
    setEnvelope(c.ins->volumeEnv, QVX_ENV_ENABLED | QVX_ENV_SUSTAIN | QVX_ENV_LOOP,
                {{0, 64}, {2, 32}, {4, 0}}, 1, 1, 2);
    c.t.put(0, 0, 0, 48, 0, -1, fx('L'), 3);
    c.t.put(0, 2, 0, QVX_NOTE_KEYOFF);
    Fixture f;
    f.start(c.t);
    // Position 3, then the loop end: back to the sustain point at 2, held.
    const int held[] = {16, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32};
    for (int t = 0; t < 12; t++) {
        f.tick();
        EXPECT_EQ(f.ch().volEnvValue, held[t]) << "tick " << t;
    }
    EXPECT_EQ(f.ch().volEnvPos, 2);
    // Held at envelope value 32 with volume 64: 65535 * 32 * 64 / 2^20 = 127.
    EXPECT_EQ(qvmVoiceGain(f.dev, 0), 65535 * 32 * 64 / (1 << 20));
    // Key-off on row 2: positions 2, 3, 4 (loop end, back to 2), 3, ...
    const int released[] = {32, 16, 32, 16, 32, 16};
    for (int t = 0; t < 6; t++) {
        f.tick();
        EXPECT_EQ(f.ch().volEnvValue, released[t]) << "after the key-off, tick " << t;
    }
}

// The envelope is there only so that the key-off fades the note instead of cutting it. After the
// key-off on row 1, each tick takes 20000 off: 45535, 25535, 5535, then 0, where it stays rather
// than going negative.
TEST(Player, FadeOutAfterKeyOff) {
    OneChannel c;
    setEnvelope(c.ins->volumeEnv, QVX_ENV_ENABLED, {{0, 64}, {1, 64}});
    c.ins->fadeOut = 20000;
    c.t.put(0, 0, 0, 48, 0);
    c.t.put(0, 1, 0, QVX_NOTE_KEYOFF);
    Fixture f;
    f.start(c.t);
    f.tick(6);
    EXPECT_EQ(f.ch().fadeOutVol, 65535);
    const int fade[] = {45535, 25535, 5535, 0, 0};
    for (int v : fade) {
        f.tick();
        EXPECT_EQ(f.ch().fadeOutVol, v);
        EXPECT_EQ(qvmVoiceGain(f.dev, 0), v * 64 * 64 / (1 << 20));
    }
}

TEST(Player, KeyOffWithoutVolumeEnvelopeCutsTheNote) {
    // Mend (FT2): nothing would fade such a note, so the key-off silences it at once.
    for (bool effectK : {false, true}) {
        OneChannel c;
        c.t.put(0, 0, 0, 48, 0);
        if (effectK)
            c.t.effect(0, 1, 0, 'K', 0);
        else
            c.t.put(0, 1, 0, QVX_NOTE_KEYOFF);
        Fixture f;
        f.start(c.t);
        f.tick(6);
        EXPECT_EQ(qvmVoiceGain(f.dev, 0), 255);
        // Tick 0 of the key-off row zeroes the volume and the gain, while the voice itself keeps
        // playing, silent.
        f.tick();
        EXPECT_EQ(f.ch().keyOff, 1);
        EXPECT_EQ(f.ch().volume, 0);
        EXPECT_EQ(qvmVoiceGain(f.dev, 0), 0);
        EXPECT_EQ(f.voice().playing, 1);
    }
}

// Row 1 sets volume 16 (column 0x10) and panning 0xC * 16 = 192 (E8C). Row 2 plays note 50 without
// an instrument, so 16 and 192 stay. Row 3 names instrument 0, which brings back the sample's 40
// and 100.
TEST(Player, NoteWithoutInstrumentKeepsVolumeAndPanning) {
    // Mend (FT2): only a cell that names an instrument resets them to the sample's.
    OneChannel c;
    c.t.m->samples[0]->volume = 40;
    c.t.m->samples[0]->panning = 100;
    c.t.put(0, 0, 0, 48, 0);
    c.t.put(0, 1, 0, -1, -1, 0x10, fx('E'), 0x8C);
    c.t.put(0, 2, 0, 50);
    c.t.put(0, 3, 0, 52, 0);
    Fixture f;
    f.start(c.t);
    f.tick();
    EXPECT_EQ(f.ch().volume, 40);
    f.tick(12);
    EXPECT_EQ(f.ch().note, 50);
    EXPECT_EQ(f.ch().volume, 16);
    EXPECT_EQ(f.ch().panning, 192);
    EXPECT_EQ(qvmVoiceTell(f.dev, 0), 0); // retriggered all the same
    f.tick(6);
    EXPECT_EQ(f.ch().volume, 40);
    EXPECT_EQ(f.ch().panning, 100);
}

// EC3 cuts on tick 3: three ticks still play at 64 and the fourth gives 0. The voice is switched
// off by hand before rows 2 and 3, so the next trigger shows. ED2 stores note 50 on tick 0 but
// starts the voice on tick 2, at period 7680 - 3200 = 4480. At speed 6, ED6's tick never comes, so
// row 3 sets period 4352 while the voice stays off at the old rate.
TEST(Player, NoteCutAndNoteDelay) {
    OneChannel c;
    c.t.put(0, 0, 0, 48, 0, -1, fx('E'), 0xC3);
    c.t.put(0, 1, 0, 48, 0, -1, fx('E'), 0xC0);
    c.t.put(0, 2, 0, 50, 0, -1, fx('E'), 0xD2);
    c.t.put(0, 3, 0, 52, 0, -1, fx('E'), 0xD6);
    Fixture f;
    f.start(c.t);
    f.tick(3);
    EXPECT_EQ(f.ch().volume, 64);
    f.tick();
    EXPECT_EQ(f.ch().volume, 0);
    EXPECT_EQ(qvmVoiceGain(f.dev, 0), 0);
    f.tick(8); // EC0 never cuts
    EXPECT_EQ(f.ch().volume, 64);
    qvmVoiceOff(f.dev, 0);
    f.tick(); // row 2: ED2 holds the trigger back
    EXPECT_EQ(f.ch().note, 50);
    EXPECT_EQ(f.voice().playing, 0);
    f.tick();
    EXPECT_EQ(f.voice().playing, 0);
    f.tick();
    EXPECT_EQ(f.voice().playing, 1);
    EXPECT_EQ(qvmVoiceRate(f.dev, 0), linearFreq(4480));
    f.tick(3);
    qvmVoiceOff(f.dev, 0);
    f.tick(6); // row 3: ED6 at speed 6 loses the note's updates
    EXPECT_EQ(f.voice().playing, 0);
    EXPECT_EQ(f.ch().period, 4352);
    EXPECT_EQ(qvmVoiceRate(f.dev, 0), linearFreq(4480));
}

// EE2 plays row 0 three times at speed 3, nine ticks in all. Column 0x61 adds 1 only on ticks 7
// and 8, which gives 33 and 34, and row 1 starts on tick 9.
TEST(Player, PatternDelayRepeatsTheRowWithoutItsEffects) {
    // FT2: the continuing effects of the row run only in its last repeat.
    OneChannel c(16, 3);
    c.t.m->samples[0]->volume = 32;
    c.t.put(0, 0, 0, 48, 0, 0x61, fx('E'), 0xE2);
    Fixture f;
    f.start(c.t);
    std::vector<int> rows, volumes;
    for (int t = 0; t < 12; t++) {
        f.tick();
        rows.push_back(f.p->row);
        volumes.push_back(f.ch().volume);
    }
    EXPECT_EQ(rows, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(volumes, (std::vector<int>{32, 32, 32, 32, 32, 32, 32, 33, 34, 34, 34, 34}));
}

namespace {

// Rows read at speed 1, as (order, row) pairs, until the song ends or n ticks pass.
std::vector<std::pair<int, int>> rowTrace(TestModule& t, int n) {
    Fixture f;
    f.start(t);
    std::vector<std::pair<int, int>> trace;
    for (int i = 0; i < n && f.p->isPlaying; i++) {
        f.tick();
        if (f.p->isPlaying) trace.push_back({f.p->order, f.p->row});
    }
    return trace;
}

std::vector<std::pair<int, int>> rowRange(int order, int from, int to) {
    std::vector<std::pair<int, int>> r;
    for (int x = from; x <= to; x++) r.push_back({order, x});
    return r;
}

template <typename... T> std::vector<std::pair<int, int>> join(T... parts) {
    std::vector<std::pair<int, int>> r;
    for (const auto& p : {parts...}) r.insert(r.end(), p.begin(), p.end());
    return r;
}

} // namespace

// E60 marks row 4, and E62 on row 8 jumps back twice: rows 0-8, 4-8, then 4-8 again and on to 11.
TEST(Player, PatternLoopPlaysTheRowsAgain) {
    TestModule t(1, 1);
    t.pattern(12);
    t.orders({0});
    t.effect(0, 4, 0, 'E', 0x60);
    t.effect(0, 8, 0, 'E', 0x62);
    EXPECT_EQ(rowTrace(t, 100), join(rowRange(0, 0, 8), rowRange(0, 4, 8), rowRange(0, 4, 11)));
}

TEST(Player, PositionJumpsAndBreaks) {
    // B alone starts its target at row 0; with D the one break position of the row decides.
    static const struct {
        const char* name;
        char fx0, fx1;
        int p0, p1;
        std::vector<std::pair<int, int>> expected;
    } cases[] = {
        {"B alone", 'B', 0, 2, 0, join(rowRange(0, 0, 2), rowRange(2, 0, 5))},
        {"D alone", 'D', 0, 0x04, 0, join(rowRange(0, 0, 2), rowRange(1, 4, 5), rowRange(2, 0, 5))},
        {"B then D", 'B', 'D', 2, 0x03, join(rowRange(0, 0, 2), rowRange(2, 3, 5))},
        {"D then B", 'D', 'B', 0x03, 2, join(rowRange(0, 0, 2), rowRange(2, 0, 5))},
        {"D past the pattern", 'D', 0, 0x07, 0,
         join(rowRange(0, 0, 2), rowRange(1, 0, 5), rowRange(2, 0, 5))},
        {"B past the end", 'B', 0, 9, 0, rowRange(0, 0, 2)},
    };
    // Two channels and three 6-row patterns in orders 0, 1, 2, with fx0 on channel 0 and fx1 on
    // channel 1 of row 2. D04 enters the next order at row 4, and D07 lies past the 6 rows, so it
    // enters at row 0. B09 names no order, so playback ends after row 2.
    for (const auto& k : cases) {
        TestModule t(2, 1);
        for (int i = 0; i < 3; i++) t.pattern(6);
        t.orders({0, 1, 2});
        t.effect(0, 2, 0, k.fx0, k.p0);
        if (k.fx1) t.effect(0, 2, 1, k.fx1, k.p1);
        EXPECT_EQ(rowTrace(t, 100), k.expected) << k.name;
    }
}

TEST(Player, BreakRowPastTheTargetPatternGoesToRowZero) {
    // Mend: the break row is checked against the pattern that holds it only.
    TestModule t(1, 1);
    t.pattern(64);
    t.pattern(8);
    t.orders({0, 1});
    t.effect(0, 1, 0, 'D', 0x40);
    // Pattern 0 has 64 rows but pattern 1 only 8, so the row named by 0x40 falls outside pattern 1
    // and order 1 starts at row 0.
    EXPECT_EQ(rowTrace(t, 100), join(rowRange(0, 0, 1), rowRange(1, 0, 7)));
}

TEST(Player, LoopStartRowCarriesIntoOnePatternOnly) {
    // Mend: the E60 row starts the next pattern after a normal end, once; any pattern change
    // clears it.
    TestModule t(1, 1);
    for (int i = 0; i < 4; i++) t.pattern(6);
    t.pattern(2);
    t.orders({0, 1, 2, 3, 4, 0});
    t.effect(0, 2, 0, 'E', 0x60);
    t.effect(2, 3, 0, 'E', 0x60);
    t.effect(2, 4, 0, 'D', 0x00);
    t.effect(3, 4, 0, 'E', 0x60); // carried into a pattern of 2 rows: row 0
    // Order 1 starts at row 2, carried from pattern 0. Order 2 starts at 0 because the carry was
    // used. D00 in order 2 leaves by a break, which drops the E60 on its row 3. Pattern 3's row 4,
    // carried into the 2-row pattern 4, falls outside it and gives row 0. Order 5 plays pattern 0
    // from row 0.
    EXPECT_EQ(rowTrace(t, 200), join(rowRange(0, 0, 5), rowRange(1, 2, 5), rowRange(2, 0, 4),
                                     rowRange(3, 0, 5), rowRange(4, 0, 1), rowRange(5, 0, 5)));
}

// Order 1 names the empty-pattern slot and order 3 names pattern 7, which does not exist. Both
// play 64 rows, with or without a pattern allocated in the slot.
TEST(Player, EmptyPatternEntriesPlaySixtyFourRows) {
    // Mend: an entry naming the shared empty pattern (or any missing one) plays its rows.
    for (bool shared : {false, true}) {
        TestModule t(2, 1);
        t.pattern(3);
        if (shared) t.m->patterns[QVX_EMPTY_PATTERN] = qvxAllocatePattern(64, 2);
        t.orders({0, QVX_EMPTY_PATTERN, 0, 7});
        EXPECT_EQ(rowTrace(t, 500), join(rowRange(0, 0, 2), rowRange(1, 0, 63), rowRange(2, 0, 2),
                                         rowRange(3, 0, 63)));
    }
}

// Note 50 maps to sample slot 1, which is counted but null, so the channel keeps sample 0 and the
// period of note 48.
TEST(Player, EmptySampleSlotIsNotTriggered) {
    OneChannel c;
    c.t.m->nSamples = 2; // slot 1 stays empty
    c.ins->sNumForNotes[50] = 1;
    c.t.put(0, 0, 0, 48, 0);
    c.t.put(0, 1, 0, 50, 0);
    Fixture f;
    f.start(c.t);
    f.tick(7);
    EXPECT_EQ(f.ch().sampleNum, 0);
    EXPECT_EQ(f.ch().period, 4608);
}

// Note 5 with relNote -30 is held at note 0, period 856 * 32. Arpeggio 0x12 on ticks 1 to 5 leaves
// the voice at that base rate every time.
TEST(Player, AmigaArpeggioBelowTheTableSetsNothing) {
    // Mend: a negative octave gives no period instead of a negative shift.
    OneChannel c(16, 6, QVX_MF_XM_TYPE | QVX_MF_FT2_REPLAY | QVX_MF_AMIGA_PERIODS);
    c.t.m->samples[0]->relNote = -30;
    c.t.put(0, 0, 0, 5, 0, -1, fx('0'), 0x12);
    Fixture f;
    f.start(c.t);
    f.tick();
    const int base = qvmVoiceRate(f.dev, 0);
    EXPECT_EQ(base, amigaFreq(856 * 32)); // note 0 after the clamp
    for (int t = 1; t < 6; t++) {
        f.tick();
        EXPECT_EQ(qvmVoiceRate(f.dev, 0), base) << "tick " << t;
    }
}

// Four rows at speed 1 and tempo 125 take 4 * 882 frames, well inside the 44100 rendered. The end
// stops the player and detaches the callback but leaves the voice playing, so most of the 2000
// values in the next 1000 frames are nonzero.
TEST(Player, SongEndLeavesNotesSounding) {
    OneChannel c(4, 1);
    c.t.put(0, 0, 0, 48, 0);
    Fixture f;
    f.start(c.t);
    qvmSetMasterGain(f.dev, 64);
    std::vector<int16_t> out(2 * 44100);
    qvmMixFrames(f.dev, out.data(), 44100); // 4 rows of one tick, then the end
    EXPECT_EQ(f.p->isPlaying, 0);
    EXPECT_EQ(f.dev->cbFunction, nullptr);
    EXPECT_EQ(f.voice().playing, 1);
    qvmMixFrames(f.dev, out.data(), 1000);
    int loud = 0;
    for (int i = 0; i < 2000; i++) loud += out[(size_t)i] != 0;
    EXPECT_GT(loud, 1000);
}

// Eight ticks reach row 1. Halt stops and detaches without moving the position, and Proceed
// reattaches qmpTick. Silence stops the voices and drops their sample data. Rewind resets tick,
// row and channels but keeps the order. Binding a module again leaves the player stopped.
// qmpResetChannel overwrites the 0x55 fill with its empty values.
TEST(Player, ControlOperations) {
    OneChannel c;
    c.t.put(0, 0, 0, 48, 0);
    Fixture f;
    f.start(c.t);
    f.tick(8);
    qmpHalt(f.p);
    EXPECT_EQ(f.p->isPlaying, 0);
    EXPECT_EQ(f.dev->cbFunction, nullptr);
    EXPECT_EQ(f.p->row, 1); // the position stays
    qmpProceed(f.p);
    EXPECT_EQ(f.p->isPlaying, 1);
    EXPECT_EQ(f.dev->cbFunction, &qmpTick);
    qmpSilence(f.p);
    EXPECT_EQ(f.voice().playing, 0);
    EXPECT_EQ(f.voice().data, nullptr);
    qmpRewind(f.p);
    EXPECT_EQ(f.p->tick, -1);
    EXPECT_EQ(f.p->row, 0);
    EXPECT_EQ(f.ch().note, -1);
    EXPECT_EQ(f.ch().instrumentNum, -1);
    EXPECT_EQ(f.p->order, 0); // kept
    qmpBindModule(f.p, c.t.m);
    EXPECT_EQ(f.p->isPlaying, 0);
    QMPChannel ch;
    memset(&ch, 0x55, sizeof(ch));
    EXPECT_EQ(qmpResetChannel(&ch), VTERR_OK);
    EXPECT_EQ(ch.sampleNum, -1);
    EXPECT_EQ(ch.volume, 0);
    EXPECT_EQ(ch.sample, nullptr);
}

// Halt detaches the tick handler; the voices keep sounding and the position stays. Proceed
// resumes at the rate of the player's current tempo (here set by F96 to 150: 735 frames).
TEST(Player, HaltAndProceedThroughTheMixer) {
    OneChannel c;
    c.t.put(0, 0, 0, 48, 0, -1, fx('F'), 150);
    Fixture f;
    f.start(c.t);
    qvmSetMasterGain(f.dev, 64);
    // Tempo 150 gives 60 ticks a second of 735 frames each, so a 6-tick row is 4410 frames. render
    // returns how many output values are nonzero.
    const int tick = 44100 / (150 * 2 / 5), rowFrames = 6 * tick;
    std::vector<int16_t> out(2 * (size_t)rowFrames);
    auto render = [&](int frames) {
        qvmMixFrames(f.dev, out.data(), frames);
        int loud = 0;
        for (int i = 0; i < 2 * frames; i++) loud += out[(size_t)i] != 0;
        return loud;
    };
    // The first render runs ticks 0 to 5 of row 0, the first of them at frame 0; the second render
    // runs those of row 1.
    EXPECT_GT(render(rowFrames), rowFrames);
    render(rowFrames);
    EXPECT_EQ(f.p->row, 1);
    EXPECT_EQ(f.p->tick, 5);
    EXPECT_EQ(f.dev->cbInterval, tick);

    qmpHalt(f.p);
    EXPECT_EQ(f.dev->cbInterval, 0);
    for (int i = 0; i < 3; i++) {
        EXPECT_GT(render(rowFrames), rowFrames) << "the note keeps sounding";
        EXPECT_EQ(f.p->row, 1);
        EXPECT_EQ(f.p->tick, 5);
    }

    // Proceed restores the 735-frame interval of the current tempo, not the 882 of the module's
    // 125, and each render then plays one more row.
    qmpProceed(f.p);
    EXPECT_EQ(f.p->isPlaying, 1);
    EXPECT_EQ(f.dev->cbInterval, tick);
    for (int row = 2; row < 5; row++) {
        EXPECT_GT(render(rowFrames), rowFrames);
        EXPECT_EQ(f.p->row, row);
        EXPECT_EQ(f.p->tick, 5);
    }
}

// Counts rises through zero in the first channel of each frame over 4 s, so rises / 4 is the tone
// in Hz. The expected tone is the voice rate over 64: 8363 / 64 = 130.7 Hz for note 48 and 16726 /
// 64 = 261.3 Hz for note 60, within 0.5 %.
TEST(Player, PureToneAtTheTableFrequency) {
    // One cycle of a sine in 64 frames, looped: the tone is the voice rate / 64.
    std::vector<int16_t> cycle;
    for (int i = 0; i < 64; i++) cycle.push_back((int16_t)(20000 * std::sin(2 * M_PI * i / 64)));
    for (int note : {48, 60}) {
        TestModule t(1, 6);
        t.pattern(64);
        t.orders({0});
        t.instrument(t.sample(cycle, 0, 64, QVX_SAMPLE_LOOP));
        t.put(0, 0, 0, note, 0);
        Fixture f;
        f.start(t);
        qvmSetMasterGain(f.dev, 64);
        const int frames = 4 * 44100;
        std::vector<int16_t> out(2 * (size_t)frames);
        qvmMixFrames(f.dev, out.data(), frames);
        int rises = 0;
        for (int i = 1; i < frames; i++)
            rises += out[2 * (size_t)(i - 1)] < 0 && out[2 * (size_t)i] >= 0;
        const double measured = rises / 4.0;
        const double promised = (note == 48 ? 8363 : 16726) / 64.0;
        EXPECT_NEAR(measured, promised, promised * 0.005) << "note " << note;
    }
}
