// The resource manager: the global list, loading in two stages (raw bytes through the
// stream's operations, class data through the resource's class), preloading one resource
// per call, pruning and the index file.
//
// Invariants: the list is doubly linked in registration order, the head's prev is the last
// record and the last record's next is null; VTRES_RAW_LOADED is set exactly while the
// manager considers the raw data present; every release nulls what it freed. The mutex is
// SDL's, which is recursive, so class loaders run under vtResPreload may call vtResFind.
#include "vantel/vtres.h"

#include <SDL.h>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vantel/vterr.h"
#include "vantel/vtmem.h"
#include "vantel/vtmsg.h"
#include "vantel/vtnameindex.h"
#include "vantel/vtpack.h"

namespace {

struct ResManager {
    int initialised;
    int flags;
    char* dataDir;
    char* packName;
    VTPackFile* pack;
    VTResource* list;
    SDL_mutex* mutex;
    VTResource* cursor; // the resource the next preload step loads
    VTNameIndex names;  // the first resource of each name in the list
};

ResManager mgr;

void lock() {
    SDL_mutexP(mgr.mutex);
}
void unlock() {
    SDL_mutexV(mgr.mutex);
}

const char* resourceName(const void* res) {
    return ((const VTResource*)res)->name;
}

// Lists the resource and indexes its name; 0 (nothing listed) when memory runs out.
int appendResource(VTResource* res) {
    if (!mgr.names.nameOf) vtNameIndexInit(&mgr.names, resourceName);
    if (!vtNameIndexAdd(&mgr.names, res)) return 0;
    VTResource* head = mgr.list;
    res->next = nullptr;
    if (!head) {
        res->prev = res;
        mgr.list = res;
        return 1;
    }
    VTResource* last = head->prev;
    last->next = res;
    res->prev = last;
    head->prev = res;
    return 1;
}

VTResource* findLocked(const char* name) {
    return (VTResource*)vtNameIndexFind(&mgr.names, name);
}

void releaseClassData(VTResource* res) {
    if (res->classData && res->resClass && res->resClass->free) res->resClass->free(res);
    res->classData = nullptr;
    res->flags &= ~(uint32_t)VTRES_DATA_LOADED;
}

// Size and position go to 0 with the bytes, so that a stray read finds an empty stream.
void releaseRawData(VTResource* res) {
    vtFree(res->data);
    res->data = nullptr;
    res->size = 0;
    res->pos = 0;
    res->flags &= ~(uint32_t)VTRES_RAW_LOADED;
}

void freeResource(VTResource* res) {
    if (res->classData && res->resClass && res->resClass->free) res->resClass->free(res);
    vtFree(res->data);
    vtFree(res->name);
    vtFree(res);
}

// Everything the manager holds, whether or not it got initialised.
void releaseAll() {
    if (mgr.pack) {
        int rc = vtPackClose(mgr.pack);
        if (rc != VTERR_OK) vtError("Error closing PACK, #%i: %s\n", rc, vtErrorStr(rc));
    }
    mgr.pack = nullptr;
    vtFree(mgr.packName);
    mgr.packName = nullptr;
    VTResource* res = mgr.list;
    while (res) {
        VTResource* next = res->next;
        freeResource(res);
        res = next;
    }
    mgr.list = nullptr;
    vtNameIndexFree(&mgr.names);
    mgr.cursor = nullptr;
    vtFree(mgr.dataDir);
    mgr.dataDir = nullptr;
}

void destroyMutex() {
    if (mgr.mutex) SDL_DestroyMutex(mgr.mutex);
    mgr.mutex = nullptr;
}

int registerPackEntries() {
    for (VTPackEntry* e = mgr.pack->entries; e; e = e->next) {
        VTResource* res = (VTResource*)vtMalloc0(sizeof(VTResource));
        if (res) res->name = vtStrDup(e->name);
        if (!res || !res->name) {
            vtFree(res);
            vtError("Could not allocate memory for resource node '%s' [0x%08x], %d.\n", e->name,
                    e->flags, (int)e->unpackedSize);
            return VTERR_INIT_FAIL;
        }
        res->flags = e->flags & VTRES_LOAD_FLAGS;
        res->size = e->unpackedSize;
        if (!appendResource(res)) {
            freeResource(res);
            vtError("Could not allocate memory for resource node '%s' [0x%08x], %d.\n", e->name,
                    e->flags, (int)e->unpackedSize);
            return VTERR_INIT_FAIL;
        }
    }
    return VTERR_OK;
}

int openPack(const char* packFile) {
    mgr.packName = vtStrDup(packFile ? packFile : "data.pak");
    if (!mgr.packName) return VTERR_INIT_FAIL;
    int rc = vtPackOpen(mgr.packName, &mgr.pack, 1);
    if (rc != VTERR_OK) {
        vtError("Error opening PACK file '%s', #%i: %s\n", mgr.packName, rc, vtErrorStr(rc));
        return VTERR_INIT_FAIL;
    }
    return registerPackEntries();
}

int readDataDirIndex() {
    char* indexPath = vtStrDupPrintf("%s%s", mgr.dataDir, "res.txt");
    if (!indexPath) return VTERR_INIT_FAIL;
    int rc = vtResReadIndex(indexPath);
    vtFree(indexPath);
    return rc == VTERR_OK ? VTERR_OK : VTERR_INIT_FAIL;
}

int initSteps(const char* packFile, const char* dataDir, int flags, VTResClassifier classifier) {
    mgr.flags = flags;
    mgr.dataDir = vtStrDup(dataDir ? dataDir : "DATA/");
    mgr.mutex = SDL_CreateMutex();
    if (!mgr.dataDir || !mgr.mutex) return VTERR_INIT_FAIL;
    int rc = (flags & VTRES_INIT_PACK) ? openPack(packFile) : readDataDirIndex();
    if (rc != VTERR_OK) return rc;
    if (classifier) {
        for (VTResource* res = mgr.list; res; res = res->next) {
            rc = classifier(res);
            if (rc != VTERR_OK) return rc;
        }
    }
    return VTERR_OK;
}

// Whether the resource asks for a load flag: its own flag or the manager's flag for all.
int asks(const VTResource* res, uint32_t own, int managerFlag) {
    return (res->flags & own) || (mgr.flags & managerFlag);
}

int loadRaw(VTResource* res) {
    const VTResOps* ops = res->ops;
    int rc;
    if (asks(res, VTRES_PRELOAD_RAW, VTRES_INIT_PRELOAD_RAW) && !(res->flags & VTRES_RAW_LOADED) &&
        ops && ops->preload) {
        rc = ops->preload(res);
    } else if (ops && ops->fOpen) {
        return ops->fOpen(res);
    } else if (ops && ops->preload) {
        rc = ops->preload(res);
    } else {
        return VTERR_INIT_FAIL;
    }
    if (rc == VTERR_OK) {
        res->flags |= VTRES_RAW_LOADED;
        res->ctime = time(nullptr);
    }
    return rc;
}

// The raw stage of vtResLoad: without raw data the class loader must see an empty stream,
// not the entry's size.
int rawStage(VTResource* res) {
    int rc = loadRaw(res);
    if (!res->data) {
        res->size = 0;
        res->pos = 0;
    }
    return rc;
}

int wantsClassData(const VTResource* res) {
    const VTResClass* cls = res->resClass;
    return asks(res, VTRES_PRELOAD_DATA, VTRES_INIT_PRELOAD_DATA) &&
           !(res->flags & VTRES_DATA_LOADED) && cls && cls->load;
}

// The class stage of vtResLoad after a raw stage that gave rc; decoded: work is what the
// class's decode made of the resource, to be finished instead of loading in one go.
int classStage(VTResource* res, int rc, bool decoded, void* work) {
    const VTResClass* cls = res->resClass;
    if (!wantsClassData(res)) {
        if (decoded) cls->drop(work);
        return rc;
    }
    rc = decoded ? cls->finish(res, work) : cls->load(res); // runs even after a failed raw stage
    if (rc == VTERR_OK) {
        res->flags |= VTRES_DATA_LOADED;
        res->ctime = time(nullptr);
        if (!(res->flags & (VTRES_PERSIST | VTRES_PRELOAD_RAW)) && (res->flags & VTRES_RAW_LOADED))
            releaseRawData(res);
    }
    return rc;
}

// Decoding ahead of the preload cursor. The preloading thread does each resource's raw stage
// in list order (its messages kept), workers decode, and the step that reaches the resource
// writes the kept messages and finishes it: the same messages and results in the same order
// as loading one by one. A resource whose decode no worker has started yet is decoded by the
// preloading thread itself when its step comes.
struct AheadJob {
    VTResource* res;
    int rawRc;
    void* work;
    std::string messages;
    int state; // 0 waiting, 1 decoding, 2 decoded
};

struct Ahead {
    int threads = 1; // of the current preload, the preloading thread included
    std::vector<std::thread> workers;
    std::mutex mutex;
    std::condition_variable wake; // a job waits, or stop
    std::condition_variable done; // a job is decoded
    std::deque<AheadJob*> jobs;   // in list order, all at or after the cursor
    VTResource* next = nullptr;   // the next resource to consider for decoding ahead
    bool stop = false;
};

// Never destroyed: a program may end during a preload, with workers waiting.
Ahead& ahead = *new Ahead;
int threadSetting = 0;

void decodeJob(AheadJob* job) {
    vtMsgCapture(&job->messages);
    job->work = job->res->resClass->decode(job->res);
    vtMsgCapture(nullptr);
}

// Decodes a waiting job with the lock released; lk is held on entry and on return.
void runJob(std::unique_lock<std::mutex>& lk, AheadJob* job) {
    job->state = 1;
    lk.unlock();
    decodeJob(job);
    lk.lock();
    job->state = 2;
    ahead.done.notify_all();
}

void workerLoop() {
    std::unique_lock<std::mutex> lk(ahead.mutex);
    for (;;) {
        AheadJob* job = nullptr;
        for (AheadJob* j : ahead.jobs) {
            if (j->state == 0) {
                job = j;
                break;
            }
        }
        if (!job) {
            if (ahead.stop) return;
            ahead.wake.wait(lk);
            continue;
        }
        runJob(lk, job);
    }
}

// Waits for the job's decode, or does it here when no worker has started it.
void completeJob(AheadJob* job) {
    std::unique_lock<std::mutex> lk(ahead.mutex);
    if (job->state == 0) {
        runJob(lk, job);
        return;
    }
    ahead.done.wait(lk, [job] { return job->state == 2; });
}

// Ends the workers and drops every decode not finished; decoding ahead starts again from
// the cursor at the next step.
void stopAhead() {
    {
        std::lock_guard<std::mutex> lk(ahead.mutex);
        ahead.stop = true;
    }
    ahead.wake.notify_all();
    for (std::thread& t : ahead.workers) t.join();
    ahead.workers.clear();
    for (AheadJob* job : ahead.jobs) {
        if (job->state == 2) job->res->resClass->drop(job->work);
        delete job;
    }
    ahead.jobs.clear();
    ahead.stop = false;
    ahead.next = mgr.cursor;
}

int decodesAhead(const VTResource* res) {
    const VTResClass* cls = res->resClass;
    return cls && cls->decode && cls->finish && cls->drop && wantsClassData(res);
}

void startWorkers() {
    int n = threadSetting > 0 ? threadSetting : (int)std::thread::hardware_concurrency();
#ifdef __EMSCRIPTEN__
    n = 1; // the browser build has no threads
#endif
    ahead.threads = n < 1 ? 1 : (n > 16 ? 16 : n);
    for (int i = 1; i < ahead.threads; i++) {
        try {
            ahead.workers.emplace_back(workerLoop);
        } catch (...) {
            break; // fewer workers; the preloading thread decodes what they do not
        }
    }
}

// Keeps a few resources per thread decoding ahead of the cursor.
void fillAhead() {
    if (ahead.threads <= 1) return;
    const size_t window = 2 * (size_t)ahead.threads;
    while (ahead.next && ahead.jobs.size() < window) {
        VTResource* res = ahead.next;
        ahead.next = res->next;
        if (!decodesAhead(res)) continue;
        if (!res->ops) res->ops = &vtPackOps;
        AheadJob* job = new AheadJob{res, VTERR_OK, nullptr, std::string(), 0};
        vtMsgCapture(&job->messages);
        job->rawRc = rawStage(res);
        vtMsgCapture(nullptr);
        {
            std::lock_guard<std::mutex> lk(ahead.mutex);
            ahead.jobs.push_back(job);
        }
        ahead.wake.notify_one();
    }
}

// Loading res outside the preload steps: any decode of it ahead is called off first.
void settleAhead(const VTResource* res) {
    for (AheadJob* job : ahead.jobs) {
        if (job->res == res) {
            stopAhead();
            return;
        }
    }
}

// One preload step on the cursor's resource.
int preloadStep(VTResource* res) {
    if (!res->ops) res->ops = &vtPackOps;
    if (ahead.jobs.empty() || ahead.jobs.front()->res != res) return vtResLoad(res);
    AheadJob* job = ahead.jobs.front();
    completeJob(job);
    {
        std::lock_guard<std::mutex> lk(ahead.mutex);
        ahead.jobs.pop_front();
    }
    vtMsgWrite(job->messages);
    int rc = classStage(res, job->rawRc, true, job->work);
    delete job;
    return rc;
}

} // namespace

