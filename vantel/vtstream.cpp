/*
 * Gives resources a file-like stream interface: vtMemOps serves reads, seeks and position queries
 * straight from a resource's data, size and pos, and the vtf wrappers stamp the access time before
 * calling whichever operation table the resource carries. Fixed-size little- and big-endian values
 * are read through one template per source, a resource or a stdio FILE, and written to a FILE byte
 * by byte in the chosen order. vtFileReadAll loads a whole FILE into one growing buffer and
 * reports failure as an errno value.
 */
#include "vantel/vtstream.h"

#include <cerrno>
#include <cstring>

#include "vantel/vtmem.h"

// Memory operations: they work on data, size and pos, never allocate and never set error.

static int memError(VTResource* res) {
    return res->error;
}

// The target is worked out in 64 bits so that no offset wraps: with size 10 and pos 4, SEEK_CUR -6
// gives -2 and fails with pos unchanged, while SEEK_END +5 gives 15 and succeeds.
static int memSeek(VTResource* res, int32_t offset, int whence) {
    int64_t base;
    switch (whence) {
    case SEEK_SET:
        base = 0;
        break;
    case SEEK_CUR:
        base = res->pos;
        break;
    case SEEK_END:
        base = res->size;
        break;
    default:
        return -1;
    }
    int64_t newPos = base + offset;
    // Past the end is allowed (feof then reports it); before the start is not.
    if (newPos < 0 || newPos > (int64_t)UINT32_MAX) return -1;
    res->pos = (uint32_t)newPos;
    return 0;
}

static uint32_t memSize(VTResource* res) {
    return res->size;
}
static uint32_t memTell(VTResource* res) {
    return res->pos;
}

// Only a position beyond the size is the end: reading the last byte does not set it.
static int memEOF(VTResource* res) {
    return res->pos > res->size ? 1 : 0;
}

static int memGetc(VTResource* res) {
    if (res->pos >= res->size) return -1;
    return res->data[res->pos++];
}

// Only whole elements are copied: with size 10, pos 3, elemSize 4 and count 3, left is 7, count
// drops to 1, four bytes are copied and pos becomes 7.
static size_t memRead(void* dst, size_t elemSize, size_t count, VTResource* res) {
    if (elemSize == 0 || res->pos >= res->size) return 0;
    size_t left = res->size - res->pos;
    if (count > left / elemSize) count = left / elemSize; // whole elements only
    size_t bytes = count * elemSize;
    if (bytes) memcpy(dst, res->data + res->pos, bytes);
    res->pos += (uint32_t)bytes;
    return count;
}

const VTResOps vtMemOps = {
    memError, memSeek, memSize, memTell, memEOF,  memGetc,
    nullptr,  memRead, nullptr, nullptr, nullptr, nullptr,
};

// Every vtf call stamps atime before dispatching, even one that then fails, and that stamp is what
// vtResPrune's VTRES_PRUNE_ATIME mode measures age from.
static void touch(VTResource* res) {
    res->atime = time(nullptr);
}

int vtfError(VTResource* res) {
    touch(res);
    return res->ops->fError(res);
}

int vtfSeek(VTResource* res, int32_t offset, int whence) {
    touch(res);
    return res->ops->fSeek(res, offset, whence);
}

uint32_t vtfSize(VTResource* res) {
    touch(res);
    return res->ops->fSize(res);
}

uint32_t vtfTell(VTResource* res) {
    touch(res);
    return res->ops->fTell(res);
}

int vtfEOF(VTResource* res) {
    touch(res);
    return res->ops->fEOF(res);
}

int vtfGetc(VTResource* res) {
    touch(res);
    return res->ops->fGetc(res);
}

int vtfPutc(int c, VTResource* res) {
    touch(res);
    return res->ops->fPutc(c, res);
}

size_t vtfRead(void* dst, size_t elemSize, size_t count, VTResource* res) {
    touch(res);
    return res->ops->fRead(dst, elemSize, count, res);
}

size_t vtfWrite(const void* src, size_t elemSize, size_t count, VTResource* res) {
    touch(res);
    return res->ops->fWrite(src, elemSize, count, res);
}

// Succeeds only when all len bytes arrived; with the memory operations a short read still moves
// pos past the bytes it got.
int vtfReadStr(VTResource* res, void* buf, size_t len) {
    return vtfRead(buf, 1, len, res) == len ? 1 : 0;
}

