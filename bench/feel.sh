#!/bin/bash
# What a player feels, on the real game on a virtual X server: time to the
# first frame, the game's and the X server's CPU on the title screen, the frame
# intervals on the title and in the race, and key to screen (see feel_probe.cpp).
#
#   bench/feel.sh BUILD_DIR [GAME] [SIZES...]
# BUILD_DIR is a build configured with -DKIWI_BENCH=ON (it has bench/feel_probe);
# GAME defaults to BUILD_DIR/kiwi-derby, and may be any other build of the game.
# FEEL_TITLE, FEEL_RACE (seconds, default 20 each) and FEEL_TRIALS (default 40)
# change the lengths.
set -u
build=$(cd "${1:?usage: feel.sh BUILD_DIR [GAME] [WxH...]}" && pwd)
game=$(realpath "${2:-$build/kiwi-derby}")
shift $(( $# >= 2 ? 2 : 1 ))
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(1920x1080 3840x2160)
here=$(cd "$(dirname "$0")" && pwd)
assets=$here/../assets
probe=$build/bench/feel_probe
for f in "$game" "$probe"; do
    [ -x "$f" ] || { echo "feel.sh: $f is missing (build with -DKIWI_BENCH=ON)" >&2; exit 1; }
done
command -v Xvfb >/dev/null || { echo "feel.sh: Xvfb is not installed" >&2; exit 1; }

for size in "${sizes[@]}"; do
    dfd=$(mktemp)
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp +extension XTEST 3>"$dfd" >/dev/null 2>&1 &
    xvfb=$!
    for _ in $(seq 100); do [ -s "$dfd" ] && break; sleep 0.05; done
    display=:$(head -n1 "$dfd")
    rm -f "$dfd"
    echo "== $size $game"
    DISPLAY=$display "$probe" "$game" "$assets" "$xvfb" "${FEEL_TITLE:-20}" "${FEEL_RACE:-20}" "${FEEL_TRIALS:-40}"
    kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null
done
