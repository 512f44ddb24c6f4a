#include "tools/mkdata/archive.h"

#include <cstdio>

namespace mk {

bool makeSong(std::vector<uint8_t>&) {
    fprintf(stderr, "mkdata: the XM writer is not there yet\n");
    return false;
}

bool writeArchive(const char*, const std::vector<Entry>&) {
    fprintf(stderr, "mkdata: the PACK writer is not there yet\n");
    return false;
}

} // namespace mk
