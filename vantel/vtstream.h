// The resource handle and its stdio-like stream layer. Every loader reads through a
// VTResource; its VTResOps table says how (vtMemOps for bytes already in memory). The
// vtf* front-ends stamp the access time and call the table; the reading helpers return 1
// on success and 0 on failure, writing their output only on success. The vtFile* helpers
// read and write the same value types on plain stdio files.
#ifndef VANTEL_VTSTREAM_H
#define VANTEL_VTSTREAM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

struct VTResource;

struct VTResOps {
    int (*fError)(VTResource* res);
    int (*fSeek)(VTResource* res, int32_t offset, int whence); // 0, or -1 refused
    uint32_t (*fSize)(VTResource* res);
    uint32_t (*fTell)(VTResource* res);
    int (*fEOF)(VTResource* res);
    int (*fGetc)(VTResource* res); // 0..255, or -1 at the end
    int (*fPutc)(int c, VTResource* res);
    size_t (*fRead)(void* dst, size_t elemSize, size_t count, VTResource* res);
    size_t (*fWrite)(const void* src, size_t elemSize, size_t count, VTResource* res);
    int (*fOpen)(VTResource* res);   // error code
    void (*fClose)(VTResource* res); // ends use of the raw data
    int (*preload)(VTResource* res); // error code; brings the whole raw data in
};

// A resource class: which resources it takes, and how it makes and frees its object.
struct VTResClass {
    int (*probe)(VTResource* res, const char* ext); // nonzero to take the resource
    int (*load)(VTResource* res);                   // error code; sets classData
    void (*free)(VTResource* res);                  // releases classData
    // Optional, load in two parts for preloading on worker threads: decode runs on any
    // thread and reads only the resource (its raw data loaded); finish, on the preloading
    // thread in list order, takes its work and does the rest of load; drop releases a work
    // that will not be finished.
    void* (*decode)(VTResource* res);
    int (*finish)(VTResource* res, void* work);
    void (*drop)(void* work);
};

struct VTResource {
    time_t ctime; // time the raw or class data was last loaded
    time_t atime; // time of the last access
    int32_t refCount;
    uint32_t flags; // VTRES_* load flags and state bits
    char* name;     // owned
    uint32_t size;  // bytes of raw data
    uint32_t pos;   // read position
    uint8_t* data;  // owned raw data, or null
    int32_t error;  // last stream error code
    const VTResOps* ops;
    VTResource* next;
    VTResource* prev;
    void* classData; // object made by the class loader, or null
    const VTResClass* resClass;
};

extern const VTResOps vtMemOps;

// Values stored in a byte buffer, low byte first (LE) or high byte first (BE).
inline uint16_t getLE16(const uint8_t* p) {
    return (uint16_t)(p[0] | p[1] << 8);
}
inline uint32_t getLE32(const uint8_t* p) {
    return (uint32_t)getLE16(p) | (uint32_t)getLE16(p + 2) << 16;
}
inline uint16_t getBE16(const uint8_t* p) {
    return (uint16_t)(p[0] << 8 | p[1]);
}
inline uint32_t getBE32(const uint8_t* p) {
    return (uint32_t)getBE16(p) << 16 | getBE16(p + 2);
}

int vtfError(VTResource* res);
int vtfSeek(VTResource* res, int32_t offset, int whence);
uint32_t vtfSize(VTResource* res);
uint32_t vtfTell(VTResource* res);
int vtfEOF(VTResource* res);
int vtfGetc(VTResource* res);
int vtfPutc(int c, VTResource* res);
size_t vtfRead(void* dst, size_t elemSize, size_t count, VTResource* res);
size_t vtfWrite(const void* src, size_t elemSize, size_t count, VTResource* res);

int vtfReadStr(VTResource* res, void* buf, size_t len);
int vtfReadLE16(VTResource* res, uint16_t* out);
int vtfReadLE32(VTResource* res, uint32_t* out);
int vtfReadBE16(VTResource* res, uint16_t* out);
int vtfReadBE32(VTResource* res, uint32_t* out);

int vtFileReadStr(FILE* f, void* buf, size_t len);
int vtFileReadLE16(FILE* f, uint16_t* out);
int vtFileReadLE32(FILE* f, uint32_t* out);
int vtFileReadBE16(FILE* f, uint16_t* out);
int vtFileReadBE32(FILE* f, uint32_t* out);
int vtFileWriteStr(FILE* f, const void* buf, size_t len);
int vtFileWriteLE16(FILE* f, uint32_t value);
int vtFileWriteLE32(FILE* f, uint32_t value);
int vtFileWriteBE16(FILE* f, uint32_t value);
int vtFileWriteBE32(FILE* f, uint32_t value);

// Reads an open file from its position to the end into a new buffer from vtMalloc (*data,
// *size; the caller frees it with vtFree). Returns 0, or the errno of the failing call:
// EFBIG for more than 4 GiB, which no resource can address. On failure *data is null.
int vtFileReadAll(FILE* f, uint8_t** data, uint32_t* size);

#endif
