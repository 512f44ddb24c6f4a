// The five command-line tools as one family: help, version, usage errors, a missing file, a
// folder given as a file and an output that cannot be written, each with its exact first
// line and exit status, from one table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/testsupport.h"
#include "support/xmbuild.h"
#include "vtversion.h"

namespace fs = std::filesystem;

namespace {

struct ToolCase {
    const char* name;
    std::string exe;
    const char* helpFirstLine;
    // Argument lists; "@MISSING", "@DIR", "@OUT" and "@MODULE" stand for a file that does
    // not exist, a folder, a file in a folder that does not exist and a small module. An
    // empty list: the tool has no such argument.
    std::vector<std::string> missing, folder, unwritable;
    const char* folderReason; // what the folder case says
    bool inDataDir;           // runs where the data archive is
};

std::vector<ToolCase> toolCases() {
    std::vector<ToolCase> cases = {
        {"vtpack",
         VT_VTPACK_EXE,
         "Usage: vtpack create ARCHIVE FILE...",
         {"list", "@MISSING"},
         {"create", "@OUT", "@DIR"},
         {"create", "@OUT", "@MODULE"},
         "Is a directory",
         false},
        {"qvxinfo",
         VT_QVXINFO_EXE,
         "Usage: qvxinfo [options] FILE.xm...",
         {"@MISSING"},
         {"@DIR"},
         {},
         "Is a directory",
         false},
        {"qvxrender",
         VT_QVXRENDER_EXE,
         "Usage: qvxrender [options] MODULE.xm...",
         {"-q", "@MISSING"},
         {"-q", "@DIR"},
         {"-q", "-o", "@OUT", "@MODULE"},
         "Is a directory",
         false},
        {"vimbrel-capture",
         VT_CAPTURE_EXE,
         "Usage: vimbrel-capture [options]",
         {},
         {"--wav", "@DIR"},
         {"--wav", "@OUT"},
         "Is a directory",
         true},
#ifdef VT_MKDATA_EXE
        {"mkdata",
         VT_MKDATA_EXE,
         "Usage: mkdata OUT.dat",
         {},
         {"@DIR"},
         {"@OUT"},
         "Is a directory",
         false},
#endif
    };
    return cases;
}

std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

class ToolConvention : public testing::Test {
  protected:
    std::string dir;
    void SetUp() override {
        dir = makeTempDir();
        fs::create_directory(dir + "/folder");
        writeFile(dir + "/song.xm", buildTinyXM());
    }
    void TearDown() override { removeTree(dir); }

    // The arguments with the stand-ins replaced, and the path that the failure names.
    std::vector<std::string> expand(const std::vector<std::string>& args, std::string* named) {
        std::vector<std::string> out;
        for (const std::string& a : args) {
            std::string v = a;
            if (a == "@MISSING") v = dir + "/missing.xm";
            if (a == "@DIR") v = dir + "/folder";
            if (a == "@OUT") v = dir + "/no/such/out.dat";
            if (a == "@MODULE") v = dir + "/song.xm";
            if (a == "@MISSING" || a == "@DIR" || (a == "@OUT" && named->empty())) *named = v;
            out.push_back(v);
        }
        return out;
    }
    ProcessResult run(const ToolCase& t, const std::vector<std::string>& args) {
        return runProcess(t.exe, args, {"SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER=dummy"}, 0,
                          t.inDataDir ? dataDir() : dir);
    }
};

} // namespace

TEST_F(ToolConvention, HelpVersionAndUsageErrors) {
    for (const ToolCase& t : toolCases()) {
        SCOPED_TRACE(t.name);
        for (const char* opt : {"-h", "-?", "--help"}) {
            ProcessResult r = run(t, {opt});
            EXPECT_EQ(r.status, 0) << opt;
            EXPECT_EQ(firstLine(r.out), t.helpFirstLine) << opt;
            EXPECT_NE(r.out.find("--version"), std::string::npos) << opt;
            EXPECT_EQ(r.err, "") << opt;
        }
        ProcessResult v = run(t, {"--version"});
        EXPECT_EQ(v.status, 0);
        EXPECT_EQ(v.out, std::string(t.name) + " " + VT_VERSION + "\n");

        const std::string tryLine = std::string("Try '") + t.name + " --help'.\n";
        ProcessResult bogus = run(t, {"--bogus"});
        EXPECT_EQ(bogus.status, 2);
        EXPECT_EQ(bogus.out, "");
        EXPECT_EQ(bogus.err, std::string(t.name) + ": Unknown long option '--bogus'\n" + tryLine);
        ProcessResult none = run(t, {});
        EXPECT_EQ(none.status, 2);
        EXPECT_EQ(none.out, "");
        ASSERT_GT(none.err.size(), tryLine.size());
        EXPECT_EQ(none.err.substr(0, strlen(t.name) + 2), std::string(t.name) + ": ");
        EXPECT_EQ(none.err.substr(none.err.size() - tryLine.size()), tryLine);
        EXPECT_EQ(std::count(none.err.begin(), none.err.end(), '\n'), 2) << none.err;
    }
}

TEST_F(ToolConvention, FilesThatCannotBeUsed) {
    const struct {
        std::vector<std::string> ToolCase::*args;
        const char* reason;
    } kinds[] = {
        {&ToolCase::missing, "No such file or directory"},
        {&ToolCase::folder, nullptr},
        {&ToolCase::unwritable, "No such file or directory"},
    };
    for (const ToolCase& t : toolCases()) {
        for (const auto& k : kinds) {
            const std::vector<std::string>& args = t.*(k.args);
            if (args.empty()) continue;
            std::string named;
            std::vector<std::string> expanded = expand(args, &named);
            SCOPED_TRACE(std::string(t.name) + " " + testing::PrintToString(expanded));
            ProcessResult r = run(t, expanded);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(firstLine(r.err), std::string(t.name) + ": " + named + ": " +
                                            (k.reason ? k.reason : t.folderReason))
                << r.err;
            // The library's detailed reports are kept for -v.
            EXPECT_EQ(r.err.find("QVX["), std::string::npos) << r.err;
        }
    }
    EXPECT_FALSE(fs::exists(dir + "/no"));
}
