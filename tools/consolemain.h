// The tools keep a plain console entry rather than SDL's Windows main wrapper, so that
// their output reaches the console instead of stdout.txt and stderr.txt.
#pragma once

#include <SDL.h>
// The web build has no such wrapper; it renames main itself (web/webtool.cpp).
#ifndef __EMSCRIPTEN__
#undef main
#endif
