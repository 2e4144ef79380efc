#!/bin/bash
# The game's sound buffer under load: runs the real game on a virtual X server
# with a sound card's timing (paced_pcm over ALSA's null device), BUSY busy
# processes beside it, for SECONDS of a race with random steering and the
# kiwis' sounds, then prints the buffer the game got and the underruns.
#
#   bench/sound_underruns.sh BUILD_DIR [GAME] [SECONDS] [BUSY]
# BUILD_DIR is a build configured with -DKIWI_BENCH=ON; GAME defaults to its
# kiwi-derby; SECONDS to 60; BUSY to the number of cores.
set -u
build=$(cd "${1:?usage: sound_underruns.sh BUILD_DIR [GAME] [SECONDS] [BUSY]}" && pwd)
game=$(realpath "${2:-$build/kiwi-derby}")
seconds=${3:-60}
busy=${4:-$(nproc)}
here=$(cd "$(dirname "$0")" && pwd)
assets=$here/../assets
shim=$build/bench/libpaced_pcm.so
for f in "$game" "$shim"; do
    [ -e "$f" ] || { echo "sound_underruns.sh: $f is missing (build with -DKIWI_BENCH=ON)" >&2; exit 1; }
done
for t in Xvfb xdotool; do
    command -v $t >/dev/null || { echo "sound_underruns.sh: $t is not installed" >&2; exit 1; }
done

work=$(mktemp -d)
echo 'pcm.!default { type null }' > "$work/.asoundrc"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp +extension XTEST 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=:$(head -n1 "$work/display")

loads=()
for _ in $(seq "$busy"); do
    sh -c 'while :; do :; done' &
    loads+=($!)
done
(cd "$assets" && HOME=$work PACED_PCM_REPORT=$work/report LD_PRELOAD=$shim exec "$game") >/dev/null 2>&1 &
pid=$!
# A key is read once a tick: each is held for a while.
tap() { xdotool keydown "$1"; sleep 0.1; xdotool keyup "$1"; }
sleep 5                      # the intro, then the title screen
tap Return
keys=(w s Up Down)
end=$(( $(date +%s) + seconds ))
while [ "$(date +%s)" -lt "$end" ]; do
    k=${keys[RANDOM % 4]}
    xdotool keydown "$k"; sleep 0.$(( RANDOM % 3 + 1 )); xdotool keyup "$k"
    [ $((RANDOM % 40)) -eq 0 ] && tap Return    # the next race after a win
done
tap Escape
wait $pid
if [ ${#loads[@]} -gt 0 ]; then
    kill "${loads[@]}" 2>/dev/null
    wait "${loads[@]}" 2>/dev/null
fi
kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null
echo "$seconds s of a race beside $busy busy processes, $game:"
cat "$work/report" 2>/dev/null || echo "sound_underruns.sh: the game wrote no sound report (no sound driver?)"
rm -rf "$work"
