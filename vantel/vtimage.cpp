// Image decoding through stb_image's callback reader. The decoder is built for JPEG and
// PNG only. Each file's structure is checked before it runs: this decoder version accepts
// progressive JPEGs and 16-bit PNGs, and writes past its tables on oversized Huffman
// tables, so such files are refused with the decoding message.
#include "vantel/vtimage.h"

#include <cstdlib>
#include <cstring>

#include "vantel/vtmsg.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
// A few hundred bytes can declare a picture of 2^24 columns; the demo's largest is 640.
#define STBI_MAX_DIMENSIONS 16384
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

// Reads the bytes after the current position through a small buffer, counting what is
// left, so that a check can walk a whole file without a call per byte.
struct ByteReader {
    VTResource* res;
    uint32_t left; // bytes not yet consumed
    uint32_t pos, len;
    uint8_t buf[4096];
};

static void readerInit(ByteReader* r, VTResource* res) {
    r->res = res;
    uint32_t size = vtfSize(res), at = vtfTell(res);
    r->left = size > at ? size - at : 0;
    r->pos = r->len = 0;
}

static int readerGet(ByteReader* r, int* out) {
    if (r->left == 0) return 0;
    if (r->pos == r->len) {
        uint32_t want = r->left < sizeof r->buf ? r->left : (uint32_t)sizeof r->buf;
        r->len = (uint32_t)vtfRead(r->buf, 1, want, r->res);
        r->pos = 0;
        if (r->len == 0) {
            r->left = 0;
            return 0;
        }
    }
    r->left--;
    *out = r->buf[r->pos++];
    return 1;
}

static int readerGet16(ByteReader* r, uint32_t* out) {
    int hi = 0, lo = 0;
    if (!readerGet(r, &hi) || !readerGet(r, &lo)) return 0;
    *out = (uint32_t)(hi << 8 | lo);
    return 1;
}

static int readerGet32(ByteReader* r, uint32_t* out) {
    uint32_t hi = 0, lo = 0;
    if (!readerGet16(r, &hi) || !readerGet16(r, &lo)) return 0;
    *out = hi << 16 | lo;
    return 1;
}

static int readerSkip(ByteReader* r, uint32_t n) {
    if (n > r->left) return 0;
    int c = 0;
    for (uint32_t buffered = r->len - r->pos; n > 0 && buffered > 0; n--, buffered--)
        readerGet(r, &c);
    if (n > 0) {
        if (vtfSeek(r->res, (int32_t)n, SEEK_CUR) != 0) return 0;
        r->left -= n;
    }
    return 1;
}

static const char* const kCorruptJpeg = "Corrupt JPEG";
static const char* const kCorruptPng = "Corrupt PNG";

// A Huffman table segment: each table's sixteen code counts may declare at most 256
// codes that fit the code space, and its symbols must lie within the segment (the
// decoder's tables have room for 256 codes and it writes them before judging them).
// *defined gets bit 4 * class + slot of each table.
static const char* checkHuffmanSegment(ByteReader* r, uint32_t length, unsigned* defined) {
    while (length > 0) {
        int c = 0;
        if (length < 17 || !readerGet(r, &c)) return kCorruptJpeg;
        if ((c >> 4) > 1 || (c & 15) > 3) return kCorruptJpeg;
        *defined |= 1u << ((c >> 4) * 4 + (c & 15));
        uint32_t total = 0, code = 0;
        for (int bits = 1; bits <= 16; bits++) {
            if (!readerGet(r, &c)) return kCorruptJpeg;
            total += (uint32_t)c;
            code += (uint32_t)c;
            if (code > (1u << bits)) return kCorruptJpeg;
            code <<= 1;
        }
        length -= 17;
        if (total > 256 || total > length || !readerSkip(r, total)) return kCorruptJpeg;
        length -= total;
    }
    return nullptr;
}

