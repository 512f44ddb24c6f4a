// qvxinfo FILE.xm...: loads XM modules with the sound library's loader and prints what the
// model holds: header fields, the order list, patterns, instruments and samples, and the
// song's length as qvxrender would render it (the same walk, without mixing). Warnings and
// errors reach standard error as one line naming the file; -v shows the library's own.
// Exit status: 0 all loaded, 1 any load failed, 2 wrong usage.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/consolemain.h"
#include "tools/songwalk.h"
#include "tools/toolsetup.h"
#include "vantel/vantel.h"

namespace {

// Option ids that onOption switches on; each entry of kOptions below pairs one of them with its
// short and long names.
enum { OPT_HELP, OPT_VERSION, OPT_VERBOSE, OPT_QUALITY };

const KWOptArg kOptions[] = {
    {OPT_HELP, 'h', "help", "Show this help (also -?)", 0},
    {OPT_VERSION, 0, "version", "Show the program's name and version", 0},
    {OPT_VERBOSE, 'v', "verbose", "Show the sound library's detailed reports", 0},
    {OPT_QUALITY, 0, "quality",
     "Mixing quality whose tempo the length follows: exact (default, whole ticks a second) "
     "or hq (the song's true tempo)",
     KWOPT_HAS_ARG},
};
// The option count passed alongside kOptions both to the argument processor and to the help
// printer.
const int kNumOptions = (int)(sizeof(kOptions) / sizeof(kOptions[0]));

// The length is walked at this rate and, as in qvxrender, for at most an hour.
const int kRate = 44100;
// One hour at kRate is 3600 × 44100 = 158,760,000 frames.
const int64_t kMaxFrames = 3600LL * kRate;

// Set by the option and argument callbacks while kw_args_process runs; main reads them only after
// it returns.
bool gHelp = false, gVersion = false, gBad = false;
int gQuality = QVM_QUALITY_EXACT;
std::vector<std::string> gFiles;

// Returning 0 rejects the option. A bad --quality value also sets gBad, so main reports a usage
// error even if the processor goes on. Each -v raises vtVerbosity by one more step.
int onOption(int id, const char* value, const char*) {
    if (id == OPT_QUALITY && !parseQualityName(value, &gQuality)) {
        vtError("invalid value '%s' for --quality\n", value ? value : "");
        gBad = true;
        return 0;
    }
    if (id == OPT_HELP) gHelp = true;
    if (id == OPT_VERSION) gVersion = true;
    if (id == OPT_VERBOSE) vtVerbosity++;
    return 1;
}

// Every non-option argument is kept, in command-line order; a file given twice is listed twice.
int onArgument(const char* arg) {
    gFiles.push_back(arg);
    return 1;
}

} // namespace

// Returns either the literal "off" or buf, so buf must outlive the printf that uses the result. An
// enabled envelope with 4 points, sustain and loop gives "4 points, sustain, loop".
static const char* envText(const QVXEnvelope* env, char* buf, size_t size) {
    if (!(env->flags & QVX_ENV_ENABLED)) return "off";
    snprintf(buf, size, "%i points%s%s", env->nPoints,
             (env->flags & QVX_ENV_SUSTAIN) ? ", sustain" : "",
             (env->flags & QVX_ENV_LOOP) ? ", loop" : "");
    return buf;
}

static void printHeader(const QVXModule* m) {
    printf("Name: \"%s\"\n", m->moduleName ? m->moduleName : "");
    printf("Tracker: \"%s\"\n", m->trackerName ? m->trackerName : "");
    printf("Version: 0x%04x\n", m->intVersion);
    printf("Channels: %i\n", m->nChannels);
    printf("Speed: %i\n", m->defSpeed);
    printf("Tempo: %i\n", m->defTempo);
    printf("Restart: %i\n", m->defRestartPos);
    printf("Flags: 0x%02x (%s periods)\n", m->defFlags,
           (m->defFlags & QVX_MF_AMIGA_PERIODS) ? "Amiga" : "linear");
}

// Prints 16 entries a row, each row led by the index of its first entry. With 20 orders the rows
// start at 0 and 16, and the newline after i == 19 ends the short row. With no orders only the
// count line appears.
static void printOrders(const QVXModule* m) {
    printf("Orders: %i\n", m->nOrders);
    for (int i = 0; i < m->nOrders; i++) {
        if (i % 16 == 0) printf("  %3i:", i);
        printf(" %3i", m->orderList[i]);
        if (i % 16 == 15 || i == m->nOrders - 1) printf("\n");
    }
}

static void printPatterns(const QVXModule* m) {
    printf("Patterns: %i\n", m->nPatterns);
    for (int j = 0; j < m->nPatterns; j++) {
        const QVXPattern* p = m->patterns[j];
        // A null slot in the pattern table is reported as empty rather than dereferenced.
        if (p)
            printf("  #%i: %i rows\n", j, p->nrows);
        else
            printf("  #%i: empty\n", j);
    }
}

