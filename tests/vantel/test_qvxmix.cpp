// Mixer device: creation and its errors, the routine table, the filter and converter
// values, tick scheduling, voice runs (end, loop, ping-pong, hold), render splitting, the
// mends that keep a render from stalling or overrunning, and in the vector build the lane
// mixer and converters against the scalar reference on random voice sets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vantel/qvxmix_impl.h"
#include "vantel/vantel.h"

#include "support/simdlevels.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Every fixture calls qvxInit before qvmInit, so each test gets a freshly initialised device. If
// creation fails, dev is null. The destructor's qvmShutdown(nullptr) then returns VTERR_NULLPTR,
// as CreationChecksInOrder expects, so a failed fixture still tears down.
struct DeviceFixture {
    QVMDevice* dev;
    explicit DeviceFixture(int format = QVM_OUT_S16, int channels = 2, int freq = 44100) {
        qvxInit();
        dev = qvmInit(format, channels, freq, QVM_ROUTINES_ANY);
    }
    ~DeviceFixture() { qvmShutdown(dev); }
};

// Used both as silence and as a flat tone. It is made longer than any render that uses it, so an
// unlooped voice never reaches its end mid-test.
std::vector<int16_t> constantData(int n, int16_t v) {
    return std::vector<int16_t>((size_t)n, v);
}

// The filter as its own equation: y[n] = (3 g x[n] + 2 y[n-1] + y[n-2] + y[n-3] + y[n-4]) / 2048.
std::vector<int32_t> filterModel(const std::vector<int32_t>& x, int g) {
    // History starts at zero, so the first output is just 3 g x / 2048. C++ integer division
    // truncates toward zero, which the mixer must match. For example, g = 63 on a constant 32767
    // gives 3023, then (6192963 + 2*3023) / 2048 = 3026, then 3028 and 3029. This is the sequence
    // expected for gain 255 with master 64. Only four past outputs feed each new one.
    std::vector<int32_t> y;
    int32_t y1 = 0, y2 = 0, y3 = 0, y4 = 0;
    for (int32_t s : x) {
        int32_t v = (3 * g * s + 2 * y1 + y2 + y3 + y4) / 2048;
        y4 = y3;
        y3 = y2;
        y2 = y1;
        y1 = v;
        y.push_back(v);
    }
    return y;
}

// Sizes the buffer as two-byte samples times outChannels. It is therefore only meaningful for S16
// devices, which is how the tests use it.
std::vector<int16_t> renderS16(QVMDevice* dev, int frames) {
    std::vector<int16_t> out((size_t)frames * dev->outChannels);
    qvmMixFrames(dev, out.data(), frames);
    return out;
}

// Mono output of a device as ints, for comparison with the filter model.
std::vector<int32_t> renderMono(QVMDevice* dev, int frames) {
    // Keeps the first sample of each frame, the left side on a stereo device. Callers rely on both
    // sides being equal.
    std::vector<int16_t> s = renderS16(dev, frames);
    std::vector<int32_t> r;
    for (int i = 0; i < frames; i++) r.push_back(s[(size_t)i * dev->outChannels]);
    return r;
}

// A voice stepping exactly one sample frame per output frame.
void armVoice(QVMDevice* dev, int v, const std::vector<int16_t>& data, int loopS, int loopE,
              int flags, int gain = 255) {
    // The sample is set before the rate. qvmVoiceSample zeroes the step (see VoiceOperations), so
    // the reverse order would leave the voice standing still. A rate equal to outFreq makes the
    // step exactly 1 << 32, one sample frame per output frame.
    qvmVoiceSample(dev, v, data.data(), (int)data.size(), loopS, loopE, flags);
    qvmVoiceSetRate(dev, v, dev->outFreq);
    qvmVoiceSetGain(dev, v, gain);
    qvmVoiceOn(dev, v);
}

} // namespace