int vtResInit(const char* packFile, const char* dataDir, int flags, VTResClassifier classifier) {
    if (mgr.initialised) return VTERR_ALREADY_INIT;
    int rc = initSteps(packFile, dataDir, flags, classifier);
    if (rc != VTERR_OK) {
        // Leave nothing behind, so that a later vtResInit starts from an empty list.
        releaseAll();
        destroyMutex();
        return rc;
    }
    mgr.initialised = 1;
    return VTERR_OK;
}

void vtResClose(void) {
    if (!mgr.initialised) return;
    lock();
    mgr.cursor = nullptr;
    stopAhead();
    releaseAll();
    unlock();
    destroyMutex();
    mgr.initialised = 0;
}

VTPackFile* vtResPackFile(void) {
    return mgr.pack;
}

VTResource* vtResFind(const char* name) {
    lock();
    VTResource* res = findLocked(name);
    unlock();
    return res;
}

VTResource* vtResFOpen(const char* name) {
    VTResource* res = vtResFind(name);
    if (!res) return nullptr;
    if (!res->ops) res->ops = &vtPackOps;
    lock();
    settleAhead(res);
    unlock();
    if (!(res->flags & VTRES_RAW_LOADED) && vtResLoad(res) != VTERR_OK) return nullptr;
    lock();
    res->atime = time(nullptr);
    res->refCount++;
    unlock();
    return res;
}

