// Archives are outside data: the input bytes become an archive file, which the resource
// manager opens; every entry is then preloaded, opened by name and read, and everything is
// pruned and closed. Preloading stops at the first damaged entry, hence the opens by name.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "vantel/vantel.h"

static std::string archivePath;

static void removeArchive() {
    unlink(archivePath.c_str());
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char templ[] = "/tmp/fuzz_pack-XXXXXX";
    int fd = mkstemp(templ);
    if (fd < 0) abort();
    close(fd);
    archivePath = templ;
    atexit(removeArchive);
    return 0;
}

static void readAll(VTResource* res) {
    uint8_t buf[4096];
    while (vtfRead(buf, 1, sizeof buf, res) == sizeof buf) {
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* f = fopen(archivePath.c_str(), "wb");
    if (!f) abort();
    if (size) fwrite(data, 1, size, f);
    fclose(f);
    if (vtResInit(archivePath.c_str(), nullptr, VTRES_INIT_PACK, nullptr) != VTERR_OK) return 0;
    int loaded = 0, total = 0;
    for (int rc = vtResPreload(1, &loaded, &total); rc == 1;) rc = vtResPreload(0, &loaded, &total);
    vtResPrune(0, VTRES_PRUNE_ATIME | VTRES_PRUNE_OTHER);
    for (VTPackEntry* e = vtResPackFile()->entries; e; e = e->next) {
        VTResource* res = vtResFOpen(e->name);
        if (!res) continue;
        readAll(res);
        vtResFClose(res);
    }
    vtResClose();
    return 0;
}
