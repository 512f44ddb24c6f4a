/*
 * Hand-builds PACK archive bytes. packItem compresses the data, and packBytes lays out an 18-byte
 * header, then the streams back to back, then one 48-byte directory entry per item.
 */
#include "support/packbytes.h"

#include <zlib.h>

std::string le16(uint32_t v) {
    return std::string{(char)(v & 0xff), (char)(v >> 8 & 0xff)};
}

std::string le32(uint32_t v) {
    return le16(v & 0xffff) + le16(v >> 16);
}

std::string zlibBytes(const std::string& data, int level) {
    // compressBound reserves room for the worst case, and compress2 shrinks size to the stream's
    // real length.
    uLongf size = compressBound(data.size());
    std::string out(size, '\0');
    compress2((Bytef*)&out[0], &size, (const Bytef*)data.data(), data.size(), level);
    out.resize(size);
    return out;
}

PackItem packItem(const std::string& name, const std::string& data, uint32_t flags) {
    return PackItem{name, zlibBytes(data), (uint32_t)data.size(), flags};
}

std::string packHeader(const std::string& magic, uint32_t version, uint32_t nEntries,
                       uint32_t dirOffset) {
    // The magic is cut to 8 bytes but not padded, so a shorter magic shifts the later fields.
    return magic.substr(0, 8) + le16(version) + le32(nEntries) + le32(dirOffset);
}

std::string packEntry(const std::string& nameField, uint32_t unpackedSize, uint32_t offset,
                      uint32_t packedSize, uint32_t flags) {
    std::string name = nameField.substr(0, 32);
    name.resize(32, '\0');
    return name + le32(unpackedSize) + le32(offset) + le32(packedSize) + le32(flags);
}

std::string packBytes(const std::vector<PackItem>& items) {
    std::string data, dir;
    // Streams start right after the 18-byte header. For example, streams of 10 and 20 bytes get
    // offsets 18 and 28, and the directory starts at 48.
    uint32_t offset = 18;
    for (const PackItem& it : items) {
        dir +=
            packEntry(it.nameField, it.unpackedSize, offset, (uint32_t)it.stream.size(), it.flags);
        data += it.stream;
        offset += (uint32_t)it.stream.size();
    }
    return packHeader("ZOLMDPCK", 0x0120, (uint32_t)items.size(), offset) + data + dir;
}

std::string noiseBytes(size_t n, uint32_t state) {
    std::string out(n, '\0');
    for (size_t i = 0; i < n; i++) {
        // Each step of the linear congruential generator yields its top byte.
        state = state * 1664525u + 1013904223u;
        out[i] = (char)(state >> 24);
    }
    return out;
}