VTResource* vtResFOpenMem(const char* name, void* buf, uint32_t size) {
    if (!mgr.initialised || !name) {
        vtFree(buf);
        return nullptr;
    }
    lock();
    VTResource* res = findLocked(name);
    if (res) {
        vtFree(buf); // the existing resource is used; the manager owns the buffer
    } else {
        res = (VTResource*)vtMalloc0(sizeof(VTResource));
        if (res) res->name = vtStrDup(name);
        if (!res || !res->name) {
            vtFree(res);
            vtFree(buf);
            unlock();
            return nullptr;
        }
        res->flags = VTRES_RAW_LOADED;
        res->ops = &vtMemOps;
        res->size = size;
        res->data = (uint8_t*)buf;
        res->ctime = time(nullptr);
        if (!appendResource(res)) {
            freeResource(res); // releases buf with the record
            unlock();
            return nullptr;
        }
    }
    res->atime = time(nullptr);
    res->refCount++;
    unlock();
    return res;
}

void vtResFClose(VTResource* res) {
    if (!res) return;
    if (res->ops && res->ops->fClose) res->ops->fClose(res);
    lock();
    res->refCount--;
    unlock();
}

int vtResRef(VTResource* res) {
    lock();
    res->atime = time(nullptr);
    int count = ++res->refCount;
    unlock();
    return count;
}

