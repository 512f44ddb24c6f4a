// PACK archive reader: directory loading, entry lookup and inflation, and vtPackOps (the
// memory operations plus fclose and preload). Header and directory are decoded with the
// plain-file helpers, one field at a time, never by reading into a struct.
#include "vantel/vtpack.h"

#include <cstring>
#include <zlib.h>

#include "vantel/vterr.h"
#include "vantel/vtmem.h"
#include "vantel/vtmsg.h"
#include "vantel/vtres.h"

static const uint32_t kInChunk = 0x20000; // one fixed input buffer per inflation
// Deflate cannot expand by more than this, so a larger unpacked size can never be filled.
static const uint64_t kMaxInflateRatio = 1032;

static void freeEntries(VTPackEntry* e) {
    while (e) {
        VTPackEntry* next = e->next;
        vtFree(e);
        e = next;
    }
}

static const char* entryName(const void* entry) {
    return ((const VTPackEntry*)entry)->name;
}

static void appendEntry(VTPackFile* pack, VTPackEntry* e) {
    VTPackEntry* head = pack->entries;
    if (!head) {
        e->prev = e;
        pack->entries = e;
        return;
    }
    VTPackEntry* last = head->prev;
    last->next = e;
    e->prev = last;
    head->prev = e;
}

static int readEntry(FILE* f, VTPackEntry* e) {
    if (!vtFileReadStr(f, e->name, VTPACK_NAME_SIZE)) return 0;
    // A name that fills all 32 bytes is cut to 31 characters rather than read past its end.
    e->name[VTPACK_NAME_SIZE - 1] = '\0';
    return vtFileReadLE32(f, &e->unpackedSize) && vtFileReadLE32(f, &e->offset) &&
           vtFileReadLE32(f, &e->packedSize) && vtFileReadLE32(f, &e->flags);
}

static int readDirectory(VTPackFile* pack) {
    FILE* f = pack->file;
    char magic[8];
    uint16_t version;
    uint32_t nEntries, dirOffset;
    if (!vtFileReadStr(f, magic, sizeof magic) || !vtFileReadLE16(f, &version) ||
        !vtFileReadLE32(f, &nEntries) || !vtFileReadLE32(f, &dirOffset))
        return VTERR_FREAD;
    if (memcmp(magic, VTPACK_MAGIC, 8) != 0) return VTERR_NOT_PACK;
    if (version != VTPACK_VERSION) return VTERR_VERSION;
    if (fseek(f, (long)dirOffset, SEEK_SET) != 0) return VTERR_CORRUPTED;
    // The count is not trusted: reading stops at the first short entry, so a bogus count
    // costs at most one entry per 48 bytes of file.
    for (uint32_t i = 0; i < nEntries; i++) {
        VTPackEntry* e = (VTPackEntry*)vtMalloc0(sizeof(VTPackEntry));
        if (!e) return VTERR_MALLOC;
        if (!readEntry(f, e)) {
            vtFree(e);
            return VTERR_FREAD;
        }
        appendEntry(pack, e);
        if (!vtNameIndexAdd(&pack->index, e)) return VTERR_MALLOC;
    }
    return VTERR_OK;
}

int vtPackOpen(const char* fileName, VTPackFile** out, int readOnly) {
    if (!out) return VTERR_NULLPTR;
    *out = nullptr;
    if (!fileName) return VTERR_NULLPTR;
    VTPackFile* pack = (VTPackFile*)vtMalloc0(sizeof(VTPackFile));
    if (!pack) return VTERR_MALLOC;
    vtNameIndexInit(&pack->index, entryName);
    pack->file = fopen(fileName, readOnly ? "rb" : "r+b");
    if (!pack->file) {
        vtFree(pack);
        return VTERR_FOPEN;
    }
    pack->fileName = vtStrDup(fileName);
    // Not checked: a stream that cannot seek fails at the directory seek below.
    fseek(pack->file, 0, SEEK_SET);
    int rc = pack->fileName ? readDirectory(pack) : VTERR_MALLOC;
    if (rc != VTERR_OK) {
        vtPackClose(pack);
        return rc;
    }
    *out = pack;
    return VTERR_OK;
}

int vtPackClose(VTPackFile* pack) {
    if (!pack) return VTERR_OK;
    vtNameIndexFree(&pack->index);
    freeEntries(pack->entries);
    if (pack->file) fclose(pack->file);
    vtFree(pack->fileName);
    vtFree(pack);
    return VTERR_OK;
}

VTPackEntry* vtPackFind(VTPackEntry* first, const char* name) {
    if (!name) return nullptr;
    for (VTPackEntry* e = first; e; e = e->next)
        if (strcmp(e->name, name) == 0) return e;
    return nullptr;
}

VTPackEntry* vtPackLookup(const VTPackFile* pack, const char* name) {
    return (VTPackEntry*)vtNameIndexFind(&pack->index, name);
}

static void releaseRaw(VTResource* res) {
    vtFree(res->data);
    res->data = nullptr;
    res->size = 0;
    res->pos = 0;
    res->flags &= ~(uint32_t)VTRES_RAW_LOADED;
}

