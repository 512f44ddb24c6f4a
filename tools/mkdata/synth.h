// Synthesised instruments of the song and how they enter a module.
#ifndef VT_TOOLS_MKDATA_SYNTH_H
#define VT_TOOLS_MKDATA_SYNTH_H

#include <vector>

#include "tools/mkdata/mkdata.h"
#include "vantel/qvxmod.h"

namespace mk {

// An envelope in XM file form: type byte (QVX_ENV_* bits), up to 12 points, indices.
struct EnvDef {
    int type = 0;
    std::vector<QVXEnvPoint> points;
    int sustain = 0, loopS = 0, loopE = 0;
};

struct InstrumentDef {
    const char* name = "";
    std::vector<float> wave; // -1..1
    bool is16 = true;
    int loopStart = 0, loopEnd = 0; // frames; loopEnd 0 means no loop
    bool pingPong = false;
    int volume = 64, panning = 128;
    int relNote = 0, finetune = 0; // note 48 plays the sample at its own rate
    EnvDef vol, pan;
    int fadeOut = 0;
};

// The instruments in module order: 0 impact kick (the flash trigger), 1 kick, 2 snare,
// 3 closed hat, 4 open hat, 5 crash, 6 bass, 7 pad, 8 lead, 9 pluck, 10 riser.
std::vector<InstrumentDef> makeInstruments();
enum {
    INS_IMPACT,
    INS_KICK,
    INS_SNARE,
    INS_CHAT,
    INS_OHAT,
    INS_CRASH,
    INS_BASS,
    INS_PAD,
    INS_LEAD,
    INS_PLUCK,
    INS_RISER,
    INS_COUNT
};

// Adds the instrument in the next instrument slot, with one sample that plays for every
// note. Returns VTERR_OK or VTERR_MALLOC.
int addInstrument(QVXModule* module, const InstrumentDef& def);

} // namespace mk

#endif
