#include "vantel/vtstream.h"

#include <cstring>

// Memory operations: they work on data, size and pos, never allocate and never set error.

static int memError(VTResource* res) {
    return res->error;
}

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

int vtfReadStr(VTResource* res, void* buf, size_t len) {
    return vtfRead(buf, 1, len, res) == len ? 1 : 0;
}

static int readBytes(VTResource* res, uint8_t* b, size_t n) {
    return vtfRead(b, n, 1, res) == 1;
}

int vtfReadLE16(VTResource* res, uint16_t* out) {
    uint8_t b[2];
    if (!readBytes(res, b, 2)) return 0;
    *out = (uint16_t)(b[0] | b[1] << 8);
    return 1;
}

int vtfReadLE32(VTResource* res, uint32_t* out) {
    uint8_t b[4];
    if (!readBytes(res, b, 4)) return 0;
    *out = (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
    return 1;
}

int vtfReadBE16(VTResource* res, uint16_t* out) {
    uint8_t b[2];
    if (!readBytes(res, b, 2)) return 0;
    *out = (uint16_t)(b[0] << 8 | b[1]);
    return 1;
}

int vtfReadBE32(VTResource* res, uint32_t* out) {
    uint8_t b[4];
    if (!readBytes(res, b, 4)) return 0;
    *out = (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | (uint32_t)b[3];
    return 1;
}

int vtFileReadStr(FILE* f, void* buf, size_t len) {
    return fread(buf, len, 1, f) == 1;
}

int vtFileReadLE16(FILE* f, uint16_t* out) {
    uint8_t b[2];
    if (fread(b, 2, 1, f) != 1) return 0;
    *out = (uint16_t)(b[0] | b[1] << 8);
    return 1;
}

int vtFileReadLE32(FILE* f, uint32_t* out) {
    uint8_t b[4];
    if (fread(b, 4, 1, f) != 1) return 0;
    *out = (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
    return 1;
}

int vtFileReadBE16(FILE* f, uint16_t* out) {
    uint8_t b[2];
    if (fread(b, 2, 1, f) != 1) return 0;
    *out = (uint16_t)(b[0] << 8 | b[1]);
    return 1;
}

int vtFileReadBE32(FILE* f, uint32_t* out) {
    uint8_t b[4];
    if (fread(b, 4, 1, f) != 1) return 0;
    *out = (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | (uint32_t)b[3];
    return 1;
}

int vtFileWriteStr(FILE* f, const void* buf, size_t len) {
    return fwrite(buf, len, 1, f) == 1;
}

int vtFileWriteLE16(FILE* f, uint32_t value) {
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
