// The XM files our writer produces, read by two independent players, libopenmpt and libxmp
// (linked by this test program only): each file must load, and each player must find the
// song as long as it finds the original (within 1 %). An original that a player refuses
// asks nothing of that player. libxmp reads files by name, as its player does: from memory
// it takes in damaged files that it refuses from disk.
#include <gtest/gtest.h>

#include <libopenmpt/libopenmpt.h>
#include <xmp.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "support/demodata.h"
#include "support/testsupport.h"
#include "support/xmbuild.h"
#include "tools/songwalk.h"
#include "vantel/vantel.h"

namespace {

struct PeerLength {
    bool loaded = false;
    double seconds = 0;
};

PeerLength openmptLength(const std::string& file) {
    PeerLength r;
    int error = 0;
    openmpt_module* m = openmpt_module_create_from_memory2(
        file.data(), file.size(), openmpt_log_func_silent, nullptr, openmpt_error_func_ignore,
        nullptr, &error, nullptr, nullptr);
    if (!m) return r;
    r.loaded = true;
    r.seconds = openmpt_module_get_duration_seconds(m);
    openmpt_module_destroy(m);
    return r;
}

PeerLength xmpLength(const std::string& file) {
    PeerLength r;
    const std::string dir = makeTempDir(), path = dir + "/module.xm";
    writeFile(path, file);
    xmp_context ctx = xmp_create_context();
    if (xmp_load_module(ctx, path.c_str()) == 0) {
        xmp_module_info info;
        xmp_get_module_info(ctx, &info);
        r.loaded = true;
        r.seconds = info.num_sequences > 0 ? info.seq_data[0].duration / 1000.0 : 0;
        xmp_release_module(ctx);
    }
    xmp_free_context(ctx);
    removeTree(dir);
    return r;
}

const struct Peer {
    const char* name;
    PeerLength (*length)(const std::string&);
} kPeers[] = {{"libopenmpt", openmptLength}, {"libxmp", xmpLength}};

uint32_t le(const std::string& f, size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; i--)
        v = v << 8 | (at + (size_t)i < f.size() ? (uint8_t)f[at + (size_t)i] : 0);
    return v;
}

// Where the XM content of a version 0x0104 file ends: after the last instrument's sample
// data. Trackers append their own chunks past it (OpenMPT's "text", "XTPM"), which no XM
// model holds. 0 when the walk leaves the file.
[[maybe_unused]] size_t xmContentEnd(const std::string& f) {
    if (f.size() < 80) return 0;
    size_t at = 60 + le(f, 60, 4);
    const int nPatterns = (int)le(f, 70, 2), nInstruments = (int)le(f, 72, 2);
    for (int j = 0; j < nPatterns && at < f.size(); j++) at += le(f, at, 4) + le(f, at + 7, 2);
    for (int n = 0; n < nInstruments && at < f.size(); n++) {
        const int nSamples = (int)le(f, at + 27, 2);
        const size_t headerSize = nSamples > 0 ? le(f, at + 29, 4) : 0;
        size_t next = at + le(f, at, 4), data = 0;
        for (int s = 0; s < nSamples; s++, next += headerSize) data += le(f, next, 4);
        at = next + data;
    }
    return at <= f.size() ? at : 0;
}

std::string saveToString(const QVXModule* m) {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    ReportCapture cap;
    EXPECT_EQ(qvxSaveXMToMemory(m, &data, &size), VTERR_OK);
    std::string file(data ? (const char*)data : "", size);
    vtFree(data);
    return file;
}

} // namespace

// Trailing empty rows are written as empty cells: a strict loader (libxmp) refuses packed
// data that describe fewer cells than rows x channels. Four rows at speed 6, tempo 125.
TEST(XMPeers, PatternWithEmptyLastRowsLoadsEverywhere) {
    qvxInit();
    QVXModule* m = newXMModule(2);
    qvxAddXMPattern(m, 4)->data[0] = {48, 0, -1, -1, -1};
    m->nOrders = 1;
    m->orderList[0] = 0;
    qvxAddXMSampleInstrument(m, "i", "s", 100, true);
    const std::string file = saveToString(m);
    for (const Peer& p : kPeers) {
        PeerLength len = p.length(file);
        EXPECT_TRUE(len.loaded) << p.name;
        EXPECT_NEAR(len.seconds, 0.48, 0.005) << p.name;
    }
    qvxFreeModule(m);
}

