#include <SDL.h> // on Windows it renames main for SDL's own entry wrapper

#include "demo/demomain.h"

// SDL's wrapper calls it with the argc/argv form, so this must keep it.
int main(int argc, char* argv[]) {
    return demoMain(argc, argv);
}
