// qvxrender: renders an XM module through the sound library's mixer and player into a WAV
// file, or plays it through SDL audio (--play).
//
// The render stops when the song ends (the player stops itself) or when it loops back: a
// newly read row whose order, row, start-row carry and every channel's loop count were all
// seen before (order and row alone would cut pattern loops short). The output then holds
// exactly the frames up to the start of the tick that stopped it, and the song's length is
// printed on standard output. A progress line goes to standard error when it is a terminal.
//
// Formats u8 and s16 are written as WAV; s8 and u16, which WAV cannot hold, are written as
// raw samples in the machine's byte order. Exit status: 0 rendered, 1 failed, 2 usage.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <SDL.h>
#include <unistd.h>

#include "tools/wavheader.h"
#include "tools/consolemain.h"
#include "vantel/vantel.h"

namespace {

enum {
    OPT_OUTPUT,
    OPT_RATE,
    OPT_CHANNELS,
    OPT_FORMAT,
    OPT_START,
    OPT_SECONDS,
    OPT_MASTER,
    OPT_PLAY,
    OPT_QUIET,
    OPT_HELP
};

const KWOptArg kOptions[] = {
    {OPT_OUTPUT, 'o', "output", "Output file (default: the module's name with .wav)",
     KWOPT_HAS_ARG},
    {OPT_RATE, 'r', "rate", "Output rate in Hz (default 44100)", KWOPT_HAS_ARG},
    {OPT_CHANNELS, 'c', "channels", "Output channels, 1 or 2 (default 2)", KWOPT_HAS_ARG},
    {OPT_FORMAT, 'f', "format", "Sample format u8, s8, u16 or s16 (default s16)", KWOPT_HAS_ARG},
    {OPT_START, 's', "start", "Order position to start at (default 0)", KWOPT_HAS_ARG},
    {OPT_SECONDS, 't', "seconds", "Stop after this many seconds (default: the song's end)",
     KWOPT_HAS_ARG},
    {OPT_MASTER, 'm', "master", "Master volume (default 55, as the demo sets it)", KWOPT_HAS_ARG},
    {OPT_PLAY, 'p', "play", "Play through SDL audio instead of writing a file", 0},
    {OPT_QUIET, 'q', "quiet", "No progress line", 0},
    {OPT_HELP, 'h', "help", "Show this help", 0},
};
const int kNumOptions = (int)(sizeof(kOptions) / sizeof(kOptions[0]));

// Nothing renders for longer than this, whatever the song does.
const double kMaxSeconds = 3600.0;

struct Settings {
    std::string input, output;
    int rate = 44100, channels = 2, format = QVM_OUT_S16, start = 0, master = 55;
    double seconds = 0;
    bool play = false, quiet = false, help = false, bad = false;
};

Settings gSettings;

bool parseInt(const char* text, int lo, int hi, int* out) {
    char* end = nullptr;
    long v = strtol(text ? text : "", &end, 10);
    if (!text || !*text || *end || v < lo || v > hi) return false;
    *out = (int)v;
    return true;
}

int onOption(int id, const char* value, const char* current) {
    Settings& s = gSettings;
    bool ok = true;
    switch (id) {
    case OPT_OUTPUT:
        s.output = value ? value : "";
        break;
    case OPT_RATE:
        ok = parseInt(value, 4000, 384000, &s.rate);
        break;
    case OPT_CHANNELS:
        ok = parseInt(value, 1, 2, &s.channels);
        break;
    case OPT_FORMAT: {
        static const char* names[] = {"u8", "s8", "u16", "s16"};
        ok = false;
        for (int f = 0; f < 4; f++)
            if (value && strcmp(value, names[f]) == 0) s.format = f, ok = true;
        break;
    }
    case OPT_START:
        ok = parseInt(value, 0, QVX_MAX_ORDERS - 1, &s.start);
        break;
    case OPT_SECONDS: {
        char* end = nullptr;
        s.seconds = value ? strtod(value, &end) : -1;
        ok = value && *value && !*end && s.seconds > 0;
        break;
    }
    case OPT_MASTER:
        ok = parseInt(value, 0, 255, &s.master);
        break;
    case OPT_PLAY:
        s.play = true;
        break;
    case OPT_QUIET:
        s.quiet = true;
        break;
    case OPT_HELP:
        s.help = true;
        break;
    }
    if (!ok) {
        fprintf(stderr, "qvxrender: bad value for %s\n", current);
        s.bad = true;
    }
    return ok;
}

int onArgument(const char* arg) {
    if (!gSettings.input.empty()) {
        fprintf(stderr, "qvxrender: more than one module given (%s)\n", arg);
        gSettings.bad = true;
        return 0;
    }
    gSettings.input = arg;
    return 1;
}

void usage(FILE* out) {
    fprintf(out, "Usage: qvxrender [options] MODULE.xm\n"
                 "Renders an XM module to a WAV file until the song ends or loops back.\n");
    kw_args_help(out, kOptions, kNumOptions);
}

// Watches the player from inside the render: runs its tick, remembers where each tick
// started, and halts it at the song's end or at the first row read a second time.
struct Watch {
    QVMDevice* dev = nullptr;
    QMPPlayer* player = nullptr;
    int64_t nextTick = 0;   // frame at which the next tick starts
    int64_t stopFrame = -1; // start of the tick that stopped the song
    bool looped = false;
    int loopOrder = 0, loopRow = 0;
    std::set<std::vector<int>> seen;
};

void watchTicker(QVMDevice* dev, void* data) {
    Watch* w = (Watch*)data;
    if (w->stopFrame >= 0) return;
    QMPPlayer* p = w->player;
    const int64_t start = w->nextTick;
    const bool delayed = p->patternDelay > 0; // this tick may only repeat a row
    qmpTick(dev, p);
    w->nextTick = start + dev->cbInterval;
    if (!p->isPlaying) {
        w->stopFrame = start;
        qmpHalt(p);
        return;
    }
    if (p->tick != 0 || delayed) return;
    std::vector<int> key = {p->order, p->row, p->loopRowCarry};
    for (int c = 0; c < p->module->nChannels && c < QVX_MAX_CHANNELS; c++)
        key.push_back(p->channels[c].loopCount);
    if (w->seen.insert(key).second) return;
    w->stopFrame = start;
    w->looped = true;
    w->loopOrder = p->order;
    w->loopRow = p->row;
    qmpHalt(p);
}

struct Output {
    FILE* file = nullptr;
    bool wav = true;
    int64_t frames = 0;
};

void writeHeader(FILE* f, const Settings& s, uint32_t dataBytes) {
    writeWavHeader(f, s.channels, s.rate, s.format >= QVM_OUT_U16 ? 2 : 1, dataBytes);
}

void progress(const Settings& s, const Watch& w, int64_t frames, bool done) {
    if (s.quiet || !isatty(2)) return;
    const int width = 30;
    const int nOrders = w.player->module->nOrders > 0 ? w.player->module->nOrders : 1;
    int filled = done ? width : width * (w.player->order < 0 ? 0 : w.player->order) / nOrders;
    if (filled > width) filled = width;
    fprintf(stderr, "\r[%.*s%*s] %7.1f s  order %3i row %3i", filled,
            "##############################", width - filled, "", (double)frames / s.rate,
            w.player->order, w.player->row);
    if (done) fputc('\n', stderr);
    fflush(stderr);
}

int64_t limitFrames(const Settings& s) {
    double seconds = s.seconds > 0 && s.seconds < kMaxSeconds ? s.seconds : kMaxSeconds;
    return (int64_t)(seconds * s.rate);
}

// Frames of a block of n starting at frame `at` that belong to the song.
int64_t framesToKeep(const Watch& w, int64_t at, int64_t n, int64_t limit) {
    int64_t keep = n;
    if (w.stopFrame >= 0 && w.stopFrame < at + n) keep = w.stopFrame > at ? w.stopFrame - at : 0;
    if (limit < at + keep) keep = limit > at ? limit - at : 0;
    return keep;
}

int renderToFile(const Settings& s, Watch& w) {
    Output out;
    out.wav = s.format == QVM_OUT_U8 || s.format == QVM_OUT_S16;
    out.file = fopen(s.output.c_str(), "wb");
    if (!out.file) {
        fprintf(stderr, "qvxrender: cannot write %s: %s\n", s.output.c_str(), strerror(errno));
        return 1;
    }
    if (out.wav) writeHeader(out.file, s, 0);
    const int frameBytes = qvmFrameBytes(w.dev);
    const int block = 4096;
    std::vector<uint8_t> buf((size_t)block * frameBytes);
    const int64_t limit = limitFrames(s);
    for (;;) {
        qvmMixFrames(w.dev, buf.data(), block);
        int64_t keep = framesToKeep(w, out.frames, block, limit);
        fwrite(buf.data(), (size_t)frameBytes, (size_t)keep, out.file);
        out.frames += keep;
        if (keep < block) break;
        if ((out.frames / block) % 16 == 0) progress(s, w, out.frames, false);
    }
    progress(s, w, out.frames, true);
    if (out.wav) {
        fseek(out.file, 0, SEEK_SET);
        writeHeader(out.file, s, (uint32_t)(out.frames * frameBytes));
    }
    if (fclose(out.file) != 0) {
        fprintf(stderr, "qvxrender: cannot write %s\n", s.output.c_str());
        return 1;
    }
    return 0;
}

struct PlayState {
    Watch* watch;
    int frameBytes;
    int64_t frames = 0; // frames handed to SDL, silence after the end included
    int64_t limit;
    bool finished = false;
};

void audioCallback(void* data, Uint8* stream, int len) {
    PlayState* ps = (PlayState*)data;
    const int n = len / ps->frameBytes;
    memset(stream, ps->watch->dev->outFormat == QVM_OUT_U8 ? 0x80 : 0, (size_t)len);
    if (!ps->finished) {
        std::vector<uint8_t> buf((size_t)len);
        qvmMixFrames(ps->watch->dev, buf.data(), n);
        int64_t keep = framesToKeep(*ps->watch, ps->frames, n, ps->limit);
        memcpy(stream, buf.data(), (size_t)(keep * ps->frameBytes));
        if (keep < n) ps->finished = true;
        ps->frames += keep;
    }
}

int play(const Settings& s, Watch& w) {
    static const Uint16 sdlFormats[4] = {AUDIO_U8, AUDIO_S8, AUDIO_U16SYS, AUDIO_S16SYS};
    if (SDL_Init(SDL_INIT_AUDIO) < 0) {
        fprintf(stderr, "qvxrender: SDL audio: %s\n", SDL_GetError());
        return 1;
    }
    PlayState ps{&w, qvmFrameBytes(w.dev), 0, limitFrames(s)};
    SDL_AudioSpec want;
    memset(&want, 0, sizeof(want));
    want.freq = s.rate;
    want.format = sdlFormats[s.format];
    want.channels = (Uint8)s.channels;
    want.samples = 4096;
    want.callback = audioCallback;
    want.userdata = &ps;
    if (SDL_OpenAudio(&want, nullptr) < 0) {
        fprintf(stderr, "qvxrender: cannot open audio: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    SDL_PauseAudio(0);
    for (;;) {
        SDL_Delay(50);
        SDL_LockAudio();
        bool finished = ps.finished;
        int64_t frames = ps.frames;
        progress(s, w, frames, false);
        SDL_UnlockAudio();
        if (finished) break;
    }
    SDL_Delay(4096 * 1000 / s.rate + 100); // let the last buffer play out
    SDL_CloseAudio();
    SDL_LockAudio();
    progress(s, w, ps.frames, true);
    SDL_UnlockAudio();
    SDL_Quit();
    return 0;
}

std::string defaultOutput(const std::string& input) {
    std::string base = input;
    size_t slash = base.find_last_of('/');
    if (slash != std::string::npos) base = base.substr(slash + 1);
    size_t dot = base.find_last_of('.');
    if (dot != std::string::npos && dot > 0) base = base.substr(0, dot);
    return base + ".wav";
}

} // namespace

int main(int argc, char* argv[]) {
    Settings& s = gSettings;
    if (!kw_args_process(argc, argv, kOptions, kNumOptions, onOption, onArgument, 1) || s.bad) {
        usage(stderr);
        return 2;
    }
    if (s.help) {
        usage(stdout);
        return 0;
    }
    if (s.input.empty()) {
        usage(stderr);
        return 2;
    }
    if (s.output.empty()) s.output = defaultOutput(s.input);

    qvxInit();
    QVXModule* module = nullptr;
    int rc = qvxLoadXMFile(s.input.c_str(), &module);
    if (rc != VTERR_OK) {
        fprintf(stderr, "qvxrender: cannot load %s: %s\n", s.input.c_str(), vtErrorStr(rc));
        if (module) qvxFreeModule(module);
        return 1;
    }
    int result = 1;
    Watch w;
    if ((rc = qvxConvertModuleForPlaying(module)) != VTERR_OK) {
        fprintf(stderr, "qvxrender: cannot convert %s: %s\n", s.input.c_str(), vtErrorStr(rc));
    } else if (!(w.dev = qvmInit(s.format, s.channels, s.rate, QVM_ROUTINES_ANY))) {
        fprintf(stderr, "qvxrender: cannot create the mixer\n");
    } else if (!(w.player = qmpInit(w.dev))) {
        fprintf(stderr, "qvxrender: cannot create the player\n");
    } else {
        qmpBindModule(w.player, module);
        if (qmpStartAtOrder(w.player, s.start) != VTERR_OK) {
            fprintf(stderr, "qvxrender: cannot start at order %i\n", s.start);
        } else if (w.dev->cbInterval <= 0) {
            fprintf(stderr, "qvxrender: the song's tempo %i gives no tick rate\n",
                    module->defTempo);
        } else {
            qvmAttachTicker(w.dev, watchTicker, &w);
            qvmSetMasterGain(w.dev, s.master);
            result = s.play ? play(s, w) : renderToFile(s, w);
        }
    }
    if (result == 0) {
        const int64_t frames =
            w.stopFrame >= 0 && w.stopFrame < limitFrames(s) ? w.stopFrame : limitFrames(s);
        printf("%s: %.3f s (%lld frames at %i Hz), ", s.input.c_str(), (double)frames / s.rate,
               (long long)frames, s.rate);
        if (w.looped)
            printf("loops back to order %i row %i\n", w.loopOrder, w.loopRow);
        else if (w.stopFrame >= 0 && w.stopFrame <= limitFrames(s))
            printf("song ends\n");
        else
            printf("time limit\n");
    }
    qmpShutdown(w.player);
    qvmShutdown(w.dev);
    qvxFreeModule(module);
    return result;
}
