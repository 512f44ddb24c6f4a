#!/usr/bin/env bash
# Packs the Windows release into build/dist/vimbrel-<version>-win64.zip: vimbrel.exe, the
# data archive zededida.dat, the tools that exist for Windows (qvxrender.exe, vtpack.exe)
# and README-windows.txt, all in one folder "vimbrel".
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
  "$ROOT/dist/README-windows.txt" >"$stage/README-windows.txt"
(cd "$OUT/stage" && zip -q -r -X "$ZIP" vimbrel)
rm -rf "$OUT/stage"
unzip -l "$ZIP"
echo "Windows release: $ZIP"