static void printInstruments(const QVXModule* m) {
    printf("Instruments: %i\n", m->nExtInstruments);
    for (int n = 0; n < m->nExtInstruments; n++) {
        const QVXExtInstrument* inst = m->extInstruments[n];
        if (!inst) {
            printf("  #%i: no samples\n", n);
            continue;
        }
        char vol[64], pan[64];
        printf("  #%i \"%s\": %i samples, fade-out %i, volume envelope %s, panning envelope %s\n",
               n, inst->desc ? inst->desc : "", inst->nsamples, inst->fadeOut,
               envText(&inst->volumeEnv, vol, sizeof(vol)),
               envText(&inst->panningEnv, pan, sizeof(pan)));
        // The slots its notes play, in slot order.
        bool used[QVX_MAX_SAMPLES] = {false};
        // Entries outside 0..QVX_MAX_SAMPLES-1 are skipped. Through used[], a sample that many
        // notes share is listed once, in ascending order.
        for (int j = 0; j < QVX_MAX_NOTES; j++) {
            int s = inst->sNumForNotes[j];
            if (s >= 0 && s < QVX_MAX_SAMPLES) used[s] = true;
        }
        printf("    notes play samples:");
        for (int s = 0; s < QVX_MAX_SAMPLES; s++)
            if (used[s]) printf(" %i", s);
        printf("\n");
    }
}

static void printSamples(const QVXModule* m) {
    printf("Samples: %i\n", m->nSamples);
    for (int i = 0; i < m->nSamples; i++) {
        const QVXSample* s = m->samples[i];
        if (!s) {
            printf("  #%i: none\n", i);
            continue;
        }
        // The ping-pong flag counts only when the loop flag is set; without it the loop is "none".
        const char* loop = !(s->flags & QVX_SAMPLE_LOOP)      ? "none"
                           : (s->flags & QVX_SAMPLE_PINGPONG) ? "ping-pong"
                                                              : "forward";
        printf("  #%i \"%s\": %i frames, %s, loop %s %i-%i, volume %i, finetune %i, "
               "relative note %i, panning %i, flags 0x%x\n",
               i, s->desc ? s->desc : "", s->size,
               (s->flags & QVX_SAMPLE_16BIT) ? "16-bit" : "8-bit", loop, s->loopS, s->loopE,
               s->volume, s->finetune, s->relNote, s->panning, s->flags);
    }
}

// The module is converted for playing before the walk from order 0 at kRate, capped at kMaxFrames,
// using the defaults of the chosen quality. A failure of either step prints "unknown" with its
// reason instead of failing the file, so showFile still returns 0.
static void printLength(QVXModule* m) {
    SongLength len;
    int rc = qvxConvertModuleForPlaying(m);
    const QVMQuality q = qvmDefaultQuality(gQuality);
    if (rc == VTERR_OK) rc = walkSong(m, 0, kRate, kMaxFrames, &len, &q);
    if (rc != VTERR_OK) {
        printf("Length: unknown (%s)\n", tool::failureReason(rc).c_str());
        return;
    }
    printf("Length: ");
    printSongLength(stdout, len, kRate);
}

// Returns nonzero only when the path is unusable or the load fails; main turns that into exit
// status 1. printLength runs last, after the listings, because it converts the module.
static int showFile(const std::string& path) {
    std::string why = tool::inputProblem(path);
    if (!why.empty()) return tool::fail(path, why);
    tool::setSubject(path);
    QVXModule* m = nullptr;
    int rc = qvxLoadXMFile(path.c_str(), &m);
    if (rc != VTERR_OK) {
        qvxFreeModule(m);
        return tool::fail(path, tool::failureReason(rc));
    }
    // Static across calls, so the separating empty line comes only before the second and later
    // listed files; a file that fails to load prints no block.
    static bool listedOne = false; // blocks are parted by an empty line
    if (listedOne) printf("\n");
    listedOne = true;
    printf("File: %s\n", path.c_str());
    printHeader(m);
    printOrders(m);
    printPatterns(m);
    printInstruments(m);
    printSamples(m);
    printLength(m);
    qvxFreeModule(m);
    return 0;
}

// Help and version are handled before the file check, so --help with no files exits 0. gBad
// catches a --quality value that onOption rejected.
int main(int argc, char** argv) {
    tool::init("qvxinfo", "XM module lister");
    tool::Args args(argc, argv, kOptions, kNumOptions);
    if (!kw_args_process(args.argc(), args.argv(), kOptions, kNumOptions, onOption, onArgument,
                         1) ||
        gBad)
        return tool::usageError();
    if (gHelp) {
        printf("Usage: qvxinfo [options] FILE.xm...\n"
               "Lists what the XM loader makes of each module, and the song's length.\n");
        kw_args_help(stdout, kOptions, kNumOptions);
        return 0;
    }
    if (gVersion) return tool::printVersion();
    if (gFiles.empty()) return tool::usageError("no module given");
    int status = 0;
    for (const std::string& file : gFiles) {
        // Output already buffered for earlier files is flushed before this file's error messages
        // can reach standard error.
        fflush(stdout); // the blocks and the reports appear in order
        // A failed file does not stop the ones after it; it only sets the exit status to 1.
        if (showFile(file) != 0) status = 1;
    }
    return status;
}
