// A module is outside data: load the bytes as XM and, when they load, play the song for a
// few seconds through the mixer (every effect, envelope and voice run it reaches).
#include <cstdint>
#include <vector>

#include "vantel/vantel.h"

static int quiet(int, const char*, int, const char*, ...) {
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvxInit();
    qvxErrorFunc = quiet;
    qvxWarningFunc = quiet;
    QVXModule* module = nullptr;
    if (qvxLoadXMFromMemory(data, (uint32_t)size, &module) == VTERR_OK &&
        qvxConvertModuleForPlaying(module) == VTERR_OK) {
        QVMDevice* dev = qvmInit(QVM_OUT_S16, 2, 8000, QVM_ROUTINES_ANY);
        QMPPlayer* player = qmpInit(dev);
        qmpBindModule(player, module);
        qmpStartAtOrder(player, 0);
        qvmSetMasterGain(dev, 55);
        std::vector<int16_t> out(2 * 4000);
        for (int i = 0; i < 6 && player->isPlaying; i++) qvmMixFrames(dev, out.data(), 4000);
        qmpShutdown(player);
        qvmShutdown(dev);
    }
    qvxFreeModule(module);
    return 0;
}
