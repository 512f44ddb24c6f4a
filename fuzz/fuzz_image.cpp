// Pictures are outside data: the input bytes, read as an image resource from memory, go
// through the structure checks and the decoder; a surface that comes back is freed.
#include <SDL.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vantel/vantel.h"
#include "vantel/vtimage.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vtInitProg("fuzz_image", "fuzz", "1", nullptr, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x1000000) return 0;
    // A copy of its own, so that a read past the end is one past the input's own bytes.
    uint8_t* bytes = (uint8_t*)malloc(size ? size : 1);
    if (size) memcpy(bytes, data, size);
    char name[] = "fuzz.img";
    VTResource res;
    memset(&res, 0, sizeof res);
    res.data = bytes;
    res.size = (uint32_t)size;
    res.ops = &vtMemOps;
    res.name = name;
    SDL_Surface* s = vtLoadImage(&res);
    vtFreeImage(s);
    free(bytes);
    return 0;
}