int vtResUnref(VTResource* res) {
    lock();
    int count = --res->refCount;
    unlock();
    return count;
}

int vtResLoad(VTResource* res) {
    lock();
    settleAhead(res);
    unlock();
    int rc = rawStage(res);
    return classStage(res, rc, false, nullptr);
}

void vtResSetThreads(int n) {
    threadSetting = n;
}

int vtResPreload(int restart, int* loaded, int* total) {
    lock();
    int rc;
    if (restart || !mgr.cursor) {
        stopAhead();
        *loaded = 0;
        *total = 0;
        mgr.cursor = mgr.list;
        int all = mgr.flags & (VTRES_INIT_PRELOAD_RAW | VTRES_INIT_PRELOAD_DATA);
        for (VTResource* res = mgr.list; res; res = res->next)
            if (all || (res->flags & (VTRES_PRELOAD_RAW | VTRES_PRELOAD_DATA))) ++*total;
        rc = mgr.cursor ? 1 : 0;
        ahead.next = mgr.cursor;
        if (mgr.cursor) {
            startWorkers();
            fillAhead();
        }
    } else {
        VTResource* res = mgr.cursor;
        rc = preloadStep(res);
        if (rc == VTERR_OK) {
            ++*loaded;
            mgr.cursor = res->next;
            rc = mgr.cursor ? 1 : 0;
        }
        if (rc == 0) stopAhead();
        fillAhead();
    }
    unlock();
    return rc;
}

