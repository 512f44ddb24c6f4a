#!/usr/bin/env bash
# The bash completion the build writes, against the programs themselves: "--" completes to
# exactly the long options each program's --help lists, "-" offers each short one too,
# vtpack's first word completes its commands, a value that is a file completes file names
# (also after "--name="), and a value that is a number completes nothing.
#   tests/dist/completion.sh COMPLETION_DIR PROGRAM_DIR
COMP=$1
BIN=$2
failed=0
fail() {
  echo "completion: $*" >&2
  failed=1
}
# Runs the completion of the words given, the last one being completed.
complete_words() {
  local fn=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  "$fn" 2>/dev/null
  printf '%s\n' "${COMPREPLY[@]}" | sort
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
touch "$work/take.wav" "$work/take.xm"
cd "$work" || exit 1

n=0
for file in "$COMP"/*; do
  name=$(basename "$file")
  # shellcheck disable=SC1090 # each generated file in turn
  source "$file"
  fn=$(complete -p "$name" 2>/dev/null | sed -n 's/.*-F \([^ ]*\) .*/\1/p')
  [ -n "$fn" ] || {
    fail "$name: no completion function registered"
    continue
  }
  help=$("$BIN/$name" --help) || fail "$name --help failed"
  want_long=$(grep -oE '^ {2}(-.,| {3}) {2}--[A-Za-z0-9_-]+' <<<"$help" | grep -oE -- '--[A-Za-z0-9_-]+' | sort)
  want_short=$(grep -oE '^ {2}-.,' <<<"$help" | cut -c3-4 | sort)
  [ -n "$want_long" ] || fail "$name: no options read from --help"
  got_long=$(complete_words "$fn" "$name" --)
  [ "$got_long" = "$want_long" ] || fail "$name: '--' completes to [$got_long], --help lists [$want_long]"
  got_dash=$(complete_words "$fn" "$name" -)
  for s in $want_short; do
    grep -qxF -- "$s" <<<"$got_dash" || fail "$name: '-' does not offer $s"
  done
  n=$((n + 1))
done
[ "$n" -ge 8 ] || fail "only $n completion files"

check() {
  local what=$1 want=$2
  shift 2
  local got
  got=$(complete_words "$@")
  [ "$got" = "$want" ] || fail "$what: got [$got], want [$want]"
}
check "vtpack's commands" "$(printf 'create\nextract\nlist\nverify')" _vt_complete_vtpack vtpack ""
check "vtpack's commands by prefix" "extract" _vt_complete_vtpack vtpack ex
check "vtpack's files after a command" "take.xm" _vt_complete_vtpack vtpack create out.dat take.x
check "a file value" "take.wav" _vt_complete_vimbrel_capture vimbrel-capture --wav take.w
check "a file value after =" "take.wav" _vt_complete_vimbrel_capture vimbrel-capture --wav = take.w
check "a folder value, short form" "take.wav" _vt_complete_qvxrender qvxrender -o take.w
check "the vector build's files" "take.xm" _vt_complete_qvxrender_vec qvxrender-vec take.x
check "a number value" "" _vt_complete_qvxrender qvxrender --rate ""
check "a time value" "" _vt_complete_vimbrel_capture vimbrel-capture --at ""
check "the program takes no files" "" _vt_complete_vimbrel vimbrel take
exit $failed
