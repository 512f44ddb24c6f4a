// The two steps of the data generator that go through the engine's own libraries: the
// song, saved with the XM writer and read back with the loader as a check, and the PACK
// archive, written with the PACK writer.
#ifndef VT_TOOLS_MKDATA_ARCHIVE_H
#define VT_TOOLS_MKDATA_ARCHIVE_H

#include <cstdint>
#include <vector>

#include "tools/mkdata/mkdata.h"

namespace mk {

// The song as XM bytes; false (with a message) when it cannot be made or does not load back.
bool makeSong(std::vector<uint8_t>& out);

// Writes the entries in order into a PACK archive at path.
bool writeArchive(const char* path, const std::vector<Entry>& entries);

} // namespace mk

#endif
