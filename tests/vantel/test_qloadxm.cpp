// XM loader: small files built byte by byte, one field broken at a time; the reports are
// captured and compared with their exact texts and codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "support/qvxequal.h"
#include "support/testsupport.h"
#include "support/xmbuild.h"
#include "vantel/vantel.h"

namespace {

// A cell with every field absent; loaded cells use -1 for each field the file leaves out.
const QVXNote kEmpty = {-1, -1, -1, -1, -1};

// Compares the five fields one by one rather than the whole struct, so padding bytes play no part.
bool sameCell(const QVXNote& a, const QVXNote& b) {
    return a.note == b.note && a.instrument == b.instrument && a.volume == b.volume &&
           a.effect == b.effect && a.param == b.param;
}

// Formats a cell as {note,instrument,volume,effect,param} for failure messages.
std::string cellText(const QVXNote& c) {
    std::ostringstream s;
    s << "{" << c.note << "," << c.instrument << "," << c.volume << "," << c.effect << ","
      << c.param << "}";
    return s.str();
}

// One channel, one pattern of one row holding a note, one instrument with one 8-bit sample.
XMFileDef baseFile() {
    // Cases start from this definition and change one thing, so its loaded values, note 48 in the
    // first cell and a 3-byte sample, show that loading went on past the edited part.
    XMFileDef s;
    XMPatternDef p;
    p.packed = bytes({0x81, 0x31});
    s.patterns.push_back(p);
    XMInstrumentDef in;
    in.name = "inst";
    XMSampleDef smp;
    smp.name = "smp";
    smp.data = bytes({0x01, 0x01, 0xFF});
    in.samples.push_back(smp);
    s.instruments.push_back(in);
    return s;
}

// Holds a load's return code, module and reports; the destructor frees the module, so each case
// releases what the loader built, including a module left behind after an error.
struct Loaded {
    int rc = -1;
    QVXModule* module = nullptr;
    std::vector<std::string> reports;
    ~Loaded() { qvxFreeModule(module); }
};

// Reports raised during the load are collected by the ReportCapture, which lives only for this
// call.
void load(const std::string& file, Loaded* out) {
    ReportCapture cap;
    out->rc = qvxLoadXMFromMemory(file.data(), (uint32_t)file.size(), &out->module);
    out->reports = cap.reports;
}

// Prefix of reports raised by the XM loader itself; reports from other sources carry their own
// bracketed prefix.
const std::string kLoad = "[vantel/qloadxm]";

// One table-driven load case: edit changes the base definition, rc and reports are the expected
// outcome, and check, when set, inspects the module, which may be null.
struct Case {
    Case(const char* name, std::function<void(XMFileDef&)> edit, int rc,
         std::vector<std::string> reports, std::function<void(const QVXModule*)> check = nullptr,
         size_t truncateTo = 0)
        : name(name), edit(edit), rc(rc), reports(reports), check(check), truncateTo(truncateTo) {}
    const char* name;
    std::function<void(XMFileDef&)> edit;
    int rc;
    std::vector<std::string> reports; // without the file prefix when it is kLoad
    std::function<void(const QVXModule*)> check;
    size_t truncateTo; // cut the built file to this many bytes when nonzero
};

// Each case builds its file from a fresh base, so edits never leak into the next case. Expected
// reports that already start with "[" name another source and are kept as they are; the others get
// kLoad prepended.
void runCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XMFileDef def = baseFile();
        if (c.edit) c.edit(def);
        std::string file = buildXM(def);
        if (c.truncateTo) file.resize(c.truncateTo);
        Loaded r;
        load(file, &r);
        EXPECT_EQ(r.rc, c.rc);
        std::vector<std::string> expected;
        for (const std::string& e : c.reports)
            expected.push_back(e.compare(0, 1, "[") == 0 ? e : kLoad + e);
        EXPECT_EQ(r.reports, expected);
        if (c.check) c.check(r.module);
    }
}

// Check for cases that must leave no module behind.
void expectNull(const QVXModule* m) {
    EXPECT_EQ(m, nullptr);
}

} // namespace

