// The demo's resource classes: pictures (".jpg", ".png") become SDL surfaces, modules
// (".xm", ".qmod") QVXModule records. The class is chosen once from the name's extension.
#ifndef VIMBREL_DEMOCLASS_H
#define VIMBREL_DEMOCLASS_H

#include "vantel/vtstream.h"

extern const VTResClass demoImageClass;
extern const VTResClass demoModuleClass;

// The classifier given to the resource manager: sets the resource's class, or none.
int demoClassifyResource(VTResource* res);

int demoImageLoad(VTResource* res);
void demoImageFree(VTResource* res);
int demoModuleLoad(VTResource* res);
void demoModuleFree(VTResource* res);

#endif
