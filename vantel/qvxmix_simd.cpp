// Vector build of the mixing loops, compiled once per level (see vtsimd_int.h): the same sums
// and voice states as the scalar routines, bit for bit.
//
// The filter is recursive in time within one voice, but the voices of one chunk are
// independent, so voices are filtered side by side, one per 32-bit lane (8 lanes with AVX2,
// 4 with SSE2). All lanes of a batch advance over the same output frames; a run ends for a
// lane when its position reaches the bound of its current loop segment, and the batch then
// stops there so that the lane can wrap, turn or stop through the same run table as the
// scalar path (qvmVoiceNextRun). Samples are fetched per lane with scalar loads, the
// filter runs in the lanes, and the lane outputs of all batches are summed per frame at the
// end of a block. Sums wrap modulo 2^32 in both paths, so the order of adding is free.
//
// A voice goes through the lanes only when the lane arithmetic is exact for it: a step that
// is not negative, 3 * gain within 16 bits (the product is formed with a 16-bit multiply),
// and in stereo equal left and right histories (one filter then feeds both sides). Other
// voices take the scalar path.
#include "vantel/qvxmix_impl.h"
#include "vantel/vtsimd_int.h"

#include <cstring>

#include "vantel/vtlanes.h"

namespace {

using lanes::VI;
constexpr int kLanes = lanes::kLanes32;

#if VT_AVX2
// kLanes 16-bit samples widened to 32-bit lanes (upper halves are multiplied by zero below).
inline VI vsamples(const int16_t* p) {
    return _mm256_cvtepi16_epi32(_mm_load_si128((const __m128i*)p));
}
#else
inline VI vsamples(const int16_t* p) {
    return _mm_unpacklo_epi16(_mm_loadl_epi64((const __m128i*)p), _mm_setzero_si128());
}
#endif

// Division by 2048 truncating toward zero: negative values get a bias of 2047 first.
inline VI vdiv2048(VI x) {
    VI bias = lanes::srli32(lanes::srai32(x, 31), 21);
    return lanes::srai32(lanes::add32(x, bias), 11);
}

constexpr int kMinLaneVoices = kLanes / 2 - 1;
constexpr int kBlock = 256; // frames summed per block: lane sums and samples stay in L1
constexpr int kHist = 5;

bool laneEligible(const QVMDevice* device, const QVMVoice* v) {
    if (v->step < 0) return false;
    int64_t g3 = 3 * (int64_t)qvmEffectiveGain(device, v);
    if (g3 < -32768 || g3 > 32767) return false;
    if (device->outChannels == 2 && memcmp(v->histLeft, v->histRight, sizeof(v->histLeft)) != 0)
        return false;
    return true;
}

struct Batch {
    QVMVoice* voice[kLanes]; // null for an empty lane
    int64_t pos[kLanes];
    uint64_t delta[kLanes]; // added per frame: the step, or its negation going backward
    int64_t remaining[kLanes];
    alignas(32) int32_t hist[kHist][kLanes]; // [0] oldest .. [4] newest, as in the voice
    alignas(32) int32_t gain3[kLanes];       // 3 * g in the low 16 bits
    alignas(32) int16_t samples[kBlock * kLanes];
};

// Starts the next run of lane k; false when the voice stops instead.
bool startRun(Batch& b, int k) {
    QVMVoice* v = b.voice[k];
    v->position = b.pos[k];
    b.remaining[k] = qvmVoiceStartRun(v, &b.delta[k]);
    b.pos[k] = v->position;
    return b.remaining[k] > 0;
}

void storeLane(Batch& b, int k, bool stereo) {
    QVMVoice* v = b.voice[k];
    v->position = b.pos[k];
    for (int h = 0; h < kHist; h++) {
        v->histLeft[h] = b.hist[h][k];
        if (stereo) v->histRight[h] = b.hist[h][k];
    }
}

void emptyLane(Batch& b, int k) {
    b.voice[k] = nullptr;
    b.gain3[k] = 0;
    for (int h = 0; h < kHist; h++) b.hist[h][k] = 0;
}

// Fetches m samples per lane at their positions and advances them.
void gather(Batch& b, int m) {
    for (int k = 0; k < kLanes; k++) {
        int16_t* out = b.samples + k;
        if (!b.voice[k]) {
            for (int j = 0; j < m; j++) out[j * kLanes] = 0;
            continue;
        }
        const int16_t* data = b.voice[k]->data;
        uint64_t p = (uint64_t)b.pos[k];
        const uint64_t d = b.delta[k];
        int j = 0;
        for (; j + 4 <= m; j += 4) {
            out[j * kLanes] = data[(int32_t)(p >> 32)];
            out[(j + 1) * kLanes] = data[(int32_t)((p + d) >> 32)];
            out[(j + 2) * kLanes] = data[(int32_t)((p + 2 * d) >> 32)];
            out[(j + 3) * kLanes] = data[(int32_t)((p + 3 * d) >> 32)];
            p += 4 * d;
        }
        for (; j < m; j++) {
            out[j * kLanes] = data[(int32_t)(p >> 32)];
            p += d;
        }
        b.pos[k] = (int64_t)p;
        b.remaining[k] -= m;
    }
}

// Runs m frames of the filter in every lane and adds the outputs to the lane sums at acc.
// r1 is the newest output, r5 the oldest kept; the history array holds them oldest first.
void filter(Batch& b, int m, int32_t* acc) {
    const VI g3 = lanes::lda(b.gain3);
    VI r5 = lanes::lda(b.hist[0]), r4 = lanes::lda(b.hist[1]), r3 = lanes::lda(b.hist[2]);
    VI r2 = lanes::lda(b.hist[3]), r1 = lanes::lda(b.hist[4]);
    for (int j = 0; j < m; j++) {
        VI in = lanes::madd16(vsamples(b.samples + j * kLanes), g3);
        VI y = vdiv2048(lanes::add32(lanes::add32(lanes::add32(in, r4), lanes::add32(r3, r2)),
                                     lanes::add32(r1, r1)));
        r5 = r4;
        r4 = r3;
        r3 = r2;
        r2 = r1;
        r1 = y;
        int32_t* a = acc + j * kLanes;
        lanes::sta(a, lanes::add32(lanes::lda(a), y));
    }
    lanes::sta(b.hist[0], r5);
    lanes::sta(b.hist[1], r4);
    lanes::sta(b.hist[2], r3);
    lanes::sta(b.hist[3], r2);
    lanes::sta(b.hist[4], r1);
}

// Mixes frames frames of up to kLanes voices into the lane sums at acc.
void mixBatch(const QVMDevice* device, QVMVoice* const* voices, int n, int frames, int32_t* acc,
              Batch& b) {
    const bool stereo = device->outChannels == 2;
    for (int k = 0; k < kLanes; k++) {
        QVMVoice* v = k < n && voices[k]->playing ? voices[k] : nullptr;
        b.voice[k] = v;
        if (v) b.pos[k] = v->position;
        // A voice that stops before mixing a frame keeps its history as it was.
        if (!v || !startRun(b, k)) {
            emptyLane(b, k);
            continue;
        }
        b.gain3[k] = (int32_t)(uint16_t)(3 * qvmEffectiveGain(device, v));
        for (int h = 0; h < kHist; h++) b.hist[h][k] = v->histLeft[h];
    }
    int t = 0;
    while (t < frames) {
        int64_t m = frames - t;
        bool live = false;
        for (int k = 0; k < kLanes; k++) {
            if (!b.voice[k]) continue;
            live = true;
            if (b.remaining[k] < m) m = b.remaining[k];
        }
        if (!live) return;
        gather(b, (int)m);
        filter(b, (int)m, acc + (size_t)t * kLanes);
        t += (int)m;
        // Runs that end exactly at the end of the frames are continued by the next call,
        // as the scalar path does.
        if (t >= frames) break;
        for (int k = 0; k < kLanes; k++) {
            if (b.voice[k] && b.remaining[k] == 0 && !startRun(b, k)) {
                storeLane(b, k, stereo);
                emptyLane(b, k);
            }
        }
    }
    for (int k = 0; k < kLanes; k++)
        if (b.voice[k]) storeLane(b, k, stereo);
}

inline void addWrap(int32_t& dst, int32_t v) {
    dst = (int32_t)((uint32_t)dst + (uint32_t)v);
}

inline void addTo(int32_t* dst, VI v) {
    lanes::stu(dst, lanes::add32(lanes::ldu(dst), v));
}

#if VT_AVX2

// Totals of eight rows of eight lane sums.
inline VI rowTotals(const int32_t* a) {
    VI s01 = _mm256_hadd_epi32(lanes::lda(a), lanes::lda(a + 8));
    VI s23 = _mm256_hadd_epi32(lanes::lda(a + 16), lanes::lda(a + 24));
    VI s45 = _mm256_hadd_epi32(lanes::lda(a + 32), lanes::lda(a + 40));
    VI s67 = _mm256_hadd_epi32(lanes::lda(a + 48), lanes::lda(a + 56));
    VI lo = _mm256_hadd_epi32(s01, s23);
    VI hi = _mm256_hadd_epi32(s45, s67);
    return _mm256_add_epi32(_mm256_permute2x128_si256(lo, hi, 0x20),
                            _mm256_permute2x128_si256(lo, hi, 0x31));
}

inline void addTotals(int32_t* dest, VI sum, bool stereo) {
    if (!stereo) {
        addTo(dest, sum);
        return;
    }
    VI lo = _mm256_unpacklo_epi32(sum, sum);
    VI hi = _mm256_unpackhi_epi32(sum, sum);
    addTo(dest, _mm256_permute2x128_si256(lo, hi, 0x20));
    addTo(dest + 8, _mm256_permute2x128_si256(lo, hi, 0x31));
}
#else

// Totals of four rows of four lane sums.
inline VI rowTotals(const int32_t* a) {
    VI r0 = lanes::lda(a), r1 = lanes::lda(a + 4), r2 = lanes::lda(a + 8), r3 = lanes::lda(a + 12);
    VI t0 = _mm_unpacklo_epi32(r0, r1), t1 = _mm_unpacklo_epi32(r2, r3);
    VI t2 = _mm_unpackhi_epi32(r0, r1), t3 = _mm_unpackhi_epi32(r2, r3);
    return _mm_add_epi32(_mm_add_epi32(_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1)),
                         _mm_add_epi32(_mm_unpacklo_epi64(t2, t3), _mm_unpackhi_epi64(t2, t3)));
}