// The cases fix the order of checks. Channels 0 at 100 Hz reports the channel count, not the
// frequency, so channels are checked first. 3999 Hz fails while 4000 Hz passes. A routine type
// with no matching table row fails at lookup.
TEST(Mixer, CreationChecksInOrder) {
    static const struct {
        int format, channels, freq, type;
        const char* message; // null: the device is created
    } cases[] = {
        {QVM_OUT_S16, 0, 44100, 0, "]E(11): Invalid number of channels 0\n"},
        {QVM_OUT_S16, 0, 100, 0, "]E(11): Invalid number of channels 0\n"},
        {QVM_OUT_S16, 2, 3999, 0, "]E(11): Invalid mixing frequency 3999\n"},
        {QVM_OUT_S16, 3, 44100, 0,
         "]E(11): Could not find mixing routine for outFormat=3, outChannels=3, "
         "outFreq=44100.\n"},
        {4, 2, 8000, 0,
         "]E(11): Could not find mixing routine for outFormat=4, outChannels=2, "
         "outFreq=8000.\n"},
        {QVM_OUT_U8, 1, 4000, 2,
         "]E(11): Could not find mixing routine for outFormat=0, outChannels=1, "
         "outFreq=4000.\n"},
        {QVM_OUT_S16, 2, 4000, 0, nullptr},
        {QVM_OUT_U8, 1, 22050, QVM_ROUTINES_GENERIC, nullptr},
    };
    qvxInit();
    for (const auto& c : cases) {
        // Stderr is captured around each qvmInit alone, so each message is matched against its own
        // case.
        CaptureStderr();
        QVMDevice* dev = qvmInit(c.format, c.channels, c.freq, c.type);
        std::string err = GetCapturedStderr();
        if (!c.message) {
            ASSERT_NE(dev, nullptr);
            EXPECT_EQ(err, "");
            // A new device has master gain 0, no ticker and its last voice stopped. It stays
            // silent until a gain is set.
            EXPECT_EQ(dev->masterGain, 0);
            EXPECT_EQ(dev->cbFunction, nullptr);
            EXPECT_EQ(dev->voices[63].playing, 0);
            EXPECT_EQ(qvmShutdown(dev), VTERR_OK);
            continue;
        }
        EXPECT_EQ(dev, nullptr);
        // rfind with position 0 only matches at the start, so this is a starts-with check on the
        // log prefix.
        EXPECT_EQ(err.rfind("QVX[vantel/qvxmix:", 0), 0u) << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
    EXPECT_EQ(qvmShutdown(nullptr), VTERR_NULLPTR);
}

// Table order matters. Rows pair the 8-bit formats first, then the 16-bit ones, each as mono then
// stereo. The mix routines depend only on the channel count, and the converter only on the format.
TEST(Mixer, RoutineTableRowsAndChoice) {
    static const struct {
        int format, channels;
        QVMMixFunc forward, backward;
        QVMConvertFunc convert;
    } rows[QVM_ROUTINE_ROWS] = {
        {QVM_OUT_U8, 1, qvmMixMonoForward, qvmMixMonoBackward, qvmConvertU8},
        {QVM_OUT_S8, 1, qvmMixMonoForward, qvmMixMonoBackward, qvmConvertS8},
        {QVM_OUT_U8, 2, qvmMixStereoForward, qvmMixStereoBackward, qvmConvertU8},
        {QVM_OUT_S8, 2, qvmMixStereoForward, qvmMixStereoBackward, qvmConvertS8},
        {QVM_OUT_U16, 1, qvmMixMonoForward, qvmMixMonoBackward, qvmConvertU16},
        {QVM_OUT_S16, 1, qvmMixMonoForward, qvmMixMonoBackward, qvmConvertS16},
        {QVM_OUT_U16, 2, qvmMixStereoForward, qvmMixStereoBackward, qvmConvertU16},
        {QVM_OUT_S16, 2, qvmMixStereoForward, qvmMixStereoBackward, qvmConvertS16},
    };
#if VT_VEC
    // Indexed by outFormat, which relies on the four format constants being 0 to 3 in the order
    // U8, S8, U16, S16. full[] further down relies on the same order.
    const QVMConvertFunc vectorConverters[4] = {qvmConvertU8Vector, qvmConvertS8Vector,
                                                qvmConvertU16Vector, qvmConvertS16Vector};
#endif
    for (int i = 0; i < QVM_ROUTINE_ROWS; i++) {
        const QVMRoutineSet& r = qvmRoutineTable[i];
        EXPECT_EQ(r.type, QVM_ROUTINES_GENERIC);
        EXPECT_EQ(r.outFormat, rows[i].format);
        EXPECT_EQ(r.outChannels, rows[i].channels);
        EXPECT_EQ(r.mixForward, rows[i].forward);
        EXPECT_EQ(r.mixBackward, rows[i].backward);
#if VT_VEC
        EXPECT_EQ(r.convertOut, vectorConverters[rows[i].format]);
#else
        EXPECT_EQ(r.convertOut, rows[i].convert);
#endif
        // An 8000 Hz device of each row's format and channel count must pick exactly that row's
        // routines.
        DeviceFixture f(rows[i].format, rows[i].channels, 8000);
        ASSERT_TRUE(f.dev);
        EXPECT_EQ(f.dev->mixForward, r.mixForward);
        EXPECT_EQ(f.dev->mixBackward, r.mixBackward);
        EXPECT_EQ(f.dev->convertOut, r.convertOut);
        // Formats at or above QVM_OUT_U16 are the 16-bit ones, again relying on the order of the
        // constants.
        int sampleBytes = rows[i].format >= QVM_OUT_U16 ? 2 : 1;
        EXPECT_EQ(qvmFrameBytes(f.dev), sampleBytes * rows[i].channels);
        EXPECT_EQ(qvmSampleBits(f.dev), 8 * sampleBytes);
    }
}

// Fields are corrupted directly to reach the -1 paths. The valid values are put back before the
// fixture shuts the device down.
TEST(Mixer, FrameBytesRejectsOddDevices) {
    DeviceFixture f;
    f.dev->outFormat = 9;
    CaptureStderr();
    EXPECT_EQ(qvmFrameBytes(f.dev), -1);
    EXPECT_EQ(qvmSampleBits(f.dev), -1);
    std::string err = GetCapturedStderr();
    EXPECT_NE(err.find("]E(11): outFormat=9 is not supported!\n"), std::string::npos);
    EXPECT_NE(err.find("QVX[vantel/qvxmix:"), std::string::npos);
    f.dev->outFormat = QVM_OUT_S16;
    f.dev->outChannels = 3;
    CaptureStderr();
    EXPECT_EQ(qvmFrameBytes(f.dev), -1);
    EXPECT_NE(GetCapturedStderr().find("]E(11): outChannels=3 not stereo or mono!\n"),
              std::string::npos);
    f.dev->outChannels = 2;
}

// Each case is run on mono and on stereo devices. Every side of every frame must equal the model's
// value, and a gain or master of 0 silences the voice.
TEST(Mixer, FilterSequencesFromTheFirstFrame) {
    static const struct {
        int gain, master;
        int16_t sample;
        std::vector<int32_t> expected;
    } cases[] = {
        {255, 64, 32767, {3023, 3026, 3028, 3029, 3031, 3031}},
        {255, 55, -32768, {-2592, -2594, -2595, -2597}}, // the division truncates toward zero
        {0, 64, 32767, {0, 0, 0}},
        {255, 0, 32767, {0, 0, 0}},
    };
    for (int channels = 1; channels <= 2; channels++) {
        for (const auto& c : cases) {
            DeviceFixture f(QVM_OUT_S16, channels);
            // 100 frames is far more than any expected list, so the unlooped voice is still
            // playing for every checked frame.
            std::vector<int16_t> data = constantData(100, c.sample);
            armVoice(f.dev, 0, data, 0, 0, 0, c.gain);
            qvmSetMasterGain(f.dev, c.master);
            int n = (int)c.expected.size();
            std::vector<int16_t> out = renderS16(f.dev, n);
            for (int i = 0; i < n; i++) {
                for (int s = 0; s < channels; s++)
                    EXPECT_EQ(out[(size_t)i * channels + s], c.expected[(size_t)i])
                        << "frame " << i << " side " << s;
            }
        }
    }
}

// Gain 0 removes the input term, so only the seeded history drives the output. With every entry at
// 3000 the first output is (6000 + 9000) / 2048 = 7. The next is (14 + 9000) / 2048 = 4, then (8 +
// 7 + 6000) / 2048 = 2, then (4 + 4 + 7 + 3000) / 2048 = 1, then 0.
TEST(Mixer, SilencedVoiceDecaysFromItsHistory) {
    DeviceFixture f(QVM_OUT_S16, 1);
    std::vector<int16_t> data = constantData(100, 1000);
    armVoice(f.dev, 0, data, 0, 0, 0, 0);
    qvmSetMasterGain(f.dev, 64);
    for (int& h : f.dev->voices[0].histLeft) h = 3000;
    std::vector<int32_t> out(6, 0);
    // The return value is the number of frames mixed. The bound of 100 is far from position 0, so
    // all 6 are mixed.
    EXPECT_EQ(qvmMixMonoForward(f.dev, &f.dev->voices[0], out.data(), 6, 100), 6);
    EXPECT_EQ(out, (std::vector<int32_t>{7, 4, 2, 1, 0, 0}));
}

// The voice is never given a rate, so after qvmVoiceSample its step is 0. Master and voice gain of
// 256 are used with a model g of 256.
TEST(Mixer, MixerRoutinesStepAndStopAtTheirBound) {
    DeviceFixture f(QVM_OUT_S16, 1);
    std::vector<int16_t> data = {100, 200, 300, 400, 500, 600};
    QVMVoice* v = &f.dev->voices[0];
    qvmVoiceSample(f.dev, 0, data.data(), 6, 0, 0, 0);
    qvmVoiceSetGain(f.dev, 0, 256);
    qvmSetMasterGain(f.dev, 256); // g = 256
    // Step 0 repeats the first frame for the whole count.
    std::vector<int32_t> out(10, 0);
    // The last argument is the frame bound. With step 0 the position never reaches it, so all 10
    // frames are mixed.
    EXPECT_EQ(qvmMixMonoForward(f.dev, v, out.data(), 10, 6), 10);
    EXPECT_EQ(out, filterModel(std::vector<int32_t>(10, 100), 256));
    EXPECT_EQ(qvmVoiceTell(f.dev, 0), 0);
    // Already at the bound: nothing mixed, nothing changed.
    QVMVoice before = *v;
    qvmVoiceSeek(f.dev, 0, 4);
    before.position = v->position;
    EXPECT_EQ(qvmMixMonoForward(f.dev, v, out.data(), 10, 4), 0);
    EXPECT_EQ(qvmMixMonoBackward(f.dev, v, out.data(), 10, 4), 0);
    EXPECT_EQ(memcmp(&before, v, sizeof(before)), 0);
    // Half-frame steps going backward from frame 4 while the whole part is above 1.
    memset(v->histLeft, 0, sizeof(v->histLeft));
    // Half a frame backward from 4: the positions 4, 3.5, 3, 2.5 and 2 read indices 4, 3, 3, 2 and
    // 2. The next position, 1.5, has a whole part of 1, which is not above the bound 1. So 5
    // frames are mixed and the position stays at 1.5, which is 3 << 31.
    v->step = 1LL << 31;
    std::fill(out.begin(), out.end(), 0);
    EXPECT_EQ(qvmMixMonoBackward(f.dev, v, out.data(), 10, 1), 5);
    EXPECT_EQ(v->position, 3LL << 31); // 1.5
    out.resize(5);
    EXPECT_EQ(out, filterModel({500, 400, 400, 300, 300}, 256));
}

// The expected tables show clipping to -32767..32767 before mapping. For example, -32768 and
// -40000 both become -32767, which is 1 in U16. In 8-bit, 255 gives 128 and -1 gives 127, so the
// low byte is dropped with the sign kept.
TEST(Mixer, ConverterTables) {
    const int32_t in[] = {-40000, -1, 0, 255, 40000, -32768, 32767};
    const int n = 7;
    const uint8_t u8[] = {0, 127, 128, 128, 255, 0, 255};
    const int8_t s8[] = {-128, -1, 0, 0, 127, -128, 127};
    const uint16_t u16[] = {1, 32767, 32768, 33023, 65535, 1, 65535};
    const int16_t s16[] = {-32767, -1, 0, 255, 32767, -32767, 32767};
    uint8_t b[n];
    uint16_t w[n];
    // Steps over every other table row, checking each visited row's converter against the table
    // for its format.
    for (int i = 0; i < QVM_ROUTINE_ROWS; i += 2) {
        const QVMConvertFunc conv = qvmRoutineTable[i].convertOut;
        switch (qvmRoutineTable[i].outFormat) {
        case QVM_OUT_U8:
            conv(in, b, n);
            EXPECT_EQ(memcmp(b, u8, n), 0);
            break;
        case QVM_OUT_S8:
            conv(in, b, n);
            EXPECT_EQ(memcmp(b, s8, n), 0);
            break;
        case QVM_OUT_U16:
            conv(in, w, n);
            EXPECT_EQ(memcmp(w, u16, sizeof(w)), 0);
            break;
        case QVM_OUT_S16:
            conv(in, w, n);
            EXPECT_EQ(memcmp(w, s16, sizeof(w)), 0);
            break;
        }
    }
}

#if VT_VEC
// Each level from vectorLevels runs in turn under UseSimdLevel, with its name attached to
// failures. srand(32) makes the inputs repeat between runs.
TEST(Mixer, VectorConvertersMatchScalar) {
    for (int level : vectorLevels()) {
        UseSimdLevel use(level);
        SCOPED_TRACE(vtSimdLevelName(level));
        const QVMConvertFunc scalar[4] = {qvmConvertU8, qvmConvertS8, qvmConvertU16, qvmConvertS16};
        const QVMConvertFunc vector[4] = {qvmConvertU8Vector, qvmConvertS8Vector,
                                          qvmConvertU16Vector, qvmConvertS16Vector};
        srand(32);
        std::vector<int32_t> in(300);
        for (int round = 0; round < 50; round++) {
            for (int32_t& x : in) {
                // Three kinds of input: any int, values around the ±32767 clip range, and small
                // values near zero. Three fixed entries then pin the boundary values.
                int r = rand() % 4;
                x = r == 0 ? (rand() - RAND_MAX / 2)
                           : (r == 1 ? rand() % 70000 - 35000 : rand() % 64 - 32);
            }
            in[0] = -32768;
            in[1] = -32767;
            in[2] = 32768;
            // count ranges from 0 to 299. Both 700-byte buffers start as 0x5a and are compared
            // whole, so a vector converter writing past count fails just like a wrong value.
            const int count = rand() % 300;
            for (int f = 0; f < 4; f++) {
                std::vector<uint8_t> a(700, 0x5a), b(700, 0x5a);
                scalar[f](in.data(), a.data(), count);
                vector[f](in.data(), b.data(), count);
                ASSERT_EQ(a, b) << "format " << f << " count " << count;
            }
        }
    }
}
#endif

// At 44100 Hz and 50 ticks a second the interval is 44100 / 50 = 882. The voice steps one frame
// per output frame, so its position is the number of frames mixed at each call.
TEST(Mixer, TickScheduleAt50Hz) {
    DeviceFixture f;
    std::vector<int16_t> silence = constantData(100000, 0);
    armVoice(f.dev, 0, silence, 0, 0, 0);
    std::vector<int> calls; // frames mixed before each call
    struct Ctx {
        std::vector<int>* calls;
    } ctx{&calls};
    // A lambda with no captures converts to the QVMTicker function pointer, so state reaches it
    // only through the void* context.
    QVMTicker ticker = [](QVMDevice* d, void* p) {
        ((Ctx*)p)->calls->push_back(qvmVoiceTell(d, 0));
    };
    EXPECT_EQ(qvmSetTickRate(f.dev, 50), VTERR_OK);
    EXPECT_EQ(f.dev->cbInterval, 882);
    EXPECT_EQ(qvmAttachTicker(f.dev, ticker, &ctx), VTERR_OK);
    renderS16(f.dev, 1000);
    // The first call is due at frame 0, and the second at 882 lies inside the 1000 frames. The
    // third at 1764 falls in the next render, so ticks carry across render boundaries.
    EXPECT_EQ(calls, (std::vector<int>{0, 882}));
    renderS16(f.dev, 1000);
    EXPECT_EQ(calls, (std::vector<int>{0, 882, 1764}));
    renderS16(f.dev, 0); // nothing: no call, no frame
    EXPECT_EQ(qvmVoiceTell(f.dev, 0), 2000);
    EXPECT_EQ(calls.size(), 3u);
    // Detaching clears the function, the interval and the countdown together.
    qvmDetachTicker(f.dev);
    EXPECT_EQ(f.dev->cbFunction, nullptr);
    EXPECT_EQ(f.dev->cbInterval, 0);
    EXPECT_EQ(f.dev->cbCountdown, 0);
}

// The interval is outFreq / rate, truncated. For example, 44100 / 12 = 3675 and 44100 / 44099 = 1.
// A rate of at least outFreq, zero or a negative rate is refused, and the old interval is kept.
TEST(Mixer, TickRateLimits) {
    DeviceFixture f;
    EXPECT_EQ(qvmSetTickRate(f.dev, 50), VTERR_OK);
    static const struct {
        int rate;
        int result, interval;
        const char* message;
    } cases[] = {
        {44100, VTERR_INVALID_ARGS, 882,
         "]E(11): Invalid callback frequency given (44100 / 44100)\n"},
        {0, VTERR_INVALID_ARGS, 882, "]E(11): Invalid callback frequency given (0 / 44100)\n"},
        {-5, VTERR_INVALID_ARGS, 882, "]E(11): Invalid callback frequency given (-5 / 44100)\n"},
        {44099, VTERR_OK, 1, nullptr},
        {12, VTERR_OK, 3675, nullptr},
    };
    for (const auto& c : cases) {
        // The countdown is seeded with 77 before each call. A refused rate must leave it at 77,
        // while an accepted rate resets it to 0.
        f.dev->cbCountdown = 77;
        CaptureStderr();
        EXPECT_EQ(qvmSetTickRate(f.dev, c.rate), c.result);
        std::string err = GetCapturedStderr();
        EXPECT_EQ(f.dev->cbInterval, c.interval);
        if (c.message) {
            EXPECT_NE(err.find(c.message), std::string::npos) << err;
            EXPECT_EQ(f.dev->cbCountdown, 77);
            // The rate is restored to 50 after each refusal, so every case starts from an interval
            // of 882.
            qvmSetTickRate(f.dev, 50);
        } else {
            EXPECT_EQ(err, "");
            EXPECT_EQ(f.dev->cbCountdown, 0);
        }
    }
}

// Mode 0 changes the rate during the first call. The next calls come at 100 and 200, so the new
// interval takes effect at once instead of after the pending 882 frames.
TEST(Mixer, HandlerChangesRateOrDetachesDuringItsCall) {
    DeviceFixture f;
    std::vector<int16_t> silence = constantData(100000, 0);
    armVoice(f.dev, 0, silence, 0, 0, 0);
    struct Ctx {
        std::vector<int> calls;
        int mode;
    } ctx{{}, 0};
    QVMTicker ticker = [](QVMDevice* d, void* p) {
        Ctx* c = (Ctx*)p;
        c->calls.push_back(qvmVoiceTell(d, 0));
        if (c->mode == 0 && c->calls.size() == 1) qvmSetTickRate(d, 441); // every 100 frames
        if (c->mode == 1 && c->calls.size() == 2) qvmDetachTicker(d);
    };
    qvmSetTickRate(f.dev, 50);
    qvmAttachTicker(f.dev, ticker, &ctx);
    renderS16(f.dev, 250);
    EXPECT_EQ(ctx.calls, (std::vector<int>{0, 100, 200}));

    // The context is reassigned in place. The handler reads it through the pointer, so it sees
    // mode 1 with an empty call list.
    ctx = Ctx{{}, 1};
    // Setting the rate zeroes the countdown, so the handler is due immediately at frame 250, the
    // start of this render.
    qvmSetTickRate(f.dev, 441);
    qvmAttachTicker(f.dev, ticker, &ctx);
    renderS16(f.dev, 1000);
    // Mode 1 detaches during the second call at 350. Mixing still carries on to the end of the
    // render, so the voice reaches 1250.
    EXPECT_EQ(ctx.calls, (std::vector<int>{250, 350}));
    EXPECT_EQ(qvmVoiceTell(f.dev, 0), 1250); // the rest is mixed in one piece
}

TEST(Mixer, AttachErrorsAndHandlerWithoutRate) {
    DeviceFixture f;
    CaptureStderr();
    EXPECT_EQ(qvmAttachTicker(f.dev, nullptr, nullptr), VTERR_NULLPTR);
    std::string err = GetCapturedStderr();
    EXPECT_NE(err.find("]E(12): NULL pointer given as cbFunction"), std::string::npos);
    // The captured text ends with the last letter of "cbFunction", because this message has no
    // line end.
    EXPECT_EQ(err.back(), 'n'); // this message has no line end

    // Mend: with no tick rate the handler would be due forever and no frame mixed.
    std::vector<int16_t> silence = constantData(10000, 0);
    armVoice(f.dev, 0, silence, 0, 0, 0);
    int calls = 0;
    QVMTicker ticker = [](QVMDevice*, void* p) { ++*(int*)p; };
    EXPECT_EQ(qvmAttachTicker(f.dev, ticker, &calls), VTERR_OK);
    renderS16(f.dev, 500);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(qvmVoiceTell(f.dev, 0), 500);
    qvmSetTickRate(f.dev, 441);
    renderS16(f.dev, 250);
    // Setting the rate zeroes the countdown. Calls then fall at frames 500, 600 and 700 within the
    // 250 frames, which makes 3.
    EXPECT_EQ(calls, 3);
}

// The ramp values 1000 to 10000 are all distinct, so each expected index identifies the sample
// read. The loop end is exclusive: loop 2 to 6 replays indices 2 to 5. Ping-pong repeats the top
// index 5 when it turns, but does not repeat the bottom index 2.
TEST(Mixer, VoiceRunsThroughItsLoopTable) {
    // Index sequences the nearest-sample mixer must read, at one frame per output frame.
    std::vector<int16_t> ramp;
    for (int i = 0; i < 10; i++) ramp.push_back((int16_t)(1000 * (i + 1)));
    static const struct {
        const char* name;
        int loopS, loopE, flags;
        std::vector<int> indices; // -1: the voice has stopped
    } cases[] = {
        {"unlooped", 0, 0, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, -1, -1}},
        {"forward", 2, 6, QVX_SAMPLE_LOOP, {0, 1, 2, 3, 4, 5, 2, 3, 4, 5, 2, 3, 4, 5}},
        {"ping-pong",
         2,
         6,
         QVX_SAMPLE_LOOP | QVX_SAMPLE_PINGPONG,
         {0, 1, 2, 3, 4, 5, 5, 4, 3, 2, 3, 4, 5, 5, 4, 3, 2, 3}},
        {"ping-pong of one frame",
         3,
         4,
         QVX_SAMPLE_LOOP | QVX_SAMPLE_PINGPONG,
         {0, 1, 2, 3, 3, 3, 3, 3}},
        // Mends: a loop that is empty or reaches past the data plays as unlooped.
        {"empty loop", 5, 5, QVX_SAMPLE_LOOP, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, -1, -1}},
        {"reversed loop",
         6,
         2,
         QVX_SAMPLE_LOOP | QVX_SAMPLE_PINGPONG,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, -1}},
        {"loop past the end", 4, 12, QVX_SAMPLE_LOOP, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, -1}},
    };
    for (int channels = 1; channels <= 2; channels++) {
        for (const auto& c : cases) {
            DeviceFixture f(QVM_OUT_S16, channels);
            qvmSetMasterGain(f.dev, 256);
            armVoice(f.dev, 0, ramp, c.loopS, c.loopE, c.flags, 256);
            const int n = (int)c.indices.size();
            std::vector<int32_t> x;
            // Expected output is the filter model over the indexed values. Stopped frames are then
            // forced to 0, because a stopped voice adds no filter tail either.
            for (int i : c.indices) x.push_back(i < 0 ? 0 : ramp[(size_t)i]);
            std::vector<int32_t> expected = filterModel(x, 256);
            for (size_t i = 0; i < x.size(); i++)
                if (c.indices[i] < 0) expected[i] = 0; // a stopped voice adds nothing
            // Rendered in pieces of 3 frames: runs continue across renders.
            std::vector<int32_t> got;
            // Rendering in 3-frame pieces checks that loop position and direction carry across
            // renders.
            for (int done = 0; done < n; done += 3) {
                std::vector<int32_t> part = renderMono(f.dev, std::min(3, n - done));
                got.insert(got.end(), part.begin(), part.end());
            }
            EXPECT_EQ(got, expected) << c.name << ", channels " << channels;
            // The voice must still be playing unless the last expected index marks it stopped.
            EXPECT_EQ(f.dev->voices[0].playing, c.indices.back() < 0 ? 0 : 1) << c.name;
        }
    }
}

