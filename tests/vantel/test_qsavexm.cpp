// XM writer: the bytes it writes, save + load giving back an equal model, and the modules it
// refuses because no XM file can express them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>

#include "support/qvxequal.h"
#include "support/testsupport.h"
#include "support/xmbuild.h"
#include "vantel/vantel.h"

namespace {

// Prefix carried by each report of the XM writer; the expected report lists are built as this plus
// the message text.
const std::string kSave = "[vantel/qsavexm]";

// Cells are stored row-major, so row 2, channel 1 of a 2-channel pattern lands at index 2 * 2 + 1
// = 5.
void setCell(QVXPattern* p, int row, int channel, QVXNote cell) {
    p->data[row * p->nchannels + channel] = cell;
}

// Two channels; pattern 0 of 4 rows with a few cells, pattern 1 without data; orders 0, the
// empty pattern, 0; instrument 0 with an 8-bit and a 16-bit sample, instrument 1 absent.
QVXModule* smallModule() {
    QVXModule* m = newXMModule(2);
    m->nPatterns = 2;
    // Slot 1 stays null. Order 1 names it through QVX_EMPTY_PATTERN, and the file stores that slot
    // as 64 rows without data.
    QVXPattern* p = m->patterns[0] = qvxAllocatePattern(4, 2);
    // All five fields are set, so the cell is written as five plain bytes, 31 01 50 0C 20, with no
    // flag byte. The note, instrument and volume go out as 48 + 1, 0 + 1 and 64 + 16.
    setCell(p, 0, 0, {48, 0, 64, 12, 32});
    setCell(p, 1, 1, {QVX_NOTE_KEYOFF, -1, -1, -1, -1});
    // Effect 0 with parameter 5 packs as 94 1A 05. The effect byte is left out and volume 10
    // becomes 0x1A.
    setCell(p, 2, 0, {-1, -1, 10, 0, 5});
    m->nOrders = 3;
    m->orderList[0] = 0;
    m->orderList[1] = QVX_EMPTY_PATTERN;
    m->orderList[2] = 0;
    m->nExtInstruments = 2;
    QVXExtInstrument* in = m->extInstruments[0] = qvxNewXMInstrument("lead", 2);
    // Notes 0 - 47 play slot 0 and notes 48 - 95 play slot 1, so the map is written as 48 bytes 00
    // followed by 48 bytes 01.
    for (int j = 0; j < 48; j++) in->sNumForNotes[j] = 0;
    for (int j = 48; j < 96; j++) in->sNumForNotes[j] = 1;
    in->fadeOut = 300;
    QVXEnvPoint pts[12] = {{0, 64}, {10, 32}, {20, 0}};
    qvxEnvelopeFromXM(&in->volumeEnv, 3, pts, 3, 1, 0, 0);
    m->nSamples = 2;
    QVXSample* s8 = m->samples[0] = qvxNewXMSample("narrow", 5, false);
    // The file bytes show that 8-bit data are held unsigned around 128: 128 is written as 0 and
    // 255 as 127 before delta coding.
    const uint8_t narrow[5] = {128, 129, 127, 0, 255};
    memcpy(s8->data, narrow, 5);
    s8->flags = QVX_SAMPLE_LOOP;
    // With loopE 4, the header gets loop start 1 and loop length 4 - 1 = 3.
    s8->loopS = 1;
    s8->loopE = 4;
    s8->finetune = -16;
    s8->relNote = 12;
    QVXSample* s16 = m->samples[1] = qvxNewXMSample("wide", 5, true);
    // The extremes make the 16-bit deltas wrap. -32768 after 502 is written as 0x7E0A, and 32767
    // after -32768 is written as 0xFFFF.
    const int16_t wide[5] = {1000, 500, 502, -32768, 32767};
    memcpy(s16->data, wide, sizeof(wide));
    return m;
}

// One channel count, one pattern of one empty row, order 0 and, when asked, instrument 0
// with one 8-bit sample of two values in slot 0: the smallest module that loads without
// warnings. Its pattern's packed data start at byte 345, its instrument at 346.
QVXModule* songModule(int nChannels, bool withInstrument = true) {
    QVXModule* m = newXMModule(nChannels);
    m->nPatterns = 1;
    m->patterns[0] = qvxAllocatePattern(1, nChannels);
    m->nOrders = 1;
    m->orderList[0] = 0;
    // Without withInstrument, slot 0 stays null inside a count of 1, so the writer emits the
    // 29-byte header of an absent instrument and the file ends there.
    m->nExtInstruments = 1;
    if (withInstrument) {
        QVXExtInstrument* in = m->extInstruments[0] = qvxNewXMInstrument("i", 1);
        for (int j = 0; j < 96; j++) in->sNumForNotes[j] = 0;
        m->nSamples = 1;
        // The pattern has 1 row of 1 channel, so its single empty cell is one byte at 345 and the
        // instrument follows at 346.
        m->samples[0] = qvxNewXMSample("s", 2, false);
    }
    return m;
}

// Frees the old pattern's data and record before putting p in; slot j may be null.
void replacePattern(QVXModule* m, int j, QVXPattern* p) {
    if (m->patterns[j]) {
        vtFree(m->patterns[j]->data);
        vtFree(m->patterns[j]);
    }
    m->patterns[j] = p;
}

// Unlike replacePattern, this reads slot i without a check, so a sample must be there, as
// songModule(n, true) provides.
void replaceSample(QVXModule* m, int i, QVXSample* s) {
    vtFree(m->samples[i]->desc);
    vtFree(m->samples[i]->data);
    vtFree(m->samples[i]);
    m->samples[i] = s;
}

// Result of one in-memory save: the return code, the bytes, and every report raised during the
// call.
struct Saved {
    int rc = -1;
    std::string file;
    std::vector<std::string> reports;
};

Saved save(const QVXModule* m) {
    Saved s;
    ReportCapture cap;
    uint8_t* data = nullptr;
    uint32_t size = 0;
    s.rc = qvxSaveXMToMemory(m, &data, &size);
    // On a refusal data stays null, so file stays empty; the refusal tests check exactly that.
    if (data) s.file.assign((const char*)data, size);
    vtFree(data);
    // The reports are copied out while cap still exists, since it collects only during its own
    // lifetime.
    s.reports = cap.reports;
    return s;
}

// Loads the bytes; the caller frees the module.
QVXModule* reload(const std::string& file, std::vector<std::string>* reports = nullptr) {
    ReportCapture cap;
    QVXModule* m = nullptr;
    // When reports is given, loader warnings are handed back for the caller to count; otherwise
    // any warning fails the test.
    int rc = qvxLoadXMFromMemory(file.data(), (uint32_t)file.size(), &m);
    EXPECT_EQ(rc, VTERR_OK) << ::testing::PrintToString(cap.reports);
    if (reports)
        *reports = cap.reports;
    else
        EXPECT_TRUE(cap.reports.empty()) << ::testing::PrintToString(cap.reports);
    return m;
}

// Saves and loads again; the model must come back equal.
void expectRoundTrip(const QVXModule* m, std::vector<std::string>* reports = nullptr) {
    Saved s = save(m);
    ASSERT_EQ(s.rc, VTERR_OK) << ::testing::PrintToString(s.reports);
    EXPECT_TRUE(s.reports.empty());
    QVXModule* back = reload(s.file, reports);
    // qvxModuleDiff returns an empty string when both models match; anything else is printed by
    // the failed expectation.
    EXPECT_EQ(qvxModuleDiff(m, back), "");
    qvxFreeModule(back);
}

// Writes bytes as "XX XX". n bytes give 3n - 1 characters, which is why the tests recover a byte
// count as (length + 1) / 3.
std::string hex(const std::string& b) {
    std::string s;
    char x[4];
    for (unsigned char c : b) {
        // x holds two hex digits, a space and the terminator.
        snprintf(x, sizeof(x), "%02X ", c);
        s += x;
    }
    // Drops the trailing space, so an empty input gives an empty string.
    if (!s.empty()) s.pop_back();
    return s;
}

} // namespace

