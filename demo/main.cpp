#include "demo/demo.h"

// SDL's own main wrapper takes over on Windows, so this must keep the argc/argv form.
int main(int argc, char* argv[]) {
    return demoMain(argc, argv);
}
