// The high-quality mixing routines (QVM_QUALITY_HQ), the scalar reference.
//
// All arithmetic is in integers, so that any build gives the same bits: a voice's value at
// a position is a weighted sum of its neighbours (16-bit weights that sum to 1 << 14), held
// to 16 bits, and scaled by the side's gain (up to about 1 << 14) into each side's sum. The
// sums wrap modulo 2^32 as in the exact quality, so the order of adding voices is free.
//
// Positions are 32.32 as in the exact quality, but a loop keeps the fraction: a forward loop
// wraps by its length, a ping-pong loop reflects the position half a frame past its last
// and first frames. Neighbours are read through the same mapping: past a loop's end they come from
// its start (or, ping-pong, mirrored back), before its start, once the loop has been passed, from
// its end; outside the sample they are silence.
#include "vantel/qvxmix_impl.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "vantel/qvx.h"
#include "vantel/qvxmod.h"
#include "vantel/vtsimd_int.h"

#if defined(__GNUC__)
#define VT_KEEP_LOOP _Pragma("GCC unroll 1")
#else
#define VT_KEEP_LOOP
#endif

namespace {

constexpr int kCubicPhases = 1024;
constexpr int kSincPhases = 2048;
constexpr int kSincTaps = 8;
constexpr int kWeightBits = 14;
constexpr int64_t kFullSide = 12300; // side gain at full volume, of 1 << 15

struct HQTables {
    int32_t pan[257]; // sqrt(i / 256) in 1.15
    int16_t cubic[kCubicPhases + 1][4];
    int16_t sinc[kSincPhases + 1][kSincTaps];
};

// Rounds a row of weights to integers that sum to exactly 1 << kWeightBits, so that a
// constant signal passes unchanged: the rounding error goes to the largest weight.
template <int N> void quantize(const double* w, int16_t* out) {
    double sum = 0;
    for (int k = 0; k < N; k++) sum += w[k];
    int total = 0, big = 0;
    for (int k = 0; k < N; k++) {
        out[k] = (int16_t)lround(w[k] / sum * (1 << kWeightBits));
        total += out[k];
        if (std::fabs(w[k]) > std::fabs(w[big])) big = k;
    }
    out[big] = (int16_t)(out[big] + ((1 << kWeightBits) - total));
}

// Zeroth-order modified Bessel function, for the Kaiser window.
double besselI0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 40; k++) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

HQTables* buildTables() {
    static HQTables t;
    for (int i = 0; i <= 256; i++) t.pan[i] = (int32_t)lround(std::sqrt(i / 256.0) * 32768.0);
    // Catmull-Rom spline through the four neighbours x[-1..2].
    for (int p = 0; p <= kCubicPhases; p++) {
        const double f = (double)p / kCubicPhases, f2 = f * f, f3 = f2 * f;
        const double w[4] = {-0.5 * f3 + f2 - 0.5 * f, 1.5 * f3 - 2.5 * f2 + 1,
                             -1.5 * f3 + 2 * f2 + 0.5 * f, 0.5 * f3 - 0.5 * f2};
        quantize<4>(w, t.cubic[p]);
    }
    // Kaiser-windowed sinc over x[-3..4]; the window's beta trades the width of the
    // transition band for the depth of the stop band (about 80 dB).
    const double beta = 8.0, pi = 3.14159265358979323846;
    for (int p = 0; p <= kSincPhases; p++) {
        const double f = (double)p / kSincPhases;
        double w[kSincTaps];
        for (int k = 0; k < kSincTaps; k++) {
            const double x = (k - 3) - f; // distance from the position, in frames
            const double r = x / 4.0;
            const double win = r <= -1 || r >= 1 ? 0 : besselI0(beta * std::sqrt(1 - r * r));
            const double s = std::fabs(x) < 1e-12 ? 1.0 : std::sin(pi * x) / (pi * x);
            w[k] = s * win / besselI0(beta);
        }
        quantize<kSincTaps>(w, t.sinc[p]);
    }
    return &t;
}

const HQTables& tables() {
    static const HQTables* t = buildTables();
    return *t;
}

inline int64_t posOf(int64_t frame) {
    return frame * 4294967296LL;
}

constexpr int64_t kHalf = (int64_t)1 << 31; // half a frame, 32.32

inline int64_t floorMod(int64_t a, int64_t m) {
    int64_t r = a % m;
    return r < 0 ? r + m : r;
}