// The render must return after 100 frames and leave this voice stopped.
TEST(Mixer, StuckVoiceIsStopped) {
    // A backward forward-loop voice with a loop of one frame turns onto its bound forever.
    DeviceFixture f(QVM_OUT_S16, 1);
    std::vector<int16_t> data = constantData(10, 500);
    armVoice(f.dev, 0, data, 3, 4, QVX_SAMPLE_LOOP);
    f.dev->voices[0].forward = 0;
    qvmVoiceSeek(f.dev, 0, 3);
    renderS16(f.dev, 100);
    EXPECT_EQ(f.dev->voices[0].playing, 0);
}

// While held, the voice's 70 frames output silence, keep position 50 and stay playing. After
// release, held and plain output match over all 150 frames, so the held frames leave no trace in
// the sound.
TEST(Mixer, HeldVoiceResumesWhereItStopped) {
    std::vector<int16_t> ramp;
    for (int i = 0; i < 400; i++) ramp.push_back((int16_t)(i * 50 - 9000));
    DeviceFixture held(QVM_OUT_S16, 2), plain(QVM_OUT_S16, 2);
    for (QVMDevice* d : {held.dev, plain.dev}) {
        armVoice(d, 0, ramp, 0, 0, 0);
        qvmSetMasterGain(d, 64);
    }
    std::vector<int16_t> a = renderS16(held.dev, 50);
    qvmVoiceHold(held.dev, 0, 1);
    EXPECT_EQ(held.dev->voices[0].held, 1);
    std::vector<int16_t> gap = renderS16(held.dev, 70);
    EXPECT_EQ(gap, std::vector<int16_t>(140, 0));
    EXPECT_EQ(qvmVoiceTell(held.dev, 0), 50);
    EXPECT_EQ(held.dev->voices[0].playing, 1);
    qvmVoiceHold(held.dev, 0, 0);
    std::vector<int16_t> b = renderS16(held.dev, 100);
    a.insert(a.end(), b.begin(), b.end());
    EXPECT_EQ(a, renderS16(plain.dev, 150));
}

