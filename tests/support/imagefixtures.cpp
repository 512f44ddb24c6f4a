/*
 * Builds image fixtures in memory. makePng assembles the PNG chunks by hand with zlib, while the
 * other functions go through stb_image and stb_image_write with their file I/O compiled out.
 */
#include "support/imagefixtures.h"

#include <zlib.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

static void putBE32(std::string& s, uint32_t v) {
    s.push_back((char)(v >> 24));
    s.push_back((char)(v >> 16));
    s.push_back((char)(v >> 8));
    s.push_back((char)v);
}

// A chunk is the data length, then the type and data, then the CRC-32 of the type plus data, all
// big-endian. For example, IEND comes to 12 bytes.
static std::string chunk(const std::string& type, const std::string& data) {
    std::string out;
    putBE32(out, (uint32_t)data.size());
    std::string body = type + data;
    out += body;
    putBE32(out, (uint32_t)crc32(0, (const Bytef*)body.data(), (uInt)body.size()));
    return out;
}

std::string makePng(int w, int h, int bitDepth, int colorType, const std::string& rows,
                    const std::vector<std::pair<std::string, std::string>>& extra) {
    std::string ihdr;
    putBE32(ihdr, (uint32_t)w);
    putBE32(ihdr, (uint32_t)h);
    ihdr += (char)bitDepth;
    ihdr += (char)colorType;
    // Compression, filter and interlace methods are all zero.
    ihdr += std::string(3, '\0');
    // h must be above zero, and bytes beyond h full rows are dropped. For example, 10 bytes with h
    // 3 give rowBytes 3, and the last byte is lost.
    size_t rowBytes = rows.size() / (size_t)h;
    std::string filtered;
    // Each row gets filter type 0 (none), so the pixel bytes enter the stream unchanged.
    for (int y = 0; y < h; y++) filtered += '\0' + rows.substr((size_t)y * rowBytes, rowBytes);
    uLongf packedSize = compressBound((uLong)filtered.size());
    std::string packed(packedSize, '\0');
    compress((Bytef*)&packed[0], &packedSize, (const Bytef*)filtered.data(),
             (uLong)filtered.size());
    packed.resize(packedSize);
    std::string png("\x89PNG\r\n\x1a\n", 8);
    png += chunk("IHDR", ihdr);
    for (const auto& e : extra) png += chunk(e.first, e.second);
    png += chunk("IDAT", packed);
    png += chunk("IEND", "");
    return png;
}

static void appendTo(void* context, void* data, int size) {
    ((std::string*)context)->append((const char*)data, (size_t)size);
}

std::string writeJpeg(int w, int h, int comp, const std::vector<uint8_t>& pixels) {
    std::string out;
    stbi_write_jpg_to_func(appendTo, &out, w, h, comp, pixels.data(), 90);
    return out;
}

std::string writePng(int w, int h, int comp, const std::vector<uint8_t>& pixels) {
    std::string out;
    // The stride is w * comp, so the rows are tightly packed.
    stbi_write_png_to_func(appendTo, &out, w, h, comp, pixels.data(), w * comp);
    return out;
}

std::vector<uint8_t> decodeReference(const std::string& file, int* w, int* h, int* comp) {
    stbi_uc* p =
        stbi_load_from_memory((const stbi_uc*)file.data(), (int)file.size(), w, h, comp, 0);
    if (!p) return {};
    // With 0 desired channels the file's own channel count is kept, so the buffer holds w*h*comp
    // bytes.
    std::vector<uint8_t> out(p, p + (size_t)*w * *h * *comp);
    stbi_image_free(p);
    return out;
}