inline void addWrap(int32_t& dst, int32_t v) {
    dst = (int32_t)((uint32_t)dst + (uint32_t)v);
}

inline int32_t clamp16(int32_t x) {
    return x > 32767 ? 32767 : (x < -32768 ? -32768 : x);
}

struct LoopInfo {
    bool looped, pingPong;
    int32_t loopS, loopE, len;
};

LoopInfo loopOf(const QVMVoice* v) {
    LoopInfo l;
    l.looped = (v->flags & QVX_SAMPLE_LOOP) && v->loopS >= 0 && v->loopS < v->loopE &&
               v->loopE <= v->length;
    l.pingPong = l.looped && (v->flags & QVX_SAMPLE_PINGPONG);
    l.loopS = v->loopS;
    l.loopE = v->loopE;
    l.len = v->loopE - v->loopS;
    return l;
}

// The sample frame that plays as frame idx of the voice's endless stream.
inline int32_t tapAt(const QVMVoice* v, const LoopInfo& l, int64_t idx) {
    if (l.looped && (idx >= l.loopE || (idx < l.loopS && v->wrapped))) {
        int64_t rel = idx - l.loopS;
        if (!l.pingPong) {
            rel = floorMod(rel, l.len);
        } else {
            rel = floorMod(rel, 2 * (int64_t)l.len);
            if (rel >= l.len) rel = 2 * (int64_t)l.len - 1 - rel;
        }
        idx = l.loopS + rel;
    }
    return idx < 0 || idx >= v->length ? 0 : v->data[idx];
}

// Brings a position that left the loop back into it; false when the voice ends.
bool normalize(QVMVoice* v, const LoopInfo& l) {
    if (!l.looped) {
        v->forward = 1;
        return v->position >= 0 && v->position < posOf(v->length);
    }
    const int64_t start = posOf(l.loopS);
    if (!l.pingPong) {
        v->forward = 1;
        if (v->position < posOf(l.loopE)) return v->position >= 0;
        v->position = start + floorMod(v->position - start, posOf(l.len));
        v->wrapped = 1;
        return true;
    }
    // The turns lie half a frame past the loop's first and last frames, so that each end
    // frame plays twice in a row, as in FastTracker 2.
    const int64_t from = start - kHalf, span = posOf(l.len), period = 2 * span;
    if (v->forward ? v->position >= 0 && v->position < from + span : v->position >= from)
        return true;
    if (v->forward && v->position < 0) return false;
    // u: the distance travelled into one period, there and back again.
    const int64_t d = v->position - from;
    const int64_t u = floorMod(v->forward ? d : period - d, period);
    v->forward = u < span;
    v->position = from + (u < span ? u : period - u);
    v->wrapped = 1;
    return true;
}

// Side gains (whole) for the voice's gain and balance now.
void targetsOf(const QVMDevice* d, const QVMVoice* v, int32_t* left, int32_t* right) {
    const HQTables& t = tables();
    int bal = v->balance < 0 ? 0 : (v->balance > 255 ? 255 : v->balance);
    bal = 128 + (bal - 128) * d->q.separation / 100;
    bal = bal < 0 ? 0 : (bal > 256 ? 256 : bal);
    const int64_t gain = v->gain < 0 ? 0 : (v->gain > 255 ? 255 : v->gain);
    // Above full global volume (64) the sums would leave their range: held there.
    const int64_t master = d->masterGain < 0 ? 0 : (d->masterGain > 64 ? 64 : d->masterGain);
    // Gain 255 at master 64 (full global volume) on a side panned fully to it: the level at
    // which other players render the corpus's songs (within a fraction of a decibel), by
    // either law.
    const int64_t vol = gain * master * kFullSide / (255 * 64);
    const int law = d->q.panLaw != QVM_PAN_AUTO ? d->q.panLaw : d->modulePanLaw;
    if (law == QVM_PAN_LINEAR) {
        *left = (int32_t)(vol * (256 - bal) >> 8);
        *right = (int32_t)(vol * bal >> 8);
        return;
    }
    *left = (int32_t)(vol * t.pan[256 - bal] >> 15);
    *right = (int32_t)(vol * t.pan[bal] >> 15);
}

void startRamp(const QVMDevice* d, QVMVoice* v, int32_t left, int32_t right) {
    v->targetL = left;
    v->targetR = right;
    if (d->rampFrames <= 0) {
        v->curL = left * 65536;
        v->curR = right * 65536;
        v->rampLeft = 0;
        return;
    }
    v->rampLeft = d->rampFrames;
    v->stepL = (left * 65536 - v->curL) / d->rampFrames;
    v->stepR = (right * 65536 - v->curR) / d->rampFrames;
}

