#!/usr/bin/env bash
# Cross-builds the Windows programs and unit tests with mingw-w64 and runs the tests under
# wine, headless.
#
#   scripts/build-win.sh            install what is missing, build, check, test
#   scripts/build-win.sh --no-test  stop after the build and the checks of the .exe files
#
# What it does:
#  1. Installs the Debian packages it needs (root or sudo) and a deb-src entry for the
#     mirror the machine already uses.
#  2. Builds SDL 1.2 for x86_64-w64-mingw32 from Debian's own source package, static only,
#     with its default stdio redirection (stdout.txt/stderr.txt, see README). The result is
#     cached in VT_WIN_CACHE (default ~/.cache/vimbrel-win), keyed on the Debian source
#     version, the configure flags and the cross compiler, together with the wine prefix.
#  3. Builds the project into VT_WIN_BUILD (default build/win) with
#     cmake/mingw-w64-x86_64.cmake and checks that every .exe is a console program that
#     imports only Windows' own DLLs.
#  4. Runs the programs themselves: the demo plain and vector to their end with the dummy
#     drivers, and the plain one live, in a real window (windib under Xvfb) unless
#     VT_WIN_XVFB=0, its sound through dsound and wine's PulseAudio driver into a sound server
#     that the Linux test LiveSound.WindowsProgramUnderWine starts, records and compares with
#     the flashes shown; then ctest under wine (through scripts/wine-run) with SDL's dummy
#     drivers.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
WINE_RUN=$ROOT/scripts/wine-run # wine, once more when it fails before the program starts
BUILD=${VT_WIN_BUILD:-$ROOT/build/win}
LINUX_BUILD=${VT_LINUX_BUILD:-$ROOT/build/release}
DATA=${VT_DATA:-$LINUX_BUILD/zededida.dat}
CACHE=${VT_WIN_CACHE:-${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/vimbrel-win}
JOBS=$(nproc 2>/dev/null || echo 2)
HOST=x86_64-w64-mingw32
RUN_TESTS=1
case "${1:-}" in
  --no-test) RUN_TESTS=0 ;;
  --tests-in-display) ;; # internal: the test step again, inside xvfb-run
  "") ;;
  *)
    echo "usage: $0 [--no-test]" >&2
    exit 2
    ;;
esac

PACKAGES=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  mingw-w64-x86-64-dev libz-mingw-w64-dev libstb-dev googletest cmake make dpkg-dev
  wine wine64 xvfb xauth x11-utils pulseaudio pulseaudio-utils
)
# Static only: one self-contained .exe. The stdio redirection is left at SDL's default.
SDL_CONFIGURE_FLAGS=(--enable-static --disable-shared)

VT_SCRIPT=build-win
# shellcheck source=scripts/lib.sh
. "$ROOT/scripts/lib.sh"

# The .dsc that `apt-get source libsdl1.2` would fetch, e.g. libsdl1.2_1.2.15+dfsg2-8.dsc.
sdl_dsc() {
  "${APT[@]}" -qq --print-uris source libsdl1.2 2>/dev/null | awk '$2 ~ /\.dsc$/ { print $2; exit }'
}