// A scan header: every component's DC and AC tables must have been defined before it;
// the decoder would read a table it never filled.
static const char* checkScanHeader(ByteReader* r, uint32_t length, unsigned defined) {
    int n = 0;
    if (length < 1 || !readerGet(r, &n) || length != 4 + 2 * (uint32_t)n) return kCorruptJpeg;
    for (int i = 0; i < n; i++) {
        int id = 0, tables = 0;
        if (!readerGet(r, &id) || !readerGet(r, &tables)) return kCorruptJpeg;
        int dc = tables >> 4, ac = tables & 15;
        if (dc > 3 || ac > 3 || !(defined & (1u << dc)) || !(defined & (1u << (4 + ac))))
            return kCorruptJpeg;
    }
    return readerSkip(r, 3) ? nullptr : kCorruptJpeg;
}

// Skips entropy-coded data up to the next marker other than a restart; *marker is it,
// or -1 when the data end first.
static void skipScan(ByteReader* r, int* marker) {
    int c = 0;
    *marker = -1;
    while (readerGet(r, &c)) {
        if (c != 0xFF) continue;
        int m = 0xFF;
        while (m == 0xFF)
            if (!readerGet(r, &m)) return;
        if (m != 0x00 && !(m >= 0xD0 && m <= 0xD7)) {
            *marker = m;
            return;
        }
    }
}

// Walks every marker segment of the file (after the start of image): each declared
// length lies within the data, Huffman tables are sound, and the frame is not progressive.
static const char* checkJpeg(ByteReader* r) {
    int marker = -1;
    unsigned defined = 0; // Huffman tables seen so far
    for (;;) {
        if (marker < 0) {
            int c = 0;
            if (!readerGet(r, &c)) return nullptr;
            if (c != 0xFF) continue; // the decoder skips stray bytes between segments too
            marker = 0xFF;
            while (marker == 0xFF)
                if (!readerGet(r, &marker)) return nullptr;
        }
        int m = marker;
        marker = -1;
        if (m == 0x00 || m == 0x01 || m == 0xD8 || (m >= 0xD0 && m <= 0xD7)) continue;
        if (m == 0xD9) return nullptr;
        if (m == 0xC2) return "JPEG format not supported (progressive)";
        uint32_t length = 0;
        if (!readerGet16(r, &length) || length < 2 || length - 2 > r->left) return kCorruptJpeg;
        length -= 2;
        if (m == 0xC4) {
            const char* reason = checkHuffmanSegment(r, length, &defined);
            if (reason) return reason;
        } else if (m == 0xDA) {
            const char* reason = checkScanHeader(r, length, defined);
            if (reason) return reason;
        } else if (!readerSkip(r, length)) {
            return kCorruptJpeg;
        }
        if (m == 0xDA) skipScan(r, &marker); // data cut inside a scan decode as far as present
    }
}

// Walks the chunks up to the end chunk: the header comes first with its own size, every
// chunk lies within the data, and the image data come before the end. Also notes the bit
// depth, the header's colour type and whether a transparency chunk gives a grey or truecolour
// image an alpha channel the decoder does not report.
static const char* checkPng(ByteReader* r, int* trnsColorType, int* pngColorType) {
    int colorType = -1, sawData = 0;
    for (int first = 1;; first = 0) {
        uint32_t length = 0, type = 0;
        if (!readerGet32(r, &length) || !readerGet32(r, &type)) return kCorruptPng;
        if (length > 0x7FFFFFFF || (uint64_t)length + 4 > r->left) return kCorruptPng;
        if (first != (type == 0x49484452)) return kCorruptPng; // IHDR
        uint32_t skip = length + 4;                            // data and CRC
        if (type == 0x49484452) {
            uint32_t w = 0, h = 0;
            int depth = 0, ct = 0;
            if (length != 13 || !readerGet32(r, &w) || !readerGet32(r, &h) ||
                !readerGet(r, &depth) || !readerGet(r, &ct))
                return kCorruptPng;
            if (w == 0 || h == 0) return kCorruptPng;
            if (depth == 16) return "PNG not supported: 8-bit only";
            colorType = ct;
            *pngColorType = ct;
            skip -= 10;
        } else if (type == 0x74524E53) { // tRNS
            if (colorType == 0 || colorType == 2) *trnsColorType = colorType;
        } else if (type == 0x49444154) { // IDAT
            sawData = 1;
        } else if (type == 0x49454E44) { // IEND
            return sawData ? nullptr : kCorruptPng;
        }
        if (!readerSkip(r, skip)) return kCorruptPng;
    }
}