inline void addTotals(int32_t* dest, VI sum, bool stereo) {
    if (!stereo) {
        addTo(dest, sum);
        return;
    }
    addTo(dest, _mm_unpacklo_epi32(sum, sum));
    addTo(dest + 4, _mm_unpackhi_epi32(sum, sum));
}
#endif

// Adds each frame's lane sums into the mix buffer, to both sides in stereo.
void reduce(const int32_t* acc, int frames, int32_t* dest, bool stereo) {
    const int channels = stereo ? 2 : 1;
    int t = 0;
    for (; t + kLanes <= frames; t += kLanes)
        addTotals(dest + t * channels, rowTotals(acc + t * kLanes), stereo);
    for (; t < frames; t++) {
        int32_t sum = 0;
        for (int k = 0; k < kLanes; k++) addWrap(sum, acc[t * kLanes + k]);
        for (int c = 0; c < channels; c++) addWrap(dest[t * channels + c], sum);
    }
}

// Clips a run of sums to -32767..32767 as 16-bit values (the pack saturates at -32768,
// the max raises that to -32767).
inline __m128i clip8(const int32_t* src) {
    __m128i a = _mm_loadu_si128((const __m128i*)src);
    __m128i b = _mm_loadu_si128((const __m128i*)(src + 4));
    return _mm_max_epi16(_mm_packs_epi32(a, b), _mm_set1_epi16(-32767));
}