TEST(XMWriter, FileLayout) {
    QVXModule* m = smallModule();
    Saved s = save(m);
    ASSERT_EQ(s.rc, VTERR_OK);
    const std::string& f = s.file;
    EXPECT_EQ(f.substr(0, 17), "Extended Module: ");
    // The names are padded with NUL bytes to 20. Byte 37 is the 0x1A marker, and the tracker name
    // fills 38 - 57.
    EXPECT_EQ(f.substr(17, 20), std::string("in memory") + std::string(11, '\0'));
    EXPECT_EQ(f[37], '\x1a');
    EXPECT_EQ(f.substr(38, 20), std::string("vantel tests") + std::string(8, '\0'));
    // Version, header size, song length, restart, channels, patterns, instruments, flags,
    // speed, tempo.
    EXPECT_EQ(hex(f.substr(58, 22)),
              "04 01 14 01 00 00 03 00 00 00 02 00 02 00 02 00 01 00 06 00 7D 00");
    // The empty pattern is written as the pattern slot without data.
    EXPECT_EQ(hex(f.substr(80, 4)), "00 01 00 00");
    // Starts at the fourth order byte: every entry past the song length of 3, up to the end of the
    // 256-byte table at 335, is zero.
    EXPECT_EQ(f.substr(83, 253), std::string(253, '\0'));
    // Pattern 0: header, then all 8 cells, the empty ones as 0x80.
    std::string packed = "31 01 50 0C 20 80 80 81 61 94 1A 05 80 80 80";
    // The header size at 60 is 0x114 = 276, so the first pattern header starts at 60 + 276 = 336.
    // 4 rows of 2 channels pack into 0x0F = 15 bytes.
    EXPECT_EQ(hex(f.substr(336, 9)), "09 00 00 00 00 04 00 0F 00");
    // Row by row: row 0 channel 0 takes five bytes, each empty cell is 80, the key-off is 81 61,
    // and the row-2 cell is 94 1A 05.
    EXPECT_EQ(hex(f.substr(345, 15)), packed);
    // The slot without data is stored as 64 rows (0x40) with a packed size of 0.
    EXPECT_EQ(hex(f.substr(360, 9)), "09 00 00 00 00 40 00 00 00");
    // Instrument 0: header of 263 bytes, two sample headers, the data.
    size_t in = 369;
    // Header size 0x107 = 263. The instrument starts at 345 + 15 packed bytes + the 9-byte header
    // of the empty pattern = 369.
    EXPECT_EQ(hex(f.substr(in, 4)), "07 01 00 00");
    EXPECT_EQ(f.substr(in + 4, 4), "lead");
    // Instrument type 0, 2 samples, and a sample header size of 0x28 = 40.
    EXPECT_EQ(hex(f.substr(in + 26, 7)), "00 02 00 28 00 00 00");
    EXPECT_EQ(f.substr(in + 33, 96), std::string(48, '\0') + std::string(48, '\1'));
    // Volume envelope points in file form, then the counts and types.
    EXPECT_EQ(hex(f.substr(in + 129, 12)), "00 00 40 00 0A 00 20 00 14 00 00 00");
    // 3 volume points, 0 pan points, volume sustain point 1, volume type 3, then the fade-out 300
    // as 2C 01.
    EXPECT_EQ(hex(f.substr(in + 225, 18)), "03 00 01 00 00 00 00 00 03 00 00 00 00 00 2C 01 00 00");
    // At sh = 632, data follow the two 40-byte sample headers at sh + 80. The 8-bit values minus
    // 128 are 0, 1, -1, -128, 127, and their deltas are 00 01 FE 81 FF.
    size_t sh = in + 263;
    // Length 5, loop start 1, loop length 3, volume 0x40, finetune -16 as F0, type 1, panning
    // 0x80, relative note 12.
    EXPECT_EQ(hex(f.substr(sh, 18)), "05 00 00 00 01 00 00 00 03 00 00 00 40 F0 01 80 0C 00");
    EXPECT_EQ(f.substr(sh + 18, 6), "narrow");
    // A 16-bit sample's length counts bytes: 5 values give 0x0A. Type 0x10 marks 16 bits.
    EXPECT_EQ(hex(f.substr(sh + 40, 18)), "0A 00 00 00 00 00 00 00 00 00 00 00 40 00 10 80 00 00");
    // Delta-coded data: 8-bit signed in the file, 16-bit little-endian.
    EXPECT_EQ(hex(f.substr(sh + 80, 15)), "00 01 FE 81 FF E8 03 0C FE 02 00 0A 7E FF FF");
    // Instrument 1 has no samples: a 29-byte header ends the file.
    EXPECT_EQ(hex(f.substr(sh + 95, 4)), "1D 00 00 00");
    // The 4-byte size 0x1D = 29 plus these 25 zero bytes form the absent instrument, which ends
    // the file.
    EXPECT_EQ(f.substr(sh + 99), std::string(25, '\0'));
    expectRoundTrip(m);
    qvxFreeModule(m);
}

