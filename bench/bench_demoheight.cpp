// The height-field renderers and the noise map on the demo's inputs. Compare the times of
// vantel_bench (scalar) and vantel_bench_vec (SIMD renderers, at every level of this CPU).
// The bare names render in one thread (CPU time: the kernel alone); ".../threads:N" share
// the rows among N threads as the demo does (wall time of one render).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/benchlevels.h"
#include "demo/demoheight.h"
#include "demo/demoheight_int.h"
#include "vantel/vantel.h"

namespace {

const int kMapSize = DEMO_MAP_W * DEMO_MAP_H;

// A picture-like height map: a hill and a ridge on a textured plain.
std::vector<uint8_t> pictureMap() {
    std::vector<uint8_t> m(kMapSize);
    for (int y = 0; y < DEMO_MAP_H; y++) {
        for (int x = 0; x < DEMO_MAP_W; x++) {
            int d = (x - 96) * (x - 96) + (y - 70) * (y - 70);
            int h = d < 2500 ? 200 - d / 13 : 10 + (x ^ y) % 23;
            if (x >= 180 && x < 186) h = 240;
            m[y * DEMO_MAP_W + x] = (uint8_t)h;
        }
    }
    return m;
}

std::vector<uint8_t> noiseMap() {
    vtPerlinInit();
    std::vector<uint8_t> m(kMapSize);
    demoRenderNoise(m.data(), 0.06f, 254);
    return m;
}

// Registers fn at each level, in one thread and in `threads` threads (wall time).
template <class Fn> void registerRenders(const std::string& name, Fn fn, int threads) {
    for (auto* b : registerPerLevel(name, [fn](benchmark::State& state) {
             DemoHeightThreadsFor one(1);
             fn(state);
         }))
        b->Unit(benchmark::kMillisecond);
    const std::string shared = name + "/threads:" + std::to_string(threads);
    for (auto* b : registerPerLevel(shared, [fn, threads](benchmark::State& state) {
             DemoHeightThreadsFor use(threads);
             fn(state);
         }))
        b->Unit(benchmark::kMillisecond)->UseRealTime();
}

// The demo's thread count: one per processor.
int demoThreads() {
    const int previous = demoSetHeightThreads(1);
    demoSetHeightThreads(previous);
    return previous;
}

// Scene 3 halfway: the light over the middle of the noise landscape.
void heightfieldLight(benchmark::State& state) {
    std::vector<uint8_t> heights = noiseMap(), out(kMapSize);
    for (auto _ : state) {
        VTVector light = {128, 80, 128};
        demoHeightfieldLight(out.data(), heights.data(), &light);
        benchmark::DoNotOptimize(out.data());
    }
}

// Scene 1 halfway: the light at (128, 80) over the picture.
void heightfieldShadow(benchmark::State& state) {
    std::vector<uint8_t> heights = pictureMap(), out(kMapSize);
    for (auto _ : state) {
        VTVector light = {128, 80, 128};
        demoHeightfieldShadow(out.data(), heights.data(), &light);
        benchmark::DoNotOptimize(out.data());
    }
}

const int rendersRegistered = [] {
    const int threads = std::max(2, demoThreads());
    registerRenders("Heightfield/Light_noise", heightfieldLight, threads);
    registerRenders("Heightfield/Shadow_picture", heightfieldShadow, threads);
    return 0;
}();

void renderNoise(benchmark::State& state) {
    vtPerlinInit();
    std::vector<uint8_t> out(kMapSize);
    for (auto _ : state) {
        demoRenderNoise(out.data(), 0.06f, 254);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(renderNoise)->Name("Heightfield/RenderNoise")->Unit(benchmark::kMillisecond);

} // namespace
