// XM writer: saves a QVXModule as an XM 0x0104 file (header size 276, packed patterns,
// delta-coded 8- and 16-bit samples, envelopes in file form, note maps) that qvxLoadXM reads
// back into an equal model. A module holding something the loader could never produce
// (so no XM file can express it) is refused with an error code before anything is written.
//
// What the writer expects of a module (everything qvxLoadXM produces qualifies):
// - moduleType QVX_MOD_XM; defFlags 0x18, or 0x19 for Amiga periods; intVersion is written
//   as the file's version word (use 0x0104); names of at most 20 (module) and 22
//   (instruments, samples) characters, null reads back as "".
// - nOrders 0..255, each order a pattern slot that holds a pattern or QVX_EMPTY_PATTERN,
//   -1 from nOrders on; patterns of 1..QVX_XM_MAX_ROWS rows and nChannels channels whose
//   cells the XM packing can express; the QVX_EMPTY_PATTERN slot null or 64 empty rows.
// - Sample slots belong to instruments in instrument order, each instrument's slots
//   consecutive, at most nsamples (1..128) of them: the same order in which the loader hands
//   out slots. Slots that no note names go to the earliest instrument that can take them.
//   A note may only name a slot of its own instrument; every slot below nSamples must
//   belong to some instrument. A note mapped to -1 is written as a sample of length 0 when
//   the instrument declares more samples than it owns slots, otherwise as a number past
//   nsamples (which the loader reports with a warning and maps to -1 as well).
// - Envelopes in the loader's shifted form: build them with qvxEnvelopeFromXM (qloadxm.h),
//   also unused ones (type byte 0).
// - Samples of size >= 1 with data (16-bit samples also of size 0), loops that read back
//   as stored (a loop flag needs a loop inside the sample), volume 0..64.
#ifndef VANTEL_QSAVEXM_H
#define VANTEL_QSAVEXM_H

#include <cstdint>
#include <cstdio>

#include "vantel/qvxmod.h"

// Writes the module to an open file. Returns VTERR_OK or an error code; on a refused module
// nothing is written.
int qvxSaveXM(const QVXModule* module, FILE* out);

// Writes the module into a new buffer from vtMalloc (*data, *size); the caller frees it
// with vtFree. On failure *data is null and *size 0.
int qvxSaveXMToMemory(const QVXModule* module, uint8_t** data, uint32_t* size);

#endif
