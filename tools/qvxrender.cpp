// qvxrender: renders XM modules through the sound library's mixer and player into WAV
// files, or plays them through SDL audio (--play; the status line and keys are in
// tools/playview.h).
//
// The render stops where the song walk stops (tools/songwalk.h): at the song's end or
// where it loops back. The output then holds exactly the frames up to the start of the tick
// that stopped it, and the song's length is printed. The length is walked before the render,
// so that a WAV too long for its 32-bit size fields is refused before anything is written
// and a WAV sent down a pipe carries its true size. A progress line goes to standard error
// when it is a terminal.
//
// Formats u8 and s16 are written as WAV; s8 and u16, which WAV cannot hold, only as raw
// samples in the machine's byte order to a name not ending in .wav. Exit status: 0
// rendered, 1 failed, 2 usage.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <SDL.h>

#include "tools/consolemain.h"
#include "tools/playview.h"
#include "tools/songwalk.h"
#include "tools/toolsetup.h"
#include "tools/wavheader.h"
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
    OPT_QUALITY,
    OPT_INTERPOLATION,
    OPT_SEPARATION,
    OPT_RAMPING,
    OPT_PANLAW,
    OPT_QUIET,
    OPT_VERBOSE,
    OPT_HELP,
    OPT_VERSION
};

const KWOptArg kOptions[] = {
    {OPT_OUTPUT, 'o', "output",
     "Output file, - for standard output (default: the module's name with .wav, or .raw "
     "for s8 and u16)",
     KWOPT_HAS_ARG},
    {OPT_RATE, 'r', "rate", "Output rate in Hz (default 44100)", KWOPT_HAS_ARG},
    {OPT_CHANNELS, 'c', "channels", "Output channels, 1 or 2 (default 2)", KWOPT_HAS_ARG},
    {OPT_FORMAT, 'f', "format",
     "Sample format u8, s8, u16 or s16 (default s16); s8 and u16 only as raw samples",
     KWOPT_HAS_ARG},
    {OPT_START, 's', "start", "Order position to start at (default 0)", KWOPT_HAS_ARG},
    {OPT_SECONDS, 't', "seconds", "Stop after this many seconds (default: the song's end)",
     KWOPT_HAS_ARG},
    {OPT_MASTER, 'm', "master",
     "Master volume (default 55, as the demo sets it; 64, full, with --quality hq)", KWOPT_HAS_ARG},
    {OPT_QUALITY, 0, "quality",
     "Mixing quality: exact (default: the demo's mono sound, bit for bit) or hq (stereo "
     "panning, interpolation, volume ramps, the song's true tempo)",
     KWOPT_HAS_ARG},
    {OPT_INTERPOLATION, 0, "interpolation",
     "With hq: none, linear (default), cubic or sinc (8 points)", KWOPT_HAS_ARG},
    {OPT_SEPARATION, 0, "stereo-separation",
     "With hq: stereo separation in percent, 0 (mono) to 200 (default 100)", KWOPT_HAS_ARG},
    {OPT_RAMPING, 0, "ramping", "With hq: volume ramp length in ms, 0 to 1000 (default 5)",
     KWOPT_HAS_ARG},
    {OPT_PANLAW, 0, "pan-law",
     "With hq: auto (default: the law of the tracker that made the module), ft2 (square "
     "root) or linear",
     KWOPT_HAS_ARG},
    {OPT_PLAY, 'p', "play",
     "Play through SDL audio instead of writing a file, showing position, time and level; "
     "keys: Space pauses and resumes, q quits",
     0},
    {OPT_QUIET, 'q', "quiet", "No progress line", 0},
    {OPT_VERBOSE, 'v', "verbose", "Show the sound library's detailed reports", 0},
    {OPT_HELP, 'h', "help", "Show this help (also -?)", 0},
    {OPT_VERSION, 0, "version", "Show the program's name and version", 0},
};
const int kNumOptions = (int)(sizeof(kOptions) / sizeof(kOptions[0]));

// Nothing renders for longer than this, whatever the song does.
const double kMaxSeconds = 3600.0;

// The largest data chunk whose RIFF size field (36 bytes more) still fits in 32 bits.
const int64_t kMaxWavDataBytes = 0xffffffffLL - 36;