template <int kTaps, int kBefore>
inline int32_t interpolate(const QVMVoice* v, const LoopInfo& l, int64_t pos, int32_t lo,
                           int32_t hi, const int16_t* w) {
    const int32_t i = (int32_t)(pos >> 32) - kBefore;
    int32_t sum = 0;
    if (i >= lo && i + kTaps <= hi) {
        const int16_t* s = v->data + i;
        for (int k = 0; k < kTaps; k++) sum += (int32_t)w[k] * s[k];
    } else {
        for (int k = 0; k < kTaps; k++) sum += (int32_t)w[k] * tapAt(v, l, (int64_t)i + k);
    }
    return clamp16((sum + (1 << (kWeightBits - 1))) >> kWeightBits);
}

// The value of the voice at its position.
template <int kInterp>
inline int32_t valueAt(const QVMVoice* v, const LoopInfo& l, int32_t lo, int32_t hi) {
    const int64_t pos = v->position;
    const uint32_t frac = (uint32_t)pos;
    if (kInterp == QVM_INTERP_NONE) return tapAt(v, l, pos >> 32);
    if (kInterp == QVM_INTERP_LINEAR) {
        const int32_t f = (int32_t)(frac >> 18); // 14 bits
        const int16_t w[2] = {(int16_t)((1 << kWeightBits) - f), (int16_t)f};
        return interpolate<2, 0>(v, l, pos, lo, hi, w);
    }
    if (kInterp == QVM_INTERP_CUBIC) {
        const uint32_t p = (uint32_t)(((uint64_t)frac + (1u << 21)) >> 22); // 0..1024, rounded
        return interpolate<4, 1>(v, l, pos, lo, hi, tables().cubic[p]);
    }
    const uint32_t p = (uint32_t)(((uint64_t)frac + (1u << 20)) >> 21); // 0..2048, rounded
    return interpolate<kSincTaps, 3>(v, l, pos, lo, hi, tables().sinc[p]);
}

template <int kInterp> struct Taps;
template <> struct Taps<QVM_INTERP_NONE> {
    enum { n = 1, before = 0 };
};
template <> struct Taps<QVM_INTERP_LINEAR> {
    enum { n = 2, before = 0 };
};
template <> struct Taps<QVM_INTERP_CUBIC> {
    enum { n = 4, before = 1 };
};
template <> struct Taps<QVM_INTERP_SINC> {
    enum { n = kSincTaps, before = 3 };
};

// The same value as valueAt, from the neighbours at s (the first of them).
template <int kInterp>
inline int32_t directValue(const int16_t* s, uint32_t frac, const int16_t* rows) {
    int32_t sum;
    if (kInterp == QVM_INTERP_NONE) return s[0];
    if (kInterp == QVM_INTERP_LINEAR) {
        const int32_t f = (int32_t)(frac >> 18);
        sum = ((1 << kWeightBits) - f) * s[0] + f * s[1];
    } else if (kInterp == QVM_INTERP_CUBIC) {
        const int16_t* w = rows + 4 * (size_t)(((uint64_t)frac + (1u << 21)) >> 22);
        sum = w[0] * s[0] + w[1] * s[1] + w[2] * s[2] + w[3] * s[3];
    } else {
        const int16_t* w = rows + kSincTaps * (size_t)(((uint64_t)frac + (1u << 20)) >> 21);
        sum = 0;
        // Kept a loop (not unrolled first), which compilers turn into multiply-adds of pairs.
        VT_KEEP_LOOP
        for (int k = 0; k < kSincTaps; k++) sum += (int32_t)w[k] * s[k];
    }
    return clamp16((sum + (1 << (kWeightBits - 1))) >> kWeightBits);
}

// The plain run (see QVMHQRun); without a ramp the gains stay put.
template <int kInterp, bool kStereo, bool kRamp> void plainRun(const QVMHQRun& r, int32_t* dest) {
    uint64_t p = (uint64_t)r.pos;
    int32_t cl = r.cl, cr = r.cr;
    for (int j = 0; j < r.n; j++) {
        const int32_t s =
            directValue<kInterp>(r.data + (int32_t)((int64_t)p >> 32), (uint32_t)p, r.rows);
        const int32_t yl = (s * (cl >> 16)) >> 15, yr = (s * (cr >> 16)) >> 15;
        if (kStereo) {
            addWrap(dest[2 * j], yl);
            addWrap(dest[2 * j + 1], yr);
        } else {
            addWrap(dest[j], (yl + yr) >> 1);
        }
        if (kRamp) {
            cl = (int32_t)((uint32_t)cl + (uint32_t)r.sl);
            cr = (int32_t)((uint32_t)cr + (uint32_t)r.sr);
        }
        p += (uint64_t)r.delta;
    }
}

