// Offline capture of the demo: the same start-up and scenes as the program, without a
// window or a sound card, on simulated demo time. Sound and pictures advance in lockstep:
// before each frame the mixer renders up to the frame's instant, so the flash overlay sees
// the player as it would live, and every capture is repeatable. A video is made by ffmpeg,
// started from an argument vector (never a shell) and writing beside the target, which is
// renamed into place only when all went well.
#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "demo/demolocate.h"
#include "demo/demoscenes.h"
#include "demo/demostart.h"
#include "demo/demostate.h"
#include "tools/consolemain.h"
#include "tools/spawn.h"
#include "tools/toolsetup.h"
#include "tools/wavheader.h"
#include "vantel/vantel.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

namespace {

const int kDemoEndMs = DEMO_END_SECONDS * 1000;

// The sound as the mixer renders it, known once the demo has started.
struct SoundFormat {
    int rate = 0, channels = 0, frameBytes = 0;
};
SoundFormat sound;

struct Options {
    std::vector<int32_t> captureMs; // demo times of the frames to write
    int32_t stepMs = 20;            // the frames simulated in between, as the live loop would
    std::string outDir = ".";
    std::string wavPath;
    std::string videoPath;
    int videoFps = 0;
    int32_t framesFromMs = -1, framesToMs = -1; // the span of --frames
    bool atGiven = false;
};

Options opts;

// A number of the whole text, finite and within [lo, hi]; NaN and infinities fail.
bool parseNumber(const std::string& text, double lo, double hi, double* out) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    double v = strtod(begin, &end);
    if (errno || end == begin || *end || !std::isfinite(v) || v < lo || v > hi) return false;
    *out = v;
    return true;
}

int32_t toMs(double seconds) {
    return (int32_t)(seconds * 1000.0 + 0.5);
}

bool parseFrames(const char* text) {
    std::string s(text);
    size_t a = s.find(':'), b = s.find(':', a == std::string::npos ? a : a + 1);
    double t0, t1, fps;
    const double end = kDemoEndMs / 1000.0;
    if (a == std::string::npos || b == std::string::npos ||
        !parseNumber(s.substr(0, a), 0, end, &t0) ||
        !parseNumber(s.substr(a + 1, b - a - 1), 0, end, &t1) ||
        !parseNumber(s.substr(b + 1), 1, 1000, &fps) || t1 <= t0)
        return false;
    for (long k = 0;; k++) {
        double t = t0 + k / fps;
        if (t >= t1) break;
        opts.captureMs.push_back(toMs(t));
    }
    opts.videoFps = (int)(fps + 0.5);
    opts.framesFromMs = toMs(t0);
    opts.framesToMs = toMs(t1);
    return true;
}

enum {
    OPT_HELP,
    OPT_VERSION,
    OPT_FRAMES,
    OPT_AT,
    OPT_WAV,
    OPT_VIDEO,
    OPT_OUT,
    OPT_STEP,
    OPT_VERBOSE
};

const KWOptArg optionTable[] = {
    {OPT_HELP, 'h', "help", "Show this help (also -?)", 0},
    {OPT_VERSION, 0, "version", "Show the program's name and version", 0},
    {OPT_FRAMES, 0, "frames",
     "Write PNG frames from T0 to T1 s (excluded) at FPS: T0:T1:FPS, times within 0-60",
     KWOPT_HAS_ARG},
    {OPT_AT, 0, "at", "Write one PNG frame at that demo time in seconds, 0-60 (repeatable)",
     KWOPT_HAS_ARG},
    {OPT_WAV, 0, "wav",
     "Write the soundtrack (44100 Hz stereo 16-bit) to this WAV file, - for standard output",
     KWOPT_HAS_ARG},
    {OPT_VIDEO, 0, "video",
     "Encode the --frames (two or more) and their sound with ffmpeg into this file", KWOPT_HAS_ARG},
    {OPT_OUT, 'o', "out", "Folder of the PNG frames, made if missing (default: the working folder)",
     KWOPT_HAS_ARG},
    {OPT_STEP, 0, "step", "Demo ms between the frames simulated in between, 1-60000 (default 20)",
     KWOPT_HAS_ARG},
    {OPT_VERBOSE, 'v', "verbose", "Be more verbose", 0},
};
const int nOptions = (int)(sizeof(optionTable) / sizeof(optionTable[0]));

