// Noise map, grey palette, the scalar height-field renderers and the split of a render's rows
// over threads. The scalar renderers are the reference: the lane renderers of
// demoheight_lanes.h (the plain and the SIMD kernels) repeat exactly these float operations in
// this order, one map element per lane, so both builds draw the same bytes.
#include "demo/demoheight.h"

#include <algorithm>
#include <atomic>
#include <memory>

#ifndef __EMSCRIPTEN__
#ifdef __linux__
#include <sched.h>
#endif
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>
#endif

#include "demo/demoheight_int.h"
#include "vantel/vtnoise.h"
#include "vantel/vtsimd_int.h"

void demoRenderNoise(uint8_t* buffer, float beta, float scale) {
    for (int y = 0; y < DEMO_MAP_H; y++) {
        for (int x = 0; x < DEMO_MAP_W; x++) {
            float v = vtPerlinNoise2D((float)x, (float)y, 1.1f, beta, 2) + 0.4f;
            if (v < 0.0f) v = 0.0f;
            if (v > 1.0f) v = 1.0f;
            buffer[y * DEMO_MAP_W + x] = (uint8_t)(int)(scale * v);
        }
    }
}

void demoSetGreyPalette(SDL_Surface* surface) {
    SDL_Color grey[256];
    for (int i = 0; i < 256; i++) {
        grey[i].r = grey[i].g = grey[i].b = (Uint8)i;
        grey[i].unused = 0;
    }
    SDL_SetColors(surface, grey, 0, 256);
}

// Marches from the light q by v until the ray leaves the map, meets terrain higher than
// itself, or has taken more than len steps. Returns the step count; *hit tells whether the
// terrain stopped it within the budget. Written so that a NaN position counts as outside.
static int march(const float* levels, VTVector q, const VTVector& v, float len, bool* hit) {
    const int budget = demoMarchBudget(len);
    int k = 0;
    for (;;) {
        if (!(q.x >= 0.0f && q.y >= 0.0f && q.x < 256.0f && q.y < 160.0f)) {
            *hit = false;
            return k;
        }
        if (levels[(int)q.y * DEMO_MAP_W + (int)q.x] > q.z) {
            *hit = len > (float)k;
            return k;
        }
        // vtVecAdd, written out: a call per step would cost more than the step.
        q.x = q.x + v.x;
        q.y = q.y + v.y;
        q.z = q.z + v.z;
        if (++k == budget) {
            *hit = false;
            return k;
        }
    }
}

static uint8_t toByte(float value) {
    if (value < 0.0f) return 0;
    if (value > 255.0f) return 255;
    return (uint8_t)(int)value;
}

void demoRefLightRows(const DemoHeightFrame& f, int y0, int y1) {
    const VTVector lightPos = f.light;
    for (int y = y0; y < y1; y++) {
        for (int x = 0; x < DEMO_MAP_W; x++) {
            VTVector p = {(float)x, (float)y, lightPos.z};
            VTVector d, v;
            vtVecSubTo(&d, &p, &lightPos);
            float len = vtVecLength(&d);
            vtVecCopy(&v, &d);
            vtVecNormalize(&v);
            vtVecScale(&v, 0.6f);
            bool hit;
            int k = march(f.levels, lightPos, v, len, &hit);
            float t = hit ? 0.01f * (float)k : 0.02f * (float)k;

            VTVector a = {2.0f, 0.0f, (float)demoSlopeX(f.heights, x, y)};
            VTVector b = {0.0f, 2.0f, (float)demoSlopeY(f.heights, x, y)};
            VTVector n;
            vtVecCross(&n, &a, &b);
            vtVecNormalize(&n);
            vtVecNormalize(&d);
            float value =
                255.0f - 0.1f * (len * len) + 128.0f * vtVecDot(&d, &n) + 1255.0f * (t * t);
            f.out[y * DEMO_MAP_W + x] = toByte(value);
        }
    }
}

