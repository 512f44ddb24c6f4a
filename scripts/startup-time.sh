#!/bin/bash
# Wall time of whole processes from start to the first frame written: the capture tool
# writing the frame at 0 s, for two builds of it side by side (for instance the tree before
# and after a change), interleaved, RUNS times each. Prints the medians of wall and CPU time
# (user + system, all threads) and their ratios.
# Usage: scripts/startup-time.sh OLD_CAPTURE NEW_CAPTURE DATA_FOLDER [RUNS]
set -euo pipefail
if [ $# -lt 3 ]; then
    echo "usage: $0 OLD_CAPTURE NEW_CAPTURE DATA_FOLDER [RUNS]" >&2
    exit 2
fi
old=$(realpath "$1")
new=$(realpath "$2")
data=$3
runs=${4:-7}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy

# One run: wall and CPU (user + system) milliseconds.
runOnce() {
    local TIMEFORMAT='%R %U %S' t
    t=$( { time (cd "$data" && "$1" --at 0 -o "$out" >/dev/null 2>&1); } 2>&1) || {
        echo "$1 failed" >&2
        exit 1
    }
    awk '{printf "%d %d\n", $1 * 1000, ($2 + $3) * 1000}' <<<"$t"
}

median() {
    sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'
}

oldWall=() newWall=() oldCpu=() newCpu=()
for ((i = 0; i < runs; i++)); do
    read -r w c < <(runOnce "$old")
    oldWall+=("$w") oldCpu+=("$c")
    read -r w c < <(runOnce "$new")
    newWall+=("$w") newCpu+=("$c")
done
report() {
    local o n
    o=$(printf '%s\n' "${@:2:$runs}" | median)
    n=$(printf '%s\n' "${@:$((runs + 2))}" | median)
    awk -v what="$1" -v o="$o" -v n="$n" \
        'BEGIN {printf "%s: old median %d ms, new median %d ms, old/new %.2f\n", what, o, n, o / n}'
}
report wall "${oldWall[@]}" "${newWall[@]}"
report cpu "${oldCpu[@]}" "${newCpu[@]}"
