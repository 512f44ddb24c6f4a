// A name index: finds the first of the items added under a name without walking a list.
// Open addressing over a power-of-two table of item pointers; an item's name is read
// through the nameOf function given at creation, so the index stores no copies. Items
// are only ever added; the index never owns them.
#ifndef VANTEL_VTNAMEINDEX_H
#define VANTEL_VTNAMEINDEX_H

#include <cstdint>

struct VTNameIndex {
    void** slots;   // null or an item
    uint32_t mask;  // slot count - 1, or 0 without slots
    uint32_t count; // items held
    const char* (*nameOf)(const void* item);
};

void vtNameIndexInit(VTNameIndex* index, const char* (*nameOf)(const void* item));
// Adds item unless an item of the same name is there already (the first one stays).
// Returns 1 when it was added or its name was present, 0 when memory ran out.
int vtNameIndexAdd(VTNameIndex* index, void* item);
void* vtNameIndexFind(const VTNameIndex* index, const char* name);
// Releases the table; the index is empty again and may be reused.
void vtNameIndexFree(VTNameIndex* index);

#endif