TEST(XMWriter, PacksCells) {
    // The first packed byte of a cell is 0x80 plus bits 1, 2, 4, 8 and 0x10 for note, instrument,
    // volume, effect and parameter. Effect 0 is dropped when a parameter is set, and parameter 0
    // is dropped when an effect is set, as the 97 and 8F cases show.
    static const struct {
        QVXNote cell;
        const char* packed;
    } cases[] = {
        {{48, 1, 64, 12, 32}, "31 02 50 0C 20"},
        {{-1, -1, -1, -1, -1}, "80"},
        {{QVX_NOTE_KEYOFF, -1, -1, -1, -1}, "81 61"},
        {{0, -1, -1, -1, -1}, "81 01"},
        {{95, -1, -1, -1, -1}, "81 60"},
        {{-1, 0, -1, -1, -1}, "82 01"},
        {{-1, 254, -1, -1, -1}, "82 FF"},
        {{-1, -1, 0, -1, -1}, "84 10"},
        {{-1, -1, 239, -1, -1}, "84 FF"},
        {{-1, -1, -1, 0, 5}, "90 05"},
        {{-1, -1, -1, -1, 0}, "90 00"},
        {{-1, -1, -1, 0, 0}, "88 00"},
        {{-1, -1, -1, 15, 0}, "88 0F"},
        {{-1, -1, -1, 15, 3}, "98 0F 03"},
        {{48, 1, 64, 0, 5}, "97 31 02 50 05"},
        {{48, 1, 64, 0, 0}, "8F 31 02 50 00"},
        {{48, 1, 64, 15, 0}, "8F 31 02 50 0F"},
    };
    for (const auto& c : cases) {
        // One row of one channel, so the only cell packs at 345.
        QVXModule* m = songModule(1);
        m->patterns[0]->data[0] = c.cell;
        Saved s = save(m);
        ASSERT_EQ(s.rc, VTERR_OK);
        size_t n = (strlen(c.packed) + 1) / 3;
        // The packed size field sits at 336 + 7. Every case packs to at most 5 bytes, so n fits in
        // its low byte.
        EXPECT_EQ(hex(s.file.substr(343, 2)), hex(std::string{(char)n, 0}));
        EXPECT_EQ(hex(s.file.substr(345, n)), c.packed);
        expectRoundTrip(m);
        qvxFreeModule(m);
    }
}

