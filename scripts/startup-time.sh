#!/bin/bash
# Wall time of whole processes from start to the first frame written: the capture tool
# writing the frame at 0 s, for two builds of it side by side (for instance the tree before
# and after a change), interleaved, RUNS times each. Prints each one's median and the ratio.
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

# Milliseconds one run takes.
runOnce() {
    local t0 t1
    t0=$(date +%s%N)
    (cd "$data" && "$1" --at 0 -o "$out" >/dev/null 2>&1) || {
        echo "$1 failed" >&2
        exit 1
    }
    t1=$(date +%s%N)
    echo $(((t1 - t0) / 1000000))
}

median() {
    sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'
}

oldTimes=() newTimes=()
for ((i = 0; i < runs; i++)); do
    oldTimes+=("$(runOnce "$old")")
    newTimes+=("$(runOnce "$new")")
done
oldMs=$(printf '%s\n' "${oldTimes[@]}" | median)
newMs=$(printf '%s\n' "${newTimes[@]}" | median)
echo "old: median ${oldMs} ms of ${oldTimes[*]}"
echo "new: median ${newMs} ms of ${newTimes[*]}"
awk -v o="$oldMs" -v n="$newMs" 'BEGIN {printf "old/new: %.2f\n", o / n}'
