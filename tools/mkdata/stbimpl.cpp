// The stb libraries the generator uses (font rasteriser, PNG and JPEG writers), compiled
// once here. This file alone is built without the shift check of the sanitizer build: the
// JPEG writer shifts negative bit buffers left, which GCC and Clang define as expected.
#define STB_TRUETYPE_IMPLEMENTATION
#include "stb_truetype.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "stb_image_write.h"
