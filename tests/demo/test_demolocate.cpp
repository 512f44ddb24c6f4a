// Where the program and the capture tool find the data archive: the working folder, then
// beside the program, then the installed data folder, or what VIMBREL_DATA names.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "demo/demolocate.h"
#include "support/demodata.h"
#include "support/golden.h"
#include "support/sha256.h"
#include "support/testsupport.h"

namespace fs = std::filesystem;

namespace {

// Each test gets its own fresh temporary folder, and TearDown deletes the whole tree, so the
// folders and archives that folder() makes never carry over into another test. SetUp treats an
// empty name from makeTempDir as failure and stops the test before any path is built from it.
class DataSearch : public testing::Test {
  protected:
    std::string dir;
    void SetUp() override {
        dir = makeTempDir();
        ASSERT_NE(dir, "");
    }
    void TearDown() override { removeTree(dir); }
    // A folder under the test's own, with an archive in it when asked.
    std::string folder(const std::string& name, bool withArchive) {
        // The folder sits under the test's temporary folder. create_directories also makes any
        // parents it needs, and it does nothing if the folder already exists.
        std::string d = dir + "/" + name;
        fs::create_directories(d);
        // Four bytes are enough here. The search cases expect found to be true for these files
        // without any real archive content.
        if (withArchive) writeFile(d + "/zededida.dat", "PACK");
        return d;
    }
};

} // namespace

// The table walks the search order: the bare name in the working folder, then the program's
// folder, then the installed folder. Each case checks the path chosen, whether it was found, and
// the exact list of places tried. When nothing is found, the path falls back to the bare name. A
// trailing slash does not double the separator. An installed folder equal to the program's is
// tried only once, and an empty folder name is skipped.
TEST_F(DataSearch, PlacesInOrder) {
    // The work, exe and inst folders each hold an archive. The three other folders are empty, so
    // they let a case move past a step of the search.
    const std::string empty = folder("empty", false), work = folder("work", true),
                      exe = folder("exe", true), inst = folder("inst", true),
                      exeEmpty = folder("exe-empty", false),
                      instEmpty = folder("inst-empty", false);
    // The table's fields are the working folder, the program's folder and the installed folder fed
    // to the search, then the expected path, the expected found flag and the expected tried list.
    const struct {
        const char* what;
        std::string cwd, exeDir, installed;
        std::string path;
        bool found;
        std::vector<std::string> tried;
    } cases[] = {
        {"working folder first", work, exe, inst, "zededida.dat", true, {"zededida.dat"}},
        {"beside the program",
         empty,
         exe,
         inst,
         exe + "/zededida.dat",
         true,
         {"zededida.dat", exe + "/zededida.dat"}},
        {"installed folder",
         empty,
         exeEmpty,
         inst,
         inst + "/zededida.dat",
         true,
         {"zededida.dat", exeEmpty + "/zededida.dat", inst + "/zededida.dat"}},
        {"a trailing slash",
         empty,
         exeEmpty + "/",
         inst + "/",
         inst + "/zededida.dat",
         true,
         {"zededida.dat", exeEmpty + "/zededida.dat", inst + "/zededida.dat"}},
        {"nowhere: the working folder's name",
         empty,
         exeEmpty,
         instEmpty,
         "zededida.dat",
         false,
         {"zededida.dat", exeEmpty + "/zededida.dat", instEmpty + "/zededida.dat"}},
        {"no installed folder",
         empty,
         exeEmpty,
         "",
         "zededida.dat",
         false,
         {"zededida.dat", exeEmpty + "/zededida.dat"}},
        {"installed beside the program: looked at once",
         empty,
         exeEmpty,
         exeEmpty,
         "zededida.dat",
         false,
         {"zededida.dat", exeEmpty + "/zededida.dat"}},
        {"no program folder known",
         empty,
         "",
         inst,
         inst + "/zededida.dat",
         true,
         {"zededida.dat", inst + "/zededida.dat"}},
    };
    for (const auto& c : cases) {
        // The first place tried is the relative name zededida.dat. That is why each case's result
        // depends on the working folder given to in.
        InDirectory in(c.cwd);
        // A null environment value means there is no VIMBREL_DATA, so the ordered search runs and
        // fromEnvironment stays false.
        DemoDataSearch s = demoSearchData(nullptr, c.exeDir, c.installed);
        EXPECT_EQ(s.path, c.path) << c.what;
        EXPECT_EQ(s.found, c.found) << c.what;
        EXPECT_FALSE(s.fromEnvironment) << c.what;
        EXPECT_EQ(s.tried, c.tried) << c.what;
        // An empty VIMBREL_DATA must give the same path as an unset one.
        DemoDataSearch unset = demoSearchData("", c.exeDir, c.installed); // an empty value
        EXPECT_EQ(unset.path, c.path) << c.what;
    }
}

