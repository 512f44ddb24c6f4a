#!/usr/bin/env bash
# Writes the golden tables under tests/golden from a built tree (default build/release):
#   corpus-wav.tsv  every module of the XM corpus that qvxrender plays, at the demo's master
#                   gain 55: frames and the SHA-256 of the WAV file;
#   capture.tsv     the SHA-256 of vimbrel-capture's PNG frame at one time of each scene
#                   (captured with the arguments of DemoRun.CapturesAreTheSameInBothBuilds)
#                   and of its 60 s soundtrack (--wav).
# The tests only read these tables. Run this after a change that is meant to alter the
# output, review `git diff tests/golden`, and say in the commit message why it changed.
#
#   scripts/golden.sh [BUILD_DIR]     (VT_XM_CORPUS names another corpus folder)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build/release}" && pwd)
CORPUS=${VT_XM_CORPUS:-$ROOT/../shared/xm-corpus}
OUT="$ROOT/tests/golden"
for f in qvxrender vimbrel-capture zededida.dat; do
  [ -e "$BUILD/$f" ] || { echo "golden.sh: $BUILD/$f is missing; build first" >&2; exit 1; }
done
[ -d "$CORPUS" ] || { echo "golden.sh: no XM corpus at $CORPUS" >&2; exit 1; }
mkdir -p "$OUT"
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

hash() { sha256sum "$1" | cut -d' ' -f1; }

{
  echo "# module frames sha256-of-wav    (qvxrender -q -m 55 -o FILE.wav MODULE; scripts/golden.sh)"
  for d in libxmp-songs libxmp-tests malformed milkytracker openmpt-tests openmpt; do
    for f in "$CORPUS/$d"/*.xm; do
      [ -e "$f" ] || continue
      # A module the loader refuses has no row.
      if "$BUILD/qvxrender" -q -m 55 -o "$TMP/c.wav" "$f" >/dev/null 2>&1; then
        size=$(stat -c %s "$TMP/c.wav")
        echo "$d/$(basename "$f") $(((size - 44) / 4)) $(hash "$TMP/c.wav")"
      fi
    done
  done
} >"$TMP/corpus-wav.tsv"

mkdir "$TMP/frames"
(cd "$BUILD" && ./vimbrel-capture --at 2 --at 4.999 --at 5 --at 7 --at 15 --at 25 --at 35 \
  --at 50 --step 40 -o "$TMP/frames" >/dev/null)
(cd "$BUILD" && ./vimbrel-capture --wav "$TMP/soundtrack.wav" >/dev/null)
{
  echo "# file sha256    (vimbrel-capture frames at 2, 7, 15, 35 and 50 s, one per scene,"
  echo "# and its --wav soundtrack; scripts/golden.sh)"
  for t in 0002000 0007000 0015000 0035000 0050000; do
    echo "frame-$t.png $(hash "$TMP/frames/frame-$t.png")"
  done
  echo "soundtrack.wav $(hash "$TMP/soundtrack.wav")"
} >"$TMP/capture.tsv"

# Replace the tables only once both are complete.
for t in corpus-wav.tsv capture.tsv; do
  cp "$TMP/$t" "$OUT/$t.new"
  mv "$OUT/$t.new" "$OUT/$t"
done
echo "Wrote $OUT/corpus-wav.tsv ($(grep -vc '^#' "$OUT/corpus-wav.tsv") modules) and $OUT/capture.tsv"
