// Little-endian byte strings for hand-built file fixtures.
#ifndef VT_TESTS_BYTES_H
#define VT_TESTS_BYTES_H

#include <cstdint>
#include <initializer_list>
#include <string>

std::string le16(uint32_t v);
std::string le32(uint32_t v);
std::string bytes(std::initializer_list<int> list);

#endif