// Refusal reason, or null; the stream is back where it started.
// The decoder takes a file for a JPEG when it starts with 0xFF, any number of fill bytes
// 0xFF and the start-of-image code; the walk must see the same files.
static int startsJpeg(ByteReader* r) {
    int c = 0;
    if (!readerGet(r, &c) || c != 0xFF) return 0;
    while (c == 0xFF)
        if (!readerGet(r, &c)) return 0;
    return c == 0xD8;
}

static const char* checkFormat(VTResource* res, int* trnsColorType, int* pngColorType) {
    static const uint8_t pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    uint32_t start = vtfTell(res);
    const char* reason = nullptr;
    ByteReader r;
    readerInit(&r, res);
    if (startsJpeg(&r)) {
        reason = checkJpeg(&r);
    } else {
        uint8_t head[8];
        vtfSeek(res, (int32_t)start, SEEK_SET);
        if (vtfReadStr(res, head, 8) && memcmp(head, pngSignature, 8) == 0) {
            readerInit(&r, res);
            reason = checkPng(&r, trnsColorType, pngColorType);
        }
    }
    vtfSeek(res, (int32_t)start, SEEK_SET);
    return reason;
}

struct VTImageWork {
    uint8_t* pixels; // in the surface's layout (malloc), or null
    int w, h, comp;
    int depth, pitch;
    int decodeFailed; // its message is printed
};

// Grey levels (every stride-th byte) into rows of the 8-bit surface's pitch, the padding zero.
static uint8_t* greyRows(const uint8_t* pixels, int w, int h, int stride, int* pitch) {
    *pitch = (w + 3) & ~3;
    uint8_t* out = (uint8_t*)calloc((size_t)*pitch * (size_t)h, 1);
    if (!out) return nullptr;
    for (int y = 0; y < h; y++) {
        uint8_t* row = out + (size_t)y * (size_t)*pitch;
        const uint8_t* src = pixels + (size_t)y * (size_t)w * (size_t)stride;
        for (int x = 0; x < w; x++) row[x] = src[(size_t)x * (size_t)stride];
    }
    return out;
}

// Red, green, blue (, alpha) in memory to blue, green, red, alpha: the bytes the desktop
// conversion gives, whose alpha byte is 0 for pictures without alpha. In place when the
// picture was decoded with four channels (dst == src).
static void toBlueGreenRed(const uint8_t* src, int srcComp, int keepAlpha, uint8_t* dst,
                           size_t count) {
    for (size_t i = 0; i < count; i++, src += srcComp, dst += 4) {
        const uint8_t r = src[0], g = src[1], b = src[2];
        const uint8_t a = keepAlpha ? src[3] : 0;
        dst[0] = b;
        dst[1] = g;
        dst[2] = r;
        dst[3] = a;
    }
}

