// The high mixing quality: its settings, stereo placement, interpolation (aliasing measured
// by FFT), loops read across their points, ramps without clicks, the true tempo, the player's
// panning effects that only it plays, and its mixing paths (frame by frame, plain runs, vector
// runs at every level) held against each other bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/simdlevels.h"
#include "support/xmbuild.h"
#include "vantel/qvxmix_impl.h"
#include "vantel/vantel.h"

namespace {

QVMQuality hqWith(int interpolation, int rampMs, int separation = 100) {
    QVMQuality q = qvmDefaultQuality(QVM_QUALITY_HQ);
    q.interpolation = interpolation;
    q.rampMs = rampMs;
    q.separation = separation;
    return q;
}

struct HQDevice {
    QVMDevice* dev;
    explicit HQDevice(const QVMQuality& q, int channels = 2, int freq = 44100) {
        qvxInit();
        dev = qvmInitQuality(QVM_OUT_S16, channels, freq, QVM_ROUTINES_ANY, &q);
        if (dev) qvmSetMasterGain(dev, 64);
    }
    ~HQDevice() { qvmShutdown(dev); }
};

void startVoice(QVMDevice* dev, int v, const std::vector<int16_t>& data, int loopS, int loopE,
                int flags, int frequency, int gain = 255, int balance = 128) {
    qvmVoiceSample(dev, v, data.data(), (int)data.size(), loopS, loopE, flags);
    qvmVoiceSetRate(dev, v, frequency);
    qvmVoiceSetGain(dev, v, gain);
    qvmVoiceSetBalance(dev, v, balance);
    qvmVoiceOn(dev, v);
}

// A voice on a sample, at a rate, position, gain and balance, started.
void startVoice(QVMDevice* d, int v, const int16_t* data, int length, int loopS, int loopE,
                int flags, int frequency, int seek, int gain, int balance) {
    qvmVoiceSample(d, v, data, length, loopS, loopE, flags);
    qvmVoiceSetRate(d, v, frequency);
    qvmVoiceSeek(d, v, seek);
    qvmVoiceSetGain(d, v, gain);
    qvmVoiceSetBalance(d, v, balance);
    qvmVoiceOn(d, v);
}

std::vector<int16_t> render(QVMDevice* dev, int frames) {
    std::vector<int16_t> out((size_t)frames * dev->outChannels);
    qvmMixFrames(dev, out.data(), frames);
    return out;
}

std::vector<double> side(const std::vector<int16_t>& stereo, int which) {
    std::vector<double> r;
    for (size_t i = (size_t)which; i < stereo.size(); i += 2) r.push_back(stereo[i]);
    return r;
}

void fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; i++) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double ang = -2 * M_PI / (double)len;
        const std::complex<double> wl(cos(ang), sin(ang));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w(1);
            for (size_t k = 0; k < len / 2; k++) {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= wl;
            }
        }
    }
}

// Decibels from the tone (the strongest bin) down to the strongest other product, through a
// Blackman-Harris window (side lobes near -92 dB); the tone's main lobe is left out.
double toneToAliasDb(const std::vector<double>& x) {
    const size_t n = x.size();
    std::vector<std::complex<double>> a(n);
    for (size_t i = 0; i < n; i++) {
        const double t = 2 * M_PI * (double)i / (double)(n - 1);
        const double w = 0.35875 - 0.48829 * cos(t) + 0.14128 * cos(2 * t) - 0.01168 * cos(3 * t);
        a[i] = x[i] * w;
    }
    fft(a);
    size_t peak = 1;
    for (size_t k = 1; k < n / 2; k++)
        if (std::abs(a[k]) > std::abs(a[peak])) peak = k;
    double other = 1e-9;
    for (size_t k = 0; k < n / 2; k++)
        if (k + 8 < peak || k > peak + 8) other = std::max(other, std::abs(a[k]));
    return 20 * log10(std::abs(a[peak]) / other);
}

} // namespace

