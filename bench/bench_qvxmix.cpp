// Rendering speed of the sound library against libopenmpt on the same modules, at 44100 Hz
// stereo signed 16-bit with nearest-sample resampling in both. The counter "x_realtime" is
// seconds of audio rendered per CPU second. The plain program's library mixes voice by voice
// (the scalar reference); the vector program's mixes voices in SIMD lanes. The voice-mixing
// benchmarks compare the two paths directly on the same 32 voices (vector program only).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/benchlevels.h"
#include "vantel/qvxmix_impl.h"
#include "vantel/vantel.h"

#ifdef VT_HAVE_LIBOPENMPT
#include <libopenmpt/libopenmpt.h>
#endif

namespace {

#ifdef VT_XM_CORPUS
// The largest file of the corpus, and the one with the most channels.
const char* const kModules[] = {"openmpt-tests/EnvLoops.xm", "libxmp-songs/xyce-dans_la_rue.xm"};
#endif

const int kRate = 44100;
const double kMaxSeconds = 60.0;
const int kBlock = 4096;

std::string corpusPath(int i) {
#ifdef VT_XM_CORPUS
    return std::string(VT_XM_CORPUS) + "/" + kModules[i];
#else
    (void)i;
    return "";
#endif
}

// Seconds both players render: the song's length as libopenmpt sees it, at most a minute.
double benchSeconds(const std::string& bytes) {
#ifdef VT_HAVE_LIBOPENMPT
    openmpt_module* mod = openmpt_module_create_from_memory2(
        bytes.data(), bytes.size(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!mod) return 0;
    double d = openmpt_module_get_duration_seconds(mod);
    openmpt_module_destroy(mod);
    return d < kMaxSeconds ? d : kMaxSeconds;
#else
    (void)bytes;
    return 30.0;
#endif
}

std::string readAll(const std::string& path) {
    std::string s;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return s;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) s.append(buf, n);
    fclose(f);
    return s;
}

// The sound library playing a module from its start, a block of frames at a time.
struct LibraryRenderer {
    QVXModule* module = nullptr;
    QVMDevice* dev = nullptr;
    QMPPlayer* player = nullptr;
    int master = 55;
    // quality null: the exact one, at the demo's master gain; else at full gain.
    explicit LibraryRenderer(const std::string& bytes, const QVMQuality* quality = nullptr) {
        qvxInit();
        if (bytes.empty() ||
            qvxLoadXMFromMemory(bytes.data(), (uint32_t)bytes.size(), &module) != VTERR_OK) {
            qvxFreeModule(module);
            module = nullptr;
            return;
        }
        qvxConvertModuleForPlaying(module);
        dev = qvmInitQuality(QVM_OUT_S16, 2, kRate, QVM_ROUTINES_ANY, quality);
        if (quality) master = 64;
        player = qmpInit(dev);
        qmpBindModule(player, module);
    }
    ~LibraryRenderer() {
        if (module == nullptr) return;
        qmpShutdown(player);
        qvmShutdown(dev);
        qvxFreeModule(module);
    }
    LibraryRenderer(const LibraryRenderer&) = delete;
    LibraryRenderer& operator=(const LibraryRenderer&) = delete;
    bool ok() const { return module != nullptr; }
    void restart() {
        qmpStartAtOrder(player, 0);
        qvmSetMasterGain(dev, master);
    }
    void render(int16_t* out, int frames) { qvmMixFrames(dev, out, frames); }
};

// Renders seconds of the module from its start with r, block by block.
template <class Renderer> void renderSong(Renderer& r, double seconds, std::vector<int16_t>& buf) {
    const int64_t frames = (int64_t)(seconds * kRate);
    r.restart();
    for (int64_t done = 0; done < frames; done += kBlock) {
        r.render(buf.data(), (int)std::min<int64_t>(kBlock, frames - done));
        benchmark::DoNotOptimize(buf.data());
    }
}

// One renderer over the song; the counter x_realtime.
template <class Renderer> void renderModule(benchmark::State& state) {
    const std::string path = corpusPath((int)state.range(0));
    const std::string bytes = readAll(path);
    Renderer r(bytes);
    if (!r.ok()) {
        state.SkipWithError("module not available");
        return;
    }
    const double seconds = benchSeconds(bytes);
    std::vector<int16_t> buf(2 * kBlock);
    for (auto _ : state) renderSong(r, seconds, buf);
    state.counters["x_realtime"] =
        benchmark::Counter(seconds * (double)state.iterations(), benchmark::Counter::kIsRate);
    state.SetLabel(path.substr(path.find_last_of('/') + 1));
}

[[maybe_unused]] void BM_RenderModule(benchmark::State& state) {
    renderModule<LibraryRenderer>(state);
}
#ifdef VT_XM_CORPUS
BENCHMARK(BM_RenderModule)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
#endif

#ifdef VT_HAVE_LIBOPENMPT
// libopenmpt with nearest-sample resampling, as the sound library mixes (or with the
// interpolation filter of the given length).
struct OpenMPTRenderer {
    openmpt_module* mod;
    explicit OpenMPTRenderer(const std::string& bytes, int filterLength = 1)
        : mod(openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr,
                                                 nullptr, nullptr, nullptr, nullptr, nullptr)) {
        if (mod == nullptr) return;
        openmpt_module_ctl_set_boolean(mod, "render.resampler.emulate_amiga", 0);
        openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH,
                                        filterLength);
    }
    ~OpenMPTRenderer() {
        if (mod != nullptr) openmpt_module_destroy(mod);
    }
    OpenMPTRenderer(const OpenMPTRenderer&) = delete;
    OpenMPTRenderer& operator=(const OpenMPTRenderer&) = delete;
    bool ok() const { return mod != nullptr; }
    void restart() { openmpt_module_set_position_seconds(mod, 0.0); }
    void render(int16_t* out, int frames) {
        openmpt_module_read_interleaved_stereo(mod, kRate, (size_t)frames, out);
    }
};