// Header fields are broken one at a time: some faults only warn and are repaired, others end the
// load with no module.
TEST(XMLoader, HeaderChecksAndRepairs) {
    std::vector<Case> cases = {
        {"ident mismatch",
         [](XMFileDef& s) { s.ident = "Extended Module! "; },
         VTERR_NOT_SUPPORTED,
         {"E(13): Not a FT2 Extended Module (XM), ident mismatch!\n"},
         expectNull},
        {"version 0x0103",
         [](XMFileDef& s) { s.version = 0x0103; },
         VTERR_OK,
         {"W(13): Unsupported version of XM format 0x0103 instead of expected 0x0104.\n"},
         [](const QVXModule* m) { EXPECT_EQ(m->intVersion, 0x0103); }},
        {"marker",
         [](XMFileDef& s) { s.marker = 0x1B; },
         VTERR_OK,
         {"W(7): Possibly modified or corrupted XM [1b]\n"}},
        {"song length 300",
         [](XMFileDef& s) { s.songLength = 300; },
         VTERR_OK,
         {"W(7): Number of orders 300 > 255, possibly broken module.\n"},
         [](const QVXModule* m) {
             // 300 orders are cut to 255, so entry 254 is the last real one and entry 255 holds
             // the -1 end marker.
             EXPECT_EQ(m->nOrders, 255);
             EXPECT_EQ(m->orderList[254], 0);
             EXPECT_EQ(m->orderList[255], -1);
         }},
        {"song length 0",
         [](XMFileDef& s) { s.songLength = 0; },
         VTERR_OK,
         {"W(7): Number of orders was zero.\n"},
         [](const QVXModule* m) {
             // With zero orders the list holds only the end marker.
             EXPECT_EQ(m->nOrders, 0);
             EXPECT_EQ(m->orderList[0], -1);
         }},
        {"patterns 300",
         [](XMFileDef& s) {
             // The header claims 300 patterns but 256 are written; the count is cut to 256 and all
             // 256 are read.
             s.nPatterns = 300;
             s.patterns.assign(256, XMPatternDef());
         },
         VTERR_OK,
         {"W(7): Number of patterns 300 > 256, possibly broken module.\n"},
         [](const QVXModule* m) {
             // The written patterns have no data, so order 0 maps to the shared empty pattern; the
             // instrument check shows the loader reached the instruments after the last pattern.
             EXPECT_EQ(m->nPatterns, 256);
             EXPECT_EQ(m->orderList[0], QVX_EMPTY_PATTERN);
             ASSERT_EQ(m->extInstruments[0]->nsamples, 1);
         }},
        {"patterns 0",
         [](XMFileDef& s) { s.patterns.clear(); },
         VTERR_OK,
         {"W(7): Number of patterns was zero.\n"},
         [](const QVXModule* m) { EXPECT_EQ(m->orderList[0], QVX_EMPTY_PATTERN); }},
        // No channels: the count stays 0 and loading goes on past the shared empty
        // pattern, which cannot be made; a pattern with data cannot be made either.
        {"channels 0, no pattern data",
         [](XMFileDef& s) {
             // With the data cleared, pattern 0 needs no storage of its own and maps to the shared
             // empty pattern, the only pattern left that would be made with zero channels.
             s.channels = 0;
             s.patterns[0].packed.clear();
         },
         VTERR_OK,
         {"W(7): Number of channels was invalid, 0 (should be 1 - 32).\n",
          "[vantel/qvxmod]E(11): Invalid nrows=64 or nchannels=0.\n"},
         [](const QVXModule* m) {
             ASSERT_NE(m, nullptr);
             EXPECT_EQ(m->nChannels, 0);
             EXPECT_EQ(m->patterns[0], nullptr);
             EXPECT_EQ(m->patterns[QVX_EMPTY_PATTERN], nullptr);
             EXPECT_EQ(m->orderList[0], QVX_EMPTY_PATTERN);
             // The instruments after the patterns were read.
             ASSERT_NE(m->extInstruments[0], nullptr);
             EXPECT_EQ(m->nSamples, 1);
             EXPECT_EQ(m->samples[0]->size, 3);
         }},
        {"channels 0 with pattern data",
         [](XMFileDef& s) { s.channels = 0; },
         VTERR_MALLOC,
         {"W(7): Number of channels was invalid, 0 (should be 1 - 32).\n",
          "[vantel/qvxmod]E(11): Invalid nrows=1 or nchannels=0.\n",
          "E(8): Could not allocate memory for pattern #0\n"},
         [](const QVXModule* m) {
             ASSERT_NE(m, nullptr); // kept in the slot for the caller to free
             EXPECT_EQ(m->nChannels, 0);
             EXPECT_EQ(m->patterns[0], nullptr);
         }},
        {"channels 33",
         [](XMFileDef& s) { s.channels = 33; },
         VTERR_OK,
         {"W(7): Number of channels was invalid, 33 (should be 1 - 32).\n"},
         [](const QVXModule* m) {
             // 33 channels only warns: the count is kept and the pattern is built with all 33;
             // only above 64 does the load fail.
             EXPECT_EQ(m->nChannels, 33);
             EXPECT_EQ(m->patterns[0]->nchannels, 33);
         }},
        {"channels 65",
         [](XMFileDef& s) { s.channels = 65; },
         VTERR_INVALID_DATA,
         {"W(7): Number of channels was invalid, 65 (should be 1 - 32).\n",
          "E(7): Number of channels 65 > 64, more than a module can hold.\n"},
         expectNull},
        {"instruments 0",
         [](XMFileDef& s) { s.instruments.clear(); },
         VTERR_OK,
         {"W(7): Number of instruments was invalid, 0 (should be 1 - 128).\n"}},
        {"instruments 129, file ends after the first",
         [](XMFileDef& s) { s.nInstruments = 129; },
         VTERR_OK,
         {"W(7): Number of instruments was invalid, 129 (should be 1 - 128).\n"},
         [](const QVXModule* m) {
             // The header says 129, but only one instrument is written: the count is kept, the
             // first slot holds it, and the last slot stays null because the data had ended.
             EXPECT_EQ(m->nExtInstruments, 129);
             EXPECT_NE(m->extInstruments[0], nullptr);
             EXPECT_EQ(m->extInstruments[128], nullptr);
         }},
        {"instruments 513",
         [](XMFileDef& s) { s.nInstruments = 513; },
         VTERR_INVALID_DATA,
         {"W(7): Number of instruments was invalid, 513 (should be 1 - 128).\n",
          "E(7): Number of instruments 513 > 512, more than a module can hold.\n"},
         expectNull},
        {"header size 20",
         [](XMFileDef& s) { s.headerSize = 20; },
         VTERR_INVALID_DATA,
         {"E(7): Invalid header size 20 (should be at least 21).\n"},
         expectNull},
        {"header size past the end",
         [](XMFileDef& s) { s.headerSize = 5000; },
         VTERR_INVALID_DATA,
         {"E(7): Header size 5000 puts the patterns past the end of the data.\n"},
         expectNull,
         400},
        {"header cut short",
         nullptr,
         VTERR_INVALID_DATA,
         {"W(13): Unsupported version of XM format 0x0000 instead of expected 0x0104.\n",
          "E(7): Invalid header size 0 (should be at least 21).\n"},
         expectNull,
         50},
        {"header size 21: one order, patterns at 81",
         [](XMFileDef& s) { s.headerSize = 21; },
         VTERR_OK,
         {},
         [](const QVXModule* m) {
             // Header size 21 leaves a one-entry order table (21 − 20, as 22 gives two entries
             // below); the note and sample checks show the patterns and instruments were found
             // after it.
             EXPECT_EQ(m->nOrders, 1);
             EXPECT_EQ(m->orderList[0], 0);
             EXPECT_EQ(m->patterns[0]->data[0].note, 48);
             EXPECT_EQ(m->samples[0]->size, 3);
         }},
        {"header size 300: bytes after the order table skipped",
         [](XMFileDef& s) { s.headerSize = 300; },
         VTERR_OK,
         {},
         [](const QVXModule* m) { EXPECT_EQ(m->patterns[0]->data[0].note, 48); }},
        {"song length beyond a short order table",
         [](XMFileDef& s) {
             // Header size 22 leaves a two-entry order table, both 0, so a song length of 5 is cut
             // to 2 and entry 2 is the end marker.
             s.headerSize = 22;
             s.songLength = 5;
             s.orders = {0, 0};
         },
         VTERR_OK,
         {"W(7): Number of orders 5 > 2 entries of the order table, possibly broken module.\n"},
         [](const QVXModule* m) {
             EXPECT_EQ(m->nOrders, 2);
             EXPECT_EQ(m->orderList[1], 0);
             EXPECT_EQ(m->orderList[2], -1);
             EXPECT_EQ(m->patterns[0]->data[0].note, 48);
         }},
        {"song length 300 and a short order table",
         [](XMFileDef& s) {
             // The length is first cut to 255 and then to the two table entries, giving two
             // warnings in that order.
             s.headerSize = 22;
             s.songLength = 300;
         },
         VTERR_OK,
         {"W(7): Number of orders 300 > 255, possibly broken module.\n",
          "W(7): Number of orders 255 > 2 entries of the order table, possibly broken module.\n"},
         [](const QVXModule* m) { EXPECT_EQ(m->nOrders, 2); }},
    };
    runCases(cases);

    // An empty buffer is rejected as not an XM file and leaves no module.
    Loaded r;
    load("", &r);
    EXPECT_EQ(r.rc, VTERR_NOT_SUPPORTED);
    EXPECT_EQ(r.module, nullptr);
}

// Loads the base file with set header fields under three flag values; in these cases 0x1001 gives
// the same defFlags as 1, and only 0 differs.
TEST(XMLoader, ModuleFields) {
    XMFileDef s = baseFile();
    s.name = "ABCDEFGHIJKLMNOPQRST"; // 20 characters, no terminating zero
    s.tracker = "FastTracker v2.00   ";
    s.speed = 3;
    s.tempo = 150;
    s.restart = 2;
    static const struct {
        int flags;
        int defFlags;
    } cases[] = {{1, 0x18}, {0, 0x19}, {0x1001, 0x18}};
    for (const auto& c : cases) {
        s.flags = c.flags;
        Loaded r;
        load(buildXM(s), &r);
        ASSERT_EQ(r.rc, VTERR_OK);
        const QVXModule* m = r.module;
        EXPECT_EQ(m->defFlags, c.defFlags);
        EXPECT_EQ(m->moduleType, QVX_MOD_XM);
        // The 20-character name, stored without a terminator, must come back as a terminated
        // string of the same 20 characters.
        EXPECT_STREQ(m->moduleName, "ABCDEFGHIJKLMNOPQRST");
        // The tracker name keeps its trailing spaces.
        EXPECT_STREQ(m->trackerName, "FastTracker v2.00   ");
        EXPECT_EQ(m->defSpeed, 3);
        EXPECT_EQ(m->defTempo, 150);
        EXPECT_EQ(m->defRestartPos, 2);
        EXPECT_EQ(m->intVersion, 0x0104);
        EXPECT_EQ(m->nChannels, 1);
        EXPECT_EQ(m->nSamples, 1);
        EXPECT_TRUE(r.reports.empty());
    }
}