bool helpAsked = false, versionAsked = false;

int handleOption(int id, const char* value, const char*) {
    double number;
    switch (id) {
    case OPT_HELP:
        helpAsked = true;
        return 1;
    case OPT_VERSION:
        versionAsked = true;
        return 1;
    case OPT_FRAMES:
        if (parseFrames(value)) return 1;
        vtError("invalid --frames '%s': expected T0:T1:FPS, 0 <= T0 < T1 <= 60, FPS 1-1000\n",
                value);
        return 0;
    case OPT_AT:
        if (!parseNumber(value, 0, kDemoEndMs / 1000.0, &number)) {
            vtError("invalid --at '%s': expected seconds from 0 to 60\n", value);
            return 0;
        }
        opts.captureMs.push_back(toMs(number));
        opts.atGiven = true;
        return 1;
    case OPT_WAV:
        opts.wavPath = value;
        return 1;
    case OPT_VIDEO:
        opts.videoPath = value;
        return 1;
    case OPT_OUT:
        opts.outDir = value;
        return 1;
    case OPT_STEP:
        if (!parseNumber(value, 1, kDemoEndMs, &number)) {
            vtError("invalid --step '%s': expected milliseconds from 1 to 60000\n", value);
            return 0;
        }
        opts.stepMs = (int32_t)number;
        return 1;
    case OPT_VERBOSE:
        vtVerbosity++;
        return 1;
    default:
        return 0;
    }
}

// A WAV file of known length: the header is written first, with the final size.
struct WavWriter {
    tool::Output out;
    std::string path;
    uint32_t dataBytes = 0, expected = 0;
    bool ok = true;

    bool open(const std::string& target, int64_t frames) {
        path = target;
        expected = (uint32_t)(frames * sound.frameBytes);
        if (!out.open(target)) return false;
        ok = writeWavHeader(out.file(), sound.channels, sound.rate,
                            sound.frameBytes / sound.channels, expected) ||
             out.failed(errno);
        return ok;
    }
    bool isOpen() const { return out.file() != nullptr; }
    void write(const void* data, uint32_t bytes) {
        dataBytes += bytes;
        if (ok) ok = out.write(data, bytes);
    }
    // Puts the file in place; false with the reason on standard error.
    bool close() {
        if (ok && dataBytes != expected) ok = out.failed(EIO);
        if (out.commit() && ok) return true;
        tool::fail(path, out.error());
        return false;
    }
};

// The screen as 8-bit RGB rows, whatever its masks.
std::vector<uint8_t> screenRgb() {
    SDL_Surface* s = vtEngine.screen;
    std::vector<uint8_t> rgb((size_t)s->w * s->h * 3);
    const SDL_PixelFormat* f = s->format;
    for (int y = 0; y < s->h; y++) {
        const uint32_t* row = (const uint32_t*)((const uint8_t*)s->pixels + y * s->pitch);
        uint8_t* out = &rgb[(size_t)y * s->w * 3];
        for (int x = 0; x < s->w; x++) {
            uint32_t p = row[x];
            out[3 * x] = (uint8_t)((p & f->Rmask) >> f->Rshift);
            out[3 * x + 1] = (uint8_t)((p & f->Gmask) >> f->Gshift);
            out[3 * x + 2] = (uint8_t)((p & f->Bmask) >> f->Bshift);
        }
    }
    return rgb;
}

void appendToOutput(void* context, void* data, int size) {
    ((tool::Output*)context)->write(data, (size_t)size);
}

