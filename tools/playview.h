// What `qvxrender --play` shows and reads while a song plays: one status line (position,
// time, a level meter) rewritten in place with a carriage return, and single keys (Space
// pauses and resumes, q quits) read from the terminal without waiting for Enter.
//
// Keys are read only when standard input is a terminal in the foreground; the line is
// drawn only when standard error is a terminal. The line uses no escape sequences, only
// '\r' and a fixed width, so any terminal shows it. The terminal's settings are put back
// on every way out: a normal return, exit(), and the signals that end or stop the program
// (after which the signal goes on to whatever handled it before).
#pragma once

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <conio.h>
#include <io.h>
#else
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace playview {

// One look at the player and the output.
struct Status {
    int order = 0, nOrders = 0, pattern = 0, row = 0, nRows = 0;
    double seconds = 0, totalSeconds = 0;
    int channels = 2;
    int peak[2] = {0, 0}; // largest magnitude in the last output block, 0 to 32768
    bool paused = false;
};

const int kMeterCells = 8;
const double kMeterFloorDb = -48.0; // an empty meter: quieter than this
const int kLineWidth = 78;          // fits an 80-column terminal without wrapping

// Cells of the meter lit for a peak: 0 dB (full scale) lights all, kMeterFloorDb none.
inline int meterCells(int peak) {
    if (peak <= 0) return 0;
    double db = 20.0 * std::log10(peak / 32768.0);
    int cells = (int)std::lround((db - kMeterFloorDb) / -kMeterFloorDb * kMeterCells);
    return cells < 0 ? 0 : (cells > kMeterCells ? kMeterCells : cells);
}

// "m:ss.s", minutes as many digits as needed.
inline std::string clockText(double seconds) {
    if (!(seconds >= 0)) seconds = 0;
    long tenths = std::lround(seconds * 10);
    char buf[32];
    snprintf(buf, sizeof(buf), "%ld:%02ld.%ld", tenths / 600, tenths / 10 % 60, tenths % 10);
    return buf;
}

// The status line, without the carriage return: kLineWidth characters whatever the state,
// so that rewriting it leaves nothing of the previous one.
inline std::string statusLine(const Status& s) {
    std::string meter;
    for (int c = 0; c < (s.channels == 1 ? 1 : 2); c++) {
        int lit = meterCells(s.peak[c]);
        meter += s.channels == 1 ? " M[" : (c == 0 ? " L[" : " R[");
        meter += std::string((size_t)lit, '#') + std::string((size_t)(kMeterCells - lit), '-');
        meter += "]";
    }
    char buf[256];
    snprintf(buf, sizeof(buf), "Ord %3d/%-3d Pat %3d Row %3d/%-3d %7s/%-7s%s%s", s.order, s.nOrders,
             s.pattern, s.row, s.nRows, clockText(s.seconds).c_str(),
             clockText(s.totalSeconds).c_str(), meter.c_str(), s.paused ? " paused" : "");
    std::string line = buf;
    line.resize((size_t)kLineWidth, ' ');
    return line;
}

// The largest magnitude among `frames` frames of output in the mixer's format (QVM_OUT_U8,
// S8, U16, S16 as 0 to 3), per channel, scaled to 16 bits.
inline void measurePeaks(const void* data, int format, int channels, int frames, int peak[2]) {
    peak[0] = peak[1] = 0;
    const int n = frames * channels;
    for (int i = 0; i < n; i++) {
        int v;
        switch (format) {
        case 0:
            v = (((const uint8_t*)data)[i] - 128) * 256;
            break;
        case 1:
            v = ((const int8_t*)data)[i] * 256;
            break;
        case 2:
            v = ((const uint16_t*)data)[i] - 32768;
            break;
        default:
            v = ((const int16_t*)data)[i];
            break;
        }
        if (v < 0) v = -v;
        int& p = peak[channels == 1 ? 0 : i % 2];
        if (v > p) p = v;
    }
    if (channels == 1) peak[1] = peak[0];
}

#ifndef _WIN32
namespace detail {

inline struct termios& saved() {
    static struct termios t;
    return t;
}
inline volatile sig_atomic_t& raw() {
    static volatile sig_atomic_t r = 0;
    return r;
}
inline struct sigaction* previous() {
    static struct sigaction old[NSIG];
    return old;
}

const int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

inline void restoreTerminal() {
    if (raw()) tcsetattr(STDIN_FILENO, TCSANOW, &saved());
}

inline void makeRaw() {
    struct termios t = saved();
    t.c_lflag &= ~(tcflag_t)(ICANON | ECHO); // signals (Ctrl-C) stay on
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &t);
}

inline void unblock(int sig) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// Ending signals: put the terminal back, then hand the signal to its earlier handler (or the
// default action, which ends the program).
inline void onEndSignal(int sig) {
    restoreTerminal();
    raw() = 0;
    sigaction(sig, &previous()[sig], nullptr);
    unblock(sig);
    raise(sig);
}

// Ctrl-Z: the shell gets its terminal back while stopped; raw again once continued in the
// foreground.
inline void onStopSignal(int sig) {
    restoreTerminal();
    struct sigaction here, dflt = {};
    dflt.sa_handler = SIG_DFL;
    sigemptyset(&dflt.sa_mask);
    sigaction(sig, &dflt, &here);
    unblock(sig);
    raise(sig);
    sigaction(sig, &here, nullptr);
    if (raw() && tcgetpgrp(STDIN_FILENO) == getpgrp()) makeRaw();
}

inline void atExit() {
    restoreTerminal();
    raw() = 0;
}

} // namespace detail
#endif

// Single keys from the terminal while alive.
class Keys {
  public:
    // Starts reading keys when standard input is a terminal (in the foreground); false when
    // there are none to read.
    bool start() {
#ifdef _WIN32
        active_ = _isatty(_fileno(stdin)) != 0;
#else
        using namespace detail;
        if (!isatty(STDIN_FILENO) || tcgetpgrp(STDIN_FILENO) != getpgrp() ||
            tcgetattr(STDIN_FILENO, &saved()) != 0)
            return false;
        static bool registered = false;
        if (!registered) registered = atexit(atExit) == 0;
        struct sigaction sa = {};
        sigemptyset(&sa.sa_mask);
        sa.sa_handler = onEndSignal;
        for (int sig : kEndSignals) sigaction(sig, &sa, &previous()[sig]);
        sa.sa_handler = onStopSignal;
        sa.sa_flags = SA_RESTART;
        sigaction(SIGTSTP, &sa, &previous()[SIGTSTP]);
        raw() = 1;
        makeRaw();
        active_ = true;
#endif
        return active_;
    }

    // The next key pressed, or -1 when none is waiting.
    int poll() {
        if (!active_) return -1;
#ifdef _WIN32
        return _kbhit() ? _getch() : -1;
#else
        struct pollfd p = {STDIN_FILENO, POLLIN, 0};
        unsigned char c;
        if (::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) && read(STDIN_FILENO, &c, 1) == 1)
            return c;
        return -1;
#endif
    }

    // Puts the terminal and the signal handlers back as they were.
    void stop() {
        if (!active_) return;
        active_ = false;
#ifndef _WIN32
        using namespace detail;
        sigset_t all, old;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, &old);
        restoreTerminal();
        raw() = 0;
        for (int sig : kEndSignals) sigaction(sig, &previous()[sig], nullptr);
        sigaction(SIGTSTP, &previous()[SIGTSTP], nullptr);
        sigprocmask(SIG_SETMASK, &old, nullptr);
#endif
    }

    ~Keys() {
        stop();
    }

  private:
    bool active_ = false;
};

} // namespace playview
