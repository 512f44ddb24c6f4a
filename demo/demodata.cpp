/*
 * Holds the demo's shared data: the frame and work surfaces, the picture table, and a look-up that
 * gives a preloaded resource's loaded object.
 */
#include "demo/demodata.h"

#include "vantel/vtmsg.h"
#include "vantel/vtres.h"

SDL_Surface* frameImages[DEMO_FRAMES];
SDL_Surface* workSurface;
// Each entry gives a position and a file name; its surface starts null until loading fills it.
DemoPicture pictureTable[DEMO_PICTURES] = {
    {91, 223, "g4014.png", nullptr},  {151, 250, "g4026.png", nullptr},
    {217, 227, "g4020.png", nullptr}, {173, 268, "g4032.png", nullptr},
    {115, 359, "g4038.png", nullptr}, {437, 130, "g4062.png", nullptr},
    {457, 102, "g4068.png", nullptr}, {450, 210, "g4056.png", nullptr},
    {420, 320, "g4044.png", nullptr}, {486, 381, "g4050.png", nullptr},
};

void* vtFetchResource(const char* name) {
    VTResource* res = vtResFind(name);
    // A missing resource and one with no loaded object both log the error and give null.
    if (!res || !res->classData) {
        vtError("Could not find resource '%s'.\n", name);
        return nullptr;
    }
    return res->classData;
}