bool writePng(int32_t ms) {
    char name[64];
    snprintf(name, sizeof(name), "/frame-%07d.png", (int)ms);
    std::string path = opts.outDir + name;
    tool::Output out;
    if (!out.open(path)) return tool::fail(path, out.error()) == 0;
    std::vector<uint8_t> rgb = screenRgb();
    SDL_Surface* s = vtEngine.screen;
    stbi_write_png_to_func(appendToOutput, &out, s->w, s->h, 3, rgb.data(), s->w * 3);
    if (!out.commit()) return tool::fail(path, out.error()) == 0;
    vtPrint(1, "%s\n", path.c_str());
    return true;
}

// ffmpeg reads an argument starting with '-' as an option and one holding ':' as a
// protocol; "file:" takes any name as a plain file.
std::string ffmpegFile(const std::string& path) {
    return "file:" + path;
}

// The name's extension ("" when none), which ffmpeg picks the container by.
std::string extensionOf(const std::string& path) {
    size_t dot = path.find_last_of('.'), slash = path.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return path.substr(dot);
}

// Raw frames go down a pipe into one ffmpeg; a second one muxes them with the sound. Both
// write temporary files beside the target.
struct VideoWriter {
    tool::Child encoder;
    std::string silentPath, finalPath, target;
    bool writeOk = true;

    // 0, or a failure already reported.
    int open(int fps) {
        // ffmpeg makes the whole file beside the one it replaces: a link is followed, a
        // device or a pipe refused.
        bool special = false;
        std::string why = tool::resolveTarget(opts.videoPath, &target, &special);
        if (why.empty() && special) why = "is not a regular file; not replaced";
        if (!why.empty()) return tool::fail(opts.videoPath, why);
        int err = tool::makeTempBeside(opts.videoPath + ".video", &silentPath, ".mp4");
        if (err) return tool::fail(opts.videoPath, strerror(err));
        char size[32];
        snprintf(size, sizeof size, "%dx%d", vtEngine.screen->w, vtEngine.screen->h);
        err = tool::spawnProgram({"ffmpeg",   "-y",       "-loglevel",
                                  "error",    "-f",       "rawvideo",
                                  "-pix_fmt", "rgb24",    "-s",
                                  size,       "-r",       std::to_string(fps),
                                  "-i",       "-",        "-c:v",
                                  "libx264",  "-pix_fmt", "yuv420p",
                                  "-f",       "mp4",      ffmpegFile(silentPath)},
                                 true, &encoder);
        if (err) {
            tool::removeTemp(silentPath);
            if (err == ENOENT)
                return tool::fail("ffmpeg", "not found; --video needs ffmpeg on the PATH");
            return tool::fail("ffmpeg", strerror(err));
        }
        if (!encoder.in) {
            tool::waitProgram(&encoder);
            tool::removeTemp(silentPath);
            return tool::fail("ffmpeg", "cannot write to it");
        }
        return 0;
    }
    void write() {
        if (!writeOk) return;
        std::vector<uint8_t> rgb = screenRgb();
        writeOk = fwrite(rgb.data(), rgb.size(), 1, encoder.in) == 1;
    }
    void abort() {
        tool::waitProgram(&encoder);
        tool::removeTemp(silentPath);
    }
    bool finish(const std::string& wav) {
        bool inputOk = true;
        bool ok = tool::waitProgram(&encoder, &inputOk) == 0 && inputOk && writeOk;
        if (!ok) tool::fail("ffmpeg", "encoding the frames failed");
        int err = 0;
        if (ok && (err = tool::makeTempBeside(target, &finalPath, extensionOf(target))) != 0) {
            ok = false;
            tool::fail(opts.videoPath, strerror(err));
        }
        if (ok) {
            tool::Child mux;
            err = tool::spawnProgram({"ffmpeg", "-y", "-nostdin", "-loglevel", "error", "-i",
                                      ffmpegFile(silentPath), "-i", ffmpegFile(wav), "-c:v", "copy",
                                      "-c:a", "aac", "-shortest", ffmpegFile(finalPath)},
                                     false, &mux);
            ok = err == 0 && tool::waitProgram(&mux) == 0;
            if (!ok) tool::fail("ffmpeg", "adding the sound failed");
        }
        if (ok && (err = tool::replaceWith(finalPath, target)) != 0) {
            ok = false;
            tool::fail(opts.videoPath, strerror(err));
        }
        if (!ok && !finalPath.empty()) tool::removeTemp(finalPath);
        tool::removeTemp(silentPath);
        return ok;
    }
};

