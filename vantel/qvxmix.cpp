// Mixer device, voices, tick scheduling and the scalar mixing routines.
//
// Fixed point: a voice position is 32.32 in an int64 (whole part = next frame); the step is
// added (forward) or subtracted (backward) once per output frame. Each voice's output runs
// through y[n] = (3*g*x[n] + 2*y[n-1] + y[n-2] + y[n-3] + y[n-4]) / 2048 in 32-bit
// arithmetic; the sums wrap modulo 2^32 rather than overflow, so that any order of adding
// voices (the vector build adds them lane-wise) gives the same bits.
//
// The render never writes past the mix buffer (longer renders are split) and never spins:
// a voice whose loop cannot be played is played as unlooped, a voice whose routines keep
// mixing nothing is stopped, and a tick handler without a tick rate is not called.
#include "vantel/qvxmix_impl.h"

#include <cstring>

#include "vantel/qvx.h"
#include "vantel/qvxmod.h"
#include "vantel/vtmem.h"
#include "vantel/vtsimd_int.h"

static const char qvxSrcName[] = "vantel/qvxmix";

namespace {

inline int32_t wholeOf(int64_t pos) {
    return (int32_t)(pos >> 32);
}

inline int64_t posOf(int32_t frame) {
    return (int64_t)frame * 4294967296LL;
}

inline void addWrap(int32_t& dst, int32_t v) {
    dst = (int32_t)((uint32_t)dst + (uint32_t)v);
}

// Shifts the history down, computes the new output from the gain-scaled input and keeps it
// as the newest history entry. The sum wraps; the division truncates toward zero.
inline int32_t filterStep(int32_t* h, uint32_t input) {
    h[0] = h[1];
    h[1] = h[2];
    h[2] = h[3];
    h[3] = h[4];
    uint32_t sum = input + 2u * (uint32_t)h[3] + (uint32_t)h[2] + (uint32_t)h[1] + (uint32_t)h[0];
    int32_t y = (int32_t)sum / 2048;
    h[4] = y;
    return y;
}

// The history is worked on in locals, which the compiler keeps in registers: the mix
// buffer could otherwise alias it.
template <bool kStereo, bool kBackward>
int mixRun(QVMDevice* device, QVMVoice* v, int32_t* dest, int frames, int bound) {
    const uint32_t g3 = 3u * (uint32_t)qvmEffectiveGain(device, v);
    const uint64_t step = (uint64_t)v->step;
    const int16_t* data = v->data;
    int32_t left[5], right[5];
    memcpy(left, v->histLeft, sizeof(left));
    if (kStereo) memcpy(right, v->histRight, sizeof(right));
    int64_t pos = v->position;
    int i = 0;
    while (i < frames && (kBackward ? wholeOf(pos) > bound : wholeOf(pos) < bound)) {
        uint32_t input = g3 * (uint32_t)(int32_t)data[wholeOf(pos)];
        if (kStereo) {
            addWrap(dest[2 * i], filterStep(left, input));
            addWrap(dest[2 * i + 1], filterStep(right, input));
        } else {
            addWrap(dest[i], filterStep(left, input));
        }
        pos = (int64_t)(kBackward ? (uint64_t)pos - step : (uint64_t)pos + step);
        i++;
    }
    v->position = pos;
    memcpy(v->histLeft, left, sizeof(left));
    if (kStereo) memcpy(v->histRight, right, sizeof(right));
    return i;
}

// Clips to -32767..32767: the lower limit is -32767 by design, not -32768.
inline int32_t clip16(int32_t x) {
    return x > 32767 ? 32767 : (x < -32767 ? -32767 : x);
}

} // namespace

int qvmMixMonoForward(QVMDevice* device, QVMVoice* voice, int32_t* dest, int frames, int bound) {
    return mixRun<false, false>(device, voice, dest, frames, bound);
}

int qvmMixMonoBackward(QVMDevice* device, QVMVoice* voice, int32_t* dest, int frames, int bound) {
    return mixRun<false, true>(device, voice, dest, frames, bound);
}

int qvmMixStereoForward(QVMDevice* device, QVMVoice* voice, int32_t* dest, int frames, int bound) {
    return mixRun<true, false>(device, voice, dest, frames, bound);
}

int qvmMixStereoBackward(QVMDevice* device, QVMVoice* voice, int32_t* dest, int frames, int bound) {
    return mixRun<true, true>(device, voice, dest, frames, bound);
}

void qvmConvertU8(const int32_t* src, void* dst, int count) {
    uint8_t* out = (uint8_t*)dst;
    for (int i = 0; i < count; i++) out[i] = (uint8_t)((clip16(src[i]) + 32768) >> 8);
}

