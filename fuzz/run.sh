#!/usr/bin/env bash
# Runs every fuzz target of a build for a while: fuzz/run.sh BUILD_DIR [SECONDS] [TARGET...]
# Each target starts from fuzz/corpus/<target>/ and keeps what it finds under
# BUILD_DIR/fuzz-corpus/<target>/. A crash fails the run and leaves its input in BUILD_DIR.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "$1" && pwd)
SECONDS_EACH=${2:-20}
shift $(( $# >= 2 ? 2 : $# ))
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$BUILD"/fuzz_*; do [ -x "$f" ] && targets+=("$(basename "$f")"); done
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets in $BUILD (build the fuzz_all target first)" >&2
  exit 1
fi
for t in "${targets[@]}"; do
  work="$BUILD/fuzz-corpus/$t"
  mkdir -p "$work"
  starts=()
  [ -d "$ROOT/fuzz/corpus/$t" ] && starts+=("$ROOT/fuzz/corpus/$t")
  echo "--- $t: ${SECONDS_EACH} s"
  (cd "$BUILD" && ASAN_OPTIONS=detect_leaks=1 "$BUILD/$t" -max_total_time="$SECONDS_EACH" \
     -print_final_stats=1 -close_fd_mask=3 "$work" "${starts[@]}" 2>&1 | tail -n 12)
done
