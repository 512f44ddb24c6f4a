// Start-up over big archives: opening the directory and preloading every entry (raw bytes,
// with the program's flags) at 10,000 and 100,000 entries. Each name is found through the
// index, so the time per entry should not grow with the count (see the per-entry rate).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "vantel/vantel.h"

namespace {

// An archive of n one-byte entries in a temporary file, removed at the end of the run.
std::string archiveOf(int n) {
    char templ[] = "/tmp/bench_vtres-XXXXXX";
    int fd = mkstemp(templ);
    if (fd < 0) abort();
    close(fd);
    VTPackWriter* w = nullptr;
    if (vtPackWriterOpen(templ, &w) != VTERR_OK) abort();
    for (int i = 0; i < n; i++) {
        char name[32];
        snprintf(name, sizeof name, "entry%07d.bin", i);
        if (vtPackWriterAdd(w, name, "x", 1, 0) != VTERR_OK) abort();
    }
    if (vtPackWriterClose(w) != VTERR_OK) abort();
    return templ;
}

void BM_ResStartUp(benchmark::State& state) {
    int n = (int)state.range(0);
    std::string path = archiveOf(n);
    for (auto _ : state) {
        if (vtResInit(path.c_str(), nullptr, VTRES_INIT_PACK | VTRES_INIT_PRELOAD_RAW, nullptr) !=
            VTERR_OK)
            abort();
        int loaded = 0, total = 0, rc = vtResPreload(1, &loaded, &total);
        while (rc == 1) rc = vtResPreload(0, &loaded, &total);
        if (rc != 0 || loaded != n) abort();
        vtResClose();
    }
    unlink(path.c_str());
    state.SetItemsProcessed((int64_t)state.iterations() * n);
}

} // namespace

BENCHMARK(BM_ResStartUp)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
