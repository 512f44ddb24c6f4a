// The 44-byte header of a PCM WAV file. Tools write it first with a data size of 0 and
// again, over the first, once the sound is complete.
#pragma once

#include <cstdint>
#include <cstdio>

#include "vantel/vtstream.h"

inline bool writeWavHeader(FILE* f, int channels, int rate, int bytesPerSample,
                           uint32_t dataBytes) {
    const int frameBytes = channels * bytesPerSample;
    return vtFileWriteStr(f, "RIFF", 4) && vtFileWriteLE32(f, 36 + dataBytes) &&
           vtFileWriteStr(f, "WAVEfmt ", 8) && vtFileWriteLE32(f, 16) &&
           vtFileWriteLE16(f, 1) /* PCM */ && vtFileWriteLE16(f, (uint32_t)channels) &&
           vtFileWriteLE32(f, (uint32_t)rate) &&
           vtFileWriteLE32(f, (uint32_t)(rate * frameBytes)) &&
           vtFileWriteLE16(f, (uint32_t)frameBytes) &&
           vtFileWriteLE16(f, (uint32_t)(8 * bytesPerSample)) && vtFileWriteStr(f, "data", 4) &&
           vtFileWriteLE32(f, dataBytes);
}
