// The name index: FNV-1a hashes, linear probing, doubled when half full.
#include "vantel/vtnameindex.h"

#include <cstring>

#include "vantel/vtmem.h"

static uint32_t hashName(const char* name) {
    uint32_t h = 2166136261u;
    for (const unsigned char* p = (const unsigned char*)name; *p; p++) h = (h ^ *p) * 16777619u;
    return h;
}

void vtNameIndexInit(VTNameIndex* index, const char* (*nameOf)(const void* item)) {
    index->slots = nullptr;
    index->mask = 0;
    index->count = 0;
    index->nameOf = nameOf;
}

// The slot holding name, or the empty slot where it would go.
static uint32_t slotOf(const VTNameIndex* index, const char* name) {
    // This probes linearly from the hash's slot. The loop always meets an empty slot because
    // vtNameIndexAdd keeps the table at most half full.
    uint32_t i = hashName(name) & index->mask;
    while (index->slots[i] && strcmp(index->nameOf(index->slots[i]), name) != 0)
        i = (i + 1) & index->mask;
    return i;
}

static int grow(VTNameIndex* index) {
    // The table starts at 64 slots and doubles after that. At 2^31 slots the doubling wraps to 0,
    // and the growth is refused.
    uint32_t size = index->slots ? (index->mask + 1) * 2 : 64;
    if (size == 0) return 0;
    void** slots = (void**)vtMalloc0((size_t)size * sizeof(void*));
    if (!slots) return 0;
    // bigger keeps the old count, and every held item is placed again using the new mask.
    VTNameIndex bigger = {slots, size - 1, index->count, index->nameOf};
    for (uint32_t i = 0; index->slots && i <= index->mask; i++)
        if (index->slots[i])
            slots[slotOf(&bigger, index->nameOf(index->slots[i]))] = index->slots[i];
    vtFree(index->slots);
    *index = bigger;
    return 1;
}

int vtNameIndexAdd(VTNameIndex* index, void* item) {
    // The table grows before it would pass half full. With 64 slots, adding at count 32 gives 66 >
    // 64, so the table becomes 128 slots. It grows even when the name turns out to be present.
    if (!index->slots || (index->count + 1) * 2 > index->mask + 1) {
        if (!grow(index)) return 0;
    }
    uint32_t i = slotOf(index, index->nameOf(item));
    if (index->slots[i]) return 1; // the first of the name stays
    index->slots[i] = item;
    index->count++;
    return 1;
}

void* vtNameIndexFind(const VTNameIndex* index, const char* name) {
    if (!index->slots || !name) return nullptr;
    // An empty slot holds null, so a name that is not present returns null.
    return index->slots[slotOf(index, name)];
}

void vtNameIndexFree(VTNameIndex* index) {
    vtFree(index->slots);
    vtNameIndexInit(index, index->nameOf);
}
