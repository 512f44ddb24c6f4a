// xmroundtrip: a small program on the installed writers' library. It builds a module in
// memory with the module builder, saves it as XM into memory and loads it back.
//
//   xmroundtrip
#include <cstdio>

#include "vantel/vantel.h"

int main() {
    qvxInit();
    QVXModule* m = qvxNewXMModule("round trip", "xmroundtrip", 2);
    if (!m) return 1;
    QVXPattern* p = qvxAddXMPattern(m, 4);
    m->nOrders = 1;
    m->orderList[0] = 0;
    QVXSample* s = qvxAddXMSampleInstrument(m, "beep", "square", 32, false);
    if (!p || !s) {
        qvxFreeModule(m);
        return 1;
    }
    for (int i = 0; i < 32; i++) ((unsigned char*)s->data)[i] = i < 16 ? 64 : 192;
    p->data[0].note = 48;
    p->data[0].instrument = 0;

    uint8_t* data = nullptr;
    uint32_t size = 0;
    int rc = qvxSaveXMToMemory(m, &data, &size);
    qvxFreeModule(m);
    if (rc != VTERR_OK) {
        fprintf(stderr, "xmroundtrip: save: %s\n", vtErrorStr(rc));
        return 1;
    }
    QVXModule* back = nullptr;
    rc = qvxLoadXMFromMemory(data, size, &back);
    vtFree(data);
    if (rc != VTERR_OK) {
        fprintf(stderr, "xmroundtrip: load: %s\n", vtErrorStr(rc));
        qvxFreeModule(back);
        return 1;
    }
    printf("saved %u bytes; loaded back: %d channels, %d orders, %d samples\n", (unsigned)size,
           back->nChannels, back->nOrders, back->nSamples);
    qvxFreeModule(back);
    return 0;
}
