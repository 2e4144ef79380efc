#!/bin/sh
# Builds the .deb, has lintian check it, installs it with apt, checks what it put
# where, plays the installed game from its launcher on a virtual X server, and
# removes it again.
#
#   tests/package/test_deb.sh <build folder>
#
# The build folder must be a normal (not a sanitizer) build. Installing needs root
# or password-less sudo; without either the test says SKIP and succeeds.
set -eu

if [ $# -ne 1 ]; then
    echo "usage: $0 <build folder>" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

if [ "$(id -u)" -eq 0 ]; then
    as_root=""
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    as_root="sudo -n"
else
    echo "SKIP: installing the .deb needs root or password-less sudo"
    exit 0
fi

# The package is installed system-wide: a second run of this test on the same
# machine (two clones checked at once) waits for the first instead of meeting its
# installed copy.
if command -v flock >/dev/null 2>&1 && [ -z "${KIWI_PACKAGE_LOCKED:-}" ]; then
    KIWI_PACKAGE_LOCKED=1 exec flock /tmp/kiwi-derby-package-test.lock sh "$0" "$@"
fi

if dpkg-query -W -f='${Status}' kiwi-derby 2>/dev/null | grep -q 'install ok installed'; then
    fail "kiwi-derby is already installed; remove it first (apt-get remove kiwi-derby)"
fi

cmake --build "$build" -j"$(nproc)" >/dev/null || fail "the build in $build does not build"
if grep -q '^KIWI_SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then
    fail "$build is a sanitizer build; package a normal build"
fi
rm -f "$build"/kiwi-derby_*.deb
if ! (cd "$build" && cpack -G DEB >"$build/cpack.log" 2>&1); then
    cat "$build/cpack.log" >&2
    fail "cpack could not make the .deb (log above)"
fi
deb=$(ls "$build"/kiwi-derby_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "cpack made no kiwi-derby_*.deb in $build"
echo "built $(basename "$deb")"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
echo "$depends" | grep -q 'liballegro4.4' || fail "the package does not depend on liballegro4.4"

# Debian's own checks of the package. Errors, warnings, informational and pedantic
# tags all fail: the package is clean of them, so a new one is mended, or overridden
# in dist/lintian-overrides with its reason. Experimental tags are left out: lintian
# does not stand by them itself. (--show-overrides would count the overridden tags
# as failures, so the overrides are printed from their file.)
command -v lintian >/dev/null 2>&1 || fail "lintian is missing (package lintian)"
if ! lintian --fail-on error,warning,info,pedantic --display-info --pedantic \
        "$deb" >"$build/lintian.log" 2>&1; then
    cat "$build/lintian.log" >&2
    fail "lintian finds fault with $(basename "$deb") (tags above)"
fi
grep -v 'running with root privileges' "$build/lintian.log" || true
echo "lintian: no errors, warnings, info or pedantic tags; overridden:"
sed 's/^/    /' "$here/../../dist/lintian-overrides"

# From here on the package is on the machine: take it off again however we leave.
cleanup() {
    $as_root env DEBIAN_FRONTEND=noninteractive apt-get remove -y kiwi-derby >/dev/null 2>&1 ||
        echo "WARNING: could not remove kiwi-derby again" >&2
}
trap cleanup EXIT
if ! $as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y "$deb" >"$build/apt.log" 2>&1; then
    cat "$build/apt.log" >&2
    fail "apt-get could not install $deb (log above)"
fi

# Where Debian's games keep their pieces.
listing=$(dpkg -L kiwi-derby)
for path in \
    /usr/games/kiwi-derby \
    /usr/lib/games/kiwi-derby/kiwi-derby \
    /usr/share/applications/org.example.kiwi_derby.desktop \
    /usr/share/metainfo/org.example.kiwi_derby.metainfo.xml \
    /usr/share/man/man6/kiwi-derby.6.gz \
    /usr/share/doc/kiwi-derby/copyright \
    /usr/share/doc/kiwi-derby/changelog.Debian.gz \
    /usr/share/games/kiwi-derby/sHorse.bmp \
    /usr/share/games/kiwi-derby/sHorse2.bmp \
    /usr/share/games/kiwi-derby/sStar.bmp \
    /usr/share/games/kiwi-derby/sKiwi.bmp \
    /usr/share/games/kiwi-derby/sLogo.bmp \
    /usr/share/games/kiwi-derby/sFont.pcx \
    /usr/share/games/kiwi-derby/sndIntro.wav \
    /usr/share/games/kiwi-derby/sndTitleMusic.wav \
    /usr/share/games/kiwi-derby/sndKiwi.wav \
    /usr/share/games/kiwi-derby/sndWin.wav; do
    echo "$listing" | grep -qx "$path" || fail "dpkg -L kiwi-derby does not list $path"
    [ -f "$path" ] || fail "$path is listed but not installed"
done
icon=$(echo "$listing" | grep -x '/usr/share/icons/hicolor/[0-9]*x[0-9]*/apps/kiwi-derby.png' || true)
[ -n "$icon" ] || fail "dpkg -L kiwi-derby lists no hicolor icon"
echo "icon: $icon"
[ -x /usr/games/kiwi-derby ] || fail "the launcher /usr/games/kiwi-derby is not executable"
for path in /usr/share/games/kiwi-derby/*; do
    cmp -s "$path" "$here/../../assets/$(basename "$path")" ||
        fail "$path differs from assets/$(basename "$path")"
done

# Software centres find the game through the AppStream pool of the installed system.
listed=$(appstreamcli get org.example.kiwi_derby 2>&1) ||
    fail "appstreamcli does not list the installed game: $listed"
echo "$listed" | grep -qx 'Name: Kiwi Derby' || fail "AppStream lists the game as: $listed"
echo "$listed" | grep -qx 'Icon: kiwi-derby' || fail "AppStream lists no icon for the game: $listed"
manual=$(zcat /usr/share/man/man6/kiwi-derby.6.gz)
for section in NAME SYNOPSIS DESCRIPTION CONTROLS FILES "EXIT STATUS"; do
    echo "$manual" | grep -q "^\.SH \"*$section" || fail "the manual page has no $section section"
done

# The installed game, started through its launcher from a folder with no data in it.
python3 "$here/run_installed.py" /usr/games/kiwi-derby || fail "the installed game did not play"

cleanup
trap - EXIT
if dpkg-query -W -f='${Status}' kiwi-derby 2>/dev/null | grep -q 'install ok installed'; then
    fail "kiwi-derby is still installed after apt-get remove"
fi
[ ! -e /usr/games/kiwi-derby ] || fail "/usr/games/kiwi-derby is left behind after removal"
if appstreamcli get org.example.kiwi_derby >/dev/null 2>&1; then
    fail "AppStream still lists the game after removal"
fi
echo "PASS: the .deb installs, plays from its launcher and removes cleanly"