void qvmConvertS8(const int32_t* src, void* dst, int count) {
    int8_t* out = (int8_t*)dst;
    for (int i = 0; i < count; i++) out[i] = (int8_t)(clip16(src[i]) >> 8);
}

void qvmConvertU16(const int32_t* src, void* dst, int count) {
    uint16_t* out = (uint16_t*)dst;
    for (int i = 0; i < count; i++) out[i] = (uint16_t)(clip16(src[i]) + 32768);
}

void qvmConvertS16(const int32_t* src, void* dst, int count) {
    int16_t* out = (int16_t*)dst;
    for (int i = 0; i < count; i++) out[i] = (int16_t)clip16(src[i]);
}

#if VT_VEC
namespace {
const QVMVectorKernels scalarKernels = {qvmMixVoicesScalar,
                                        {qvmConvertU8, qvmConvertS8, qvmConvertU16, qvmConvertS16}};
#if VT_SIMD_HAVE_AVX2
const QVMVectorKernels* const kMixKernels[VT_SIMD_LEVELS] = {&scalarKernels, &vtsse2::mixKernels,
                                                             &vtavx2::mixKernels};
#else
const QVMVectorKernels* const kMixKernels[VT_SIMD_LEVELS] = {&scalarKernels, &vtsse2::mixKernels,
                                                             &vtsse2::mixKernels};
#endif
} // namespace

void qvmMixVoicesVector(QVMDevice* device, int32_t* dest, int frames) {
    vtSimdPick(kMixKernels)->mixVoices(device, dest, frames);
}
void qvmConvertU8Vector(const int32_t* src, void* dst, int count) {
    vtSimdPick(kMixKernels)->convert[QVM_OUT_U8](src, dst, count);
}
void qvmConvertS8Vector(const int32_t* src, void* dst, int count) {
    vtSimdPick(kMixKernels)->convert[QVM_OUT_S8](src, dst, count);
}
void qvmConvertU16Vector(const int32_t* src, void* dst, int count) {
    vtSimdPick(kMixKernels)->convert[QVM_OUT_U16](src, dst, count);
}
void qvmConvertS16Vector(const int32_t* src, void* dst, int count) {
    vtSimdPick(kMixKernels)->convert[QVM_OUT_S16](src, dst, count);
}

#define QVM_CONV(name) name##Vector
#else
#define QVM_CONV(name) name
#endif

// One row per output format and channel count; the converters work on a flat run of samples
// and so do not depend on the channel count. The vector build installs its converters here.
const QVMRoutineSet qvmRoutineTable[QVM_ROUTINE_ROWS] = {
    {QVM_ROUTINES_GENERIC, QVM_OUT_U8, 1, qvmMixMonoForward, qvmMixMonoBackward,
     QVM_CONV(qvmConvertU8)},
    {QVM_ROUTINES_GENERIC, QVM_OUT_S8, 1, qvmMixMonoForward, qvmMixMonoBackward,
     QVM_CONV(qvmConvertS8)},
    {QVM_ROUTINES_GENERIC, QVM_OUT_U8, 2, qvmMixStereoForward, qvmMixStereoBackward,
     QVM_CONV(qvmConvertU8)},
    {QVM_ROUTINES_GENERIC, QVM_OUT_S8, 2, qvmMixStereoForward, qvmMixStereoBackward,
     QVM_CONV(qvmConvertS8)},
    {QVM_ROUTINES_GENERIC, QVM_OUT_U16, 1, qvmMixMonoForward, qvmMixMonoBackward,
     QVM_CONV(qvmConvertU16)},
    {QVM_ROUTINES_GENERIC, QVM_OUT_S16, 1, qvmMixMonoForward, qvmMixMonoBackward,
     QVM_CONV(qvmConvertS16)},
    {QVM_ROUTINES_GENERIC, QVM_OUT_U16, 2, qvmMixStereoForward, qvmMixStereoBackward,
     QVM_CONV(qvmConvertU16)},
    {QVM_ROUTINES_GENERIC, QVM_OUT_S16, 2, qvmMixStereoForward, qvmMixStereoBackward,
     QVM_CONV(qvmConvertS16)},
};

int32_t qvmEffectiveGain(const QVMDevice* device, const QVMVoice* voice) {
    return (int32_t)(((int64_t)voice->gain * device->masterGain) / 256);
}

