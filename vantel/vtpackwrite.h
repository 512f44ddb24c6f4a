// Writing a PACK archive (layout in vtpack.h): VTPackWriter puts the entries' data first,
// then the directory, then the header at offset 0; compression is zlib at level 9, so equal
// inputs give equal archive bytes.
#ifndef VANTEL_VTPACKWRITE_H
#define VANTEL_VTPACKWRITE_H

#include <cstdint>

#include "vantel/vtpack.h"

struct VTPackWriter;
// Creates (truncates) the archive file.
int vtPackWriterOpen(const char* path, VTPackWriter** out);
// Appends an entry; VTERR_INVALID_ARGS for an empty name or one of 32 bytes or more.
int vtPackWriterAdd(VTPackWriter* w, const char* name, const void* data, uint32_t size,
                    uint32_t flags);
// Writes the directory and the header, closes the file and frees w, also on failure.
int vtPackWriterClose(VTPackWriter* w);

#endif
