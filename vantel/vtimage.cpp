// Image decoding through stb_image's callback reader. The decoder is built for JPEG and
// PNG only. Each file's structure is checked before it runs: this decoder version accepts
// progressive JPEGs and 16-bit PNGs, and writes past its tables on oversized Huffman
// tables, so such files are refused with the decoding message.
#include "vantel/vtimage.h"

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
// depth and whether a transparency chunk gives a grey or truecolour image an alpha
// channel the decoder does not report.
static const char* checkPng(ByteReader* r, int* trnsColorType) {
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

static const char* checkFormat(VTResource* res, int* trnsColorType) {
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
            reason = checkPng(&r, trnsColorType);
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
