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
          const std::string& logPath) {
        int fds[2] = {-1, -1};
        if (pipeOut && pipe(fds) != 0) return;
        pid = fork();
        if (pid == 0) {
            for (const std::string& e : env) putenv(strdup(e.c_str()));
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
        size_t end; // bytes read so far
        double ms;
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
                double now = demoClockNowMs();
                bytes.insert(bytes.end(), buf, buf + n);
                arrivals.push_back({bytes.size(), now});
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
    double startMs() const {
        double best = 1e300;
        for (const Arrival& a : arrivals)
            best = std::min(best, a.ms - (double)(a.end / 4) * 1000.0 / kRate);
        return best;
    }
};

struct Shown {
    double ms;
    int alpha;
    double estimateMs;     // when the program estimated estimateFrame to be heard
    int64_t estimateFrame; // -1 before any
};
std::vector<Shown> shown;
void onFlip() {
    shown.push_back({demoClockNowMs(), demoFlashAlpha(), frameHeardMs, frameSongFrame});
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
    shown.clear();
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

    // The recording, sample for sample the song from where its sound starts.
    std::vector<int16_t> heard(recorder.bytes.size() / 2);
    memcpy(heard.data(), recorder.bytes.data(), heard.size() * 2);
    const size_t i0 = firstSound(offline.song), j0 = firstSound(heard);
    ASSERT_LT(j0, heard.size()) << "nothing was heard";
    ASSERT_GE(j0, i0);
    const int64_t songAt0 = -(int64_t)((j0 - i0) / 2); // song frame at recording frame 0
    size_t same = 0;
    while (i0 + same < offline.song.size() && j0 + same < heard.size() &&
           offline.song[i0 + same] == heard[j0 + same])
        same++;
    EXPECT_GT(same, 2u * 50 * kRate)
        << "the song heard differs from the offline render after " << same / 2 << " frames";

    // The song frame heard at a moment of the steady clock.
    const double recStart = recorder.startMs();
    auto heardAt = [&](double ms) { return songAt0 + (ms - recStart) * kRate / 1000.0; };

    // The program's estimate against the recording: how far behind the sound it was.
    std::vector<double> lags;
    for (const Shown& s : shown)
        if (s.estimateFrame > 0)
            lags.push_back((heardAt(s.estimateMs) - (double)s.estimateFrame) * 1000.0 / kRate);
    ASSERT_FALSE(lags.empty());
    const double lag = median(lags);
    // The song's first half second apart: the estimate has the fewest figures then.
    double earlyLag = 0;
    for (const Shown& s : shown)
        if (s.estimateFrame > 0 && s.estimateFrame < kRate / 2) {
            double l = (heardAt(s.estimateMs) - (double)s.estimateFrame) * 1000.0 / kRate;
            if (std::abs(l) > std::abs(earlyLag)) earlyLag = l;
        }
    std::cout << "heard minus estimate: median " << lag << " ms, in the first 0.5 s at most "
              << earlyLag << " ms\n";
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

#endif