void mixVoices(QVMDevice* device, int32_t* dest, int frames) {
    if (frames <= 0) return;
    const bool stereo = device->outChannels == 2;
    QVMVoice* laneVoices[QVM_VOICES];
    int n = 0;
    for (int i = 0; i < QVM_VOICES; i++) {
        QVMVoice* v = &device->voices[i];
        if (!v->playing || v->held) continue;
        if (laneEligible(device, v))
            laneVoices[n++] = v;
        else
            qvmMixVoiceScalar(device, v, dest, frames);
    }
    // A batch costs about as much as kMinLaneVoices voices mixed one by one: a last batch
    // with fewer voices goes the scalar way.
    const int rest = n % kLanes;
    if (rest > 0 && rest < kMinLaneVoices) {
        for (int i = n - rest; i < n; i++) qvmMixVoiceScalar(device, laneVoices[i], dest, frames);
        n -= rest;
    }
    if (n == 0) return;
    alignas(32) int32_t acc[kBlock * kLanes];
    Batch b;
    for (int t0 = 0; t0 < frames; t0 += kBlock) {
        const int bn = frames - t0 < kBlock ? frames - t0 : kBlock;
        memset(acc, 0, sizeof(int32_t) * (size_t)bn * kLanes);
        for (int i = 0; i < n; i += kLanes)
            mixBatch(device, laneVoices + i, n - i < kLanes ? n - i : kLanes, bn, acc, b);
        reduce(acc, bn, dest + (size_t)t0 * (stereo ? 2 : 1), stereo);
    }
}