int qvmVoiceNextRun(QVMVoice* v, int* bound) {
    const int32_t pos = wholeOf(v->position);
    // Only a caller's mistake gets here (no data, a negative frequency, a seek outside the
    // data), and every run from it would read outside the sample: the voice stops.
    if (!v->data || v->step < 0 || (v->forward ? pos < 0 : pos >= v->length)) {
        v->playing = 0;
        return QVM_RUN_STOP;
    }
    // A loop that is empty or reaches outside the data would mix nothing forever or read
    // past the sample: such a voice plays as unlooped.
    const bool looped = (v->flags & QVX_SAMPLE_LOOP) && v->loopS >= 0 && v->loopS < v->loopE &&
                        v->loopE <= v->length;
    const bool pingPong = looped && (v->flags & QVX_SAMPLE_PINGPONG);
    if (v->forward) {
        if (!looped) {
            if (pos >= v->length) {
                v->playing = 0;
                return QVM_RUN_STOP;
            }
            *bound = v->length;
            return QVM_RUN_FORWARD;
        }
        if (pos < v->loopE) {
            *bound = v->loopE;
            return QVM_RUN_FORWARD;
        }
        // The wrap drops the fraction and any overshoot.
        if (!pingPong) {
            v->position = posOf(v->loopS);
            *bound = v->loopE;
            return QVM_RUN_FORWARD;
        }
        v->position = posOf(v->loopE - 1);
        v->forward = 0;
        *bound = v->loopS;
        return QVM_RUN_BACKWARD;
    }
    if (!looped) {
        if (pos <= 0) {
            v->playing = 0;
            return QVM_RUN_STOP;
        }
        *bound = 0;
        return QVM_RUN_BACKWARD;
    }
    if (pos > v->loopS) {
        *bound = v->loopS;
        return QVM_RUN_BACKWARD;
    }
    if (!pingPong) {
        v->position = posOf(v->loopE - 1);
        *bound = v->loopS;
        return QVM_RUN_BACKWARD;
    }
    v->position = posOf(v->loopS);
    v->forward = 1;
    *bound = v->loopE;
    return QVM_RUN_FORWARD;
}

void qvmMixVoiceScalar(QVMDevice* device, QVMVoice* v, int32_t* dest, int frames) {
    int left = frames;
    int emptyRuns = 0;
    while (left > 0 && v->playing) {
        int bound = 0;
        int run = qvmVoiceNextRun(v, &bound);
        if (run == QVM_RUN_STOP) break;
        QVMMixFunc mix = run == QVM_RUN_FORWARD ? device->mixForward : device->mixBackward;
        int n = mix(device, v, dest, left, bound);
        // A ping-pong turn may mix nothing once; twice in a row means the voice is stuck.
        if (n == 0 && ++emptyRuns >= 2) {
            v->playing = 0;
            break;
        }
        if (n > 0) emptyRuns = 0;
        left -= n;
        dest += n * device->outChannels;
    }
}

void qvmMixVoicesScalar(QVMDevice* device, int32_t* dest, int frames) {
    for (int i = 0; i < QVM_VOICES; i++) {
        QVMVoice* v = &device->voices[i];
        if (v->playing && !v->held) qvmMixVoiceScalar(device, v, dest, frames);
    }
}

QVMDevice* qvmInit(int outFormat, int outChannels, int outFreq, int routineType) {
    if (outChannels < 1)
        QVXERROR(VTERR_INVALID_ARGS, nullptr, "Invalid number of channels %d\n", outChannels);
    if (outFreq < 4000)
        QVXERROR(VTERR_INVALID_ARGS, nullptr, "Invalid mixing frequency %d\n", outFreq);
    const QVMRoutineSet* row = nullptr;
    for (const QVMRoutineSet& r : qvmRoutineTable) {
        if (r.outFormat == outFormat && r.outChannels == outChannels &&
            (routineType == QVM_ROUTINES_ANY || r.type == routineType)) {
            row = &r;
            break;
        }
    }
    if (!row) {
        qvxErrorFunc(VTERR_INVALID_ARGS, qvxSrcName, __LINE__,
                     "Could not find mixing routine for outFormat=%d, outChannels=%d, "
                     "outFreq=%d.\n",
                     outFormat, outChannels, outFreq);
        return nullptr;
    }
    QVMDevice* device = (QVMDevice*)vtMalloc0(sizeof(QVMDevice));
    if (!device) {
        qvxErrorFunc(VTERR_MALLOC, qvxSrcName, __LINE__,
                     "Could not allocate mixing device structure.\n");
        return nullptr;
    }
    device->mutex = SDL_CreateMutex();
    device->outFormat = outFormat;
    device->outChannels = outChannels;
    device->outFreq = outFreq;
    device->mixForward = row->mixForward;
    device->mixBackward = row->mixBackward;
    device->convertOut = row->convertOut;
    device->mixBuffer = (int32_t*)vtMalloc((size_t)outFreq * (size_t)outChannels * sizeof(int32_t));
    if (!device->mixBuffer) {
        SDL_DestroyMutex(device->mutex);
        vtFree(device);
        qvxErrorFunc(VTERR_MALLOC, qvxSrcName, __LINE__,
                     "Could not allocate mixing addition buffer.\n");
        return nullptr;
    }
    return device;
}