void demoRefShadowRows(const DemoHeightFrame& f, int y0, int y1) {
    const VTVector lightPos = f.light;
    for (int y = y0; y < y1; y++) {
        for (int x = 0; x < DEMO_MAP_W; x++) {
            VTVector p = {(float)x, (float)y, 200.0f};
            VTVector d;
            vtVecSubTo(&d, &p, &lightPos);
            float len = vtVecLength(&d);
            vtVecNormalize(&d);
            bool hit;
            int k = march(f.levels, lightPos, d, len, &hit);
            float t = hit ? 0.05f * (float)k : 0.001f * (float)k;
            float value = 255.0f - (len * len) * (t * t);
            if (value < 0.0f) value = 0.0f;
            value = value - (float)f.heights[y * DEMO_MAP_W + x];
            f.out[y * DEMO_MAP_W + x] = toByte(value);
        }
    }
}

namespace {

const int kMapSize = DEMO_MAP_W * DEMO_MAP_H;

// The heights as floats and, for the renderers that look ahead (the shadow's), the blocks'
// tops, made once per render.
class Prepared {
  public:
    Prepared(const uint8_t* heights, bool withTops)
        : floats(new float[kMapSize + (withTops ? DEMO_TILE_TABLE : 0)]), withTops(withTops) {
        float* levels = floats.get();
        for (int i = 0; i < kMapSize; i++) levels[i] = (float)heights[i];
        if (withTops) makeTops(heights, levels + kMapSize);
    }
    DemoHeightFrame frame(uint8_t* out, const uint8_t* heights, const VTVector& light) const {
        return {out, heights, floats.get(), withTops ? floats.get() + kMapSize : nullptr, light};
    }

  private:
    static void makeTops(const uint8_t* heights, float* tops) {
        for (int ty = 0; ty < DEMO_TILES_Y; ty++) {
            for (int tx = 0; tx < DEMO_TILES_X; tx++) {
                uint8_t top = 0;
                for (int y = ty * DEMO_TILE; y < (ty + 1) * DEMO_TILE; y++) {
                    const uint8_t* row = heights + y * DEMO_MAP_W + tx * DEMO_TILE;
                    for (int x = 0; x < DEMO_TILE; x++) top = std::max(top, row[x]);
                }
                tops[ty * DEMO_TILES_X + tx] = (float)top;
            }
        }
        for (int level = 1; level < DEMO_TILE_LEVELS; level++) {
            const int half = 1 << (level - 1);
            const float* below = tops + (level - 1) * DEMO_TILES_Y * DEMO_TILES_X;
            float* here = tops + level * DEMO_TILES_Y * DEMO_TILES_X;
            for (int ty = 0; ty < DEMO_TILES_Y; ty++) {
                for (int tx = 0; tx < DEMO_TILES_X; tx++) {
                    const int i = ty * DEMO_TILES_X + tx;
                    here[i] =
                        tx + half < DEMO_TILES_X ? std::max(below[i], below[i + half]) : below[i];
                }
            }
        }
    }

    std::unique_ptr<float[]> floats;
    bool withTops;
};

void renderAllRows(DemoHeightRows rows, uint8_t* out, const uint8_t* heights, const VTVector& light,
                   bool withTops) {
    const Prepared prepared(heights, withTops);
    rows(prepared.frame(out, heights, light), 0, DEMO_MAP_H);
}

} // namespace

void demoRefHeightfieldLight(uint8_t* out, const uint8_t* heights, VTVector* light) {
    renderAllRows(demoRefLightRows, out, heights, *light, false);
}

void demoRefHeightfieldShadow(uint8_t* out, const uint8_t* heights, VTVector* light) {
    light->z = 150.0f;
    renderAllRows(demoRefShadowRows, out, heights, *light, false);
}

// --- The rows of a render shared among threads: the caller and workers started once, on the
// first render that wants them, take blocks of rows until none is left. Rows are independent,
// so the bytes do not depend on who draws which.
namespace {

std::atomic<int> threadsWanted{0}; // 0: not chosen yet

#ifndef __EMSCRIPTEN__
const int kRowsPerBlock = 4;
const int kBlocks = (DEMO_MAP_H + kRowsPerBlock - 1) / kRowsPerBlock;

class RowPool {
  public:
    RowPool() = default;
    RowPool(const RowPool&) = delete;
    RowPool& operator=(const RowPool&) = delete;
    ~RowPool() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        for (std::thread& t : workers) t.join();
    }

