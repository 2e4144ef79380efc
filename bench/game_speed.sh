#!/bin/bash
# Runs the real game on a virtual X server and prints, per screen size and per
# binary, the tick rate over the intro (200 ticks from the logo's first frame
# to the prompt's, read off the screen by intro_timer) and the game's CPU use
# on the title screen as a share of one core (from /proc/PID/stat).
#
#   bench/game_speed.sh BUILD_DIR [SECONDS_OF_TITLE] [SIZES...]
# BUILD_DIR is a build configured with -DKIWI_BENCH=ON: it has kiwi-derby
# (the game) and bench/kiwi-derby-reference (the same game presenting with the
# library's stretch_sprite) and bench/intro_timer.
set -u
build=$(cd "${1:?usage: game_speed.sh BUILD_DIR [SECONDS] [WxH...]}" && pwd)
seconds=${2:-5}
shift $(( $# >= 2 ? 2 : 1 ))
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(1920x1080 3840x2160)
here=$(cd "$(dirname "$0")" && pwd)
assets=$here/../assets
timer=$build/bench/intro_timer
for f in "$build/kiwi-derby" "$build/bench/kiwi-derby-reference" "$timer"; do
    [ -x "$f" ] || { echo "game_speed.sh: $f is missing (build with -DKIWI_BENCH=ON)" >&2; exit 1; }
done
[ -f "$assets/sLogo.bmp" ] || { echo "game_speed.sh: no assets in $assets" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "game_speed.sh: Xvfb is not installed" >&2; exit 1; }
hz=$(getconf CLK_TCK)

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

run_one() {  # size binary label
    local size=$1 game=$2 label=$3 dfd xvfb display pid t0 c0 t1 c1 speed share
    dfd=$(mktemp)
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$dfd" >/dev/null 2>&1 &
    xvfb=$!
    for _ in $(seq 100); do [ -s "$dfd" ] && break; sleep 0.05; done
    display=:$(head -n1 "$dfd")
    rm -f "$dfd"
    # The timer watches from before the game's first frame.
    DISPLAY=$display "$timer" "$assets" 60 >"$dfd.out" 2>"$dfd.err" &
    local watcher=$!
    sleep 0.2
    (cd "$assets" && DISPLAY=$display HOME=$(mktemp -d) exec "$game") >/dev/null 2>&1 &
    pid=$!
    wait $watcher
    speed=$(sed -n 's/.*ticks_per_second=\([0-9.]*\).*/\1/p' "$dfd.out")
    [ -n "$speed" ] || speed="failed($(cat "$dfd.err"))"
    rm -f "$dfd.out" "$dfd.err"
    share=failed
    if kill -0 $pid 2>/dev/null; then
        sleep 1
        t0=$(date +%s.%N); c0=$(cpu_ticks $pid)
        sleep "$seconds"
        t1=$(date +%s.%N); c1=$(cpu_ticks $pid)
        share=$(awk -v c=$((c1 - c0)) -v hz="$hz" -v t0="$t0" -v t1="$t1" 'BEGIN{printf "%.0f%%", 100 * c / hz / (t1 - t0)}')
    fi
    kill $pid 2>/dev/null; wait $pid 2>/dev/null
    kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null
    printf '%-10s %-28s ticks/s %-8s title CPU %s of one core\n' "$size" "$label" "$speed" "$share"
}

for size in "${sizes[@]}"; do
    run_one "$size" "$build/bench/kiwi-derby-reference" "before (stretch_sprite)"
    run_one "$size" "$build/kiwi-derby" "after (present_frame)"
done