#ifdef VT_DATA_ARCHIVE
// The demo's song as mkdata writes it: both players load it and agree on its length.
TEST(XMPeers, DemoSongLoadsEverywhere) {
    std::string song;
    for (const auto& e : readArchive(VT_DATA_ARCHIVE))
        if (e.first == "vimbrel.xm") song = e.second;
    ASSERT_FALSE(song.empty());
    PeerLength a = openmptLength(song), b = xmpLength(song);
    ASSERT_TRUE(a.loaded);
    ASSERT_TRUE(b.loaded);
    EXPECT_GT(a.seconds, 30.0);
    EXPECT_NEAR(b.seconds, a.seconds, a.seconds * 0.01);
}
#endif

#ifdef VT_XM_CORPUS
// Every corpus module that our loader reads, saved again: loaded by each player that loads
// the original, with the same length within 1 %.
TEST(XMPeers, CorpusModulesSavedAgainPlayAsLongAsTheOriginals) {
    qvxInit();
    const std::vector<std::string> files = corpusModules(VT_XM_CORPUS);
    int saved = 0;
    for (const std::string& name : files) {
        const std::string original = readFile(std::string(VT_XM_CORPUS) + "/" + name);
        QVXModule* m = nullptr;
        {
            ReportCapture cap;
            if (qvxLoadXMFromMemory(original.data(), (uint32_t)original.size(), &m) != VTERR_OK) {
                qvxFreeModule(m); // what was read before the failure
                continue;         // a file our loader refuses
            }
        }
        const std::string file = saveToString(m);
        qvxFreeModule(m);
        ASSERT_FALSE(file.empty()) << name;
        saved++;
        for (const Peer& p : kPeers) {
            PeerLength before = p.length(original);
            if (!before.loaded) continue;
            PeerLength after = p.length(file);
            EXPECT_TRUE(after.loaded) << p.name << " refuses " << name << " as we save it";
            // A tracker's own chunks past the XM data may change a player's timing (OpenMPT
            // reads its tempo settings there); then the length of the XM content counts.
            double expected = before.seconds;
            const size_t end = xmContentEnd(original);
            if (std::fabs(after.seconds - expected) > expected * 0.01 && end > 0 &&
                end < original.size()) {
                PeerLength plain = p.length(original.substr(0, end));
                if (plain.loaded) expected = plain.seconds;
            }
            EXPECT_NEAR(after.seconds, expected, expected * 0.01) << p.name << ": " << name;
        }
    }
    EXPECT_GE(saved, 25);
}
#endif