// Bytes of the entry's stream that the file really holds, or its packed size when the
// file's length cannot be found (a stream that cannot seek to its end).
static uint32_t packedBytesPresent(FILE* f, const VTPackEntry* e) {
    if (fseek(f, 0, SEEK_END) != 0) return e->packedSize;
    long end = ftell(f);
    if (end < 0) return e->packedSize;
    if ((uint64_t)end <= e->offset) return 0;
    uint64_t present = (uint64_t)end - e->offset;
    return present < e->packedSize ? (uint32_t)present : e->packedSize;
}

// Feeds the entry's stream to inflate chunk by chunk. Input keeps flowing after the output
// is full, so a stream whose trailer lies in a later chunk still reaches its end.
static int inflateStream(FILE* f, uint32_t packedSize, z_stream* zs, uint8_t* inBuf) {
    uint32_t left = packedSize;
    int ret = Z_OK;
    while (ret == Z_OK) {
        if (zs->avail_in == 0) {
            if (left == 0) break;
            size_t got = fread(inBuf, 1, left < kInChunk ? left : kInChunk, f);
            if (got == 0) break; // the file ends early
            left -= (uint32_t)got;
            zs->next_in = inBuf;
            zs->avail_in = (uInt)got;
        }
        ret = inflate(zs, Z_FULL_FLUSH);
    }
    return ret;
}

static int inflateFailed(VTResource* res, const VTPackEntry* e) {
    releaseRaw(res);
    vtError("Could not inflate entry '%s' in PACK file.\n", e->name);
    return VTERR_COMPRESSION;
}

int vtPackInflate(VTPackFile* pack, const VTPackEntry* e, VTResource* res) {
    FILE* f = pack->file;
    uint32_t present = packedBytesPresent(f, e);
    if (fseek(f, (long)e->offset, SEEK_SET) != 0) {
        vtError("Could not seek node position in PACK file.\n");
        return VTERR_FSEEK;
    }
    // Refused before allocating: the stream present cannot fill this many bytes.
    if ((uint64_t)e->unpackedSize > (uint64_t)present * kMaxInflateRatio)
        return inflateFailed(res, e);
    uint8_t* inBuf = (uint8_t*)vtMalloc(kInChunk);
    if (!inBuf) return VTERR_MALLOC;
    vtFree(res->data); // a repeated preload replaces the old bytes
    res->size = e->unpackedSize;
    res->pos = 0;
    // At least one byte, so that loaded raw data is never null and inflate has an output.
    res->data = (uint8_t*)vtMalloc(e->unpackedSize ? e->unpackedSize : 1);
    if (!res->data) {
        releaseRaw(res);
        vtFree(inBuf);
        return VTERR_MALLOC;
    }
    // An entry stored with no stream at all is empty; there is nothing to inflate.
    if (e->unpackedSize == 0 && e->packedSize == 0) {
        vtFree(inBuf);
        return VTERR_OK;
    }
    z_stream zs;
    memset(&zs, 0, sizeof zs);
    zs.next_out = res->data;
    zs.avail_out = e->unpackedSize;
    if (inflateInit(&zs) != Z_OK) {
        releaseRaw(res);
        vtFree(inBuf);
        vtError("Could not initialize zlib stream inflation.\n");
        return VTERR_INIT_FAIL;
    }
    int ret = inflateStream(f, e->packedSize, &zs, inBuf);
    uLong produced = zs.total_out;
    inflateEnd(&zs);
    vtFree(inBuf);
    if (ret != Z_STREAM_END || produced != e->unpackedSize) return inflateFailed(res, e);
    return VTERR_OK;
}

int vtPackPreload(VTResource* res) {
    VTPackFile* pack = vtResPackFile();
    VTPackEntry* e = pack ? vtPackLookup(pack, res->name) : nullptr;
    if (!e) {
        vtError("Entry '%s' not found in PACK file.\n", res->name);
        return VTERR_NOT_FOUND;
    }
    return vtPackInflate(pack, e, res);
}

// The reading slots forward to vtMemOps through functions of this file, so that the table
// is constant-initialised and usable from any static initialiser.
static int packError(VTResource* res) {
    return vtMemOps.fError(res);
}
static int packSeek(VTResource* res, int32_t offset, int whence) {
    return vtMemOps.fSeek(res, offset, whence);
}
static uint32_t packSize(VTResource* res) {
    return vtMemOps.fSize(res);
}
static uint32_t packTell(VTResource* res) {
    return vtMemOps.fTell(res);
}
static int packEOF(VTResource* res) {
    return vtMemOps.fEOF(res);
}
static int packGetc(VTResource* res) {
    return vtMemOps.fGetc(res);
}
static size_t packRead(void* dst, size_t elemSize, size_t count, VTResource* res) {
    return vtMemOps.fRead(dst, elemSize, count, res);
}
static void packFClose(VTResource* res) {
    releaseRaw(res);
}

const VTResOps vtPackOps = {
    packError, packSeek, packSize, packTell, packEOF,    packGetc,
    nullptr,   packRead, nullptr,  nullptr,  packFClose, vtPackPreload,
};
