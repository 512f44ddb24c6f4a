// The clock of the heard sound on made-up devices: buffers asked for on a timeline computed
// from the device's queue (a burst that fills it, then one buffer whenever one buffer's room
// is free, late by a scheduling delay), and the estimate compared with the frame that device
// really plays at each moment. No real time is involved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "demo/democlock.h"

namespace {

const int kRate = 44100;

// A device that holds `capacity` frames, starts playing once the first burst is in and asks
// for the next buffer whenever one buffer's room is free again.
struct FakeDevice {
    int frames;             // per buffer
    int64_t capacity;       // frames queued when full
    double startMs;         // the first frame is heard then
    double (*delay)(int k); // how late buffer k is asked for, ms
    // When buffer k (after the burst) is asked for: its room is free once the frames handed
    // before it plus its own, less the capacity, have been played.
    double askMs(int k) const {
        int64_t burst = capacity / frames;
        if (k < burst) return k * 1.0; // the burst, 1 ms apart
        return startMs + (double)((int64_t)k * frames + frames - capacity) * 1000.0 / kRate +
               delay(k);
    }
    double heardStream(double ms) const { return (ms - startMs) * kRate / 1000.0; }
};

double noDelay(int) {
    return 0;
}
// A busy machine: up to 7 ms late, unevenly.
double busyDelay(int k) {
    return (double)((k * 37) % 8);
}

struct Case {
    const char* what;
    int frames;
    int64_t capacity;
    double (*delay)(int);
};

const Case kDevices[] = {
    {"four half buffers queued (classic library on PulseAudio)", 8192, 4 * 8192, busyDelay},
    // Late here, it would run dry: a device of one buffer asks on time or is heard late.
    {"one buffer, asked for as it plays (dummy and disk drivers)", 16384, 16384, noDelay},
    {"two whole buffers", 16384, 2 * 16384, noDelay},
    {"eight small buffers", 2048, 8 * 2048, busyDelay},
};

// Feeds the device's buffers up to ms into the clock; returns how many were fed.
int feed(DemoAudioClock* clock, const FakeDevice& dev, int from, double ms, int64_t* song,
         bool mixed = true) {
    int k = from;
    for (; dev.askMs(k) <= ms; k++) {
        demoClockBuffer(clock, dev.askMs(k), dev.frames, *song, mixed ? 1 : 0);
        if (mixed) *song += dev.frames;
    }
    return k;
}

} // namespace

// Once the device has waited for a buffer, the estimate stays within a few ms of the frame
// really heard, for a whole minute, on every device; it never runs back and never jumps.
TEST(AudioClock, FollowsTheHeardFrameOnEveryDevice) {
    for (const Case& c : kDevices) {
        DemoAudioClock clock;
        demoClockReset(&clock, kRate, 0);
        FakeDevice dev{c.frames, c.capacity, (double)(c.capacity / c.frames - 1), c.delay};
        int k = 0;
        int64_t song = 0;
        double last = -1, worst = 0;
        const double settled = dev.askMs((int)(c.capacity / c.frames)) + 1;
        for (double ms = 0; ms < 60000; ms += 20) {
            k = feed(&clock, dev, k, ms, &song);
            double got = demoClockStreamFrame(&clock, ms);
            if (last >= 0) {
                ASSERT_GE(got, last) << c.what << " at " << ms;
                if (ms > settled + 500) {
                    ASSERT_LE(got - last, 1.1 * 20 * kRate / 1000.0 + 1) << c.what << " at " << ms;
                }
            }
            last = got;
            if (ms > settled + 500) {
                double err = (got - dev.heardStream(ms)) * 1000.0 / kRate;
                worst = std::max(worst, std::abs(err));
            }
        }
        EXPECT_LT(worst, 3.0) << c.what;
        // From the last request, which may itself have come late by the delay.
        EXPECT_NEAR(demoClockLatencyMs(&clock), (c.capacity - c.frames) * 1000.0 / kRate, 8.0)
            << c.what;
    }
}

