# Sourced by ./play and ./check: installs the Debian packages that are missing.
# Says what it installs; uses sudo when not run as root.

PLAY_PACKAGES="g++ cmake make pkg-config liballegro4-dev libenet-dev libsodium-dev dpkg-dev libxrandr-dev
 libxinerama-dev libxss-dev libasound2-dev libdbus-1-dev libminiupnpc-dev libnatpmp-dev libnice-dev
 nettle-dev"
CHECK_PACKAGES="$PLAY_PACKAGES libgtest-dev googletest libbenchmark-dev python3 xvfb xdotool
 x11-utils x11-apps desktop-file-utils file lintian appstream openbox xfwm4 dbus-daemon
 x11-xserver-utils xserver-xorg-core xserver-xorg-video-dummy weston xwayland wmctrl mutter sway x11-xkb-utils libxtst-dev
 icewm swayidle kwin-wayland
 libxdamage-dev iproute2 nftables coturn miniupnpd-nftables miniupnpc libebur128-dev xclip"

install_missing() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing missing Debian packages: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null; then
            echo "error: need root or sudo to install: ${missing[*]}" >&2
            return 1
        fi
        sudo=(sudo)
    fi
    # Wait for another install's lock rather than fail at once (a desktop's
    # updater, or a second ./check beside this one).
    local wait=(-o DPkg::Lock::Timeout=600)
    # The tests start their own STUN server and UPnP router in namespaces:
    # installing them must not start the system's (policy-rc.d 101 says no).
    local policy=/usr/sbin/policy-rc.d made_policy=0
    if [ ! -e "$policy" ]; then
        printf '#!/bin/sh\nexit 101\n' | "${sudo[@]}" tee "$policy" >/dev/null && "${sudo[@]}" chmod 755 "$policy" && made_policy=1
    fi
    local status=0
    "${sudo[@]}" apt-get "${wait[@]}" update -qq &&
        DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get "${wait[@]}" install -y -qq --no-install-recommends "${missing[@]}" ||
        status=$?
    [ "$made_policy" = 1 ] && "${sudo[@]}" rm -f "$policy"
    return $status
}

# The sound tests start PipeWire and PulseAudio of their own.
CHECK_PACKAGES="$CHECK_PACKAGES pipewire pipewire-bin wireplumber pulseaudio-utils libasound2-plugins"
# Debian's pipewire-alsa (PipeWire's ALSA plugin) and pulseaudio cannot be
# installed together: on a PipeWire desktop, which has pipewire-alsa,
# pulseaudio is not installed and its tests are skipped; elsewhere pulseaudio
# is installed and pipewire-alsa only unpacked for the tests
# (unpack_pipewire_alsa).
if ! dpkg-query -W -f='${Status}' pipewire-alsa 2>/dev/null | grep -q "install ok installed"; then
    CHECK_PACKAGES="$CHECK_PACKAGES pulseaudio"
fi

# Unpacks Debian's pipewire-alsa, of the installed pipewire's version, into
# the folder given, unless it is installed or unpacked there already.
unpack_pipewire_alsa() {
    local into="$1" version tmp
    dpkg-query -W -f='${Status}' pipewire-alsa 2>/dev/null | grep -q "install ok installed" && return 0
    compgen -G "$into/usr/lib/*/alsa-lib/libasound_module_pcm_pipewire.so" >/dev/null && return 0
    version="$(dpkg-query -W -f='${Version}' pipewire)" || return 1
    tmp="$(mktemp -d)"
    echo "Unpacking pipewire-alsa $version for the sound tests into $into"
    (cd "$tmp" && apt-get download -qq "pipewire-alsa=$version") &&
        mkdir -p "$into" && dpkg-deb -x "$tmp"/pipewire-alsa_*.deb "$into"
    local status=$?
    rm -rf "$tmp"
    return $status
}
