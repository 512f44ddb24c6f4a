// Start-up and release of the resources, the sound and the demo's data. Nothing is
// started yet: the program opens its window and draws the placeholder frame.
#include "demo/demo.h"

int demoStartResources(void) {
    return 0;
}
int demoStartSound(void) {
    return 0;
}
int demoStartData(void) {
    return 0;
}
void demoReleaseAll(void) {}