// SDL 1.2's DirectSound and waveOut drivers play each buffer from when they ask for the next:
// already playing silence when the song starts, the first buffer too waits a buffer's length.
// Read as a queue that fills and then waits, the same asks put the sound a whole buffer early.
TEST(AudioClock, DeviceThatPlaysEachBufferFromTheNextAsk) {
    for (double (*delay)(int) : {noDelay, busyDelay}) {
        DemoAudioClock clock;
        demoClockReset(&clock, kRate, 0);
        demoClockPlaysFromNextAsk(&clock, 1);
        const int frames = 16384;
        const double first = 700, buffer = frames * 1000.0 / kRate;
        auto askMs = [&](int k) { return first + k * buffer + (k > 0 ? delay(k) : 0); };
        auto heard = [&](double ms) { return (ms - first - buffer) * kRate / 1000.0; };
        int k = 0;
        int64_t song = 0;
        double last = -1, worst = 0;
        for (double ms = 0; ms < 60000; ms += 20) {
            for (; askMs(k) <= ms; k++) {
                demoClockBuffer(&clock, askMs(k), frames, song, 1);
                song += frames;
            }
            const double got = demoClockStreamFrame(&clock, ms);
            ASSERT_GE(got, last) << ms;
            last = got;
            // Nothing is taken as heard before it is.
            if (got >= 0) {
                ASSERT_LE(got, heard(ms) + 0.5 * kRate / 1000.0) << ms;
            }
            if (ms > askMs(2) + 500) worst = std::max(worst, std::abs(got - heard(ms)));
        }
        EXPECT_LT(worst * 1000.0 / kRate, 3.0);
        EXPECT_NEAR(demoClockLatencyMs(&clock), buffer, 8.0);
    }
    EXPECT_TRUE(demoClockPlaysFromNextAskDriver("dsound"));
    EXPECT_TRUE(demoClockPlaysFromNextAskDriver("waveout"));
    for (const char* other : {"pulse", "alsa", "dsp", "disk", "dummy", "", (const char*)nullptr})
        EXPECT_FALSE(demoClockPlaysFromNextAskDriver(other)) << (other ? other : "null");
}

// Nothing is heard before the first buffer, and the song frame heard is the one handed at
// that stream position: the clock follows the buffers' own song frames.
TEST(AudioClock, SongFrameOfTheHeardBuffer) {
    DemoAudioClock clock;
    demoClockReset(&clock, kRate, 0);
    EXPECT_EQ(demoClockSongFrame(&clock, 0), -1);
    FakeDevice dev{8192, 4 * 8192, 3, noDelay};
    int64_t song = 1000; // the song had rendered 1000 frames before the device started
    int k = 0;
    for (double ms = 3; ms < 3000; ms += 20) {
        k = feed(&clock, dev, k, ms, &song);
        int64_t want = 1000 + (int64_t)dev.heardStream(ms);
        int64_t got = demoClockSongFrame(&clock, ms);
        if (ms == 3) {
            EXPECT_EQ(got, 1000);
        }
        if (ms >= 500) {
            EXPECT_NEAR((double)got, (double)want, 2) << ms;
        }
    }
}