template <int kInterp> void plainRunOf(const QVMHQRun& r, int32_t* dest) {
    const bool ramp = r.sl != 0 || r.sr != 0;
    if (r.channels == 2)
        ramp ? plainRun<kInterp, true, true>(r, dest) : plainRun<kInterp, true, false>(r, dest);
    else
        ramp ? plainRun<kInterp, false, true>(r, dest) : plainRun<kInterp, false, false>(r, dest);
}

#if VT_VEC
// The vector runs form the products of value and gain in 16-bit lanes: whole gains of
// 0..32767 only, at both ends of the run (between them the gains move in a line).
inline bool gainFits(int32_t c, int32_t s, int n) {
    const int64_t a = c, b = (int64_t)c + (int64_t)s * (n - 1);
    return a >= 0 && b >= 0 && a < ((int64_t)1 << 31) && b < ((int64_t)1 << 31);
}
#endif

// After n frames of a ramp: at its end the gains sit on their targets and a fading voice
// stops (true then).
inline bool advanceRamp(QVMVoice* v, int32_t n) {
    v->rampLeft -= n;
    if (v->rampLeft != 0) return false;
    v->curL = v->targetL * 65536;
    v->curR = v->targetR * 65536;
    if (!v->fading) return false;
    v->playing = 0;
    return true;
}

// Where a voice's position leaves its current stretch: forward, the first position at or past
// the loop's end (its turn for ping-pong) or the sample's end; backward, the last position
// before the turn at the loop's start.
inline int64_t boundOf(const QVMVoice* v, const LoopInfo& l) {
    if (!v->forward) return posOf(l.loopS) - kHalf;
    return l.looped ? posOf(l.loopE) - (l.pingPong ? kHalf : 0) : posOf(v->length);
}

enum { kPathFrames = 0, kPathRuns = 1, kPathVector = 2 };

// Mixes the frames from the voice's position on whose neighbours all lie in the window
// lo..hi of the voice's stream (frame i at base[i - origin]), which reach no loop point and
// end no ramp before the last; returns how many (0 when the position's own neighbours do
// not lie in it). Gives what the frame-by-frame path gives.
template <int kInterp, int kPath>
int directRun(QVMVoice* v, const LoopInfo& l, const int16_t* base, int32_t origin, int32_t lo,
              int32_t hi, int32_t* dest, int frames, bool stereo) {
    const int64_t pos = v->position, step = v->step;
    const int32_t first = (int32_t)(pos >> 32) - Taps<kInterp>::before;
    if (first < lo || first + Taps<kInterp>::n > hi || step <= 0) return 0;
    const int64_t bound = boundOf(v, l);
    int64_t n;
    if (v->forward) {
        const int64_t window = posOf(hi - Taps<kInterp>::n + Taps<kInterp>::before + 1);
        const int64_t limit = window < bound ? window : bound;
        n = pos >= limit ? 0 : (limit - pos + step - 1) / step;
    } else {
        const int64_t window = posOf(lo + Taps<kInterp>::before);
        const int64_t limit = window > bound ? window : bound;
        n = pos < limit ? 0 : (pos - limit) / step + 1;
    }
    if (n > frames) n = frames;
    const bool ramp = v->rampLeft > 0;
    if (ramp && n > v->rampLeft) n = v->rampLeft;
    if (n <= 0) return 0;
    const HQTables& t = tables();
    const int64_t delta = v->forward ? step : -step;
    QVMHQRun r;
    r.interpolation = kInterp;
    r.channels = stereo ? 2 : 1;
    r.data = base + (first - origin);
    r.pos = pos - posOf(first + Taps<kInterp>::before); // whole part 0: the first neighbour
    r.delta = delta;
    r.n = (int)n;
    r.rows = kInterp == QVM_INTERP_SINC ? &t.sinc[0][0] : &t.cubic[0][0];
    r.shift = kInterp == QVM_INTERP_SINC ? 21 : 22;
    r.cl = v->curL;
    r.cr = v->curR;
    r.sl = ramp ? v->stepL : 0;
    r.sr = ramp ? v->stepR : 0;
#if VT_VEC
    if (kPath == kPathVector && gainFits(r.cl, r.sl, r.n) && gainFits(r.cr, r.sr, r.n))
        qvmHQRunVector(&r, dest);
    else
#endif
        plainRunOf<kInterp>(r, dest);
    if (ramp) {
        v->curL = (int32_t)((uint32_t)v->curL + (uint32_t)v->stepL * (uint32_t)n);
        v->curR = (int32_t)((uint32_t)v->curR + (uint32_t)v->stepR * (uint32_t)n);
        if (advanceRamp(v, (int32_t)n)) {
            // Stopped at the last frame mixed, as frame by frame.
            v->position = pos + delta * (n - 1);
            return (int)n;
        }
    }
    const int64_t p = pos + delta * n;
    v->position = p;
    if ((v->forward ? p >= bound : p < bound) && !normalize(v, l)) v->playing = 0;
    return (int)n;
}

