// The web capture entry's start: the tool's own main (renamed by the build), whose exit
// status the page learns here. Under Asyncify the runtime's exit status is what main
// returned when it first slept, which is 0 whatever the tool's result.
#include <emscripten.h>

int vtwebToolMain(int argc, char* argv[]);

EM_JS(void, webToolFinished, (int status), {
    if (Module['onToolEnd']) Module['onToolEnd'](status);
});

int main(int argc, char* argv[]) {
    int status = vtwebToolMain(argc, argv);
    webToolFinished(status);
    return status;
}
