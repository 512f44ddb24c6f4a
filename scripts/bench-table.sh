#!/usr/bin/env bash
# Prints the speed table: each row's time as a ratio to a memcpy of the 640x480x4 screen
# measured in the same run, for the plain build (vantel_bench) and the vector build
# (vantel_bench_vec, at its best level), with pixman beside the rows it has an operation for.
# Builds nothing: give a release build folder in which vantel_bench and vantel_bench_vec are
# built (default build/release). CPU time, the minimum over the repetitions, benchmarks run in
# random interleaved order; the machine's load moves the absolute times, hardly the ratios.
#
#   scripts/bench-table.sh [build-folder]
#   VT_BENCH_REPS (5): repetitions; VT_BENCH_MIN_TIME (0.1): seconds per repetition.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build/release}
REPS=${VT_BENCH_REPS:-5}
MIN_TIME=${VT_BENCH_MIN_TIME:-0.1}

for p in vantel_bench vantel_bench_vec; do
  [ -x "$BUILD/$p" ] || {
    echo "bench-table.sh: $BUILD/$p is not built (cmake --build $BUILD --target $p)" >&2
    exit 1
  }
done

# The benchmarks of the rows (names without the level suffix of the vector program).
BLITS=(
  Memcpy/screen32/4
  Table/ScaledTransparent32to32_740x580
  Table/ScaledMerge32_740x580
  Table/ScaledTransparent32to32_shrunk_560x420
  Table/BlitCopy32to32
  Demo/ScaledTransparent32to32_fullscreen
  Demo/ScaledConstAlpha32_fullscreen
  Table/BlitAdd32to32
  Demo/ScaledMerge32_fullscreen
  Pixman/Copy32_unscaled
  Pixman/Over32_740x580
)
# ---- HEIGHT-MARCH ROWS: add the scene-1 benchmark names here (see bench/README.md).
# ---- MIXER ROWS: add the mixer and libopenmpt benchmark names here.
# ---- START-UP ROWS: add the start-up benchmark names here.
NAMES=("${BLITS[@]}")

filter="^($(printf '%s|' "${NAMES[@]}" | sed 's/|$//'))(/(sse2|avx2))?\$"
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

run() {
  "$BUILD/$1" --benchmark_filter="$filter" --benchmark_repetitions="$REPS" \
    --benchmark_min_time="$MIN_TIME" \
    --benchmark_enable_random_interleaving=true --benchmark_out="$TMP/$1.csv" \
    --benchmark_out_format=csv >/dev/null 2>"$TMP/$1.err" || {
    cat "$TMP/$1.err" >&2
    exit 1
  }
}
echo "Running the plain build ($REPS repetitions)..." >&2
run vantel_bench
echo "Running the vector build ($REPS repetitions)..." >&2
run vantel_bench_vec

# name -> minimum CPU time in ns over the repetitions; the vector program's best level.
mins() {
  awk -F, '
    /^name,/ { started = 1; next }
    started && NF > 4 {
      name = $1; gsub(/"/, "", name)
      if (name ~ /_(mean|median|stddev|cv)$/) next
      t = $4; u = $5
      if (u == "us") t *= 1e3; else if (u == "ms") t *= 1e6; else if (u == "s") t *= 1e9
      if (!(name in m) || t < m[name]) m[name] = t
    }
    END { for (n in m) printf "%s %.1f\n", n, m[n] }' "$1"
}
mins "$TMP/vantel_bench.csv" | sed 's/^/plain /' >"$TMP/all"
mins "$TMP/vantel_bench_vec.csv" | sed 's/^/vec /' >>"$TMP/all"

awk '
  { t[$1 " " $2] = $3 }
  function best(n) { return ("vec " n "/avx2") in t ? "vec " n "/avx2" : "vec " n "/sse2" }
  function ratio(key, base) {
    return (key in t) && (base in t) ? sprintf("%.2fx", t[key] / t[base]) : "-"
  }
  # One table row: plain, vector (best level), pixman (in the vector run) for a benchmark.
  function row(label, n, px, target) {
    printf "| %-44s | %8s | %8s | %8s | %-22s |\n", label, ratio("plain " n, "plain Memcpy/screen32/4"),
      ratio(best(n), "vec Memcpy/screen32/4"), px == "" ? "" : ratio("vec " px, "vec Memcpy/screen32/4"),
      target
  }
  # memcpy and pixman are measured once per program, by their bare names.
  END {
    printf "Time as a ratio to a memcpy of the 640x480x4 screen in the same run (CPU time, minimum of the repetitions).\n\n"
    printf "| %-44s | %8s | %8s | %8s | %-22s |\n", "Work", "plain", "vector", "pixman", "target"
    printf "|%s|%s|%s|%s|%s|\n", "----------------------------------------------", "----------", "----------", "----------", "------------------------"
    printf "| %-44s | %8s | %8s | %8s | %-22s |\n", "scene 1 (shadow march) per frame", "(lead)", "(lead)", "", "v <= 2 ms, p <= 14 ms"
    row("per-pixel alpha, scaled 740x580 clipped", "Table/ScaledTransparent32to32_740x580", "Pixman/Over32_740x580", "v <= 2x, p <= 8x")
    row("merge, scaled 740x580 clipped", "Table/ScaledMerge32_740x580", "", "v <= 2x, p <= 8x")
    row("down-scaled blend (560x420)", "Table/ScaledTransparent32to32_shrunk_560x420", "", "v <= 2.5x")
    row("unscaled 32-bit copy", "Table/BlitCopy32to32", "Pixman/Copy32_unscaled", "<= pixman")
    row("1:1 per-pixel alpha", "Demo/ScaledTransparent32to32_fullscreen", "", "p <= 8x")
    row("1:1 constant alpha", "Demo/ScaledConstAlpha32_fullscreen", "", "p <= 8x")
    row("1:1 add", "Table/BlitAdd32to32", "", "p <= 8x")
    row("1:1 merge", "Demo/ScaledMerge32_fullscreen", "", "p <= 8x")
    printf "| %-44s | %8s | %8s | %8s | %-22s |\n", "mixer + player vs libopenmpt (time ratio)", "(lead)", "(lead)", "", "p <= 1.0"
    printf "| %-44s | %8s | %8s | %8s | %-22s |\n", "start-up to the first frame", "(lead)", "(lead)", "", "<= 0.35 s wall"
  }' "$TMP/all"