// Voice 0 ping-pongs at rate 12345 and voice 1 runs unlooped at 3000 with gain 100. Fractional
// steps and turns therefore fall at different points of each piece.
TEST(Mixer, RendersSplitAtAnyLength) {
    std::vector<int16_t> data;
    for (int i = 0; i < 3000; i++) data.push_back((int16_t)((i * 7919) % 60000 - 30000));
    auto setup = [&](QVMDevice* d) {
        armVoice(d, 0, data, 100, 2900, QVX_SAMPLE_LOOP | QVX_SAMPLE_PINGPONG);
        qvmVoiceSetRate(d, 0, 12345);
        armVoice(d, 1, data, 0, 0, 0, 100);
        qvmVoiceSetRate(d, 1, 3000);
        qvmSetMasterGain(d, 55);
    };
    // Two renders of 100 frames equal one of 200.
    DeviceFixture one, two;
    setup(one.dev);
    setup(two.dev);
    std::vector<int16_t> whole = renderS16(one.dev, 200);
    std::vector<int16_t> first = renderS16(two.dev, 100), second = renderS16(two.dev, 100);
    first.insert(first.end(), second.begin(), second.end());
    EXPECT_EQ(whole, first);

    // Mend: a render longer than the one-second mix buffer is split, not overrun.
    DeviceFixture longer(QVM_OUT_S16, 2, 4000), pieces(QVM_OUT_S16, 2, 4000);
    setup(longer.dev);
    setup(pieces.dev);
    std::vector<int16_t> all = renderS16(longer.dev, 10001);
    std::vector<int16_t> joined;
    for (int n : {4000, 4000, 2001}) {
        std::vector<int16_t> part = renderS16(pieces.dev, n);
        joined.insert(joined.end(), part.begin(), part.end());
    }
    EXPECT_EQ(all, joined);
}

