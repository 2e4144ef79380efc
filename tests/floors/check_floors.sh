#!/bin/sh
# The floors as the build sees them: compiled with a floor's view of the
# source (BUILD/floors/NAME), a header of a floor it may see compiles and a
# header of one it may not fails. A floor that saw everything (the whole of
# src/ on its include path) would fail here.
# Usage: check_floors.sh BUILD_DIR CXX
set -u
build="$1"
cxx="$2"
flags="-std=c++17 -fsyntax-only $(pkg-config --cflags allegro libenet 2>/dev/null)"
one() {  # floor, header, want: sees | blind
    if printf '#include "%s"\n' "$2" | $cxx $flags -I"$build/floors/$1" -x c++ - -o /dev/null 2>/dev/null; then
        got=sees
    else
        got=blind
    fi
    if [ "$got" != "$3" ]; then
        echo "FAIL: $1/ $got $2, it should be $3"
        failed=1
    fi
}
failed=0
game=game/input.h platform=platform/pads.h frame=frame/damage.h net=net/packet.h replay=replay/replay.h
app=app/main_loop.h
# Each floor: what it may see, then what it may not.
one game "$game" sees
for h in "$platform" "$frame" "$net" "$replay" "$app"; do one game "$h" blind; done
one platform "$platform" sees
for h in "$game" "$frame" "$net" "$replay" "$app"; do one platform "$h" blind; done
for h in "$frame" "$game" "$platform"; do one frame "$h" sees; done
for h in "$net" "$replay" "$app"; do one frame "$h" blind; done
for h in "$net" "$game"; do one net "$h" sees; done
for h in "$platform" "$frame" "$replay" "$app"; do one net "$h" blind; done
for h in "$replay" "$game"; do one replay "$h" sees; done
for h in "$platform" "$frame" "$net" "$app"; do one replay "$h" blind; done
for h in "$app" "$game" "$platform" "$frame" "$net" "$replay"; do one app "$h" sees; done
[ "$failed" = 0 ] && echo "every floor sees what it may and nothing more"
exit "$failed"