[[maybe_unused]] void BM_LibOpenMPT(benchmark::State& state) {
    renderModule<OpenMPTRenderer>(state);
}
#ifdef VT_XM_CORPUS
BENCHMARK(BM_LibOpenMPT)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
#endif

// The same module rendered by the sound library and by libopenmpt in one process, a block of
// each in turn (which first, alternating) over the song: the counter to_libopenmpt is the
// median over the iterations of the library's time over libopenmpt's. A busy machine slows
// the two alike, so the ratio holds where two separately measured times do not.
template <class Ours, class Theirs>
void pairedRender(benchmark::State& state, const std::string& path, const std::string& bytes,
                  Ours& ours, Theirs& theirs) {
    if (!ours.ok() || !theirs.ok()) {
        state.SkipWithError("module not available");
        return;
    }
    const int64_t frames = (int64_t)(benchSeconds(bytes) * kRate);
    std::vector<int16_t> buf(2 * kBlock);
    std::vector<double> ratios;
    for (auto _ : state) {
        ours.restart();
        theirs.restart();
        double spent[2] = {0, 0}; // ours, theirs
        int turn = 0;
        for (int64_t done = 0; done < frames; done += kBlock, turn++) {
            const int n = (int)std::min<int64_t>(kBlock, frames - done);
            for (int k = 0; k < 2; k++) {
                const bool mine = (k == 0) == (turn % 2 == 0);
                const auto t0 = std::chrono::steady_clock::now();
                mine ? ours.render(buf.data(), n) : theirs.render(buf.data(), n);
                benchmark::DoNotOptimize(buf.data());
                spent[mine ? 0 : 1] +=
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            }
        }
        ratios.push_back(spent[0] / spent[1]);
    }
    std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
    state.counters["to_libopenmpt"] = ratios[ratios.size() / 2];
    state.SetLabel(path.substr(path.find_last_of('/') + 1));
}

