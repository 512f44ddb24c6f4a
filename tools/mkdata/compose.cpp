// The song "Solvenmark", composed by rules: D minor, 96 beats per minute (tempo 160,
// speed 5: 64 ticks per second, 8 rows per beat, 32 rows per 2.5-second bar), 26 bars in
// 13 patterns of 5 seconds, so every section starts where a scene of the demo starts:
//
//   bars  0- 1   0- 5 s  intro: pad swell, pluck arpeggio, first impacts
//   bars  2- 3   5-10 s  build-up: drums enter, snare roll and riser (the first half
//                        bar is played twice by a pattern loop)
//   bars  4- 7  10-20 s  groove: full drums, rolling bass, arpeggio
//   bars  8-17  20-45 s  drop: lead melody with an echo, pumping pad, chord stabs
//   bars 18-23  45-60 s  greetings outro: the melody an octave down, thinning out
//   bars 24-25  60-65 s  tail: the last chord and note ring out
//
// Channel 0 carries the kick. Instrument 0, the impact kick, makes the demo flash: it is
// played on beats, and three rows later a bare instrument number (the plain kick, silent
// by itself) takes the channel's instrument off 0, so each hit gives one flash.
#include <vector>

#include "tools/mkdata/mkdata.h"
#include "tools/mkdata/synth.h"
#include "vantel/qvxbuild.h"
#include "vantel/qvxmod.h"
#include "vantel/vterr.h"