// Pattern header fields are broken one at a time on pattern 0; pattern() turns an edit of that
// pattern into an edit of the whole file.
TEST(XMLoader, PatternHeaders) {
    auto pattern = [](std::function<void(XMPatternDef&)> f) {
        return [f](XMFileDef& s) { f(s.patterns[0]); };
    };
    std::vector<Case> cases = {
        {"packing type",
         pattern([](XMPatternDef& p) { p.packing = 1; }),
         VTERR_INVALID_DATA,
         {"E(7): Pattern #0 packing type unsupported (1)\n"}},
        {"zero rows",
         pattern([](XMPatternDef& p) { p.rows = 0; }),
         VTERR_INVALID_DATA,
         {"E(7): Pattern #0 has 0 rows, invalid data.\n"}},
        {"too many rows",
         pattern([](XMPatternDef& p) { p.rows = 1025; }),
         VTERR_INVALID_DATA,
         {"E(7): Pattern #0 has 1025 rows, more than 1024.\n"}},
        {"header length 8",
         pattern([](XMPatternDef& p) { p.headerLength = 8; }),
         VTERR_INVALID_DATA,
         {"E(7): Pattern #0 header length 8 invalid (should be at least 9).\n"}},
        {"header length past the end",
         pattern([](XMPatternDef& p) { p.headerLength = 0x80000000; }),
         VTERR_INVALID_DATA,
         {"E(7): Pattern #0 header length 2147483648 points past the end of the data.\n"}},
        {"header length 20: data after the whole header",
         pattern([](XMPatternDef& p) {
             // A header length of 20 is 11 bytes more than the 9-byte minimum; those 11 bytes are
             // 0xFF, and the correct first note shows the loader skipped them rather than reading
             // them as cells.
             p.headerLength = 20;
             p.headerExtra = std::string(11, '\xff');
         }),
         VTERR_OK,
         {},
         [](const QVXModule* m) {
             EXPECT_EQ(m->patterns[0]->data[0].note, 48);
             EXPECT_EQ(m->samples[0]->size, 3);
         }},
        {"second pattern named in the report",
         [](XMFileDef& s) {
             // The second pattern has zero rows: the load fails naming pattern #1, while pattern
             // 0, read before it, stays in the module.
             XMPatternDef bad;
             bad.rows = 0;
             s.patterns.push_back(bad);
         },
         VTERR_INVALID_DATA,
         {"E(7): Pattern #1 has 0 rows, invalid data.\n"},
         [](const QVXModule* m) {
             ASSERT_NE(m, nullptr);
             EXPECT_NE(m->patterns[0], nullptr);
         }},
        {"unexpected end in a whole cell",
         pattern([](XMPatternDef& p) {
             p.packed = bytes({0x31, 0x01, 0x10});
         }),
         VTERR_OUT_OF_DATA,
         {"E(14): Unexpected end of packed pattern data.\n",
          "E(14): Error in unpacking pattern #0 data\n"}},
        {"unexpected end after a flag byte",
         pattern([](XMPatternDef& p) {
             // The declared packed size of 2 ends the data before the cell begun by these bytes is
             // complete.
             p.packed = bytes({0x83, 0x31, 0x01});
             p.packedSize = 2;
         }),
         VTERR_OUT_OF_DATA,
         {"E(14): Unexpected end of packed pattern data.\n",
          "E(14): Error in unpacking pattern #0 data\n"}},
        {"data end in the middle of a row",
         [](XMFileDef& s) {
             // Two channels and two rows make four cells, but the data fill only the first; the
             // remaining cells stay empty and nothing is reported.
             s.channels = 2;
             s.patterns[0].rows = 2;
         },
         VTERR_OK,
         {},
         [](const QVXModule* m) {
             const QVXPattern* p = m->patterns[0];
             EXPECT_EQ(p->data[0].note, 48);
             for (int i = 1; i < 4; i++) EXPECT_TRUE(sameCell(p->data[i], kEmpty)) << i;
         }},
    };
    runCases(cases);
}

// Each case: one channel, one row (or two), packed bytes and the cells they give.
TEST(XMLoader, CellRules) {
    // Each byte list replaces the base pattern's data; the expected cell is in the order note,
    // instrument, volume, effect, param, with -1 for an absent field.
    static const struct {
        std::vector<int> packed;
        QVXNote cell;
    } cases[] = {
        {{0x80}, {-1, -1, -1, -1, -1}},
        {{0x61, 0, 0, 0, 0}, {QVX_NOTE_KEYOFF, -1, -1, -1, -1}},
        {{0x31, 0x02, 0x50, 0x0C, 0x20}, {48, 1, 64, 12, 32}},
        {{0x31, 0x00, 0x00, 0x00, 0x00}, {48, -1, -1, -1, -1}},
        {{0x7F, 0x01, 0x0F, 0x00, 0x05}, {-1, 0, -1, 0, 5}},
        {{0x9F, 0x31, 0x02, 0x50, 0x0C, 0x20}, {48, 1, 64, 12, 32}},
        {{0x88, 0x00}, {-1, -1, -1, 0, 0}},
        {{0x90, 0x05}, {-1, -1, -1, 0, 5}},
        {{0x90, 0x00}, {-1, -1, -1, -1, 0}},
        {{0x98, 0x0F, 0x00}, {-1, -1, -1, 15, 0}},
        {{0x84, 0x10}, {-1, -1, 0, -1, -1}},
        {{0x84, 0x50}, {-1, -1, 64, -1, -1}},
        {{0x84, 0x0F}, {-1, -1, -1, -1, -1}},
        {{0x84, 0xFF}, {-1, -1, 239, -1, -1}},
        {{0x82, 0x01}, {-1, 0, -1, -1, -1}},
        {{0x82, 0x00}, {-1, -1, -1, -1, -1}},
        {{0x82, 0xFF}, {-1, 254, -1, -1, -1}},
        {{0x81, 0x01}, {0, -1, -1, -1, -1}},
        {{0x81, 0x60}, {95, -1, -1, -1, -1}},
        {{0x81, 0x61}, {QVX_NOTE_KEYOFF, -1, -1, -1, -1}},
        {{0x81, 0x62}, {-1, -1, -1, -1, -1}},
        {{0x81, 0x00}, {-1, -1, -1, -1, -1}},
    };
    // Every case must load without reports, so the cell values come from decoding alone and not
    // from a repair.
    for (const auto& c : cases) {
        XMFileDef s = baseFile();
        s.patterns[0].packed.clear();
        for (int b : c.packed) s.patterns[0].packed.push_back((char)b);
        Loaded r;
        load(buildXM(s), &r);
        ASSERT_EQ(r.rc, VTERR_OK);
        EXPECT_TRUE(r.reports.empty());
        const QVXNote& got = r.module->patterns[0]->data[0];
        EXPECT_TRUE(sameCell(got, c.cell))
            << "packed " << ::testing::PrintToString(c.packed) << " gave " << cellText(got);
    }
}

