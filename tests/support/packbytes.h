// PACK archive bytes built by hand with zlib directly, independent of the library's writer,
// so that tests can describe well-formed and damaged archives field by field.
#ifndef VT_TESTS_PACKBYTES_H
#define VT_TESTS_PACKBYTES_H

#include <cstdint>
#include <string>
#include <vector>

std::string le16(uint32_t v);
std::string le32(uint32_t v);

// The zlib stream of data at the given level.
std::string zlibBytes(const std::string& data, int level = 9);

// One entry: its name field as stored (NUL-padded to 32 bytes by the builder, so a name of
// exactly 32 bytes has no NUL), its stored stream and its directory fields.
struct PackItem {
    std::string nameField;
    std::string stream;
    uint32_t unpackedSize;
    uint32_t flags;
};
PackItem packItem(const std::string& name, const std::string& data, uint32_t flags = 0);

std::string packHeader(const std::string& magic, uint32_t version, uint32_t nEntries,
                       uint32_t dirOffset);
std::string packEntry(const std::string& nameField, uint32_t unpackedSize, uint32_t offset,
                      uint32_t packedSize, uint32_t flags);

// Header, then the streams in order, then the directory.
std::string packBytes(const std::vector<PackItem>& items);

// Bytes that zlib cannot shrink, from a fixed generator state.
std::string noiseBytes(size_t n, uint32_t state);

#endif
