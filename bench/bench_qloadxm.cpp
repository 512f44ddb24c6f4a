// Loading the largest module of the XM corpus from memory (the loader's whole path: header,
// packed patterns, instruments, delta decoding), and saving it again. Left out when the
// corpus is not there.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "vantel/vantel.h"

#ifdef VT_XM_CORPUS

static std::string largestModule() {
    std::string bytes;
    FILE* f = fopen(VT_XM_CORPUS "/openmpt-tests/EnvLoops.xm", "rb");
    if (!f) return bytes;
    char buf[1 << 16];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) bytes.append(buf, n);
    fclose(f);
    return bytes;
}

static void BM_LoadXM(benchmark::State& state) {
    std::string file = largestModule();
    if (file.empty()) {
        state.SkipWithError("corpus module not found");
        return;
    }
    qvxInit();
    for (auto _ : state) {
        QVXModule* m = nullptr;
        int rc = qvxLoadXMFromMemory(file.data(), (uint32_t)file.size(), &m);
        benchmark::DoNotOptimize(rc);
        qvxFreeModule(m);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)file.size());
}
BENCHMARK(BM_LoadXM);

static void BM_SaveXM(benchmark::State& state) {
    std::string file = largestModule();
    QVXModule* m = nullptr;
    qvxInit();
    if (file.empty() || qvxLoadXMFromMemory(file.data(), (uint32_t)file.size(), &m) != VTERR_OK) {
        state.SkipWithError("corpus module not loaded");
        qvxFreeModule(m);
        return;
    }
    uint32_t size = 0;
    for (auto _ : state) {
        uint8_t* data = nullptr;
        int rc = qvxSaveXMToMemory(m, &data, &size);
        benchmark::DoNotOptimize(rc);
        vtFree(data);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)size);
    qvxFreeModule(m);
}
BENCHMARK(BM_SaveXM);

#endif
