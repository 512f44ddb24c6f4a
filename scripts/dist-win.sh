#!/usr/bin/env bash
# Packs the Windows release into build/dist/vimbrel-<version>-win64.zip: vimbrel.exe, the
# data archive zededida.dat, the tools that exist for Windows (qvxrender.exe, vtpack.exe),
# dist/README-windows.txt as README.txt (the file the program's banner names), LICENSE.txt
# and SDL-LICENSE.txt (SDL is linked into the .exe files), all in one folder "vimbrel".
#
# The .exe files come from scripts/build-win.sh (run here without its tests). The data
# archive is made by the Linux build: VT_DATA (default build/release/zededida.dat).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${VT_WIN_BUILD:-$ROOT/build/win}
DATA=${VT_DATA:-$ROOT/build/release/zededida.dat}
VERSION=0.2
OUT=$ROOT/build/dist
ZIP=$OUT/vimbrel-$VERSION-win64.zip

fail() {
  echo "dist-win: $*" >&2
  exit 1
}

[ -f "$DATA" ] || fail "no data archive at $DATA: build it with the Linux release build
  (cmake -S . -B build/release && cmake --build build/release) or set VT_DATA"

if ! command -v zip >/dev/null; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
    --no-install-recommends zip >/dev/null
fi

VT_WIN_BUILD=$BUILD "$ROOT/scripts/build-win.sh" --no-test

stage=$OUT/stage/vimbrel
rm -rf "$OUT/stage" "$ZIP"
mkdir -p "$stage"
cp "$BUILD/vimbrel.exe" "$stage/"
cp "$DATA" "$stage/zededida.dat"
for tool in qvxrender vtpack; do
  exe=$(find "$BUILD" -name "$tool.exe" -not -path '*/CMakeFiles/*' | head -n 1)
  if [ -n "$exe" ]; then cp "$exe" "$stage/"; fi
done
# Windows line ends, so that Notepad shows the lines.
sed -e "s/@SDL_VERSION@/$(cat "$BUILD/sdl-debian-version")/" -e 's/$/\r/' \
  "$ROOT/dist/README-windows.txt" >"$stage/README.txt"
sed -e 's/$/\r/' "$ROOT/LICENSE.txt" >"$stage/LICENSE.txt"
# SDL's copyright file from the source package it was built from (an older cache has none:
# then the installed one of the same package), and the text of the LGPL it points to.
sdl_copyright=$BUILD/sdl-copyright
[ -f "$sdl_copyright" ] || sdl_copyright=/usr/share/doc/libsdl1.2-dev/copyright
[ -f "$sdl_copyright" ] || fail "no copyright file of SDL 1.2 (libsdl1.2-dev)"
lgpl=/usr/share/common-licenses/LGPL-2.1
[ -f "$lgpl" ] || fail "no text of the LGPL 2.1 at $lgpl"
{
  echo "SDL $(cat "$BUILD/sdl-debian-version") is built into the .exe files of this folder."
  echo "Its copyright and licence, as Debian's package libsdl1.2 states them:"
  echo
  cat "$sdl_copyright"
  echo
  echo "The GNU Lesser General Public License, version 2.1:"
  echo
  cat "$lgpl"
} | sed -e 's/$/\r/' >"$stage/SDL-LICENSE.txt"
(cd "$OUT/stage" && zip -q -r -X "$ZIP" vimbrel)
rm -rf "$OUT/stage"
unzip -l "$ZIP"
echo "Windows release: $ZIP"
