/*
 * Builds little-endian byte strings: le16 keeps the low two bytes, and le32 joins two le16 halves.
 */
#include "support/bytes.h"

std::string le16(uint32_t v) {
    return std::string{(char)(v & 0xff), (char)(v >> 8 & 0xff)};
}

std::string le32(uint32_t v) {
    return le16(v & 0xffff) + le16(v >> 16);
}

std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int v : list) s.push_back((char)v);
    return s;
}