// The demo times at which frames are drawn: the steps of the live loop up to the last
// frame asked for, plus every frame asked for.
std::vector<int32_t> frameTimes(int32_t lastMs) {
    std::vector<int32_t> times(opts.captureMs);
    for (int32_t t = 0; t < lastMs; t += opts.stepMs) times.push_back(t);
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return times;
}

// Only the sound: no frame is asked for, so nothing needs drawing.
int captureSound() {
    WavWriter wav;
    const int64_t end = (int64_t)kDemoEndMs * sound.rate / 1000;
    if (!wav.open(opts.wavPath, end)) return tool::fail(opts.wavPath, wav.out.error());
    std::vector<uint8_t> buffer((size_t)DEMO_AUDIO_FRAMES * sound.frameBytes);
    for (int64_t mixed = 0; mixed < end;) {
        int n = (int)std::min<int64_t>(end - mixed, DEMO_AUDIO_FRAMES);
        qvmMixFrames(vtEngine.mixer, buffer.data(), n);
        wav.write(buffer.data(), (uint32_t)(n * sound.frameBytes));
        mixed += n;
    }
    return wav.close() ? 0 : 1;
}

int64_t msToFrames(int64_t ms) {
    return ms * sound.rate / 1000;
}

int capture() {
    if (opts.captureMs.empty()) return captureSound();
    std::sort(opts.captureMs.begin(), opts.captureMs.end());
    const bool video = !opts.videoPath.empty();
    const int32_t lastMs = opts.captureMs.back();
    // A video's sound lasts as long as its frames, from T0; otherwise it runs from the start up
    // to the last frame.
    const int64_t soundFrom = video ? msToFrames(opts.framesFromMs) : 0;
    const int64_t soundTo =
        video ? soundFrom + (int64_t)opts.captureMs.size() * sound.rate / opts.videoFps
              : msToFrames(lastMs);
    std::string wavPath = opts.wavPath;
    std::string tempWav;
    if (video && wavPath.empty()) {
        int err = tool::makeTempBeside(opts.videoPath + ".sound", &tempWav, ".wav");
        if (err) return tool::fail(opts.videoPath, strerror(err));
        wavPath = tempWav;
    }
    WavWriter wav;
    if (!wavPath.empty() && !wav.open(wavPath, soundTo - soundFrom)) {
        if (!tempWav.empty()) tool::removeTemp(tempWav);
        return tool::fail(wavPath, wav.out.error());
    }
    VideoWriter videoOut;
    if (video && videoOut.open(opts.videoFps) != 0) {
        wav.out.discard();
        if (!tempWav.empty()) tool::removeTemp(tempWav);
        return 1;
    }
    std::vector<uint8_t> buffer((size_t)DEMO_AUDIO_FRAMES * sound.frameBytes);
    int64_t mixed = 0;
    bool ok = true;
    size_t next = 0;
    auto mixTo = [&](int64_t target) {
        while (mixed < target) {
            int n = (int)std::min<int64_t>(target - mixed, DEMO_AUDIO_FRAMES);
            qvmMixFrames(vtEngine.mixer, buffer.data(), n);
            // Only the part inside the sound's span is kept.
            int64_t from = std::max(mixed, soundFrom), to = std::min(mixed + n, soundTo);
            if (wav.isOpen() && to > from)
                wav.write(buffer.data() + (from - mixed) * sound.frameBytes,
                          (uint32_t)((to - from) * sound.frameBytes));
            mixed += n;
        }
    };
    for (int32_t t : frameTimes(lastMs)) {
        mixTo(msToFrames(t));
        vtEngine.startTicks = 0;
        frameStartTicks = (uint32_t)t;
        if (demoDrawFrame() != 0) {
            ok = false;
            break;
        }
        if (next < opts.captureMs.size() && opts.captureMs[next] == t) {
            while (next < opts.captureMs.size() && opts.captureMs[next] == t) next++;
            if (video)
                videoOut.write();
            else
                ok = writePng(t) && ok;
        }
    }
    if (ok) mixTo(soundTo);
    if (wav.isOpen()) {
        if (ok)
            ok = wav.close();
        else
            wav.out.discard();
    }
    if (video) {
        if (ok)
            ok = videoOut.finish(wavPath);
        else
            videoOut.abort();
        if (!tempWav.empty()) tool::removeTemp(tempWav);
    }
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[]) {
    tool::init("vimbrel-capture", "Solvenmark offline capture");
#ifdef SIGPIPE
    // A helper that dies shows as a failed write, not as the end of this program.
    signal(SIGPIPE, SIG_IGN);
#endif
    tool::Args args(argc, argv, optionTable, nOptions);
    if (!kw_args_process(args.argc(), args.argv(), optionTable, nOptions, handleOption, nullptr, 1))
        return tool::usageError();
    if (helpAsked) {
        printf("Usage: vimbrel-capture [options]\n"
               "Offline capture of the demo: PNG frames, its soundtrack or a video.\n");
        kw_args_help(stdout, optionTable, nOptions);
        printf("Reads zededida.dat as the program does: from the working folder, else beside\n"
               "the program, else the installed data folder; VIMBREL_DATA names another file\n"
               "or its folder. Frames are named frame-MMMMMMM.png after their demo time in\n"
               "milliseconds.\n");
        return 0;
    }
    if (versionAsked) return tool::printVersion();
    if (opts.captureMs.empty() && opts.wavPath.empty() && opts.videoPath.empty())
        return tool::usageError("nothing to capture: give --frames, --at, --wav or --video");
    if (!opts.videoPath.empty()) {
        if (opts.framesFromMs < 0 || opts.atGiven)
            return tool::usageError("--video takes its frames from --frames alone");
        if (opts.captureMs.size() < 2)
            return tool::usageError("--frames %g:%g:%d gives %zu frame; a video needs two or more",
                                    opts.framesFromMs / 1000.0, opts.framesToMs / 1000.0,
                                    opts.videoFps, opts.captureMs.size());
    }
    if (!opts.wavPath.empty() &&
        (opts.wavPath == opts.videoPath || tool::sameFile(opts.wavPath, opts.videoPath)))
        return tool::usageError("--wav and --video name the same file");
    if (!opts.captureMs.empty() && opts.videoPath.empty()) {
        int err = tool::makeFolders(opts.outDir);
        if (err) return tool::fail(opts.outDir, strerror(err));
    }
    SDL_putenv((char*)"SDL_VIDEODRIVER=dummy");
    // The song comes from the data archive: the sound library's reports are about it.
    const std::string data = demoFindData().path;
    tool::setSubject(data);
    demoResetState();
    int status = demoStart(DEMO_OFFLINE);
    // SDL's start takes over SIGINT and SIGTERM for its event queue, which nothing reads here.
    tool::stopCleanlyOnSignals();
    tool::noteInput(vtEngine.resPackName);
    if (status != 0 && !tool::reports().firstError.empty() && vtVerbosity == 0)
        tool::fail(data, tool::reports().firstError);
    if (status == 0) {
        sound.rate = vtEngine.mixer->outFreq;
        sound.channels = vtEngine.mixer->outChannels;
        sound.frameBytes = qvmFrameBytes(vtEngine.mixer);
        status = capture();
    }
    demoStop();
    return status == 0 ? 0 : 1;
}
