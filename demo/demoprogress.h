// The loading screen: a white-framed bar in the middle of the display, filled with grey
// as the resource manager preloads resource after resource.
#ifndef VIMBREL_DEMOPROGRESS_H
#define VIMBREL_DEMOPROGRESS_H

int demoDrawProgress(int loaded, int total);
int demoPreloadResources(void);

#endif