TEST(MixerHQ, QualityIsChosenAtCreationAndCheckedAtEveryChange) {
    qvxInit();
    QVMDevice* exact = qvmInit(QVM_OUT_S16, 2, 44100, QVM_ROUTINES_ANY);
    ASSERT_NE(exact, nullptr);
    EXPECT_EQ(exact->q.quality, QVM_QUALITY_EXACT);
    ReportCapture cap;
    EXPECT_EQ(qvmSetInterpolation(exact, QVM_INTERP_SINC), VTERR_INVALID_ARGS);
    EXPECT_EQ(qvmSetRamping(exact, 5), VTERR_INVALID_ARGS);
    qvmShutdown(exact);
    const QVMQuality bad[] = {{2, QVM_INTERP_LINEAR, 100, 5, QVM_PAN_AUTO},
                              {QVM_QUALITY_HQ, 4, 100, 5, QVM_PAN_AUTO},
                              {QVM_QUALITY_HQ, QVM_INTERP_NONE, -1, 5, QVM_PAN_AUTO},
                              {QVM_QUALITY_HQ, QVM_INTERP_NONE, 201, 5, QVM_PAN_AUTO},
                              {QVM_QUALITY_HQ, QVM_INTERP_NONE, 100, -1, QVM_PAN_AUTO},
                              {QVM_QUALITY_HQ, QVM_INTERP_NONE, 100, 5, -1},
                              {QVM_QUALITY_HQ, QVM_INTERP_NONE, 100, 5, QVM_PAN_LINEAR + 1}};
    for (const QVMQuality& q : bad)
        EXPECT_EQ(qvmInitQuality(QVM_OUT_S16, 2, 44100, QVM_ROUTINES_ANY, &q), nullptr);
    HQDevice hq(hqWith(QVM_INTERP_LINEAR, 5));
    ASSERT_NE(hq.dev, nullptr);
    EXPECT_EQ(hq.dev->rampFrames, 220);
    EXPECT_EQ(qvmSetInterpolation(hq.dev, QVM_INTERP_SINC), VTERR_OK);
    EXPECT_EQ(hq.dev->q.interpolation, QVM_INTERP_SINC);
    EXPECT_EQ(qvmSetInterpolation(hq.dev, 4), VTERR_INVALID_ARGS);
    EXPECT_EQ(qvmSetStereoSeparation(hq.dev, 50), VTERR_OK);
    EXPECT_EQ(qvmSetStereoSeparation(hq.dev, 201), VTERR_INVALID_ARGS);
    EXPECT_EQ(qvmSetRamping(hq.dev, 10), VTERR_OK);
    EXPECT_EQ(hq.dev->rampFrames, 441);
    EXPECT_EQ(hq.dev->q.separation, 50);
    // The pan law: the module's (FT2's until a player says otherwise) under AUTO.
    EXPECT_EQ(hq.dev->q.panLaw, QVM_PAN_AUTO);
    EXPECT_EQ(qvmPanLaw(hq.dev), QVM_PAN_FT2);
    EXPECT_EQ(qvmSetModulePanLaw(hq.dev, QVM_PAN_LINEAR), VTERR_OK);
    EXPECT_EQ(qvmPanLaw(hq.dev), QVM_PAN_LINEAR);
    EXPECT_EQ(qvmSetModulePanLaw(hq.dev, QVM_PAN_AUTO), VTERR_INVALID_ARGS);
    EXPECT_EQ(qvmSetPanLaw(hq.dev, QVM_PAN_FT2), VTERR_OK);
    EXPECT_EQ(qvmPanLaw(hq.dev), QVM_PAN_FT2);
    EXPECT_EQ(qvmSetPanLaw(hq.dev, QVM_PAN_LINEAR + 1), VTERR_INVALID_ARGS);
    EXPECT_EQ(qvmPanLaw(hq.dev), QVM_PAN_FT2);
    QVMDevice* exact2 = qvmInit(QVM_OUT_S16, 2, 44100, QVM_ROUTINES_ANY);
    EXPECT_EQ(qvmSetPanLaw(exact2, QVM_PAN_LINEAR), VTERR_INVALID_ARGS);
    EXPECT_EQ(qvmSetModulePanLaw(exact2, QVM_PAN_LINEAR), VTERR_INVALID_ARGS);
    qvmShutdown(exact2);
}

// The balance places the voice with the square-root law: hard left leaves the right side
// silent, the centre gives both sides the same signal at 1/sqrt(2) of the full side, and a
// separation of 0 folds every balance to the centre.
TEST(MixerHQ, BalanceAndSeparationPlaceTheVoice) {
    const std::vector<int16_t> dc(1000, 30000);
    struct Case {
        int balance, separation;
        double left, right; // of the full side
    } cases[] = {{128, 100, M_SQRT1_2, M_SQRT1_2},
                 {192, 100, 0.5, 0.866},
                 {0, 0, M_SQRT1_2, M_SQRT1_2},
                 {0, 50, 0.866, 0.5},
                 {255, 200, 0.0, 1.0},
                 {0, 100, 1.0, 0.0}};
    double full = 0;
    {
        HQDevice hq(hqWith(QVM_INTERP_LINEAR, 0));
        startVoice(hq.dev, 0, dc, 0, 1000, QVX_SAMPLE_LOOP, 44100, 255, 0);
        full = render(hq.dev, 64)[2 * 40];
    }
    EXPECT_GT(full, 5000);
    for (const Case& c : cases) {
        HQDevice hq(hqWith(QVM_INTERP_LINEAR, 0, c.separation));
        startVoice(hq.dev, 0, dc, 0, 1000, QVX_SAMPLE_LOOP, 44100, 255, c.balance);
        const std::vector<int16_t> out = render(hq.dev, 64);
        EXPECT_NEAR(out[2 * 40], c.left * full, 2) << c.balance << " " << c.separation;
        EXPECT_NEAR(out[2 * 40 + 1], c.right * full, 2) << c.balance << " " << c.separation;
    }
}