// Silence handed while paused: the song heard stands still through it and goes on after it,
// never back; the stream frame keeps running.
TEST(AudioClock, SongStandsStillThroughSilence) {
    DemoAudioClock clock;
    demoClockReset(&clock, kRate, 0);
    FakeDevice dev{8192, 4 * 8192, 3, noDelay};
    int64_t song = 0;
    int k = feed(&clock, dev, 0, 5000, &song);
    const int64_t pausedAt = song; // the buffers from k on are silence, 10 of them
    const int silentFrom = k, silentTo = k + 10;
    for (; k < silentTo; k++) demoClockBuffer(&clock, dev.askMs(k), dev.frames, song, 0);
    int64_t last = -1;
    for (double ms = 5000; ms < 9000; ms += 20) {
        k = feed(&clock, dev, k, ms, &song);
        int64_t got = demoClockSongFrame(&clock, ms);
        ASSERT_GE(got, last) << ms;
        last = got;
        double stream = dev.heardStream(ms);
        if (stream >= (double)silentFrom * dev.frames + 2 &&
            stream < (double)silentTo * dev.frames - 2) {
            EXPECT_EQ(got, pausedAt) << ms;
        }
        if (stream >= (double)silentTo * dev.frames + 2) {
            EXPECT_NEAR((double)got, pausedAt + stream - (double)silentTo * dev.frames, 2) << ms;
        }
    }
    EXPECT_GT(last, pausedAt); // it went on
}

// A manual offset moves the estimate by exactly that much: positive, the sound is heard later.
TEST(AudioClock, ManualOffset) {
    for (double offset : {-40.0, 0.0, 120.0}) {
        DemoAudioClock clock;
        demoClockReset(&clock, kRate, offset);
        FakeDevice dev{8192, 4 * 8192, 3, noDelay};
        int64_t song = 0;
        int k = 0;
        for (double ms = 0; ms <= 10000; ms += 20) {
            k = feed(&clock, dev, k, ms, &song);
            double got = demoClockStreamFrame(&clock, ms);
            if (ms >= 2000) {
                EXPECT_NEAR(got, dev.heardStream(ms - offset), 1) << offset << " at " << ms;
            }
        }
    }
}

// A device that stops asking (a stall) is not heard past the frames it was handed; when it
// asks again the clock goes on from there.
TEST(AudioClock, NeverPastTheFramesHanded) {
    DemoAudioClock clock;
    demoClockReset(&clock, kRate, 0);
    FakeDevice dev{8192, 4 * 8192, 3, noDelay};
    int64_t song = 0;
    int k = feed(&clock, dev, 0, 3000, &song);
    const double handed = (double)k * dev.frames;
    double last = 0;
    for (double ms = 3000; ms < 8000; ms += 20) {
        double got = demoClockStreamFrame(&clock, ms);
        EXPECT_LE(got, handed) << ms;
        EXPECT_GE(got, last) << ms;
        last = got;
    }
    EXPECT_EQ(last, handed);
}

// The figures of the verbose summary: the median and the worst of the flashes' offsets.
TEST(AudioClock, FlashStatistics) {
    demoClockResetStats();
    double median = -1, worst = -1;
    EXPECT_EQ(demoClockFlashStats(&median, &worst), 0);
    for (double v : {4.0, 18.0, 2.0, -21.0, 9.0}) demoClockNoteFlash(v);
    ASSERT_EQ(demoClockFlashStats(&median, &worst), 5);
    EXPECT_EQ(median, 4.0);
    EXPECT_EQ(worst, -21.0);
    demoClockNoteFlash(30.0);
    ASSERT_EQ(demoClockFlashStats(&median, &worst), 6);
    EXPECT_EQ(median, 6.5);
    EXPECT_EQ(worst, 30.0);
    demoClockResetStats();
}