// Balance 0 and balance 255 give identical output, and every frame has equal sides. Balance is
// stored and reported, but does not shape this mix.
TEST(Mixer, BalanceTakesNoPartAndSidesStayEqual) {
    std::vector<int16_t> data;
    for (int i = 0; i < 1000; i++) data.push_back((int16_t)(i * 61 % 2000 * 30 - 30000));
    DeviceFixture a, b;
    for (QVMDevice* d : {a.dev, b.dev}) {
        armVoice(d, 3, data, 10, 900, QVX_SAMPLE_LOOP);
        qvmVoiceSetRate(d, 3, 22050);
        qvmSetMasterGain(d, 70);
    }
    qvmVoiceSetBalance(a.dev, 3, 0);
    qvmVoiceSetBalance(b.dev, 3, 255);
    EXPECT_EQ(qvmVoiceBalance(b.dev, 3), 255);
    std::vector<int16_t> outA = renderS16(a.dev, 700), outB = renderS16(b.dev, 700);
    EXPECT_EQ(outA, outB);
    for (size_t i = 0; i < outA.size(); i += 2) ASSERT_EQ(outA[i], outA[i + 1]);
}

TEST(Mixer, VoiceOperations) {
    DeviceFixture f;
    std::vector<int16_t> data = constantData(100, 1);
    QVMVoice* v = &f.dev->voices[5];
    qvmVoiceOn(f.dev, 5);
    qvmVoiceHold(f.dev, 5, 1);
    qvmVoiceSetGain(f.dev, 5, 200);
    qvmVoiceSetBalance(f.dev, 5, 17);
    qvmVoiceSetRate(f.dev, 5, 8363);
    // The step is rate * 2^32 / outFreq, the rate expressed as sample frames per output frame in
    // 32.32 fixed point.
    EXPECT_EQ(v->step, 8363LL * 4294967296LL / 44100);
    for (int& h : v->histLeft) h = 9;
    v->forward = 0;
    v->position = 12345;
    // A new sample resets position, step, direction and history. Playing, held, gain, balance and
    // the reported rate are kept. Since the rate is kept while the step is zeroed, the rate must
    // be set again for the voice to move.
    qvmVoiceSample(f.dev, 5, data.data(), 100, 10, 20, QVX_SAMPLE_LOOP | QVX_SAMPLE_16BIT);
    EXPECT_EQ(v->position, 0);
    EXPECT_EQ(v->step, 0);
    EXPECT_EQ(v->forward, 1);
    EXPECT_EQ(v->histLeft[4], 0);
    EXPECT_EQ(v->length, 100);
    EXPECT_EQ(v->loopS, 10);
    EXPECT_EQ(v->loopE, 20);
    EXPECT_EQ(v->flags, QVX_SAMPLE_LOOP | QVX_SAMPLE_16BIT);
    EXPECT_EQ(v->data, data.data());
    // Kept by a new sample:
    EXPECT_EQ(v->playing, 1);
    EXPECT_EQ(v->held, 1);
    EXPECT_EQ(qvmVoiceRate(f.dev, 5), 8363);
    EXPECT_EQ(qvmVoiceGain(f.dev, 5), 200);
    EXPECT_EQ(qvmVoiceBalance(f.dev, 5), 17);
    qvmVoiceSetRate(f.dev, 5, -1000);
    EXPECT_EQ(v->step, -(1000LL * 4294967296LL / 44100)); // truncated toward zero
    qvmVoiceSeek(f.dev, 5, 77);
    // Seek sets the whole part and clears the fraction.
    EXPECT_EQ(v->position, 77LL << 32);
    EXPECT_EQ(qvmVoiceTell(f.dev, 5), 77);
    qvmVoiceOff(f.dev, 5);
    EXPECT_EQ(v->playing, 0);
    qvmVoiceWipe(f.dev, 5);
    // Wipe must zero every byte of the voice, which the memset reference compares including
    // padding.
    QVMVoice zero;
    memset(&zero, 0, sizeof(zero));
    EXPECT_EQ(memcmp(v, &zero, sizeof(zero)), 0);
    qvmSetMasterGain(f.dev, 80);
    EXPECT_EQ(qvmMasterGain(f.dev), 80);
}