// Every cell is written, trailing empty ones too: the packed data then describe exactly
// rows x channels cells, which strict loaders (libxmp) insist on.
TEST(XMWriter, WritesEveryCellOfAPattern) {
    const QVXNote note = {48, -1, -1, -1, -1};
    static const struct {
        int noteRow; // -1: no note at all
        const char* packed;
    } cases[] = {{0, "81 31 80 80"}, {1, "80 81 31 80"}, {2, "80 80 81 31"}, {-1, "80 80 80"}};
    for (const auto& c : cases) {
        QVXModule* m = songModule(1, false);
        // 3 rows of 1 channel, so each case must pack exactly 3 cells.
        replacePattern(m, 0, qvxAllocatePattern(3, 1));
        if (c.noteRow >= 0) m->patterns[0]->data[c.noteRow] = note;
        m->nExtInstruments = 1; // absent: the file ends with its 29-byte header
        Saved s = save(m);
        ASSERT_EQ(s.rc, VTERR_OK);
        const size_t n = (strlen(c.packed) + 1) / 3;
        // At 336 + 5: rows 3, then the packed size n, each as 16 bits.
        EXPECT_EQ(hex(s.file.substr(341, 4)), hex(std::string{3, 0, (char)n, 0}));
        // Everything between 345 and the trailing 29-byte absent instrument is pattern data.
        EXPECT_EQ(hex(s.file.substr(345, s.file.size() - 345 - 29)), c.packed);
        expectRoundTrip(m);
        qvxFreeModule(m);
    }
    // Empty last rows of several channels: each cell one byte, the packed size counts them.
    QVXModule* m = songModule(4, false);
    replacePattern(m, 0, qvxAllocatePattern(64, 4));
    // Index 5 = row 1 * 4 channels + channel 1.
    m->patterns[0]->data[5] = note; // row 1, channel 1
    m->nExtInstruments = 1;
    Saved s = save(m);
    ASSERT_EQ(s.rc, VTERR_OK);
    // 64 * 4 = 256 cells: 255 empty ones at one byte each plus the note cell 81 31 give 257 =
    // 0x0101.
    EXPECT_EQ(hex(s.file.substr(343, 2)), "01 01"); // 255 empty cells and one of 2 bytes
    EXPECT_EQ(s.file.size(), 345u + 257 + 29);
    expectRoundTrip(m);
    qvxFreeModule(m);
}

TEST(XMWriter, SampleLoops) {
    struct LoopCase {
        const char* name;
        bool wide;
        int flags, loopS, loopE;
        const char* header; // loop start, loop length, type byte as written; null: refused
    };
    const int L = QVX_SAMPLE_LOOP, P = QVX_SAMPLE_PINGPONG;
    static const LoopCase cases[] = {
        {"forward", false, L, 1, 3, "01 00 00 00 02 00 00 00 01"},
        {"ping-pong", false, L | P, 1, 3, "01 00 00 00 02 00 00 00 02"},
        {"16-bit forward", true, L, 1, 3, "02 00 00 00 04 00 00 00 11"},
        {"16-bit loop of no whole value", true, L, 1, 1, "02 00 00 00 01 00 00 00 11"},
        {"ping-pong flag alone, empty loop", false, P, 2, 2, "02 00 00 00 00 00 00 00 02"},
        {"ping-pong flag alone, loop outside", false, P, 5, 6, "05 00 00 00 01 00 00 00 02"},
        {"no loop, loop points kept", false, 0, 2, 3, "02 00 00 00 01 00 00 00 00"},
        {"8-bit loop of no value", false, L, 2, 2, nullptr},
        {"loop past the end", false, L, 2, 5, nullptr},
        {"ping-pong flag alone on a valid loop", false, P, 1, 3, nullptr},
        {"loop end before its start", false, 0, 3, 2, nullptr},
    };
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(c.name);
        QVXModule* m = songModule(1);
        // A sample of 4 values, so loops reaching 4 or beyond lie outside it.
        QVXSample* s = qvxNewXMSample("s", 4, c.wide);
        replaceSample(m, 0, s);
        // |= keeps the flags qvxNewXMSample set, and those full flags are what the refusal text
        // prints.
        s->flags |= c.flags;
        s->loopS = c.loopS;
        s->loopE = c.loopE;
        Saved saved = save(m);
        if (!c.header) {
            // A refused loop yields exactly one report and no bytes.
            EXPECT_EQ(saved.rc, VTERR_INVALID_ARGS);
            char text[160];
            snprintf(text, sizeof(text),
                     "E(11): Sample slot 0: loop %i - %i (flags 0x%x) would not load back.\n",
                     c.loopS, c.loopE, s->flags);
            EXPECT_EQ(saved.reports, std::vector<std::string>{kSave + text});
            EXPECT_TRUE(saved.file.empty());
        } else {
            ASSERT_EQ(saved.rc, VTERR_OK);
            // The only sample header follows the 263-byte instrument header.
            const size_t sh = 346 + 263;
            EXPECT_EQ(hex(saved.file.substr(sh + 4, 8)) + " " + hex(saved.file.substr(sh + 14, 1)),
                      c.header);
            std::vector<std::string> reports;
            expectRoundTrip(m, &reports);
            // A loop outside the sample reads back as stored, with the loader's warnings.
            EXPECT_EQ(reports.size(), c.loopS >= 4 ? 2u : 0u);
        }
        qvxFreeModule(m);
    }
}