// The linear law gives each side its share of the full side (half of it in the centre, 3 dB
// below FT2's law there), at the same full side as FT2's law, chosen by the quality or,
// under AUTO, by the module's law.
TEST(MixerHQ, LinearPanLawGivesEachSideItsShare) {
    const std::vector<int16_t> dc(1000, 30000);
    auto sides = [&](int panLaw, int moduleLaw, int balance, int separation) {
        QVMQuality q = hqWith(QVM_INTERP_LINEAR, 0, separation);
        q.panLaw = panLaw;
        HQDevice hq(q);
        if (moduleLaw != QVM_PAN_AUTO) qvmSetModulePanLaw(hq.dev, moduleLaw);
        startVoice(hq.dev, 0, dc, 0, 1000, QVX_SAMPLE_LOOP, 44100, 255, balance);
        const std::vector<int16_t> out = render(hq.dev, 64);
        return std::make_pair((double)out[2 * 40], (double)out[2 * 40 + 1]);
    };
    const double full = sides(QVM_PAN_FT2, QVM_PAN_AUTO, 0, 100).first;
    EXPECT_GT(full, 10000);
    struct Case {
        int panLaw, moduleLaw, balance, separation;
        double left, right; // of the full side
    } cases[] = {{QVM_PAN_LINEAR, QVM_PAN_AUTO, 0, 100, 1.0, 0.0},
                 {QVM_PAN_LINEAR, QVM_PAN_AUTO, 128, 100, 0.5, 0.5},
                 {QVM_PAN_LINEAR, QVM_PAN_AUTO, 192, 100, 0.25, 0.75},
                 {QVM_PAN_LINEAR, QVM_PAN_AUTO, 0, 50, 0.75, 0.25},
                 {QVM_PAN_LINEAR, QVM_PAN_FT2, 64, 100, 0.75, 0.25},
                 {QVM_PAN_AUTO, QVM_PAN_LINEAR, 64, 100, 0.75, 0.25},
                 {QVM_PAN_AUTO, QVM_PAN_LINEAR, 255, 200, 0.0, 1.0},
                 {QVM_PAN_AUTO, QVM_PAN_FT2, 64, 100, 0.866, 0.5},
                 {QVM_PAN_FT2, QVM_PAN_LINEAR, 128, 100, M_SQRT1_2, M_SQRT1_2}};
    for (const Case& c : cases) {
        const auto lr = sides(c.panLaw, c.moduleLaw, c.balance, c.separation);
        EXPECT_NEAR(lr.first, c.left * full, 2) << c.panLaw << " " << c.balance;
        EXPECT_NEAR(lr.second, c.right * full, 2) << c.panLaw << " " << c.balance;
    }
}

// A sine sample (16 frames a period) played at several pitches: what the interpolator
// leaves of the sample's images, measured by FFT (about 47 dB down with linear, 64 with
// cubic, 79 with sinc). Nearest frames alias at about -24 dB at this period, which shows
// that the measure can fail.
TEST(MixerHQ, InterpolationKeepsAliasProductsDown) {
    std::vector<int16_t> sine(4096);
    for (size_t i = 0; i < sine.size(); i++)
        sine[i] = (int16_t)lround(30000 * sin(2 * M_PI * (double)i / 16));
    const int frequencies[] = {19285, 39298, 57890, 78370};
    struct Case {
        int interpolation;
        double minDb, maxDb;
    } cases[] = {{QVM_INTERP_NONE, 0, 40},
                 {QVM_INTERP_LINEAR, 40, 200},
                 {QVM_INTERP_CUBIC, 55, 200},
                 {QVM_INTERP_SINC, 70, 200}};
    for (const Case& c : cases) {
        for (int f : frequencies) {
            HQDevice hq(hqWith(c.interpolation, 0));
            startVoice(hq.dev, 0, sine, 0, 4096, QVX_SAMPLE_LOOP, f);
            render(hq.dev, 2048); // past the start, where the loop has not been passed yet
            const double db = toneToAliasDb(side(render(hq.dev, 16384), 0));
            EXPECT_GE(db, c.minDb) << "interpolation " << c.interpolation << " at " << f << " Hz";
            EXPECT_LT(db, c.maxDb) << "interpolation " << c.interpolation << " at " << f << " Hz";
        }
    }
}