struct Settings {
    std::vector<std::string> inputs;
    std::string input, output;
    int rate = 44100, channels = 2, format = QVM_OUT_S16, start = 0, master = -1;
    int quality = -1; // -1: not given
    QVMQuality hq = qvmDefaultQuality(QVM_QUALITY_HQ);
    bool hqOption = false; // an option that only the hq quality has
    double seconds = 0;
    bool play = false, quiet = false, help = false, version = false, bad = false;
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
    if (!value &&
        (id == OPT_OUTPUT || id == OPT_RATE || id == OPT_CHANNELS || id == OPT_FORMAT ||
         id == OPT_START || id == OPT_SECONDS || id == OPT_MASTER || id == OPT_QUALITY ||
         id == OPT_INTERPOLATION || id == OPT_SEPARATION || id == OPT_RAMPING || id == OPT_PANLAW))
        ok = false;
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
        ok = value && *value && !*end && s.seconds > 0 && s.seconds <= kMaxSeconds;
        break;
    }
    case OPT_MASTER:
        ok = parseInt(value, 0, 255, &s.master);
        break;
    case OPT_PLAY:
        s.play = true;
        break;
    case OPT_QUALITY:
        ok = parseQualityName(value, &s.quality);
        break;
    case OPT_INTERPOLATION:
        ok = parseInterpolationName(value, &s.hq.interpolation);
        s.hqOption = true;
        break;
    case OPT_SEPARATION:
        ok = parseInt(value, 0, 200, &s.hq.separation);
        s.hqOption = true;
        break;
    case OPT_RAMPING:
        ok = parseInt(value, 0, 1000, &s.hq.rampMs);
        s.hqOption = true;
        break;
    case OPT_PANLAW:
        ok = parsePanLawName(value, &s.hq.panLaw);
        s.hqOption = true;
        break;
    case OPT_QUIET:
        s.quiet = true;
        break;
    case OPT_VERBOSE:
        vtVerbosity++;
        break;
    case OPT_HELP:
        s.help = true;
        break;
    case OPT_VERSION:
        s.version = true;
        break;
    }
    if (!ok) {
        // current is "rate=100" for a long option and "r" for a short one.
        std::string name = current ? current : "";
        size_t eq = name.find('=');
        if (eq != std::string::npos) name.resize(eq);
        name = (name.size() == 1 ? "-" : "--") + name;
        if (value)
            vtError("invalid value '%s' for %s\n", value, name.c_str());
        else
            vtError("%s needs a value\n", name.c_str());
        s.bad = true;
    }
    return ok;
}

int onArgument(const char* arg) {
    gSettings.inputs.push_back(arg);
    return 1;
}

void usage(FILE* out) {
    fprintf(out, "Usage: qvxrender [options] MODULE.xm...\n"
                 "Renders XM modules to WAV files until each song ends or loops back, or plays\n"
                 "them (--play) with a status line; Space pauses and resumes, q quits.\n");
    kw_args_help(out, kOptions, kNumOptions);
}

typedef SongWatch Watch;

bool isWav(const Settings& s) {
    return s.format == QVM_OUT_U8 || s.format == QVM_OUT_S16;
}

