/*
 * Turns the composed song into XM bytes that are checked by loading them back and converting them
 * for playing, and writes named byte blocks into a PACK archive; both report failures on stderr
 * with the engine's code and text and return false.
 */
#include "tools/mkdata/archive.h"

#include <cstdio>
#include <cstring>

#include "vantel/qloadxm.h"
#include "vantel/qsavexm.h"
#include "vantel/qvxmod.h"
#include "vantel/vterr.h"
#include "vantel/vtmem.h"
#include "vantel/vtpackwrite.h"

namespace mk {

bool makeSong(std::vector<uint8_t>& out) {
    QVXModule* song = composeSong();
    if (!song) {
        fprintf(stderr, "mkdata: out of memory composing the song\n");
        return false;
    }
    uint8_t* data = nullptr;
    uint32_t size = 0;
    // The module is freed once it is saved; data is freed on every later path, and out is assigned
    // only when the reload check passes.
    int rc = qvxSaveXMToMemory(song, &data, &size);
    qvxFreeModule(song);
    if (rc != VTERR_OK) {
        fprintf(stderr, "mkdata: the song cannot be saved as XM: %d, %s\n", rc, vtErrorStr(rc));
        return false;
    }
    // The archive must hold what the program can play: load it back and convert it.
    QVXModule* back = nullptr;
    rc = qvxLoadXMFromMemory(data, size, &back);
    if (rc == VTERR_OK) rc = qvxConvertModuleForPlaying(back);
    qvxFreeModule(back);
    if (rc != VTERR_OK) {
        fprintf(stderr, "mkdata: the saved song does not load back: %d, %s\n", rc, vtErrorStr(rc));
        vtFree(data);
        return false;
    }
    out.assign(data, data + size);
    vtFree(data);
    return true;
}

bool writeArchive(const char* path, const std::vector<Entry>& entries) {
    VTPackWriter* w = nullptr;
    int rc = vtPackWriterOpen(path, &w);
    // Adding stops at the first error; an opened writer is closed regardless, and its close error
    // counts only when nothing failed earlier.
    for (size_t i = 0; rc == VTERR_OK && i < entries.size(); i++)
        rc = vtPackWriterAdd(w, entries[i].name.c_str(), entries[i].bytes.data(),
                             (uint32_t)entries[i].bytes.size(), 0);
    if (w) {
        int closed = vtPackWriterClose(w);
        if (rc == VTERR_OK) rc = closed;
    }
    if (rc != VTERR_OK) {
        fprintf(stderr, "mkdata: cannot write the archive %s: %d, %s\n", path, rc, vtErrorStr(rc));
        return false;
    }
    return true;
}

} // namespace mk