// A looped voice reads across its loop point the frames that a voice playing the loop
// written out would read: the same output, bit for bit forward; ping-pong within the
// rounding of the mirrored weights.
TEST(MixerHQ, LoopsReadTheirNeighboursAcrossTheLoopPoint) {
    std::vector<int16_t> data(300);
    srand(26);
    for (int16_t& s : data) s = (int16_t)(rand() % 40000 - 20000);
    const int loopS = 100, loopE = 300, len = loopE - loopS;
    for (bool pingPong : {false, true}) {
        std::vector<int16_t> unrolled;
        for (int64_t t = 0; t < 60000; t++) {
            int64_t idx = t;
            if (t >= loopE) {
                int64_t rel = t - loopS;
                if (!pingPong) {
                    rel %= len;
                } else {
                    // There and back, each end frame twice.
                    rel %= 2 * len;
                    if (rel >= len) rel = 2 * len - 1 - rel;
                }
                idx = loopS + rel;
            }
            unrolled.push_back(data[(size_t)idx]);
        }
        for (int interpolation : {QVM_INTERP_LINEAR, QVM_INTERP_CUBIC, QVM_INTERP_SINC}) {
            for (int frequency : {32100, 101900}) {
                HQDevice a(hqWith(interpolation, 0)), b(hqWith(interpolation, 0));
                startVoice(a.dev, 0, data, loopS, loopE,
                           QVX_SAMPLE_LOOP | (pingPong ? QVX_SAMPLE_PINGPONG : 0), frequency);
                startVoice(b.dev, 0, unrolled, 0, 0, 0, frequency);
                const std::vector<int16_t> ra = render(a.dev, 20000), rb = render(b.dev, 20000);
                int worst = 0;
                for (size_t i = 0; i < ra.size(); i++)
                    worst = std::max(worst, std::abs(ra[i] - rb[i]));
                EXPECT_LE(worst, pingPong ? 2 : 0)
                    << (pingPong ? "ping-pong" : "forward") << " interpolation " << interpolation
                    << " at " << frequency << " Hz";
            }
        }
    }
}

// Level changes are spread over the ramp: on a constant sample (which has no steps of its
// own) the output moves by at most the change's share per frame of the ramp, plus rounding.
// Without a ramp the same changes step at once, which shows the measure can fail.
TEST(MixerHQ, RampsLeaveNoStepsAtCutsJumpsStartsAndStops) {
    const std::vector<int16_t> up(2000, 32000), down(2000, -32000);
    enum { CUT, JUMP, OFF, RESTART, BALANCE };
    int full = 0; // the steady level of the voice on its side
    {
        HQDevice hq(hqWith(QVM_INTERP_LINEAR, 0));
        startVoice(hq.dev, 0, up, 0, 2000, QVX_SAMPLE_LOOP, 44100, 255, 0);
        full = render(hq.dev, 10)[2 * 5];
    }
    ASSERT_GT(full, 5000);
    for (int rampMs : {5, 0}) {
        for (int change : {CUT, JUMP, OFF, RESTART, BALANCE}) {
            HQDevice hq(hqWith(QVM_INTERP_LINEAR, rampMs));
            startVoice(hq.dev, 0, up, 0, 2000, QVX_SAMPLE_LOOP, 44100, change == JUMP ? 40 : 255,
                       0);
            std::vector<int16_t> out = render(hq.dev, 1000);
            switch (change) {
            case CUT:
            case JUMP:
                qvmVoiceSetGain(hq.dev, 0, change == CUT ? 0 : 255);
                break;
            case OFF:
                qvmVoiceOff(hq.dev, 0);
                break;
            case RESTART:
                startVoice(hq.dev, 0, down, 0, 2000, QVX_SAMPLE_LOOP, 44100, 255, 0);
                break;
            default:
                qvmVoiceSetBalance(hq.dev, 0, 255);
                break;
            }
            const std::vector<int16_t> more = render(hq.dev, 1000);
            out.insert(out.end(), more.begin(), more.end());
            int largest = 0;
            for (size_t i = 2; i < out.size(); i++)
                largest = std::max(largest, std::abs(out[i] - out[i - 2]));
            // The largest change here is twice the full level (the restart, from +full to
            // -full), spread evenly: its share of a frame rounded up, and one more for each
            // of the two voices (the fading and the starting one) that rounds its product
            // down. That is under 0.3 % of full scale a frame at 5 ms.
            if (rampMs) {
                const int r = hq.dev->rampFrames;
                EXPECT_LE(largest, (2 * full + r - 1) / r + 2) << "change " << change;
            } else {
                EXPECT_GE(largest, full * 8 / 10) << "change " << change;
            }
        }
    }
}

