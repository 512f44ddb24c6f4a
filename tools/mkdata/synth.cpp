// The instruments of the song, synthesised: drums from swept sines and filtered noise,
// pitched instruments from band-limited partial sums whose loops hold whole cycles. Each
// instrument comes with its sample format (8 or 16 bits), loop kind, tuning and envelopes
// in file form. Pitched samples hold 64 or 128 frames per cycle at C-4; the relative note
// and finetune make the player step through them at the right rate.
#include "tools/mkdata/synth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "vantel/qloadxm.h"
#include "vantel/qvxbuild.h"
#include "vantel/vterr.h"

namespace mk {

static const double kTau = 6.283185307179586;

// Relative note and finetune that make note 48 play the sample at the given rate.
static void tuneFor(double rate, int& relNote, int& finetune) {
    double semis = 12.0 * std::log2(rate / 8363.0);
    relNote = (int)std::lround(semis);
    finetune = std::clamp((int)std::lround((semis - relNote) * 128.0), -128, 127);
}

// One-pole filters and a state-variable band-pass, enough for drums.
struct OnePole {
    double a, y = 0;
    OnePole(double cutoff, double rate) : a(1.0 - std::exp(-kTau * cutoff / rate)) {}
    double low(double x) { return y += a * (x - y); }
    double high(double x) { return x - low(x); }
};

struct BandPass {
    double f, q, low = 0, band = 0;
    BandPass(double centre, double damping, double rate)
        : f(2.0 * std::sin(kTau * centre / (2.0 * rate))), q(damping) {}
    double run(double x) {
        low += f * band;
        double high = x - low - q * band;
        band += f * high;
        return band;
    }
};

static double noise(Rng& rng) {
    return rng.unit() * 2.0 - 1.0;
}

static void normalise(std::vector<float>& w, float peak) {
    float m = 0;
    for (float v : w) m = std::max(m, std::fabs(v));
    if (m > 0)
        for (float& v : w) v *= peak / m;
}

// A short fade at the end so that a one-shot sample stops without a click.
static void fadeTail(std::vector<float>& w, int frames) {
    int n = (int)w.size();
    for (int i = std::max(0, n - frames); i < n; i++) w[i] *= (float)(n - 1 - i) / (float)frames;
}

static const double kDrumRate = 22050, kHatRate = 44100;

static InstrumentDef drum(const char* name, std::vector<float> w, double rate, bool is16,
                          int volume) {
    InstrumentDef s;
    s.name = name;
    s.wave = std::move(w);
    s.is16 = is16;
    s.volume = volume;
    tuneFor(rate, s.relNote, s.finetune);
    return s;
}

// A kick: a sine swept down from about 160 Hz, with a click; the impact variant adds a
// bright burst of noise and a longer sub tail.
static std::vector<float> kickWave(bool impact, Rng& rng) {
    int n = (int)(kDrumRate * (impact ? 0.6 : 0.42));
    std::vector<float> w(n);
    double ph = 0;
    BandPass burst(3200, 0.9, kDrumRate);
    for (int i = 0; i < n; i++) {
        double t = i / kDrumRate;
        double f = 44 + 118 * std::exp(-t / 0.032) + (impact ? 40 * std::exp(-t / 0.008) : 0);
        ph += kTau * f / kDrumRate;
        double amp = t < 0.03 ? 1.0 : std::exp(-(t - 0.03) / (impact ? 0.24 : 0.2));
        double body = std::tanh(3.0 * std::sin(ph) * amp) * std::min(1.0, amp * 1.6);
        double click = noise(rng) * std::exp(-t / 0.0015) * 0.35;
        double v = body * 0.9 + click;
        if (impact) v += 1.4 * burst.run(noise(rng)) * std::exp(-t / 0.07);
        w[i] = (float)v;
    }
    fadeTail(w, 200);
    normalise(w, 0.97f);
    return w;
}

static std::vector<float> snareWave(Rng& rng) {
    int n = (int)(kDrumRate * 0.34);
    std::vector<float> w(n);
    BandPass body(2600, 0.8, kDrumRate);
    OnePole air(5200, kDrumRate);
    for (int i = 0; i < n; i++) {
        double t = i / kDrumRate;
        double tone = 0.55 * std::sin(kTau * 188 * t) * std::exp(-t / 0.045) +
                      0.3 * std::sin(kTau * 331 * t) * std::exp(-t / 0.028);
        double x = noise(rng);
        double rattle =
            1.2 * body.run(x) * std::exp(-t / 0.11) + 0.35 * air.high(x) * std::exp(-t / 0.06);
        w[i] = (float)std::tanh(2.2 * (tone + rattle));
    }
    fadeTail(w, 300);
    normalise(w, 0.97f);
    return w;
}

// Hats and the crash: six detuned square oscillators (a metallic chord) and noise, high-passed.
static std::vector<float> metalWave(double seconds, double decay, double noiseMix, double cut,
                                    Rng& rng) {
    int n = (int)(kHatRate * seconds);
    std::vector<float> w(n);
    const double freqs[6] = {349.2, 517.5, 628.3, 888.6, 918.0, 1360.0};
    double ph[6] = {0, 0.13, 0.41, 0.27, 0.77, 0.55};
    OnePole hp1(cut, kHatRate), hp2(cut, kHatRate);
    for (int i = 0; i < n; i++) {
        double t = i / kHatRate;
        double metal = 0;
        for (int k = 0; k < 6; k++) {
            ph[k] += freqs[k] / kHatRate;
            metal += ph[k] - std::floor(ph[k]) < 0.5 ? 1.0 : -1.0;
        }
        double x = metal / 6.0 * (1 - noiseMix) + noise(rng) * noiseMix;
        double env = std::exp(-t / decay) * std::min(1.0, t / 0.0008);
        w[i] = (float)(hp2.high(hp1.high(x)) * env);
    }
    fadeTail(w, 400);
    normalise(w, 0.95f);
    return w;
}

// A loop of soft noise for the riser: the end is cross-faded into the start.
static std::vector<float> riserWave(Rng& rng) {
    int n = (int)(kDrumRate * 0.5), fade = 2000;
    std::vector<float> raw(n + fade);
    OnePole lp(6000, kDrumRate);
    for (float& v : raw) v = (float)lp.low(noise(rng));
    std::vector<float> w(raw.begin(), raw.begin() + n);
    for (int i = 0; i < fade; i++) {
        float k = (float)i / fade;
        w[i] = w[i] * k + raw[n + i] * (1 - k);
    }
    normalise(w, 0.9f);
    return w;
}

// Band-limited sum of partials: amp(k) for k = 1..count at phase 2 pi k x (+ offset).
template <class Amp> static double partials(double x, int count, Amp amp) {
    double s = 0;
    for (int k = 1; k <= count; k++) s += amp(k) * std::sin(kTau * k * x);
    return s;
}

// The bass: a saw with a strong fundamental whose brightness falls over the first cycles;
// the last four cycles are identical and form the forward loop.
static InstrumentDef bass() {
    const int per = 128, attack = 24, loopCycles = 4;
    InstrumentDef s;
    s.name = "Bass";
    s.wave.resize((size_t)per * (attack + loopCycles));
    for (int c = 0; c < attack + loopCycles; c++) {
        double bright = 5.0 + 22.0 * std::exp(-std::min(c, attack) / 5.0);
        for (int i = 0; i < per; i++) {
            double x = (double)i / per;
            double v = partials(x, 40, [&](int k) {
                double roll = 1.0 / (1.0 + std::pow(k / bright, 3.0));
                return (k == 1 ? 1.6 : 1.0) / k * roll;
            });
            s.wave[(size_t)c * per + i] = (float)v;
        }
    }
    normalise(s.wave, 0.95f);
    s.is16 = true;
    s.loopStart = per * attack;
    s.loopEnd = per * (attack + loopCycles);
    s.volume = 56;
    tuneFor(per * 261.6255653, s.relNote, s.finetune);
    // Short hold, then a lower sustain; released notes fade in a quarter of a second.
    s.vol = {QVX_ENV_ENABLED | QVX_ENV_SUSTAIN, {{0, 64}, {6, 58}, {24, 52}, {40, 48}}, 2, 0, 0};
    s.fadeOut = 4096;
    return s;
}

// The pad: five detuned saws, soft above the tenth partial. The beating never repeats
// exactly, so the loop runs back and forth (ping-pong) over most of the sample.
static InstrumentDef pad() {
    const int per = 64;
    const double rate = per * 261.6255653, seconds = 1.6;
    const double detune[5] = {-0.19, -0.07, 0.0, 0.08, 0.17}; // semitones
    const double phase[5] = {0.0, 0.31, 0.62, 0.13, 0.87};
    InstrumentDef s;
    s.name = "Pad";
    int n = (int)(rate * seconds);
    s.wave.resize(n);
    for (int v = 0; v < 5; v++) {
        double f = std::pow(2.0, detune[v] / 12.0) / per; // cycles per frame
        for (int i = 0; i < n; i++) {
            double x = f * i + phase[v];
            s.wave[i] += (float)partials(
                x, 24, [](int k) { return 1.0 / k / (1.0 + (k / 9.0) * (k / 9.0)); });
        }
    }
    normalise(s.wave, 0.95f);
    s.is16 = true;
    s.loopStart = (int)(rate * 0.3);
    s.loopEnd = n;
    s.pingPong = true;
    s.volume = 40;
    tuneFor(rate, s.relNote, s.finetune);
    // Slow swell to a sustain, long release; the panning drifts in a loop.
    s.vol = {QVX_ENV_ENABLED | QVX_ENV_SUSTAIN, {{0, 0}, {40, 64}, {90, 50}}, 2, 0, 0};
    s.pan = {QVX_ENV_ENABLED | QVX_ENV_LOOP, {{0, 32}, {70, 20}, {140, 44}, {210, 32}}, 0, 0, 3};
    s.fadeOut = 720;
    return s;
}

// The lead: a band-limited pulse whose width swings once per 32 cycles (the forward loop),
// with a quiet octave on top.
static InstrumentDef lead() {
    const int per = 64, cycles = 32;
    InstrumentDef s;
    s.name = "Lead";
    s.wave.resize((size_t)per * cycles);
    for (int c = 0; c < cycles; c++) {
        double width = 0.5 + 0.32 * std::sin(kTau * c / cycles);
        for (int i = 0; i < per; i++) {
            double x = (double)i / per;
            double pulse = 0;
            for (int k = 1; k <= 22; k++) {
                double soft = 1.0 / (1.0 + (k / 12.0) * (k / 12.0));
                pulse += soft * (std::sin(kTau * k * x) - std::sin(kTau * k * (x - width))) / k;
            }
            double octave = 0.25 * partials(2 * x, 10, [](int k) { return 1.0 / k; });
            s.wave[(size_t)c * per + i] = (float)(pulse + octave);
        }
    }
    normalise(s.wave, 0.95f);
    s.is16 = false;
    s.loopStart = 0;
    s.loopEnd = per * cycles;
    s.volume = 56;
    tuneFor(per * 261.6255653, s.relNote, s.finetune);
    s.vol = {QVX_ENV_ENABLED | QVX_ENV_SUSTAIN, {{0, 0}, {2, 64}, {14, 50}}, 2, 0, 0};
    s.fadeOut = 1400;
    return s;
}

// The pluck of the arpeggios: bright at the start, duller later; the envelope decays with
// no sustain, and the panning swings across once and settles.
static InstrumentDef pluck() {
    const int per = 64, attack = 40, loopCycles = 8;
    InstrumentDef s;
    s.name = "Pluck";
    s.wave.resize((size_t)per * (attack + loopCycles));
    for (int c = 0; c < attack + loopCycles; c++) {
        double bright = 3.0 + 24.0 * std::exp(-std::min(c, attack) / 9.0);
        for (int i = 0; i < per; i++) {
            double x = (double)i / per;
            double v = partials(x, 28, [&](int k) {
                double square = (k & 1) ? 1.0 : 0.35;
                return square / k / (1.0 + std::pow(k / bright, 2.0));
            });
            s.wave[(size_t)c * per + i] = (float)v;
        }
    }
    normalise(s.wave, 0.95f);
    s.is16 = false;
    s.loopStart = per * attack;
    s.loopEnd = per * (attack + loopCycles);
    s.volume = 44;
    tuneFor(per * 261.6255653, s.relNote, s.finetune);
    s.vol = {QVX_ENV_ENABLED, {{0, 64}, {5, 44}, {22, 16}, {60, 0}}, 0, 0, 0};
    s.pan = {QVX_ENV_ENABLED | QVX_ENV_SUSTAIN, {{0, 14}, {8, 50}, {16, 32}}, 2, 0, 0};
    s.fadeOut = 1200;
    return s;
}

static void setEnvelope(QVXEnvelope* env, const EnvDef& e) {
    QVXEnvPoint pts[12] = {};
    int count = std::min((int)e.points.size(), 12);
    for (int i = 0; i < count; i++) pts[i] = e.points[i];
    qvxEnvelopeFromXM(env, e.type, pts, count, e.sustain, e.loopS, e.loopE);
}

int addInstrument(QVXModule* m, const InstrumentDef& def) {
    if (m->nSamples >= QVX_MAX_SAMPLES || m->nExtInstruments >= QVX_MAX_EXTINSTRUMENTS)
        return VTERR_INVALID_ARGS;
    int n = (int)def.wave.size();
    QVXSample* smp = qvxAddXMSampleInstrument(m, def.name, def.name, n, def.is16);
    if (!smp) return VTERR_MALLOC;
    smp->volume = def.volume;
    smp->panning = def.panning;
    smp->relNote = def.relNote;
    smp->finetune = def.finetune;
    if (def.loopEnd > def.loopStart) {
        smp->flags |= QVX_SAMPLE_LOOP | (def.pingPong ? QVX_SAMPLE_PINGPONG : 0);
        smp->loopS = def.loopStart;
        smp->loopE = def.loopEnd;
    }
    if (def.is16) {
        int16_t* d = (int16_t*)smp->data;
        for (int i = 0; i < n; i++)
            d[i] = (int16_t)std::clamp((long)std::lround(def.wave[i] * 32767.0f), -32767L, 32767L);
    } else {
        uint8_t* d = (uint8_t*)smp->data;
        for (int i = 0; i < n; i++)
            d[i] =
                (uint8_t)(128 + std::clamp((long)std::lround(def.wave[i] * 127.0f), -127L, 127L));
    }
    QVXExtInstrument* inst = m->extInstruments[m->nExtInstruments - 1];
    setEnvelope(&inst->volumeEnv, def.vol);
    setEnvelope(&inst->panningEnv, def.pan);
    inst->fadeOut = def.fadeOut;
    return VTERR_OK;
}

std::vector<InstrumentDef> makeInstruments() {
    Rng rng(71);
    std::vector<InstrumentDef> list;
    list.push_back(drum("Impact kick", kickWave(true, rng), kDrumRate, true, 64));
    list.push_back(drum("Kick", kickWave(false, rng), kDrumRate, true, 64));
    list.push_back(drum("Snare", snareWave(rng), kDrumRate, true, 60));
    list.push_back(drum("Closed hat", metalWave(0.12, 0.03, 0.55, 6500, rng), kHatRate, false, 44));
    list.push_back(drum("Open hat", metalWave(0.7, 0.25, 0.55, 6000, rng), kHatRate, false, 40));
    list.push_back(drum("Crash", metalWave(2.2, 0.9, 0.8, 3500, rng), kHatRate, false, 56));
    list.push_back(bass());
    list.push_back(pad());
    list.push_back(lead());
    list.push_back(pluck());
    InstrumentDef riser = drum("Riser", riserWave(rng), kDrumRate, false, 40);
    riser.loopStart = 0;
    riser.loopEnd = (int)riser.wave.size();
    riser.vol = {QVX_ENV_ENABLED | QVX_ENV_SUSTAIN, {{0, 0}, {100, 64}, {104, 64}}, 2, 0, 0};
    riser.fadeOut = 6000;
    list.push_back(std::move(riser));
    return list;
}

} // namespace mk
