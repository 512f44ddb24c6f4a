#!/usr/bin/env bash
# Sets everything up, builds the demo, its data and the tools, and runs the demo. Arguments
# go to the program (-f full screen, -v verbose, -? help). Without a display it runs under
# xvfb-run, and without a sound device on SDL's dummy audio driver. VT_ASAN=1 runs the
# sanitizer build (build/asan) instead, with libX11's own leaks suppressed.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
JOBS=$(nproc 2>/dev/null || echo 2)

"$ROOT/scripts/setup.sh"
if [ "${VT_ASAN:-0}" = 1 ]; then
  BUILD="$ROOT/build/asan"
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=None "-DCMAKE_CXX_FLAGS=-O1 -g1" \
    "-DCMAKE_C_FLAGS=-O1 -g1" -DVT_SANITIZE=ON -DVT_BUILD_BENCH=OFF >/dev/null
  export LSAN_OPTIONS="suppressions=$BUILD/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
else
  BUILD="$ROOT/build/release"
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
# Every program the README names: the demo in both builds, its data and the tools.
cmake --build "$BUILD" -j"$JOBS" --target vimbrel vimbrel-vec vimbrel_data vimbrel-capture \
  vimbrel-capture-vec vtpack qvxinfo qvxrender qvxrender-vec mkdata

if [ -z "${SDL_AUDIODRIVER:-}" ]; then
  if ! ls /dev/snd/pcmC* >/dev/null 2>&1 && [ ! -S "${XDG_RUNTIME_DIR:-/nonexistent}/pulse/native" ]; then
    export SDL_AUDIODRIVER=dummy
  fi
fi

cd "$BUILD"
if [ -z "${DISPLAY:-}" ] && [ -z "${SDL_VIDEODRIVER:-}" ]; then
  # -noreset: SDL connects twice in a row, and a server resetting after the first
  # connection closes may refuse the second.
  exec xvfb-run -a -s "-screen 0 800x600x24 -noreset" ./vimbrel "$@"
fi
exec ./vimbrel "$@"