// Ticks of 2.5 * rate / tempo frames, the fraction carried: tick k starts at frame
// floor(k * 5 * rate / (2 * tempo)); the exact quality keeps its whole rate.
TEST(MixerHQ, TicksRunAtTheTrueTempo) {
    struct Count {
        int ticks = 0;
        std::vector<int> lengths;
    };
    for (int quality : {QVM_QUALITY_HQ, QVM_QUALITY_EXACT}) {
        for (int tempo : {84, 125, 151}) {
            QVMQuality q = qvmDefaultQuality(quality);
            HQDevice d(q);
            Count count;
            qvmAttachTicker(
                d.dev,
                [](QVMDevice* dev, void* data) {
                    Count* c = (Count*)data;
                    c->ticks++;
                    c->lengths.push_back(dev->cbInterval);
                },
                &count);
            ASSERT_EQ(qvmSetTickTempo(d.dev, tempo), VTERR_OK);
            const int frames = 441000;
            std::vector<int16_t> out((size_t)frames * 2);
            for (int done = 0; done < frames; done += 4410) qvmMixFrames(d.dev, out.data(), 4410);
            const int64_t num = 5 * 44100, den = 2 * (int64_t)tempo;
            const int64_t whole = 44100 / (tempo * 2 / 5);
            int64_t start = 0;
            for (size_t k = 0; k < count.lengths.size(); k++) {
                const int64_t expected = quality == QVM_QUALITY_HQ ? (int64_t)(k + 1) * num / den
                                                                   : (int64_t)(k + 1) * whole;
                start += count.lengths[k];
                ASSERT_EQ(start, expected) << "tempo " << tempo << " tick " << k;
            }
            const int64_t ticks = quality == QVM_QUALITY_HQ ? (frames * den + num - 1) / num
                                                            : (frames + whole - 1) / whole;
            EXPECT_EQ(count.ticks, ticks) << "tempo " << tempo;
        }
    }
}

// Random voices (every loop kind, steps from slow to several frames, positions anywhere,
// ramps and fading ghosts under way) mixed chunk after chunk by qvmMixVoicesHQ, at every
// level the build carries, and by the plain loops: the same sums and voice states.
TEST(MixerHQ, MixingMatchesThePlainLoopsAtEveryLevel) {
    std::vector<int16_t> pool(8192);
    srand(26);
    for (int16_t& x : pool) x = (int16_t)(rand() % 65536 - 32768);
    for (int level : kernelLevels()) {
        UseSimdLevel use(level);
        for (int round = 0; round < 60; round++) {
            const int channels = 1 + round % 2;
            QVMQuality q = hqWith(round / 2 % 4, round % 3 == 0 ? 0 : 1 + round % 7);
            HQDevice a(q, channels), b(q, channels);
            for (int v = 0; v < 24; v++) {
                const int length = 1 + rand() % 3000;
                const int16_t* data = pool.data() + rand() % (pool.size() - (size_t)length);
                const int loopS = rand() % length, loopE = loopS + 1 + rand() % (length - loopS);
                const int flags = rand() % 3 == 0   ? 0
                                  : rand() % 2 == 0 ? QVX_SAMPLE_LOOP
                                                    : QVX_SAMPLE_LOOP | QVX_SAMPLE_PINGPONG;
                const int frequency = rand() % 5 == 0 ? rand() % 300000 : 2000 + rand() % 60000;
                const int seek = rand() % length, gain = rand() % 256, balance = rand() % 256;
                for (QVMDevice* d : {a.dev, b.dev})
                    startVoice(d, v, data, length, loopS, loopE, flags, frequency, seek, gain,
                               balance);
            }
            for (int chunk = 0; chunk < 6; chunk++) {
                const int frames = 1 + rand() % 900;
                std::vector<int32_t> da((size_t)frames * channels), db;
                for (int32_t& x : da) x = rand() % 1000;
                db = da;
                qvmMixVoicesHQScalar(a.dev, da.data(), frames);
                qvmMixVoicesHQ(b.dev, db.data(), frames);
                ASSERT_EQ(da, db) << "level " << level << " round " << round << " chunk " << chunk;
                ASSERT_EQ(memcmp(a.dev->voices, b.dev->voices, sizeof(a.dev->voices)), 0);
                ASSERT_EQ(memcmp(a.dev->ghosts, b.dev->ghosts, sizeof(a.dev->ghosts)), 0);
                // Changes between chunks: new gains and balances (ramps), restarts (ghosts).
                const int v = rand() % 24, gain = rand() % 256;
                for (QVMDevice* d : {a.dev, b.dev}) {
                    qvmVoiceSetGain(d, v, gain);
                    qvmVoiceSetBalance(d, (v + 1) % 24, gain);
                    if (chunk % 2) qvmVoiceOff(d, (v + 2) % 24);
                }
            }
        }
    }
}

