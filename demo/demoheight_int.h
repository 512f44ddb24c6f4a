// Internal to the height-field renderers and their tests: the scalar renderers (the reference,
// in both builds), the plain lane renderers (both builds) and the SIMD ones (vector build
// only, one set per level), with the same contracts as the public functions of demoheight.h,
// and the rows' split over threads.
#ifndef VIMBREL_DEMOHEIGHT_INT_H
#define VIMBREL_DEMOHEIGHT_INT_H

#include "demo/demoheight.h"

// The map in blocks of 4 x 4 elements, for skipping terrain that cannot stop a ray: per
// block row, the tops of runs of 1, 2, 4, ... 64 blocks.
enum {
    DEMO_TILE = 4,
    DEMO_TILES_X = DEMO_MAP_W / DEMO_TILE,
    DEMO_TILES_Y = DEMO_MAP_H / DEMO_TILE,
    DEMO_TILE_LEVELS = 7,
    DEMO_TILE_TABLE = DEMO_TILE_LEVELS * DEMO_TILES_Y * DEMO_TILES_X
};

// The highest height of the blocks tx .. tx + 2^level - 1 of block row ty (up to the row's
// end): tileTops[(level * DEMO_TILES_Y + ty) * DEMO_TILES_X + tx].
static inline float demoTileTop(const float* tileTops, int level, int ty, int tx) {
    return tileTops[(level * DEMO_TILES_Y + ty) * DEMO_TILES_X + tx];
}

// One render's inputs, shared by all its rows.
struct DemoHeightFrame {
    uint8_t* out;
    const uint8_t* heights;
    const float* levels;   // the same heights as floats, for the march
    const float* tileTops; // see demoTileTop; only for the shadow
    VTVector light;        // as the march starts from it (the shadow's z already set)
};

// Renders the rows [y0, y1) of a frame.
typedef void (*DemoHeightRows)(const DemoHeightFrame& frame, int y0, int y1);

void demoRefLightRows(const DemoHeightFrame& frame, int y0, int y1);
void demoRefShadowRows(const DemoHeightFrame& frame, int y0, int y1);

// The scalar renderers on the whole map in the calling thread.
void demoRefHeightfieldLight(uint8_t* out, const uint8_t* heights, VTVector* light);
void demoRefHeightfieldShadow(uint8_t* out, const uint8_t* heights, VTVector* light);

// One kernel set's renderers; the public functions call through the set in use.
struct DemoHeightKernels {
    DemoHeightRows light;
    DemoHeightRows shadow;
};
// The plain kernels (both builds; the vector build's level none).
namespace vtplain {
extern const DemoHeightKernels heightKernels;
}
#if VT_VEC
// Each vector level's, in its level's namespace (see vantel/vtsimd_int.h).
namespace vtsse2 {
extern const DemoHeightKernels heightKernels;
}
namespace vtavx2 {
extern const DemoHeightKernels heightKernels;
}
#endif

// The number of threads that share a render's rows, the caller's included (at least 1; the
// web build has no threads and keeps 1). By default one per processor the process may use.
// Returns the previous number. Every number draws the same bytes.
int demoSetHeightThreads(int threads);
int demoHeightThreads();

// Uses a thread count for the life of the object (tests, benchmarks).
class DemoHeightThreadsFor {
  public:
    explicit DemoHeightThreadsFor(int threads) : previous(demoSetHeightThreads(threads)) {}
    ~DemoHeightThreadsFor() { demoSetHeightThreads(previous); }
    DemoHeightThreadsFor(const DemoHeightThreadsFor&) = delete;
    DemoHeightThreadsFor& operator=(const DemoHeightThreadsFor&) = delete;

  private:
    int previous;
};

// The march's step budget for a ray of length len: the first step count k >= 1 at which
// len >= k no longer holds. Rays leave the map long before 2^24 steps.
static inline int demoMarchBudget(float len) {
    if (!(len >= 1.0f)) return 1;
    return len < 16777216.0f ? (int)len + 1 : 16777217;
}

// The height differences towards the right and lower neighbours, as the normal uses them.
// The map has no column 256 or row 160: there the element itself stands in for its
// neighbour, so the slope across the edge is zero.
static inline int demoSlopeX(const uint8_t* heights, int x, int y) {
    const uint8_t* h = heights + y * DEMO_MAP_W + x;
    return x + 1 < DEMO_MAP_W ? h[0] - h[1] : 0;
}
static inline int demoSlopeY(const uint8_t* heights, int x, int y) {
    const uint8_t* h = heights + y * DEMO_MAP_W + x;
    return y + 1 < DEMO_MAP_H ? h[0] - h[DEMO_MAP_W] : 0;
}

#endif
