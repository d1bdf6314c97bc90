#!/usr/bin/env bash
# Runs a desktop test script inside a private Wayland session (scripts/waylandsession.sh), where
# the program runs on XWayland. The session's user is not root and may not read the build, so the
# script, its helpers and the programs are copied into a folder of the test's own that the session
# shares. The test picture is the session's background, which only the desktop itself can read.
# Skips (exit 77) where the session cannot start here: no sway or GNOME Shell, not root.
#
# Usage: in-wayland.sh SCRIPT [--desktop sway|gnome|kde] [--scale N] [--outputs N]
#                      [--source direct|portal|fallback|kwin]
#   --scale N   the outputs' scale: on sway their pixels are N times the X desktop's 1920x1080
#               both ways, and the background is the test picture enlarged N times, pixel by
#               pixel; GNOME's monitor of 1920N x 1080N pixels is the X desktop itself
#   --outputs N sway's outputs side by side, each 1920x1080 of the X desktop
#   --source    how the program must read the screen there, for the script (WAYLAND_SOURCE):
#               direct (the compositor's screen copy), portal (the Screenshot portal), fallback
#               (the portal, the program being shown a compositor without the screen copy,
#               BARECOMPOSITOR's), kwin (KWin's screenshot interface, the program's desktop entry
#               allowing it)
# The script gets DESKTOP_SIZE, the X desktop's size, WAYLAND_OUTPUTS, the number of outputs, on
# GNOME MUTTERINPUT, the program that sends input through mutter, and on KDE KWINSHOT, the program
# that takes KWin's own picture of the screen.
set -euo pipefail

script=$1
shift
desktop=sway scale=1 outputs=1 source=direct
while [ $# -gt 0 ]; do
    case "$1" in
    --desktop) desktop=$2; shift 2 ;;
    --scale) scale=$2; shift 2 ;;
    --outputs) outputs=$2; shift 2 ;;
    --source) source=$2; shift 2 ;;
    *) echo "in-wayland.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
: "${MORVANE:?MORVANE must name the morvane binary}"
compositor=sway
[ "$desktop" = gnome ] && compositor=gnome-shell
[ "$desktop" = kde ] && compositor=kwin_wayland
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
if [ "$desktop" = gnome ]; then
    cp "${MUTTERINPUT:?MUTTERINPUT must name the input helper}" "$share/mutterinput"
fi
if [ "$desktop" = kde ]; then
    cp "${KWINSHOT:?KWINSHOT must name the screenshot helper}" "$share/kwinshot"
fi

# The X desktop, the outputs' pixels, and the test picture on them.
if [ "$desktop" = gnome ]; then
    desktop_size=$((1920 * scale))x$((1080 * scale))
    output_size=$desktop_size
else
    desktop_size=$((1920 * outputs))x1080
    output_size=$((1920 * scale))x$((1080 * scale))
fi
"$here/pattern.sh" "$share/pattern.png" "$desktop_size"
background=$share/pattern.png
if [ "$desktop" = sway ] && [ "$scale" != 1 ]; then
    background=$share/background.png
    convert "$share/pattern.png" -filter point \
        -resize "$((1920 * outputs * scale))x$((1080 * scale))!" "$background"
fi

# DESKTOP_TEST_KEEP: the session has a /tmp of its own, so a failed script keeps its files in the
# share, and they are copied out after.
keep=${DESKTOP_TEST_KEEP:-}
if [ -n "$keep" ]; then
    mkdir -m 1777 "$share/kept"
    export DESKTOP_TEST_KEEP=$share/kept
fi
status=0
DESKTOP_SIZE=$desktop_size WAYLAND_OUTPUTS=$outputs WAYLAND_SOURCE=$source MORVANE=$share/morvane \
    MUTTERINPUT=$share/mutterinput KWINSHOT=$share/kwinshot \
    "$here/../../scripts/waylandsession.sh" \
    --desktop "$desktop" --size "$output_size" --scale "$scale" --outputs "$outputs" \
    --background "$background" --share "$share" -- bash "$share/$(basename "$script")" ||
    status=$?
if [ -n "$keep" ] && [ -n "$(ls -A "$share/kept")" ]; then
    mkdir -p "$keep" && cp -r "$share/kept/." "$keep/" || true
fi
exit "$status"