TEST(Mixer, ConvertsIntoEachOutputFormat) {
    // One loud voice through every row: the clipped sums in each format.
    std::vector<int16_t> data = constantData(64, 32767);
    // Four voices of 32767 at full gain sum past the 16-bit range, so every format's last frame
    // must sit at its full-scale value.
    for (int row = 0; row < QVM_ROUTINE_ROWS; row++) {
        const QVMRoutineSet& r = qvmRoutineTable[row];
        DeviceFixture f(r.outFormat, r.outChannels, 8000);
        for (int v = 0; v < 4; v++) armVoice(f.dev, v, data, 0, 0, 0);
        qvmSetMasterGain(f.dev, 255);
        // 800 bytes filled with 0xee is room for more than 40 frames of any row. The first byte
        // after the frames must stay unwritten.
        std::vector<uint8_t> out(200 * 4, 0xee);
        qvmMixFrames(f.dev, out.data(), 40);
        const size_t bytes = 40 * (size_t)qvmFrameBytes(f.dev);
        EXPECT_EQ(out[bytes], 0xee) << "row " << row; // nothing past the frames
        // Four voices at g = 254 exceed 32767 by the fourth frame: clipped to full scale.
        const size_t last = bytes - (r.outFormat >= QVM_OUT_U16 ? 2 : 1);
        // 16-bit samples are read low byte first.
        int value = r.outFormat >= QVM_OUT_U16 ? out[last] | out[last + 1] << 8 : out[last];
        static const int full[4] = {255, 127, 65535, 32767};
        EXPECT_EQ(value, full[r.outFormat]) << "row " << row;
    }
}