// The pattern is the last thing in the file, so reads past its bytes meet the end of data.
TEST(XMLoader, EndOfDataInsidePackedCells) {
    static const struct {
        std::vector<int> packed;
        int packedSize;
        QVXNote first, second;
    } cases[] = {
        // End of data as a cell's first byte: a flag byte with all five fields.
        {{}, 6, {-1, -1, -1, 0, -1}, kEmpty},
        // As a field: -1, and an effect of -1 sets the parameter to 0.
        {{0x88}, 2, {-1, -1, -1, -1, 0}, kEmpty},
        {{0x31, 0x01, 0x10}, 5, {48, 0, 0, -1, -1}, kEmpty},
    };
    for (const auto& c : cases) {
        XMFileDef s;
        XMPatternDef p;
        // Two rows of one channel give two cells; each case expects the second to stay empty.
        p.rows = 2;
        for (int b : c.packed) p.packed.push_back((char)b);
        p.packedSize = c.packedSize;
        s.patterns.push_back(p);
        s.nInstruments = 1; // past the end: read as an instrument without samples
        Loaded r;
        load(buildXM(s), &r);
        ASSERT_EQ(r.rc, VTERR_OK);
        EXPECT_TRUE(r.reports.empty());
        EXPECT_EQ(r.module->extInstruments[0], nullptr);
        const QVXPattern* pat = r.module->patterns[0];
        EXPECT_TRUE(sameCell(pat->data[0], c.first)) << cellText(pat->data[0]);
        EXPECT_TRUE(sameCell(pat->data[1], c.second)) << cellText(pat->data[1]);
    }
}

// Leftover bytes are reported and then read as what follows: here the next pattern header.
TEST(XMLoader, ExtraPackedDataIsNotSkipped) {
    XMFileDef s = baseFile();
    // These ten bytes form a nine-byte pattern header giving 3 rows, then one data byte: 4 + 1 + 2
    // + 2 + 1 = 10, the count in the warning.
    std::string next = le32(9) + bytes({0}) + le16(3) + le16(1) + bytes({0x80});
    s.patterns[0].packed = bytes({0x80}) + next;
    // The header counts two patterns, so the leftover bytes are taken as pattern 1; the sample
    // size shows the instrument was still found after them.
    s.nPatterns = 2;
    Loaded r;
    load(buildXM(s), &r);
    ASSERT_EQ(r.rc, VTERR_OK);
    EXPECT_EQ(
        r.reports,
        std::vector<std::string>{
            kLoad + "W(15): Unparsed data after pattern (10 bytes), possibly broken file.\n"});
    ASSERT_NE(r.module->patterns[1], nullptr);
    EXPECT_EQ(r.module->patterns[1]->nrows, 3);
    EXPECT_EQ(r.module->samples[0]->size, 3);
}

TEST(XMLoader, OrdersAndTheEmptyPattern) {
    XMFileDef s = baseFile();
    // With two channels the empty pattern is 64 rows × 2 channels = 128 cells, all checked against
    // kEmpty below.
    s.channels = 2;
    XMPatternDef empty; // packed size 0
    s.patterns = {s.patterns[0], empty, s.patterns[0]};
    // Order 1 names a pattern without data and order 7 a pattern the file does not have; both
    // become the shared empty pattern, and -1 follows the five entries.
    s.orders = {0, 1, 2, 7, 2};
    Loaded r;
    load(buildXM(s), &r);
    ASSERT_EQ(r.rc, VTERR_OK);
    const QVXModule* m = r.module;
    EXPECT_EQ(m->patterns[1], nullptr);
    const int expected[] = {0, QVX_EMPTY_PATTERN, 2, QVX_EMPTY_PATTERN, 2, -1};
    for (int i = 0; i < 6; i++) EXPECT_EQ(m->orderList[i], expected[i]) << i;
    const QVXPattern* e = m->patterns[QVX_EMPTY_PATTERN];
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->nrows, 64);
    EXPECT_EQ(e->nchannels, 2);
    for (int i = 0; i < 128; i++) ASSERT_TRUE(sameCell(e->data[i], kEmpty));
}

// A module without channels, as loaded, goes through everything that takes a module: it
// converts, its orders (all naming the empty pattern) play silence to the song's end, and
// it saves and loads back the same.
TEST(XMLoader, ModuleWithoutChannelsPlaysSilenceAndSavesBack) {
    XMFileDef s = baseFile();
    s.channels = 0;
    s.patterns[0].packed.clear();
    // Two orders naming pattern 0, which has no data, so both map to the empty pattern.
    s.orders = {0, 0};
    Loaded r;
    load(buildXM(s), &r);
    ASSERT_EQ(r.rc, VTERR_OK);
    QVXModule* m = r.module;
    ASSERT_EQ(m->nChannels, 0);
    ASSERT_EQ(qvxConvertModuleForPlaying(m), VTERR_OK);

    QVMDevice* dev = qvmInit(QVM_OUT_S16, 2, 44100, QVM_ROUTINES_ANY);
    ASSERT_NE(dev, nullptr);
    QMPPlayer* p = qmpInit(dev);
    ASSERT_NE(p, nullptr);
    qmpBindModule(p, m);
    ASSERT_EQ(qmpStartAtOrder(p, 1), VTERR_OK);
    // Two orders of 64 rows at speed 6, tempo 125: 768 ticks of 882 frames.
    const int frames = 768 * 882 + 44100;
    // Filled with 1 rather than 0, so the all-zero check proves the mixer wrote every sample.
    std::vector<int16_t> out(2 * (size_t)frames, 1);
    qvmMixFrames(dev, out.data(), frames);
    EXPECT_EQ(p->isPlaying, 0);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), (long)out.size());
    // Starting a single pattern plays again: after one second the player is still playing.
    ASSERT_EQ(qmpStartPattern(p, 0), VTERR_OK);
    qvmMixFrames(dev, out.data(), 44100);
    EXPECT_EQ(p->isPlaying, 1);
    qmpShutdown(p);
    qvmShutdown(dev);

    uint8_t* saved = nullptr;
    uint32_t size = 0;
    // The saved buffer is freed with vtFree once it has been loaded again; the reload must give
    // the same reports as the first load and no difference from the original module.
    ASSERT_EQ(qvxSaveXMToMemory(m, &saved, &size), VTERR_OK);
    Loaded back;
    load(std::string((const char*)saved, size), &back);
    vtFree(saved);
    ASSERT_EQ(back.rc, VTERR_OK);
    EXPECT_EQ(back.reports, r.reports);
    EXPECT_EQ(qvxModuleDiff(m, back.module), "");
}

