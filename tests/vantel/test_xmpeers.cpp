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