namespace {

// A random voice: data, loop kind, direction, position, step, gain and history drawn so that
// every run of the table and every lane event happens within a few hundred frames.
void randomVoice(QVMVoice* v, const std::vector<int16_t>& pool, bool stereo) {
    // Zeroing first leaves every field not drawn here at 0.
    memset(v, 0, sizeof(*v));
    const int length = 1 + rand() % 200;
    // The window of length frames always lies inside the pool.
    v->data = pool.data() + rand() % (pool.size() - (size_t)length);
    v->length = length;
    switch (rand() % 6) {
    case 0:
        v->flags = 0;
        break;
    case 1:
        v->flags = QVX_SAMPLE_LOOP;
        break;
    case 2:
    case 3:
        v->flags = QVX_SAMPLE_LOOP | QVX_SAMPLE_PINGPONG;
        break;
    case 4:
        // Ping-pong without the loop flag is drawn too.
        v->flags = QVX_SAMPLE_PINGPONG;
        break;
    default:
        v->flags = QVX_SAMPLE_LOOP | (rand() % 2 ? QVX_SAMPLE_PINGPONG : 0);
        break;
    }
    v->loopS = rand() % length;
    v->loopE = v->loopS + rand() % (length - v->loopS + 1); // empty loops included
    // About one voice in ten gets a loop of exactly one frame.
    if (rand() % 10 == 0) v->loopE = v->loopS + 1;
    v->forward = rand() % 3 != 0;
    // A forward voice may start at length or length + 1, already past its data. A backward voice
    // always starts inside it. Any fraction is allowed.
    const int whole = v->forward ? rand() % (length + 2) : rand() % length;
    v->position = ((int64_t)whole << 32) | (uint32_t)rand();
    switch (rand() % 5) {
    case 0:
        v->step = 0;
        break;
    case 1:
        v->step = ((int64_t)(rand() % 8) << 32) | (uint32_t)rand();
        break;
    case 2:
        v->step = (int64_t)1 << 32;
        break;
    case 3:
        v->step = (uint32_t)rand();
        break;
    default:
        // Steps drawn include zero, exactly one frame, fraction only, up to 8 or 39 frames, and
        // minus a quarter frame.
        v->step = rand() % 5 == 0 ? -((int64_t)1 << 30) : ((int64_t)(rand() % 40) << 32);
        break;
    }
    v->playing = rand() % 8 != 0;
    v->held = rand() % 10 == 0;
    // Gains above 255 are drawn as well, so the wide-gain path is compared too.
    v->gain = rand() % 10 == 0 ? 100000 + rand() % 100000 : rand() % 256;
    for (int h = 0; h < 5; h++) {
        v->histLeft[h] = rand() % 40000 - 20000;
        // On stereo devices one history entry in eight differs between the sides. Otherwise both
        // sides are equal.
        v->histRight[h] = stereo && rand() % 8 == 0 ? rand() % 100 : v->histLeft[h];
    }
}

} // namespace