bool writeHeader(tool::Output& out, const Settings& s, uint32_t dataBytes) {
    if (writeWavHeader(out.file(), s.channels, s.rate, s.format >= QVM_OUT_U16 ? 2 : 1, dataBytes))
        return true;
    return out.failed(errno);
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

// Renders `frames` frames (the walked length) into the output.
int renderToFile(const Settings& s, Watch& w, int64_t frames) {
    const int frameBytes = qvmFrameBytes(w.dev);
    const bool wav = isWav(s);
    if (wav && frames * frameBytes > kMaxWavDataBytes)
        return tool::fail(s.input, "the render would hold " +
                                       std::to_string((long long)(frames * frameBytes)) +
                                       " bytes, more than a WAV file can (4 GiB); nothing "
                                       "written");
    tool::Output out;
    if (!out.open(s.output)) return tool::fail(s.output, out.error());
    bool ok = !wav || writeHeader(out, s, (uint32_t)(frames * frameBytes));
    const int block = 4096;
    std::vector<uint8_t> buf((size_t)block * frameBytes);
    const int64_t limit = limitFrames(s);
    int64_t written = 0;
    while (ok) {
        qvmMixFrames(w.dev, buf.data(), block);
        int64_t keep = framesToKeep(w, written, block, limit);
        ok = out.write(buf.data(), (size_t)(keep * frameBytes));
        written += keep;
        if (keep < block) break;
        if ((written / block) % 16 == 0) progress(s, w, written, false);
    }
    if (ok) progress(s, w, written, true);
    // The walk and the render agree; should they ever not, a file's header tells the truth.
    if (ok && wav && written != frames && out.seekable())
        ok = (fseek(out.file(), 0, SEEK_SET) == 0 || out.failed(errno)) &&
             writeHeader(out, s, (uint32_t)(written * frameBytes));
    if (!out.commit() || !ok) return tool::fail(s.output, out.error());
    return 0;
}

struct PlayState {
    Watch* watch;
    int frameBytes;
    int64_t frames = 0; // frames handed to SDL, silence after the end included
    int64_t limit;
    bool finished = false;
    int peak[2] = {0, 0}; // of the last block handed to SDL
};

void audioCallback(void* data, Uint8* stream, int len) {
    PlayState* ps = (PlayState*)data;
    QVMDevice* dev = ps->watch->dev;
    const int n = len / ps->frameBytes;
    memset(stream, dev->outFormat == QVM_OUT_U8 ? 0x80 : 0, (size_t)len);
    int64_t keep = 0;
    if (!ps->finished) {
        std::vector<uint8_t> buf((size_t)len);
        qvmMixFrames(dev, buf.data(), n);
        keep = framesToKeep(*ps->watch, ps->frames, n, ps->limit);
        memcpy(stream, buf.data(), (size_t)(keep * ps->frameBytes));
        if (keep < n) ps->finished = true;
        ps->frames += keep;
    }
    playview::measurePeaks(stream, dev->outFormat, dev->outChannels, (int)keep, ps->peak);
}

// Quit asked for with q while playing (no further modules either), and where.
bool gQuit = false;
int64_t gPlayedFrames = 0;

playview::Status playStatus(const Settings& s, const PlayState& ps, const SongLength& len,
                            bool paused) {
    const QMPPlayer* p = ps.watch->player;
    playview::Status st;
    st.order = p->order;
    st.nOrders = p->module->nOrders;
    st.pattern = p->pattern;
    st.row = p->row;
    st.nRows = p->curPattern ? p->curPattern->nrows : 64;
    st.seconds = (double)ps.frames / s.rate;
    st.totalSeconds = (double)len.frames / s.rate;
    st.channels = s.channels;
    st.peak[0] = ps.peak[0];
    st.peak[1] = ps.peak[1];
    st.paused = paused;
    return st;
}

// Plays through SDL audio with the status line on standard error (when it is a terminal)
// and the keys Space (pause, resume) and q (quit) from the terminal.
int play(const Settings& s, Watch& w, const SongLength& len) {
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
    const bool showLine = !s.quiet && isatty(2);
    playview::Keys keys;
    keys.start();
    bool paused = false;
    auto show = [&](bool last) {
        if (!showLine) return;
        SDL_LockAudio();
        playview::Status st = playStatus(s, ps, len, paused);
        SDL_UnlockAudio();
        fprintf(stderr, "\r%s%s", playview::statusLine(st).c_str(), last ? "\n" : "");
        fflush(stderr);
    };
    SDL_PauseAudio(0);
    for (;;) {
        SDL_Delay(50);
        for (int key; (key = keys.poll()) >= 0;) {
            if (key == 'q' || key == 'Q') gQuit = true;
            if (key == ' ') SDL_PauseAudio((paused = !paused) ? 1 : 0);
        }
        SDL_LockAudio();
        bool finished = ps.finished;
        SDL_UnlockAudio();
        if (gQuit || finished) break;
        show(false);
    }
    if (!gQuit) SDL_Delay(4096 * 1000 / s.rate + 100); // let the last buffer play out
    SDL_CloseAudio();
    gPlayedFrames = ps.frames;
    keys.stop();
    show(true);
    SDL_Quit();
    return 0;
}

std::string defaultOutput(const std::string& input, bool wav) {
    std::string base = input;
    size_t slash = base.find_last_of("/\\");
    if (slash != std::string::npos) base = base.substr(slash + 1);
    size_t dot = base.find_last_of('.');
    if (dot != std::string::npos && dot > 0) base = base.substr(0, dot);
    return base + (wav ? ".wav" : ".raw");
}

bool endsWithWav(const std::string& name) {
    if (name.size() < 4) return false;
    std::string ext = name.substr(name.size() - 4);
    for (char& c : ext) c = (char)tolower((unsigned char)c);
    return ext == ".wav";
}

// Loads, measures and renders (or plays) one module.
int renderOne(Settings s) {
    std::string why = tool::inputProblem(s.input);
    if (!why.empty()) return tool::fail(s.input, why);
    if (!s.play && s.output != "-" && tool::sameFile(s.output, s.input))
        return tool::fail(s.output, "is the input module; not overwritten");
    tool::setSubject(s.input);
    QVXModule* module = nullptr;
    int rc = qvxLoadXMFile(s.input.c_str(), &module);
    if (rc != VTERR_OK) {
        qvxFreeModule(module);
        return tool::fail(s.input, tool::failureReason(rc));
    }
    int result = 1;
    Watch w;
    SongLength len;
    if ((rc = qvxConvertModuleForPlaying(module)) != VTERR_OK) {
        tool::fail(s.input, "cannot convert for playing: " + tool::failureReason(rc));
    } else if ((rc = walkSong(module, s.start, s.rate, limitFrames(s), &len, &s.hq)) != VTERR_OK) {
        tool::fail(s.input, rc == VTERR_INVALID_DATA
                                ? "the song's tempo " + std::to_string(module->defTempo) +
                                      " gives no tick rate"
                                : "cannot start at order " + std::to_string(s.start));
    } else if (!(w.dev = qvmInitQuality(s.format, s.channels, s.rate, QVM_ROUTINES_ANY, &s.hq))) {
        tool::fail(s.input, "cannot create the mixer");
    } else if (!(w.player = qmpInit(w.dev))) {
        tool::fail(s.input, "cannot create the player");
    } else {
        qmpBindModule(w.player, module);
        if (qmpStartAtOrder(w.player, s.start) != VTERR_OK) {
            tool::fail(s.input, "cannot start at order " + std::to_string(s.start));
        } else {
            qvmAttachTicker(w.dev, songWatchTicker, &w);
            qvmSetMasterGain(w.dev, s.master);
            result = s.play ? play(s, w, len) : renderToFile(s, w, len.frames);
        }
    }
    if (result == 0) {
        // The length line stays off standard output when the sound goes there.
        FILE* info = s.output == "-" && !s.play ? stderr : stdout;
        fprintf(info, "%s: ", s.input.c_str());
        if (s.play && gQuit) fprintf(info, "stopped at %.3f s of ", (double)gPlayedFrames / s.rate);
        printSongLength(info, len, s.rate);
    }
    qmpShutdown(w.player);
    qvmShutdown(w.dev);
    qvxFreeModule(module);
    return result;
}

} // namespace