namespace {

// A one-channel module: one instrument (sample panning 48, a long looped sample) and one
// pattern of the given cells, speed 6.
QVXModule* panningModule(const std::vector<QVXNote>& cells) {
    QVXModule* m = newXMModule(1);
    QVXPattern* p = qvxAddXMPattern(m, (int)cells.size());
    for (size_t r = 0; r < cells.size(); r++) p->data[r] = cells[r];
    m->nOrders = 1;
    m->orderList[0] = 0;
    m->defSpeed = 6;
    QVXSample* s = qvxAddXMSampleInstrument(m, "i", "s", 1000, true);
    s->panning = 48;
    s->flags |= QVX_SAMPLE_LOOP;
    s->loopS = 0;
    s->loopE = 1000;
    for (int i = 0; i < 1000; i++) ((int16_t*)s->data)[i] = 1000;
    return m;
}

// The voice's balance after each row's last tick.
std::vector<int> balances(int quality, const QVXModule* m, int rows) {
    QVMQuality q = qvmDefaultQuality(quality);
    HQDevice d(q);
    QMPPlayer* p = qmpInit(d.dev);
    qmpBindModule(p, m);
    qmpStartAtOrder(p, 0);
    std::vector<int> r;
    for (int row = 0; row < rows; row++) {
        for (int t = 0; t < 6; t++) qmpTick(d.dev, p);
        r.push_back(qvmVoiceBalance(d.dev, 0));
    }
    qmpShutdown(p);
    return r;
}

} // namespace

// 8xx, the volume column's Px, Rx and Lx and the effect Pxy (with its memory) set the
// channel's panning in the high quality; the exact quality keeps the sample's.
TEST(MixerHQ, PlayerPansWithTheEffectsInTheHighQuality) {
    qvxInit();
    const std::vector<QVXNote> cells = {{48, 0, -1, -1, -1},    {-1, -1, -1, 8, 0xc0},
                                        {-1, -1, 0xb4, -1, -1}, {-1, -1, 0xd3, -1, -1},
                                        {-1, -1, 0xc2, -1, -1}, {-1, -1, -1, 25, 0x20},
                                        {-1, -1, -1, 25, 0x03}, {-1, -1, -1, 25, 0x00},
                                        {-1, -1, -1, 8, 0x00},  {-1, -1, -1, 25, 0x01}};
    QVXModule* m = panningModule(cells);
    const std::vector<int> hq = balances(QVM_QUALITY_HQ, m, (int)cells.size());
    const std::vector<int> expected = {48, 192, 64, 79, 69, 79, 64, 49, 0, 0};
    EXPECT_EQ(hq, expected);
    // The exact quality's balance (unused there) follows none of the effects.
    const std::vector<int> exact = balances(QVM_QUALITY_EXACT, m, (int)cells.size());
    EXPECT_EQ(exact, std::vector<int>(cells.size(), exact[0]));
    qvxFreeModule(m);
}

// The pan law of the module's tracker, by its name, and the player telling a high-quality
// device so on binding (an exact device keeps no law).
TEST(MixerHQ, PlayerTellsTheDeviceThePanLawOfTheModulesTracker) {
    qvxInit();
    const struct {
        const char* tracker;
        int law;
    } cases[] = {{"FastTracker v2.00   ", QVM_PAN_FT2},
                 {"Fasttracker II clone", QVM_PAN_FT2},
                 {"MilkyTracker 1.04.00", QVM_PAN_FT2},
                 {"MilkyTracker        ", QVM_PAN_LINEAR},
                 {"OpenMPT 1.22.07.19", QVM_PAN_FT2},
                 {"OpenMPT 1.31.15.00  ", QVM_PAN_FT2},
                 {"OpenMPT 1.22.07.18", QVM_PAN_LINEAR},
                 {"OpenMPT 1.20.01.04  ", QVM_PAN_LINEAR},
                 {"FastTracker v 2.00  ", QVM_PAN_LINEAR},
                 {"MadTracker 2.0", QVM_PAN_LINEAR},
                 {"", QVM_PAN_FT2}};
    for (const auto& c : cases) {
        QVXModule* m = qvxNewXMModule("m", c.tracker, 1);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(qmpModulePanLaw(m), c.law) << c.tracker;
        for (int law : {QVM_PAN_FT2, QVM_PAN_LINEAR}) {
            HQDevice d(hqWith(QVM_INTERP_LINEAR, 5));
            qvmSetModulePanLaw(d.dev, law); // what binding replaces
            QMPPlayer* p = qmpInit(d.dev);
            qmpBindModule(p, m);
            EXPECT_EQ(qvmPanLaw(d.dev), c.law) << c.tracker;
            qmpShutdown(p);
        }
        HQDevice exact(qvmDefaultQuality(QVM_QUALITY_EXACT));
        QMPPlayer* p = qmpInit(exact.dev);
        qmpBindModule(p, m);
        EXPECT_EQ(exact.dev->modulePanLaw, QVM_PAN_FT2) << c.tracker;
        qmpShutdown(p);
        qvxFreeModule(m);
    }
    EXPECT_EQ(qmpModulePanLaw(nullptr), QVM_PAN_FT2);
}