// A value of sizeof(T) bytes read and converted by get; *out is written only on success.
template <typename T> static int readValue(VTResource* res, T* out, T (*get)(const uint8_t*)) {
    uint8_t b[sizeof(T)];
    // Asking for one element of sizeof(T) means the memory operations read nothing from a tail
    // shorter than T, leaving pos where it was.
    if (vtfRead(b, sizeof b, 1, res) != 1) return 0;
    *out = get(b);
    return 1;
}

template <typename T> static int readValue(FILE* f, T* out, T (*get)(const uint8_t*)) {
    uint8_t b[sizeof(T)];
    if (fread(b, sizeof b, 1, f) != 1) return 0;
    *out = get(b);
    return 1;
}

int vtfReadLE16(VTResource* res, uint16_t* out) {
    return readValue(res, out, getLE16);
}

int vtfReadLE32(VTResource* res, uint32_t* out) {
    return readValue(res, out, getLE32);
}

int vtfReadBE16(VTResource* res, uint16_t* out) {
    return readValue(res, out, getBE16);
}

int vtfReadBE32(VTResource* res, uint32_t* out) {
    return readValue(res, out, getBE32);
}

int vtFileReadStr(FILE* f, void* buf, size_t len) {
    return fread(buf, len, 1, f) == 1;
}

int vtFileReadLE16(FILE* f, uint16_t* out) {
    return readValue(f, out, getLE16);
}

int vtFileReadLE32(FILE* f, uint32_t* out) {
    return readValue(f, out, getLE32);
}

int vtFileReadBE16(FILE* f, uint16_t* out) {
    return readValue(f, out, getBE16);
}

int vtFileReadBE32(FILE* f, uint32_t* out) {
    return readValue(f, out, getBE32);
}

int vtFileWriteStr(FILE* f, const void* buf, size_t len) {
    return fwrite(buf, len, 1, f) == 1;
}

int vtFileWriteLE16(FILE* f, uint32_t value) {
    // Only the low 16 bits of value are written: 0x12345678 becomes the bytes 0x78, 0x56.
    uint8_t b[2] = {(uint8_t)value, (uint8_t)(value >> 8)};
    return fwrite(b, 2, 1, f) == 1;
}

int vtFileWriteLE32(FILE* f, uint32_t value) {
    uint8_t b[4] = {(uint8_t)value, (uint8_t)(value >> 8), (uint8_t)(value >> 16),
                    (uint8_t)(value >> 24)};
    return fwrite(b, 4, 1, f) == 1;
}

int vtFileWriteBE16(FILE* f, uint32_t value) {
    uint8_t b[2] = {(uint8_t)(value >> 8), (uint8_t)value};
    return fwrite(b, 2, 1, f) == 1;
}

int vtFileWriteBE32(FILE* f, uint32_t value) {
    uint8_t b[4] = {(uint8_t)(value >> 24), (uint8_t)(value >> 16), (uint8_t)(value >> 8),
                    (uint8_t)value};
    return fwrite(b, 4, 1, f) == 1;
}

int vtFileReadAll(FILE* f, uint8_t** data, uint32_t* size) {
    *data = nullptr;
    *size = 0;
    // Capacity starts at 64 KiB and doubles, capped at UINT32_MAX so that n always fits the
    // uint32_t size: 2^31 would double to 2^32, so the last step grows to 4294967295 instead.
    size_t cap = 1 << 16, n = 0;
    uint8_t* buf = (uint8_t*)vtMalloc(cap);
    if (!buf) return ENOMEM;
    // errno is cleared so that a stream error reports this read's own cause, with EIO when the
    // library set none.
    errno = 0;
    for (;;) {
        if (n == cap) {
            if (cap == UINT32_MAX) {
                // Full: one byte more is one too many.
                if (fgetc(f) == EOF && !ferror(f)) break;
                vtFree(buf);
                return ferror(f) ? (errno ? errno : EIO) : EFBIG;
            }
            uint64_t more = (uint64_t)cap * 2;
            size_t grow = more < UINT32_MAX ? (size_t)more : (size_t)UINT32_MAX;
            uint8_t* grown = (uint8_t*)vtRealloc(buf, grow);
            if (!grown) {
                vtFree(buf);
                return ENOMEM;
            }
            buf = grown;
            cap = grow;
        }
        size_t got = fread(buf + n, 1, cap - n, f);
        n += got;
        // Only a read of zero bytes ends the loop, since a short read may be followed by more
        // data; end of file and errors both end it here, and ferror tells them apart below.
        if (got == 0) break;
    }
    if (ferror(f)) {
        int e = errno ? errno : EIO;
        vtFree(buf);
        return e;
    }
    *data = buf;
    *size = (uint32_t)n;
    return 0;
}
