#!/usr/bin/env bash
# The Debian packages as a user gets them. Builds the programs for /usr in build/deb
# (VT_DEB_BUILD), makes the packages with cpack (vimbrel and libvantel-dev), checks them with
# lintian (no errors), installs them with dpkg into a throw-away root: /usr, /var and /etc
# seen through overlays in a mount namespace of their own, so the machine's own files and
# package database stay as they were. There, from a folder that holds no data, it runs the
# installed vimbrel headless to the end of the demo (status 0, the data found in the
# installed folder), vimbrel-capture --at 7.3, and man -l on every installed page.
#   scripts/test-deb.sh            (the install step runs as root, through sudo if need be)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${VT_DEB_BUILD:-$ROOT/build/deb}
JOBS=$(nproc 2>/dev/null || echo 2)

fail() {
  echo "test-deb: $*" >&2
  exit 1
}
if [ "${1:-}" != --inside ]; then
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DVT_BUILD_TESTS=OFF -DVT_BUILD_BENCH=OFF >/dev/null
  cmake --build "$BUILD" -j"$JOBS" >/dev/null
  rm -rf "$BUILD/packages"
  (cd "$BUILD" && cpack -G DEB >/dev/null)
  mapfile -t debs < <(find "$BUILD/packages" -maxdepth 1 -name '*.deb' | sort)
  [ ${#debs[@]} -eq 2 ] || fail "expected two packages, found: ${debs[*]}"
  for deb in "${debs[@]}"; do
    echo "$(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"
  done
  dpkg-deb -f "$BUILD"/packages/vimbrel_*.deb Depends | grep -q 'libsdl1.2debian' ||
    fail "the program's package does not depend on SDL"
  # Errors fail the step; warnings are shown.
  lintian --tag-display-limit 0 "${debs[@]}" | tee "$BUILD/packages/lintian.txt" || true
  if grep -q '^E: ' "$BUILD/packages/lintian.txt"; then fail "lintian found errors"; fi
  WORK=$(mktemp -d)
  trap 'rm -rf "$WORK"' EXIT
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO unshare --mount --propagation private "$0" --inside "$WORK" "${debs[@]}"
  echo "Debian packages: built, clean for lintian, installed and run"
  exit 0
fi

# In the mount namespace: the throw-away root.
shift
WORK=$1
shift
for dir in usr var etc; do
  mkdir -p "$WORK/$dir/upper" "$WORK/$dir/work"
  mount -t overlay overlay -o "lowerdir=/$dir,upperdir=$WORK/$dir/upper,workdir=$WORK/$dir/work" "/$dir"
done
# Slimmed container images tell dpkg to leave man pages out; the pages are under test here.
DEBIAN_FRONTEND=noninteractive dpkg --log=/dev/null --path-include='/usr/share/man/*' -i "$@" >/dev/null
for f in /usr/bin/vimbrel /usr/bin/vimbrel-capture /usr/share/vimbrel/zededida.dat \
  /usr/share/applications/org.vimbrel.vimbrel.desktop /usr/share/metainfo/org.vimbrel.vimbrel.metainfo.xml \
  /usr/share/icons/hicolor/scalable/apps/vimbrel.svg /usr/share/icons/hicolor/48x48/apps/vimbrel.png \
  /usr/share/bash-completion/completions/vimbrel /usr/include/vantel/vantel.h; do
  [ -e "$f" ] || fail "$f not installed"
done
pkg-config --exists vantel || fail "pkg-config does not find the installed vantel"

run=$WORK/run
mkdir -p "$run/shots"
cd "$run"
out=$(SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 300 vimbrel -v 2>&1) ||
  fail "vimbrel ended with status $?: $out"
grep -qx 'Data archive: /usr/share/vimbrel/zededida.dat' <<<"$out" || fail "vimbrel used other data: $out"
grep -Eq '^[0-9]+ frames in [0-9]+ ms' <<<"$out" || fail "vimbrel did not reach the end of the demo: $out"
vimbrel-capture --at 7.3 -o shots || fail "vimbrel-capture failed"
[ -s shots/frame-0007300.png ] || fail "vimbrel-capture wrote no frame"
pages=$(dpkg -L vimbrel | grep '^/usr/share/man/man[0-9]/.*\.gz$')
[ "$(wc -l <<<"$pages")" -ge 8 ] || fail "too few man pages: $pages"
for page in $pages; do
  shown=$(man -l "$page" 2>&1 >/dev/null) || fail "man -l $page failed: $shown"
  [ -z "$shown" ] || fail "man -l $page: $shown"
done
dpkg -r vimbrel libvantel-dev >/dev/null
[ ! -e /usr/bin/vimbrel ] || fail "vimbrel left after removing the package"