void convertS16(const int32_t* src, void* dst, int count) {
    int16_t* out = (int16_t*)dst;
    int i = 0;
    for (; i + 8 <= count; i += 8) _mm_storeu_si128((__m128i*)(out + i), clip8(src + i));
    qvmConvertS16(src + i, out + i, count - i);
}

void convertU16(const int32_t* src, void* dst, int count) {
    uint16_t* out = (uint16_t*)dst;
    const __m128i flip = _mm_set1_epi16((short)0x8000); // + 32768 modulo 2^16
    int i = 0;
    for (; i + 8 <= count; i += 8)
        _mm_storeu_si128((__m128i*)(out + i), _mm_xor_si128(clip8(src + i), flip));
    qvmConvertU16(src + i, out + i, count - i);
}

void convertS8(const int32_t* src, void* dst, int count) {
    int8_t* out = (int8_t*)dst;
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        __m128i lo = _mm_srai_epi16(clip8(src + i), 8);
        __m128i hi = _mm_srai_epi16(clip8(src + i + 8), 8);
        _mm_storeu_si128((__m128i*)(out + i), _mm_packs_epi16(lo, hi));
    }
    qvmConvertS8(src + i, out + i, count - i);
}

void convertU8(const int32_t* src, void* dst, int count) {
    uint8_t* out = (uint8_t*)dst;
    const __m128i flip = _mm_set1_epi8((char)0x80); // (c + 32768) >> 8 == (c >> 8) + 128
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        __m128i lo = _mm_srai_epi16(clip8(src + i), 8);
        __m128i hi = _mm_srai_epi16(clip8(src + i + 8), 8);
        _mm_storeu_si128((__m128i*)(out + i), _mm_xor_si128(_mm_packs_epi16(lo, hi), flip));
    }
    qvmConvertU8(src + i, out + i, count - i);
}

// The hq run (see QVMHQRun) in two steps over chunks of frames: the values of the voice, then
// their products with the side gains added to the sums. Integer sums as in the plain run, so
// the same bits.
constexpr int kHQChunk = 64;

inline int32_t hqClamp16(int32_t x) {
    return x > 32767 ? 32767 : (x < -32768 ? -32768 : x);
}

// Rounds four tap sums to values held to 16 bits (the pack saturates as the scalar clamp
// does), sign-extended back to 32 bits.
inline __m128i hqRound4(__m128i sum) {
    const __m128i t = _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(1 << 13)), 14);
    const __m128i p = _mm_packs_epi32(t, t);
    return _mm_srai_epi32(_mm_unpacklo_epi16(p, p), 16);
}

// One frame's value the plain way, for the frames after the last whole group.
inline int32_t hqValue(const QVMHQRun& r, uint64_t p) {
    const int16_t* s = r.data + (int32_t)((int64_t)p >> 32);
    const uint32_t frac = (uint32_t)p;
    if (r.interpolation == QVM_INTERP_NONE) return s[0];
    int32_t sum = 0;
    if (r.interpolation == QVM_INTERP_LINEAR) {
        const int32_t f = (int32_t)(frac >> 18);
        sum = ((1 << 14) - f) * s[0] + f * s[1];
    } else {
        const int taps = r.interpolation == QVM_INTERP_SINC ? 8 : 4;
        const uint64_t round = (uint64_t)1 << (r.shift - 1);
        const int16_t* w = r.rows + (size_t)taps * (size_t)(((uint64_t)frac + round) >> r.shift);
        for (int k = 0; k < taps; k++) sum += (int32_t)w[k] * s[k];
    }
    return hqClamp16((sum + (1 << 13)) >> 14);
}

