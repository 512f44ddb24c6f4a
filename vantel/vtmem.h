// Memory and string helpers. Everything the engine and the sound library allocate goes
// through these and is released with vtFree; texts returned here belong to the caller.
#ifndef VANTEL_VTMEM_H
#define VANTEL_VTMEM_H

#include <cstdarg>
#include <cstddef>

#include "vantel/vtmsg.h"

void* vtMalloc(size_t size);
void* vtMalloc0(size_t size);
void* vtCalloc(size_t count, size_t size);
void* vtRealloc(void* mem, size_t size);
void vtFree(void* mem);

char* vtStrDup(const char* text);
char* vtStrDupVPrintf(const char* fmt, va_list ap);
char* vtStrDupPrintf(const char* fmt, ...) VT_PRINTF(1, 2);

// Reads an unsigned number: "$ff" and "0x10" are hexadecimal, anything else decimal.
// Returns 1 and stores the value when a number was read, else 0.
int vtGetIntVal(const char* text, unsigned int* value);

#endif
