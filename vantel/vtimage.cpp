// Image decoding through stb_image's callback reader. The decoder is built for JPEG and
// PNG only; progressive JPEGs and 16-bit PNGs are refused before it runs, since this
// decoder version would accept them.
#include "vantel/vtimage.h"

#include <cstring>

#include "vantel/vtmsg.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#include <stb_image.h>

static int readCallback(void* user, char* data, int size) {
    return (int)vtfRead(data, 1, (size_t)size, (VTResource*)user);
}

static void skipCallback(void* user, int n) {
    vtfSeek((VTResource*)user, n, SEEK_CUR);
}

// The decoder asks this to stop scanning for markers; the stream's own end test only
// turns true past the end, which would let a file cut at a segment boundary loop forever.
static int eofCallback(void* user) {
    VTResource* res = (VTResource*)user;
    return vtfEOF(res) || vtfTell(res) >= vtfSize(res);
}

static const stbi_io_callbacks imageCallbacks = {readCallback, skipCallback, eofCallback};

static int readU8(VTResource* res, int* out) {
    int c = vtfGetc(res);
    if (c < 0) return 0;
    *out = c;
    return 1;
}

// Walks the markers up to the first frame header; SOF2 is a progressive frame.
static const char* checkJpeg(VTResource* res) {
    for (;;) {
        int c = 0;
        if (!readU8(res, &c)) return nullptr;
        if (c != 0xFF) continue;
        int marker = 0xFF;
        while (marker == 0xFF)
            if (!readU8(res, &marker)) return nullptr;
        if (marker == 0x00 || marker == 0x01 || marker == 0xD8 ||
            (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (marker == 0xD9 || marker == 0xDA) return nullptr;
        if (marker == 0xC2) return "JPEG format not supported (progressive)";
        uint16_t length = 0;
        if (!vtfReadBE16(res, &length) || length < 2) return nullptr;
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return nullptr; // another frame type: the decoder judges it
        if (vtfSeek(res, length - 2, SEEK_CUR) != 0) return nullptr;
    }
}

// Reads the chunks before the image data: the bit depth and whether a transparency
// chunk gives a grey or truecolour image an alpha channel the decoder does not report.
static const char* checkPng(VTResource* res, int* trnsColorType) {
    int colorType = -1;
    for (;;) {
        uint32_t length = 0;
        char type[4];
        if (!vtfReadBE32(res, &length) || !vtfReadStr(res, type, 4)) return nullptr;
        if (length > 0x7FFFFFFF) return nullptr;
        uint32_t skip = length + 4; // data and CRC
        if (memcmp(type, "IHDR", 4) == 0 && length >= 13) {
            uint8_t ihdr[13];
            if (!vtfReadStr(res, ihdr, 13)) return nullptr;
            if (ihdr[8] == 16) return "PNG not supported: 8-bit only";
            colorType = ihdr[9];
            skip -= 13;
        } else if (memcmp(type, "tRNS", 4) == 0 && (colorType == 0 || colorType == 2)) {
            *trnsColorType = colorType;
        } else if (memcmp(type, "IDAT", 4) == 0 || memcmp(type, "IEND", 4) == 0) {
            return nullptr;
        }
        if (skip > 0x7FFFFFFF || vtfSeek(res, (int32_t)skip, SEEK_CUR) != 0) return nullptr;
    }
}

// Refusal reason, or null; the stream is back where it started.
static const char* checkFormat(VTResource* res, int* trnsColorType) {
    static const uint8_t pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    uint32_t start = vtfTell(res);
    uint8_t head[8];
    const char* reason = nullptr;
    if (vtfReadStr(res, head, 8)) {
        if (head[0] == 0xFF && head[1] == 0xD8) {
            vtfSeek(res, (int32_t)start + 2, SEEK_SET);
            reason = checkJpeg(res);
        } else if (memcmp(head, pngSignature, 8) == 0) {
            reason = checkPng(res, trnsColorType);
        }
    }
    vtfSeek(res, (int32_t)start, SEEK_SET);
    return reason;
}

static SDL_Surface* greySurface(const uint8_t* pixels, int w, int h, int stride) {
    SDL_Surface* s = SDL_CreateRGBSurface(0, w, h, 8, 0, 0, 0, 0);
    if (!s) return nullptr;
    for (int y = 0; y < h; y++) {
        uint8_t* row = (uint8_t*)s->pixels + y * s->pitch;
        const uint8_t* src = pixels + (size_t)y * w * stride;
        for (int x = 0; x < w; x++) row[x] = src[x * stride];
    }
    return s;
}

// The decoded bytes are read as a surface whose red and blue masks are exchanged
// against the target, so each result pixel holds blue, green, red, alpha in memory.
static SDL_Surface* colourSurface(uint8_t* pixels, int w, int h, int comp) {
    SDL_Surface* wrapped = SDL_CreateRGBSurfaceFrom(pixels, w, h, comp * 8, comp * w, 0x00FF0000,
                                                    0x0000FF00, 0x000000FF, 0xFF000000);
    SDL_Surface* scratch = SDL_CreateRGBSurface(SDL_SRCALPHA, 10, 10, 32, 0x000000FF, 0x0000FF00,
                                                0x00FF0000, 0xFF000000);
    SDL_Surface* result = nullptr;
    if (wrapped && scratch) result = SDL_ConvertSurface(wrapped, scratch->format, SDL_SRCALPHA);
    SDL_FreeSurface(wrapped);
    SDL_FreeSurface(scratch);
    return result;
}

SDL_Surface* vtLoadImage(VTResource* res) {
    int w = 0, h = 0, comp = 0, trnsColorType = -1;
    const char* refusal = checkFormat(res, &trnsColorType);
    uint8_t* pixels = nullptr;
    if (!refusal) pixels = stbi_load_from_callbacks(&imageCallbacks, res, &w, &h, &comp, 0);
    if (!pixels) {
        vtError("Error decoding image resource %p '%s' [%d, %d, %d]: %s\n", (void*)res, res->name,
                w, h, comp, refusal ? refusal : stbi_failure_reason());
        return nullptr;
    }
    SDL_Surface* surface = nullptr;
    if (trnsColorType == 0) {
        // Grey with a transparent level: the data carry an alpha channel; keep the grey.
        surface = greySurface(pixels, w, h, 2);
    } else if (trnsColorType == 2) {
        comp = 4; // truecolour with a transparent colour: its alpha is in the data
        surface = colourSurface(pixels, w, h, comp);
    } else if (comp == 1) {
        surface = greySurface(pixels, w, h, 1);
    } else if (comp == 3 || comp == 4) {
        surface = colourSurface(pixels, w, h, comp);
    }
    stbi_image_free(pixels);
    if (!surface) {
        vtError("Format conversion failed for image resource %p '%s' [%d, %d, %d].\n", (void*)res,
                res->name, w, h, comp);
        return nullptr;
    }
    return surface;
}