inline int32_t load32(const int16_t* s) {
    int32_t x;
    memcpy(&x, s, sizeof x);
    return x;
}

// m values from position p on into out; returns the position after them.
uint64_t hqValues(const QVMHQRun& r, uint64_t p, int m, int32_t* out) {
    const uint64_t d = (uint64_t)r.delta;
    const int16_t* data = r.data;
    int j = 0;
    switch (r.interpolation) {
    case QVM_INTERP_NONE:
        for (; j < m; j++, p += d) out[j] = data[(int32_t)((int64_t)p >> 32)];
        return p;
    case QVM_INTERP_LINEAR: {
        // Both neighbours in one 32-bit lane, the weights (1 << 14) - f and f beside them.
        for (; j + 4 <= m; j += 4) {
            const uint64_t p1 = p + d, p2 = p1 + d, p3 = p2 + d;
            const __m128i s = _mm_setr_epi32(load32(data + (int32_t)((int64_t)p >> 32)),
                                             load32(data + (int32_t)((int64_t)p1 >> 32)),
                                             load32(data + (int32_t)((int64_t)p2 >> 32)),
                                             load32(data + (int32_t)((int64_t)p3 >> 32)));
            const __m128i f = _mm_srli_epi32(
                _mm_setr_epi32((int32_t)p, (int32_t)p1, (int32_t)p2, (int32_t)p3), 18);
            const __m128i w =
                _mm_or_si128(_mm_sub_epi32(_mm_set1_epi32(1 << 14), f), _mm_slli_epi32(f, 16));
            _mm_storeu_si128((__m128i*)(out + j), hqRound4(_mm_madd_epi16(s, w)));
            p = p3 + d;
        }
        break;
    }
    case QVM_INTERP_CUBIC: {
        const uint64_t round = (uint64_t)1 << (r.shift - 1);
        for (; j + 4 <= m; j += 4) {
            __m128i t[4];
            for (int k = 0; k < 4; k++, p += d) {
                const int16_t* s = data + (int32_t)((int64_t)p >> 32);
                const int16_t* w =
                    r.rows + 4 * (size_t)(((uint64_t)(uint32_t)p + round) >> r.shift);
                t[k] = _mm_madd_epi16(_mm_loadl_epi64((const __m128i*)s),
                                      _mm_loadl_epi64((const __m128i*)w));
            }
            // [a0 a1 b0 b1] and [c0 c1 d0 d1] to [a b c d].
            const __m128 ab = _mm_castsi128_ps(_mm_unpacklo_epi64(t[0], t[1]));
            const __m128 cd = _mm_castsi128_ps(_mm_unpacklo_epi64(t[2], t[3]));
            const __m128i sum = _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(ab, cd, 0x88)),
                                              _mm_castps_si128(_mm_shuffle_ps(ab, cd, 0xdd)));
            _mm_storeu_si128((__m128i*)(out + j), hqRound4(sum));
        }
        break;
    }
    default: {
        const uint64_t round = (uint64_t)1 << (r.shift - 1);
        for (; j + 4 <= m; j += 4) {
            __m128i t[4];
            for (int k = 0; k < 4; k++, p += d) {
                const int16_t* s = data + (int32_t)((int64_t)p >> 32);
                const int16_t* w =
                    r.rows + 8 * (size_t)(((uint64_t)(uint32_t)p + round) >> r.shift);
                t[k] = _mm_madd_epi16(_mm_loadu_si128((const __m128i*)s),
                                      _mm_loadu_si128((const __m128i*)w));
            }
            // Four rows of four partial sums to their totals.
            const __m128i u0 =
                _mm_add_epi32(_mm_unpacklo_epi32(t[0], t[1]), _mm_unpackhi_epi32(t[0], t[1]));
            const __m128i u1 =
                _mm_add_epi32(_mm_unpacklo_epi32(t[2], t[3]), _mm_unpackhi_epi32(t[2], t[3]));
            const __m128i sum =
                _mm_add_epi32(_mm_unpacklo_epi64(u0, u1), _mm_unpackhi_epi64(u0, u1));
            _mm_storeu_si128((__m128i*)(out + j), hqRound4(sum));
        }
        break;
    }
    }
    for (; j < m; j++, p += d) out[j] = hqValue(r, p);
    return p;
}

