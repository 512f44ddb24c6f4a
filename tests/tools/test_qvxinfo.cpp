// qvxinfo: the listing of a small built module with the song's length (the same as
// qvxrender's), the loader's reports on standard error, several files, and the exit status.
#include <gtest/gtest.h>

#include "support/testsupport.h"
#include "support/xmbuild.h"
#include "vantel/vantel.h"

namespace {

// Builds the module every test here starts from: pattern 0 has four rows and holds packed data,
// pattern 1 has 64 rows and none, and the orders play 0, 1, 0. The listing shows the empty pattern
// as 256 in the order line and as "empty" under the patterns.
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
    // Type 3 sets the XM envelope's on and sustain bits, which the listing reports as "sustain".
    piano.vol.type = 3;
    piano.vol.nPoints = 3;
    XMSampleDef c4;
    c4.name = "c4";
    c4.data = bytes({1, 2, 3});
    // Type 1 is the XM forward loop; start 1 and length 1 over three bytes are listed as "loop
    // forward 1-2".
    c4.type = 1;
    c4.loopStart = 1;
    c4.loopLength = 1;
    c4.volume = 40;
    piano.samples.push_back(c4);
    // The default second instrument has no samples, so only one sample appears under "Samples".
    s.instruments = {piano, XMInstrumentDef()};
    return s;
}

} // namespace

// The whole listing is compared exactly, and standard error must stay empty for a well-formed
// module.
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
                         "relative note 0, panning 128, flags 0x1\n"
                         // Orders 0, 1, 0: 4 + 64 + 4 rows of 6 ticks of 882 frames.
                         "Length: 8.640 s (381024 frames at 44100 Hz), song ends\n");
    // qvxrender walks the same way while it renders.
    ProcessResult rendered = runProcess(VT_QVXRENDER_EXE, {"-q", "-o", dir + "/info.wav", path});
    // Streaming the error text shows qvxrender's own report if it fails.
    EXPECT_EQ(rendered.status, 0) << rendered.err;
    EXPECT_EQ(rendered.out, path + ": 8.640 s (381024 frames at 44100 Hz), song ends\n");
    removeTree(dir);
}