// Sample and instrument fields are broken one at a time; sample() and instrument() aim an edit at
// the first sample or the first instrument.
TEST(XMLoader, InstrumentsAndSamples) {
    auto sample = [](std::function<void(XMSampleDef&)> f) {
        return [f](XMFileDef& s) { f(s.instruments[0].samples[0]); };
    };
    auto instrument = [](std::function<void(XMInstrumentDef&)> f) {
        return [f](XMFileDef& s) { f(s.instruments[0]); };
    };
    std::vector<Case> cases = {
        {"8-bit data and the note map",
         nullptr,
         VTERR_OK,
         {},
         [](const QVXModule* m) {
             const QVXExtInstrument* in = m->extInstruments[0];
             EXPECT_STREQ(in->desc, "inst");
             EXPECT_EQ(in->nsamples, 1);
             // The base instrument maps notes 0 to 95 to sample 0; the entries from 96 up to
             // QVX_MAX_NOTES hold -1.
             for (int j = 0; j < 96; j++) ASSERT_EQ(in->sNumForNotes[j], 0);
             for (int j = 96; j < QVX_MAX_NOTES; j++) ASSERT_EQ(in->sNumForNotes[j], -1);
             const QVXSample* s = m->samples[0];
             EXPECT_STREQ(s->desc, "smp");
             EXPECT_EQ(s->flags, 0);
             const uint8_t* d = (const uint8_t*)s->data;
             EXPECT_EQ(std::vector<int>(d, d + 3), (std::vector<int>{129, 130, 129}));
         }},
        {"16-bit data",
         sample([](XMSampleDef& s) {
             s.type = 0x10;
             s.data = bytes({0xE8, 0x03, 0x0C, 0xFE, 0x02, 0x00});
         }),
         VTERR_OK,
         {},
         [](const QVXModule* m) {
             const QVXSample* s = m->samples[0];
             EXPECT_EQ(s->flags, QVX_SAMPLE_16BIT);
             ASSERT_EQ(s->size, 3);
             const int16_t* d = (const int16_t*)s->data;
             EXPECT_EQ(std::vector<int>(d, d + 3), (std::vector<int>{1000, 500, 502}));
         }},
        {"16-bit halving",
         sample([](XMSampleDef& s) {
             s.type = 0x11;
             s.lengthFromData = false;
             // Byte counts are halved into 16-bit words with the remainder dropped: 1001 bytes
             // give 500, loop start 100 gives 50, and loop end 100 + 201 = 301 gives 150.
             s.length = 1001;
             s.loopStart = 100;
             s.loopLength = 201;
             s.data = std::string(1001, '\0');
         }),
         VTERR_OK,
         {},
         [](const QVXModule* m) {
             const QVXSample* s = m->samples[0];
             EXPECT_EQ(s->size, 500);
             EXPECT_EQ(s->loopS, 50);
             EXPECT_EQ(s->loopE, 150);
             EXPECT_EQ(s->flags, QVX_SAMPLE_LOOP | QVX_SAMPLE_16BIT);
         }},
        {"forward loop of length 0",
         sample([](XMSampleDef& s) { s.type = 1; }),
         VTERR_OK,
         {},
         [](const QVXModule* m) { EXPECT_EQ(m->samples[0]->flags, 0); }},
        {"ping-pong loop of length 0",
         sample([](XMSampleDef& s) { s.type = 2; }),
         VTERR_OK,
         {},
         [](const QVXModule* m) { EXPECT_EQ(m->samples[0]->flags, QVX_SAMPLE_PINGPONG); }},
        {"loop start and end past the end",
         sample([](XMSampleDef& s) {
             // Start 3 and length 2 give end 5 on a 3-byte sample: both checks warn, the loop flag
             // is dropped, and the values are kept as given.
             s.type = 1;
             s.loopStart = 3;
             s.loopLength = 2;
         }),
         VTERR_OK,
         {"W(7): Samp #0/0: loopS >= size (3 >= 3)\n", "W(7): Samp #0/0: loopE > size (5 > 3)\n"},
         [](const QVXModule* m) {
             EXPECT_EQ(m->samples[0]->flags, 0);
             EXPECT_EQ(m->samples[0]->loopS, 3);
             EXPECT_EQ(m->samples[0]->loopE, 5);
         }},
        {"loop end past the end",
         sample([](XMSampleDef& s) {
             // Start 1 and length 5 give end 6 > 3, so the loop flag is dropped while the
             // ping-pong flag stays.
             s.type = 2;
             s.loopStart = 1;
             s.loopLength = 5;
         }),
         VTERR_OK,
         {"W(7): Samp #0/0: loopE > size (6 > 3)\n"},
         [](const QVXModule* m) { EXPECT_EQ(m->samples[0]->flags, QVX_SAMPLE_PINGPONG); }},
        {"valid ping-pong loop",
         sample([](XMSampleDef& s) {
             // Start 1 and length 2 give end 3, equal to the size, which passes, so both the loop
             // and ping-pong flags are set.
             s.type = 2;
             s.loopStart = 1;
             s.loopLength = 2;
         }),
         VTERR_OK,
         {},
         [](const QVXModule* m) {
             EXPECT_EQ(m->samples[0]->flags, QVX_SAMPLE_LOOP | QVX_SAMPLE_PINGPONG);
             EXPECT_EQ(m->samples[0]->loopE, 3);
         }},
        {"loop kind 3",
         sample([](XMSampleDef& s) { s.type = 0x13; }),
         VTERR_OK,
         {"W(7): Samp #0/0: Invalid sample type 0x13\n"},
         [](const QVXModule* m) { EXPECT_EQ(m->samples[0]->flags, QVX_SAMPLE_16BIT); }},
        {"volume above 64",
         sample([](XMSampleDef& s) { s.volume = 65; }),
         VTERR_OK,
         {"W(7): Samp #0/0: volume > MAX\n"},
         [](const QVXModule* m) { EXPECT_EQ(m->samples[0]->volume, 64); }},
        {"signed finetune and relative note",
         sample([](XMSampleDef& s) {
             // The finetune and relative note bytes are read as signed: 0xF0 gives -16 and 0xF4
             // gives -12.
             s.finetune = 0xF0;
             s.relNote = 0xF4;
             s.panning = 200;
             s.volume = 33;
         }),
         VTERR_OK,
         {},
         [](const QVXModule* m) {
             EXPECT_EQ(m->samples[0]->finetune, -16);
             EXPECT_EQ(m->samples[0]->relNote, -12);
             EXPECT_EQ(m->samples[0]->panning, 200);
             EXPECT_EQ(m->samples[0]->volume, 33);
         }},
        {"instrument without samples, short header",
         [](XMFileDef& s) {
             // An instrument with no samples and a 40-byte header is put first: its slot stays
             // null, and the next instrument's sample is still module sample 0.
             XMInstrumentDef none;
             none.headerSize = 40;
             s.instruments.insert(s.instruments.begin(), none);
         },
         VTERR_OK,
         {},
         [](const QVXModule* m) {
             EXPECT_EQ(m->extInstruments[0], nullptr);
             ASSERT_NE(m->extInstruments[1], nullptr);
             EXPECT_EQ(m->extInstruments[1]->sNumForNotes[0], 0);
             EXPECT_EQ(m->nSamples, 1);
         }},
        {"second of three samples empty",
         instrument([](XMInstrumentDef& in) {
             // The empty middle sample gets no module slot: nsamples stays 3 but the module has 2,
             // the note mapped to the empty one gets -1, and the note mapped to the third becomes
             // 1.
             XMSampleDef empty;
             XMSampleDef third;
             third.data = bytes({0x05});
             in.samples.push_back(empty);
             in.samples.push_back(third);
             in.noteSamples[1] = 1;
             in.noteSamples[2] = 2;
         }),
         VTERR_OK,
         {},
         [](const QVXModule* m) {
             const QVXExtInstrument* in = m->extInstruments[0];
             EXPECT_EQ(in->nsamples, 3);
             EXPECT_EQ(m->nSamples, 2);
             EXPECT_EQ(in->sNumForNotes[0], 0);
             EXPECT_EQ(in->sNumForNotes[1], -1);
             EXPECT_EQ(in->sNumForNotes[2], 1);
             EXPECT_EQ(((const uint8_t*)m->samples[1]->data)[0], 0x85);
         }},
        {"note map out of range",
         instrument([](XMInstrumentDef& in) { in.noteSamples[5] = 3; }),
         VTERR_OK,
         {"W(7): Ext.instrument #0 sNumForNotes[5] out of range (3).\n"},
         [](const QVXModule* m) { EXPECT_EQ(m->extInstruments[0]->sNumForNotes[5], -1); }},
        {"vibrato and fade-out",
         instrument([](XMInstrumentDef& in) {
             // Vibrato type 4 warns and is set to 0; the other vibrato fields and the fade-out are
             // kept.
             in.vibratoType = 4;
             in.vibratoSweep = 10;
             in.vibratoDepth = 20;
             in.vibratoRate = 30;
             in.fadeOut = 0x1234;
         }),
         VTERR_OK,
         {"W(7): Invalid extinstrument vibrato type 4 for inst #0\n"},
         [](const QVXModule* m) {
             const QVXExtInstrument* in = m->extInstruments[0];
             EXPECT_EQ(in->vibratoType, 0);
             EXPECT_EQ(in->vibratoSweep, 10);
             EXPECT_EQ(in->vibratoDepth, 20);
             EXPECT_EQ(in->vibratoRate, 30);
             EXPECT_EQ(in->fadeOut, 0x1234);
         }},
        {"short 8-bit data",
         sample([](XMSampleDef& s) {
             // The header claims 10 bytes but 3 are written, so the read fails; the 16-bit case
             // below reports the same 10 bytes as 5 words.
             s.lengthFromData = false;
             s.length = 10;
         }),
         VTERR_FREAD,
         {"E(3): Error reading sampledata for instrument #0/0, 10 bytes.\n",
          "E(3): Errors while reading instrument #0\n"}},
        {"short 16-bit data",
         sample([](XMSampleDef& s) {
             s.lengthFromData = false;
             s.length = 10;
             s.type = 0x10;
         }),
         VTERR_FREAD,
         {"E(3): Error reading sampledata for instrument #0/0, 5 words.\n",
          "E(3): Errors while reading instrument #0\n"}},
        {"header size below the header: the stream does not go back",
         instrument([](XMInstrumentDef& in) { in.headerSize = 100; }),
         VTERR_OK,
         {},
         [](const QVXModule* m) { EXPECT_EQ(((const uint8_t*)m->samples[0]->data)[2], 129); }},
        {"header size above the header: the rest is skipped",
         instrument([](XMInstrumentDef& in) { in.headerSize = 300; }),
         VTERR_OK,
         {},
         [](const QVXModule* m) { EXPECT_EQ(((const uint8_t*)m->samples[0]->data)[2], 129); }},
        {"huge header size: the rest of the file is past the header",
         instrument([](XMInstrumentDef& in) { in.headerSize = 0xFFFFFF8F; }),
         VTERR_OK,
         {},
         [](const QVXModule* m) {
             // With a huge header size the skip reaches past the end, so no sample data are read
             // and the note map stays -1.
             EXPECT_EQ(m->nSamples, 0);
             EXPECT_EQ(m->extInstruments[0]->sNumForNotes[0], -1);
         }},
        {"more samples than the instrument map holds",
         instrument([](XMInstrumentDef& in) { in.nsamples = 129; }),
         VTERR_INVALID_DATA,
         {"E(7): Inst#0: 129 samples > 128, more than an instrument can hold.\n",
          "E(7): Errors while reading instrument #0\n"}},
        {"length past the end of the data",
         sample([](XMSampleDef& s) {
             s.lengthFromData = false;
             s.length = 0xFFFFFFFF;
         }),
         VTERR_INVALID_DATA,
         {"E(7): Samp #0/0: length 4294967295 past the end of the data.\n",
          "E(7): Errors while reading instrument #0\n"}},
        {"loop start beyond an int",
         sample([](XMSampleDef& s) { s.loopStart = 0x80000000; }),
         VTERR_INVALID_DATA,
         {"E(7): Samp #0/0: loop start 2147483648 and length 0 out of range.\n",
          "E(7): Errors while reading instrument #0\n"}},
        {"16-bit loop end beyond an int",
         sample([](XMSampleDef& s) {
             // Both fields exceed an int; the report gives the values as read from the file,
             // before any halving.
             s.type = 0x10;
             s.data = bytes({0, 0});
             s.loopStart = 0xFFFFFFFF;
             s.loopLength = 0xFFFFFFFF;
         }),
         VTERR_INVALID_DATA,
         {"E(7): Samp #0/0: loop start 4294967295 and length 4294967295 out of range.\n",
          "E(7): Errors while reading instrument #0\n"}},
        {"error in the second instrument leaves the first in the module",
         [](XMFileDef& s) {
             // The second instrument copies the first but claims 10 bytes of data; the load fails,
             // yet both instrument slots and two samples remain in the module for the caller to
             // free.
             XMInstrumentDef second = s.instruments[0];
             second.samples[0].lengthFromData = false;
             second.samples[0].length = 10;
             s.instruments.push_back(second);
         },
         VTERR_FREAD,
         {"E(3): Error reading sampledata for instrument #1/0, 10 bytes.\n",
          "E(3): Errors while reading instrument #1\n"},
         [](const QVXModule* m) {
             ASSERT_NE(m, nullptr);
             EXPECT_NE(m->extInstruments[0], nullptr);
             EXPECT_NE(m->extInstruments[1], nullptr);
             EXPECT_EQ(m->nSamples, 2);
         }},
    };
    runCases(cases);
}

