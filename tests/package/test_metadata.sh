#!/bin/sh
# Installs into a scratch folder and checks what software centres and menus read:
# the AppStream data against its desktop entry and icon (appstreamcli), and the
# desktop entry itself (desktop-file-validate). Needs no root.
#
#   tests/package/test_metadata.sh <build folder>
set -eu

if [ $# -ne 1 ]; then
    echo "usage: $0 <build folder>" >&2
    exit 2
fi
build=$(cd "$1" && pwd)

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
for tool in appstreamcli desktop-file-validate; do
    command -v "$tool" >/dev/null 2>&1 || fail "$tool is missing (packages appstream, desktop-file-utils)"
done

stage=$(mktemp -d "${TMPDIR:-/tmp}/kiwi-stage.XXXXXX")
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage" cmake --install "$build" --prefix /usr >"$stage.log" 2>&1 ||
    { cat "$stage.log" >&2; rm -f "$stage.log"; fail "cmake --install into a scratch folder failed (log above)"; }
rm -f "$stage.log"

metainfo=$(ls "$stage"/usr/share/metainfo/*.metainfo.xml 2>/dev/null || true)
[ "$(echo "$metainfo" | wc -w)" -eq 1 ] || fail "expected one metainfo file in share/metainfo, found: ${metainfo:-none}"
id=$(basename "$metainfo" .metainfo.xml)
grep -q "<id>$id</id>" "$metainfo" || fail "$(basename "$metainfo") does not hold the id $id its name gives"
desktop="$stage/usr/share/applications/$id.desktop"
[ -f "$desktop" ] || fail "no desktop entry $id.desktop to go with the metainfo id $id"

# Strict: informational hints fail too; pedantic ones are shown and fail as well,
# so a new one is either mended or argued for here.
report=$(appstreamcli validate-tree --strict --pedantic --no-net --explain "$stage" 2>&1) ||
    fail "appstreamcli rejects the installed tree:
$report"
if echo "$report" | grep -q '^ *P: '; then
    fail "appstreamcli has pedantic hints:
$report"
fi
echo "$report"

desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $id.desktop"
# Task bars match the window to this entry by its class.
grep -qx 'StartupWMClass=kiwi-derby' "$desktop" || fail "$id.desktop has no StartupWMClass=kiwi-derby"
icon=$(sed -n 's/^Icon=//p' "$desktop")
ls "$stage"/usr/share/icons/hicolor/*/apps/"$icon".png >/dev/null 2>&1 ||
    fail "$id.desktop names the icon $icon, which is not installed"
echo "PASS: $id: metainfo, desktop entry and icon agree"