// Frames read near a loop point or the sample's ends go through a copy of the stream's frames
// there, so that each is looked up through the loop once, not once per neighbour and frame.
// The copy ends where the data can be read directly again (lo..hi as for directRun).
constexpr int kEdgeFrames = 64;

template <int kInterp, int kPath>
int edgeRun(QVMVoice* v, const LoopInfo& l, int32_t lo, int32_t hi, int32_t* dest, int frames,
            bool stereo) {
    const int64_t pos = v->position, step = v->step;
    if (step <= 0) return 0;
    const int64_t bound = boundOf(v, l), reach = (int64_t)(frames - 1) * step;
    const int32_t first = (int32_t)(pos >> 32) - Taps<kInterp>::before;
    int64_t lowIdx, highIdx; // the stream frames copied, highIdx past the last
    if (v->forward) {
        int64_t end = bound - pos <= reach ? bound - 1 : pos + reach;
        const int64_t direct = posOf(lo + Taps<kInterp>::before); // first neighbour at lo
        if (first < lo && end >= direct) end = direct - 1;
        lowIdx = first;
        highIdx = (end >> 32) - Taps<kInterp>::before + Taps<kInterp>::n;
        if (highIdx - lowIdx > kEdgeFrames) highIdx = lowIdx + kEdgeFrames;
    } else {
        int64_t end = pos - bound <= reach ? bound : pos - reach;
        const int64_t direct = posOf(hi - Taps<kInterp>::n + Taps<kInterp>::before + 1);
        if (first + Taps<kInterp>::n > hi && end < direct) end = direct; // last neighbour at hi
        lowIdx = (end >> 32) - Taps<kInterp>::before;
        highIdx = first + Taps<kInterp>::n;
        if (highIdx - lowIdx > kEdgeFrames) lowIdx = highIdx - kEdgeFrames;
    }
    int16_t copy[kEdgeFrames];
    for (int64_t i = lowIdx; i < highIdx; i++) copy[i - lowIdx] = (int16_t)tapAt(v, l, i);
    return directRun<kInterp, kPath>(v, l, copy, (int32_t)lowIdx, (int32_t)lowIdx, (int32_t)highIdx,
                                     dest, frames, stereo);
}

// Mixes frames frames of one voice into dest (stereo or mono sums); stops the voice at the
// end of its sample or, for a ghost, at the end of its fade.
template <int kInterp, int kPath>
void mixVoiceWith(QVMDevice* d, QVMVoice* v, int32_t* dest, int frames) {
    const LoopInfo l = loopOf(v);
    const bool stereo = d->outChannels == 2;
    const int64_t step = v->step;
    for (int i = 0; i < frames; i++) {
        // The window of neighbours read directly: up to the loop's end, and back to its
        // start once the loop has been passed.
        const int32_t lo = l.looped && v->wrapped ? l.loopS : 0;
        const int32_t hi = l.looped ? l.loopE : v->length;
        if (kPath != kPathFrames) {
            int32_t* at = dest + (stereo ? 2 * i : i);
            int n = directRun<kInterp, kPath>(v, l, v->data, 0, lo, hi, at, frames - i, stereo);
            if (n == 0 && v->playing)
                n = edgeRun<kInterp, kPath>(v, l, lo, hi, at, frames - i, stereo);
            if (!v->playing) return;
            if (n > 0) {
                i += n - 1;
                continue;
            }
        }
        const int32_t s = valueAt<kInterp>(v, l, lo, hi);
        const int32_t yl = (s * (v->curL >> 16)) >> 15;
        const int32_t yr = (s * (v->curR >> 16)) >> 15;
        if (stereo) {
            addWrap(dest[2 * i], yl);
            addWrap(dest[2 * i + 1], yr);
        } else {
            addWrap(dest[i], (yl + yr) >> 1);
        }
        if (v->rampLeft > 0) {
            v->curL += v->stepL;
            v->curR += v->stepR;
            if (advanceRamp(v, 1)) return;
        }
        if (v->forward) {
            v->position += step;
            if (v->position >=
                    (l.looped ? posOf(l.loopE) - (l.pingPong ? kHalf : 0) : posOf(v->length)) &&
                !normalize(v, l)) {
                v->playing = 0;
                return;
            }
        } else {
            v->position -= step;
            if (v->position < posOf(l.loopS) - kHalf && !normalize(v, l)) {
                v->playing = 0;
                return;
            }
        }
    }
}