// 103 samples in each of 5 instruments make 515; instrument 4 starts at module sample 412, so its
// sample 100 would be the 513th, one over the 512 in the report, and the module keeps the samples
// read before it.
TEST(XMLoader, MoreSamplesThanTheModuleHolds) {
    XMFileDef s = baseFile();
    XMInstrumentDef in;
    XMSampleDef one;
    one.data = bytes({1});
    in.samples.assign(103, one);
    s.instruments.assign(5, in); // 515 samples
    Loaded r;
    load(buildXM(s), &r);
    EXPECT_EQ(r.rc, VTERR_INVALID_DATA);
    EXPECT_EQ(r.reports, (std::vector<std::string>{
                             kLoad + "E(7): Samp #4/100: more than 512 samples in the module.\n",
                             kLoad + "E(7): Errors while reading instrument #4\n"}));
    ASSERT_NE(r.module, nullptr);
    EXPECT_EQ(r.module->nSamples, QVX_MAX_SAMPLES);
}

// Envelope header faults, checked on the loaded module and on qvxEnvelopeFromXM, which must shape
// the same input the same way without reporting.
TEST(XMLoader, Envelopes) {
    struct EnvCase {
        const char* name;
        bool panning;
        XMEnvDef file;
        std::vector<std::string> reports;
        // Expected loaded values; nPoints, iSustain, loopS and loopE are one more than the file's
        // repaired values, because a first point is added.
        int flags, nPoints, iSustain, loopS, loopE;
    };
    // Three points falling 64, 32, 0 at frames 0, 10, 20, with type 1.
    XMEnvDef three;
    three.nPoints = 3;
    three.type = 1;
    three.points[0][0] = 0;
    three.points[0][1] = 64;
    three.points[1][0] = 10;
    three.points[1][1] = 32;
    three.points[2][0] = 20;
    three.points[2][1] = 0;
    auto with = [&](std::function<void(XMEnvDef&)> f) {
        XMEnvDef e = three;
        f(e);
        return e;
    };
    const std::string v = "W(7): Inst#0/vol-env: ";
    // The rows repair as follows: 15 points are cut to 12 (13 loaded), a sustain of 5 past three
    // points becomes 3 (4), and a loop end of 7 becomes 3 (4), after which the loop start 5, now
    // past it, becomes 0 (1). The sustain is checked only when the type bit of value 2 is set;
    // type 6, lacking the bit of value 1, gives flags 0 and every count taken as it is, e.g. 200
    // points give 201.
    std::vector<EnvCase> cases = {
        {"three points", false, three, {}, 1, 4, 1, 1, 1},
        {"15 points",
         false,
         with([](XMEnvDef& e) { e.nPoints = 15; }),
         {v + "nPoints > MAX, possibly broken file.\n"},
         1,
         13,
         1,
         1,
         1},
        {"sustain past the points",
         false,
         with([](XMEnvDef& e) {
             e.type = 3;
             e.sustain = 5;
         }),
         {v + "iSustain > nPoints (5 > 3), possibly broken file.\n"},
         3,
         4,
         4,
         1,
         1},
        {"sustain checked only with its bit",
         false,
         with([](XMEnvDef& e) { e.sustain = 9; }),
         {},
         1,
         4,
         10,
         1,
         1},
        {"count repaired before the sustain check",
         false,
         with([](XMEnvDef& e) {
             e.type = 3;
             e.nPoints = 15;
             e.sustain = 14;
         }),
         {v + "nPoints > MAX, possibly broken file.\n",
          v + "iSustain > nPoints (14 > 12), possibly broken file.\n"},
         3,
         13,
         13,
         1,
         1},
        {"loop end and start past the points",
         false,
         with([](XMEnvDef& e) {
             e.type = 5;
             e.loopS = 5;
             e.loopE = 7;
         }),
         {v + "loopE > nPoints (7 > 3), possibly broken file.\n",
          v + "loopS > loopE (5 > 3), possibly broken file.\n"},
         5,
         4,
         1,
         1,
         4},
        {"off: counts taken unchecked",
         false,
         with([](XMEnvDef& e) {
             e.type = 6;
             e.nPoints = 200;
             e.sustain = 250;
             e.loopS = 9;
             e.loopE = 2;
         }),
         {},
         0,
         201,
         251,
         10,
         3},
        {"panning",
         true,
         with([](XMEnvDef& e) { e.nPoints = 15; }),
         {"W(7): Inst#0/pan-env: nPoints > MAX, possibly broken file.\n"},
         1,
         13,
         1,
         1,
         1},
    };
    for (const EnvCase& c : cases) {
        SCOPED_TRACE(c.name);
        XMFileDef s = baseFile();
        (c.panning ? s.instruments[0].pan : s.instruments[0].vol) = c.file;
        Loaded r;
        load(buildXM(s), &r);
        ASSERT_EQ(r.rc, VTERR_OK);
        std::vector<std::string> expected;
        for (const std::string& e : c.reports) expected.push_back(kLoad + e);
        EXPECT_EQ(r.reports, expected);
        const QVXExtInstrument* in = r.module->extInstruments[0];
        const QVXEnvelope& env = c.panning ? in->panningEnv : in->volumeEnv;
        EXPECT_EQ(env.flags, c.flags);
        EXPECT_EQ(env.nPoints, c.nPoints);
        EXPECT_EQ(env.iSustain, c.iSustain);
        EXPECT_EQ(env.loopS, c.loopS);
        EXPECT_EQ(env.loopE, c.loopE);
        // The shift: the first point twice, the others one tick later.
        const int points[5][2] = {{0, 64}, {1, 64}, {11, 32}, {21, 0}, {1, 0}};
        for (int k = 0; k < 5; k++) {
            EXPECT_EQ(env.points[k].frame, points[k][0]) << k;
            EXPECT_EQ(env.points[k].value, points[k][1]) << k;
        }
        // Points from 13 up must be left at frame 0.
        for (int k = 13; k < QVX_MAX_ENV_POINTS; k++) EXPECT_EQ(env.points[k].frame, 0);
        // The helper the writer and in-memory builders use shapes it the same, silently.
        QVXEnvPoint filePoints[12];
        // The helper gets the file's first 12 points in its own point type, and its result must
        // match the loaded envelope byte for byte.
        for (int k = 0; k < 12; k++) filePoints[k] = {c.file.points[k][0], c.file.points[k][1]};
        QVXEnvelope shaped;
        ReportCapture cap;
        qvxEnvelopeFromXM(&shaped, c.file.type, filePoints, c.file.nPoints, c.file.sustain,
                          c.file.loopS, c.file.loopE);
        EXPECT_TRUE(cap.reports.empty());
        EXPECT_EQ(memcmp(&shaped, &env, sizeof(env)), 0);
    }
}