int qvmShutdown(QVMDevice* device) {
    if (!device) return VTERR_NULLPTR;
    SDL_DestroyMutex(device->mutex);
    vtFree(device->mixBuffer);
    memset(device, 0, sizeof(*device));
    vtFree(device);
    return VTERR_OK;
}

int qvmFrameBytes(QVMDevice* device) {
    int channels = device->outChannels;
    if (channels != 1 && channels != 2) {
        QVXERROR(VTERR_INVALID_ARGS, -1, "outChannels=%d not stereo or mono!\n", channels);
        channels = 1;
    }
    switch (device->outFormat) {
    case QVM_OUT_U8:
    case QVM_OUT_S8:
        return channels;
    case QVM_OUT_U16:
    case QVM_OUT_S16:
        return 2 * channels;
    }
    qvxErrorFunc(VTERR_INVALID_ARGS, qvxSrcName, __LINE__, "outFormat=%d is not supported!\n",
                 device->outFormat);
    return -1;
}

int qvmSampleBits(QVMDevice* device) {
    switch (device->outFormat) {
    case QVM_OUT_U8:
    case QVM_OUT_S8:
        return 8;
    case QVM_OUT_U16:
    case QVM_OUT_S16:
        return 16;
    }
    qvxErrorFunc(VTERR_INVALID_ARGS, qvxSrcName, __LINE__, "outFormat=%d is not supported!\n",
                 device->outFormat);
    return -1;
}

namespace {

inline void mixVoices(QVMDevice* device, int32_t* dest, int frames) {
#if VT_VEC
    qvmMixVoicesVector(device, dest, frames);
#else
    qvmMixVoicesScalar(device, dest, frames);
#endif
}

// One render of at most outFreq frames, the size of the mix buffer.
void renderPiece(QVMDevice* device, void* out, int frames) {
    const int channels = device->outChannels;
    memset(device->mixBuffer, 0, (size_t)frames * (size_t)channels * sizeof(int32_t));
    int remaining = frames;
    int32_t* write = device->mixBuffer;
    while (remaining > 0) {
        int chunk = remaining;
        // Without a tick rate the handler would be due on every frame and no frame would be
        // mixed: it is not called until a rate is set.
        if (device->cbFunction && device->cbInterval > 0) {
            if (device->cbCountdown <= 0) {
                device->cbFunction(device, device->cbData);
                device->cbCountdown = device->cbInterval;
            }
            if (device->cbFunction && device->cbCountdown > 0 && device->cbCountdown < remaining)
                chunk = device->cbCountdown;
        }
        remaining -= chunk;
        mixVoices(device, write, chunk);
        write += (size_t)chunk * (size_t)channels;
        // Any value at or below zero means "due"; the floor keeps a long detached run from
        // overflowing.
        int64_t countdown = (int64_t)device->cbCountdown - chunk;
        device->cbCountdown = (int32_t)(countdown < -0x40000000LL ? -0x40000000LL : countdown);
    }
    device->convertOut(device->mixBuffer, out, frames * channels);
}

} // namespace

void qvmMixFrames(QVMDevice* device, void* out, int frames) {
    SDL_mutexP(device->mutex);
    const int sampleBytes = device->outFormat >= QVM_OUT_U16 ? 2 : 1;
    const size_t frameBytes = (size_t)sampleBytes * (size_t)device->outChannels;
    uint8_t* write = (uint8_t*)out;
    while (frames > 0) {
        int piece = frames < device->outFreq ? frames : device->outFreq;
        renderPiece(device, write, piece);
        write += (size_t)piece * frameBytes;
        frames -= piece;
    }
    SDL_mutexV(device->mutex);
}

int qvmAttachTicker(QVMDevice* device, QVMTicker function, void* data) {
    if (!function) {
        qvxErrorFunc(VTERR_NULLPTR, qvxSrcName, __LINE__, "NULL pointer given as cbFunction");
        return VTERR_NULLPTR;
    }
    SDL_mutexP(device->mutex);
    device->cbFunction = function;
    device->cbData = data;
    SDL_mutexV(device->mutex);
    return VTERR_OK;
}