build_sdl() {
  local dsc version key tmp
  dsc=$(sdl_dsc)
  if [ -z "$dsc" ]; then
    $SUDO "${APT[@]}" update -qq
    dsc=$(sdl_dsc)
  fi
  [ -n "$dsc" ] || fail "apt-get cannot find the source package libsdl1.2"
  version=${dsc#libsdl1.2_}
  version=${version%.dsc}
  key=$(printf '%s\n' "${SDL_CONFIGURE_FLAGS[*]}" "$($HOST-gcc-posix -dumpfullversion)" \
    "$(dpkg-query -W -f='${Version}' mingw-w64-x86-64-dev)" | sha1sum | cut -c1-10)
  SDL_PREFIX=$CACHE/sdl-$version-$key
  [ -f "$SDL_PREFIX/.complete" ] && return 0

  echo "Building SDL $version for $HOST into $SDL_PREFIX"
  tmp=$CACHE/tmp-sdl-$$
  rm -rf "$tmp" "$SDL_PREFIX"
  mkdir -p "$tmp"
  (cd "$tmp" && "${APT[@]}" source -qq libsdl1.2 >/dev/null 2>&1) ||
    fail "apt-get source libsdl1.2 failed"
  # Debian's patches touch configure.in only; the shipped configure works for mingw-w64.
  (
    cd "$tmp"/libsdl1.2-*/
    ./configure -q --build="$(gcc -dumpmachine)" --host=$HOST --prefix="$SDL_PREFIX" \
      "${SDL_CONFIGURE_FLAGS[@]}" >/dev/null
    make -s -j"$JOBS" >/dev/null 2>"$CACHE/sdl-build-warnings.log"
    make -s install >/dev/null
  ) || fail "SDL build failed (warnings and errors: $CACHE/sdl-build-warnings.log)"
  cp "$tmp"/libsdl1.2-*/debian/copyright "$SDL_PREFIX/debian-copyright"
  rm -rf "$tmp"
  echo "$version" >"$SDL_PREFIX/debian-version"
  touch "$SDL_PREFIX/.complete"
}

build_project() {
  # A build dir configured against another SDL keeps stale paths in its cache.
  if [ -f "$BUILD/CMakeCache.txt" ] && ! grep -qx "SDL_WIN_PREFIX:PATH=$SDL_PREFIX" "$BUILD/CMakeCache.txt"; then
    rm -f "$BUILD/CMakeCache.txt"
  fi
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
    -DSDL_WIN_PREFIX:PATH="$SDL_PREFIX" -DVT_BUILD_DATA=OFF \
    -DVT_DATA_ARCHIVE_FILE:FILEPATH="$DATA" >/dev/null
  cmake --build "$BUILD" -j"$JOBS"
  cp "$SDL_PREFIX/debian-version" "$BUILD/sdl-debian-version"
  # The licence that goes with the SDL built into the programs (scripts/dist-win.sh).
  if [ -f "$SDL_PREFIX/debian-copyright" ]; then
    cp "$SDL_PREFIX/debian-copyright" "$BUILD/sdl-copyright"
  fi
}

# Every .exe must be a console program needing nothing beyond Windows' own DLLs.
check_executables() {
  local system_dlls=" kernel32.dll user32.dll gdi32.dll winmm.dll advapi32.dll msvcrt.dll "
  system_dlls+=" shell32.dll ole32.dll oleaut32.dll ws2_32.dll imm32.dll version.dll "
  local exe hdr dll n=0
  while IFS= read -r exe; do
    hdr=$($HOST-objdump -p "$exe")
    [[ $hdr == *"(Windows CUI)"* ]] || fail "$exe is not a console program"
    while IFS= read -r dll; do
      [[ $system_dlls == *" ${dll,,} "* ]] || fail "$exe needs $dll"
    done < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$hdr")
    n=$((n + 1))
  done < <(find "$BUILD" -name '*.exe' -not -path '*/CMakeFiles/*' | sort)
  [ "$n" -gt 0 ] || fail "no .exe found in $BUILD"
  echo "$n programs are console programs that import only Windows' own DLLs"
}

# The Linux build that makes the data archive and the reference captures, when it is missing.
build_linux_reference() {
  if [ -x "$LINUX_BUILD/vimbrel-capture" ] && [ -x "$LINUX_BUILD/vantel_tests" ] && [ -f "$DATA" ]; then
    return 0
  fi
  cmake -S "$ROOT" -B "$LINUX_BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$LINUX_BUILD" -j"$JOBS" --target vimbrel-capture vimbrel_data vantel_tests
}

# Runs the demo to its end (60 s) with the drivers in $2, its output kept in $3.out/.err.
# The program reads zededida.dat from its working folder: it runs in the build folder.
run_demo() {
  local exe=$1 drivers=$2 out=$3 rc=0
  (cd "$(dirname "$exe")" &&
    env $drivers SDL_STDIO_REDIRECT=0 "$WINE_RUN" "./$(basename "$exe")" -v \
      >"$out.out" 2>"$out.err" </dev/null) || rc=$?
  echo "$rc" >"$out.rc"
  sed -i 's/\r$//' "$out.out" "$out.err" # text mode: CR LF line ends
}

check_demo_run() {
  local name=$1 out=$2 rc
  rc=$(cat "$out.rc")
  if [ "$rc" != 0 ] || ! grep -Eq '^[0-9]+ frames in [0-9]+ ms, fps = ' "$out.err" ||
    ! grep -qx 'Vimbrelassa on kivaa.' "$out.err"; then
    echo "--- $name: status $rc, standard error:" >&2
    cat "$out.err" >&2
    return 1
  fi
  echo "$name: status 0, $(grep -E 'frames in' "$out.err")"
}

# The math library's results that the demo uses must be the same from glibc and from the
# mingw-w64 runtime; raw sin/sinf/pow bits may differ and are only counted.
check_math() {
  local dir=$BUILD/mathprobe flags=(-std=c++17 -O2 -Wall -Wextra -ffp-contract=off) rc=0
  mkdir -p "$dir"
  g++ "${flags[@]}" "$ROOT/tests/platform/mathprobe.cpp" -o "$dir/mathprobe-linux"
  $HOST-g++-posix "${flags[@]}" -static "$ROOT/tests/platform/mathprobe.cpp" -o "$dir/mathprobe.exe"
  "$dir/mathprobe-linux" >"$dir/linux.txt"
  "$WINE_RUN" "$dir/mathprobe.exe" | tr -d '\r' >"$dir/windows.txt"
  if ! diff <(grep '^use ' "$dir/linux.txt") <(grep '^use ' "$dir/windows.txt") >"$dir/use.diff"; then
    echo "math library results used by the demo differ between Linux and Windows: $dir/use.diff" >&2
    rc=1
  fi
  echo "math cross-check: $(grep -c '^use ' "$dir/linux.txt") used values identical" \
    "$([ $rc = 0 ] && echo yes || echo NO);" \
    "raw sin/sinf/pow bits differing: $(diff <(grep '^bits ' "$dir/linux.txt") \
      <(grep '^bits ' "$dir/windows.txt") | grep -c '^<' || true)" \
    "of $(grep -c '^bits ' "$dir/linux.txt")"
  return $rc
}

# Frames at a few demo times, one in each scene, and the soundtrack up to the last of them:
# the Windows capture tools (plain and vector) must write the same bytes as the plain Linux
# one. Frames in between are simulated every 100 ms, the same on both sides.
check_capture() {
  local dir=$BUILD/capture args=(--at 2.5 --at 14.2 --at 27 --at 41.5 --at 55 --step 100) rc=0
  local name f
  rm -rf "$dir" && mkdir -p "$dir/linux" "$dir/plain" "$dir/vec"
  (cd "$LINUX_BUILD" && ./vimbrel-capture "${args[@]}" --wav "$dir/linux/sound.wav" \
    -o "$dir/linux" >/dev/null) || fail "the Linux capture failed"
  for name in plain vec; do
    local exe=vimbrel-capture.exe
    [ $name = vec ] && exe=vimbrel-capture-vec.exe
    if ! (cd "$BUILD" && "$WINE_RUN" "./$exe" "${args[@]}" --wav "capture/$name/sound.wav" \
      -o "capture/$name" </dev/null >/dev/null); then
      echo "$exe failed" >&2
      rc=1
      continue
    fi
    for f in "$dir"/linux/*; do
      if ! cmp -s "$f" "$dir/$name/$(basename "$f")"; then
        echo "$exe: $(basename "$f") differs from the Linux capture" >&2
        rc=1
      fi
    done
  done
  [ $rc = 0 ] && echo "capture: $(ls "$dir/linux" | tr '\n' ' ')identical on Linux and Windows (plain and vector)"
  return $rc
}

# Inside this function wine may use the display that xvfb-run gives it (or none).
run_tests() {
  local logs=$BUILD/program-runs rc=0
  mkdir -p "$logs"
  # Wine's first process keeps the fds it was started with: point them away from the pipe
  # that ctest reads, or every test waits for them.
  wineserver -p </dev/null >/dev/null 2>&1 || true
  wine wineboot -i </dev/null >/dev/null 2>&1 || true

  # The demo to its end: plain and vector with the dummy drivers, and the plain one live
  # through wine's PulseAudio driver into a sound server of the Linux live test's own, which
  # records it and compares the flashes in the program's frame log with the music heard; in a
  # window when there is a display. Beside each other, but before the unit tests, whose load
  # would leave wine's sound running dry.
  run_demo "$BUILD/vimbrel.exe" "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy" "$logs/plain" &
  local pids=($!)
  run_demo "$BUILD/vimbrel-vec.exe" "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy" "$logs/vec" &
  pids+=($!)
  local video="SDL_VIDEODRIVER=dummy" window=""
  [ -n "${DISPLAY:-}" ] && video="-u SDL_VIDEODRIVER"
  (env $video -u SDL_AUDIODRIVER VT_WINE_DEMO="$BUILD/vimbrel.exe" \
    "$LINUX_BUILD/vantel_tests" --gtest_filter=LiveSound.WindowsProgramUnderWine \
    >"$logs/live.err" 2>&1 </dev/null; echo $? >"$logs/live.rc") &
  pids+=($!)
  if [ -n "${DISPLAY:-}" ]; then
    for _ in $(seq 1 120); do
      window=$(xwininfo -root -tree 2>/dev/null | grep '"Solvenmark"' | head -n 1 || true)
      [ -n "$window" ] && break
      sleep 0.5
    done
  fi
  wait "${pids[@]}"
  check_demo_run "vimbrel.exe (dummy drivers)" "$logs/plain" || rc=1
  check_demo_run "vimbrel-vec.exe (dummy drivers)" "$logs/vec" || rc=1
  if check_demo_run "vimbrel.exe (live: dsound through PulseAudio)" "$logs/live"; then
    grep -E '^(Output latency|Sound buffering|the sound ran dry|heard minus|flash minus)' \
      "$logs/live.err" || true
  else
    rc=1
  fi
  if [ -n "${DISPLAY:-}" ]; then
    if [ -n "$window" ]; then
      echo "the window was there:$window"
    else
      echo "vimbrel.exe opened no window titled Solvenmark" >&2
      rc=1
    fi
  fi

  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ctest --test-dir "$BUILD" -j"$JOBS" --timeout 300 \
    --output-on-failure || rc=1
  check_math || rc=1
  check_capture || rc=1
  wineserver -k >/dev/null 2>&1 || true
  return $rc
}

if [ "${1:-}" = "--tests-in-display" ]; then
  run_tests
  exit
fi

mkdir -p "$CACHE"
step "Windows: packages and SDL 1.2 for $HOST"
install_packages
ensure_deb_src
exec 9>"$CACHE/.lock"
flock 9
build_sdl

step "Windows: cross-build"
build_linux_reference
build_project
check_executables
[ "$RUN_TESTS" = 1 ] || exit 0

step "Windows: tests under wine"
export WINEPREFIX=$CACHE/wineprefix WINEDEBUG=-all,err+module WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
if [ "${VT_WIN_XVFB:-1}" = 1 ]; then
  # No sound card here: where a program finds no PulseAudio, wine's ALSA driver plays into
  # a null device.
  mkdir -p "$CACHE/xdg/alsa"
  printf 'pcm.!default {\n  type null\n}\n' >"$CACHE/xdg/alsa/asoundrc"
  export XDG_CONFIG_HOME=$CACHE/xdg
  xvfb-run -a -s "-screen 0 1024x768x24 -noreset" "$0" --tests-in-display
else
  run_tests
fi