// In the high quality E8x leaves the panning alone (FastTracker 2 has no such command; 8xx
// sets it), a channel without a panning envelope sits at its panning, and one with an
// envelope rising from 0 to 64 moves from hard left to hard right.
TEST(MixerHQ, PlayerFollowsThePanningEnvelopeAndIgnoresE8x) {
    qvxInit();
    QVXModule* m =
        panningModule({{48, 0, -1, -1, -1}, {-1, -1, -1, 14, 0x8f}, {-1, -1, -1, -1, -1}});
    EXPECT_EQ(balances(QVM_QUALITY_HQ, m, 3), (std::vector<int>{48, 48, 48}));
    const std::vector<int> exact = balances(QVM_QUALITY_EXACT, m, 3);
    EXPECT_NE(exact[1], exact[0]); // the exact quality's rules take E8x
    QVXExtInstrument* ins = m->extInstruments[0];
    m->samples[0]->panning = 128;
    const QVXEnvPoint points[12] = {{0, 0}, {12, 64}};
    qvxEnvelopeFromXM(&ins->panningEnv, 1, points, 2, 0, 0, 0);
    const std::vector<int> moving = balances(QVM_QUALITY_HQ, m, 3);
    EXPECT_GT(moving[0], 0);
    EXPECT_LT(moving[0], moving[1]);
    EXPECT_EQ(moving[2], 256); // the envelope's end, 64: the mixer holds it at 255
    qvxFreeModule(m);
}

namespace {

enum { LOOP_NONE, LOOP_FORWARD, LOOP_PINGPONG };

struct PathCase {
    int interpolation, channels, rampMs, loop, bits;
};

std::string describe(const PathCase& c, int level) {
    static const char* const loops[] = {"no loop", "forward loop", "ping-pong loop"};
    return "interpolation " + std::to_string(c.interpolation) + ", " + std::to_string(c.channels) +
           " channel(s), ramp " + std::to_string(c.rampMs) + " ms, " + loops[c.loop] + ", " +
           std::to_string(c.bits) + "-bit, level " + std::to_string(level);
}

} // namespace

// Every interpolation, channel count, ramp, loop kind and sample width at every level: the
// frame-by-frame definition (each neighbour looked up through the loop), the plain runs and
// qvmMixVoicesHQ give the same sums and leave the voices and ghosts in the same state. The
// voices have loops from one frame long to thousands, steps from a fraction of a frame to
// several, and change level, balance and note between chunks.
TEST(MixerHQ, RunsMatchTheFrameByFrameMixingInEveryCase) {
    std::vector<PathCase> cases;
    for (int interpolation = QVM_INTERP_NONE; interpolation <= QVM_INTERP_SINC; interpolation++)
        for (int channels : {1, 2})
            for (int rampMs : {0, 3})
                for (int loop : {LOOP_NONE, LOOP_FORWARD, LOOP_PINGPONG})
                    for (int bits : {8, 16})
                        cases.push_back({interpolation, channels, rampMs, loop, bits});
    std::mt19937 rng(26);
    auto below = [&rng](int n) { return (int)(rng() % (uint32_t)n); };
    for (int level : kernelLevels()) {
        UseSimdLevel use(level);
        for (const PathCase& c : cases) {
            // 8-bit samples play widened to 16 bits: the low byte zero.
            std::vector<int16_t> pool(6000);
            for (int16_t& x : pool)
                x = c.bits == 8 ? (int16_t)((below(256) - 128) * 256)
                                : (int16_t)(below(65536) - 32768);
            const QVMQuality q = hqWith(c.interpolation, c.rampMs);
            HQDevice frames(q, c.channels), runs(q, c.channels), mixed(q, c.channels);
            QVMDevice* const devices[3] = {frames.dev, runs.dev, mixed.dev};
            const int voices = 12;
            for (int v = 0; v < voices; v++) {
                const int length = v < 4 ? 1 + below(12) : 16 + below(3000);
                const int16_t* data = pool.data() + below((int)pool.size() - length);
                const int loopS = below(length), loopE = loopS + 1 + below(length - loopS);
                const int flags = c.loop == LOOP_NONE      ? 0
                                  : c.loop == LOOP_FORWARD ? QVX_SAMPLE_LOOP
                                                           : QVX_SAMPLE_LOOP | QVX_SAMPLE_PINGPONG;
                const int frequency = v % 4 == 0 ? 1000 + below(8000) : 5000 + below(250000);
                const int seek = below(length), gain = below(256), balance = below(256);
                for (QVMDevice* d : devices)
                    startVoice(d, v, data, length, loopS, loopE, flags, frequency, seek, gain,
                               balance);
            }
            for (int chunk = 0; chunk < 5; chunk++) {
                const int n = 1 + below(700);
                std::vector<int32_t> sums[3];
                sums[0].resize((size_t)n * c.channels);
                for (int32_t& x : sums[0]) x = below(1000);
                sums[1] = sums[2] = sums[0];
                qvmMixVoicesHQFrames(frames.dev, sums[0].data(), n);
                qvmMixVoicesHQScalar(runs.dev, sums[1].data(), n);
                qvmMixVoicesHQ(mixed.dev, sums[2].data(), n);
                for (int k = 1; k < 3; k++) {
                    ASSERT_EQ(sums[0], sums[k]) << describe(c, level) << ", chunk " << chunk
                                                << (k == 1 ? ", plain runs" : ", mixer");
                    ASSERT_EQ(
                        memcmp(devices[0]->voices, devices[k]->voices, sizeof(devices[0]->voices)),
                        0)
                        << describe(c, level) << ", chunk " << chunk;
                    ASSERT_EQ(
                        memcmp(devices[0]->ghosts, devices[k]->ghosts, sizeof(devices[0]->ghosts)),
                        0)
                        << describe(c, level) << ", chunk " << chunk;
                }
                const int v = below(voices), gain = below(256);
                for (QVMDevice* d : devices) {
                    qvmVoiceSetGain(d, v, gain);
                    qvmVoiceSetBalance(d, (v + 1) % voices, gain);
                    if (chunk % 2) qvmVoiceOff(d, (v + 2) % voices);
                    if (chunk == 2) qvmVoiceOn(d, (v + 3) % voices);
                }
            }
        }
    }
}