// Each case either turns on fatal warnings or turns off fatal errors for one load. A fatal warning
// changes the return code and, inside an instrument, adds the instrument error line.
TEST(XMLoader, FatalWarningsAndNonFatalErrors) {
    struct FatalCase {
        const char* name;
        std::function<void(XMFileDef&)> edit;
        bool warningsFatal;
        int rc;
        std::vector<std::string> reports;
    };
    std::vector<FatalCase> cases = {
        {"header warning",
         [](XMFileDef& s) { s.version = 0x0103; },
         true,
         VTERR_NOT_SUPPORTED,
         {"W(13): Unsupported version of XM format 0x0103 instead of expected 0x0104.\n"}},
        {"pattern extra data",
         [](XMFileDef& s) {
             // Two bytes after the data would normally only warn; here the warning is fatal and is
             // followed by an unpacking error with code 15.
             s.patterns[0].packed += bytes({0, 0});
         },
         true,
         VTERR_EXTRA_DATA,
         {"W(15): Unparsed data after pattern (2 bytes), possibly broken file.\n",
          "E(15): Error in unpacking pattern #0 data\n"}},
        {"sample warning",
         [](XMFileDef& s) { s.instruments[0].samples[0].volume = 70; },
         true,
         VTERR_INVALID_DATA,
         {"W(7): Samp #0/0: volume > MAX\n", "E(7): Errors while reading instrument #0\n"}},
        {"envelope warning",
         [](XMFileDef& s) { s.instruments[0].vol = {{}, 13, 0, 0, 0, 1}; },
         true,
         VTERR_INVALID_DATA,
         {"W(7): Inst#0/vol-env: nPoints > MAX, possibly broken file.\n",
          "E(7): Errors while reading instrument #0\n"}},
        // Errors end the load even when they are not fatal: going on would use missing data.
        {"error not fatal",
         [](XMFileDef& s) { s.patterns[0].rows = 0; },
         false,
         VTERR_INVALID_DATA,
         {"E(7): Pattern #0 has 0 rows, invalid data.\n"}},
    };
    for (const FatalCase& c : cases) {
        SCOPED_TRACE(c.name);
        XMFileDef s = baseFile();
        c.edit(s);
        std::string file = buildXM(s);
        ReportCapture cap;
        if (c.warningsFatal)
            qvxWarningIsFatal = 1;
        else
            qvxErrorIsFatal = 0;
        QVXModule* m = nullptr;
        EXPECT_EQ(qvxLoadXMFromMemory(file.data(), (uint32_t)file.size(), &m), c.rc);
        std::vector<std::string> expected;
        for (const std::string& e : c.reports) expected.push_back(kLoad + e);
        EXPECT_EQ(cap.reports, expected);
        qvxFreeModule(m);
    }
}

