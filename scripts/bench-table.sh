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
NAMES=("${BLITS[@]}")

filter="^($(printf '%s|' "${NAMES[@]}" | sed 's/|$//'))(/(sse2|avx2))?\$"
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

# run PROGRAM FILTER OUT [ARG...]: the benchmarks into $TMP/OUT.csv, under ${pin[@]} if set.
pin=()
run() {
  local prog=$1 match=$2 out=$3
  shift 3
  "${pin[@]}" "$BUILD/$prog" --benchmark_filter="$match" --benchmark_repetitions="$REPS" \
    --benchmark_enable_random_interleaving=true --benchmark_out="$TMP/$out.csv" \
    --benchmark_out_format=csv "$@" >/dev/null 2>"$TMP/$out.err" || {
    cat "$TMP/$out.err" >&2
    exit 1
  }
}
echo "Running the plain build ($REPS repetitions)..." >&2
run vantel_bench "$filter" vantel_bench --benchmark_min_time="$MIN_TIME"
echo "Running the vector build ($REPS repetitions)..." >&2
run vantel_bench_vec "$filter" vantel_bench_vec --benchmark_min_time="$MIN_TIME"

# name -> minimum CPU time in ns over the repetitions; the vector program's best level.
# mins CSV [COLUMN]: the CPU time (column 4) or, with 3, the real time.
mins() {
  awk -F, -v col="${2:-4}" '
    /^name,/ { started = 1; next }
    started && NF > 4 {
      name = $1; gsub(/"/, "", name)
      if (name ~ /_(mean|median|stddev|cv)$/) next
      t = $col; u = $5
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
    row("per-pixel alpha, scaled 740x580 clipped", "Table/ScaledTransparent32to32_740x580", "Pixman/Over32_740x580", "v <= 2x, p <= 8x")
    row("merge, scaled 740x580 clipped", "Table/ScaledMerge32_740x580", "", "v <= 2x, p <= 8x")
    row("down-scaled blend (560x420)", "Table/ScaledTransparent32to32_shrunk_560x420", "", "v <= 2.5x")
    row("unscaled 32-bit copy", "Table/BlitCopy32to32", "Pixman/Copy32_unscaled", "<= pixman")
    row("1:1 per-pixel alpha", "Demo/ScaledTransparent32to32_fullscreen", "", "p <= 8x")
    row("1:1 constant alpha", "Demo/ScaledConstAlpha32_fullscreen", "", "p <= 8x")
    row("1:1 add", "Table/BlitAdd32to32", "", "p <= 8x")
    row("1:1 merge", "Demo/ScaledMerge32_fullscreen", "", "p <= 8x")
  }' "$TMP/all"

# The rows that are not blits, each as its own yardstick asks:
# - scene 1 per frame with one render thread (the process pinned to one CPU, where taskset
#   exists), in ms and as a share of the 20 ms frame; then as the demo draws it, its rows on
#   every core (wall time);
# - the mixer and player against libopenmpt (nearest) on the same modules, rendered in turns in
#   one process (BM_PairedWithLibOpenMPT): the median ratio of their times;
# - start-up to the first frame, wall time, all cores and one.
command -v taskset >/dev/null && pin=(taskset -c 0)
other() {
  run "$1" "$2" "$3"
  mins "$TMP/$3.csv" "${5:-4}" | sed "s/^/$4 /" >>"$TMP/other"
}
: >"$TMP/other"
echo "Running scene 1 and the mixer, pinned to one CPU..." >&2
# Separate runs: a CSV file takes only benchmarks with the same counters.
other vantel_bench '^BM_SceneFrame/scene:0$' pscene plain
other vantel_bench_vec '^BM_SceneFrame/(sse2|avx2)/scene:0$' vscene vec
# The mixer row: the median of each program's paired ratio (to_libopenmpt, the last column).
paired() {
  run "$1" '^BM_PairedWithLibOpenMPT/' "$2"
  awk -F, -v who="$3" '
    /^name,/ { started = 1; next }
    started && NF > 4 {
      name = $1; gsub(/"/, "", name)
      if (name ~ /_(mean|median|stddev|cv)$/) next
      v[name] = v[name] " " $NF
    }
    END {
      for (n in v) {
        k = split(v[n], a, " ")
        for (i = 1; i <= k; i++) for (j = i + 1; j <= k; j++) if (a[j] < a[i]) { x = a[i]; a[i] = a[j]; a[j] = x }
        printf "%s %s %s\n", who, n, a[int((k + 1) / 2)]
      }
    }' "$TMP/$2.csv" >>"$TMP/other"
}
paired vantel_bench pmix plain
paired vantel_bench_vec vmix vec
pin=()
echo "Running scene 1 and start-up, on all cores..." >&2
other vantel_bench '^BM_SceneFrame/scene:0$' pscene_all plain_all 3
other vantel_bench_vec '^BM_SceneFrame/(sse2|avx2)/scene:0$' vscene_all vec_all 3
other vantel_bench '^BM_StartupToFirstFrame/' pstart plain 3
other vantel_bench_vec '^BM_StartupToFirstFrame/' vstart vec 3
awk '
  { t[$1 " " $2] = $3 }
  function ms(key) { return (key in t) ? sprintf("%.2f ms (%.0f%%)", t[key] / 1e6, t[key] / 2e5) : "-" }
  function val(key) { return (key in t) ? sprintf("%.2f", t[key]) : "-" }
  function s(key) { return (key in t) ? sprintf("%.3f s", t[key] / 1e9) : "-" }
  END {
    printf "\n| %-44s | %-16s | %-16s | %-22s |\n", "Work", "plain", "vector", "target"
    printf "|----------------------------------------------|------------------|------------------|------------------------|\n"
    v = ("vec BM_SceneFrame/avx2/scene:0" in t) ? "vec BM_SceneFrame/avx2/scene:0" : "vec BM_SceneFrame/sse2/scene:0"
    printf "| %-44s | %-16s | %-16s | %-22s |\n", "scene 1 per frame, one thread (of 20 ms)", ms("plain BM_SceneFrame/scene:0"), ms(v), "v <= 10%, p <= 70%"
    va = ("vec_all BM_SceneFrame/avx2/scene:0" in t) ? "vec_all BM_SceneFrame/avx2/scene:0" : "vec_all BM_SceneFrame/sse2/scene:0"
    printf "| %-44s | %-16s | %-16s | %-22s |\n", "scene 1 per frame, all cores (wall)", ms("plain_all BM_SceneFrame/scene:0"), ms(va), ""
    for (m = 0; m < 2; m++) {
      printf "| %-44s | %-16s | %-16s | %-22s |\n", "mixer + player / libopenmpt, module " m, val("plain BM_PairedWithLibOpenMPT/" m), val("vec BM_PairedWithLibOpenMPT/" m), "p <= 1.0"
    }
    printf "| %-44s | %-16s | %-16s | %-22s |\n", "start-up to the first frame, all cores (wall)", s("plain BM_StartupToFirstFrame/threads:0/iterations:3/real_time"), s("vec BM_StartupToFirstFrame/threads:0/iterations:3/real_time"), "<= 0.35 s"
    printf "| %-44s | %-16s | %-16s | %-22s |\n", "start-up to the first frame, one thread (wall)", s("plain BM_StartupToFirstFrame/threads:1/iterations:3/real_time"), s("vec BM_StartupToFirstFrame/threads:1/iterations:3/real_time"), ""
  }' "$TMP/other"
