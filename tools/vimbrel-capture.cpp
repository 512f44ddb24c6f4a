// Offline capture of the demo: the same start-up and scenes as the program, without a
// window or a sound card, on simulated demo time. Sound and pictures advance in lockstep:
// before each frame the mixer renders up to the frame's instant, so the flash overlay sees
// the player as it would live, and every capture is repeatable.
#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "demo/demo.h"
#include "demo/demodata.h"
#include "tools/consolemain.h"
#include "tools/wavheader.h"
#include "vantel/vantel.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

namespace {

const int kRate = 44100;
const int kDemoEndMs = 60000;

struct Options {
    std::vector<int32_t> captureMs; // demo times of the frames to write
    int32_t stepMs = 20;            // the frames simulated in between, as the live loop would
    std::string outDir = ".";
    std::string wavPath;
    std::string videoPath;
    int videoFps = 0;
};

Options opts;
bool optionsOk = true;

bool parseSeconds(const char* text, double* out) {
    char* end = nullptr;
    errno = 0;
    double v = strtod(text, &end);
    if (errno || end == text || *end || v < 0 || v > 3600) return false;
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
    if (a == std::string::npos || b == std::string::npos ||
        !parseSeconds(s.substr(0, a).c_str(), &t0) ||
        !parseSeconds(s.substr(a + 1, b - a - 1).c_str(), &t1) ||
        !parseSeconds(s.substr(b + 1).c_str(), &fps) || fps < 1 || fps > 1000 || t1 <= t0)
        return false;
    for (long k = 0;; k++) {
        double t = t0 + k / fps;
        if (t >= t1) break;
        opts.captureMs.push_back(toMs(t));
    }
    opts.videoFps = (int)(fps + 0.5);
    return true;
}

enum { OPT_HELP, OPT_FRAMES, OPT_AT, OPT_WAV, OPT_VIDEO, OPT_OUT, OPT_STEP, OPT_VERBOSE };

const KWOptArg optionTable[] = {
    {OPT_HELP, '?', "help", "Show this help", 0},
    {OPT_FRAMES, 0, "frames", "Write PNG frames from T0 to T1 s (excluded) at FPS: T0:T1:FPS",
     KWOPT_HAS_ARG},
    {OPT_AT, 0, "at", "Write one PNG frame at that demo time in seconds (repeatable)",
     KWOPT_HAS_ARG},
    {OPT_WAV, 0, "wav", "Write the soundtrack (44100 Hz stereo 16-bit) to this WAV file",
     KWOPT_HAS_ARG},
    {OPT_VIDEO, 0, "video", "Encode the frames and the sound with ffmpeg into this file",
     KWOPT_HAS_ARG},
    {OPT_OUT, 'o', "out", "Folder of the PNG frames (default: the working folder)", KWOPT_HAS_ARG},
    {OPT_STEP, 0, "step", "Demo ms between the frames simulated in between (default 20)",
     KWOPT_HAS_ARG},
    {OPT_VERBOSE, 'v', "verbose", "Be more verbose", 0},
};
const int nOptions = (int)(sizeof(optionTable) / sizeof(optionTable[0]));

int handleOption(int id, const char* value, const char*) {
    double seconds;
    switch (id) {
    case OPT_HELP:
        vtPrintBanner(stdout, vtProgName, "[options]");
        kw_args_help(stdout, optionTable, nOptions);
        printf("Reads zededida.dat from the working folder, as the program does. Frames are\n"
               "named frame-MMMMMMM.png after their demo time in milliseconds.\n");
        exit(0);
    case OPT_FRAMES:
        if (parseFrames(value)) return 1;
        vtError("Bad --frames '%s': expected T0:T1:FPS with T0 < T1.\n", value);
        return 0;
    case OPT_AT:
        if (!parseSeconds(value, &seconds)) {
            vtError("Bad --at '%s': expected seconds.\n", value);
            return 0;
        }
        opts.captureMs.push_back(toMs(seconds));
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
        if (!parseSeconds(value, &seconds) || seconds < 1) {
            vtError("Bad --step '%s': expected milliseconds, 1 or more.\n", value);
            return 0;
        }
        opts.stepMs = (int32_t)seconds;
        return 1;
    case OPT_VERBOSE:
        vtVerbosity++;
        return 1;
    default:
        return 0;
    }
}

// A WAV file whose header is completed once the number of frames is known.
struct WavWriter {
    FILE* f = nullptr;
    uint32_t dataBytes = 0;

