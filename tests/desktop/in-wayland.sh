#!/usr/bin/env bash
# Runs a desktop test script inside a private Wayland session (scripts/waylandsession.sh), where
# the program runs on XWayland. The session's user is not root and may not read the build, so the
# script, its helpers and the program are copied into a folder of the test's own that the session
# shares. The test picture is the session's background, which only the desktop itself can read.
# Usage: in-wayland.sh SCRIPT [waylandsession.sh options]
set -euo pipefail

script=$1
shift
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
: "${MORVANE:?MORVANE must name the morvane binary}"
command -v sway >/dev/null || {
    echo "no sway here: the Wayland tests need scripts/install-deps.sh test" >&2
    exit 77
}

share=$(mktemp -d "${TMPDIR:-/tmp}/morvane-wayland.XXXXXX")
trap 'rm -rf "$share"' EXIT
cp "$here/lib.sh" "$here/assert.sh" "$here/pattern.sh" "$script" "$share/"
cp "$MORVANE" "$share/morvane"
"$here/pattern.sh" "$share/pattern.png" 1920x1080

MORVANE=$share/morvane "$here/../../scripts/waylandsession.sh" --size 1920x1080 \
    --background "$share/pattern.png" --share "$share" "$@" -- \
    bash "$share/$(basename "$script")"
