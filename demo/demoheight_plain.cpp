// The plain kernels of the height fields: what the plain build runs, and the vector build at
// level none. The lane renderers of demoheight_lanes.h on four lanes of generic vectors.
#define VT_PLAIN_LANES 1
#include "vantel/vtlanes_plain.h"

#include "demo/demoheight_lanes.h"