    bool open(const std::string& path) {
        f = fopen(path.c_str(), "wb");
        return f && writeWavHeader(f, 2, kRate, 2, 0);
    }
    bool write(const void* data, uint32_t bytes) {
        dataBytes += bytes;
        return fwrite(data, bytes, 1, f) == 1;
    }
    bool close() {
        bool ok = fseek(f, 0, SEEK_SET) == 0 && writeWavHeader(f, 2, kRate, 2, dataBytes);
        return fclose(f) == 0 && ok;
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

void appendToFile(void* context, void* data, int size) {
    if (fwrite(data, (size_t)size, 1, (FILE*)context) != 1) optionsOk = false;
}

bool writePng(int32_t ms) {
    char name[64];
    snprintf(name, sizeof(name), "/frame-%07d.png", (int)ms);
    std::string path = opts.outDir + name;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) {
        vtError("Could not write %s: %s\n", path.c_str(), strerror(errno));
        return false;
    }
    std::vector<uint8_t> rgb = screenRgb();
    SDL_Surface* s = vtEngine.screen;
    optionsOk = true;
    stbi_write_png_to_func(appendToFile, f, s->w, s->h, 3, rgb.data(), s->w * 3);
    bool ok = fclose(f) == 0 && optionsOk;
    if (!ok) vtError("Could not write %s\n", path.c_str());
    vtPrint(1, "%s\n", path.c_str());
    return ok;
}

// Pipes raw frames into ffmpeg; the sound is muxed in afterwards from a temporary WAV.
struct VideoWriter {
    FILE* pipe = nullptr;
    std::string silentPath;