TEST(XMWriter, ConvertedModuleSavesAsSixteenBit) {
    QVXModule* m = smallModule();
    // After conversion the 8-bit sample is marked 16-bit, and the writer must still produce a file
    // that loads back to this model.
    ASSERT_EQ(qvxConvertModuleForPlaying(m), VTERR_OK);
    ASSERT_TRUE(m->samples[0]->flags & QVX_SAMPLE_16BIT);
    expectRoundTrip(m);
    qvxFreeModule(m);
}

// Sample slots belong to instruments in instrument order; the writer works out which.
TEST(XMWriter, SlotOwnershipAndNoteMaps) {
    struct OwnCase {
        const char* name;
        std::vector<int> declared;           // nsamples per instrument (0: absent)
        std::vector<std::vector<int>> notes; // per instrument: slot named by notes 0, 1, ...
        int nSamples;
        const char* refusal; // null when the module saves
        size_t loadWarnings;
    };
    // In the second case, slot 0 goes to instrument 0, which declares one sample, so the unnamed
    // slot 1 goes to instrument 1 together with slot 2.
    std::vector<OwnCase> cases = {
        {"consecutive slots", {2, 1}, {{0, 1}, {2}}, 3, nullptr, 0},
        {"a slot no note names goes to the first instrument with room",
         {1, 2},
         {{0}, {2}},
         3,
         nullptr,
         0},
        {"absent instrument owns nothing", {1, 0, 1}, {{0}, {}, {1}}, 2, nullptr, 0},
        // Unmapped notes name a spare sample of length 0 when the instrument declares one...
        {"unmapped notes with a spare sample", {2}, {{0, -1}}, 1, nullptr, 0},
        // ... otherwise a number past its samples, which the loader warns about.
        {"unmapped notes without a spare sample", {1}, {{0, -1}}, 1, nullptr, 95},
        {"note names another instrument's slot",
         {1, 1},
         {{1}, {0}},
         2,
         "E(11): Instrument #0 note 0 names sample slot 1, which does not belong to it.\n",
         0},
        {"slot without an instrument",
         {1},
         {{0}},
         2,
         "E(11): Sample slot 1 belongs to no instrument.\n",
         0},
        {"slot past the declared samples",
         {1},
         {{0, 1}},
         2,
         "E(11): Instrument #0 note 1 names sample slot 1, which does not belong to it.\n",
         0},
    };
    for (const OwnCase& c : cases) {
        SCOPED_TRACE(c.name);
        QVXModule* m = songModule(1, false);
        m->nExtInstruments = (int)c.declared.size();
        for (size_t n = 0; n < c.declared.size(); n++) {
            // A count of 0 leaves the slot null, which saves as an absent instrument.
            if (!c.declared[n]) continue;
            QVXExtInstrument* in = m->extInstruments[n] = qvxNewXMInstrument("i", c.declared[n]);
            // Notes past the list repeat its last entry.
            for (int j = 0; j < 96; j++)
                in->sNumForNotes[j] = c.notes[n][std::min<size_t>(j, c.notes[n].size() - 1)];
        }
        m->nSamples = c.nSamples;
        for (int i = 0; i < c.nSamples; i++) {
            m->samples[i] = qvxNewXMSample("s", 2, false);
            ((uint8_t*)m->samples[i]->data)[0] = (uint8_t)(10 + i); // tells the slots apart
        }
        if (c.refusal) {
            Saved s = save(m);
            EXPECT_EQ(s.rc, VTERR_INVALID_ARGS);
            EXPECT_EQ(s.reports, std::vector<std::string>{kSave + c.refusal});
        } else {
            std::vector<std::string> reports;
            expectRoundTrip(m, &reports);
            EXPECT_EQ(reports.size(), c.loadWarnings) << ::testing::PrintToString(reports);
        }
        qvxFreeModule(m);
    }
}

