#!/bin/bash
# What a player feels, on the real game on a virtual X server: time to the
# first frame, the game's and the X server's CPU on the title screen, the frame
# intervals on the title and in the race, and key to screen (see feel_probe.cpp).
#
#   bench/feel.sh BUILD_DIR [GAME] [SIZES...]
# BUILD_DIR is a build configured with -DKIWI_BENCH=ON (it has bench/feel_probe);
# GAME defaults to BUILD_DIR/kiwi-derby, and may be any other build of the game.
# FEEL_TITLE, FEEL_RACE (seconds, default 20 each) and FEEL_TRIALS (default 40)
# change the lengths. FEEL_BUSY=N runs N busy processes beside the game the
# whole time, in the game's own session: the kernel shares the cores fairly
# between sessions, so busy processes started elsewhere would hardly touch it.
set -u
build=$(cd "${1:?usage: feel.sh BUILD_DIR [GAME] [WxH...]}" && pwd)
game=$(realpath "${2:-$build/kiwi-derby}")
shift $(( $# >= 2 ? 2 : 1 ))
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(1920x1080 3840x2160)
here=$(cd "$(dirname "$0")" && pwd)
assets=$here/../assets
probe=$build/bench/feel_probe
timer=$build/bench/intro_timer
for f in "$game" "$probe" "$timer"; do
    [ -x "$f" ] || { echo "feel.sh: $f is missing (build with -DKIWI_BENCH=ON)" >&2; exit 1; }
done
command -v Xvfb >/dev/null || { echo "feel.sh: Xvfb is not installed" >&2; exit 1; }

busy=()
stop_busy() { [ ${#busy[@]} -gt 0 ] && kill "${busy[@]}" 2>/dev/null; wait "${busy[@]}" 2>/dev/null; busy=(); }
trap stop_busy EXIT
for _ in $(seq "${FEEL_BUSY:-0}"); do
    (while :; do :; done) &
    busy+=($!)
done
[ ${#busy[@]} -gt 0 ] && echo "beside ${#busy[@]} busy processes"

for size in "${sizes[@]}"; do
    dfd=$(mktemp)
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp +extension XTEST 3>"$dfd" >/dev/null 2>&1 &
    xvfb=$!
    for _ in $(seq 100); do [ -s "$dfd" ] && break; sleep 0.05; done
    display=:$(head -n1 "$dfd")
    echo "== $size $game"
    # The tick rate, off the screen: the intro is 200 ticks from the logo's
    # first frame to the prompt's, whatever the frames between.
    DISPLAY=$display "$timer" "$assets" 30 >"$dfd.timer" 2>&1 &
    watcher=$!
    sleep 0.2
    (cd "$assets" && DISPLAY=$display HOME=$(mktemp -d) exec "$game") >/dev/null 2>&1 &
    gamepid=$!
    wait $watcher
    kill $gamepid 2>/dev/null; wait $gamepid 2>/dev/null
    echo "intro_ticks_per_second=$(sed -n 's/.*ticks_per_second=\([0-9.]*\).*/\1/p' "$dfd.timer")"
    rm -f "$dfd.timer"
    DISPLAY=$display "$probe" "$game" "$assets" "$xvfb" "${FEEL_TITLE:-20}" "${FEEL_RACE:-20}" "${FEEL_TRIALS:-40}"
    kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null
    rm -f "$dfd"
done
