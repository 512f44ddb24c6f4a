// XM (FastTracker 2 Extended Module, version 0x0104) loader. Reads a module through a
// VTResource into a new QVXModule; repairable damage is reported as a warning and repaired,
// anything else is reported as an error and ends the load. The module is stored into the
// caller's slot as soon as it exists: after a failed load the slot may hold a partly filled
// module, which the caller releases with qvxFreeModule.
#ifndef VANTEL_QLOADXM_H
#define VANTEL_QLOADXM_H

#include <cstdint>

#include "vantel/qvxmod.h"
#include "vantel/vtstream.h"

// Rows of one pattern the loader accepts; no tracker writes more (FT2 writes at most 256),
// and the bound keeps a small file from asking for gigabytes of cells.
enum { QVX_XM_MAX_ROWS = 1024 };

// Loads from the resource's current position. Returns VTERR_OK or the code of the error
// that ended the load.
int qvxLoadXM(VTResource* res, QVXModule** slot);

// The same over bytes in memory (not copied, not kept).
int qvxLoadXMFromMemory(const void* data, uint32_t size, QVXModule** slot);

// Reads a whole file into memory and loads it; an unreadable file is reported as an error.
int qvxLoadXMFile(const char* path, QVXModule** slot);

// The loader's envelope from its XM file form: filePoints holds the file's 12 points. The
// type byte's bit 0 enables the envelope and then the counts are repaired as the loader
// does (point count at most 12, sustain and loop end at most the point count, loop start
// at most the loop end); the result holds 13 points, the first file point twice with the
// rest one tick later, and every index one higher. Points 13 on are zero.
void qvxEnvelopeFromXM(QVXEnvelope* env, int typeByte, const QVXEnvPoint* filePoints,
                       int nFilePoints, int sustain, int loopS, int loopE);

#endif