namespace mk {

namespace {

enum { CHANNELS = 12, ROWS_PER_BAR = 32, ROWS_PER_BEAT = 8, BARS = 26 };
enum Ch {
    CH_KICK,
    CH_SNARE,
    CH_HAT,
    CH_BASS,
    CH_PAD,
    CH_LEAD = 7,
    CH_ECHO,
    CH_ARP,
    CH_FX,
    CH_CTRL
};
enum Fx {
    FX_ARP = 0,
    FX_PORTA_UP = 1,
    FX_PORTA_DOWN = 2,
    FX_TONE = 3,
    FX_VIBRATO = 4,
    FX_OFFSET = 9,
    FX_VOLSLIDE = 10,
    FX_EXT = 14
};
enum Ext { EXT_LOOP = 0x60, EXT_PAN = 0x80, EXT_CUT = 0xC0, EXT_DELAY = 0xD0 };
enum Section { INTRO, BUILD, GROOVE, DROP, OUTRO, TAIL };

// Notes: octave * 12 + pitch class, C-0 = 0.
enum { C = 0, Cs = 1, D = 2, Eb = 3, E = 4, F = 5, Fs = 6, G = 7, Ab = 8, A = 9, Bb = 10, B = 11 };
constexpr int n(int octave, int pc) {
    return octave * 12 + pc;
}
const int C4 = n(4, C);

struct Chord {
    int pad[3]; // voicing
    int bass;   // root in the bass octave
    int root;   // pitch class
    bool minor;
};
const Chord kDm = {{n(3, A), n(4, D), n(4, F)}, n(2, D), D, true};
const Chord kBb = {{n(3, Bb), n(4, D), n(4, F)}, n(1, Bb), Bb, false};
const Chord kF = {{n(3, A), n(4, C), n(4, F)}, n(2, F), F, false};
const Chord kC = {{n(3, G), n(4, C), n(4, E)}, n(2, C), C, false};
const Chord kGm = {{n(3, G), n(3, Bb), n(4, D)}, n(1, G), G, true};
const Chord kA = {{n(3, A), n(4, Cs), n(4, E)}, n(1, A), A, false};

const Chord* const kBars[BARS] = {&kDm, &kBb, &kF, &kC,  &kDm, &kBb, &kF,  &kC,  &kDm,
                                  &kBb, &kF,  &kC, &kDm, &kBb, &kF,  &kC,  &kGm, &kA,
                                  &kDm, &kBb, &kF, &kC,  &kGm, &kA,  &kDm, &kDm};

Section sectionOf(int bar) {
    if (bar < 2) return INTRO;
    if (bar < 4) return BUILD;
    if (bar < 8) return GROOVE;
    if (bar < 18) return DROP;
    if (bar < 24) return OUTRO;
    return TAIL;
}

// A pattern under construction; cells start empty (-1 everywhere).
struct Grid {
    int rows;
    std::vector<QVXNote> cells;
    explicit Grid(int r) : rows(r), cells((size_t)r * CHANNELS, QVXNote{-1, -1, -1, -1, -1}) {}
    QVXNote* at(int row, int ch) {
        return row >= 0 && row < rows ? &cells[(size_t)row * CHANNELS + ch] : nullptr;
    }
    void note(int row, int ch, int note, int inst, int vol = -1) {
        if (QVXNote* c = at(row, ch)) *c = QVXNote{note, inst, vol, c->effect, c->param};
    }
    void keyOff(int row, int ch) {
        if (QVXNote* c = at(row, ch)) c->note = QVX_NOTE_KEYOFF;
    }
    void instrument(int row, int ch, int inst) {
        if (QVXNote* c = at(row, ch)) c->instrument = inst;
    }
    void vol(int row, int ch, int v) {
        if (QVXNote* c = at(row, ch)) c->volume = v;
    }
    void fx(int row, int ch, int effect, int param) {
        if (QVXNote* c = at(row, ch)) c->effect = effect, c->param = param;
    }
};

// Where a bar's rows start inside its pattern.
struct BarPlace {
    Grid& g;
    int off; // first row of the bar in the pattern
    int bar;
    int row(int r) const { return off + r; }
};

// ---- drums -------------------------------------------------------------------------------

// Beats (0..3) whose kick is the impact kick, by bar.
unsigned impactBeats(int bar) {
    switch (sectionOf(bar)) {
    case INTRO:
        return 0x1;
    case BUILD:
        return 0x5;
    case GROOVE:
    case DROP:
        return 0xF;
    case OUTRO:
        return bar < 22 ? 0xF : 0x5;
    default:
        return 0;
    }
}

void kick(BarPlace p) {
    Section s = sectionOf(p.bar);
    unsigned impacts = impactBeats(p.bar);
    for (int beat = 0; beat < 4; beat++) {
        int r = p.row(beat * ROWS_PER_BEAT);
        if (impacts & (1u << beat)) {
            p.g.note(r, CH_KICK, C4, INS_IMPACT);
            p.g.instrument(r + 3, CH_KICK, INS_KICK); // ends the flash trigger
            continue;
        }
        bool plain = s == BUILD ? !(p.bar == 3 && beat == 3) : s == OUTRO && p.bar < 22;
        if (plain) p.g.note(r, CH_KICK, C4, INS_KICK);
    }
    // Syncopated extra kicks between the impacts.
    if (s == GROOVE && (p.bar & 1)) p.g.note(p.row(22), CH_KICK, C4, INS_KICK, 48);
    if (s == DROP) {
        p.g.note(p.row(14), CH_KICK, C4, INS_KICK, 40);
        if (p.bar % 4 != 3) p.g.note(p.row(30), CH_KICK, C4, INS_KICK, 44);
    }
    if (s == TAIL && p.bar == 24) p.g.note(p.row(0), CH_KICK, C4, INS_KICK);
}

// A snare roll over the last beat: rows 24..31 with rising volume, the fastest notes cut
// short by note cut.
void snareFill(BarPlace p) {
    const int rows[6] = {24, 26, 28, 29, 30, 31};
    for (int i = 0; i < 6; i++) {
        int r = p.row(rows[i]);
        p.g.note(r, CH_SNARE, C4 + (i >= 3 ? 2 : 0), INS_SNARE, 40 + 5 * i);
        if (i >= 3) p.g.fx(r, CH_SNARE, FX_EXT, EXT_CUT | 3);
    }
}

void snare(BarPlace p) {
    Section s = sectionOf(p.bar);
    switch (s) {
    case INTRO:
    case TAIL:
        return;
    case BUILD:
        if (p.bar == 2) {
            p.g.note(p.row(8), CH_SNARE, C4, INS_SNARE, 48);
            return;
        }
        // The roll into the groove: eighths, sixteenths, then thirty-seconds, rising.
        for (int r = 0; r < 32;) {
            int step = r < 16 ? 4 : r < 24 ? 2 : 1;
            int vol = 24 + r * 40 / 31;
            p.g.note(p.row(r), CH_SNARE, C4 + r / 6, INS_SNARE, vol);
            if (r < 8) p.g.fx(p.row(r), CH_SNARE, FX_OFFSET, 0x02); // skip the attack: softer
            if (step == 1) p.g.fx(p.row(r), CH_SNARE, FX_EXT, EXT_CUT | 3);
            r += step;
        }
        return;
    case GROOVE:
    case DROP:
        p.g.note(p.row(8), CH_SNARE, C4, INS_SNARE, 64);
        p.g.note(p.row(14), CH_SNARE, C4, INS_SNARE, 22);
        p.g.fx(p.row(14), CH_SNARE, FX_EXT, EXT_DELAY | 2); // ghost note, late
        if (p.bar % 4 == 3 || p.bar == 17) {
            snareFill(p);
            return;
        }
        p.g.note(p.row(24), CH_SNARE, C4, INS_SNARE, 64);
        p.g.note(p.row(30), CH_SNARE, C4, INS_SNARE, 20);
        p.g.fx(p.row(30), CH_SNARE, FX_OFFSET, 0x03);
        if (s == DROP) {
            p.g.note(p.row(27), CH_SNARE, C4 - 1, INS_SNARE, 12);
            p.g.fx(p.row(27), CH_SNARE, FX_EXT, EXT_DELAY | 3);
        }
        return;
    case OUTRO:
        if (p.bar < 22) {
            p.g.note(p.row(8), CH_SNARE, C4, INS_SNARE, 44);
            p.g.note(p.row(24), CH_SNARE, C4, INS_SNARE, 44);
        } else if (p.bar == 22) {
            p.g.note(p.row(24), CH_SNARE, C4, INS_SNARE, 40);
        } else {
            snareFill(p);
        }
        return;
    }
}

void hats(BarPlace p) {
    Section s = sectionOf(p.bar);
    if (s == INTRO) {
        if (p.bar == 1)
            for (int k = 0; k < 8; k++) p.g.note(p.row(4 * k), CH_HAT, C4, INS_CHAT, 8 + 3 * k);
        return;
    }
    if (s == TAIL || (s == OUTRO && p.bar >= 22)) return;
    if (s == BUILD) {
        for (int k = 0; k < 16; k++) {
            int r = 2 * k;
            if (p.bar == 3 && r >= 24) break;
            p.g.note(p.row(r), CH_HAT, C4, INS_CHAT, p.bar == 2 ? 26 + 3 * (k % 8) : 48);
        }
        if (p.bar == 3)
            for (int r = 24; r < 32; r++) {
                p.g.note(p.row(r), CH_HAT, C4 + 2, INS_CHAT, 30 + (r - 24) * 4);
                p.g.fx(p.row(r), CH_HAT, FX_EXT, EXT_CUT | 2);
            }
        return;
    }
    if (s == OUTRO) {
        for (int k = 0; k < 8; k++) {
            bool off = k & 1;
            p.g.note(p.row(4 * k), CH_HAT, C4, off ? INS_OHAT : INS_CHAT, off ? 30 : 36);
        }
        return;
    }
    // Groove and drop: sixteenths, open hats on the off-beat eighths (the next closed hat
    // chokes them), swung by delaying every second sixteenth one tick.
    bool roll = s == DROP && (p.bar % 4 == 3);
    for (int k = 0; k < 16; k++) {
        int r = 2 * k;
        if (roll && r >= 24) {
            p.g.note(p.row(r), CH_HAT, C4 + 1, INS_CHAT, 28 + (r - 24) * 3);
            p.g.note(p.row(r + 1), CH_HAT, C4 + 1, INS_CHAT, 30 + (r - 24) * 3);
            p.g.fx(p.row(r + 1), CH_HAT, FX_EXT, EXT_CUT | 2);
            continue;
        }
        bool open = k % 4 == 2;
        p.g.note(p.row(r), CH_HAT, C4, open ? INS_OHAT : INS_CHAT,
                 open ? 40 : (k % 4 == 0 ? 52 : 34));
        if (k & 1) p.g.fx(p.row(r), CH_HAT, FX_EXT, EXT_DELAY | 1);
    }
}

// ---- bass --------------------------------------------------------------------------------

void bass(BarPlace p) {
    const Chord& ch = *kBars[p.bar];
    int R = ch.bass;
    Section s = sectionOf(p.bar);
    switch (s) {
    case INTRO:
        return;
    case BUILD:
        for (int k = 0; k < 8; k++) {
            int r = 4 * k;
            if (p.bar == 3 && r >= 24) break;
            p.g.note(p.row(r), CH_BASS, R, INS_BASS, 40 + (p.bar - 2) * 8);
            p.g.keyOff(p.row(r + 2), CH_BASS);
        }
        if (p.bar == 3) {
            // A dive into the groove: an octave up, then portamento down over the last beat.
            p.g.note(p.row(24), CH_BASS, R + 12, INS_BASS, 52);
            for (int r = 25; r < 32; r++) p.g.fx(p.row(r), CH_BASS, FX_PORTA_DOWN, r == 25 ? 8 : 0);
            p.g.keyOff(p.row(31), CH_BASS);
        }
        return;
    case GROOVE:
    case DROP: {
        // Rolling sixteenths: step, interval, volume; rests end the previous note.
        struct Step {
            int step, interval, vol;
        };
        static const Step steps[] = {{0, 0, 46},  {2, 0, 36},  {3, 0, 40},   {4, 12, 42},
                                     {6, 0, 38},  {7, 0, 30},  {8, 0, 44},   {10, 12, 40},
                                     {11, 0, 32}, {12, 0, 42}, {14, 12, 40}, {15, 7, 36}};
        bool dive = p.bar == 17;
        for (const Step& st : steps) {
            int r = p.row(2 * st.step);
            if (dive && st.step >= 12) break;
            if (st.step == 14) {
                // Slide up the octave with tone portamento instead of a new attack.
                p.g.note(r, CH_BASS, R + 12, INS_BASS, st.vol);
                p.g.fx(r, CH_BASS, FX_TONE, 0x20);
                p.g.fx(r + 1, CH_BASS, FX_TONE, 0);
                continue;
            }
            p.g.note(r, CH_BASS, R + st.interval, INS_BASS, st.vol);
        }
        for (int rest : {1, 5, 9, 13})
            if (!(dive && rest == 13)) p.g.keyOff(p.row(2 * rest), CH_BASS);
        if (dive) {
            p.g.note(p.row(24), CH_BASS, R + 12, INS_BASS, 52);
            for (int r = 26; r < 32; r++) p.g.fx(p.row(r), CH_BASS, FX_PORTA_DOWN, r == 26 ? 6 : 0);
            p.g.keyOff(p.row(31), CH_BASS);
        }
        return;
    }
    case OUTRO: {
        const int rows[4] = {0, 12, 16, 28};
        const int up[4] = {0, 0, 12, 0};
        for (int i = 0; i < 4; i++) {
            if (p.bar >= 22 && i > 0) break;
            p.g.note(p.row(rows[i]), CH_BASS, R + up[i], INS_BASS, 44);
        }
        if (p.bar >= 22)
            for (int r = 8; r < 32; r++) p.g.fx(p.row(r), CH_BASS, FX_VIBRATO, r == 8 ? 0x46 : 0);
        return;
    }
    case TAIL:
        if (p.bar == 24) {
            p.g.note(p.row(0), CH_BASS, R, INS_BASS, 48);
            p.g.keyOff(p.row(24), CH_BASS);
        }
        return;
    }
}

// ---- pad ---------------------------------------------------------------------------------

void padChord(BarPlace p, int row, int vol, bool glide) {
    const Chord& ch = *kBars[p.bar];
    const Chord& prev = *kBars[p.bar > 0 ? p.bar - 1 : 0];
    for (int v = 0; v < 3; v++) {
        int c = CH_PAD + v, r = p.row(row);
        if (glide) {
            // Tone portamento glides the voices that move; the others keep sounding.
            if (ch.pad[v] == prev.pad[v]) continue;
            p.g.note(r, c, ch.pad[v], INS_PAD, vol);
            p.g.fx(r, c, FX_TONE, 0x06);
            for (int k = 1; k < 4; k++) p.g.fx(r + k, c, FX_TONE, 0);
        } else {
            p.g.note(r, c, ch.pad[v], INS_PAD, vol);
        }
    }
}

void pad(BarPlace p) {
    Section s = sectionOf(p.bar);
    switch (s) {
    case INTRO:
        // Swell from silence: a volume slide on every fourth row.
        if (p.bar == 0)
            padChord(p, 0, 0, false);
        else
            padChord(p, 0, 32, true);
        for (int r = 0; r < 32; r += 4)
            if (p.bar * 32 + r < 40)
                for (int v = 0; v < 3; v++) p.g.fx(p.row(r), CH_PAD + v, FX_VOLSLIDE, 0x10);
        return;
    case BUILD:
        padChord(p, 0, 44, false);
        if (p.bar == 3)
            for (int r = 26; r < 32; r++)
                for (int v = 0; v < 3; v++) p.g.fx(p.row(r), CH_PAD + v, FX_VOLSLIDE, 0x02);
        return;
    case GROOVE:
        padChord(p, 0, 40, p.bar & 1);
        return;
    case DROP:
        padChord(p, 0, 22, false);
        // Pumping: each beat starts low and swells, ducking under the kick.
        for (int beat = 0; beat < 4; beat++)
            for (int k = 0; k < 4; k++) {
                static const int pump[4] = {22, 34, 42, 48};
                for (int v = 0; v < 3; v++) p.g.vol(p.row(beat * 8 + 2 * k), CH_PAD + v, pump[k]);
            }
        return;
    case OUTRO:
        padChord(p, 0, 44, p.bar >= 22);
        return;
    case TAIL:
        if (p.bar == 24) {
            padChord(p, 0, 36, false);
            for (int v = 0; v < 3; v++) p.g.keyOff(p.row(32), CH_PAD + v);
        }
        return;
    }
}

// ---- lead and echo -----------------------------------------------------------------------

enum { PLAIN = 0, VIB = 1, SLIDE = 2 }; // vibrato after the attack; arrive by tone portamento
struct MelodyNote {
    int row, note, len, how;
};
using Bar = std::vector<MelodyNote>;

const Bar kMelody[4] = {
    {{0, n(4, A), 4, PLAIN},
     {4, n(5, D), 8, PLAIN},
     {12, n(5, E), 4, PLAIN},
     {16, n(5, F), 8, VIB | SLIDE},
     {24, n(5, E), 4, PLAIN},
     {28, n(5, D), 4, PLAIN}},
    {{0, n(5, D), 12, VIB},
     {12, n(5, C), 4, PLAIN},
     {16, n(4, Bb), 8, PLAIN},
     {24, n(4, A), 4, PLAIN},
     {28, n(4, Bb), 4, PLAIN}},
    {{0, n(5, C), 4, PLAIN},
     {4, n(5, F), 8, PLAIN},
     {12, n(5, G), 4, PLAIN},
     {16, n(5, A), 8, VIB | SLIDE},
     {24, n(5, G), 4, PLAIN},
     {28, n(5, F), 4, PLAIN}},
    {{0, n(5, E), 12, VIB},
     {12, n(5, D), 4, PLAIN},
     {16, n(5, C), 4, PLAIN},
     {20, n(5, D), 4, PLAIN},
     {24, n(5, E), 8, VIB}},
};
const Bar kMelodyEnd = {
    {0, n(5, E), 8, VIB}, {8, n(5, F), 8, PLAIN}, {16, n(5, G), 16, VIB | SLIDE}};
const Bar kClimb[2] = {
    {{0, n(5, D), 8, PLAIN},
     {8, n(5, G), 16, VIB | SLIDE},
     {24, n(5, F), 4, PLAIN},
     {28, n(5, G), 4, PLAIN}},
    {{0, n(5, A), 24, VIB | SLIDE}, {24, n(5, G), 4, PLAIN}, {28, n(5, E), 4, PLAIN}},
};
const Bar kOutroLong[2] = {{{0, n(4, Bb), 28, VIB}},
                           {{0, n(4, A), 16, VIB}, {16, n(5, Cs), 16, VIB}}};
const Bar kTailNote = {{0, n(5, D), 40, VIB}};

const Bar* melodyFor(int bar, int& transpose, int& vol) {
    transpose = 0;
    vol = -1;
    Section s = sectionOf(bar);
    if (s == DROP) {
        if (bar == 15) return &kMelodyEnd;
        if (bar >= 16) return &kClimb[bar - 16];
        return &kMelody[(bar - 8) % 4];
    }
    if (s == OUTRO) {
        vol = 50;
        if (bar >= 22) return &kOutroLong[bar - 22];
        transpose = -12;
        return &kMelody[bar - 18];
    }
    if (s == TAIL && bar == 24) return &kTailNote;
    return nullptr;
}

// Writes one bar of melody on a channel, delayed by some rows (the echo). Long notes get
// vibrato after their attack, slides arrive by tone portamento, and a note followed by a
// gap is released with a key-off.
void melody(BarPlace p, int ch, int delay, int volScale) {
    int transpose, vol;
    const Bar* m = melodyFor(p.bar, transpose, vol);
    if (!m) return;
    for (size_t i = 0; i < m->size(); i++) {
        const MelodyNote& mn = (*m)[i];
        int r = p.row(mn.row + delay);
        int v = vol < 0 ? 60 : vol;
        p.g.note(r, ch, mn.note + transpose, INS_LEAD, v * volScale / 100);
        if (mn.how & SLIDE) {
            p.g.fx(r, ch, FX_TONE, 0x10);
            p.g.fx(r + 1, ch, FX_TONE, 0);
        } else if (ch == CH_ECHO) {
            p.g.fx(r, ch, FX_EXT, EXT_PAN | 3); // echo sits to the left
        }
        if (mn.how & VIB)
            for (int k = 2; k < mn.len; k++) p.g.fx(r + k, ch, FX_VIBRATO, k == 2 ? 0xAC : 0);
        bool gapAfter =
            i + 1 == m->size() ? mn.row + mn.len < 32 : (*m)[i + 1].row > mn.row + mn.len;
        if (gapAfter || (p.bar == 24)) p.g.keyOff(r + mn.len, ch);
    }
}

void lead(BarPlace p) {
    melody(p, CH_LEAD, 0, 100);
    melody(p, CH_ECHO, 3, 45);
}

// ---- arpeggios ---------------------------------------------------------------------------

void arp(BarPlace p) {
    const Chord& ch = *kBars[p.bar];
    Section s = sectionOf(p.bar);
    int third = ch.minor ? 3 : 4;
    int base = n(5, ch.root);
    if (base > n(5, G)) base -= 12;
    const int shape[8] = {0, 7, 12, 12 + third, 19, 12 + third, 12, 7};
    if (s == DROP) {
        // Chord stabs on the off-beat eighths, the chord played by the arpeggio effect.
        for (int r = 4; r < 32; r += 8) {
            p.g.note(p.row(r), CH_ARP, base, INS_PLUCK, 48);
            p.g.fx(p.row(r), CH_ARP, FX_ARP, (7 << 4) | third);
            p.g.fx(p.row(r + 1), CH_ARP, FX_ARP, (7 << 4) | third);
        }
        return;
    }
    if (s == TAIL) {
        if (p.bar == 24)
            for (int k = 0; k < 4; k++)
                p.g.note(p.row(8 * k), CH_ARP, base + shape[k * 2], INS_PLUCK, 26 - 5 * k);
        return;
    }
    for (int k = 0; k < 16; k++) {
        int vol;
        if (s == INTRO)
            vol = 10 + (p.bar * 16 + k) * 30 / 31;
        else if (s == OUTRO)
            vol = 40 - (p.bar - 18) * 3;
        else
            vol = s == BUILD ? 46 : 40;
        p.g.note(p.row(2 * k), CH_ARP, base + shape[k % 8] - 12 * (s == OUTRO), INS_PLUCK, vol);
    }
}

// ---- effects channel: crash and risers ---------------------------------------------------

void fxTrack(BarPlace p) {
    if (p.bar == 0 || p.bar == 4 || p.bar == 8 || p.bar == 12 || p.bar == 16 || p.bar == 18 ||
        p.bar == 24)
        p.g.note(p.row(0), CH_FX, C4, INS_CRASH, p.bar == 8 ? 56 : 40);
    if (p.bar == 2) p.g.keyOff(p.row(0), CH_FX); // the intro's riser fades out
    if (p.bar == 1 || p.bar == 3 || p.bar == 7) {
        // Noise riser: starts quiet, rises in pitch by portamento and in volume.
        int start = p.bar == 1 ? 8 : 0;
        p.g.note(p.row(start), CH_FX, C4 - 12, INS_RISER, 6);
        for (int r = start; r < 32; r++) {
            p.g.fx(p.row(r), CH_FX, FX_PORTA_UP, r == start ? 0x03 : 0);
            if (r % 4 == 0 && r > start)
                p.g.vol(p.row(r), CH_FX, 6 + (r - start) * (p.bar == 1 ? 24 : 50) / 32);
        }
    }
}

void fillBar(Grid& g, int off, int bar) {
    BarPlace p{g, off, bar};
    kick(p);
    snare(p);
    hats(p);
    bass(p);
    pad(p);
    lead(p);
    arp(p);
    fxTrack(p);
}

} // namespace

QVXModule* composeSong() {
    QVXModule* m = qvxNewXMModule("Solvenmark", "mkdata", CHANNELS);
    if (!m) return nullptr;
    m->defSpeed = 5;
    m->defTempo = 160;
    bool ok = true;
    for (const InstrumentDef& def : makeInstruments()) ok = ok && addInstrument(m, def) == VTERR_OK;

    std::vector<Grid> patterns;
    for (int first = 0; first < BARS; first += 2) {
        if (first == 2) {
            // The build-up: the first half bar is played twice by a pattern loop (E60 on
            // row 0, so the loop start carried into later patterns is row 0), then bar 3.
            Grid whole(64), g(48);
            fillBar(whole, 0, 2);
            fillBar(whole, 32, 3);
            for (int r = 0; r < 48; r++)
                for (int c = 0; c < CHANNELS; c++) *g.at(r, c) = *whole.at(r < 16 ? r : r + 16, c);
            g.fx(0, CH_CTRL, FX_EXT, EXT_LOOP | 0);
            g.fx(15, CH_CTRL, FX_EXT, EXT_LOOP | 1);
            patterns.push_back(g);
            continue;
        }
        Grid g(64);
        fillBar(g, 0, first);
        fillBar(g, 32, first + 1);
        patterns.push_back(g);
    }
    for (size_t i = 0; i < patterns.size() && ok; i++) {
        QVXPattern* pat = qvxAddXMPattern(m, patterns[i].rows);
        if (!pat) {
            ok = false;
            break;
        }
        for (size_t k = 0; k < patterns[i].cells.size(); k++) pat->data[k] = patterns[i].cells[k];
        m->orderList[i] = (int)i;
    }
    m->nOrders = m->nPatterns;
    if (!ok) {
        qvxFreeModule(m);
        return nullptr;
    }
    return m;
}

} // namespace mk