// When VIMBREL_DATA has a value, only that one place is tried, even though the working folder, the
// program's folder and the installed folder all hold an archive. A file is used as named. A folder
// gets /zededida.dat appended, with no doubled slash. A missing target is still reported as the
// path, with found false.
TEST_F(DataSearch, TheVariableReplacesTheSearch) {
    const std::string work = folder("work", true), other = folder("other", true),
                      empty = folder("empty", false);
    // The other folder holds both mine.dat and zededida.dat. The file case therefore shows that
    // the named file is chosen over the default archive in the same folder.
    writeFile(other + "/mine.dat", "PACK");
    // A folder named zededida.dat is no archive: the search passes over it.
    fs::create_directories(empty + "/zededida.dat");
    const struct {
        const char* what;
        std::string value, path;
        bool found;
    } cases[] = {
        {"a file", other + "/mine.dat", other + "/mine.dat", true},
        {"a folder", other, other + "/zededida.dat", true},
        {"a folder with a slash", other + "/", other + "/zededida.dat", true},
        {"a missing file", other + "/none.dat", other + "/none.dat", false},
        {"a folder without the archive", empty + "/zededida.dat",
         empty + "/zededida.dat/zededida.dat", false},
    };
    // The work folder is the working folder, the program's folder and the installed folder all at
    // once. So any fallback would find an archive there, and each case's single-entry tried list
    // rules that out.
    InDirectory in(work);
    for (const auto& c : cases) {
        DemoDataSearch s = demoSearchData(c.value.c_str(), work, work);
        EXPECT_EQ(s.path, c.path) << c.what;
        EXPECT_EQ(s.found, c.found) << c.what;
        EXPECT_TRUE(s.fromEnvironment) << c.what;
        EXPECT_EQ(s.tried, std::vector<std::string>{c.path}) << c.what;
    }
    InDirectory inEmpty(empty);
    // Here the only candidate is the folder named zededida.dat in the working folder. found being
    // false confirms that a directory is not taken as the archive.
    EXPECT_EQ(demoSearchData(nullptr, "", "").found, false);
}

#ifdef __linux__
TEST(DataSearchHere, TheProgramsFolderIsTheExecutables) {
    // The program's folder must match the parent of /proc/self/exe with symlinks resolved, so a
    // program started through a link still looks beside its real file.
    EXPECT_EQ(demoExeDir(), fs::canonical("/proc/self/exe").parent_path().string());
}
#endif

#if defined(VT_DATA_ARCHIVE) && !VT_VEC
namespace {

// The file the verbose start-up names, right after its first step.
std::string archiveNamed(const std::string& err) {
    // This finds the first line after the resource subsystem's start-up line. If no newline
    // follows, find returns npos and substr stops at the end of the text. If the start-up line is
    // missing, the placeholder names no file, so sameFile rejects it.
    const std::string before = "Initializing resources subsystem.\nData archive: ";
    size_t at = err.find(before);
    if (at == std::string::npos) return "(none named)";
    at += before.size();
    return err.substr(at, err.find('\n', at) - at);
}

bool sameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    // fs::equivalent compares the files themselves. A relative name, an absolute one and a linked
    // one for the same file all match. An error, such as a path that does not exist, counts as not
    // the same file.
    return fs::equivalent(a, b, ec) && !ec;
}

// The dummy SDL video and audio drivers let the programs run without a display or sound device.
const std::vector<std::string> kDummy = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                                         "SDL_STDIO_REDIRECT=0", "VIMBREL_DATA"};

// The programs run as a user starts them: from a folder that holds no data.
class DataFromAnotherFolder : public testing::Test {
  protected:
    // elsewhere is an empty working folder. Nothing is found there, so the programs must look
    // beside themselves or where VIMBREL_DATA points.
    std::string dir, elsewhere;
    void SetUp() override {
        dir = makeTempDir();
        elsewhere = dir + "/elsewhere";
        fs::create_directories(elsewhere);
    }
    void TearDown() override { removeTree(dir); }
    // An archive that lacks one frame: a run that opens it ends right after its start-up.
    std::string lackingArchive(const std::string& folder, const std::string& name) {
        fs::create_directories(folder);
        std::string path = folder + "/" + name;
        // The copy empties the 00000123.jpg entry. A run that uses this archive therefore stops
        // with status 1 and a "Could not find resource" line. This shows which archive was opened
        // without playing the demo.
        EXPECT_TRUE(writeArchive(
            path, changedEntries(readArchive(VT_DATA_ARCHIVE), {{"00000123.jpg", ""}})));
        return path;
    }
};

} // namespace