// Side products (value * whole gain) >> 15 in the lanes: values are 16-bit, sign-extended,
// and gains 0..32767, so a madd of the two is their exact product.
inline VI hqSide(VI value, VI gain16) {
    return lanes::srai32(lanes::madd16(value, lanes::srai32(gain16, 16)), 15);
}

#if VT_AVX2
// [l0..l7] and [r0..r7] to l0 r0 l1 r1 ... added at dest.
inline void hqAddPairs(int32_t* dest, VI l, VI r) {
    const VI lo = _mm256_unpacklo_epi32(l, r), hi = _mm256_unpackhi_epi32(l, r);
    addTo(dest, _mm256_permute2x128_si256(lo, hi, 0x20));
    addTo(dest + 8, _mm256_permute2x128_si256(lo, hi, 0x31));
}
#else
inline void hqAddPairs(int32_t* dest, VI l, VI r) {
    addTo(dest, _mm_unpacklo_epi32(l, r));
    addTo(dest + 4, _mm_unpackhi_epi32(l, r));
}
#endif

// Adds m values times the side gains (stepped after each frame) to the sums at dest.
void hqOut(const int32_t* vals, int m, uint32_t cl, uint32_t cr, uint32_t sl, uint32_t sr,
           bool stereo, int32_t* dest) {
    alignas(32) int32_t gl[kLanes], gr[kLanes];
    for (int k = 0; k < kLanes; k++) {
        gl[k] = (int32_t)(cl + sl * (uint32_t)k);
        gr[k] = (int32_t)(cr + sr * (uint32_t)k);
    }
    VI vl = lanes::lda(gl), vr = lanes::lda(gr);
    const VI stepL = lanes::set32((int32_t)(sl * (uint32_t)kLanes));
    const VI stepR = lanes::set32((int32_t)(sr * (uint32_t)kLanes));
    int j = 0;
    for (; j + kLanes <= m; j += kLanes) {
        const VI v = lanes::ldu(vals + j);
        const VI yl = hqSide(v, vl), yr = hqSide(v, vr);
        if (stereo)
            hqAddPairs(dest + 2 * j, yl, yr);
        else
            addTo(dest + j, lanes::srai32(lanes::add32(yl, yr), 1));
        vl = lanes::add32(vl, stepL);
        vr = lanes::add32(vr, stepR);
    }
    cl += sl * (uint32_t)j;
    cr += sr * (uint32_t)j;
    for (; j < m; j++, cl += sl, cr += sr) {
        const int32_t yl = (vals[j] * ((int32_t)cl >> 16)) >> 15;
        const int32_t yr = (vals[j] * ((int32_t)cr >> 16)) >> 15;
        if (stereo) {
            addWrap(dest[2 * j], yl);
            addWrap(dest[2 * j + 1], yr);
        } else {
            addWrap(dest[j], (yl + yr) >> 1);
        }
    }
}

void hqRun(const QVMHQRun* run, int32_t* dest) {
    const QVMHQRun& r = *run;
    const bool stereo = r.channels == 2;
    alignas(32) int32_t vals[kHQChunk];
    uint64_t p = (uint64_t)r.pos;
    uint32_t cl = (uint32_t)r.cl, cr = (uint32_t)r.cr;
    for (int done = 0; done < r.n; done += kHQChunk) {
        const int m = r.n - done < kHQChunk ? r.n - done : kHQChunk;
        p = hqValues(r, p, m, vals);
        hqOut(vals, m, cl, cr, (uint32_t)r.sl, (uint32_t)r.sr, stereo,
              dest + (size_t)done * (stereo ? 2 : 1));
        cl += (uint32_t)r.sl * (uint32_t)m;
        cr += (uint32_t)r.sr * (uint32_t)m;
    }
}

} // namespace

namespace VT_SIMD_NS {
const QVMVectorKernels mixKernels = {
    mixVoices, {convertU8, convertS8, convertU16, convertS16}, hqRun};
}