void vtResPrune(int age, int mode) {
    time_t now = time(nullptr);
    lock();
    stopAhead(); // no decode may read what is released
    for (VTResource* res = mgr.list; res; res = res->next) {
        if (res->refCount != 0 || (res->flags & VTRES_PERSIST) ||
            !(res->flags & (VTRES_RAW_LOADED | VTRES_DATA_LOADED)))
            continue;
        int old = ((mode & VTRES_PRUNE_ATIME) && now - res->atime >= age) ||
                  ((mode & VTRES_PRUNE_OTHER) && now - res->ctime >= age);
        if (!old) continue;
        releaseClassData(res);
        releaseRawData(res);
    }
    unlock();
}

int vtResWriteIndex(const char* path) {
    FILE* f = fopen(path, "wb");
    if (!f) return VTERR_FOPEN;
    int rc = VTERR_OK;
    lock();
    for (VTResource* res = mgr.list; res; res = res->next) {
        if (fprintf(f, "%s|%08x\n", res->name, res->flags) < 0) {
            rc = VTERR_FWRITE;
            break;
        }
    }
    unlock();
    // Lines still buffered are written by the close; its failure is a failed write too.
    if (fclose(f) != 0) rc = VTERR_FWRITE;
    return rc;
}

int vtResReadIndex(const char* path) {
    FILE* f = fopen(path, "rb");
    if (!f) return VTERR_FOPEN;
    char line[256]; // 254 characters, the newline and the NUL
    lock();
    // Reading registers nothing: directory resources have no stream operations to load with.
    while (fgets(line, sizeof line, f)) {
    }
    unlock();
    fclose(f);
    return VTERR_OK;
}
