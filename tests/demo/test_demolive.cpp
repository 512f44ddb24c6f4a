// The live demo in this process through a real sound server: a PulseAudio daemon of the
// test's own with a null sink, whose monitor a recorder reads as a sound card would play it.
// The recording is aligned sample for sample with the song rendered offline, which puts
// every moment of the run on the heard song's clock; each flash shown is then compared with
// the heard start of the note that triggers it. All comparisons are positions on that
// clock; the machine's speed only changes how many frames are drawn.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "demo/democlock.h"
#include "demo/demomain.h"
#include "demo/demoscenes.h"
#include "demo/demostart.h"
#include "demo/demostate.h"
#include "support/testsupport.h"
#include "vantel/vantel.h"

#if defined(VT_DATA_ARCHIVE) && !defined(_WIN32)

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const int kRate = 44100;

// A child process with its standard output on a pipe when asked; killed and reaped at the end.
struct Child {
    pid_t pid = -1;
    int out = -1;
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env, bool pipeOut,
          const std::string& logPath, const std::string& cwd = "") {
        int fds[2] = {-1, -1};
        if (pipeOut && pipe(fds) != 0) return;
        pid = fork();
        if (pid == 0) {
            for (const std::string& e : env) putenv(strdup(e.c_str()));
            if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
            int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (log >= 0) dup2(log, 2);
            if (pipeOut) {
                dup2(fds[1], 1);
                close(fds[0]);
            } else if (log >= 0) {
                dup2(log, 1);
            }
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(strdup(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        if (pipeOut) {
            close(fds[1]);
            out = fds[0];
        }
    }
    ~Child() { stop(); }
    // Its exit status once it ends by itself; -1 when it did not exit.
    int wait() {
        int st = 0;
        if (pid <= 0 || waitpid(pid, &st, 0) != pid) return -1;
        pid = -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    void stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
        if (out >= 0) close(out);
        out = -1;
    }
};

// The sound server: its own socket, state and configuration in a temporary folder, so that
// several tests run beside each other, as root or not, with no sound card.
struct SoundServer {
    std::string dir, socket;
    std::unique_ptr<Child> daemon;
    std::vector<std::string> env() const {
        return {"HOME=" + dir, "XDG_RUNTIME_DIR=" + dir, "PULSE_RUNTIME_PATH=" + dir,
                "PULSE_STATE_PATH=" + dir, "PULSE_SERVER=unix:" + socket};
    }
    bool start() {
        dir = makeTempDir();
        socket = dir + "/native";
        writeFile(dir + "/default.pa",
                  "load-module module-native-protocol-unix socket=" + socket +
                      " auth-anonymous=1\n"
                      "load-module module-null-sink sink_name=vt format=s16le rate=44100 "
                      "channels=2\n"
                      "set-default-sink vt\n");
        daemon.reset(new Child({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                "--use-pid-file=no", "--system=no", "-F", dir + "/default.pa"},
                               env(), false, dir + "/server.log"));
        // Ready once its socket answers; a daemon that died says so in its log.
        for (int i = 0; i < 200; i++) {
            struct stat st;
            if (stat(socket.c_str(), &st) == 0) return true;
            if (waitpid(daemon->pid, nullptr, WNOHANG) == daemon->pid) {
                daemon->pid = -1;
                return false;
            }
            usleep(50000);
        }
        return false;
    }
    ~SoundServer() {
        daemon.reset();
        if (!dir.empty()) removeTree(dir);
    }
};

// Reads the sink's monitor and notes when each piece arrived.
struct Recorder {
    std::unique_ptr<Child> parec;
    std::thread reader;
    std::vector<uint8_t> bytes;
    struct Arrival {
        size_t end;      // bytes read so far
        double ms;       // the steady clock's ms
        double systemMs; // the system clock's, which another process shares
    };
    std::vector<Arrival> arrivals;
    void start(const SoundServer& server) {
        // The null sink renders ahead of its own clock by as much as the monitor's reader
        // asks for: asked for 1 ms, the monitor shows the sound within 1 ms of its playing.
        parec.reset(new Child({"parec", "-d", "vt.monitor", "--raw", "--format=s16le",
                               "--rate=44100", "--channels=2", "--latency-msec=1"},
                              server.env(), true, server.dir + "/parec.log"));
        int fd = parec->out;
        reader = std::thread([this, fd] {
            uint8_t buf[4096];
            for (;;) {
                ssize_t n = read(fd, buf, sizeof(buf));
                if (n <= 0) break;
                double now = demoClockNowMs(), system = demoClockSystemMs();
                bytes.insert(bytes.end(), buf, buf + n);
                arrivals.push_back({bytes.size(), now, system});
            }
        });
    }
    void stop() {
        if (parec && parec->pid > 0) kill(parec->pid, SIGTERM);
        if (reader.joinable()) reader.join();
        parec.reset();
    }
    // When frame 0 of the recording was played: no piece arrives before its frames were
    // played, so the earliest arrival, less its length, bounds it best.
    double startMs(bool systemClock = false) const {
        double best = 1e300;
        for (const Arrival& a : arrivals)
            best = std::min(best, (systemClock ? a.systemMs : a.ms) -
                                      (double)(a.end / 4) * 1000.0 / kRate);
        return best;
    }
};

struct Shown {
    double ms;
    int alpha;
    double estimateMs;     // when the program estimated estimateFrame to be heard
    int64_t estimateFrame; // -1 before any
};
std::vector<Shown> flips;
void onFlip() {
    flips.push_back({demoClockNowMs(), demoFlashAlpha(), frameHeardMs, frameSongFrame});
}

// The song as the offline capture renders it, and the ticks at which the flash's trigger
// starts to hold (the first instrument becoming current on one of channels 0-5).
struct Offline {
    std::vector<int16_t> song;
    std::vector<int64_t> triggers;
    std::vector<int64_t> holdEnds; // where each hold ends
};

Offline renderOffline() {
    Offline o;
    InDirectory inData(dataDir());
    demoResetState();
    EXPECT_EQ(demoStart(DEMO_OFFLINE), 0);
    const int64_t end = 60LL * kRate;
    std::vector<int16_t> piece(256 * 2);
    int64_t lastTick = -1;
    bool held = false;
    for (int64_t at = 0; at < end; at += 256) {
        qvmMixFrames(vtEngine.mixer, piece.data(), 256);
        o.song.insert(o.song.end(), piece.begin(), piece.end());
        QMPTickRecord r;
        // Ticks come at least 432 frames apart: each piece holds one at most.
        if (!qmpTickAt(vtEngine.player, at + 255, &r) || r.frame == lastTick) continue;
        lastTick = r.frame;
        bool holds = false;
        for (int c = 0; c < 6 && c < r.nChannels; c++)
            holds = holds || r.channels[c].instrumentNum == 0;
        if (holds && !held) o.triggers.push_back(r.frame);
        if (!holds && held) o.holdEnds.push_back(r.frame);
        held = holds;
    }
    if (held) o.holdEnds.push_back(end);
    demoStop();
    return o;
}

size_t firstSound(const std::vector<int16_t>& v, size_t from = 0) {
    for (size_t i = from; i < v.size(); i++)
        if (v[i] != 0) return i;
    return v.size();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A stretch of the recording that is the song sample for sample.
struct Piece {
    int64_t rec, song, length; // in frames
};

// The recording as pieces of the song. Where the sound ran dry, the sink played silence, and
// the song went on from where it stopped or, when some of it was lost, a little later: the
// next piece is found by its first 256 frames after at most a second of silence and a second
// of the song lost.
std::vector<Piece> alignHeard(const std::vector<int16_t>& song16,
                              const std::vector<int16_t>& heard16) {
    auto frames = [](const std::vector<int16_t>& v) {
        std::vector<uint32_t> f(v.size() / 2);
        for (size_t i = 0; i < f.size(); i++)
            f[i] = (uint32_t)(uint16_t)v[2 * i] << 16 | (uint16_t)v[2 * i + 1];
        return f;
    };
    const std::vector<uint32_t> song = frames(song16), heard = frames(heard16);
    const int64_t nSong = (int64_t)song.size(), nHeard = (int64_t)heard.size();
    std::vector<Piece> pieces;
    const size_t i0 = firstSound(song16) / 2, j0 = firstSound(heard16) / 2;
    if (j0 >= heard.size() || j0 < i0) return pieces;
    int64_t rec = (int64_t)(j0 - i0), at = 0; // the song's frame 0 in the recording
    const int64_t kProbe = 256, kMost = kRate;
    for (;;) {
        int64_t n = 0;
        while (rec + n < nHeard && at + n < nSong && heard[rec + n] == song[at + n]) n++;
        if (n > 0) pieces.push_back({rec, at, n});
        rec += n;
        at += n;
        // Past the silence, the next sound heard; then where it is in the song.
        int64_t from = rec;
        while (from < nHeard && from - rec <= kMost && heard[from] == 0) from++;
        if (from - rec > kMost || from + kProbe > nHeard) break;
        int64_t lost = 0;
        while (lost <= kMost && at + lost + kProbe <= nSong &&
               !std::equal(heard.begin() + from, heard.begin() + from + kProbe,
                           song.begin() + at + lost))
            lost++;
        if (lost > kMost || at + lost + kProbe > nSong) break;
        rec = from;
        at += lost;
    }
    return pieces;
}

// The song frame heard at a frame of the recording: it stands still through silence.
double songAtRecording(const std::vector<Piece>& pieces, double rec) {
    const Piece* p = &pieces.front();
    for (const Piece& q : pieces)
        if (q.rec <= rec) p = &q;
    return (double)p->song + std::min(rec - (double)p->rec, (double)p->length);
}

// Under wine the sound runs dry now and then, more often the busier the machine, and each time
// the rest of it is heard later, by more than a frame; the program cannot see that from what
// SDL 1.2 tells it. What is defined there is the program's own part: one flash for each
// trigger that its estimate passed. How far the flashes came from the triggers as heard is
// measured and printed.
template <typename HeardAt>
void wineFigures(const Offline& offline, const std::vector<Shown>& shown, HeardAt heardAt) {
    int64_t from = -1, to = -1;
    for (const Shown& s : shown)
        if (s.estimateFrame >= 0) {
            if (from < 0) from = s.estimateFrame;
            to = s.estimateFrame;
        }
    ASSERT_GE(from, 0) << "the program took nothing as heard";
    EXPECT_GT(to - from, 55 * kRate);
    // Onsets and triggers a little inside the estimate's span.
    const int64_t margin = kRate / 2;
    size_t onsets = 0, triggers = 0;
    std::vector<double> offsets;
    for (size_t i = 1; i < shown.size(); i++)
        if (shown[i].alpha >= 0 && shown[i - 1].alpha < 0 &&
            shown[i].estimateFrame > from + margin && shown[i].estimateFrame < to - margin) {
            onsets++;
            const double at = heardAt(shown[i].ms);
            auto nearest = std::min_element(
                offline.triggers.begin(), offline.triggers.end(), [&](int64_t a, int64_t b) {
                    return std::abs((double)a - at) < std::abs((double)b - at);
                });
            offsets.push_back((at - (double)*nearest) * 1000.0 / kRate);
        }
    for (int64_t t : offline.triggers)
        if (t > from + margin && t < to - margin) triggers++;
    EXPECT_EQ(onsets, triggers) << "flashes for the triggers the program's estimate passed";
    ASSERT_FALSE(offsets.empty());
    size_t inFrame = 0;
    double worst = 0;
    for (double o : offsets) {
        inFrame += std::abs(o) <= 25;
        worst = std::abs(o) > std::abs(worst) ? o : worst;
    }
    std::cout << "flash minus heard trigger: median " << median(offsets) << " ms, worst " << worst
              << " ms, " << inFrame << " of " << offsets.size() << " within 25 ms\n";
}

// A live run's frames against the recording of what was heard, both on one clock (the
// steady one in this process, the system's across processes): the song heard is the song
// rendered offline; the program's estimate within 10 ms of it; one flash per trigger heard,
// each within one frame of it, the median within 10 ms. Under wine, see wineFigures.
void checkHeardRun(const Offline& offline, const std::vector<Shown>& shown,
                   const Recorder& recorder, bool systemClock, bool underWine = false) {
    const bool dryRunsAllowed = underWine;
    ASSERT_GT(shown.size(), 2u);
    // The recording, sample for sample the song from where its sound starts.
    std::vector<int16_t> heard(recorder.bytes.size() / 2);
    memcpy(heard.data(), recorder.bytes.data(), heard.size() * 2);
    const std::vector<Piece> pieces = alignHeard(offline.song, heard);
    ASSERT_FALSE(pieces.empty()) << "nothing of the song was heard";
    int64_t matched = 0, silence = 0, lost = 0;
    std::string gaps;
    for (size_t k = 0; k < pieces.size(); k++) {
        matched += pieces[k].length;
        if (k == 0) continue;
        const int64_t gap = pieces[k].rec - (pieces[k - 1].rec + pieces[k - 1].length);
        const int64_t skipped = pieces[k].song - (pieces[k - 1].song + pieces[k - 1].length);
        silence += gap;
        lost += skipped;
        gaps += " " + std::to_string(gap) + "/" + std::to_string(skipped) + " at " +
                std::to_string((double)pieces[k].song / kRate) + " s;";
    }
    EXPECT_GT(matched, 50 * kRate)
        << "the song heard differs from the offline render after " << matched << " frames";
    if (pieces.size() > 1) {
        std::cout << "the sound ran dry " << pieces.size() - 1 << " times: " << silence
                  << " frames of silence, " << lost << " of the song lost (silence/lost:" << gaps
                  << ")\n";
        EXPECT_TRUE(dryRunsAllowed) << "the sound ran dry";
    }

    // The song frame heard at a moment of the steady clock (or the system's).
    const double recStart = recorder.startMs(systemClock);
    auto heardAt = [&](double ms) {
        return songAtRecording(pieces, (ms - recStart) * kRate / 1000.0);
    };

    // The program's estimate against the recording: how far behind the sound it was.
    std::vector<double> lags;
    for (const Shown& s : shown)
        if (s.estimateFrame > 0)
            lags.push_back((heardAt(s.estimateMs) - (double)s.estimateFrame) * 1000.0 / kRate);
    ASSERT_FALSE(lags.empty());
    const double lag = median(lags);
    std::vector<double> sortedLags = lags;
    std::sort(sortedLags.begin(), sortedLags.end());
    // The song's first half second apart: the estimate has the fewest figures then.
    double earlyLag = 0;
    for (const Shown& s : shown)
        if (s.estimateFrame > 0 && s.estimateFrame < kRate / 2) {
            double l = (heardAt(s.estimateMs) - (double)s.estimateFrame) * 1000.0 / kRate;
            if (std::abs(l) > std::abs(earlyLag)) earlyLag = l;
        }
    std::cout << "heard minus estimate: median " << lag << " ms, from "
              << sortedLags[sortedLags.size() / 20] << " to "
              << sortedLags[sortedLags.size() - 1 - sortedLags.size() / 20]
              << " ms (5% and 95%), in the first 0.5 s at most " << earlyLag << " ms\n";
    if (underWine) {
        wineFigures(offline, shown, heardAt);
        return;
    }
    EXPECT_LE(std::abs(lag), 10.0);

    // Flash onsets: a frame with the flash after one without.
    // With each, how long the frame before it and the frame itself stayed on screen.
    // With each, how far the program's estimate was behind the sound for the frame before
    // it and for the frame itself.
    std::vector<double> onsets, before, own, behindBefore, behind;
    for (size_t i = 1; i + 1 < shown.size(); i++)
        if (shown[i].alpha >= 0 && shown[i - 1].alpha < 0) {
            onsets.push_back(heardAt(shown[i].ms));
            auto lagOf = [&](const Shown& f) {
                return (heardAt(f.estimateMs) - (double)f.estimateFrame) * 1000.0 / kRate;
            };
            behindBefore.push_back(lagOf(shown[i - 1]));
            behind.push_back(lagOf(shown[i]));
            before.push_back(shown[i].ms - shown[i - 1].ms);
            own.push_back(shown[i + 1].ms - shown[i].ms);
        }
    // Only the triggers heard while frames were shown count.
    const double firstShown = heardAt(shown.front().ms), lastShown = heardAt(shown.back().ms);
    std::vector<int64_t> triggers;
    for (int64_t t : offline.triggers)
        if (t > firstShown + 0.05 * kRate && t < lastShown - 0.05 * kRate) triggers.push_back(t);
    ASSERT_GT(triggers.size(), 20u);

    std::vector<double> offsets;
    std::vector<int> flashesOf(triggers.size(), 0);
    size_t extra = 0;
    double firstOffset = NAN;
    for (size_t i = 0; i < onsets.size(); i++) {
        // Each flash is judged against the trigger nearest to it, if that one counts (a flash
        // shown just after the last counted trigger still belongs to it).
        auto closest = std::min_element(
            offline.triggers.begin(), offline.triggers.end(), [&](int64_t a, int64_t b) {
                return std::abs(a - onsets[i]) < std::abs(b - onsets[i]);
            });
        auto nearest = std::find(triggers.begin(), triggers.end(), *closest);
        if (nearest == triggers.end()) continue;
        double ms = (onsets[i] - (double)*nearest) * 1000.0 / kRate;
        // Within one frame: 25 ms; on a machine too busy for frames that short, late by no
        // more than the frame before stayed on screen (it was decided before the trigger was
        // heard), early by no more than half the frame's own time (each frame shows the
        // middle of its time on screen); 5 ms more for the estimate's own error.
        double bound = ms > 0 ? std::max(25.0, before[i] + 5) : std::max(25.0, own[i] / 2 + 5);
        if (std::abs(ms) <= bound && flashesOf[nearest - triggers.begin()]++ == 0) {
            offsets.push_back(ms);
            if (nearest == triggers.begin()) firstOffset = ms;
        } else {
            extra++;
            ADD_FAILURE() << "a flash " << ms << " ms from the nearest trigger, at "
                          << (double)*nearest / kRate << " s of the song (frames of " << before[i]
                          << " and " << own[i] << " ms; the estimate " << behindBefore[i] << " and "
                          << behind[i] << " ms behind the sound)";
        }
    }
    const size_t missed = (size_t)std::count(flashesOf.begin(), flashesOf.end(), 0);
    std::string missedAt;
    for (size_t i = 0; i < triggers.size(); i++)
        if (flashesOf[i] == 0) missedAt += " " + std::to_string((double)triggers[i] / kRate);
    EXPECT_EQ(missed, 0u) << "triggers without a flash, of " << triggers.size()
                          << "; at these seconds of the song:" << missedAt;
    EXPECT_EQ(extra, 0u);
    ASSERT_FALSE(offsets.empty());
    std::vector<double> sizes;
    for (double o : offsets) sizes.push_back(std::abs(o));
    double med = median(offsets);
    std::cout << "flash minus heard trigger: median " << med << " ms, worst "
              << *std::max_element(sizes.begin(), sizes.end()) << " ms, the first ("
              << (double)triggers[0] / kRate << " s) " << firstOffset << " ms, " << offsets.size()
              << " flashes for " << triggers.size() << " triggers\n";
    EXPECT_LE(std::abs(med), 10.0);
}

} // namespace

// The flashes of a whole live run, on the SDL library of the test run (classic or
// sdl12-compat): one per trigger, each within one frame of the moment its trigger is
// heard, the median within 10 ms; and the song heard is the song rendered offline.
TEST(LiveSound, FlashesFollowTheMusicAsHeard) {
    setEnv("SDL_VIDEODRIVER", "dummy");
    Offline offline = renderOffline();
    ASSERT_FALSE(offline.triggers.empty());
    // Each trigger holds for less than the flash lasts, so each gets exactly one flash.
    for (size_t i = 0; i < offline.triggers.size(); i++)
        ASSERT_LT((offline.holdEnds[i] - offline.triggers[i]) * 1000 / kRate, 250) << i;

    SoundServer server;
    ASSERT_TRUE(server.start()) << "pulseaudio did not start: "
                                << readFile(server.dir + "/server.log");
    for (const std::string& e : server.env()) {
        size_t eq = e.find('=');
        setEnv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str());
    }
    const char* lib = getenv("VT_SDL_LIBRARY");
    const bool compat = lib && std::string(lib) == "sdl12-compat";
    // sdl12-compat reports versions from 1.2.50 on: the run is on the library it names.
    ASSERT_EQ(SDL_Linked_Version()->patch >= 50, compat);
    setEnv("SDL_AUDIODRIVER", compat ? "pulseaudio" : "pulse");
    setEnv("SDL_VIDEODRIVER", "dummy");

    Recorder recorder;
    recorder.start(server);
    flips.clear();
    demoFlipHook = onFlip;
    int status;
    {
        InDirectory inData(dataDir());
        std::string prog = "vimbrel", verbose = "-v";
        char* argv[] = {&prog[0], &verbose[0], nullptr};
        testing::internal::CaptureStderr();
        status = demoMain(2, argv);
        std::string err = testing::internal::GetCapturedStderr();
        std::cout << err;
    }
    demoFlipHook = nullptr;
    usleep(300000); // the recorder's last pieces
    recorder.stop();
    ASSERT_EQ(status, 0);

    checkHeardRun(offline, flips, recorder, false);
}

// The frames of a frame log (VIMBREL_FRAME_LOG) on the system's clock.
std::vector<Shown> readFrameLog(const std::string& path) {
    std::vector<Shown> v;
    FILE* f = fopen(path.c_str(), "r");
    if (!f) return v;
    char line[256];
    while (fgets(line, sizeof(line), f)) {
        double system, steady, heard;
        int alpha;
        long long frame;
        if (line[0] == '#' ||
            sscanf(line, "%lf %lf %d %lf %lld", &system, &steady, &alpha, &heard, &frame) != 5)
            continue;
        v.push_back({system, alpha, heard + (system - steady), (int64_t)frame});
    }
    fclose(f);
    return v;
}

// The Windows program under wine, its sound through wine's PulseAudio driver into the same
// kind of sound server: the frames it logs, on the system clock that wine shares with this
// process, against the recording. scripts/build-win.sh runs it with the program's path in
// VT_WINE_DEMO (its data beside it), in a window when there is a display.
TEST(LiveSound, WindowsProgramUnderWine) {
    const char* exe = getenv("VT_WINE_DEMO");
    if (!exe || !*exe) GTEST_SKIP() << "VT_WINE_DEMO names no Windows program to run";
    Offline offline = renderOffline();
    ASSERT_FALSE(offline.triggers.empty());

    SoundServer server;
    ASSERT_TRUE(server.start()) << "pulseaudio did not start: "
                                << readFile(server.dir + "/server.log");
    Recorder recorder;
    recorder.start(server);
    const std::string exePath = exe, dir = exePath.substr(0, exePath.rfind('/'));
    const std::string log = server.dir + "/frames.log", out = server.dir + "/program.log";
    int status;
    {
        // Wine's Z: is the Unix root. The program's messages go to its own standard error.
        Child program({"wine", exePath, "-v"},
                      {"PULSE_SERVER=unix:" + server.socket, "VIMBREL_FRAME_LOG=Z:" + log,
                       "SDL_AUDIODRIVER=dsound", "SDL_STDIO_REDIRECT=0"},
                      false, out, dir);
        status = program.wait();
    }
    usleep(300000); // the recorder's last pieces
    recorder.stop();
    std::string messages = readFile(out);
    messages.erase(std::remove(messages.begin(), messages.end(), '\r'), messages.end());
    std::cout << messages;
    ASSERT_EQ(status, 0);
    EXPECT_NE(messages.find("Vimbrelassa on kivaa."), std::string::npos);
    checkHeardRun(offline, readFrameLog(log), recorder, true, true);
}

#endif
