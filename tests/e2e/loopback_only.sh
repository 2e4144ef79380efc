#!/bin/sh
# Runs one end-to-end test (the command line after this script's name) in a
# network namespace of its own with only loopback up: the games it starts, and
# the servers it starts for them (X, D-Bus, sound servers, compositors), reach
# loopback and the namespaces the test makes itself (the homes), nothing
# else. A host started here asks no router of the machine's for a mapping.
set -eu
if [ "$(id -u)" = 0 ]; then
    how="--net"
else
    how="--user --map-root-user --net"  # a user's own namespaces, where the kernel lets users make them
fi
# shellcheck disable=SC2086
if ! unshare $how -- true 2>/dev/null; then
    echo "loopback_only.sh: cannot make a network namespace (unshare $how): the end-to-end tests run only where they reach nothing but loopback" >&2
    exit 2
fi
# shellcheck disable=SC2086
exec unshare $how -- sh -c 'ip link set lo up && exec "$@"' sh "$@"
