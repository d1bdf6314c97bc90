#!/usr/bin/env bash
# Runs a test program inside a private headless sway session (scripts/waylandsession.sh), or skips
# it (exit 77) where no such session can start here: no sway, not root. The session's user may
# not reach the build (a checkout under a closed home folder), and the session's private /tmp
# hides a build under /tmp: the program, and the stand-in compositor BARECOMPOSITOR names, are
# copied into a folder the session shares.
# Usage: in-sway.sh [waylandsession.sh options] -- program [args...]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
command -v sway >/dev/null || {
    echo "no sway here: the Wayland tests need scripts/install-deps.sh test" >&2
    exit 77
}
[ "$(id -u)" -eq 0 ] || {
    echo "the Wayland session needs root (it makes a user and namespaces)" >&2
    exit 77
}
options=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
    options+=("$1")
    shift
done
[ $# -ge 2 ] || {
    echo "usage: $0 [waylandsession.sh options] -- program [args...]" >&2
    exit 2
}
shift
program=$1
shift

# Under /tmp itself: a folder above the share that the session's user cannot enter would hide it.
share=$(mktemp -d /tmp/morvane-sway.XXXXXX)
session_pid=
cleanup() {
    [ -z "$session_pid" ] || kill "$session_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$share"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
cp "$program" "$share/"
if [ -n "${BARECOMPOSITOR:-}" ]; then
    cp "$BARECOMPOSITOR" "$share/barecompositor"
    export BARECOMPOSITOR=$share/barecompositor
fi
# In the background, so that a TERM (ctest's time-out) is heard at once.
"$here/../../scripts/waylandsession.sh" ${options[@]+"${options[@]}"} --share "$share" -- \
    "$share/$(basename "$program")" "$@" <&0 &
session_pid=$!
status=0
wait "$session_pid" || status=$?
session_pid=
exit "$status"
