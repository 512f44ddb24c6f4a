// qvxrender --play as a person sees it: the status line's text, and the program in a real
// terminal (tmux) with keys sent to it, the line read back from the screen, and the
// terminal's settings checked after every way out (q, the song's end, signals).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#endif

#include "support/bytes.h"
#include "support/testsupport.h"
#include "support/xmbuild.h"
#include "tools/playview.h"

using playview::Status;

TEST(PlayView, MeterFollowsTheLevelInDecibels) {
    static const struct {
        int peak, cells;
    } cases[] = {
        {0, 0},    {1, 0},     {32768, 8}, {32767, 8}, {16384, 7}, // -6 dB
        {8192, 6}, {1036, 3},  {129, 0},   {260, 1},               // -30, -48, -42 dB
        {-5, 0},   {40000, 8},
    };
    for (const auto& c : cases) EXPECT_EQ(playview::meterCells(c.peak), c.cells) << c.peak;
}

TEST(PlayView, StatusLine) {
    Status s;
    s.order = 3;
    s.nOrders = 24;
    s.pattern = 17;
    s.row = 9;
    s.nRows = 64;
    s.seconds = 75.25;
    s.totalSeconds = 3599.96;
    s.peak[0] = 32767;
    s.peak[1] = 8192;
    const std::string playing = playview::statusLine(s);
    EXPECT_EQ(playing,
              "Ord   3/24  Pat  17 Row   9/64   1:15.3/60:00.0 L[########] R[######--]       ");
    s.paused = true;
    s.channels = 1;
    s.peak[0] = 0;
    const std::string paused = playview::statusLine(s);
    EXPECT_EQ(paused,
              "Ord   3/24  Pat  17 Row   9/64   1:15.3/60:00.0 M[--------] paused            ");
    // Rewritten in place on an 80-column terminal: one width, no control characters.
    for (const std::string& line : {playing, paused}) {
        EXPECT_EQ(line.size(), (size_t)playview::kLineWidth);
        for (char c : line) EXPECT_TRUE(c >= 32 && c < 127) << (int)c;
    }
}

TEST(PlayView, PeaksOfEachFormat) {
    int peak[2];
    const uint8_t u8[] = {128, 0, 200, 128};
    playview::measurePeaks(u8, 0, 2, 2, peak);
    EXPECT_EQ(peak[0], 72 * 256);
    EXPECT_EQ(peak[1], 128 * 256);
    const int8_t s8[] = {-3, 5, 7};
    playview::measurePeaks(s8, 1, 1, 3, peak);
    EXPECT_EQ(peak[0], 7 * 256);
    EXPECT_EQ(peak[1], 7 * 256);
    const uint16_t u16[] = {32768, 1000, 40000, 32768};
    playview::measurePeaks(u16, 2, 2, 2, peak);
    EXPECT_EQ(peak[0], 7232);
    EXPECT_EQ(peak[1], 31768);
    const int16_t s16[] = {-32768, 12, 100, -300};
    playview::measurePeaks(s16, 3, 2, 2, peak);
    EXPECT_EQ(peak[0], 32768);
    EXPECT_EQ(peak[1], 300);
    playview::measurePeaks(s16, 3, 2, 0, peak); // nothing played: an empty meter
    EXPECT_EQ(peak[0], 0);
    EXPECT_EQ(peak[1], 0);
}

// The terminal runs are in the plain test binary only, and not under Windows.
#if !VT_VEC && !defined(_WIN32)

