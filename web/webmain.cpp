// The web demo's entry, and what it tells its page besides the picture. The program is
// the same demoMain; the page learns the exit status here, since the browser's runtime
// stays alive after main returns (the sound keeps calling in).
#include <emscripten.h>

#include "demo/demomain.h"
#include "demo/demostate.h"

EM_JS(void, webFinished, (int status), {
    if (Module['onDemoEnd']) Module['onDemoEnd'](status);
});

// Demo time of the frame being drawn, in ms.
extern "C" EMSCRIPTEN_KEEPALIVE int vtwebDemoMs(void) {
    return vtDemoTicks();
}

int main(int argc, char* argv[]) {
    int status = demoMain(argc, argv);
    webFinished(status);
    return status;
}