// Mixes the same random voices through the reference and through mix, chunk after chunk,
// and compares the sums and the voice states.
template <typename Mix> void expectSameAsReference(Mix mix, int rounds) {
    std::vector<int16_t> pool(4096);
    // The pool comes from a fixed seed, so every round can be repeated.
    srand(32);
    for (int16_t& s : pool) s = (int16_t)(rand() % 65536 - 32768);
    for (int round = 0; round < rounds; round++) {
        const int channels = 1 + round % 2;
        DeviceFixture a(QVM_OUT_S16, channels), b(QVM_OUT_S16, channels);
        // Rounds alternate mono and stereo, and every seventh round uses master gain 1000.
        a.dev->masterGain = round % 7 == 0 ? 1000 : rand() % 256;
        const int nVoices = 1 + rand() % QVM_VOICES;
        for (int i = 0; i < nVoices; i++) randomVoice(&a.dev->voices[i], pool, channels == 2);
        b.dev->masterGain = a.dev->masterGain;
        // Device b starts from a byte copy of a's voices, so any difference later comes from the
        // mix routines.
        memcpy(b.dev->voices, a.dev->voices, sizeof(a.dev->voices));
        for (int chunk = 0; chunk < 4; chunk++) {
            const int frames = 1 + rand() % 700;
            std::vector<int32_t> da((size_t)frames * channels), db;
            // The buffer already holds values, so both routines must add into it rather than
            // overwrite.
            for (int32_t& x : da) x = rand() % 1000;
            db = da;
            qvmMixVoicesScalar(a.dev, da.data(), frames);
            mix(b.dev, db.data(), frames);
            // Sums and voice bytes are compared after each chunk, so state carried between chunks
            // must also agree.
            ASSERT_EQ(da, db) << "round " << round << " chunk " << chunk;
            ASSERT_EQ(memcmp(a.dev->voices, b.dev->voices, sizeof(a.dev->voices)), 0)
                << "round " << round << " chunk " << chunk;
        }
    }
}

TEST(Mixer, InterleavedMixingMatchesScalarOnRandomVoices) {
    // 300 rounds of random voices through the interleaved routine.
    expectSameAsReference(qvmMixVoicesInterleaved, 300);
}

// One filter feeds both sides of a stereo voice with equal histories: the sides and the
// histories stay equal and match the same voice mixed on a mono device.
TEST(Mixer, StereoVoiceWithEqualHistoriesMatchesMono) {
    std::vector<int16_t> data(300);
    for (size_t i = 0; i < data.size(); i++) data[i] = (int16_t)((i * 7919) % 65536 - 32768);
    DeviceFixture mono(QVM_OUT_S16, 1), stereo(QVM_OUT_S16, 2);
    for (QVMDevice* d : {mono.dev, stereo.dev}) {
        d->masterGain = 200;
        qvmVoiceSample(d, 0, data.data(), 300, 50, 300, QVX_SAMPLE_LOOP | QVX_SAMPLE_PINGPONG);
        qvmVoiceSetRate(d, 0, 30000);
        qvmVoiceSetGain(d, 0, 240);
        qvmVoiceOn(d, 0);
        for (int h = 0; h < 5; h++) d->voices[0].histLeft[h] = d->voices[0].histRight[h] = h * 999;
    }
    // Both buffers start at 5, so both mixes must add the same amount onto it.
    std::vector<int32_t> m(1000, 5), s(2000, 5);
    qvmMixVoicesScalar(mono.dev, m.data(), 1000);
    qvmMixVoicesScalar(stereo.dev, s.data(), 1000);
    for (int i = 0; i < 1000; i++) {
        ASSERT_EQ(s[2 * i], m[i]) << i;
        ASSERT_EQ(s[2 * i + 1], m[i]) << i;
    }
    // 20 bytes are the five int history entries.
    EXPECT_EQ(memcmp(stereo.dev->voices[0].histLeft, mono.dev->voices[0].histLeft, 20), 0);
    EXPECT_EQ(memcmp(stereo.dev->voices[0].histRight, mono.dev->voices[0].histLeft, 20), 0);
    EXPECT_EQ(stereo.dev->voices[0].position, mono.dev->voices[0].position);
}

#if VT_VEC
TEST(Mixer, VectorMixingMatchesScalarOnRandomVoices) {
    for (int level : vectorLevels()) {
        UseSimdLevel use(level);
        SCOPED_TRACE(vtSimdLevelName(level));
        // Each vector level is checked against the scalar reference over 300 rounds.
        expectSameAsReference(qvmMixVoicesVector, 300);
    }
}
#endif
