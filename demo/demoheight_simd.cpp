// The SIMD height-field renderers of the vector build, compiled once per level (see
// vantel/vtsimd_int.h); the renderers themselves are in demoheight_lanes.h.
#include "demo/demoheight_lanes.h"
