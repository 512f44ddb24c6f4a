// The loading screen: a white-framed bar in the middle of the display, filled with grey
// as the resource manager preloads resource after resource.
#ifndef VIMBREL_DEMOPROGRESS_H
#define VIMBREL_DEMOPROGRESS_H

// What demoPreloadResources returns when a quit was asked for between two entries.
enum { DEMO_PRELOAD_QUIT = -1 };

int demoDrawProgress(int loaded, int total);
// 0 when every resource is loaded, DEMO_PRELOAD_QUIT, or the manager's error code.
int demoPreloadResources(void);

// Called before each preload step when set; tests use it to inject events.
extern void (*demoLoadHook)(int loaded, int total);

#endif