// The build's capture tool finds the archive beside itself, and draws what it draws from
// the data's own folder.
TEST_F(DataFromAnotherFolder, CaptureFindsTheArchiveBesideItself) {
    // With -o . the frame for --at 7 is written into elsewhere, the working folder. Its hash is
    // then checked against the golden table.
    ProcessResult r = runProcess(VT_CAPTURE_EXE, {"--at", "7", "-o", "."}, kDummy, 0, elsewhere);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto golden = readGoldenTable("capture.tsv");
    ASSERT_TRUE(golden.count("frame-0007000.png"));
    EXPECT_EQ(std::vector<std::string>{sha256Hex(readFile(elsewhere + "/frame-0007000.png"))},
              golden.at("frame-0007000.png"));
}

// A copy of the program with an archive beside it: -v names that archive, and the run uses
// it (its missing frame ends the start-up).
TEST_F(DataFromAnotherFolder, ProgramUsesTheArchiveBesideItAndSaysSo) {
    const std::string bin = dir + "/bin";
    const std::string archive = lackingArchive(bin, "zededida.dat");
    std::vector<std::string> copies;
    // Both executables are copied into bin, next to the lacking archive. Each copy's own folder
    // then holds that archive, and not the build's complete one.
    for (const char* exe : {VT_VIMBREL_EXE, VT_CAPTURE_EXE}) {
        fs::path to = fs::path(bin) / fs::path(exe).filename();
        fs::copy_file(exe, to, fs::copy_options::overwrite_existing);
        copies.push_back(to.string());
    }
    // The working folder has no archive, so status 1 and the missing-frame line show that the copy
    // used the archive beside it, as -v names.
    ProcessResult r = runProcess(copies[0], {"-v"}, kDummy, 0, elsewhere);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(sameFile(archiveNamed(r.err), archive)) << r.err;
    EXPECT_NE(r.err.find("vimbrel: Could not find resource '00000123.jpg'.\n"), std::string::npos)
        << r.err;
    ProcessResult c = runProcess(copies[1], {"--at", "1"}, kDummy, 0, elsewhere);
    EXPECT_EQ(c.status, 1);
    EXPECT_NE(c.err.find("Could not find resource '00000123.jpg'.\n"), std::string::npos) << c.err;
}

// VIMBREL_DATA wins over the archive of the working folder, as a file or as its folder; one
// that names nothing says so, after the resource manager's own lines.
TEST_F(DataFromAnotherFolder, TheVariableNamesTheArchive) {
    const std::string file = lackingArchive(dir + "/data", "other.dat");
    // The data folder holds both other.dat and zededida.dat, each lacking the frame. The file case
    // must choose other.dat, and the folder case must choose zededida.dat.
    lackingArchive(dir + "/data", "zededida.dat");
    const struct {
        std::string value, used;
    } cases[] = {{file, file}, {dir + "/data", dir + "/data/zededida.dat"}};
    for (const auto& c : cases) {
        std::vector<std::string> env = kDummy;
        env.push_back("VIMBREL_DATA=" + c.value);
        // The run starts in the data folder, whose complete archive would play normally. The
        // missing-frame failure therefore proves that VIMBREL_DATA's archive won.
        ProcessResult r = runProcess(VT_VIMBREL_EXE, {"-v"}, env, 0, dataDir());
        EXPECT_EQ(r.status, 1) << c.value;
        EXPECT_TRUE(sameFile(archiveNamed(r.err), c.used)) << r.err;
        EXPECT_NE(r.err.find("Could not find resource '00000123.jpg'.\n"), std::string::npos)
            << r.err;
    }
    std::vector<std::string> env = kDummy;
    const std::string missing = dir + "/none.dat";
    env.push_back("VIMBREL_DATA=" + missing);
    // This run has no -v. The error lines must still appear in order: the archive error, the
    // resource manager's failure, then the message naming VIMBREL_DATA.
    ProcessResult r = runProcess(VT_VIMBREL_EXE, {}, env, 0, dataDir());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("vimbrel: Error opening PACK file '" + missing +
                         "', #2: File open error\n"
                         "vimbrel: Could not initialize resource manager: 10, Initialization "
                         "failed.\n"
                         "vimbrel: No data archive at " +
                         missing + ", which VIMBREL_DATA names.\nVimbrelassa on kivaa.\n"),
              std::string::npos)
        << r.err;
}
#endif
