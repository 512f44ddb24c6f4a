/*
 * Provides the demo's two resource classes and the classifier that chooses between them. The
 * classifier takes the text after the name's last dot and asks each class's probe in table order.
 * The first class that matches is stored in the resource. Every loader keeps its result in
 * classData, and the matching free releases it. Pictures also have decode, finish and drop hooks;
 * modules load only through their load function.
 */
#include "demo/democlass.h"

#include <SDL.h>
#include <cstring>

#include "vantel/qloadxm.h"
#include "vantel/qvxmod.h"
#include "vantel/vterr.h"
#include "vantel/vtimage.h"

// A null ext (no dot in the name) matches nothing, and the comparison ignores case, so ".PNG"
// counts.
static int hasExtension(const char* ext, const char* a, const char* b) {
    return ext && (SDL_strcasecmp(ext, a) == 0 || SDL_strcasecmp(ext, b) == 0);
}

static int imageProbe(VTResource*, const char* ext) {
    return hasExtension(ext, ".jpg", ".png");
}
static int moduleProbe(VTResource*, const char* ext) {
    return hasExtension(ext, ".xm", ".qmod");
}

// Pictures are decoded on the preload's worker threads.
static void* imageDecode(VTResource* res) {
    return vtDecodeImage(res);
}
static int imageFinish(VTResource* res, void* work) {
    res->classData = vtFinishImage(res, (VTImageWork*)work);
    // A null result becomes the stream's error code, not a fixed one.
    return res->classData ? VTERR_OK : vtfError(res);
}
static void imageDrop(void* work) {
    vtDropImage((VTImageWork*)work);
}

const VTResClass demoImageClass = {imageProbe,  demoImageLoad, demoImageFree,
                                   imageDecode, imageFinish,   imageDrop};
const VTResClass demoModuleClass = {moduleProbe, demoModuleLoad, demoModuleFree,
                                    nullptr,     nullptr,        nullptr};

// The order decides which class wins if two probes ever match.
static const VTResClass* const classTable[] = {&demoImageClass, &demoModuleClass};

int demoClassifyResource(VTResource* res) {
    if (!res) return VTERR_NULLPTR;
    // strrchr takes the last dot, so "a.tar.xm" gives ".xm"; a missing name or dot leaves ext
    // null.
    const char* ext = res->name ? strrchr(res->name, '.') : nullptr;
    for (const VTResClass* cls : classTable) {
        if (cls->probe((VTResource*)res, ext)) {
            res->resClass = cls;
            break;
        }
    }
    // Returns VTERR_OK even when no class matched, leaving resClass as it was.
    return VTERR_OK;
}

// A picture that does not decode still counts as loaded (the stream reports no error);
// the program notices its missing surface when it looks the picture up.
int demoImageLoad(VTResource* res) {
    res->classData = vtLoadImage(res);
    return res->classData ? VTERR_OK : vtfError(res);
}

void demoImageFree(VTResource* res) {
    vtFreeImage((SDL_Surface*)res->classData);
}

int demoModuleLoad(VTResource* res) {
    // qvxLoadXM stores the module straight into classData through the pointer.
    return qvxLoadXM(res, (QVXModule**)&res->classData);
}

void demoModuleFree(VTResource* res) {
    qvxFreeModule((QVXModule*)res->classData);
}
