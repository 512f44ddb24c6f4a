// Every tool at the edges of its outputs: never onto one of its inputs, through symbolic
// links and never over a pipe, stopped by SIGINT or SIGTERM with its temporaries removed,
// a standard output that fails reported as a write error, output folders made.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "support/packbytes.h"
#include "support/testsupport.h"
#include "support/xmbuild.h"

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kHeadless = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};

class SafeOutput : public testing::Test {
  protected:
    std::string dir;
    void SetUp() override {
        dir = makeTempDir();
        writeFile(dir + "/song.xm", buildTinyXM());
        writeFile(dir + "/a.txt", "first file");
        writeFile(dir + "/old.pak", packBytes({packItem("old.txt", "old archive")}));
    }
    void TearDown() override { removeTree(dir); }

    // The names in dir (not below it).
    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const fs::directory_entry& e : fs::directory_iterator(dir))
            out.insert(e.path().filename().string());
        return out;
    }
    // The names that are none of the given ones: temporaries left behind.
    std::set<std::string> extraNames(const std::set<std::string>& expected) const {
        std::set<std::string> out;
        for (const std::string& n : names())
            if (!expected.count(n)) out.insert(n);
        return out;
    }
    // A copy of the demo's archive in dir, for the capture tool to read from there.
    bool copyArchive() {
        if (dataDir().empty()) return false;
        fs::copy_file(dataDir() + "/zededida.dat", dir + "/zededida.dat");
        return true;
    }
};

} // namespace