#if VT_VEC
// The vector runs on their own, at every vector level, against the plain run: every
// interpolation, mono and stereo, with and without a ramp, forward and backward, lengths
// around the vector width and the chunk, and weights that drive the sums past 16 bits so
// that the values are clamped.
TEST(MixerHQ, VectorRunsMatchThePlainRun) {
    std::mt19937 rng(2626);
    auto below = [&rng](int n) { return (int)(rng() % (uint32_t)n); };
    std::vector<int16_t> data(4096), rows(2049 * 8);
    for (int16_t& x : data) x = (int16_t)(below(65536) - 32768);
    for (int16_t& w : rows) w = (int16_t)(below(8193) - 4096);
    for (int level : vectorLevels()) {
        UseSimdLevel use(level);
        for (int interpolation = QVM_INTERP_NONE; interpolation <= QVM_INTERP_SINC;
             interpolation++) {
            for (int round = 0; round < 200; round++) {
                QVMHQRun r;
                r.interpolation = interpolation;
                r.channels = 1 + round % 2;
                r.n = round % 4 == 0 ? 1 + below(20) : 1 + below(300);
                const bool backward = round % 3 == 0, ramp = round % 5 < 3;
                r.delta = (int64_t)below(1 << 30) * (1 + below(12)) + 1;
                if (backward) r.delta = -r.delta;
                // The positions stay inside the data, 8 neighbours included.
                const int64_t span = (int64_t)r.n * (r.delta < 0 ? -r.delta : r.delta);
                const int64_t first = 8 + (span >> 32) + 1;
                r.data = data.data();
                r.pos = (backward ? first + (span >> 32) : first) * 4294967296LL +
                        (int64_t)below(1 << 30) * 4;
                ASSERT_LT((r.pos + (backward ? 0 : span)) >> 32, (int64_t)data.size() - 9);
                r.rows = rows.data();
                r.shift = interpolation == QVM_INTERP_SINC ? 21 : 22;
                r.cl = below(32768) * 65536 + below(65536);
                r.cr = below(32768) * 65536 + below(65536);
                // Ramps that end inside 0..32767 whole.
                r.sl = ramp ? (below(32768) * 65536 - r.cl) / r.n : 0;
                r.sr = ramp ? (below(32768) * 65536 - r.cr) / r.n : 0;
                std::vector<int32_t> a((size_t)r.n * r.channels);
                for (int32_t& x : a) x = below(1 << 30) - (1 << 29);
                std::vector<int32_t> b = a;
                qvmHQRunScalar(&r, a.data());
                qvmHQRunVector(&r, b.data());
                ASSERT_EQ(a, b) << "level " << level << " interpolation " << interpolation
                                << " round " << round;
            }
        }
    }
}
#endif