// A device whose queue was already full of silence when the song's first buffer came (SDL
// writes silence while the sound is paused): no buffers are taken at once, so their timing
// alone cannot tell the queue. The sound server's figures can: with them the clock follows
// the heard frame; before the first one it tells nothing heard rather than a guess.
TEST(AudioClock, ServerFiguresWhereTheBuffersCannotTell) {
    const int frames = 8192;
    const double queueMs = 3.0 * frames * 1000.0 / kRate; // 557 ms of silence ahead
    // Buffer k is asked for when the queue has room again: its first frame plays queueMs on.
    auto askMs = [&](int k) { return 1000.0 + (double)k * frames * 1000.0 / kRate; };
    auto heardStream = [&](double ms) { return (ms - 1000.0 - queueMs) * kRate / 1000.0; };
    for (bool server : {false, true}) {
        DemoAudioClock clock;
        demoClockReset(&clock, kRate, 0);
        if (server) demoClockAwaitServer(&clock, 5000);
        int k = 0;
        double worst = 0;
        for (double ms = 1000; ms < 20000; ms += 20) {
            while (askMs(k) <= ms) {
                demoClockBuffer(&clock, askMs(k), frames, (int64_t)k * frames, 1);
                k++;
            }
            // The server answers every 100 ms from 1100 ms on: what it holds of the handed
            // frames, in µs.
            if (server && ms >= 1100 && (int)ms % 100 == 0) {
                double held = (double)k * frames - heardStream(ms);
                demoClockServerLatency(&clock, ms, held * 1e6 / kRate);
            }
            double got = demoClockStreamFrame(&clock, ms);
            if (server && ms < 1300) { // three answers first
                EXPECT_EQ(got, -1) << ms;
            }
            if (ms > 5000)
                worst = std::max(worst, std::abs(got - heardStream(ms)) * 1000.0 / kRate);
        }
        if (server) {
            EXPECT_LT(worst, 1.0);
            EXPECT_NEAR(demoClockLatencyMs(&clock), queueMs, 1.0);
            EXPECT_EQ(demoClockFromServer(&clock), 1);
        } else {
            EXPECT_GT(worst, 400.0) << "the buffers alone were expected to miss the queue";
        }
    }
}

// Two ways a device passes its buffers to the sound server: all of each at once (the classic
// library), or the latest one only as the server asks for more, which keeps the server's
// queue at the same length and the rest of the buffer out of its figures (SDL2 under
// sdl12-compat). The clock tells the two apart from the figures and follows the heard frame
// on both; expecting the right way, from its first figures on, expecting the wrong way once
// the figures overrule it.
TEST(AudioClock, ServerFiguresOfBuffersWrittenAtOnceOrAsTheyPlay) {
    struct Device {
        const char* what;
        int frames;
        double queueMs; // the server's queue ahead of the handed frames, ms
        bool paced;
    };
    const Device devices[] = {
        {"written at once, four half buffers queued", 8192, 3.0 * 8192 * 1000.0 / kRate, false},
        {"written as the server plays, 200 ms queued", 16384, 200.0, true},
    };
    for (const Device& d : devices)
        for (bool expectPaced : {false, true}) {
            const bool expectRight = expectPaced == d.paced;
            DemoAudioClock clock;
            demoClockReset(&clock, kRate, 0);
            demoClockExpectPacedWrites(&clock, expectPaced ? 1 : 0);
            demoClockAwaitServer(&clock, 5000);
            // Buffer k is asked for once the one before is all written and its first frame plays
            // queueMs later.
            auto askMs = [&](int k) { return 1000.0 + (double)k * d.frames * 1000.0 / kRate; };
            auto heard = [&](double ms) { return (ms - 1000.0 - d.queueMs) * kRate / 1000.0; };
            int k = 0;
            double worst = 0, worstAtFirst = 0;
            for (double ms = 1000; ms < 20000; ms += 20) {
                while (askMs(k) <= ms) {
                    demoClockBuffer(&clock, askMs(k), d.frames, (int64_t)k * d.frames, 1);
                    k++;
                }
                if (ms >= 1100 && (int)ms % 100 == 0) {
                    // The server holds what was written and not yet heard; some answers took
                    // up to 30 ms.
                    double written = (double)k * d.frames;
                    if (d.paced)
                        written -= d.frames -
                                   std::min((double)d.frames, (ms - askMs(k - 1)) * kRate / 1000.0);
                    double held = written - heard(ms);
                    demoClockServerLatency(&clock, ms, held * 1e6 / kRate, (double)(k * 7 % 31));
                }
                double got = demoClockStreamFrame(&clock, ms);
                double off = std::abs(got - heard(ms)) * 1000.0 / kRate;
                if (got >= 0 && ms < 2000) worstAtFirst = std::max(worstAtFirst, off);
                if (ms > 5000) worst = std::max(worst, off);
            }
            EXPECT_LT(worst, 1.0) << d.what;
            if (expectRight)
                EXPECT_LT(worstAtFirst, 1.0) << d.what;
            else
                EXPECT_GT(worstAtFirst, 20.0) << d.what << ": expected to be misled at first";
            EXPECT_EQ(demoClockPacedWrites(&clock), d.paced ? 1 : 0) << d.what;
            EXPECT_NEAR(demoClockLatencyMs(&clock), d.queueMs, 1.0) << d.what;
        }
}

