/*
 * Thin wrappers over the C allocator, plus string helpers built on them: duplicating a text,
 * formatting into a buffer that grows until the result fits, and reading a number that may carry a
 * hexadecimal prefix.
 */
#include "vantel/vtmem.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

void* vtMalloc(size_t size) {
    return malloc(size);
}
void* vtMalloc0(size_t size) {
    return calloc(1, size);
}
void* vtCalloc(size_t count, size_t size) {
    return calloc(count, size);
}
void* vtRealloc(void* mem, size_t size) {
    return realloc(mem, size);
}
void vtFree(void* mem) {
    free(mem);
}

char* vtStrDup(const char* text) {
    if (!text) return nullptr;
    size_t n = strlen(text) + 1;
    char* copy = (char*)vtMalloc(n);
    if (copy) memcpy(copy, text, n);
    return copy;
}

// The buffer starts at 64 bytes, and the text is formatted again until it fits. For a
// 100-character result the first pass returns n = 100, so the buffer grows to 101 bytes and the
// second pass returns it. Each pass formats from a fresh copy of ap because vsnprintf consumes the
// list it is given.
char* vtStrDupVPrintf(const char* fmt, va_list ap) {
    size_t size = 64;
    char* buf = (char*)vtMalloc(size);
    if (!buf) return nullptr;
    for (;;) {
        va_list copy;
        va_copy(copy, ap);
        int n = vsnprintf(buf, size, fmt, copy);
        va_end(copy);
        if (n >= 0 && (size_t)n < size) return buf;
        // A formatter that reports no length gets twice the room each time.
        size = n >= 0 ? (size_t)n + 1 : size * 2;
        char* grown = (char*)vtRealloc(buf, size);
        if (!grown) {
            vtFree(buf);
            return nullptr;
        }
        buf = grown;
    }
}

char* vtStrDupPrintf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    char* text = vtStrDupVPrintf(fmt, ap);
    va_end(ap);
    return text;
}

int vtGetIntVal(const char* text, unsigned int* value) {
    unsigned int v;
    int got;
    if (text[0] == '$')
        got = sscanf(text + 1, "%x", &v);
    else if (text[0] == '0' && text[1] == 'x')
        got = sscanf(text + 2, "%x", &v);
    else
        got = sscanf(text, "%u", &v);
    if (got != 1) return 0;
    *value = v;
    return 1;
}