// An output naming an input of the same run is refused before anything is written, for
// every tool that writes files; the input stays byte for byte.
TEST_F(SafeOutput, NoOutputIsWrittenOntoAnInput) {
    const bool haveData = copyArchive();
    writeFile(dir + "/song.wav", "a module that is not one");
    const struct {
        const char* exe;
        std::vector<std::string> args;
        const char* input;
        const char* reason;
    } cases[] = {
        {VT_CAPTURE_EXE, {"--wav", "zededida.dat"}, "zededida.dat", "is an input of this run"},
        {VT_CAPTURE_EXE,
         {"--wav", "./zededida.dat", "--at", "1"},
         "zededida.dat",
         "is an input of this run"},
        // The second module's name is the first one's default output.
        {VT_QVXRENDER_EXE, {"-q", "song.xm", "song.wav"}, "song.wav", "is an input of this run"},
        {VT_VTPACK_EXE, {"create", "a.txt", "song.xm", "a.txt"}, "a.txt", "not packed into itself"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        if (std::string(c.exe) == VT_CAPTURE_EXE && !haveData) continue;
        const std::string before = readFile(dir + "/" + c.input);
        ProcessResult r = runProcess(c.exe, c.args, kHeadless, 0, dir);
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_TRUE(readFile(dir + "/" + c.input) == before) << "the input changed";
    }
}

#ifndef _WIN32

namespace {

// A tool started in the background in folder dir, its standard output sent to outPath
// (unchanged when empty).
pid_t startTool(const std::string& exe, const std::vector<std::string>& args,
                const std::string& dir, const std::string& outPath = "") {
    pid_t pid = fork();
    if (pid != 0) return pid;
    if (chdir(dir.c_str()) != 0) _exit(120);
    if (!outPath.empty()) {
        int fd = open(outPath.c_str(), O_WRONLY);
        if (fd < 0 || dup2(fd, 1) < 0) _exit(121);
        close(fd);
    }
    for (const std::string& e : kHeadless) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv = {const_cast<char*>(exe.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
}

// The exit status, or 1000 plus the signal that ended the process.
int waitTool(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

// Waits until ready() holds; false when the tool ended before.
template <class F> bool waitUntil(pid_t pid, F ready) {
    for (;;) {
        if (ready()) return true;
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid) return false;
        usleep(2000);
    }
}

bool anyNameStartsWith(const std::string& dir, const std::string& prefix) {
    for (const fs::directory_entry& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind(prefix, 0) == 0) return true;
    return false;
}

} // namespace

// A symbolic link as the output is written through: the link stays and the file it names
// gets the output. A pipe in the output's place is never replaced by a regular file.
TEST_F(SafeOutput, SymbolicLinksAreWrittenThroughAndPipesNeverReplaced) {
    fs::create_directory(dir + "/real");
    const struct {
        const char* exe;
        std::vector<std::string> args; // "@" is the output
    } cases[] = {
        {VT_VTPACK_EXE, {"create", "@", "a.txt"}},
        {VT_QVXRENDER_EXE, {"-q", "-o", "@", "song.xm"}},
        {VT_CAPTURE_EXE, {"--wav", "@"}},
    };
    const bool haveData = copyArchive();
    int n = 0;
    for (const auto& c : cases) {
        if (std::string(c.exe) == VT_CAPTURE_EXE && !haveData) continue;
        const std::string link = "out" + std::to_string(++n);
        const std::string file = dir + "/real/" + link;
        writeFile(file, "to be replaced");
        fs::create_symlink("real/" + link, dir + "/" + link);
        std::vector<std::string> args;
        for (const std::string& a : c.args) args.push_back(a == "@" ? link : a);
        SCOPED_TRACE(testing::PrintToString(args));
        ProcessResult r = runProcess(c.exe, args, kHeadless, 0, dir);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::is_symlink(dir + "/" + link));
        const std::string written = readFile(file);
        EXPECT_GT(written.size(), 20u);
        EXPECT_NE(written, "to be replaced");
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir + "/real"), fs::directory_iterator()), n);

    // Writers that seek in what they write refuse a pipe instead of renaming over it.
    ASSERT_EQ(mkfifo((dir + "/pipe").c_str(), 0644), 0);
    std::vector<std::pair<const char*, std::vector<std::string>>> pipeCases = {
        {VT_VTPACK_EXE, {"create", "pipe", "a.txt"}},
    };
#ifdef VT_MKDATA_EXE
    pipeCases.push_back({VT_MKDATA_EXE, {"pipe"}});
#endif
    for (const auto& c : pipeCases) {
        SCOPED_TRACE(testing::PrintToString(c.second));
        ProcessResult r = runProcess(c.first, c.second, kHeadless, 0, dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("pipe: is not a regular file; not replaced"), std::string::npos)
            << r.err;
        struct stat st;
        ASSERT_EQ(lstat((dir + "/pipe").c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
    }
}

// SIGINT and SIGTERM stop a tool at once with status 128 plus the signal, and whatever it
// had begun to write is gone: the old file stays as it was and no temporary is left.
TEST_F(SafeOutput, SignalsStopTheToolAndRemoveItsTemporaries) {
    const std::set<std::string> start = names();
    const std::string oldArchive = readFile(dir + "/old.pak");
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        // vtpack reading a pipe waits inside the run with its temporary made: the writer end
        // is opened once for the input check and once for the read.
        const std::string fifo = dir + "/input";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
        pid_t pid = startTool(VT_VTPACK_EXE, {"create", "old.pak", "a.txt", "input"}, dir);
        for (int open2 = 0; open2 < 2; open2++) {
            int fd = open(fifo.c_str(), O_WRONLY);
            ASSERT_GE(fd, 0);
            if (open2 == 0) {
                close(fd);
                continue;
            }
            EXPECT_TRUE(waitUntil(pid, [&] { return anyNameStartsWith(dir, "old.pak."); }));
            kill(pid, sig);
            EXPECT_EQ(waitTool(pid), 128 + sig);
            close(fd);
        }
        fs::remove(fifo);
        EXPECT_EQ(names(), start);
        EXPECT_EQ(readFile(dir + "/old.pak"), oldArchive);

        // qvxrender waiting for its second module, after writing the first one's WAV.
        ASSERT_EQ(mkfifo((dir + "/b.xm").c_str(), 0644), 0);
        pid = startTool(VT_QVXRENDER_EXE, {"-q", "song.xm", "b.xm"}, dir);
        int fd = open((dir + "/b.xm").c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        kill(pid, sig);
        EXPECT_EQ(waitTool(pid), 128 + sig);
        close(fd);
        fs::remove(dir + "/b.xm");
        EXPECT_EQ(extraNames(start), (std::set<std::string>{"song.wav"}));
        fs::remove(dir + "/song.wav");

        // vtpack extract writing its second entry into a pipe that nobody reads yet.
        writeFile(dir + "/two.pak", packBytes({packItem("one.txt", "1"), packItem("two", "2")}));
        fs::create_directory(dir + "/out");
        ASSERT_EQ(mkfifo((dir + "/out/two").c_str(), 0644), 0);
        pid = startTool(VT_VTPACK_EXE, {"extract", "two.pak", "-C", "out"}, dir);
        EXPECT_TRUE(waitUntil(pid, [&] { return fs::exists(dir + "/out/one.txt"); }));
        kill(pid, sig);
        EXPECT_EQ(waitTool(pid), 128 + sig);
        EXPECT_EQ(readFile(dir + "/out/one.txt"), "1");
        removeTree(dir + "/out");
        fs::remove(dir + "/two.pak");
    }

    // The capture, from the first frame written on, with its WAV file open beside them.
    if (copyArchive()) {
        fs::create_directory(dir + "/shots");
        pid_t pid = startTool(VT_CAPTURE_EXE,
                              {"--frames", "0:20:30", "-o", "shots", "--wav", "sound.wav"}, dir);
        EXPECT_TRUE(waitUntil(pid, [&] { return fs::exists(dir + "/shots/frame-0000000.png"); }));
        kill(pid, SIGINT);
        EXPECT_EQ(waitTool(pid), 130);
        for (const fs::directory_entry& e : fs::directory_iterator(dir + "/shots"))
            EXPECT_EQ(e.path().extension(), ".png") << e.path();
        std::set<std::string> expected = start;
        expected.insert({"zededida.dat", "shots"});
        EXPECT_EQ(names(), expected);
    }

#ifdef VT_MKDATA_EXE
    // The data generator makes its temporary first and then works for seconds.
    pid_t pid = startTool(VT_MKDATA_EXE, {"old.pak"}, dir);
    EXPECT_TRUE(waitUntil(pid, [&] { return anyNameStartsWith(dir, "old.pak."); }));
    kill(pid, SIGTERM);
    EXPECT_EQ(waitTool(pid), 143);
    EXPECT_EQ(readFile(dir + "/old.pak"), oldArchive);
    EXPECT_FALSE(anyNameStartsWith(dir, "old.pak."));
#endif
}

// What standard output cannot take fails the run: "write error" and status 1, for every
// text a tool prints there, the help included.
TEST_F(SafeOutput, AFullStandardOutputIsAWriteError) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const struct {
        const char* name;
        const char* exe;
        std::vector<std::string> args;
    } cases[] = {
        {"qvxinfo", VT_QVXINFO_EXE, {"song.xm"}},
        {"qvxinfo", VT_QVXINFO_EXE, {"--help"}},
        {"qvxinfo", VT_QVXINFO_EXE, {"--version"}},
        {"vtpack", VT_VTPACK_EXE, {"list", "old.pak"}},
        {"vtpack", VT_VTPACK_EXE, {"verify", "old.pak"}},
        {"vtpack", VT_VTPACK_EXE, {"-h"}},
        {"qvxrender", VT_QVXRENDER_EXE, {"-?"}},
        {"vimbrel-capture", VT_CAPTURE_EXE, {"--help"}},
#ifdef VT_MKDATA_EXE
        {"mkdata", VT_MKDATA_EXE, {"--help"}},
#endif
        {"vimbrel", VT_VIMBREL_EXE, {"-?"}},
        {"vimbrel", VT_VIMBREL_EXE, {"--version"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + testing::PrintToString(c.args));
        const std::string err = dir + "/err.txt";
        writeFile(err, "");
        pid_t pid = fork();
        if (pid == 0) {
            int fd = open(err.c_str(), O_WRONLY | O_TRUNC);
            if (fd < 0 || dup2(fd, 2) < 0) _exit(122);
            close(fd);
            fd = open("/dev/full", O_WRONLY);
            if (fd < 0 || dup2(fd, 1) < 0) _exit(121);
            close(fd);
            if (chdir(dir.c_str()) != 0) _exit(120);
            std::vector<char*> argv = {const_cast<char*>(c.exe)};
            for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(c.exe, argv.data());
            _exit(127);
        }
        EXPECT_EQ(waitTool(pid), 1);
        EXPECT_EQ(readFile(err), std::string(c.name) + ": write error: No space left on device\n");
    }
}

#endif // _WIN32

// Output folders are made with their parents where the tool's help says so.
TEST_F(SafeOutput, OutputFoldersAreMade) {
    ProcessResult r = runProcess(VT_VTPACK_EXE, {"extract", "old.pak", "-C", "x/y/z"}, {}, 0, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(dir + "/x/y/z/old.txt"), "old archive");
    if (copyArchive()) {
        r = runProcess(VT_CAPTURE_EXE, {"--at", "1", "-o", "shots/one"}, kHeadless, 0, dir);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::exists(dir + "/shots/one/frame-0001000.png"));
    }
    // A file where a folder must go is reported, not replaced.
    r = runProcess(VT_VTPACK_EXE, {"extract", "old.pak", "-C", "a.txt/sub"}, {}, 0, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vtpack: a.txt/sub: cannot extract into it: Not a directory\n");
    EXPECT_EQ(readFile(dir + "/a.txt"), "first file");
}
