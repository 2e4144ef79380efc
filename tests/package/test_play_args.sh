#!/bin/bash
# ./play's command line for the game, which runs from assets/: a replay named
# relative to where the player stands still names that file; the rest goes as
# given. Then the game itself, started as ./play starts it, finds such a file.
#
#   tests/package/test_play_args.sh <the game>
set -euo pipefail
game=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
. "$(dirname "$0")/../../tools/play_args.sh"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Each case: the arguments given, then "gives", then the arguments wanted.
check() {
    local given=() wanted=()
    while [ "$1" != "gives" ]; do given+=("$1"); shift; done
    shift
    wanted=("$@")
    play_args_from /home/p/races "${given[@]}"
    [ "${#play_args[@]}" -eq "${#wanted[@]}" ] || fail "${given[*]}: ${#play_args[@]} arguments, not ${#wanted[@]}: ${play_args[*]}"
    local i
    for i in "${!wanted[@]}"; do
        [ "${play_args[$i]}" = "${wanted[$i]}" ] || fail "${given[*]}: argument $i is '${play_args[$i]}', not '${wanted[$i]}'"
    done
}
check --replay a.kdr gives --replay /home/p/races/a.kdr
check --replay ../kept/a.kdr gives --replay /home/p/races/../kept/a.kdr
check --replay=sub/a.kdr gives --replay=/home/p/races/sub/a.kdr
check --replay /tmp/a.kdr gives --replay /tmp/a.kdr
check --window --replay "two words.kdr" --level hard gives --window --replay "/home/p/races/two words.kdr" --level hard
check --join 5W8Q-2M0C --computer red gives --join 5W8Q-2M0C --computer red
check --replay gives --replay
check gives

# The game started from another folder with the file named from here.
here=$(mktemp -d "${TMPDIR:-/tmp}/kiwi-play-args.XXXXXX")
trap 'rm -rf "$here"' EXIT
mkdir "$here/runs-from"
echo "not a race" >"$here/bad.kdr"
cd "$here"
play_args_from "$PWD" --replay bad.kdr
status=0
said=$(cd runs-from && "$game" "${play_args[@]}" 2>&1) || status=$?
[ "$status" -eq 1 ] || fail "the game left with status $status on a bad replay: $said"
case $said in
*"$here/bad.kdr: not a Kiwi Derby replay"*) ;;
*) fail "the game did not find the file named from where it was started: $said" ;;
esac
echo "ok"
