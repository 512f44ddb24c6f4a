/*
 * Tests vtLoadImage on PNG and JPEG bytes built in memory by the fixture writers, checking both
 * the surfaces it returns and the exact error lines it prints. ImageResource wraps a byte string
 * as a memory-backed VTResource, and load runs the loader while capturing stderr. The fixture
 * registers the program under a name that prefixes every error line. Good files are compared with
 * a reference decode of the same bytes, either row by row or as whole converted surfaces. Damaged
 * or unsupported files must come back null with the matching reason.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/imagefixtures.h"
#include "vantel/vantel.h"
#include "vantel/vtimage.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// res points into bytes and name, so a copy of an ImageResource would leave the copy's res
// pointing into the original's strings.
struct ImageResource {
    std::string bytes;
    std::string name;
    VTResource res{};
    ImageResource(std::string b, const char* n) : bytes(std::move(b)), name(n) {
        res.data = (uint8_t*)&bytes[0];
        res.size = (uint32_t)bytes.size();
        res.ops = &vtMemOps;
        res.name = &name[0];
    }
};

struct Loaded {
    SDL_Surface* surface;
    std::string err;
};

Loaded load(ImageResource& r) {
    // Stderr is captured around this one call, so err holds exactly what the loader printed, and
    // it is empty on success.
    CaptureStderr();
    SDL_Surface* s = vtLoadImage(&r.res);
    return {s, GetCapturedStderr()};
}

std::string decodeMessage(const ImageResource& r, const char* reason) {
    char buf[256];
    // The bracketed triple is 0, 0, 0 for decoding failures; in the conversion failure further
    // down it reads 3, 2, 2 for a 3×2 two-channel image.
    snprintf(buf, sizeof(buf), "test: Error decoding image resource %p '%s' [0, 0, 0]: %s\n",
             (const void*)&r.res, r.name.c_str(), reason);
    return buf;
}

uint32_t pixel32(SDL_Surface* s, int x, int y) {
    uint32_t v;
    // memcpy reads the four bytes without assuming that the address is aligned for a uint32_t.
    memcpy(&v, (uint8_t*)s->pixels + y * s->pitch + x * 4, 4);
    return v;
}

class ImageDecoding : public testing::Test {
  protected:
    // Registering the program as "test" is what gives each expected error line its "test: "
    // prefix.
    void SetUp() override { vtInitProg("test", "Test", "1", nullptr, nullptr); }
};

} // namespace

TEST_F(ImageDecoding, GreyImageBecomesEightBitRows) {
    const int w = 13, h = 7; // pitch rounds up to 16
    std::vector<uint8_t> grey(w * h);
    // Values are i*5 modulo 256, so neighbouring rows hold different bytes.
    for (int i = 0; i < w * h; i++) grey[i] = (uint8_t)(i * 5);
    ImageResource r(writePng(w, h, 1, grey), "grey.png");
    int rw, rh, rc;
    std::vector<uint8_t> expected = decodeReference(r.bytes, &rw, &rh, &rc);
    ASSERT_EQ(rc, 1);
    Loaded l = load(r);
    ASSERT_TRUE(l.surface) << l.err;
    EXPECT_EQ(l.err, "");
    EXPECT_EQ(l.surface->format->BitsPerPixel, 8);
    EXPECT_EQ(l.surface->w, w);
    EXPECT_EQ(l.surface->h, h);
    // With a pitch wider than the 13 pixels, rows must be compared one at a time at pitch offsets
    // rather than as one block.
    EXPECT_GT(l.surface->pitch, w);
    for (int y = 0; y < h; y++)
        EXPECT_EQ(memcmp((uint8_t*)l.surface->pixels + y * l.surface->pitch, &expected[y * w], w),
                  0)
            << "row " << y;
    vtFreeImage(l.surface);
}

TEST_F(ImageDecoding, ColourPixelsAreBlueGreenRedAlphaInMemory) {
    std::vector<uint8_t> rgba = {0x11, 0x22, 0x33, 0x44, 0xff, 0x00, 0x80, 0xff};
    ImageResource r(writePng(2, 1, 4, rgba), "rgba.png");
    Loaded l = load(r);
    ASSERT_TRUE(l.surface) << l.err;
    EXPECT_EQ(l.surface->format->BitsPerPixel, 32);
    // On a little-endian host the word 0x44112233 is the bytes 33 22 11 44, that is blue, green,
    // red and alpha for the source RGBA 11 22 33 44.
    EXPECT_EQ(pixel32(l.surface, 0, 0), 0x44112233u);
    EXPECT_EQ(pixel32(l.surface, 1, 0), 0xffff0080u);
    vtFreeImage(l.surface);

    std::vector<uint8_t> rgb = {0x11, 0x22, 0x33, 0x01, 0x02, 0x03};
    ImageResource r3(writePng(2, 1, 3, rgb), "rgb.png");
    l = load(r3);
    ASSERT_TRUE(l.surface) << l.err;
    // For RGB input only the colour bytes are checked; the top byte is masked off.
    EXPECT_EQ(pixel32(l.surface, 0, 0) & 0xffffff, 0x112233u);
    EXPECT_EQ(pixel32(l.surface, 1, 0) & 0xffffff, 0x010203u);
    vtFreeImage(l.surface);

    std::vector<uint8_t> colour(4 * 4 * 3, 0x80);
    ImageResource rj(writeJpeg(4, 4, 3, colour), "colour.jpg");
    l = load(rj);
    ASSERT_TRUE(l.surface) << l.err;
    EXPECT_EQ(l.surface->format->BitsPerPixel, 32);
    vtFreeImage(l.surface);
}

TEST_F(ImageDecoding, RefusedFormatsAndTheirReasons) {
    std::string bmp = "BM" + std::string(60, '\0');
    std::vector<uint8_t> colour(8 * 8 * 3, 0x40);
    std::string progressive = writeJpeg(8, 8, 3, colour);
    size_t sof = progressive.find("\xff\xc0");
    ASSERT_NE(sof, std::string::npos);
    // Changing the SOF0 marker byte C0 to C2 declares a progressive frame and leaves the rest of
    // the file untouched.
    progressive[sof + 1] = (char)0xc2;
    // The arguments after the size are bit depth and PNG colour type, so depth 16 with type 0 is
    // 16-bit greyscale.
    std::string deep = makePng(2, 2, 16, 0, std::string(8, '\x10'));
    static const struct {
        const char* name;
        const std::string* bytes;
        const char* reason;
    } cases[] = {
        {"a.bmp", &bmp, "Image not of any known type, or corrupt"},
        {"p.jpg", &progressive, "JPEG format not supported (progressive)"},
        {"deep.png", &deep, "PNG not supported: 8-bit only"},
    };
    for (const auto& c : cases) {
        ImageResource r(*c.bytes, c.name);
        Loaded l = load(r);
        EXPECT_EQ(l.surface, nullptr) << c.name;
        EXPECT_EQ(l.err, decodeMessage(r, c.reason));
    }
}

TEST_F(ImageDecoding, GreyAndAlphaFailsConversion) {
    // Colour type 4 is grey with alpha: 3×2 pixels of two bytes each make the 12 data bytes, and
    // the loader cannot convert this two-channel layout.
    ImageResource r(makePng(3, 2, 8, 4, std::string(12, '\x7f')), "ga.png");
    Loaded l = load(r);
    EXPECT_EQ(l.surface, nullptr);
    char expected[256];
    snprintf(expected, sizeof(expected),
             "test: Format conversion failed for image resource %p 'ga.png' [3, 2, 2].\n",
             (const void*)&r.res);
    EXPECT_EQ(l.err, expected);
}

// A transparency chunk gives grey and truecolour images an alpha channel that the decoder
// adds to its data without counting it.
TEST_F(ImageDecoding, TransparencyChunkIsNotMisread) {
    std::string rgbRows = std::string("\x10\x20\x30\xaa\xbb\xcc", 6);
    std::string trnsRgb = std::string("\x00\xaa\x00\xbb\x00\xcc", 6);
    // The tRNS key is the 16-bit sample triple aa, bb, cc; the second pixel matches it and gets
    // alpha 0, while the first stays opaque.
    ImageResource rgb(makePng(2, 1, 8, 2, rgbRows, {{"tRNS", trnsRgb}}), "key.png");
    Loaded l = load(rgb);
    ASSERT_TRUE(l.surface) << l.err;
    EXPECT_EQ(l.surface->format->BitsPerPixel, 32);
    EXPECT_EQ(pixel32(l.surface, 0, 0), 0xff102030u);
    EXPECT_EQ(pixel32(l.surface, 1, 0), 0x00aabbccu);
    vtFreeImage(l.surface);

    std::string greyRows = std::string("\x05\x06\x07\x08", 4);
    // The grey key 6 matches the second pixel, yet the surface stays 8-bit and holds the four grey
    // bytes as written.
    ImageResource grey(makePng(4, 1, 8, 0, greyRows, {{"tRNS", std::string("\x00\x06", 2)}}),
                       "hkey.png");
    l = load(grey);
    ASSERT_TRUE(l.surface) << l.err;
    EXPECT_EQ(l.surface->format->BitsPerPixel, 8);
    EXPECT_EQ(memcmp(l.surface->pixels, greyRows.data(), 4), 0);
    vtFreeImage(l.surface);
}

TEST_F(ImageDecoding, TruncatedFileFailsCleanly) {
    std::vector<uint8_t> colour(16 * 16 * 3, 0x20);
    std::string jpeg = writeJpeg(16, 16, 3, colour);
    // Cut inside the header, and right after a whole segment.
    size_t afterApp0 = 4 + ((uint8_t)jpeg[4] << 8 | (uint8_t)jpeg[5]);
    // afterApp0 counts the 2-byte start marker, the 2-byte APP0 marker and that segment's length
    // value, which includes its own two bytes.
    for (size_t cut : {size_t(2), size_t(20), afterApp0}) {
        ImageResource r(jpeg.substr(0, cut), "cut.jpg");
        Loaded l = load(r);
        EXPECT_EQ(l.surface, nullptr);
        EXPECT_NE(l.err.find("Error decoding image resource"), std::string::npos);
    }
    // A scan cut in the middle may still decode (the decoder pads it); it must not read
    // past the data, which the sanitizer build checks.
    ImageResource half(jpeg.substr(0, jpeg.size() / 2), "half.jpg");
    Loaded l = load(half);
    vtFreeImage(l.surface);
}

namespace {

// The JPEG with its Huffman table segment replaced by one holding the given tables.
std::string withHuffmanSegment(std::string jpeg, const std::string& tables) {
    // Only the first DHT segment is replaced, and the JPEG must contain one.
    size_t at = jpeg.find("\xff\xc4");
    // The big-endian length counts itself but not the marker, which is why 2 + old bytes are
    // removed.
    size_t old = (size_t)((uint8_t)jpeg[at + 2] << 8 | (uint8_t)jpeg[at + 3]);
    // The new length adds the two length bytes: 18 bytes of tables give 20, written as 00 14.
    size_t length = tables.size() + 2;
    std::string segment = "\xff\xc4";
    segment += (char)(length >> 8);
    segment += (char)length;
    return jpeg.replace(at, 2 + old, segment + tables);
}

// One table: class/slot byte, sixteen counts, then as many symbols as the counts declare
// (or the given number).
std::string huffmanTable(std::vector<int> counts, int symbols = -1) {
    // The leading byte 0 selects class 0, the DC tables, and slot 0.
    std::string t(1, '\0');
    int total = 0;
    // counts[i] is the number of codes of length i+1, and any length not given counts as zero.
    for (int i = 0; i < 16; i++) {
        int c = i < (int)counts.size() ? counts[i] : 0;
        t += (char)c;
        total += c;
    }
    // Every symbol is 0x01; passing symbols makes the table carry a different number than the
    // counts declare, as in huffmanTable({0, 3}, 1), which declares three and carries one.
    return t + std::string((size_t)(symbols < 0 ? total : symbols), '\x01');
}

std::string pngChunkLength(std::string png, const char* type, uint32_t length) {
    // The four bytes before the chunk type are its big-endian length, so 0x10000 is written as 00
    // 01 00 00; only the first match of the type string is changed.
    size_t at = png.find(type) - 4;
    for (int i = 0; i < 4; i++) png[at + i] = (char)(length >> (24 - 8 * i));
    return png;
}

} // namespace

// Damaged structure is refused before the decoder sees it; the decoder of this version
// writes past its tables on a Huffman table of more than 256 codes.
TEST_F(ImageDecoding, DamagedStructureIsRefusedBeforeDecoding) {
    std::vector<uint8_t> colour(8 * 8 * 3, 0x40);
    std::string jpeg = writeJpeg(8, 8, 3, colour);
    ASSERT_NE(jpeg.find("\xff\xc4"), std::string::npos);
    std::vector<uint8_t> grey(4 * 3, 0x33);
    std::string png = writePng(4, 3, 1, grey);

    std::vector<int> longCodes(16, 0);
    longCodes[8] = longCodes[9] = longCodes[10] = 200; // 600 codes of 9 to 11 bits
    std::vector<int> full(16, 0);
    full[15] = 257; // fits the code space, one more than the table holds
    // The first table is complete; the second declares three 2-bit codes but carries one symbol,
    // so the segment ends short.
    std::string shortLast = huffmanTable({0, 2}) + huffmanTable({0, 3}, 1);
    // The DHT length claims 0x7fff bytes, but only 100 follow.
    std::string lengthPastEnd =
        jpeg.substr(0, jpeg.find("\xff\xc4") + 2) + "\x7f\xff" + std::string(100, '\0');
    std::string wide = jpeg; // 20000 columns declared in the frame header
    size_t sof = wide.find("\xff\xc0");
    // In SOF0 the width comes after the marker, length, precision and height, at offsets 7 and 8.
    wide[sof + 7] = (char)(20000 >> 8);
    wide[sof + 8] = (char)(20000 & 0xff);
    std::string ihdrLater = png;
    // The first chunk type sits at offset 12, after the 8-byte signature and the 4-byte length, so
    // renaming it leaves the file without IHDR first.
    ihdrLater.replace(12, 4, "IHDX");
    std::string noData = makePng(2, 2, 8, 0, std::string(4, '\0'));
    // Renaming IDAT leaves the file with no image data chunk.
    noData.replace(noData.find("IDAT"), 4, "abcd");
    // Among the cases, overfull declares three 1-bit codes where only two fit, badslot's byte 0x24
    // names class 2 and slot 4, and ihdr gives IHDR a length of 12 instead of its fixed 13.
    static const struct {
        const char* name;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"600codes.jpg", withHuffmanSegment(jpeg, huffmanTable(longCodes)), "Corrupt JPEG"},
        // Fill bytes before the start of image: still a JPEG to the decoder (found by
        // fuzz_image).
        {"fill.jpg", "\xff\xff\xff" + withHuffmanSegment(jpeg, huffmanTable(longCodes)),
         "Corrupt JPEG"},
        {"257codes.jpg", withHuffmanSegment(jpeg, huffmanTable(full)), "Corrupt JPEG"},
        {"overfull.jpg", withHuffmanSegment(jpeg, huffmanTable({3})), "Corrupt JPEG"},
        {"badslot.jpg", withHuffmanSegment(jpeg, "\x24" + huffmanTable({2}).substr(1)),
         "Corrupt JPEG"},
        {"symbols.jpg", withHuffmanSegment(jpeg, shortLast), "Corrupt JPEG"},
        // Only a DC table: the scan uses tables never defined (found by fuzz_image).
        {"undefined.jpg", withHuffmanSegment(jpeg, huffmanTable({0, 2})), "Corrupt JPEG"},
        {"pastend.jpg", lengthPastEnd, "Corrupt JPEG"},
        {"wide.jpg", wide, "Very large image (corrupt?)"},
        {"chunk.png", pngChunkLength(png, "IDAT", 0x10000), "Corrupt PNG"},
        {"huge.png", pngChunkLength(png, "IDAT", 0x80000000u), "Corrupt PNG"},
        {"first.png", ihdrLater, "Corrupt PNG"},
        {"ihdr.png", pngChunkLength(png, "IHDR", 12), "Corrupt PNG"},
        {"nodata.png", noData, "Corrupt PNG"},
    };
    for (const auto& c : cases) {
        ImageResource r(c.bytes, c.name);
        Loaded l = load(r);
        EXPECT_EQ(l.surface, nullptr) << c.name;
        // The reason must match as part of the whole error line, not just as a substring.
        EXPECT_EQ(l.err, decodeMessage(r, c.reason)) << c.name;
        vtFreeImage(l.surface);
    }

    // The untouched files decode; the JPEG's tables (several in one segment) follow its
    // frame header.
    ASSERT_LT(jpeg.find("\xff\xc0"), jpeg.find("\xff\xc4"));
    // Two leading 0xff fill bytes must still leave a decodable JPEG, unlike the fill case above,
    // whose tables are damaged.
    std::string filled = "\xff\xff" + jpeg;
    for (const std::string* good : {&jpeg, &png, &filled}) {
        ImageResource r(*good, "good");
        Loaded l = load(r);
        EXPECT_TRUE(l.surface) << l.err;
        vtFreeImage(l.surface);
    }
}

namespace {

// The surface the way SDL's own conversion makes it from the decoded bytes: what the
// picture loader gives must be the same surface, field for field and byte for byte.
SDL_Surface* convertedReference(const std::string& file, int trnsComp) {
    int w = 0, h = 0, comp = 0;
    std::vector<uint8_t> px = decodeReference(file, &w, &h, &comp);
    // An empty decode means the reference decoder rejected the file, and this is reported as a
    // null surface.
    if (px.empty()) return nullptr;
    // When a tRNS chunk is present, trnsComp replaces the reported channel count with the count
    // the decoder actually produced.
    if (trnsComp) comp = trnsComp;
    if (comp == 1) {
        SDL_Surface* s = SDL_CreateRGBSurface(0, w, h, 8, 0, 0, 0, 0);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                ((uint8_t*)s->pixels)[y * s->pitch + x] =
                    px[(size_t)(y * w + x) * (trnsComp ? 2 : 1)];
        return s;
    }
    // wrapped only borrows px, which is why it is converted and freed before px goes out of scope.
    SDL_Surface* wrapped = SDL_CreateRGBSurfaceFrom(px.data(), w, h, comp * 8, comp * w, 0x00FF0000,
                                                    0x0000FF00, 0x000000FF, 0xFF000000);
    // scratch exists only to supply the 32-bit target format with alpha; its pixels are never
    // used.
    SDL_Surface* scratch = SDL_CreateRGBSurface(SDL_SRCALPHA, 10, 10, 32, 0x000000FF, 0x0000FF00,
                                                0x00FF0000, 0xFF000000);
    SDL_Surface* s = SDL_ConvertSurface(wrapped, scratch->format, SDL_SRCALPHA);
    SDL_FreeSurface(wrapped);
    SDL_FreeSurface(scratch);
    return s;
}

} // namespace

TEST_F(ImageDecoding, SurfacesAreTheDesktopConversions) {
    std::vector<uint8_t> px(23 * 9 * 4);
    // The bytes from i*37 + i/7, modulo 256, vary from pixel to pixel, so a misplaced byte shows
    // up in the comparison.
    for (size_t i = 0; i < px.size(); i++) px[i] = (uint8_t)(i * 37 + i / 7);
    std::string rgbRows;
    for (int i = 0; i < 3 * 3; i++) rgbRows += (char)(i * 29);
    struct Case {
        const char* name;
        std::string file;
        int trnsComp; // the channels the decoder gives without reporting them
    } cases[] = {
        {"grey.png", writePng(23, 9, 1, px), 0},
        {"rgb.png", writePng(23, 9, 3, px), 0},
        {"rgba.png", writePng(23, 9, 4, px), 0},
        {"grey.jpg", writeJpeg(23, 9, 1, px), 0},
        {"rgb.jpg", writeJpeg(23, 9, 3, px), 0},
        {"key.png", makePng(3, 1, 8, 2, rgbRows, {{"tRNS", std::string("\0\x1d\0\x3a\0\x57", 6)}}),
         4},
        {"hkey.png",
         makePng(3, 1, 8, 0, rgbRows.substr(0, 3), {{"tRNS", std::string("\0\x1d", 2)}}), 1},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageResource r(c.file, c.name);
        Loaded l = load(r);
        ASSERT_TRUE(l.surface) << l.err;
        // The reference is built from the same file bytes, so any mismatch comes from how the
        // loader builds its surface.
        SDL_Surface* ref = convertedReference(c.file, c.trnsComp);
        ASSERT_TRUE(ref);
        SDL_Surface* s = l.surface;
        // The pixels are the decoder's, which SDL must not free.
        EXPECT_EQ(s->flags, ref->flags | SDL_PREALLOC);
        EXPECT_EQ(s->w, ref->w);
        EXPECT_EQ(s->h, ref->h);
        EXPECT_EQ(s->pitch, ref->pitch);
        const SDL_PixelFormat *f = s->format, *g = ref->format;
        EXPECT_EQ(f->BitsPerPixel, g->BitsPerPixel);
        EXPECT_EQ(f->Rmask, g->Rmask);
        EXPECT_EQ(f->Gmask, g->Gmask);
        EXPECT_EQ(f->Bmask, g->Bmask);
        EXPECT_EQ(f->Amask, g->Amask);
        EXPECT_EQ(f->alpha, g->alpha);
        EXPECT_EQ(f->colorkey, g->colorkey);
        // Only the presence of a palette is compared, not its entries.
        EXPECT_EQ(f->palette != nullptr, g->palette != nullptr);
        // Comparing pitch times height bytes includes any row padding, so the padding must match
        // as well.
        EXPECT_EQ(memcmp(s->pixels, ref->pixels, (size_t)s->pitch * s->h), 0);
        SDL_FreeSurface(ref);
        vtFreeImage(s);
    }
}