VTImageWork* vtDecodeImage(VTResource* res) {
    VTImageWork* work = (VTImageWork*)calloc(1, sizeof(VTImageWork));
    if (!work) return nullptr;
    int w = 0, h = 0, comp = 0, trnsColorType = -1, pngColorType = -1;
    const char* refusal = checkFormat(res, &trnsColorType, &pngColorType);
    uint8_t* pixels = nullptr;
    int channels = 0; // of the decoded data
    if (!refusal) {
        // Colour PNGs are decoded straight into four channels, which then turn into the
        // surface's bytes in place. Not JPEGs: the decoder's four-channel colour conversion
        // is a faster one that may round differently.
        // (Colour types 2 and 6, truecolour without and with alpha, as the header says.)
        const uint32_t start = vtfTell(res);
        const int want4 = (pngColorType == 2 || pngColorType == 6) && trnsColorType == -1;
        pixels = stbi_load_from_callbacks(&imageCallbacks, res, &w, &h, &comp, want4 ? 4 : 0);
        channels = want4 ? 4 : comp;
        if (pixels && want4 && comp != 3 && comp != 4) {
            // The header said otherwise than the data: decode as they are.
            stbi_image_free(pixels);
            w = h = comp = 0;
            vtfSeek(res, (int32_t)start, SEEK_SET);
            pixels = stbi_load_from_callbacks(&imageCallbacks, res, &w, &h, &comp, 0);
            channels = comp;
        }
    }
    if (!pixels) {
        vtError("Error decoding image resource %p '%s' [%d, %d, %d]: %s\n", (void*)res, res->name,
                w, h, comp, refusal ? refusal : stbi_failure_reason());
        work->decodeFailed = 1;
        return work;
    }
    const size_t count = (size_t)w * (size_t)h;
    if (trnsColorType == 0) {
        // Grey with a transparent level: the data carry an alpha channel; keep the grey.
        work->pixels = greyRows(pixels, w, h, 2, &work->pitch);
        work->depth = 8;
    } else if (trnsColorType == 2) {
        comp = 4; // truecolour with a transparent colour: its alpha is in the data
        toBlueGreenRed(pixels, 4, 1, pixels, count);
        work->pixels = pixels;
        pixels = nullptr;
    } else if (comp == 1) {
        work->pixels = greyRows(pixels, w, h, 1, &work->pitch);
        work->depth = 8;
    } else if ((comp == 3 || comp == 4) && channels == 4) {
        toBlueGreenRed(pixels, 4, comp == 4, pixels, count);
        work->pixels = pixels;
        pixels = nullptr;
    } else if (comp == 3 || comp == 4) {
        work->pixels = (uint8_t*)malloc(count * 4);
        if (work->pixels) toBlueGreenRed(pixels, comp, comp == 4, work->pixels, count);
    }
    if (work->pixels && work->depth == 0) {
        work->depth = 32;
        work->pitch = w * 4;
    }
    stbi_image_free(pixels);
    work->w = w;
    work->h = h;
    work->comp = comp;
    return work;
}

void vtDropImage(VTImageWork* work) {
    if (!work) return;
    free(work->pixels);
    free(work);
}

// The surface wraps the decoded pixels (SDL_PREALLOC: SDL leaves them alone, whichever SDL
// library runs), and vtFreeImage releases them with it.
SDL_Surface* vtFinishImage(VTResource* res, VTImageWork* work) {
    SDL_Surface* surface = nullptr;
    int w = 0, h = 0, comp = 0;
    if (work && work->decodeFailed) {
        vtDropImage(work);
        return nullptr;
    }
    if (work) {
        w = work->w;
        h = work->h;
        comp = work->comp;
    }
    if (work && work->pixels) {
        if (work->depth == 8)
            surface = SDL_CreateRGBSurfaceFrom(work->pixels, w, h, 8, work->pitch, 0, 0, 0, 0);
        else
            surface = SDL_CreateRGBSurfaceFrom(work->pixels, w, h, 32, work->pitch, 0x000000FF,
                                               0x0000FF00, 0x00FF0000, 0xFF000000);
        if (surface) {
#ifndef __EMSCRIPTEN__
            // As the desktop conversion leaves it: per-pixel alpha on, surface alpha 0. (The
            // browser's SDL has no surface alpha.)
            if (work->depth == 32) surface->format->alpha = 0;
#endif
            work->pixels = nullptr;
        }
    }
    vtDropImage(work);
    if (!surface) {
        vtError("Format conversion failed for image resource %p '%s' [%d, %d, %d].\n", (void*)res,
                res->name, w, h, comp);
        return nullptr;
    }
    return surface;
}

SDL_Surface* vtLoadImage(VTResource* res) {
    return vtFinishImage(res, vtDecodeImage(res));
}

void vtFreeImage(SDL_Surface* surface) {
    if (!surface) return;
    void* pixels = surface->pixels;
    const bool last = surface->refcount <= 1;
    SDL_FreeSurface(surface);
    if (last) free(pixels);
}
