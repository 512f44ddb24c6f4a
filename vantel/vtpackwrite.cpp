// PACK archive writer. Layout: an 18-byte header placeholder, each entry's zlib stream
// (level 9) in the order added, the directory, then the real header written at offset 0.
// Names are NUL-padded to 32 bytes and nothing else varies, so the output depends only on
// the inputs (and the zlib build). A failed write is sticky: close reports it.
#include "vantel/vtpackwrite.h"

#include <cstring>
#include <zlib.h>

#include "vantel/vterr.h"
#include "vantel/vtmem.h"

struct VTPackWriter {
    FILE* file;
    uint64_t pos; // where the next entry's data goes
    VTPackEntry* entries;
    uint32_t nEntries;
    uint32_t capacity;
    int error; // first write failure, or VTERR_OK
};

int vtPackWriterOpen(const char* path, VTPackWriter** out) {
    if (!out) return VTERR_NULLPTR;
    *out = nullptr;
    if (!path) return VTERR_NULLPTR;
    VTPackWriter* w = (VTPackWriter*)vtMalloc0(sizeof(VTPackWriter));
    if (!w) return VTERR_MALLOC;
    w->file = fopen(path, "wb");
    if (!w->file) {
        vtFree(w);
        return VTERR_FOPEN;
    }
    static const uint8_t placeholder[VTPACK_HEADER_SIZE] = {0};
    if (!vtFileWriteStr(w->file, placeholder, sizeof placeholder)) w->error = VTERR_FWRITE;
    w->pos = VTPACK_HEADER_SIZE;
    *out = w;
    return VTERR_OK;
}

static int growEntries(VTPackWriter* w) {
    if (w->nEntries < w->capacity) return VTERR_OK;
    uint32_t capacity = w->capacity ? w->capacity * 2 : 16;
    void* grown = vtRealloc(w->entries, (size_t)capacity * sizeof(VTPackEntry));
    if (!grown) return VTERR_MALLOC;
    w->entries = (VTPackEntry*)grown;
    w->capacity = capacity;
    return VTERR_OK;
}

int vtPackWriterAdd(VTPackWriter* w, const char* name, const void* data, uint32_t size,
                    uint32_t flags) {
    if (!w) return VTERR_NULLPTR;
    if (!name || name[0] == '\0' || strlen(name) >= VTPACK_NAME_SIZE || (!data && size))
        return VTERR_INVALID_ARGS;
    if (w->error) return w->error;
    if (growEntries(w) != VTERR_OK) return VTERR_MALLOC;
    uLongf packedSize = compressBound(size);
    uint8_t* packed = (uint8_t*)vtMalloc(packedSize);
    if (!packed) return VTERR_MALLOC;
    static const uint8_t empty = 0;
    int zrc = compress2(packed, &packedSize, size ? (const Bytef*)data : &empty, size,
                        Z_BEST_COMPRESSION);
    // Offsets and sizes are 32-bit fields.
    if (zrc == Z_OK && (w->pos + packedSize > UINT32_MAX)) zrc = Z_BUF_ERROR;
    if (zrc != Z_OK) {
        vtFree(packed);
        return zrc == Z_MEM_ERROR ? VTERR_MALLOC : VTERR_BOUNDS;
    }
    int written = vtFileWriteStr(w->file, packed, packedSize);
    vtFree(packed);
    if (!written) return w->error = VTERR_FWRITE;
    VTPackEntry* e = &w->entries[w->nEntries++];
    memset(e, 0, sizeof *e);
    memcpy(e->name, name, strlen(name)); // the rest stays NUL
    e->unpackedSize = size;
    e->offset = (uint32_t)w->pos;
    e->packedSize = (uint32_t)packedSize;
    e->flags = flags;
    w->pos += packedSize;
    return VTERR_OK;
}

static int writeDirectory(VTPackWriter* w) {
    FILE* f = w->file;
    for (uint32_t i = 0; i < w->nEntries; i++) {
        const VTPackEntry* e = &w->entries[i];
        if (!vtFileWriteStr(f, e->name, VTPACK_NAME_SIZE) || !vtFileWriteLE32(f, e->unpackedSize) ||
            !vtFileWriteLE32(f, e->offset) || !vtFileWriteLE32(f, e->packedSize) ||
            !vtFileWriteLE32(f, e->flags))
            return VTERR_FWRITE;
    }
    // Flushed apart from the seek, so that a full disk reads as a failed write.
    if (fflush(f) != 0) return VTERR_FWRITE;
    if (fseek(f, 0, SEEK_SET) != 0) return VTERR_FSEEK;
    if (!vtFileWriteStr(f, VTPACK_MAGIC, 8) || !vtFileWriteLE16(f, VTPACK_VERSION) ||
        !vtFileWriteLE32(f, w->nEntries) || !vtFileWriteLE32(f, (uint32_t)w->pos))
        return VTERR_FWRITE;
    return VTERR_OK;
}

int vtPackWriterClose(VTPackWriter* w) {
    if (!w) return VTERR_NULLPTR;
    int rc = w->error;
    if (rc == VTERR_OK) rc = writeDirectory(w);
    // Buffered bytes reach the file only here, so a failing close is a failed write.
    if (fclose(w->file) != 0 && rc == VTERR_OK) rc = VTERR_FWRITE;
    vtFree(w->entries);
    vtFree(w);
    return rc;
}
