// The sound server's own figure of the stream's latency, on systems with PulseAudio (or
// PipeWire's PulseAudio service): the frames it holds for this program and its sink's
// latency, asked for about ten times a second on a thread of its own. Both SDL builds play
// through it there. libpulse is opened at run time, so the program runs without it.
#include "demo/democlock.h"

#if defined(__linux__) && !defined(__EMSCRIPTEN__) && __has_include(<pulse/pulseaudio.h>)

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <pulse/pulseaudio.h>
#include <thread>
#include <unistd.h>

namespace {

struct Pulse {
    decltype(&pa_mainloop_new) mainloopNew;
    decltype(&pa_mainloop_get_api) mainloopApi;
    decltype(&pa_mainloop_iterate) iterate;
    decltype(&pa_mainloop_free) mainloopFree;
    decltype(&pa_context_new) contextNew;
    decltype(&pa_context_connect) connect;
    decltype(&pa_context_get_state) contextState;
    decltype(&pa_context_disconnect) disconnect;
    decltype(&pa_context_unref) contextUnref;
    decltype(&pa_context_get_sink_input_info_list) sinkInputs;
    decltype(&pa_operation_get_state) operationState;
    decltype(&pa_operation_unref) operationUnref;
    decltype(&pa_proplist_gets) proplistGets;
};

template <typename F> bool sym(void* lib, const char* name, F* out) {
    *out = (F)dlsym(lib, name);
    return *out != nullptr;
}

bool loadPulse(void* lib, Pulse* p) {
    return sym(lib, "pa_mainloop_new", &p->mainloopNew) &&
           sym(lib, "pa_mainloop_get_api", &p->mainloopApi) &&
           sym(lib, "pa_mainloop_iterate", &p->iterate) &&
           sym(lib, "pa_mainloop_free", &p->mainloopFree) &&
           sym(lib, "pa_context_new", &p->contextNew) &&
           sym(lib, "pa_context_connect", &p->connect) &&
           sym(lib, "pa_context_get_state", &p->contextState) &&
           sym(lib, "pa_context_disconnect", &p->disconnect) &&
           sym(lib, "pa_context_unref", &p->contextUnref) &&
           sym(lib, "pa_context_get_sink_input_info_list", &p->sinkInputs) &&
           sym(lib, "pa_operation_get_state", &p->operationState) &&
           sym(lib, "pa_operation_unref", &p->operationUnref) &&
           sym(lib, "pa_proplist_gets", &p->proplistGets);
}

std::thread asker;
std::atomic<bool> stopAsking;

struct Query {
    const Pulse* pulse;
    long pid;
    double latencyUs = -1;
    double atMs = 0;
};

void onSinkInput(pa_context*, const pa_sink_input_info* info, int eol, void* data) {
    Query* q = (Query*)data;
    if (eol || !info) return;
    const char* pid = q->pulse->proplistGets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
    if (!pid || atol(pid) != q->pid) return;
    q->latencyUs = (double)info->buffer_usec + (double)info->sink_usec;
    q->atMs = demoClockNowMs();
}

// Asks until stopped; says at once when there is no server or it does not play this
// program's sound, so that the clock need not wait for figures that never come.
void ask(DemoAudioClock* clock, void* lib) {
    Pulse p;
    if (!loadPulse(lib, &p)) {
        demoClockAwaitServer(clock, 0);
        return;
    }
    pa_mainloop* loop = p.mainloopNew();
    pa_context* ctx = loop ? p.contextNew(p.mainloopApi(loop), "vimbrel clock") : nullptr;
    if (ctx && p.connect(ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        pa_context_state_t st;
        while (!stopAsking && (st = p.contextState(ctx)) != PA_CONTEXT_READY &&
               PA_CONTEXT_IS_GOOD(st))
            p.iterate(loop, 1, nullptr);
        int answers = 0, asked = 0;
        double missingSince = -1;
        while (!stopAsking && p.contextState(ctx) == PA_CONTEXT_READY) {
            Query q{&p, (long)getpid()};
            const int64_t handed = demoClockHanded(clock);
            const double sent = demoClockNowMs();
            pa_operation* op = p.sinkInputs(ctx, onSinkInput, &q);
            if (!op) break;
            while (!stopAsking && p.operationState(op) == PA_OPERATION_RUNNING)
                p.iterate(loop, 1, nullptr);
            p.operationUnref(op);
            // The server measured somewhere between the request and its reply; a buffer that
            // went out meanwhile makes the figure ambiguous.
            if (q.latencyUs >= 0 && demoClockHanded(clock) == handed && handed > 0) {
                demoClockServerLatency(clock, (sent + q.atMs) / 2, q.latencyUs, q.atMs - sent);
                answers++;
            }
            // The stream shows up with the first sound; a second later it is not coming.
            if (q.latencyUs >= 0)
                missingSince = -1;
            else if (missingSince < 0)
                missingSince = sent;
            else if (sent - missingSince > 1000)
                break;
            // The first figures quickly: the song may be heard a fifth of a second after its
            // first buffer went out (SDL2's driver), and the clock waits for three.
            std::this_thread::sleep_for(
                std::chrono::duration<double, std::milli>(demoServerAskDelayMs(++asked, answers)));
        }
        p.disconnect(ctx);
    }
    demoClockAwaitServer(clock, 0);
    if (ctx) p.contextUnref(ctx);
    if (loop) p.mainloopFree(loop);
}

} // namespace

int demoServerClockStart(DemoAudioClock* clock) {
    demoServerClockStop();
    void* lib = dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return 0;
    stopAsking = false;
    demoClockAwaitServer(clock, demoClockNowMs() + 5000);
    asker = std::thread([clock, lib] { ask(clock, lib); });
    return 1;
}

void demoServerClockStop(void) {
    stopAsking = true;
    if (asker.joinable()) asker.join();
}

#else

int demoServerClockStart(DemoAudioClock*) {
    return 0;
}
void demoServerClockStop(void) {}

#endif