TEST(XMWriter, RefusesWhatXMCannotExpress) {
    struct Refusal {
        const char* name;
        std::function<void(QVXModule*)> edit;
        int rc;
        const char* report;
    };
    // Writes the cell at row 0, channel 1 of pattern 0.
    auto cell = [](QVXNote c) { return [c](QVXModule* m) { setCell(m->patterns[0], 0, 1, c); }; };
    const int A = VTERR_INVALID_ARGS;
    // Each edit breaks one rule on a module that saves otherwise; the writer must give one report
    // and no bytes.
    std::vector<Refusal> cases = {
        {"module type", [](QVXModule* m) { m->moduleType = 0; }, A,
         "E(11): Module type 0 is not XM.\n"},
        {"flags", [](QVXModule* m) { m->defFlags = 0x38; }, A,
         "E(11): Module flags 0x38 cannot be saved as XM (0x18 or 0x19).\n"},
        {"name of 21 characters",
         [](QVXModule* m) {
             vtFree(m->moduleName);
             m->moduleName = vtStrDup("123456789012345678901");
         },
         A, "E(11): Module or tracker name longer than 20 characters.\n"},
        {"speed", [](QVXModule* m) { m->defSpeed = 70000; }, A,
         "E(11): Speed 70000 out of range for XM (0 - 65535).\n"},
        {"version", [](QVXModule* m) { m->intVersion = -1; }, A,
         "E(11): Version -1 out of range for XM (0 - 65535).\n"},
        {"256 orders", [](QVXModule* m) { m->nOrders = 256; }, A,
         "E(11): Number of orders 256 out of range for XM (0 - 255).\n"},
        {"65 channels", [](QVXModule* m) { m->nChannels = 65; }, A,
         "E(11): Number of channels 65 out of range for XM (0 - 64).\n"},
        {"order to skip", [](QVXModule* m) { m->orderList[1] = QVX_ORDER_SKIP; }, A,
         "E(11): Order 1 names pattern -2, which XM cannot express.\n"},
        {"order to a pattern without data", [](QVXModule* m) { m->orderList[1] = 1; }, A,
         "E(11): Order 1 names pattern 1, which XM cannot express.\n"},
        {"order past the song length", [](QVXModule* m) { m->orderList[3] = 0; }, A,
         "E(11): Order 3 past the song length is 0, not -1.\n"},
        {"pattern past nPatterns", [](QVXModule* m) { m->patterns[2] = qvxAllocatePattern(1, 2); },
         A, "E(11): Pattern slot 2 lies past nPatterns.\n"},
        {"pattern of other width", [](QVXModule* m) { m->patterns[1] = qvxAllocatePattern(4, 3); },
         A, "E(11): Pattern #1 has 4 rows of 3 channels (XM: 1 - 1024 of 2).\n"},
        {"pattern of 1025 rows", [](QVXModule* m) { m->patterns[1] = qvxAllocatePattern(1025, 2); },
         A, "E(11): Pattern #1 has 1025 rows of 2 channels (XM: 1 - 1024 of 2).\n"},
        {"note 96", cell({96, -1, -1, -1, -1}), A,
         "E(11): Pattern #0 row 0 channel 1: cell cannot be expressed in XM.\n"},
        {"effect without parameter", cell({-1, -1, -1, 5, -1}), A,
         "E(11): Pattern #0 row 0 channel 1: cell cannot be expressed in XM.\n"},
        {"parameter without effect", cell({-1, -1, -1, -1, 5}), A,
         "E(11): Pattern #0 row 0 channel 1: cell cannot be expressed in XM.\n"},
        {"volume 240", cell({-1, -1, 240, -1, -1}), A,
         "E(11): Pattern #0 row 0 channel 1: cell cannot be expressed in XM.\n"},
        {"instrument 255", cell({-1, 255, -1, -1, -1}), A,
         "E(11): Pattern #0 row 0 channel 1: cell cannot be expressed in XM.\n"},
        {"something in the empty pattern",
         [](QVXModule* m) {
             setCell(m->patterns[QVX_EMPTY_PATTERN], 3, 0, {1, -1, -1, -1, -1});
         },
         A, "E(11): The empty pattern slot holds something else than 64 empty rows.\n"},
        {"instrument without samples", [](QVXModule* m) { m->extInstruments[0]->nsamples = 0; }, A,
         "E(11): Instrument #0 declares 0 samples (XM: 1 - 128).\n"},
        {"instrument with 129 samples", [](QVXModule* m) { m->extInstruments[0]->nsamples = 129; },
         A, "E(11): Instrument #0 declares 129 samples (XM: 1 - 128).\n"},
        {"vibrato type", [](QVXModule* m) { m->extInstruments[0]->vibratoType = 4; }, A,
         "E(11): Instrument #0 vibrato or fade-out out of range for XM.\n"},
        {"envelope as allocated",
         [](QVXModule* m) { memset(&m->extInstruments[0]->panningEnv, 0, sizeof(QVXEnvelope)); }, A,
         "E(11): Instrument #0 pan envelope is not in the loader's form (make it with "
         "qvxEnvelopeFromXM).\n"},
        {"envelope without the first point held",
         [](QVXModule* m) { m->extInstruments[0]->volumeEnv.points[1].value = 60; }, A,
         "E(11): Instrument #0 vol envelope is not in the loader's form (make it with "
         "qvxEnvelopeFromXM).\n"},
        {"enabled envelope with unrepaired counts",
         [](QVXModule* m) { m->extInstruments[0]->volumeEnv.iSustain = 9; }, A,
         "E(11): Instrument #0 vol envelope is not in the loader's form (make it with "
         "qvxEnvelopeFromXM).\n"},
        {"note 100 mapped", [](QVXModule* m) { m->extInstruments[0]->sNumForNotes[100] = 0; }, A,
         "E(11): Instrument #0 note 100: XM maps only notes 0 - 95.\n"},
        {"instrument past nExtInstruments",
         [](QVXModule* m) { m->extInstruments[2] = qvxNewXMInstrument("x", 1); }, A,
         "E(11): Instrument slot 2 lies past nExtInstruments.\n"},
        {"sample slot without sample", [](QVXModule* m) { m->nSamples = 3; }, A,
         "E(11): Sample slot 2 is empty; XM stores no slot without data.\n"},
        {"8-bit sample of size 0", [](QVXModule* m) { m->samples[0]->size = 0; }, A,
         "E(11): Sample slot 0: flags 0x1, size 0 or data cannot be saved.\n"},
        {"unknown sample flag", [](QVXModule* m) { m->samples[1]->flags |= 0x08; }, A,
         "E(11): Sample slot 1: flags 0xc, size 5 or data cannot be saved.\n"},
        {"sample volume 65", [](QVXModule* m) { m->samples[1]->volume = 65; }, A,
         "E(11): Sample slot 1: volume, finetune, note, panning or name out of range.\n"},
        {"sample past nSamples",
         [](QVXModule* m) { m->samples[2] = qvxNewXMSample("x", 1, false); }, A,
         "E(11): Sample slot 2 lies past nSamples.\n"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        QVXModule* m = smallModule();
        c.edit(m);
        Saved s = save(m);
        EXPECT_EQ(s.rc, c.rc);
        EXPECT_EQ(s.reports, std::vector<std::string>{kSave + c.report});
        EXPECT_TRUE(s.file.empty());
        // Nothing reaches a file either.
        FILE* f = tmpfile();
        ASSERT_NE(f, nullptr);
        {
            ReportCapture cap;
            // Saving to a file must refuse with the same code; the scoped capture takes that
            // call's report so it does not reach the test.
            EXPECT_EQ(qvxSaveXM(m, f), c.rc);
        }
        // A position of 0 shows that no byte reached the file before the refusal.
        EXPECT_EQ(ftell(f), 0);
        fclose(f);
        // Some cases put records past the counts, where qvxFreeModule does not look.
        m->nPatterns = QVX_MAX_PATTERNS;
        m->nSamples = QVX_MAX_SAMPLES;
        m->nExtInstruments = QVX_MAX_EXTINSTRUMENTS;
        qvxFreeModule(m);
    }
}

TEST(XMWriter, PatternsThatPackTooLarge) {
    QVXModule* m = newXMModule(64);
    m->nPatterns = 1;
    QVXPattern* p = m->patterns[0] = qvxAllocatePattern(1024, 64);
    // Every field is set, so each cell takes 5 bytes: 1024 * 64 * 5 = 327680.
    for (int i = 0; i < 1024 * 64; i++) p->data[i] = {1, 2, 3, 4, 5};
    Saved s = save(m);
    EXPECT_EQ(s.rc, VTERR_INVALID_ARGS);
    EXPECT_EQ(s.reports,
              std::vector<std::string>{
                  kSave + "E(11): Pattern #0 packs to 327680 bytes, more than XM's 65535.\n"});
    qvxFreeModule(m);
}

// With every pattern slot holding data, the empty pattern cannot be named by any order.
TEST(XMWriter, EmptyPatternOrders) {
    QVXModule* m = songModule(1);
    m->nPatterns = 2;
    m->patterns[1] = qvxAllocatePattern(1, 1);
    m->nOrders = 2;
    m->orderList[0] = 1;
    m->orderList[1] = QVX_EMPTY_PATTERN;
    Saved s = save(m);
    ASSERT_EQ(s.rc, VTERR_OK);
    // Slots 0 and 1 both hold data, so the empty pattern is written as number 2, equal to
    // nPatterns, which names no stored pattern.
    EXPECT_EQ(hex(s.file.substr(80, 3)), "01 02 00"); // nPatterns names no pattern
    expectRoundTrip(m);

    // With all 256 numbers an order byte can hold taken by patterns with data, none is left for
    // the empty pattern.
    m->nPatterns = 256;
    for (int j = 2; j < 256; j++) m->patterns[j] = qvxAllocatePattern(1, 1);
    s = save(m);
    EXPECT_EQ(s.rc, VTERR_INVALID_ARGS);
    EXPECT_EQ(
        s.reports,
        std::vector<std::string>{
            kSave + "E(11): Order 1 names the empty pattern, but all 256 patterns hold data.\n"});
    qvxFreeModule(m);
}

TEST(XMWriter, FileAndArguments) {
    QVXModule* m = smallModule();
    Saved mem = save(m);
    ASSERT_EQ(mem.rc, VTERR_OK);
    FILE* f = tmpfile();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(qvxSaveXM(m, f), VTERR_OK);
    // The file must hold exactly the bytes of the memory save: fread fills the buffer and the next
    // read hits EOF.
    std::string onDisk(mem.file.size(), '\0');
    rewind(f);
    EXPECT_EQ(fread(&onDisk[0], 1, onDisk.size(), f), onDisk.size());
    EXPECT_EQ(fgetc(f), EOF);
    fclose(f);
    EXPECT_EQ(onDisk, mem.file);

    ReportCapture cap;
    // A non-null value, so the test can see that the failing call sets data to null and size to 0.
    uint8_t* data = (uint8_t*)&cap; // must be reset
    uint32_t size = 7;
    EXPECT_EQ(qvxSaveXMToMemory(nullptr, &data, &size), VTERR_NULLPTR);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(qvxSaveXMToMemory(m, nullptr, &size), VTERR_NULLPTR);
    EXPECT_EQ(qvxSaveXM(m, nullptr), VTERR_NULLPTR);
    // Each of the three rejected calls reports once.
    EXPECT_EQ(cap.reports.size(), 3u);
    qvxFreeModule(m);
}

#ifdef VT_XM_CORPUS

namespace {

// Paths relative to the VT_XM_CORPUS directory.
const char* const kCorpusFiles[] = {
    "libxmp-songs/JUHO_-_Ihana_paiva.xm",
    "libxmp-songs/ZALZA_-_Tekilla_groove.xm",
    "libxmp-songs/grass_near_the_house.xm",
    "libxmp-songs/rhino_sting.xm",
    "libxmp-songs/roadblas.xm",
    "libxmp-songs/xyce-dans_la_rue.xm",
    "libxmp-tests/bidi_sync.xm",
    "libxmp-tests/format_xm_pattrunc.xm",
    "libxmp-tests/ft2_note_off_sustain.xm",
    "libxmp-tests/ft2_volume_fadeout.xm",
    "libxmp-tests/pattern_jump_ft2_break.xm",
    "libxmp-tests/pattern_loop_mpt.xm",
    "malformed/load_xm_invalid_instsize.xm",
    "malformed/load_xm_orders_mismatch.xm",
    "malformed/play_xm_bad_env_sustain.xm",
    "milkytracker/milky.xm",
    "milkytracker/slumberjack.xm",
    "milkytracker/sv_ttt.xm",
    "milkytracker/theday.xm",
    "milkytracker/universalnetwork2_real.xm",
    "openmpt-tests/BidiPrecision.xm",
    "openmpt-tests/EnvLoops.xm",
    "openmpt-tests/PatLoop-Various.xm",
    "openmpt-tests/PatternDelay-NoteDelay.xm",
    "openmpt-tests/finetune.xm",
    "openmpt-tests/pathead.xm",
    "openmpt/test.xm",
};

} // namespace

// Load, save, load: the model comes back equal, sample data included, both as loaded and
// converted for playing; saving the reloaded module gives the same bytes again.
TEST(XMWriterCorpus, RoundTripsEveryLoadableModule) {
    for (const char* name : kCorpusFiles) {
        SCOPED_TRACE(name);
        QVXModule* m = nullptr;
        {
            // Load warnings, including those from the malformed files, are captured and not
            // checked.
            ReportCapture cap;
            ASSERT_EQ(qvxLoadXMFile((std::string(VT_XM_CORPUS) + "/" + name).c_str(), &m),
                      VTERR_OK);
        }
        Saved first = save(m);
        ASSERT_EQ(first.rc, VTERR_OK) << ::testing::PrintToString(first.reports);
        std::vector<std::string> reports;
        // Loader warnings on the saved bytes are collected but do not fail the test; only the
        // model comparison counts.
        QVXModule* back = reload(first.file, &reports);
        EXPECT_EQ(qvxModuleDiff(m, back), "");
        // Saving the reloaded module must give the very same bytes as the first save.
        EXPECT_EQ(save(back).file, first.file);
        qvxFreeModule(back);

        // A second pass on the converted module checks the model only, not the bytes.
        ASSERT_EQ(qvxConvertModuleForPlaying(m), VTERR_OK);
        Saved converted = save(m);
        ASSERT_EQ(converted.rc, VTERR_OK);
        back = reload(converted.file, &reports);
        EXPECT_EQ(qvxModuleDiff(m, back), "");
        qvxFreeModule(back);
        qvxFreeModule(m);
    }
}

#endif
