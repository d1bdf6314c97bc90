#!/usr/bin/env bash
# The freeze on XWayland from outside (bench/waylandfreeze) inside a headless Wayland session of
# 1920x1080 (scripts/waylandsession.sh) showing bench/busydesktop's busy desktop: on sway, where the
# program copies the screen straight from the compositor, by turns with grim writing the same
# output as PPM; on GNOME, where it goes through the Screenshot portal, beside the portal's own
# time for each capture's request; on KDE Plasma, where KWin hands it the screen (its desktop
# entry, made in the session, allows it), beside KWin's own time for each request. The session's
# user cannot read the build: the programs and the results go through a folder it shares. Needs
# root.
# Usage: bench/waylandfreeze.sh BUILD_DIR RESULTS_DIR sway|gnome|kde CAPTURES
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$1 desktop=$3 captures=$4
out=$2/wayland-freeze-$desktop
mkdir -p "$out"
say() { echo "bench: $*" >&2; }
if [ "$(id -u)" -ne 0 ]; then
    say "the freeze on $desktop needs root (scripts/waylandsession.sh): skipped"
    exit 0
fi
if [ "$desktop" = gnome ] && ! command -v gnome-shell >/dev/null; then
    say "no gnome-shell here: the freeze on GNOME is skipped"
    exit 0
fi
if [ "$desktop" = kde ] && ! command -v kwin_wayland >/dev/null; then
    say "no kwin_wayland here: the freeze on KDE is skipped"
    exit 0
fi
say "1920x1080 Wayland ($desktop): the freeze from outside"
# Under /tmp: a folder above a share that the session's user cannot enter would hide it.
share=$(mktemp -d /tmp/morvane-bench-freeze.XXXXXX)
trap 'rm -rf "$share"' EXIT
cp "$build/morvane" "$build/bench/waylandfreeze" "$share/"
"$build/bench/busydesktop" "$share/desktop.png" 1920x1080 >"$out/setroot.log" 2>&1
# GNOME starts in its overview, which covers the desktop: the shell (in unsafe mode there) is
# asked to leave it first, as a user would with Escape.
"$here/../scripts/waylandsession.sh" --desktop "$desktop" --size 1920x1080 \
    --background "$share/desktop.png" --share "$share" -- bash -c '
        [ "$WAYLANDSESSION_DESKTOP" != gnome ] ||
            gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
                --method org.gnome.Shell.Eval "Main.overview.hide()" >/dev/null
        if [ "$WAYLANDSESSION_DESKTOP" = kde ]; then
            mkdir -p "$HOME/.local/share/applications"
            printf "%s\n" "[Desktop Entry]" Type=Application Name=morvane "Exec=$2" \
                X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2 \
                >"$HOME/.local/share/applications/morvane-bench.desktop"
        fi
        exec "$@"' - "$share/waylandfreeze" \
    "$share/morvane" "$share/freeze.json" "$share/morvane.log" "$captures" \
    >"$out/freeze.log" 2>&1 || tail -n 20 "$out/freeze.log" >&2
cp "$share/freeze.json" "$share/morvane.log" "$out/" 2>/dev/null || true
