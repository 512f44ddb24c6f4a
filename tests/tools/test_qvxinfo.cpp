// qvxinfo: the listing of a small built module, the loader's reports on standard error,
// and the exit status.
#include <gtest/gtest.h>

#include "support/testsupport.h"
#include "support/xmbuild.h"
#include "vantel/vantel.h"

namespace {

XMFileDef infoFile() {
    XMFileDef s;
    s.name = "info test";
    s.channels = 2;
    XMPatternDef four;
    four.rows = 4;
    four.packed = bytes({0x80});
    XMPatternDef empty;
    empty.rows = 64;
    s.patterns = {four, empty};
    s.orders = {0, 1, 0};
    XMInstrumentDef piano;
    piano.name = "piano";
    piano.vol.type = 3;
    piano.vol.nPoints = 3;
    XMSampleDef c4;
    c4.name = "c4";
    c4.data = bytes({1, 2, 3});
    c4.type = 1;
    c4.loopStart = 1;
    c4.loopLength = 1;
    c4.volume = 40;
    piano.samples.push_back(c4);
    s.instruments = {piano, XMInstrumentDef()};
    return s;
}

} // namespace

TEST(QvxInfo, ListsTheModule) {
    std::string dir = makeTempDir();
    std::string path = dir + "/info.xm";
    writeFile(path, buildXM(infoFile()));
    ProcessResult r = runProcess(VT_QVXINFO_EXE, {path});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "File: " + path +
                         "\n"
                         "Name: \"info test\"\n"
                         "Tracker: \"vantel tests\"\n"
                         "Version: 0x0104\n"
                         "Channels: 2\n"
                         "Speed: 6\n"
                         "Tempo: 125\n"
                         "Restart: 0\n"
                         "Flags: 0x18 (linear periods)\n"
                         "Orders: 3\n"
                         "    0:   0 256   0\n"
                         "Patterns: 2\n"
                         "  #0: 4 rows\n"
                         "  #1: empty\n"
                         "Instruments: 2\n"
                         "  #0 \"piano\": 1 samples, fade-out 0, volume envelope 4 points, "
                         "sustain, panning envelope off\n"
                         "    notes play samples: 0\n"
                         "  #1: no samples\n"
                         "Samples: 1\n"
                         "  #0 \"c4\": 3 frames, 8-bit, loop forward 1-2, volume 40, finetune 0, "
                         "relative note 0, panning 128, flags 0x1\n");
    removeTree(dir);
}

TEST(QvxInfo, ReportsAndExitStatus) {
    std::string dir = makeTempDir();
    XMFileDef old = infoFile();
    old.version = 0x0103;
    writeFile(dir + "/old.xm", buildXM(old));
    XMFileDef bad = infoFile();
    bad.ident = "Extended Modules ";
    writeFile(dir + "/bad.xm", buildXM(bad));
    static const struct {
        std::vector<std::string> args;
        int status;
        const char* outStart; // what standard output starts with
        std::vector<std::string> errParts;
    } cases[] = {
        {{"old.xm"},
         0,
         "File: ",
         {"QVX[vantel/qloadxm:",
          "]W(13): Unsupported version of XM format 0x0103 instead of expected 0x0104.\n"}},
        {{"bad.xm"},
         1,
         "",
         {"QVX[vantel/qloadxm:", "]E(13): Not a FT2 Extended Module (XM), ident mismatch!\n",
          std::string("qvxinfo: could not load bad.xm: ") + vtErrorStr(13) + " (13)\n"}},
        {{"missing.xm"}, 1, "", {"]E(2): Could not open missing.xm: No such file or directory\n"}},
        {{}, 2, "", {"Usage: qvxinfo FILE.xm\n"}},
        {{"a.xm", "b.xm"}, 2, "", {"Usage: qvxinfo FILE.xm\n"}},
        {{"--help"}, 0, "Usage: qvxinfo FILE.xm\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        ProcessResult r = runProcess(VT_QVXINFO_EXE, c.args, {}, 0, dir);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out.substr(0, strlen(c.outStart)), c.outStart);
        if (!*c.outStart) {
            EXPECT_EQ(r.out, "");
        }
        for (const std::string& part : c.errParts)
            EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
        if (c.errParts.empty()) {
            EXPECT_EQ(r.err, "");
        }
    }
    removeTree(dir);
}
