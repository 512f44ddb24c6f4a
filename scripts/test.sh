#!/usr/bin/env bash
# Builds and runs every test: the plain and vector builds (the program's tests also on
# sdl12-compat), the same under AddressSanitizer and UndefinedBehaviorSanitizer, the
# installed engine under an example program (scripts/test-install.sh), the Debian packages
# installed into a throw-away root and run (scripts/test-deb.sh), the sound threads'
# test under ThreadSanitizer, a short run of each fuzz target, the Windows build under wine
# (scripts/build-win.sh; VT_SKIP_WINDOWS=1 leaves it out), and the web build in headless
# Chromium (scripts/test-web.sh; VT_SKIP_WEB=1 leaves it out).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
JOBS=$(nproc 2>/dev/null || echo 2)
FUZZ_SECONDS=${FUZZ_SECONDS:-15}

"$ROOT/scripts/setup.sh"

# Compiled objects are reused between runs and between clones (paths taken relative to the
# checkout); a first run compiles everything.
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache CCACHE_BASEDIR="$ROOT"
fi

step() { printf '\n=== %s\n' "$*"; }

step "Release build (plain and vector)"
cmake -S "$ROOT" -B "$ROOT/build/release" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$ROOT/build/release" -j"$JOBS"
ctest --test-dir "$ROOT/build/release" -j"$JOBS" --output-on-failure

step "Installed engine: the example built through find_package and pkg-config"
"$ROOT/scripts/test-install.sh" "$ROOT/build/release"

step "Debian packages: made by cpack, checked by lintian, installed into a throw-away root and run"
"$ROOT/scripts/test-deb.sh"

step "Sanitizer build (ASan + UBSan)"
# -O1 with line tables: half the compile time of -O2 -g, with usable reports.
cmake -S "$ROOT" -B "$ROOT/build/asan" -DCMAKE_BUILD_TYPE=None "-DCMAKE_CXX_FLAGS=-O1 -g1" \
  "-DCMAKE_C_FLAGS=-O1 -g1" -DVT_SANITIZE=ON -DVT_BUILD_BENCH=OFF >/dev/null
cmake --build "$ROOT/build/asan" -j"$JOBS"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS="suppressions=$ROOT/build/asan/lsan.supp:print_suppressions=0" \
  ctest --test-dir "$ROOT/build/asan" -j"$JOBS" --output-on-failure

step "ThreadSanitizer: the sound library's threads, the preload's and the height-field rows' workers"
# Only the libraries and one test program: a minute or two of building, seconds of running.
cmake -S "$ROOT" -B "$ROOT/build/tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVT_SANITIZE=thread \
  -DVT_BUILD_BENCH=OFF -DVT_BUILD_DATA=OFF >/dev/null
cmake --build "$ROOT/build/tsan" -j"$JOBS" --target vantel_thread_tests
TSAN_OPTIONS=halt_on_error=1 "$ROOT/build/tsan/vantel_thread_tests"

step "Fuzz targets (${FUZZ_SECONDS} s each)"
cmake -S "$ROOT" -B "$ROOT/build/fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVT_SANITIZE=ON -DVT_FUZZ=ON \
  -DVT_BUILD_TESTS=OFF -DVT_BUILD_BENCH=OFF -DVT_BUILD_DATA=OFF >/dev/null
cmake --build "$ROOT/build/fuzz" -j"$JOBS" --target fuzz_all
"$ROOT/fuzz/run.sh" "$ROOT/build/fuzz" "$FUZZ_SECONDS"

if [ "${VT_SKIP_WEB:-0}" != 1 ]; then
  step "Web build (WebAssembly), tested in headless Chromium"
  # emcc is not a compiler ccache knows.
  env -u CMAKE_C_COMPILER_LAUNCHER -u CMAKE_CXX_COMPILER_LAUNCHER "$ROOT/scripts/test-web.sh"
fi

if [ "${VT_SKIP_WINDOWS:-0}" != 1 ]; then
  step "Windows build (mingw-w64), tests under wine"
  "$ROOT/scripts/build-win.sh"
fi

step "All tests passed"