// Figures that come without waiting (a browser's own clock, asked in the same thread) are
// all alike in their wait: the newest of them count. After the sound starved for 100 ms, the
// heard frame lags by that much, and the clock follows once the correction has been spread.
TEST(AudioClock, AlikeFiguresTheNewestCount) {
    const int frames = 16384;
    // Figure k comes at 1000 + 100 k ms into slot k % 32: the first slots of the ring still
    // hold figures from before this gap when the check starts.
    const double gapAt = 7900, gapMs = 100;
    auto heardStream = [&](double ms) {
        double played = ms < gapAt ? ms : std::max(gapAt, ms - gapMs);
        return (played - 1000.0) * kRate / 1000.0;
    };
    DemoAudioClock clock;
    demoClockReset(&clock, kRate, 0);
    int k = 0;
    double worst = 0;
    for (double ms = 900; ms < gapAt + 2500; ms += 20) {
        // Two seconds of buffers ahead of what is heard.
        while ((double)k * frames < heardStream(ms) + 2.0 * kRate) {
            demoClockBuffer(&clock, ms, frames, (int64_t)k * frames, 1);
            k++;
        }
        // One figure every 100 ms: the last 32 span the gap for 3.2 s.
        if ((int)ms % 100 == 0) {
            double held = (double)k * frames - heardStream(ms);
            demoClockServerLatency(&clock, ms, held * 1e6 / kRate);
        }
        double got = demoClockStreamFrame(&clock, ms);
        if (ms >= gapAt + 1800)
            worst = std::max(worst, std::abs(got - heardStream(ms)) * 1000.0 / kRate);
    }
    EXPECT_LT(worst, 1.0);
}

// The browser's page hands figures of every buffer handed. Where, after its frames stalled,
// they agree better read as written while the stream plays, the clock takes the median of
// them all so read, not the reading for SDL2's paced writes, which goes by when each buffer
// was asked for (a browser asks in bursts).
TEST(AudioClock, FiguresOfAllHandedReadAsPacedTakeTheMedian) {
    const int frames = 16384;
    const double queueMs = 200;
    {
        DemoAudioClock clock;
        demoClockReset(&clock, kRate, 0);
        demoClockFiguresOfAllHanded(&clock);
        auto askMs = [&](int k) { return 1000.0 + (double)k * frames * 1000.0 / kRate; };
        auto heard = [&](double ms) { return (ms - 1000.0 - queueMs) * kRate / 1000.0; };
        int k = 0;
        for (double ms = 1000; ms < 10000; ms += 20) {
            while (askMs(k) <= ms) {
                demoClockBuffer(&clock, askMs(k), frames, (int64_t)k * frames, 1);
                k++;
            }
            if (ms >= 1100 && (int)ms % 100 == 0) {
                double written = (double)k * frames - frames +
                                 std::min((double)frames, (ms - askMs(k - 1)) * kRate / 1000.0);
                demoClockServerLatency(&clock, ms, (written - heard(ms)) * 1e6 / kRate);
            }
        }
        ASSERT_EQ(demoClockPacedWrites(&clock), 1);
        std::vector<double> bases(clock.pacedBases, clock.pacedBases + clock.serverCount);
        std::sort(bases.begin(), bases.end());
        const size_t n = bases.size();
        const double mid = n % 2 ? bases[n / 2] : (bases[n / 2 - 1] + bases[n / 2]) / 2;
        const DemoClockBuffer& last =
            clock.log[(clock.logNext + DEMO_CLOCK_LOG - 1) % DEMO_CLOCK_LOG];
        const double medianLatency = mid + (double)last.stream * 1000.0 / kRate - last.ms;
        EXPECT_NEAR(demoClockLatencyMs(&clock), medianLatency, 1e-6);
        EXPECT_NEAR(medianLatency, queueMs, 1.0);
    }
}