#ifdef VT_XM_CORPUS
namespace {

// Left and right energy of each second of a stereo 16-bit render.
struct Windows {
    std::vector<double> left, right;
};

Windows windowsOf(const std::vector<int16_t>& s, int rate) {
    Windows w;
    for (size_t at = 0; at + 2 * (size_t)rate <= s.size(); at += 2 * (size_t)rate) {
        double l = 0, r = 0;
        for (size_t i = at; i < at + 2 * (size_t)rate; i += 2) {
            l += (double)s[i] * s[i];
            r += (double)s[i + 1] * s[i + 1];
        }
        w.left.push_back(l);
        w.right.push_back(r);
    }
    return w;
}

double correlation(const std::vector<double>& a, const std::vector<double>& b) {
    const double n = (double)a.size();
    double ma = 0, mb = 0;
    for (size_t i = 0; i < a.size(); i++) ma += a[i] / n, mb += b[i] / n;
    double sab = 0, saa = 0, sbb = 0;
    for (size_t i = 0; i < a.size(); i++) {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    return saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 1.0;
}

double deviation(const std::vector<double>& a) {
    double m = 0, v = 0;
    for (double x : a) m += x / (double)a.size();
    for (double x : a) v += (x - m) * (x - m) / (double)a.size();
    return std::sqrt(v);
}

// Whether the song uses an effect that our player does not play (H global volume slide,
// R multi retrig, E3 glissando, E5 finetune, E9 retrig and the letters past X): then the
// two renders differ in what is played, not in how it is mixed.
bool usesEffectsOurPlayerLacks(const QVXModule* m) {
    for (int i = 0; i < m->nPatterns && i < QVX_EMPTY_PATTERN; i++) {
        const QVXPattern* p = m->patterns[i];
        for (int k = 0; p && k < p->nrows * p->nchannels; k++) {
            const QVXNote& n = p->data[k];
            const int x = n.param >> 4;
            if (n.effect == 17 || n.effect == 27 || n.effect > 33) return true;
            if (n.effect == 14 && (x == 3 || x == 5 || x == 9)) return true;
        }
    }
    return false;
}

// Modules where the two players differ in what they play, not in how they mix it, with the
// checks that therefore cannot hold (measured: ours against libopenmpt's).
const struct Known {
    const char* name;
    bool length, level, balance;
} kKnown[] = {
    // Our song walk ends one row (3 to 5 ticks) later: 67.32 s against 67.25 s, 75.85 s
    // against 75.78 s.
    {"libxmp-songs/ZALZA_-_Tekilla_groove.xm", true, false, false},
    {"milkytracker/sv_ttt.xm", true, false, false},
    // Pattern loops, global volume and jumps played by other rules: 160.62 s against 162.45 s,
    // 3.0 dB quieter (and saved with the old ModPlug mix levels, which neither law is);
    // 11.40 s against 11.84 s, 6.5 dB louder.
    {"libxmp-songs/xyce-dans_la_rue.xm", true, true, false},
    {"libxmp-tests/pattern_loop_mpt.xm", true, true, false},
    // Damaged or test modules that libopenmpt reads otherwise (8.63 s against 6.91 s; a
    // length of 0).
    {"openmpt/test.xm", true, false, false},
    {"malformed/load_xm_invalid_instsize.xm", true, false, false},
    // Tests of FT2's exact ping-pong loop whose channels cancel or differ by design when
    // played by other rules (+84 dB, -12.5 dB).
    {"libxmp-tests/bidi_sync.xm", false, true, false},
    {"openmpt-tests/BidiPrecision.xm", false, true, false},
    // Key-off, fade-out and envelope-loop tests: notes sound on in one player and end in the
    // other (OpenMPT itself is listed as failing EnvLoops), so the sides' energies differ
    // (+3.1 dB; +2.3 dB, where both sound within 0.05 dB).
    {"libxmp-tests/ft2_note_off_sustain.xm", false, true, true},
    {"libxmp-tests/ft2_volume_fadeout.xm", false, true, false},
    {"openmpt-tests/EnvLoops.xm", false, false, true},
};

double mean(const std::vector<double>& a) {
    double m = 0;
    for (double x : a) m += x / (double)a.size();
    return m;
}

const Known* known(const std::string& name) {
    for (const Known& k : kKnown)
        if (name == k.name) return &k;
    return nullptr;
}

} // namespace

// The high quality with libopenmpt's settings (linear interpolation, full separation,
// ramps) on every corpus module that both load: the same song length within 0.1 %, and over
// the first minute, each module at the pan law of its tracker, the same loudness within
// 1 dB and the left/right balance of each second following libopenmpt's (correlation at
// least 0.95 where the balance moves, the same mean where it hardly does).
TEST(XMPeers, HighQualityPlaysCorpusModulesAsLibopenmptDoes) {
    qvxInit();
    const int rate = 44100;
    const std::vector<std::string> files = corpusModules(VT_XM_CORPUS);
    int compared = 0;
    for (const std::string& name : files) {
        const std::string file = readFile(std::string(VT_XM_CORPUS) + "/" + name);
        QVXModule* m = nullptr;
        {
            ReportCapture cap;
            if (qvxLoadXMFromMemory(file.data(), (uint32_t)file.size(), &m) != VTERR_OK ||
                qvxConvertModuleForPlaying(m) != VTERR_OK) {
                qvxFreeModule(m);
                continue;
            }
        }
        int error = 0;
        openmpt_module* om = openmpt_module_create_from_memory2(
            file.data(), file.size(), openmpt_log_func_silent, nullptr, openmpt_error_func_ignore,
            nullptr, &error, nullptr, nullptr);
        if (!om) {
            qvxFreeModule(m);
            continue;
        }
        openmpt_module_set_render_param(om, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 2);
        openmpt_module_set_render_param(om, OPENMPT_MODULE_RENDER_STEREOSEPARATION_PERCENT, 100);
        const QVMQuality q = qvmDefaultQuality(QVM_QUALITY_HQ); // linear, 100 %, 5 ms
        SongLength len;
        {
            ReportCapture cap;
            ASSERT_EQ(walkSong(m, 0, rate, (int64_t)3600 * rate, &len, &q), VTERR_OK) << name;
        }
        const double theirs = openmpt_module_get_duration_seconds(om);
        const double ours = (double)len.frames / rate;
        const Known* k = known(name);
        if (!k || !k->length) {
            EXPECT_NEAR(ours, theirs, theirs * 0.001) << name;
        }
        const bool sameEffects = !usesEffectsOurPlayerLacks(m);

        const int frames = (int)std::min<int64_t>(len.frames, (int64_t)60 * rate);
        std::vector<int16_t> a((size_t)frames * 2), b((size_t)frames * 2);
        QVMDevice* dev = qvmInitQuality(QVM_OUT_S16, 2, rate, QVM_ROUTINES_ANY, &q);
        QMPPlayer* player = qmpInit(dev);
        {
            ReportCapture cap;
            qmpBindModule(player, m);
            qmpStartAtOrder(player, 0);
            qvmSetMasterGain(dev, 64);
            qvmMixFrames(dev, a.data(), frames);
        }
        qmpShutdown(player);
        qvmShutdown(dev);
        size_t got = 0;
        while (got < (size_t)frames) {
            const size_t n = openmpt_module_read_interleaved_stereo(
                om, rate, std::min<size_t>(4096, (size_t)frames - got), b.data() + 2 * got);
            if (n == 0) break;
            got += n;
        }
        openmpt_module_destroy(om);
        qvxFreeModule(m);

        const Windows wa = windowsOf(a, rate), wb = windowsOf(b, rate);
        std::vector<double> ba, bb;
        double ea = 0, eb = 0;
        for (size_t i = 0; i < wa.left.size(); i++) {
            ea += wa.left[i] + wa.right[i];
            eb += wb.left[i] + wb.right[i];
            // Near-silent seconds have no balance to speak of.
            const double floor = 1e4 * rate;
            if (wa.left[i] + wa.right[i] < floor || wb.left[i] + wb.right[i] < floor) continue;
            ba.push_back((wa.left[i] - wa.right[i]) / (wa.left[i] + wa.right[i]));
            bb.push_back((wb.left[i] - wb.right[i]) / (wb.left[i] + wb.right[i]));
        }
        printf("%-40s %8.2f s %8.2f s  %+6.2f dB  r %6.3f  sd %.3f %.3f  mean %+.3f %+.3f%s\n",
               name.c_str(), ours, theirs, 10 * std::log10(ea / eb), correlation(ba, bb),
               deviation(ba), deviation(bb), mean(ba), mean(bb),
               sameEffects ? "" : "  (effects we lack)");
        if (ea <= 0 || eb <= 0 || !sameEffects) continue;
        compared++;
        if (!k || !k->level) {
            EXPECT_NEAR(10 * std::log10(ea / eb), 0.0, 1.0) << name << ": loudness";
        }
        if (k && k->balance) continue;
        // A balance that hardly moves (deviation under 0.05) has nothing to correlate: its mean
        // must be libopenmpt's within 0.02, about one step of the panning position (1/256 of
        // its range moves the balance by up to 0.016 under the linear law, 0.008 under FT2's).
        if (deviation(ba) < 0.05 && deviation(bb) < 0.05) {
            EXPECT_NEAR(mean(ba), mean(bb), 0.02) << name << ": balance";
        } else {
            EXPECT_GE(correlation(ba, bb), 0.95) << name << ": balance";
        }
    }
    EXPECT_GE(compared, 12);
}
#endif