void qvmDetachTicker(QVMDevice* device) {
    SDL_mutexP(device->mutex);
    device->cbFunction = nullptr;
    device->cbData = nullptr;
    device->cbCountdown = 0;
    device->cbInterval = 0;
    SDL_mutexV(device->mutex);
}

int qvmSetTickRate(QVMDevice* device, int rate) {
    if (rate <= 0 || rate >= device->outFreq) {
        qvxErrorFunc(VTERR_INVALID_ARGS, qvxSrcName, __LINE__,
                     "Invalid callback frequency given (%i / %i)\n", rate, device->outFreq);
        // Even when errors are not fatal, an interval below one frame is refused.
        if (qvxErrorIsFatal || rate <= 0 || device->outFreq / rate < 1) return VTERR_INVALID_ARGS;
    }
    SDL_mutexP(device->mutex);
    device->cbCountdown = 0;
    device->cbInterval = device->outFreq / rate;
    SDL_mutexV(device->mutex);
    return VTERR_OK;
}

namespace {

// Runs op on voice i under the device mutex.
template <typename Op> auto withVoice(QVMDevice* device, int i, Op op) {
    SDL_mutexP(device->mutex);
    auto result = op(device->voices[i]);
    SDL_mutexV(device->mutex);
    return result;
}

} // namespace

void qvmVoiceOn(QVMDevice* device, int voice) {
    withVoice(device, voice, [](QVMVoice& v) { return v.playing = 1; });
}

void qvmVoiceOff(QVMDevice* device, int voice) {
    withVoice(device, voice, [](QVMVoice& v) { return v.playing = 0; });
}

void qvmVoiceSample(QVMDevice* device, int voice, const int16_t* data, int length, int loopS,
                    int loopE, int flags) {
    withVoice(device, voice, [&](QVMVoice& v) {
        memset(v.histLeft, 0, sizeof(v.histLeft));
        memset(v.histRight, 0, sizeof(v.histRight));
        v.step = 0;
        v.position = 0;
        v.loopS = loopS;
        v.loopE = loopE;
        v.flags = flags;
        v.data = data;
        v.length = length;
        v.forward = 1;
        return 0;
    });
}

void qvmVoiceSetRate(QVMDevice* device, int voice, int frequency) {
    withVoice(device, voice, [&](QVMVoice& v) {
        v.frequency = frequency;
        v.step = device->outFreq > 0 ? (int64_t)frequency * 4294967296LL / device->outFreq : 0;
        return 0;
    });
}

int qvmVoiceRate(QVMDevice* device, int voice) {
    return withVoice(device, voice, [](QVMVoice& v) { return v.frequency; });
}

void qvmVoiceSetGain(QVMDevice* device, int voice, int gain) {
    withVoice(device, voice, [&](QVMVoice& v) { return v.gain = gain; });
}

int qvmVoiceGain(QVMDevice* device, int voice) {
    return withVoice(device, voice, [](QVMVoice& v) { return v.gain; });
}

void qvmVoiceSeek(QVMDevice* device, int voice, int frame) {
    withVoice(device, voice, [&](QVMVoice& v) { return v.position = posOf(frame); });
}

int qvmVoiceTell(QVMDevice* device, int voice) {
    return withVoice(device, voice, [](QVMVoice& v) { return wholeOf(v.position); });
}

void qvmVoiceSetBalance(QVMDevice* device, int voice, int balance) {
    withVoice(device, voice, [&](QVMVoice& v) { return v.balance = balance; });
}

int qvmVoiceBalance(QVMDevice* device, int voice) {
    return withVoice(device, voice, [](QVMVoice& v) { return v.balance; });
}

void qvmVoiceHold(QVMDevice* device, int voice, int held) {
    withVoice(device, voice, [&](QVMVoice& v) { return v.held = held; });
}

void qvmVoiceWipe(QVMDevice* device, int voice) {
    withVoice(device, voice, [](QVMVoice& v) {
        memset(&v, 0, sizeof(v));
        return 0;
    });
}

void qvmSetMasterGain(QVMDevice* device, int gain) {
    SDL_mutexP(device->mutex);
    device->masterGain = gain;
    SDL_mutexV(device->mutex);
}

int qvmMasterGain(QVMDevice* device) {
    SDL_mutexP(device->mutex);
    int gain = device->masterGain;
    SDL_mutexV(device->mutex);
    return gain;
}
