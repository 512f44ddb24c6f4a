// The tools keep a plain console entry rather than SDL's Windows main wrapper, so that
// their output reaches the console instead of stdout.txt and stderr.txt.
#pragma once

#include <SDL.h>
#undef main