    // Renders all rows of the frame with up to `threads` threads, the caller's included.
    void run(DemoHeightRows rows, const DemoHeightFrame& frame, int threads) {
        std::lock_guard<std::mutex> oneRender(renders);
        std::unique_lock<std::mutex> lock(mutex);
        while ((int)workers.size() < threads - 1) {
            const int index = (int)workers.size();
            workers.emplace_back([this, index] { workerLoop(index); });
        }
        job = rows;
        jobFrame = &frame;
        helpers = threads - 1;
        next = 0;
        done = 0;
        if (helpers > 0) wake.notify_all();
        drawBlocks(lock);
        finished.wait(lock, [this] { return done == kBlocks; });
        job = nullptr;
        jobFrame = nullptr;
    }

  private:
    void workerLoop(int index) {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return stopping || (job && next < kBlocks && index < helpers); });
            if (stopping) return;
            drawBlocks(lock);
        }
    }

    // Takes blocks until none is left; called and returns with the lock held.
    void drawBlocks(std::unique_lock<std::mutex>& lock) {
        while (next < kBlocks) {
            const int block = next++;
            const DemoHeightRows rows = job;
            const DemoHeightFrame& frame = *jobFrame;
            lock.unlock();
            const int y0 = block * kRowsPerBlock;
            rows(frame, y0, std::min(y0 + kRowsPerBlock, (int)DEMO_MAP_H));
            lock.lock();
            if (++done == kBlocks) finished.notify_all();
        }
    }

    std::mutex renders; // one render at a time
    std::mutex mutex;   // guards everything below
    std::condition_variable wake, finished;
    std::vector<std::thread> workers;
    DemoHeightRows job = nullptr;
    const DemoHeightFrame* jobFrame = nullptr;
    int helpers = 0; // workers with an index below this take part
    int next = 0, done = 0;
    bool stopping = false;
};

RowPool& rowPool() {
    static RowPool pool; // its destructor stops and joins the workers at exit
    return pool;
}
#endif

void render(DemoHeightRows rows, uint8_t* out, const uint8_t* heights, const VTVector& light,
            bool withTops) {
    const int threads = demoHeightThreads();
#ifndef __EMSCRIPTEN__
    if (threads > 1) {
        const Prepared prepared(heights, withTops);
        rowPool().run(rows, prepared.frame(out, heights, light), threads);
        return;
    }
#endif
    (void)threads;
    renderAllRows(rows, out, heights, light, withTops);
}

} // namespace

int demoSetHeightThreads(int threads) {
    const int previous = demoHeightThreads();
#ifdef __EMSCRIPTEN__
    (void)threads;
    threadsWanted = 1;
#else
    threadsWanted = std::max(1, std::min(threads, 16));
#endif
    return previous;
}

int demoHeightThreads() {
    int threads = threadsWanted.load();
    if (threads == 0) {
#ifdef __EMSCRIPTEN__
        threads = 1;
#else
        threads = (int)std::thread::hardware_concurrency();
#ifdef __linux__
        // The processors this process may run on (taskset, containers), when that is fewer.
        cpu_set_t allowed;
        if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) threads = CPU_COUNT(&allowed);
#endif
        threads = std::max(1, std::min(threads, 16));
#endif
        threadsWanted.store(threads);
    }
    return threads;
}

#if VT_VEC
#if VT_SIMD_HAVE_AVX2
static const DemoHeightKernels* const kHeightKernels[VT_SIMD_LEVELS] = {
    &vtplain::heightKernels, &vtsse2::heightKernels, &vtavx2::heightKernels};
#else
static const DemoHeightKernels* const kHeightKernels[VT_SIMD_LEVELS] = {
    &vtplain::heightKernels, &vtsse2::heightKernels, &vtsse2::heightKernels};
#endif
static const DemoHeightKernels& heightKernels() {
    return *vtSimdPick(kHeightKernels);
}
#else
static const DemoHeightKernels& heightKernels() {
    return vtplain::heightKernels;
}
#endif

void demoHeightfieldLight(uint8_t* out, const uint8_t* heights, VTVector* light) {
    render(heightKernels().light, out, heights, *light, false);
}

void demoHeightfieldShadow(uint8_t* out, const uint8_t* heights, VTVector* light) {
    light->z = 150.0f;
    render(heightKernels().shadow, out, heights, *light, true);
}
