// Internal to the height-field renderers and their tests: the scalar renderers (the reference,
// in both builds) and the SIMD ones (vector build only, one set per level), with the same
// contracts as the public functions of demoheight.h.
#ifndef VIMBREL_DEMOHEIGHT_INT_H
#define VIMBREL_DEMOHEIGHT_INT_H

#include "demo/demoheight.h"

void demoRefHeightfieldLight(uint8_t* out, const uint8_t* heights, VTVector* light);
void demoRefHeightfieldShadow(uint8_t* out, const uint8_t* heights, VTVector* light);
#if VT_VEC
// One level's renderers; the public functions call through the set of the level in use.
struct DemoHeightKernels {
    void (*light)(uint8_t* out, const uint8_t* heights, VTVector* light);
    void (*shadow)(uint8_t* out, const uint8_t* heights, VTVector* light);
};
// Each in its level's namespace (see vantel/vtsimd_int.h).
namespace vtsse2 {
extern const DemoHeightKernels heightKernels;
}
namespace vtavx2 {
extern const DemoHeightKernels heightKernels;
}
#endif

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
