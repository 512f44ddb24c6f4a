#!/usr/bin/env bash
# The engine as another program sees it. Installs a build (cmake --install) into a fresh
# folder; checks that the libraries hold the engine's own objects only (no demo symbol, no
# generated data) and that the runtime libraries hold no writer; builds examples/packplay
# and examples/xmroundtrip from a copy outside the source tree against the installed files,
# once through find_package(vantel) and once through pkg-config; runs each packplay headless
# for a second on the demo's data archive and each xmroundtrip.
#   scripts/test-install.sh [BUILD_DIR]     (build/release by default)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build/release}" && pwd)
JOBS=$(nproc 2>/dev/null || echo 2)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

fail() {
  echo "test-install: $*" >&2
  exit 1
}

PREFIX=$WORK/prefix
cmake --install "$BUILD" --prefix "$PREFIX" --component dev >/dev/null
LIBDIR=$(dirname "$(find "$PREFIX" -name libvantel.a -print -quit)")
[ -f "$LIBDIR/libvantel.a" ] || fail "no libvantel.a installed"
for h in "$ROOT"/vantel/*.h; do
  case $h in *_int.h | *_impl.h) continue ;; esac
  [ -f "$PREFIX/include/vantel/$(basename "$h")" ] || fail "header $(basename "$h") not installed"
done

# Every member is the object of one of the engine's sources; no strong symbol is one the
# demo defines, and none is named after it.
members=$(cd "$ROOT/vantel" && for f in *.cpp; do echo "$f.o"; done)
strong() { nm -g --defined-only "$1" | awk 'NF == 3 && $2 ~ /^[TDBR]$/ { print $3 }' | sort -u; }
demo_symbols=$(strong "$BUILD/demo/libvimbrel_demo.a")
grep -q 'demoMain' <<<"$demo_symbols" || fail "no demo symbols read"
write_symbols=$(strong "$LIBDIR/libvantel_write.a")
grep -q 'qvxSaveXM' <<<"$write_symbols" || fail "no writer symbols read"
for lib in vantel vantel_vec vantel_write vantel_write_vec; do
  archive=$LIBDIR/lib$lib.a
  [ -f "$archive" ] || fail "$archive not installed"
  for m in $(ar t "$archive"); do
    grep -qxF "$m" <<<"$members" || fail "$lib holds $m, which is no engine source"
  done
  symbols=$(strong "$archive")
  case $lib in
    *write*) grep -q 'qvxSaveXM' <<<"$symbols" || fail "$lib: no writer symbols read" ;;
    *)
      grep -q 'vtResInit' <<<"$symbols" || fail "$lib: no engine symbols read"
      # The demo runs the runtime library: the writers stay in vantel_write.
      shared=$(comm -12 <(echo "$symbols") <(echo "$write_symbols"))
      [ -z "$shared" ] || fail "$lib defines writer symbols: $shared"
      ;;
  esac
  shared=$(comm -12 <(echo "$symbols") <(echo "$demo_symbols"))
  [ -z "$shared" ] || fail "$lib defines demo symbols: $shared"
  if nm -C --defined-only "$archive" | grep -i demo; then fail "$lib has demo names"; fi
done

# The example from a copy of its folder, so that nothing resolves into the source tree.
cp -r "$ROOT/examples" "$WORK/src"
cmake -S "$WORK/src" -B "$WORK/cmake" -DCMAKE_BUILD_TYPE=Release \
  "-DCMAKE_PREFIX_PATH=$PREFIX" "-DCMAKE_CXX_FLAGS=-Wall -Wextra -Werror" >/dev/null
cmake --build "$WORK/cmake" -j"$JOBS" >/dev/null
mkdir "$WORK/pc"
for pc in vantel vantel-vec; do
  # shellcheck disable=SC2046 # pkg-config's words are meant to split
  g++ -std=c++17 -O2 -Wall -Wextra -Werror "$WORK/src/packplay.cpp" -o "$WORK/pc/packplay-$pc" \
    $(PKG_CONFIG_PATH="$LIBDIR/pkgconfig" pkg-config --cflags --libs "$pc")
done
for pc in vantel-write vantel-write-vec; do
  # shellcheck disable=SC2046 # pkg-config's words are meant to split
  g++ -std=c++17 -O2 -Wall -Wextra -Werror "$WORK/src/xmroundtrip.cpp" \
    -o "$WORK/pc/xmroundtrip-$pc" $(PKG_CONFIG_PATH="$LIBDIR/pkgconfig" pkg-config --cflags --libs "$pc")
done

for exe in "$WORK/cmake/packplay" "$WORK/cmake/packplay-vec" "$WORK/pc/packplay-vantel" \
  "$WORK/pc/packplay-vantel-vec"; do
  out=$(SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    "$exe" "$BUILD/zededida.dat" vimbrel.xm feidi.png 1) || fail "$exe failed: $out"
  grep -Eq '^vimbrel\.xm: [1-9][0-9]* channels, [1-9][0-9]* orders; feidi\.png: 640x480, 32 bits, blit done$' \
    <<<"$out" || fail "$exe: $out"
  grep -Eq '^mixed [1-9][0-9]* frames' <<<"$out" || fail "$exe: $out"
done
for exe in "$WORK/cmake/xmroundtrip" "$WORK/cmake/xmroundtrip-vec" \
  "$WORK/pc/xmroundtrip-vantel-write" "$WORK/pc/xmroundtrip-vantel-write-vec"; do
  out=$("$exe") || fail "$exe failed: $out"
  grep -Eq '^saved [1-9][0-9]* bytes; loaded back: 2 channels, 1 orders, 1 samples$' <<<"$out" ||
    fail "$exe: $out"
done
echo "Installed engine: libraries, headers, CMake package and pkg-config files work"
