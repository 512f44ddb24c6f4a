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

#include <climits>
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
// kShared: a stereo voice whose two histories are equal; both sides get the same input, so
// one filter feeds both and the histories stay equal.
template <bool kStereo, bool kShared, bool kBackward>
int mixRunWith(QVMDevice* device, QVMVoice* v, int32_t* dest, int frames, int bound) {
    const uint32_t g3 = 3u * (uint32_t)qvmEffectiveGain(device, v);
    const uint64_t step = (uint64_t)v->step;
    const int16_t* data = v->data;
    int32_t left[5], right[5];
    memcpy(left, v->histLeft, sizeof(left));
    if (kStereo && !kShared) memcpy(right, v->histRight, sizeof(right));
    int64_t pos = v->position;
    int i = 0;
    while (i < frames && (kBackward ? wholeOf(pos) > bound : wholeOf(pos) < bound)) {
        uint32_t input = g3 * (uint32_t)(int32_t)data[wholeOf(pos)];
        if (kShared) {
            const int32_t y = filterStep(left, input);
            addWrap(dest[2 * i], y);
            addWrap(dest[2 * i + 1], y);
        } else if (kStereo) {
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
    if (kShared) memcpy(v->histRight, left, sizeof(left));
    if (kStereo && !kShared) memcpy(v->histRight, right, sizeof(right));
    return i;
}

template <bool kStereo, bool kBackward>
int mixRun(QVMDevice* device, QVMVoice* v, int32_t* dest, int frames, int bound) {
    if (kStereo && memcmp(v->histLeft, v->histRight, sizeof(v->histLeft)) == 0)
        return mixRunWith<true, true, kBackward>(device, v, dest, frames, bound);
    return mixRunWith<kStereo, false, kBackward>(device, v, dest, frames, bound);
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
const QVMVectorKernels scalarKernels = {qvmMixVoicesInterleaved,
                                        {qvmConvertU8, qvmConvertS8, qvmConvertU16, qvmConvertS16},
                                        qvmHQRunScalar};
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
void qvmHQRunVector(const QVMHQRun* run, int32_t* dest) {
    vtSimdPick(kMixKernels)->hqRun(run, dest);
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

int64_t qvmFramesToBound(int64_t pos, int64_t step, int run, int bound) {
    if (run == QVM_RUN_FORWARD) {
        const int64_t end = (int64_t)bound * 4294967296LL;
        if (pos >= end) return 0;
        if (step == 0) return INT_MAX;
        uint64_t d = (uint64_t)end - (uint64_t)pos;
        uint64_t n = d / (uint64_t)step + (d % (uint64_t)step != 0);
        return n > INT_MAX ? INT_MAX : (int64_t)n;
    }
    const int64_t end = ((int64_t)bound + 1) * 4294967296LL; // whole part > bound
    if (pos < end) return 0;
    if (step == 0) return INT_MAX;
    uint64_t n = ((uint64_t)pos - (uint64_t)end) / (uint64_t)step + 1;
    return n > INT_MAX ? INT_MAX : (int64_t)n;
}

int64_t qvmVoiceStartRun(QVMVoice* v, uint64_t* delta) {
    // A ping-pong turn may give an empty run once; twice in a row means the voice is stuck.
    for (int emptyRuns = 0;;) {
        int bound = 0;
        const int run = qvmVoiceNextRun(v, &bound);
        if (run == QVM_RUN_STOP) return 0;
        const int64_t n = qvmFramesToBound(v->position, v->step, run, bound);
        if (n > 0) {
            *delta = run == QVM_RUN_FORWARD ? (uint64_t)v->step : 0 - (uint64_t)v->step;
            return n;
        }
        if (++emptyRuns >= 2) {
            v->playing = 0;
            return 0;
        }
    }
}

namespace {

// Voices mixed side by side in the plain build: each voice's filter is a chain of dependent
// divisions, so one voice at a time leaves the processor waiting; four chains at once keep
// it busy. The same batches as the vector path, in plain scalar code.
constexpr int kPlainLanes = 4;
constexpr int kPlainBlock = 256;
const int16_t kSilentSample = 0;

struct PlainBatch {
    QVMVoice* voice[kPlainLanes]; // null for an empty lane
    const int16_t* data[kPlainLanes];
    uint64_t pos[kPlainLanes];
    uint64_t delta[kPlainLanes];
    int64_t remaining[kPlainLanes];
    uint32_t g3[kPlainLanes];
    int32_t hist[kPlainLanes][5]; // as in the voice, [4] newest
    uint32_t in[kPlainBlock][kPlainLanes];
    uint32_t out[kPlainBlock];
};

// Starts the next run of lane k; false when the voice stops instead.
bool plainStartRun(PlainBatch& b, int k) {
    QVMVoice* v = b.voice[k];
    v->position = (int64_t)b.pos[k];
    b.remaining[k] = qvmVoiceStartRun(v, &b.delta[k]);
    b.pos[k] = (uint64_t)v->position;
    return b.remaining[k] > 0;
}

void plainStoreLane(PlainBatch& b, int k, bool stereo) {
    QVMVoice* v = b.voice[k];
    v->position = (int64_t)b.pos[k];
    memcpy(v->histLeft, b.hist[k], sizeof(v->histLeft));
    if (stereo) memcpy(v->histRight, b.hist[k], sizeof(v->histRight));
}

// An empty lane reads one silent sample with a zero gain and history: it adds zeros.
void plainEmptyLane(PlainBatch& b, int k) {
    b.voice[k] = nullptr;
    b.data[k] = &kSilentSample;
    b.pos[k] = 0;
    b.delta[k] = 0;
    b.g3[k] = 0;
    memset(b.hist[k], 0, sizeof(b.hist[k]));
}

// Gain-scaled inputs of m frames of every lane, positions advanced.
void plainGather(PlainBatch& b, int m) {
    for (int k = 0; k < kPlainLanes; k++) {
        const int16_t* data = b.data[k];
        const uint32_t g3 = b.g3[k];
        const uint64_t d = b.delta[k];
        uint64_t p = b.pos[k];
        for (int j = 0; j < m; j++) {
            b.in[j][k] = g3 * (uint32_t)(int32_t)data[(int32_t)(p >> 32)];
            p += d;
        }
        b.pos[k] = p;
        if (b.voice[k]) b.remaining[k] -= m;
    }
}

// m frames of the four filters, their outputs summed into dest (both sides in stereo). The
// channel loop stays apart from the filters' so that theirs has no branch.
void plainFilter(PlainBatch& b, int m, int32_t* dest, int channels) {
    uint32_t h1[kPlainLanes], h2[kPlainLanes], h3[kPlainLanes], h4[kPlainLanes];
    for (int k = 0; k < kPlainLanes; k++) {
        h1[k] = (uint32_t)b.hist[k][1];
        h2[k] = (uint32_t)b.hist[k][2];
        h3[k] = (uint32_t)b.hist[k][3];
        h4[k] = (uint32_t)b.hist[k][4];
    }
    uint32_t h0[kPlainLanes] = {h1[0], h1[1], h1[2], h1[3]};
    uint32_t* const out = b.out;
    int j = 0;
    // Four frames a step, so that the histories move by renaming, not by copies.
    for (; j + 4 <= m; j += 4) {
        uint32_t y0[kPlainLanes], y1[kPlainLanes], y2[kPlainLanes], y3[kPlainLanes];
        for (int k = 0; k < kPlainLanes; k++)
            y0[k] = (uint32_t)((int32_t)(b.in[j][k] + 2u * h4[k] + h3[k] + h2[k] + h1[k]) / 2048);
        for (int k = 0; k < kPlainLanes; k++)
            y1[k] =
                (uint32_t)((int32_t)(b.in[j + 1][k] + 2u * y0[k] + h4[k] + h3[k] + h2[k]) / 2048);
        for (int k = 0; k < kPlainLanes; k++)
            y2[k] =
                (uint32_t)((int32_t)(b.in[j + 2][k] + 2u * y1[k] + y0[k] + h4[k] + h3[k]) / 2048);
        for (int k = 0; k < kPlainLanes; k++)
            y3[k] =
                (uint32_t)((int32_t)(b.in[j + 3][k] + 2u * y2[k] + y1[k] + y0[k] + h4[k]) / 2048);
        for (int k = 0; k < kPlainLanes; k++) {
            h0[k] = h4[k];
            h1[k] = y0[k];
            h2[k] = y1[k];
            h3[k] = y2[k];
            h4[k] = y3[k];
        }
        out[j] = (y0[0] + y0[1]) + (y0[2] + y0[3]);
        out[j + 1] = (y1[0] + y1[1]) + (y1[2] + y1[3]);
        out[j + 2] = (y2[0] + y2[1]) + (y2[2] + y2[3]);
        out[j + 3] = (y3[0] + y3[1]) + (y3[2] + y3[3]);
    }
    for (; j < m; j++) {
        uint32_t y[kPlainLanes];
        for (int k = 0; k < kPlainLanes; k++) {
            y[k] = (uint32_t)((int32_t)(b.in[j][k] + 2u * h4[k] + h3[k] + h2[k] + h1[k]) / 2048);
            h0[k] = h1[k];
            h1[k] = h2[k];
            h2[k] = h3[k];
            h3[k] = h4[k];
            h4[k] = y[k];
        }
        out[j] = (y[0] + y[1]) + (y[2] + y[3]);
    }
    if (channels == 2) {
        for (j = 0; j < m; j++) {
            addWrap(dest[2 * j], (int32_t)out[j]);
            addWrap(dest[2 * j + 1], (int32_t)out[j]);
        }
    } else {
        for (j = 0; j < m; j++) addWrap(dest[j], (int32_t)out[j]);
    }
    if (m > 0) {
        for (int k = 0; k < kPlainLanes; k++) {
            b.hist[k][0] = (int32_t)h0[k];
            b.hist[k][1] = (int32_t)h1[k];
            b.hist[k][2] = (int32_t)h2[k];
            b.hist[k][3] = (int32_t)h3[k];
            b.hist[k][4] = (int32_t)h4[k];
        }
    }
}

// Mixes frames frames of up to kPlainLanes voices into dest.
void plainMixBatch(const QVMDevice* device, QVMVoice* const* voices, int n, int32_t* dest,
                   int frames, PlainBatch& b) {
    const int channels = device->outChannels;
    for (int k = 0; k < kPlainLanes; k++) {
        QVMVoice* v = k < n ? voices[k] : nullptr;
        b.voice[k] = v;
        if (v) b.pos[k] = (uint64_t)v->position;
        // A voice that stops before mixing a frame keeps its history as it was.
        if (!v || !plainStartRun(b, k)) {
            plainEmptyLane(b, k);
            continue;
        }
        b.data[k] = v->data;
        b.g3[k] = 3u * (uint32_t)qvmEffectiveGain(device, v);
        memcpy(b.hist[k], v->histLeft, sizeof(b.hist[k]));
    }
    int t = 0;
    while (t < frames) {
        int64_t m = frames - t < kPlainBlock ? frames - t : kPlainBlock;
        bool live = false;
        for (int k = 0; k < kPlainLanes; k++) {
            if (!b.voice[k]) continue;
            live = true;
            if (b.remaining[k] < m) m = b.remaining[k];
        }
        if (!live) return;
        plainGather(b, (int)m);
        plainFilter(b, (int)m, dest + (size_t)t * channels, channels);
        t += (int)m;
        // Runs that end exactly at the end of the frames are continued by the next call,
        // as the voice-by-voice path does.
        if (t >= frames) break;
        for (int k = 0; k < kPlainLanes; k++) {
            if (b.voice[k] && b.remaining[k] == 0 && !plainStartRun(b, k)) {
                plainStoreLane(b, k, channels == 2);
                plainEmptyLane(b, k);
            }
        }
    }
    for (int k = 0; k < kPlainLanes; k++)
        if (b.voice[k]) plainStoreLane(b, k, channels == 2);
}

} // namespace

void qvmMixVoicesInterleaved(QVMDevice* device, int32_t* dest, int frames) {
    if (frames <= 0) return;
    const bool stereo = device->outChannels == 2;
    QVMVoice* batch[QVM_VOICES];
    int n = 0;
    for (int i = 0; i < QVM_VOICES; i++) {
        QVMVoice* v = &device->voices[i];
        if (!v->playing || v->held) continue;
        // Side by side only where one filter serves the voice: a stereo voice with unequal
        // histories, or one whose step would stop it, goes the voice-by-voice way.
        if (v->step < 0 || (stereo && memcmp(v->histLeft, v->histRight, sizeof(v->histLeft)) != 0))
            qvmMixVoiceScalar(device, v, dest, frames);
        else
            batch[n++] = v;
    }
    // A lone voice gains nothing from the batch.
    if (n == 1) {
        qvmMixVoiceScalar(device, batch[0], dest, frames);
        return;
    }
    PlainBatch b;
    for (int i = 0; i < n; i += kPlainLanes)
        plainMixBatch(device, batch + i, n - i < kPlainLanes ? n - i : kPlainLanes, dest, frames,
                      b);
}

QVMQuality qvmDefaultQuality(int quality) {
    QVMQuality q;
    q.quality = quality;
    q.interpolation = QVM_INTERP_LINEAR;
    q.separation = 100;
    q.rampMs = 5;
    q.panLaw = QVM_PAN_AUTO;
    return q;
}

namespace {

bool validQuality(const QVMQuality& q) {
    return (q.quality == QVM_QUALITY_EXACT || q.quality == QVM_QUALITY_HQ) &&
           q.interpolation >= QVM_INTERP_NONE && q.interpolation <= QVM_INTERP_SINC &&
           q.separation >= 0 && q.separation <= 200 && q.rampMs >= 0 && q.rampMs <= 1000 &&
           q.panLaw >= QVM_PAN_AUTO && q.panLaw <= QVM_PAN_LINEAR;
}

int32_t rampFramesOf(int ms, int outFreq) {
    return ms <= 0 ? 0
                   : (int32_t)((int64_t)ms * outFreq / 1000 > 0 ? (int64_t)ms * outFreq / 1000 : 1);
}

} // namespace

QVMDevice* qvmInit(int outFormat, int outChannels, int outFreq, int routineType) {
    return qvmInitQuality(outFormat, outChannels, outFreq, routineType, nullptr);
}

QVMDevice* qvmInitQuality(int outFormat, int outChannels, int outFreq, int routineType,
                          const QVMQuality* quality) {
    const QVMQuality q = quality ? *quality : qvmDefaultQuality(QVM_QUALITY_EXACT);
    if (!validQuality(q)) {
        qvxErrorFunc(VTERR_INVALID_ARGS, qvxSrcName, __LINE__, "Invalid mixing quality %d\n",
                     q.quality);
        return nullptr;
    }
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
    device->q = q;
    device->modulePanLaw = QVM_PAN_FT2;
    if (q.quality == QVM_QUALITY_HQ) {
        qvmHQTablesInit();
        device->rampFrames = rampFramesOf(q.rampMs, outFreq);
    }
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

// The next tick's length at the true tempo, its fraction carried; the device is locked.
inline void advanceTickCarry(QVMDevice* device) {
    if (device->tickDen <= 0) return;
    device->tickCarry += device->tickNum - (int64_t)device->cbInterval * device->tickDen;
    device->cbInterval = (int32_t)((device->tickCarry + device->tickNum) / device->tickDen);
}

inline void mixVoices(QVMDevice* device, int32_t* dest, int frames) {
    if (device->q.quality == QVM_QUALITY_HQ) {
        qvmMixVoicesHQ(device, dest, frames);
        return;
    }
#if VT_VEC
    qvmMixVoicesVector(device, dest, frames);
#else
    qvmMixVoicesInterleaved(device, dest, frames);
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
                advanceTickCarry(device);
            }
            if (device->cbFunction && device->cbCountdown > 0 && device->cbCountdown < remaining)
                chunk = device->cbCountdown;
        }
        remaining -= chunk;
        mixVoices(device, write, chunk);
        device->framesMixed += chunk;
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
    device->tickDen = 0;
    device->tickCarry = 0;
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
    device->tickDen = 0;
    SDL_mutexV(device->mutex);
    return VTERR_OK;
}

int qvmSetTickTempo(QVMDevice* device, int tempo) {
    if (device->q.quality != QVM_QUALITY_HQ) return qvmSetTickRate(device, tempo * 2 / 5);
    const int64_t num = 5 * (int64_t)device->outFreq, den = 2 * (int64_t)tempo;
    if (tempo <= 0 || num < den) {
        qvxErrorFunc(VTERR_INVALID_ARGS, qvxSrcName, __LINE__, "Invalid tempo given (%i / %i)\n",
                     tempo, device->outFreq);
        return VTERR_INVALID_ARGS;
    }
    SDL_mutexP(device->mutex);
    device->tickNum = num;
    device->tickDen = den;
    device->cbCountdown = 0;
    device->cbInterval = (int32_t)((device->tickCarry + num) / den);
    SDL_mutexV(device->mutex);
    return VTERR_OK;
}

void qvmTickDone(QVMDevice* device) {
    SDL_mutexP(device->mutex);
    advanceTickCarry(device);
    SDL_mutexV(device->mutex);
}

int qvmSetInterpolation(QVMDevice* device, int interpolation) {
    if (device->q.quality != QVM_QUALITY_HQ || interpolation < QVM_INTERP_NONE ||
        interpolation > QVM_INTERP_SINC) {
        qvxErrorFunc(VTERR_INVALID_ARGS, qvxSrcName, __LINE__, "Invalid interpolation %d\n",
                     interpolation);
        return VTERR_INVALID_ARGS;
    }
    SDL_mutexP(device->mutex);
    device->q.interpolation = interpolation;
    SDL_mutexV(device->mutex);
    return VTERR_OK;
}

int qvmSetStereoSeparation(QVMDevice* device, int percent) {
    if (device->q.quality != QVM_QUALITY_HQ || percent < 0 || percent > 200) {
        qvxErrorFunc(VTERR_INVALID_ARGS, qvxSrcName, __LINE__, "Invalid stereo separation %d\n",
                     percent);
        return VTERR_INVALID_ARGS;
    }
    SDL_mutexP(device->mutex);
    device->q.separation = percent;
    SDL_mutexV(device->mutex);
    return VTERR_OK;
}

int qvmSetRamping(QVMDevice* device, int ms) {
    if (device->q.quality != QVM_QUALITY_HQ || ms < 0 || ms > 1000) {
        qvxErrorFunc(VTERR_INVALID_ARGS, qvxSrcName, __LINE__, "Invalid ramping %d\n", ms);
        return VTERR_INVALID_ARGS;
    }
    SDL_mutexP(device->mutex);
    device->q.rampMs = ms;
    device->rampFrames = rampFramesOf(ms, device->outFreq);
    SDL_mutexV(device->mutex);
    return VTERR_OK;
}

int qvmSetPanLaw(QVMDevice* device, int law) {
    if (device->q.quality != QVM_QUALITY_HQ || law < QVM_PAN_AUTO || law > QVM_PAN_LINEAR) {
        qvxErrorFunc(VTERR_INVALID_ARGS, qvxSrcName, __LINE__, "Invalid pan law %d\n", law);
        return VTERR_INVALID_ARGS;
    }
    SDL_mutexP(device->mutex);
    device->q.panLaw = law;
    SDL_mutexV(device->mutex);
    return VTERR_OK;
}

int qvmSetModulePanLaw(QVMDevice* device, int law) {
    if (device->q.quality != QVM_QUALITY_HQ || (law != QVM_PAN_FT2 && law != QVM_PAN_LINEAR)) {
        qvxErrorFunc(VTERR_INVALID_ARGS, qvxSrcName, __LINE__, "Invalid pan law %d\n", law);
        return VTERR_INVALID_ARGS;
    }
    SDL_mutexP(device->mutex);
    device->modulePanLaw = law;
    SDL_mutexV(device->mutex);
    return VTERR_OK;
}

int qvmPanLaw(QVMDevice* device) {
    SDL_mutexP(device->mutex);
    const int law = device->q.panLaw != QVM_PAN_AUTO ? device->q.panLaw : device->modulePanLaw;
    SDL_mutexV(device->mutex);
    return law;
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
    withVoice(device, voice, [&](QVMVoice& v) {
        if (device->q.quality == QVM_QUALITY_HQ) qvmHQFadeOut(device, voice);
        return v.playing = 0;
    });
}

void qvmVoiceSample(QVMDevice* device, int voice, const int16_t* data, int length, int loopS,
                    int loopE, int flags) {
    withVoice(device, voice, [&](QVMVoice& v) {
        if (device->q.quality == QVM_QUALITY_HQ) {
            qvmHQFadeOut(device, voice);
            qvmHQVoiceReset(&v);
        }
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