template <int kPath> void mixVoiceHQ(QVMDevice* d, QVMVoice* v, int32_t* dest, int frames) {
    if (!v->data || v->step < 0 || v->length <= 0) {
        v->playing = 0;
        return;
    }
    if (!v->fading) {
        int32_t left, right;
        targetsOf(d, v, &left, &right);
        if (left != v->targetL || right != v->targetR) startRamp(d, v, left, right);
    }
    if (!normalize(v, loopOf(v))) {
        v->playing = 0;
        return;
    }
    switch (d->q.interpolation) {
    case QVM_INTERP_NONE:
        mixVoiceWith<QVM_INTERP_NONE, kPath>(d, v, dest, frames);
        break;
    case QVM_INTERP_LINEAR:
        mixVoiceWith<QVM_INTERP_LINEAR, kPath>(d, v, dest, frames);
        break;
    case QVM_INTERP_CUBIC:
        mixVoiceWith<QVM_INTERP_CUBIC, kPath>(d, v, dest, frames);
        break;
    default:
        mixVoiceWith<QVM_INTERP_SINC, kPath>(d, v, dest, frames);
        break;
    }
}

} // namespace

void qvmHQTablesInit(void) {
    tables();
}

namespace {

template <int kPath> void mixVoicesHQ(QVMDevice* device, int32_t* dest, int frames) {
    if (frames <= 0) return;
    for (int i = 0; i < QVM_VOICES; i++) {
        QVMVoice* g = &device->ghosts[i];
        if (g->playing) mixVoiceHQ<kPath>(device, g, dest, frames);
        QVMVoice* v = &device->voices[i];
        if (v->playing && !v->held) mixVoiceHQ<kPath>(device, v, dest, frames);
    }
}

} // namespace

void qvmMixVoicesHQFrames(QVMDevice* device, int32_t* dest, int frames) {
    mixVoicesHQ<kPathFrames>(device, dest, frames);
}

void qvmMixVoicesHQScalar(QVMDevice* device, int32_t* dest, int frames) {
    mixVoicesHQ<kPathRuns>(device, dest, frames);
}

void qvmMixVoicesHQ(QVMDevice* device, int32_t* dest, int frames) {
    mixVoicesHQ<VT_VEC ? kPathVector : kPathRuns>(device, dest, frames);
}

void qvmHQRunScalar(const QVMHQRun* run, int32_t* dest) {
    switch (run->interpolation) {
    case QVM_INTERP_NONE:
        plainRunOf<QVM_INTERP_NONE>(*run, dest);
        break;
    case QVM_INTERP_LINEAR:
        plainRunOf<QVM_INTERP_LINEAR>(*run, dest);
        break;
    case QVM_INTERP_CUBIC:
        plainRunOf<QVM_INTERP_CUBIC>(*run, dest);
        break;
    default:
        plainRunOf<QVM_INTERP_SINC>(*run, dest);
        break;
    }
}

void qvmHQFadeOut(QVMDevice* device, int voice) {
    QVMVoice* v = &device->voices[voice];
    if (!v->playing || v->held || device->rampFrames <= 0 || (v->curL == 0 && v->curR == 0)) return;
    QVMVoice* g = &device->ghosts[voice];
    *g = *v;
    g->fading = 1;
    startRamp(device, g, 0, 0);
}

void qvmHQVoiceReset(QVMVoice* v) {
    v->wrapped = 0;
    v->rampLeft = 0;
    v->curL = v->curR = 0;
    v->targetL = v->targetR = 0;
    v->stepL = v->stepR = 0;
    v->fading = 0;
}
