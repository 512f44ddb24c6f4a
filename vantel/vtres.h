// The resource manager: one global list of named resources, made from a PACK archive's
// directory (or, in directory mode, from a data directory with an index file), whose raw
// bytes and class data are brought in on demand or one resource per vtResPreload call.
//
// Ownership: the manager owns every record, its name, its raw data and (through the class's
// free operation) its class data until vtResClose. One SDL mutex guards the list, reference
// counts, access times and the preload cursor; all calls come from one thread (the preload's
// workers only decode resources ahead of the cursor, see vtResPreload).
// A record's ctime is the time its raw or class data was last loaded (VTRES_PRUNE_OTHER).
#ifndef VANTEL_VTRES_H
#define VANTEL_VTRES_H

#include <cstdint>

#include "vantel/vtstream.h"

struct VTPackFile;

enum {
    // Load flags of a resource (the low twelve bits come from its source).
    VTRES_PRELOAD_RAW = 0x1,
    VTRES_PRELOAD_DATA = 0x2,
    VTRES_PERSIST = 0x4,
    VTRES_LOAD_FLAGS = 0xFFF,
    // State bits kept by the manager.
    VTRES_RAW_LOADED = 0x1000,
    VTRES_DATA_LOADED = 0x2000,

    // Manager flags given to vtResInit.
    VTRES_INIT_PACK = 0x1,
    VTRES_INIT_PRELOAD_RAW = 0x2,
    VTRES_INIT_PRELOAD_DATA = 0x4,

    // Modes of vtResPrune.
    VTRES_PRUNE_ATIME = 0x1,
    VTRES_PRUNE_OTHER = 0x2,
};

// Chooses a resource's class (sets resClass, or leaves it null); error code.
typedef int (*VTResClassifier)(VTResource* res);

// packFile defaults to "data.pak", dataDir to "DATA/"; classifier may be null.
int vtResInit(const char* packFile, const char* dataDir, int flags, VTResClassifier classifier);
void vtResClose(void);

VTResource* vtResFind(const char* name);
VTResource* vtResFOpen(const char* name);
// The manager takes buf (from vtMalloc) in every case: it becomes the new resource's raw
// data, or is released when the name exists already or the record cannot be made.
VTResource* vtResFOpenMem(const char* name, void* buf, uint32_t size);
void vtResFClose(VTResource* res);
int vtResRef(VTResource* res);
int vtResUnref(VTResource* res);

int vtResLoad(VTResource* res);
// 1 while resources remain, 0 when done, otherwise an error code.
// Resources whose class decodes in parts are decoded ahead on worker threads; each call
// still finishes one resource, in list order, with the same messages and results as
// loading them one by one.
int vtResPreload(int restart, int* loaded, int* total);
// Threads of the preload, the calling one included: 1 loads everything on the calling
// thread, 0 (the default) as many as the machine has cores. Takes effect at the next
// restart of the preload.
void vtResSetThreads(int n);
void vtResPrune(int age, int mode);

int vtResReadIndex(const char* path);
int vtResWriteIndex(const char* path);

// The archive opened by vtResInit in PACK mode, or null.
VTPackFile* vtResPackFile(void);

#endif