// The buffer starts with four junk bytes and the resource is positioned past them, so the loader
// must read the module from there and not from offset 0.
TEST(XMLoader, ReadsFromTheStreamPosition) {
    std::string file = "junk" + buildXM(baseFile());
    VTResource res{};
    res.data = (uint8_t*)&file[0];
    res.size = (uint32_t)file.size();
    res.ops = &vtMemOps;
    vtfSeek(&res, 4, SEEK_SET);
    Loaded r;
    {
        ReportCapture cap;
        r.rc = qvxLoadXM(&res, &r.module);
        r.reports = cap.reports;
    }
    EXPECT_EQ(r.rc, VTERR_OK);
    EXPECT_TRUE(r.reports.empty());
    EXPECT_EQ(r.module->samples[0]->size, 3);
}

// Builds a file in a fresh temporary directory and loads it, then checks that open and read
// failures return their codes, report the path with the system's reason, and reset the module
// pointer.
TEST(XMLoader, LoadFile) {
    std::string dir = makeTempDir();
    std::string path = dir + "/song.xm";
    writeFile(path, buildXM(baseFile()));
    Loaded ok;
    {
        ReportCapture cap;
        ok.rc = qvxLoadXMFile(path.c_str(), &ok.module);
        EXPECT_TRUE(cap.reports.empty());
    }
    EXPECT_EQ(ok.rc, VTERR_OK);
    EXPECT_EQ(ok.module->patterns[0]->data[0].note, 48);

    // The empty name makes the path the directory itself; how that fails depends on the C runtime.
    static const struct {
        const char* name;
        int rc;
        const char* text;
    } cases[] = {
        {"/missing.xm", VTERR_FOPEN, "E(2): Could not open %s: No such file or directory\n"},
#ifdef _WIN32 // the C runtime refuses to open a directory at all
        {"", VTERR_FOPEN, "E(2): Could not open %s: Permission denied\n"},
#else
        {"", VTERR_FREAD, "E(3): Could not read %s: Is a directory\n"},
#endif
    };
    for (const auto& c : cases) {
        std::string p = dir + c.name;
        ReportCapture cap;
        QVXModule* m = (QVXModule*)&ok; // must be reset
        EXPECT_EQ(qvxLoadXMFile(p.c_str(), &m), c.rc);
        EXPECT_EQ(m, nullptr);
        char text[512];
        // The expected text holds %s, filled in with the full path.
        snprintf(text, sizeof(text), c.text, p.c_str());
        EXPECT_EQ(cap.reports, std::vector<std::string>{kLoad + text});
    }
    removeTree(dir);
}

#ifdef VT_XM_CORPUS

namespace {

struct PeerFacts {
    int channels, patterns, instruments, samples, orders;
};

// Reads the table of expected counts: the first line is skipped as column names, rows with fewer
// than nine tab-separated columns are ignored, and each file name maps to the counts in columns 4
// to 8.
std::map<std::string, PeerFacts> readPeerFacts() {
    std::map<std::string, PeerFacts> facts;
    std::ifstream in(std::string(VT_XM_CORPUS) + "/peer-facts.tsv");
    std::string line;
    std::getline(in, line); // column names
    while (std::getline(in, line)) {
        std::vector<std::string> cols;
        std::stringstream ss(line);
        std::string col;
        while (std::getline(ss, col, '\t')) cols.push_back(col);
        if (cols.size() < 9) continue;
        // file size version header_size channels patterns instruments samples orders ...
        facts[cols[0]] = {std::stoi(cols[4]), std::stoi(cols[5]), std::stoi(cols[6]),
                          std::stoi(cols[7]), std::stoi(cols[8])};
    }
    return facts;
}

} // namespace

// Every module either loads or fails with an error report; those that load have the
// counts of their header. "samples" there counts samples with data, which is nSamples.
TEST(XMLoaderCorpus, EveryModuleLoadsOrFailsClearly) {
    // Files outside what the loader reads: ADPCM samples, XM 0x0102, a fuzzed pattern
    // header length. The module without channels (nor patterns) loads.
    static const std::map<std::string, int> failing = {
        {"libxmp-songs/MRHPx-HBTN_LUCiFER.xm", VTERR_INVALID_DATA},
        {"libxmp-songs/dontyou.xm", VTERR_INVALID_DATA},
        {"malformed/load_xm_invalid_pattern_length.xm", VTERR_INVALID_DATA},
    };
    // The song length of this fuzzed file is cut to its two-entry order table.
    static const std::map<std::string, int> repairedOrders = {
        {"malformed/load_xm_orders_mismatch.xm", 2},
    };
    std::map<std::string, PeerFacts> facts = readPeerFacts();
    // The table must list exactly 31 files.
    ASSERT_EQ(facts.size(), 31u);
    for (const auto& f : facts) {
        SCOPED_TRACE(f.first);
        std::string path = std::string(VT_XM_CORPUS) + "/" + f.first;
        ReportCapture cap;
        QVXModule* m = nullptr;
        int rc = qvxLoadXMFile(path.c_str(), &m);
        auto fail = failing.find(f.first);
        if (fail != failing.end()) {
            EXPECT_EQ(rc, fail->second);
            ASSERT_FALSE(cap.reports.empty());
            // A failing file's last report must be an error from some source, found by "]E(" right
            // after its bracketed prefix.
            EXPECT_NE(cap.reports.back().find("]E("), std::string::npos);
        } else {
            ASSERT_EQ(rc, VTERR_OK);
            const PeerFacts& p = f.second;
            auto orders = repairedOrders.find(f.first);
            EXPECT_EQ(m->nChannels, p.channels);
            EXPECT_EQ(m->nPatterns, p.patterns);
            EXPECT_EQ(m->nExtInstruments, p.instruments);
            EXPECT_EQ(m->nSamples, p.samples);
            EXPECT_EQ(m->nOrders, orders != repairedOrders.end() ? orders->second : p.orders);
            // Modules that load must also convert for playing.
            EXPECT_EQ(qvxConvertModuleForPlaying(m), VTERR_OK);
        }
        qvxFreeModule(m);
    }
}

// The header-size and pattern-header-length files read as their header says: the first
// cells here are decoded by hand from the files' bytes.
TEST(XMLoaderCorpus, HonoursHeaderSizes) {
    static const struct {
        const char* file;
        QVXNote cells[3]; // row 0 channels 0 and 1, row 1 channel 0
    } cases[] = {
        // Pattern header length 272: the packed data start 272 bytes into the pattern.
        {"openmpt-tests/pathead.xm", {{60, 0, -1, -1, -1}, kEmpty, {62, 0, -1, -1, -1}}},
        // Header size 21: a one-entry order table, the patterns at offset 81.
        {"libxmp-tests/bidi_sync.xm", {{60, 0, -1, -1, -1}, {60, 1, -1, -1, -1}, kEmpty}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ReportCapture cap;
        QVXModule* m = nullptr;
        ASSERT_EQ(qvxLoadXMFile((std::string(VT_XM_CORPUS) + "/" + c.file).c_str(), &m), VTERR_OK);
        EXPECT_TRUE(cap.reports.empty()) << ::testing::PrintToString(cap.reports);
        const QVXPattern* p = m->patterns[0];
        ASSERT_NE(p, nullptr);
        // Both files have two channels, so the three cells checked are row 0 of both channels and
        // row 1 of channel 0.
        ASSERT_EQ(p->nchannels, 2);
        for (int i = 0; i < 3; i++)
            EXPECT_TRUE(sameCell(p->data[i], c.cells[i])) << i << ": " << cellText(p->data[i]);
        qvxFreeModule(m);
    }
}

#endif
