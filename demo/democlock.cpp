#include "demo/democlock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

DemoAudioClock demoClock;
int demoClockLive;
int64_t frameSongFrame = -1;
double frameHeardMs;
int32_t demoAvOffsetMs;

static std::vector<double> flashOffsets;

namespace {

// A buffer asked for sooner than half its predecessor's length after it was taken at once:
// the device was filling its queue, not playing it out.
bool waited(const DemoAudioClock* c, double nowMs) {
    if (c->logCount == 0) return false;
    const DemoClockBuffer& prev = c->log[(c->logNext + DEMO_CLOCK_LOG - 1) % DEMO_CLOCK_LOG];
    return nowMs - prev.ms >= 0.5 * prev.frames * 1000.0 / c->rate;
}

double median(double* v, int n) {
    std::sort(v, v + n);
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The most recent answers' figures of one kind, newest first; returns how many.
int recent(const DemoAudioClock* c, const double* figures, double* out) {
    const int n = std::min<int>(DEMO_CLOCK_SERVER_RECENT, c->serverCount);
    for (int i = 0; i < n; i++)
        out[i] = figures[(c->serverNext + DEMO_CLOCK_SERVER - 1 - i) % DEMO_CLOCK_SERVER];
    return n;
}

// How far the recent figures lie from their median, typically (median absolute deviation).
double spread(const DemoAudioClock* c, const double* figures) {
    double v[DEMO_CLOCK_SERVER_RECENT], d[DEMO_CLOCK_SERVER_RECENT];
    const int n = recent(c, figures, v);
    const double mid = median(v, n);
    for (int i = 0; i < n; i++) d[i] = std::abs(v[i] - mid);
    return median(d, n);
}

// Which way the device writes shows in the server's figures: read the wrong way, they
// wander by up to a buffer's length, read the right way they agree.
// Too few figures may not tell (the server's queue still settling): then the expectation.
bool pacedWrites(const DemoAudioClock* c) {
    if (c->serverCount < 8) return c->pacedExpected;
    return spread(c, c->pacedBases) < spread(c, c->serverBases);
}

// The bottom of the range that values spread evenly over, drawn from all but the outermost
// eighth on either side, which stray values may fill. Sorts the values.
double evenSpreadBottom(double* v, int n) {
    std::sort(v, v + n);
    const int lo = n / 8, hi = n - 1 - n / 8;
    if (hi <= lo) return v[lo];
    // Spread evenly over [a, b], the i-th smallest of n lies at a + (b - a) (i + 1) / (n + 1).
    return v[lo] - (v[hi] - v[lo]) / (hi - lo) * (lo + 1);
}

// When stream frame 0 was heard: the earliest of the recent waited buffers (a late wake-up
// only makes a buffer's own figure later), or the start while none waited yet.
double heardStart(const DemoAudioClock* c) {
    if (c->serverCount > 0 && pacedWrites(c) && c->figuresOfAllHanded) {
        // The browser's figures, when they agree better that way after its frames stalled:
        // about the same amount is queued, so the median of them all.
        double v[DEMO_CLOCK_SERVER];
        std::copy(c->pacedBases, c->pacedBases + c->serverCount, v);
        return median(v, c->serverCount);
    }
    if (c->serverCount > 0 && pacedWrites(c)) {
        // SDL2 asks for each buffer when the server asks for a piece more (about 20 ms of
        // sound) that completes the buffer before; the rest of the piece goes to the new one.
        // So a buffer is heard once the server's queue as it was then has played, and the
        // part of the piece that completed the buffer before. That queue is the lowest of
        // the figures: they rise to a full queue at each piece and fall a piece short just
        // before the next. The part sweeps the whole piece over a few seconds, one step of
        // the pieces' grid per buffer; the buffers that took none of it are asked for the
        // latest against their frames, and are the ones to go by. The song's first buffer
        // took none each time on sdl12-compat. A late wake-up makes a buffer late and lets
        // the server's queue run low: the lowest figures are not read but drawn from the
        // others.
        // The recent buffers only, a few sweeps of the piece.
        double asked[DEMO_CLOCK_PACED];
        const int n = std::min<int>(DEMO_CLOCK_PACED, c->logCount);
        for (int i = 0; i < n; i++) {
            const DemoClockBuffer& b =
                c->log[(c->logNext + DEMO_CLOCK_LOG - 1 - i) % DEMO_CLOCK_LOG];
            asked[i] = b.ms - (double)b.stream * 1000.0 / c->rate;
        }
        std::sort(asked, asked + n);
        double v[DEMO_CLOCK_SERVER];
        std::copy(c->serverLatencies, c->serverLatencies + c->serverCount, v);
        const double low = evenSpreadBottom(v, c->serverCount);
        // The very latest is passed over once there are three (a late wake-up), the next
        // too once there are sixteen; a stall makes all those after it later, and they count.
        return asked[n - 1 - (n >= 3) - n / 16] + low;
    }
    if (c->serverCount > 0) {
        // On a busy machine most answers wait; those that came quickest are the ones to
        // trust: the median of the quickest five, the newest of those that waited alike.
        double waits[DEMO_CLOCK_SERVER_RECENT], bases[DEMO_CLOCK_SERVER_RECENT];
        const int n = recent(c, c->serverWaits, waits);
        recent(c, c->serverBases, bases);
        int order[DEMO_CLOCK_SERVER_RECENT];
        for (int i = 0; i < n; i++) order[i] = i;
        std::stable_sort(order, order + n, [&](int a, int b) { return waits[a] < waits[b]; });
        double v[5];
        const int k = std::min(5, n);
        for (int i = 0; i < k; i++) v[i] = bases[order[i]];
        return median(v, k);
    }
    if (c->baseCount == 0) return c->startMs;
    return *std::min_element(c->bases, c->bases + c->baseCount);
}

// Corrections of the estimate are spread over time: at most this share of the elapsed time.
const double kSlew = 0.1;
// A larger error is taken at once (the start, a device that stalled).
const double kJumpMs = 250;

} // namespace

void demoClockReset(DemoAudioClock* c, int rate, double offsetMs) {
    std::lock_guard<std::mutex> hold(c->lock);
    c->rate = rate;
    c->offsetMs = offsetMs;
    c->logCount = c->logNext = 0;
    c->streamTotal = 0;
    c->capacity = -1;
    c->baseCount = c->baseNext = 0;
    c->serverCount = c->serverNext = 0;
    c->awaitServerUntil = 0;
    c->pacedExpected = false;
    c->figuresOfAllHanded = false;
    c->playsFromNextAsk = false;
    c->startMs = 0;
    c->haveOutput = false;
    c->lastMs = 0;
    c->lastStream = 0;
}

namespace {

// When stream frame 0 was heard, by one waited buffer.
void addBase(DemoAudioClock* c, double base) {
    c->bases[c->baseNext] = base;
    c->baseNext = (c->baseNext + 1) % DEMO_CLOCK_WINDOW;
    if (c->baseCount < DEMO_CLOCK_WINDOW) c->baseCount++;
}

} // namespace

void demoClockBuffer(DemoAudioClock* c, double nowMs, int frames, int64_t song, int mixed) {
    std::lock_guard<std::mutex> hold(c->lock);
    const bool wait = waited(c, nowMs);
    if (c->playsFromNextAsk) {
        if (wait) {
            // The buffer before this one starts to play now.
            const DemoClockBuffer& prev =
                c->log[(c->logNext + DEMO_CLOCK_LOG - 1) % DEMO_CLOCK_LOG];
            addBase(c, nowMs - (double)prev.stream * 1000.0 / c->rate);
        } else if (c->logCount == 0) {
            // Until the device asks again, expect it to then.
            c->startMs = nowMs + (double)frames * 1000.0 / c->rate;
        }
    }
    // The first buffer the device waited for came when its queue had room for one buffer
    // again: it holds what was handed before, less what it has played since it started.
    if (wait && c->capacity < 0 && !c->playsFromNextAsk) c->capacity = c->streamTotal;
    if (c->capacity >= 0 && wait) {
        // This buffer's last frame is heard once the queue's capacity has played after it.
        addBase(c, nowMs - (double)(c->streamTotal + frames - c->capacity) * 1000.0 / c->rate);
    } else if (c->capacity < 0 && !c->playsFromNextAsk) {
        // Still filling: assume it plays from when the last of these buffers is in.
        c->startMs = nowMs;
    }
    c->log[c->logNext] = DemoClockBuffer{nowMs, c->streamTotal, frames, song, mixed};
    c->logNext = (c->logNext + 1) % DEMO_CLOCK_LOG;
    if (c->logCount < DEMO_CLOCK_LOG) c->logCount++;
    c->streamTotal += frames;
}

namespace {

double streamFrameLocked(DemoAudioClock* c, double nowMs) {
    if (c->logCount == 0) return -1;
    // A first answer alone may have waited long: three are enough to pick from.
    if (c->serverCount < 3 && nowMs < c->awaitServerUntil) return -1;
    double raw = (nowMs - heardStart(c) - c->offsetMs) * c->rate / 1000.0;
    if (!c->haveOutput) {
        if (raw < 0) return -1;
        c->haveOutput = true;
        c->lastMs = nowMs;
        c->lastStream = std::min(raw, (double)c->streamTotal);
        return c->lastStream;
    }
    double dt = std::max(0.0, nowMs - c->lastMs);
    double predicted = c->lastStream + dt * c->rate / 1000.0;
    double err = raw - predicted;
    double next;
    if (std::abs(err) > kJumpMs * c->rate / 1000.0) {
        next = raw;
    } else {
        double most = kSlew * dt * c->rate / 1000.0;
        next = predicted + std::max(-most, std::min(most, err));
    }
    // Nothing is heard that was not handed yet, and the clock never runs back.
    next = std::min(next, (double)c->streamTotal);
    next = std::max(next, c->lastStream);
    c->lastMs = nowMs;
    c->lastStream = next;
    return next;
}

} // namespace

double demoClockStreamFrame(DemoAudioClock* c, double nowMs) {
    std::lock_guard<std::mutex> hold(c->lock);
    return streamFrameLocked(c, nowMs);
}

int64_t demoClockSongFrame(DemoAudioClock* c, double nowMs) {
    std::lock_guard<std::mutex> hold(c->lock);
    double s = streamFrameLocked(c, nowMs);
    if (s < 0) return -1;
    const int64_t frame = (int64_t)s;
    // The buffer that holds the frame, newest first; older than the log, the oldest's start.
    const DemoClockBuffer* found = nullptr;
    for (int i = 0; i < c->logCount; i++) {
        const DemoClockBuffer& b = c->log[(c->logNext + DEMO_CLOCK_LOG - 1 - i) % DEMO_CLOCK_LOG];
        found = &b;
        if (b.stream <= frame) break;
    }
    if (frame < found->stream) return found->song;
    int64_t into = std::min<int64_t>(frame - found->stream, found->frames);
    return found->mixed ? found->song + into : found->song;
}

void demoClockServerLatency(DemoAudioClock* c, double nowMs, double latencyUs, double waitedMs) {
    std::lock_guard<std::mutex> hold(c->lock);
    if (c->logCount == 0) return;
    double base = nowMs - ((double)c->streamTotal * 1000.0 / c->rate - latencyUs / 1000.0);
    c->serverBases[c->serverNext] = base;
    // Written as it plays: the buffers before the latest are all in, of the latest only as
    // much as has played since it was handed.
    const DemoClockBuffer& last = c->log[(c->logNext + DEMO_CLOCK_LOG - 1) % DEMO_CLOCK_LOG];
    double written =
        (double)last.stream +
        std::min((double)last.frames, std::max(0.0, nowMs - last.ms) * c->rate / 1000.0);
    c->pacedBases[c->serverNext] = nowMs - (written * 1000.0 / c->rate - latencyUs / 1000.0);
    c->serverWaits[c->serverNext] = waitedMs;
    c->serverLatencies[c->serverNext] = latencyUs / 1000.0;
    c->serverNext = (c->serverNext + 1) % DEMO_CLOCK_SERVER;
    if (c->serverCount < DEMO_CLOCK_SERVER) c->serverCount++;
}

void demoClockAwaitServer(DemoAudioClock* c, double untilMs) {
    std::lock_guard<std::mutex> hold(c->lock);
    c->awaitServerUntil = untilMs;
}

int64_t demoClockHanded(DemoAudioClock* c) {
    std::lock_guard<std::mutex> hold(c->lock);
    return c->streamTotal;
}

int demoClockFromServer(DemoAudioClock* c) {
    std::lock_guard<std::mutex> hold(c->lock);
    return c->serverCount > 0;
}

int demoClockPacedWrites(DemoAudioClock* c) {
    std::lock_guard<std::mutex> hold(c->lock);
    return pacedWrites(c);
}

void demoClockExpectPacedWrites(DemoAudioClock* c, int paced) {
    std::lock_guard<std::mutex> hold(c->lock);
    c->pacedExpected = paced != 0;
}

void demoClockFiguresOfAllHanded(DemoAudioClock* c) {
    std::lock_guard<std::mutex> hold(c->lock);
    c->figuresOfAllHanded = true;
}

void demoClockPlaysFromNextAsk(DemoAudioClock* c, int yes) {
    std::lock_guard<std::mutex> hold(c->lock);
    c->playsFromNextAsk = yes != 0;
}

int demoClockPlaysFromNextAskDriver(const char* name) {
    return name && (strcmp(name, "dsound") == 0 || strcmp(name, "waveout") == 0);
}

int demoClockBufferCount(DemoAudioClock* c) {
    std::lock_guard<std::mutex> hold(c->lock);
    return c->logCount;
}

double demoClockLatencyMs(DemoAudioClock* c) {
    std::lock_guard<std::mutex> hold(c->lock);
    if (c->logCount == 0) return -1;
    const DemoClockBuffer& last = c->log[(c->logNext + DEMO_CLOCK_LOG - 1) % DEMO_CLOCK_LOG];
    // From the last buffer's request to its first frame heard.
    return heardStart(c) + (double)last.stream * 1000.0 / c->rate - last.ms;
}

double demoServerAskDelayMs(int asked, int answers) {
    // On a steady grid, each question moved by up to 20 ms: by the golden ratio's steps,
    // which spread the moves evenly over their range without repeating, so that on any
    // sawtooth of 20 ms or less the answers' points spread out evenly too, however the grid
    // falls on it.
    auto move = [](int k) { return 20 * std::fmod(k * 0.6180339887498949, 1.0); };
    return (answers < 16 ? 15 : 100) + move(asked) - move(asked - 1);
}

double demoClockNowMs(void) {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

void demoClockNoteFlash(double offsetMs) {
    flashOffsets.push_back(offsetMs);
}

int demoClockFlashStats(double* median, double* worst) {
    if (flashOffsets.empty()) return 0;
    std::vector<double> v = flashOffsets;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    *median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    *worst = std::abs(v.front()) > std::abs(v.back()) ? v.front() : v.back();
    return (int)n;
}

void demoClockResetStats(void) {
    flashOffsets.clear();
}