// SDL2 under sdl12-compat at the song's start: its stream has been playing silence since the
// device was opened, so the server's queue is already full when the first buffer is handed.
// The server asks for more in pieces (here 906 frames, 20.5 ms) and is refilled to its full
// queue with each, so its figure is a sawtooth of that period. Each buffer is asked for with
// the piece that completes the one before, the first with a whole piece left for the song
// (as measured), the next ones with less and less, a step of the pieces' grid each, until a
// buffer comes a piece later again. From the first frame heard, the estimate stays within
// 5 ms of the sound for ten seconds, however the answers fall on the sawtooth, and when
// every sixteenth buffer is asked for 40 ms late (a busy machine), the server's queue
// running low meanwhile. Answers asked in step with the pieces, or read for the middle of
// the sawtooth, miss by up to half a piece and more.
TEST(AudioClock, PacedStreamFromTheFirstFrameHeard) {
    const int frames = 16384;
    const double full = 9075,
                 piece = 906; // frames queued after each refill, and asked each time
    const double pieceMs = piece * 1000.0 / kRate;
    const double firstMs = 1000; // the first buffer is asked for
    for (bool busy : {false, true})
        for (double askFrom : {1.0, 4.0, 7.0, 10.0, 13.0, 16.0, 19.0}) {
            // The song's frames asked for by the server, from the piece the first buffer came
            // with.
            auto asked = [&](double ms) {
                return piece * (1 + std::floor((ms - firstMs) / pieceMs + 1e-9));
            };
            auto heard = [&](double ms) { return piece - full + (ms - firstMs) * kRate / 1000.0; };
            auto late = [&](int k) { return busy && k % 16 == 9 ? 40.0 : 0.0; };
            const double firstHeardMs = firstMs + (full - piece) * 1000.0 / kRate;
            DemoAudioClock clock;
            demoClockReset(&clock, kRate, 0);
            demoClockExpectPacedWrites(&clock, 1);
            demoClockAwaitServer(&clock, 5000);
            int k = 0, questions = 0, answers = 0;
            double nextAsk = firstMs + askFrom, worst = 0;
            for (double ms = firstMs; ms < firstMs + 10000; ms += 0.5) {
                // Each buffer is asked for with the first piece that completes the one before,
                // or that much later.
                for (;;) {
                    const double at =
                        firstMs + pieceMs * std::ceil((double)k * frames / piece - 1) + late(k);
                    if (asked(ms) < (double)k * frames || ms < at) break;
                    demoClockBuffer(&clock, std::max(firstMs, at), frames, (int64_t)k * frames, 1);
                    k++;
                }
                if (ms >= nextAsk) {
                    // Only what was handed is written.
                    const double held = std::min(asked(ms), (double)k * frames) - heard(ms);
                    demoClockServerLatency(&clock, ms, held * 1e6 / kRate, 0.2);
                    answers++;
                    nextAsk = ms + demoServerAskDelayMs(++questions, answers);
                }
                // Nothing told as heard yet counts as behind.
                const double got = std::max(0.0, demoClockStreamFrame(&clock, ms));
                if (ms >= firstHeardMs)
                    worst = std::max(worst, std::abs(got - heard(ms)) * 1000.0 / kRate);
            }
            EXPECT_LT(worst, 5.0) << (busy ? "busy, " : "") << "first asked " << askFrom
                                  << " ms after the first buffer";
        }
}