    bool open(int fps) {
        silentPath = opts.videoPath + ".video.mp4";
        char cmd[1024];
        snprintf(cmd, sizeof(cmd),
                 "ffmpeg -y -loglevel error -f rawvideo -pix_fmt rgb24 -s %dx%d -r %d -i - "
                 "-c:v libx264 -pix_fmt yuv420p \"%s\"",
                 vtEngine.screen->w, vtEngine.screen->h, fps, silentPath.c_str());
        pipe = popen(cmd, "w");
        return pipe != nullptr;
    }
    bool write() {
        std::vector<uint8_t> rgb = screenRgb();
        return fwrite(rgb.data(), rgb.size(), 1, pipe) == 1;
    }
    bool finish(const std::string& wav) {
        bool ok = pclose(pipe) == 0;
        if (ok) {
            std::string cmd = "ffmpeg -y -loglevel error -i \"" + silentPath + "\" -i \"" + wav +
                              "\" -c:v copy -c:a aac -shortest \"" + opts.videoPath + "\"";
            ok = system(cmd.c_str()) == 0;
        }
        remove(silentPath.c_str());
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
    if (!wav.open(opts.wavPath)) {
        vtError("Could not write %s: %s\n", opts.wavPath.c_str(), strerror(errno));
        return 1;
    }
    std::vector<int16_t> buffer(16384 * 2);
    bool ok = true;
    for (int64_t mixed = 0, end = (int64_t)kDemoEndMs * kRate / 1000; mixed < end;) {
        int n = (int)std::min<int64_t>(end - mixed, 16384);
        qvmMixFrames(vtEngine.mixer, buffer.data(), n);
        ok = wav.write(buffer.data(), (uint32_t)n * 4) && ok;
        mixed += n;
    }
    ok = wav.close() && ok;
    if (!ok) vtError("Could not write %s\n", opts.wavPath.c_str());
    return ok ? 0 : 1;
}

int capture() {
    if (opts.captureMs.empty() && opts.videoPath.empty()) return captureSound();
    std::sort(opts.captureMs.begin(), opts.captureMs.end());
    int32_t lastMs = opts.captureMs.empty() ? kDemoEndMs : opts.captureMs.back();
    WavWriter wav;
    std::string wavPath = opts.wavPath;
    if (wavPath.empty() && !opts.videoPath.empty()) wavPath = opts.videoPath + ".sound.wav";
    if (!wavPath.empty() && !wav.open(wavPath)) {
        vtError("Could not write %s: %s\n", wavPath.c_str(), strerror(errno));
        return 1;
    }
    VideoWriter video;
    if (!opts.videoPath.empty() && !video.open(opts.videoFps ? opts.videoFps : 50)) {
        vtError("Could not start ffmpeg.\n");
        return 1;
    }
    std::vector<int16_t> buffer(16384 * 2);
    int64_t mixed = 0;
    bool ok = true;
    size_t next = 0;
    for (int32_t t : frameTimes(lastMs)) {
        for (int64_t target = (int64_t)t * kRate / 1000; mixed < target;) {
            int n = (int)std::min<int64_t>(target - mixed, 16384);
            qvmMixFrames(vtEngine.mixer, buffer.data(), n);
            if (wav.f) ok = wav.write(buffer.data(), (uint32_t)n * 4) && ok;
            mixed += n;
        }
        vtEngine.startTicks = 0;
        frameStartTicks = (uint32_t)t;
        if (demoDrawFrame() != 0) return 1;
        if (next < opts.captureMs.size() && opts.captureMs[next] == t) {
            while (next < opts.captureMs.size() && opts.captureMs[next] == t) next++;
            if (opts.videoPath.empty())
                ok = writePng(t) && ok;
            else
                ok = video.write() && ok;
        }
    }
    if (wav.f) ok = wav.close() && ok;
    if (!opts.videoPath.empty()) {
        ok = video.finish(wavPath) && ok;
        if (opts.wavPath.empty()) remove(wavPath.c_str());
    }
    if (!ok) vtError("Capture failed.\n");
    return ok ? 0 : 1;
}

// The option parser takes long option values only as "--name=value"; this tool also takes
// the common "--name value" form.
std::vector<std::string> joinLongValues(int argc, char* argv[]) {
    std::vector<std::string> args(argv, argv + argc);
    std::vector<std::string> joined;
    for (size_t i = 0; i < args.size(); i++) {
        const std::string& a = args[i];
        bool takesValue = false;
        for (const KWOptArg& o : optionTable)
            takesValue |=
                (o.flags & KWOPT_HAS_ARG) && o.optLong && a == std::string("--") + o.optLong;
        if (takesValue && i + 1 < args.size()) {
            joined.push_back(a + "=" + args[i + 1]);
            i++;
        } else {
            joined.push_back(a);
        }
    }
    return joined;
}

} // namespace

int main(int argc, char* argv[]) {
    vtInitProg("vimbrel-capture", "Solvenmark", "0.2", "Offline capture of the demo.", nullptr);
    std::vector<std::string> args = joinLongValues(argc, argv);
    std::vector<char*> argp;
    for (std::string& a : args) argp.push_back(&a[0]);
    argp.push_back(nullptr);
    if (!kw_args_process((int)args.size(), argp.data(), optionTable, nOptions, handleOption,
                         nullptr, 0))
        return 2;
    if (opts.captureMs.empty() && opts.wavPath.empty() && opts.videoPath.empty()) {
        vtError("Nothing to capture: give --frames, --at, --wav or --video (see --help).\n");
        return 2;
    }
    SDL_putenv((char*)"SDL_VIDEODRIVER=dummy");
    int status = demoStartOffline();
    if (status == 0) status = capture();
    demoStopOffline();
    return status;
}
