// Any bytes as an XM module. A module that loads must convert for playing, save, and load
// back equal. The writer may refuse a loaded module only for cells that the end of the data
// left half read (an effect without its parameter, or a lone nonzero parameter without its
// effect): no XM file can express them.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/qvxequal.h"
#include "vantel/vantel.h"

static int quiet(int, const char*, int, const char*, ...) {
    return 0;
}

static bool hasHalfReadCells(const QVXModule* m) {
    for (int j = 0; j < m->nPatterns; j++) {
        const QVXPattern* p = m->patterns[j];
        for (int i = 0; p && i < p->nrows * p->nchannels; i++) {
            const QVXNote& c = p->data[i];
            if ((c.effect != -1 && c.param == -1) || (c.effect == -1 && c.param > 0)) return true;
        }
    }
    return false;
}

static void roundTrip(const QVXModule* m) {
    uint8_t* saved = nullptr;
    uint32_t size = 0;
    if (qvxSaveXMToMemory(m, &saved, &size) != VTERR_OK) {
        if (!hasHalfReadCells(m)) abort();
        return;
    }
    QVXModule* back = nullptr;
    if (qvxLoadXMFromMemory(saved, size, &back) != VTERR_OK) abort();
    std::string diff = qvxModuleDiff(m, back);
    if (!diff.empty()) {
        fprintf(stderr, "round trip differs: %s\n", diff.c_str());
        abort();
    }
    qvxFreeModule(back);
    vtFree(saved);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool silenced = [] {
        qvxInit();
        qvxErrorFunc = quiet;
        qvxWarningFunc = quiet;
        return true;
    }();
    (void)silenced;
    if (size > UINT32_MAX) return 0;
    QVXModule* m = nullptr;
    if (qvxLoadXMFromMemory(data, (uint32_t)size, &m) == VTERR_OK) {
        if (qvxConvertModuleForPlaying(m) != VTERR_OK) abort();
        roundTrip(m);
    }
    qvxFreeModule(m);
    return 0;
}