int main(int argc, char* argv[]) {
    Settings& s = gSettings;
    tool::init("qvxrender", "XM module renderer");
    tool::Args args(argc, argv, kOptions, kNumOptions);
    if (!kw_args_process(args.argc(), args.argv(), kOptions, kNumOptions, onOption, onArgument,
                         1) ||
        s.bad)
        return tool::usageError();
    if (s.help) {
        usage(stdout);
        return 0;
    }
    if (s.version) return tool::printVersion();
    if (s.inputs.empty()) return tool::usageError("no module given");
    // The hq settings choose the hq quality unless the exact one was asked for.
    if (s.hqOption && s.quality == QVM_QUALITY_EXACT)
        return tool::usageError("--interpolation, --stereo-separation, --ramping and --pan-law "
                                "go with --quality hq");
    s.hq.quality = s.quality == QVM_QUALITY_EXACT || (s.quality < 0 && !s.hqOption)
                       ? QVM_QUALITY_EXACT
                       : QVM_QUALITY_HQ;
    if (s.master < 0) s.master = s.hq.quality == QVM_QUALITY_HQ ? 64 : 55;
    if (!s.output.empty() && s.inputs.size() > 1)
        return tool::usageError("-o names one output; give one module with it");
    if (!isWav(s) && !s.play && endsWithWav(s.output))
        return tool::usageError("format %s is written as raw samples, which a .wav file cannot "
                                "hold; use u8 or s16, or another name",
                                s.format == QVM_OUT_S8 ? "s8" : "u16");
    for (const std::string& input : s.inputs) tool::noteInput(input);
    int status = 0;
    for (const std::string& input : s.inputs) {
        Settings one = s;
        one.input = input;
        if (one.output.empty()) one.output = defaultOutput(input, isWav(s));
        if (renderOne(one) != 0) status = 1;
        if (gQuit) break;
    }
    return status;
}