[[maybe_unused]] void BM_PairedWithLibOpenMPT(benchmark::State& state) {
    const std::string path = corpusPath((int)state.range(0));
    const std::string bytes = readAll(path);
    LibraryRenderer ours(bytes);
    OpenMPTRenderer theirs(bytes);
    pairedRender(state, path, bytes, ours, theirs);
}
#ifdef VT_XM_CORPUS
BENCHMARK(BM_PairedWithLibOpenMPT)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
#endif

// The hq quality against libopenmpt at the same interpolation (range 1: none, linear, cubic,
// sinc; libopenmpt's filter of 1, 2, 4 and 8 points), both with ramps, in one run.
[[maybe_unused]] void BM_HQPairedWithLibOpenMPT(benchmark::State& state) {
    const std::string path = corpusPath((int)state.range(0));
    const std::string bytes = readAll(path);
    QVMQuality q = qvmDefaultQuality(QVM_QUALITY_HQ);
    q.interpolation = (int)state.range(1);
    static const int kFilterLength[4] = {1, 2, 4, 8};
    LibraryRenderer ours(bytes, &q);
    OpenMPTRenderer theirs(bytes, kFilterLength[q.interpolation]);
    pairedRender(state, path, bytes, ours, theirs);
}
#ifdef VT_XM_CORPUS
BENCHMARK(BM_HQPairedWithLibOpenMPT)
    ->ArgsProduct({{0, 1}, {QVM_INTERP_NONE, QVM_INTERP_LINEAR, QVM_INTERP_CUBIC, QVM_INTERP_SINC}})
    ->Unit(benchmark::kMillisecond);
#endif
#endif

// 32 looped voices at assorted rates on a stereo device, mixed in tick-sized chunks.
struct VoiceSet {
    QVMDevice* dev;
    std::vector<int16_t> data;
    std::vector<int32_t> dest;
    VoiceSet() : data(65536), dest(2 * 882) {
        qvxInit();
        dev = qvmInit(QVM_OUT_S16, 2, kRate, QVM_ROUTINES_ANY);
        srand(32);
        for (int16_t& s : data) s = (int16_t)(rand() % 65536 - 32768);
        dev->masterGain = 55;
        for (int v = 0; v < 32; v++) {
            const int len = 2000 + rand() % 30000;
            const int start = rand() % (65536 - len);
            qvmVoiceSample(dev, v, data.data() + start, len, len / 4, len,
                           v % 3 == 0 ? QVX_SAMPLE_LOOP | QVX_SAMPLE_PINGPONG : QVX_SAMPLE_LOOP);
            qvmVoiceSetRate(dev, v, 4000 + rand() % 40000);
            qvmVoiceSetGain(dev, v, 100 + rand() % 156);
            qvmVoiceOn(dev, v);
        }
    }
    ~VoiceSet() { qvmShutdown(dev); }
};

void BM_MixVoicesScalar(benchmark::State& state) {
    VoiceSet set;
    for (auto _ : state) {
        qvmMixVoicesScalar(set.dev, set.dest.data(), 882);
        benchmark::DoNotOptimize(set.dest.data());
    }
    state.counters["x_realtime"] =
        benchmark::Counter(882.0 / kRate * (double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MixVoicesScalar);

#if VT_VEC
void BM_MixVoicesVector(benchmark::State& state) {
    VoiceSet set;
    for (auto _ : state) {
        qvmMixVoicesVector(set.dev, set.dest.data(), 882);
        benchmark::DoNotOptimize(set.dest.data());
    }
    state.counters["x_realtime"] =
        benchmark::Counter(882.0 / kRate * (double)state.iterations(), benchmark::Counter::kIsRate);
}
const int vectorRegistered = [] {
    registerPerLevel("BM_MixVoicesVector", BM_MixVoicesVector);
    return 0;
}();
#endif

} // namespace
