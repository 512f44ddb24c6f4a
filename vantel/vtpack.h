// The PACK archive: an 18-byte header ("ZOLMDPCK", version 0x0120, entry count, directory
// offset), a directory of 48-byte entries (32-byte name, unpacked size, data offset, packed
// size, flags) and one zlib stream per entry; all integers little-endian.
//
// Reading: vtPackOpen loads the directory; vtPackInflate brings one entry into a resource's
// raw data and succeeds only when the stream ends having filled exactly the unpacked size;
// vtPackOps is the stream table of archive entries, whose preload finds the entry in the
// archive the resource manager holds open (by the name index, so that preloading every
// entry stays linear in their number).
// Writing: see vtpackwrite.h.
// Invariant: every VTPackEntry name is NUL-terminated within its 32 bytes.
#ifndef VANTEL_VTPACK_H
#define VANTEL_VTPACK_H

#include <cstdint>
#include <cstdio>

#include "vantel/vtnameindex.h"
#include "vantel/vtstream.h"

#define VTPACK_MAGIC "ZOLMDPCK"
enum {
    VTPACK_VERSION = 0x0120,
    VTPACK_HEADER_SIZE = 18,
    VTPACK_ENTRY_SIZE = 48,
    VTPACK_NAME_SIZE = 32,
};

struct VTPackEntry {
    char name[VTPACK_NAME_SIZE];
    uint32_t unpackedSize;
    uint32_t offset; // of the entry's zlib stream, from the start of the file
    uint32_t packedSize;
    uint32_t flags;
    VTPackEntry* next;
    VTPackEntry* prev; // the head's prev is the last entry
};

struct VTPackFile {
    VTPackEntry* entries; // in directory order
    char* fileName;       // owned copy
    FILE* file;
    VTNameIndex index; // the first entry of each name, built with the directory
};

// Opens with "rb" when readOnly is nonzero, else "r+b". *out is null on failure.
int vtPackOpen(const char* fileName, VTPackFile** out, int readOnly);
// Releases the directory, the file and the record; accepts null. Returns VTERR_OK.
int vtPackClose(VTPackFile* pack);
// The first entry from first on whose name equals name exactly, or null.
VTPackEntry* vtPackFind(VTPackEntry* first, const char* name);
// The first entry of the archive named name, or null: vtPackFind from the first entry,
// through the archive's name index.
VTPackEntry* vtPackLookup(const VTPackFile* pack, const char* name);
// Inflates entry into res: data, size and pos are replaced (old raw data released). On
// failure the raw data is released and VTRES_RAW_LOADED cleared.
int vtPackInflate(VTPackFile* pack, const VTPackEntry* entry, VTResource* res);
// The preload operation of vtPackOps: the entry named like res in the manager's archive.
int vtPackPreload(VTResource* res);

extern const VTResOps vtPackOps;

#endif
