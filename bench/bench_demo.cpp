// The demo's own costs: start-up to the first scene frame (preloading and decoding every
// resource included), and one frame of each scene, against the 20 ms frame period of the
// main loop. Runs on SDL's dummy video driver from the folder of the generated data.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/benchlevels.h"
#include "demo/demoscenes.h"
#include "demo/demostart.h"
#include "demo/demostate.h"
#include "vantel/vantel.h"

#ifdef VT_DATA_ARCHIVE

namespace {

bool worldUp = false;

void enterDataFolder() {
    static bool done = false;
    if (done) return;
    std::filesystem::current_path(std::filesystem::path(VT_DATA_ARCHIVE).parent_path());
    SDL_putenv((char*)"SDL_VIDEODRIVER=dummy");
    vtVerbosity = -1; // keep the start-up quiet
    done = true;
}

bool ensureWorld() {
    enterDataFolder();
    if (!worldUp) {
        demoResetState();
        worldUp = demoStart(DEMO_OFFLINE) == 0;
    }
    return worldUp;
}

void dropWorld() {
    if (worldUp) demoStop();
    worldUp = false;
}

void drawAt(int32_t ms) {
    vtEngine.startTicks = 0;
    frameStartTicks = (uint32_t)ms;
    demoDrawFrame();
}

// Wall time, at the given number of preload threads (0: as many as the machine's cores).
void BM_StartupToFirstFrame(benchmark::State& state) {
    dropWorld();
    vtResSetThreads((int)state.range(0));
    for (auto _ : state) {
        if (!ensureWorld()) {
            state.SkipWithError("start-up failed");
            return;
        }
        drawAt(0);
        state.PauseTiming();
        dropWorld();
        state.ResumeTiming();
    }
    vtResSetThreads(0);
}
BENCHMARK(BM_StartupToFirstFrame)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// Frames stepping through the scene's window as the main loop would, the flash left out
// (it is one constant-alpha blend, measured with the blitters).
void BM_SceneFrame(benchmark::State& state) {
    static const int32_t windows[][2] = {{0, 5000},      {5000, 10000},  {10000, 20000},
                                         {20000, 30000}, {30000, 45000}, {45000, 60000}};
    if (!ensureWorld()) {
        state.SkipWithError("start-up failed");
        return;
    }
    QMPPlayer* player = vtEngine.player;
    vtEngine.player = nullptr;
    demoResetScenes();
    int32_t from = windows[state.range(0)][0], to = windows[state.range(0)][1];
    for (int32_t t = 0; t < from; t += 20) drawAt(t); // the zooms need their history
    int32_t t = from;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        drawAt(t);
        t = t + 20 < to ? t + 20 : from;
    }
    std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    vtEngine.player = player;
    // The part of the main loop's 20 ms frame period one frame of the scene takes.
    state.counters["share_of_20ms"] = spent.count() / (double)state.iterations() / 0.020;
}
const int sceneRegistered = [] {
    for (auto* b : registerPerLevel("BM_SceneFrame", BM_SceneFrame)) {
        b->ArgName("scene")
            ->Arg(0) // 1: height field with shadows
            ->Arg(1) // 2: logo layers
            ->Arg(2) // 3: noise landscape
            ->Arg(3) // 4: breathing frames
            ->Arg(4) // 4: frames, canvas and zooming pictures
            ->Arg(5) // 5: greetings
            ->Unit(benchmark::kMillisecond);
    }
    return 0;
}();

} // namespace

#endif