TEST(QvxInfo, ReportsAndExitStatus) {
    std::string dir = makeTempDir();
    XMFileDef old = infoFile();
    // A version below 0x0104 still loads: the loader only warns, so the file gets a block and exit
    // status 0.
    old.version = 0x0103;
    writeFile(dir + "/old.xm", buildXM(old));
    XMFileDef bad = infoFile();
    // A changed ident makes the loader refuse the file, giving exit status 1 and no block.
    bad.ident = "Extended Modules ";
    writeFile(dir + "/bad.xm", buildXM(bad));
    const std::string ident = "Not a FT2 Extended Module (XM), ident mismatch!";
    // The sentinel is needed because an empty err field already means "check errPart instead".
    static const std::string none = "\x01"; // stands for: standard error is empty
    const struct {
        std::vector<std::string> args;
        int status;
        int blocks;          // "File: " blocks on standard output
        std::string err;     // standard error exactly, or none
        std::string errPart; // or a part of it
    } cases[] = {
        {{"old.xm"},
         0,
         1,
         "qvxinfo: old.xm: warning: Unsupported version of XM format 0x0103 instead of "
         "expected 0x0104.\n",
         ""},
        {{"bad.xm"}, 1, 0, "qvxinfo: bad.xm: " + ident + "\n", ""},
        {{"missing.xm"}, 1, 0, "qvxinfo: missing.xm: No such file or directory\n", ""},
        {{"."}, 1, 0, "qvxinfo: .: Is a directory\n", ""},
        // The library's own detailed report only with -v.
        {{"-v", "bad.xm"}, 1, 0, "", "]E(13): " + ident + "\nqvxinfo: bad.xm: " + ident + "\n"},
        {{"old.xm", "missing.xm", "old.xm"}, 1, 2, "", "qvxinfo: missing.xm: No such file"},
        {{"old.xm", "old.xm"}, 0, 2, "", "warning"},
        {{}, 2, 0, "qvxinfo: no module given\nTry 'qvxinfo --help'.\n", ""},
        {{"--help"}, 0, 0, none, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        // The tools run inside dir, so relative names such as "old.xm" and "." resolve there.
        ProcessResult r = runProcess(VT_QVXINFO_EXE, c.args, {}, 0, dir);
        EXPECT_EQ(r.status, c.status);
        size_t blocks = 0;
        // Each search starts one past the last hit. For {old, missing, old} it finds two blocks,
        // while the failed file still raises the status to 1.
        for (size_t at = r.out.find("File: "); at != std::string::npos;
             at = r.out.find("File: ", at + 1))
            blocks++;
        EXPECT_EQ(blocks, (size_t)c.blocks) << r.out;
        // One empty line between blocks, none before the first or for a failed file.
        if (c.blocks > 0) {
            // An rfind anchored at 0 is a prefix test: the output must open with a block, not an
            // empty line.
            EXPECT_EQ(r.out.rfind("File: ", 0), 0u);
        }
        // With no two empty lines in a row, a failed file between two listed ones adds no extra
        // separator.
        EXPECT_EQ(r.out.find("\n\n\n"), std::string::npos);
        if (c.err == none)
            EXPECT_EQ(r.err, "");
        else if (!c.err.empty())
            EXPECT_EQ(r.err, c.err);
        else
            EXPECT_NE(r.err.find(c.errPart), std::string::npos) << r.err;
        // The library's log lines, which carry the "QVX[" prefix, must reach standard error only
        // with -v.
        if (c.args.empty() || c.args[0] != "-v") {
            EXPECT_EQ(r.err.find("QVX["), std::string::npos);
        }
    }
    removeTree(dir);
}

// The length at the true tempo: 72 rows of 6 ticks at tempo 84 are 432 ticks of 1312.5
// frames in the hq quality, 432 ticks of 44100 / 33 = 1336 frames in the exact one.
TEST(QvxInfo, LengthFollowsTheQualitysTempo) {
    std::string dir = makeTempDir();
    std::string path = dir + "/info.xm";
    XMFileDef def = infoFile();
    // At tempo 84 the qualities differ. Exact takes 432 × 1336 = 577152 frames (13.087 s), while
    // hq takes 432 × 1312.5 = 567000 frames (12.857 s).
    def.tempo = 84;
    writeFile(path, buildXM(def));
    const struct {
        std::vector<std::string> args;
        std::string length;
    } cases[] = {
        {{path}, "Length: 13.087 s (577152 frames at 44100 Hz), song ends\n"},
        {{"--quality", "exact", path}, "Length: 13.087 s (577152 frames at 44100 Hz), song ends\n"},
        {{"--quality=hq", path}, "Length: 12.857 s (567000 frames at 44100 Hz), song ends\n"},
    };
    for (const auto& c : cases) {
        ProcessResult r = runProcess(VT_QVXINFO_EXE, c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        // Only the length line is searched for, since the rest of the listing does not depend on
        // the quality.
        EXPECT_NE(r.out.find(c.length), std::string::npos) << r.out;
    }
    ProcessResult bad = runProcess(VT_QVXINFO_EXE, {"--quality", "best", path});
    // A bad option value is a usage error: status 2, plus the hint to try --help.
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err, "qvxinfo: invalid value 'best' for --quality\nTry 'qvxinfo --help'.\n");
    removeTree(dir);
}

// A module without channels loads with its warning; its orders name empty patterns, which
// play 64 silent rows each. One whose pattern holds data fails to load, with the reason.
TEST(QvxInfo, ModuleWithoutChannels) {
    std::string dir = makeTempDir();
    XMFileDef none = infoFile();
    none.channels = 0;
    // Emptying pattern 0 leaves no pattern with data, which is what lets the zero-channel module
    // load. All three orders then list as 256.
    none.patterns[0].packed.clear();
    writeFile(dir + "/none.xm", buildXM(none));
    // Both tools print this same warning, each after its own name and the file name.
    const std::string warning = ": warning: Number of channels was invalid, 0 (should be 1 - "
                                "32).\n";
    // Orders 0, 1, 0: 3 x 64 rows of 6 ticks of 882 frames.
    const std::string length = "23.040 s (1016064 frames at 44100 Hz), song ends\n";
    // The three orders at 64 rows each give 192 × 6 × 882 = 1016064 frames, or 23.040 s.
    ProcessResult info = runProcess(VT_QVXINFO_EXE, {"none.xm"}, {}, 0, dir);
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.err, "qvxinfo: none.xm" + warning);
    EXPECT_NE(info.out.find("Channels: 0\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Orders: 3\n    0: 256 256 256\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Length: " + length), std::string::npos) << info.out;
    ProcessResult render =
        runProcess(VT_QVXRENDER_EXE, {"-q", "-o", "none.wav", "none.xm"}, {}, 0, dir);
    EXPECT_EQ(render.status, 0);
    EXPECT_EQ(render.err, "qvxrender: none.xm" + warning);
    EXPECT_EQ(render.out, "none.xm: " + length);
    std::string wav = readFile(dir + "/none.wav");
    // The 44-byte header is followed by 4 bytes per frame, for stereo 16-bit.
    ASSERT_EQ(wav.size(), 44u + 1016064u * 4);
    // Every byte after the header is zero, so the render is pure silence.
    EXPECT_EQ(wav.find_first_not_of('\0', 44), std::string::npos) << "not silence";

    XMFileDef data = infoFile();
    data.channels = 0;
    // With pattern 0's data kept, loading fails after the channel warning. Both tools exit 1 with
    // nothing on standard output.
    writeFile(dir + "/data.xm", buildXM(data));
    const struct {
        const char *exe, *name;
    } tools[] = {{VT_QVXINFO_EXE, "qvxinfo"}, {VT_QVXRENDER_EXE, "qvxrender"}};
    for (const auto& t : tools) {
        ProcessResult r = runProcess(t.exe, {"data.xm"}, {}, 0, dir);
        EXPECT_EQ(r.status, 1);
        const std::string name = t.name;
        // The warning line comes first, then the failure reason naming the 4 rows and 0 channels.
        EXPECT_EQ(r.err, name + ": data.xm" + warning + name +
                             ": data.xm: Invalid nrows=4 or nchannels=0.\n");
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(readFile(dir + "/data.wav"), ""); // nothing written
    removeTree(dir);
}
