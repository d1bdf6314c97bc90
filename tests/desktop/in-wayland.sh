#!/usr/bin/env bash
# Runs a desktop test script inside a private Wayland session (scripts/waylandsession.sh), where
# the program runs on XWayland. The session's user is not root and may not read the build, so the
# script, its helpers and the program are copied into a folder of the test's own that the session
# shares. The test picture is the session's background, which only the desktop itself can read.
# Skips (exit 77) where the session cannot start here: no sway or GNOME Shell, not root.
#
# Usage: in-wayland.sh SCRIPT [--desktop sway|gnome] [--scale N] [--source direct|portal|fallback]
#   --scale N   the output's scale (sway): its pixels are N times the X desktop's 1920x1080 both
#               ways, and the background is the test picture enlarged N times, pixel by pixel
#   --source    how the program must read the screen there, for the script (WAYLAND_SOURCE):
#               direct (the compositor's screen copy), portal (the Screenshot portal), fallback
#               (the portal, the program being shown a compositor without the screen copy,
#               BARECOMPOSITOR's)
set -euo pipefail

script=$1
shift
desktop=sway scale=1 source=direct
while [ $# -gt 0 ]; do
    case "$1" in
    --desktop) desktop=$2; shift 2 ;;
    --scale) scale=$2; shift 2 ;;
    --source) source=$2; shift 2 ;;
    *) echo "in-wayland.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
: "${MORVANE:?MORVANE must name the morvane binary}"
compositor=sway
[ "$desktop" = gnome ] && compositor=gnome-shell
command -v "$compositor" >/dev/null || {
    echo "no $compositor here: the Wayland tests need scripts/install-deps.sh test" >&2
    exit 77
}
[ "$(id -u)" -eq 0 ] || {
    echo "the Wayland session needs root (it makes a user and namespaces)" >&2
    exit 77
}

# Under /tmp itself: a folder above the share that the session's user cannot enter would hide it.
share=$(mktemp -d /tmp/morvane-wayland.XXXXXX)
trap 'rm -rf "$share"' EXIT
cp "$here/lib.sh" "$here/assert.sh" "$here/pattern.sh" "$script" "$share/"
cp "$MORVANE" "$share/morvane"
if [ "$source" = fallback ]; then
    cp "${BARECOMPOSITOR:?BARECOMPOSITOR must name the stand-in compositor}" "$share/barecompositor"
fi
"$here/pattern.sh" "$share/pattern.png" 1920x1080
size=1920x1080
background=$share/pattern.png
if [ "$scale" != 1 ]; then
    size=$((1920 * scale))x$((1080 * scale))
    background=$share/background.png
    convert "$share/pattern.png" -filter point -resize "$size!" "$background"
fi

WAYLAND_SOURCE=$source MORVANE=$share/morvane "$here/../../scripts/waylandsession.sh" \
    --desktop "$desktop" --size "$size" --scale "$scale" --background "$background" \
    --share "$share" -- bash "$share/$(basename "$script")"