namespace {

bool haveTmux() {
    return system("command -v tmux >/dev/null 2>&1") == 0;
}

// A song of 64 rows at speed 31, tempo 32 (1984 ticks of 3675 frames, 165.3 s) with a looped square
// wave sounding from its first row, so that the meter shows a level.
std::string longSong() {
    XMFileDef s;
    s.speed = 31;
    s.tempo = 32;
    XMPatternDef p;
    p.rows = 64;
    p.packed = bytes({0x83, 49, 1}) + std::string(63, '\x80');
    s.patterns = {p};
    XMInstrumentDef in;
    XMSampleDef smp;
    smp.type = 1;
    smp.loopStart = 0;
    smp.loopLength = 64;
    // Delta-coded: 32 values of 100, then 32 of -100.
    std::string data(64, '\0');
    data[0] = 100;
    data[32] = (char)(uint8_t)(256 - 200);
    smp.data = data;
    in.samples = {smp};
    s.instruments = {in};
    return buildXM(s);
}

// One tmux server of the test's own, on a socket in the test's folder.
struct Tmux {
    std::string dir, socket;
    // Each on a socket of its own: a server being shut down still holds its old one.
    explicit Tmux(const std::string& d) : dir(d) {
        static int servers = 0;
        socket = d + "/tmux" + std::to_string(++servers) + ".sock";
    }
    ~Tmux() { run({"kill-server"}); }
    // Runs tmux with the arguments (each quoted for the shell); its standard output. Not
    // through runProcess: the server tmux starts would keep that one's pipes open.
    std::string run(const std::vector<std::string>& args) {
        std::string line = "tmux -S '" + socket + "'";
        for (const std::string& a : args) line += " '" + a + "'";
        std::string out;
        if (FILE* p = popen((line + " 2>/dev/null").c_str(), "r")) {
            char buf[4096];
            for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
            status = pclose(p);
        }
        return out;
    }
    int status = -1;
    // Runs a shell command line in a new 80x24 window; the shell stays after it so that
    // the screen can still be read.
    void start(const std::string& command) {
        run({"new-session", "-d", "-x", "80", "-y", "24", "-s", "play", command + "; sleep 600"});
        ASSERT_EQ(status, 0) << command;
    }
    // The screen, lines the terminal wrapped joined again.
    std::string screen() { return run({"capture-pane", "-p", "-J", "-t", "play"}); }
    void keys(const std::string& k) { run({"send-keys", "-t", "play", k}); }
    // Reads the screen until pred holds; gives up after a bound far above any normal run.
    bool waitFor(const std::function<bool(const std::string&)>& pred, std::string* last) {
        for (int i = 0; i < 600; i++) {
            *last = screen();
            if (pred(*last)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    bool waitFor(const std::string& text, std::string* last) {
        return waitFor([&](const std::string& s) { return s.find(text) != std::string::npos; },
                       last);
    }
    // The window terminal's line mode and echo, as stty prints them: "icanon echo" is the
    // usual mode, "-icanon -echo" the one for single keys.
    std::string ttyModes() {
        std::string tty = run({"display", "-p", "-t", "play", "#{pane_tty}"});
        tty = tty.substr(0, tty.find('\n'));
        std::string modes;
        if (FILE* p = popen(("stty -a -F '" + tty + "' 2>/dev/null").c_str(), "r")) {
            for (char word[256]; fscanf(p, "%255s", word) == 1;) {
                std::string w = word;
                if (w.back() == ';') w.pop_back();
                if (w == "icanon" || w == "-icanon" || w == "echo" || w == "-echo")
                    modes += (modes.empty() ? "" : " ") + w;
            }
            pclose(p);
        }
        return modes;
    }
    // Polls until pred holds, with the same bound as waitFor.
    static bool until(const std::function<bool()>& pred) {
        for (int i = 0; i < 600; i++) {
            if (pred()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    // The qvxrender process: found among the descendants of the window's shell.
    int programPid() {
        std::string top = run({"display", "-p", "-t", "play", "#{pane_pid}"});
        std::vector<std::string> todo = {top.substr(0, top.find('\n'))};
        while (!todo.empty()) {
            std::string pid = todo.back();
            todo.pop_back();
            std::string comm = readFile("/proc/" + pid + "/comm");
            if (comm.rfind("qvxrender", 0) == 0) return std::stoi(pid);
            std::ifstream in("/proc/" + pid + "/task/" + pid + "/children");
            for (std::string child; in >> child;) todo.push_back(child);
        }
        return 0;
    }
};

// The seconds played, from the status line on the screen, or -1.
double playedSeconds(const std::string& screen) {
    std::smatch m;
    static const std::regex time(R"((\d+):(\d\d\.\d)/)");
    if (!std::regex_search(screen, m, time)) return -1;
    return std::stoi(m[1]) * 60 + std::stod(m[2]);
}

// After the program: the terminal is back in its usual line mode with echo.
const std::string kAfter = "; echo status=$?; stty -a | tr \" \" \"\\n\" | grep -x -e -icanon "
                           "-e icanon -e -echo -e echo | tr \"\\n\" \" \"; echo; echo done.";

} // namespace

struct PlayTerminal : testing::Test {
    std::string dir, song;
    void SetUp() override {
        if (!haveTmux()) GTEST_SKIP() << "needs tmux (scripts/setup.sh installs it)";
        dir = makeTempDir();
        song = dir + "/song.xm";
        writeFile(song, longSong());
    }
    void TearDown() override {
        if (!dir.empty()) removeTree(dir);
    }
    std::string play(const std::string& args) {
        return std::string("SDL_AUDIODRIVER=dummy ") + VT_QVXRENDER_EXE + " --play " + args + " " +
               song;
    }
};

TEST_F(PlayTerminal, LineKeysAndQuit) {
    Tmux t(dir);
    t.start(play("") + kAfter);
    std::string s;
    ASSERT_TRUE(t.waitFor(
        [](const std::string& x) {
            return x.find("Ord   0/1   Pat   0 Row") != x.npos && x.find("/2:45.3  L[#") != x.npos;
        },
        &s))
        << s;
    // Single keys without echo while it plays.
    std::string modes;
    EXPECT_TRUE(Tmux::until([&] { return (modes = t.ttyModes()) == "-icanon -echo"; })) << modes;
    t.keys("Space");
    ASSERT_TRUE(t.waitFor(" paused", &s)) << s;
    const double pausedAt = playedSeconds(s);
    ASSERT_GE(pausedAt, 0) << s;
    t.keys("Space");
    ASSERT_TRUE(t.waitFor(
        [&](const std::string& x) {
            return x.find(" paused") == x.npos && playedSeconds(x) > pausedAt;
        },
        &s))
        << s;
    t.keys("q");
    ASSERT_TRUE(t.waitFor("\ndone.", &s)) << s;
    EXPECT_NE(s.find("status=0\nicanon echo"), std::string::npos) << s;
    EXPECT_TRUE(std::regex_search(
        s, std::regex("song\\.xm: stopped at [0-9]+\\.[0-9]{3} s of 165\\.333 s \\(7291200 frames "
                      "at 44100 Hz\\), song ends")))
        << s;
    // The line ended with the program; nothing was echoed into it.
    EXPECT_EQ(s.find("Ord", s.find("stopped")), std::string::npos) << s;
    EXPECT_EQ(s.find(" q"), std::string::npos) << s;
}

TEST_F(PlayTerminal, SignalsAndTheSongsEndRestoreTheTerminal) {
    static const struct {
        const char* what;
        int signal; // sent to the program once its line shows, or 0
        std::string status;
    } cases[] = {
        {"SIGTERM", SIGTERM, "status=143"},
        {"SIGINT", SIGINT, "status=130"},
        {"SIGHUP", SIGHUP, "status=129"},
        {"time limit", 0, "status=0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Tmux t(dir);
        t.start(play(c.signal ? "" : "-t 0.5") + kAfter);
        std::string s;
        ASSERT_TRUE(t.waitFor("Ord ", &s)) << s;
        if (c.signal) {
            int pid = t.programPid();
            ASSERT_GT(pid, 0);
            kill(pid, c.signal);
        }
        ASSERT_TRUE(t.waitFor("\ndone.", &s)) << s;
        EXPECT_NE(s.find(c.status + "\nicanon echo"), std::string::npos) << s;
    }
}

// Keys only from a terminal, the line only onto one: a q and a space coming down a pipe do
// nothing, and standard error sent to a file gets no line.
TEST_F(PlayTerminal, NoTerminalNoKeysNoLine) {
    Tmux t(dir);
    t.start("printf \"q \" | " + play("-t 0.5") + " 2>err.txt" + kAfter);
    std::string s;
    ASSERT_TRUE(t.waitFor("\ndone.", &s)) << s;
    EXPECT_NE(s.find("song.xm: 0.500 s (22050 frames at 44100 Hz), time limit\nstatus=0\n"
                     "icanon echo"),
              std::string::npos)
        << s;
    EXPECT_EQ(readFile(dir + "/err.txt"), "");
}

#endif
