#!/usr/bin/env bash
# Runs the benchmarks behind `make bench`, then bench/report.py prints their table: each figure
# beside a limit measured with it by turns, the median of the rounds' ratios, and the goal (the
# goals are data, in bench/goals.json). Usage: bench/run.sh BUILD_DIR   (make bench builds and
# calls it)
#
# Both private X sessions (scripts/xsession.sh, openbox, 1920x1080 and 3840x2160) are up together,
# so that a figure held against the other screen (the outline move) can run by turns as well. On
# each, bench/busydesktop and tests/common's setroot first put a busy desktop on the root window,
# so every grab and whole-process shot sees real pixels. A third X session follows, a desktop of
# two 4K monitors side by side (7680x2160, scripts/xsession.sh --monitors two-4k), and then
# headless Wayland sessions (scripts/waylandsession.sh, sway with XWayland and
# xdg-desktop-portal-wlr) at 1920x1080 and 3840x2160 showing the same busy desktop, for the
# portal's grab; these need root.
#
# What each row measures:
#   freeze from outside  bench/fromoutside launches the real build/morvane, clicks "&C" through
#                 XTEST and watches with DAMAGE: click to the overlay mapped (its window and frame
#                 on the screen), and to the frozen picture painted (drawings into the overlay's
#                 picture window covering it, then a grab of the screen equal to the desktop
#                 around the toolbar). Each capture is cancelled with WM_DELETE_WINDOW, as Alt+F4
#                 does, then a raw MIT-SHM grab of the screen is timed: capture and limit by turns.
#                 The first capture of each process is reported apart. The ratio is (figure less
#                 the overlay's wait, GrabDelay) over the raw grab. The parts row gives the moments
#                 seen from outside: the toolbar off the screen, the program beginning on the
#                 overlay (its window made or a property set, just before the grab), the overlay
#                 mapped, over the whole desktop (its picture window placed over the whole root
#                 window, every monitor: where it is not yet, the screen is not checked), painted;
#                 the toolbar back on the screen. On the desktop of two 4K monitors fewer
#                 launches are made (6, of 3 captures each).
#   start-up      The same launches: to the toolbar mapped, to the toolbar painted (drawings into
#                 its window covering it), and the difference.
#   freeze inside the program  desktop_bench: the toolbar's capture command until the overlay's
#                 first full paint has been flushed and an X round trip after it has come back,
#                 less GrabDelay, with its parts; by turns with the raw MIT-SHM grab.
#   grab          X11ShmSource::grab of the whole screen (segment prepared as start-up does) by
#                 turns with a raw xcb-shm GetImage into a ready segment on a connection of its
#                 own; the GetImage fallback and a plain xcb GetImage by turns with the same; Qt's
#                 QScreen::grabWindow(0).toImage(), which Qt screenshot tools use, by turns with ours.
#                 On the desktop of two 4K monitors only X11ShmSource's grab of all of it, by turns
#                 with the raw grab of the same.
#   portal grab   bench/portalgrab inside the Wayland session: PortalScreenSource::grab of the
#                 whole desktop, repeated, and its parts as dbus-monitor sees them on the session
#                 bus: the Screenshot call to its reply, the reply to the Response
#                 (xdg-desktop-portal-wlr runs grim, which reads the output and writes
#                 /tmp/out.png), the Response to the grab's end (the PNG read back, decoded and
#                 removed); grim run alone writing PNG and PPM.
#                 Reported beside X11ShmSource's grab on the X11 session of the same size, which
#                 is not by turns (another session).
#   freeze on Wayland  bench/waylandfreeze.sh: the real program on XWayland in headless sessions
#                 of 1920x1080, watched from outside: click to the overlay mapped, and to its
#                 picture drawn whole (DAMAGE). On sway (the compositor's screen copy) by turns
#                 with grim writing the same output as PPM; on GNOME (the Screenshot portal)
#                 beside the portal's own time for the same request, which dbus-monitor sees on
#                 the session bus (the program's Screenshot call to the Response): the rest of
#                 the freeze is the program's share; on KDE Plasma (KWin's screenshot interface)
#                 beside KWin's own time the same way (its CaptureWorkspace call to the reply).
#   clipboard     bench/clipboardoutside on the 4K session: the real program, C, a drag over the
#                 whole screen (a 3839 x 2159 block), then rounds of Ctrl+C on the preview (XTEST)
#                 with another X client asking the new CLIPBOARD owner for image/png at once and
#                 reading it to the last byte (INCR where the owner sends it so): from the key to
#                 that byte. By turns with Qt's default PNG encode of the same pixels (grabbed
#                 before the program started), and the program's encodePng of them.
#   outline move  The rubber band of a 1000 x 600 block grown by one pixel and back, driven by
#                 mouse events sent to the overlay's Image1 on the real Xvfb screen: both outlines'
#                 strips invalidated, painted, flushed and a round trip after it. One process a
#                 run, 1080p and 4K by turns; 4K is held against 1080p.
#   swap          swapBlackWhite over a 3840 x 2160 picture, screen-like and a random mix of black,
#                 white, grey and other, by turns with a memcpy of the same buffer.
#   save          savePictureAsJpeg of a 4K screen-like preview: conversion to RGB, encoding, atomic
#                 write with fsync into a temporary folder under $TMPDIR (or /tmp). Limit, by
#                 turns: bare libjpeg (quality 90, JDCT_FLOAT, RGB) from RGB rows already made, then
#                 the write, fsync and rename of the very bytes the save writes, in the same kind
#                 of folder, and the folder's fsync.
#   encode only   encodeJpeg by turns with the bare libjpeg encoding alone.
#   screen->JPEG  bench/screentojpeg (the program's grab, encoder and atomic write on the whole
#                 screen) as a fresh process each run, by turns with each of scrot -q 90, maim -m 9
#                 (maim's scale is 1..10, times ten for JPEG) and ImageMagick's import -quality 90.
#   peak RSS      bench/peakrss.sh: the real build/morvane at 4K driven by xdotool with the desktop
#                 tests' helpers: capture, drag the whole screen, save through the Qt dialog.
#                 VmHWM once the save is done, against three times the screen's pixel buffer plus
#                 the size idle (VmRSS once the program holds its prepared MIT-SHM segment).
#
# The machines are shared and noisy, so the ratios matter, not the times. Results (JSON and the
# programs' own output) stay in BUILD_DIR/bench-results.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
sizes=(1920x1080 3840x2160)
outline_rounds=5

say() { echo "bench: $*" >&2; }

# logged LOG COMMAND...: runs the command with its output kept in LOG, shown should it fail. A
# program that fails part of the way has still written what it measured until then, and the run
# goes on.
logged() {
    local log=$1
    shift
    "$@" >"$log" 2>&1 || cat "$log" >&2
}

# Runs one benchmark program with its console output kept in a log and its results as JSON.
bench_json() {
    local json=$1
    shift
    "$@" --benchmark_out="$json" --benchmark_out_format=json >"${json%.json}.log" 2>&1 || {
        cat "${json%.json}.log" >&2
        return 1
    }
}

# Puts the busy desktop on $DISPLAY's root window; its picture stays in FOLDER.
busy_desktop() {
    local build=$1 folder=$2
    local size
    size=$(xdpyinfo | awk '/dimensions:/ && !size { size = $2 } END { print size }')
    "$build/bench/busydesktop" "$folder/desktop.png" "$size" >"$folder/desktop.log" 2>&1 &&
        "$build/tests/common/setroot" "$folder/desktop.png" >>"$folder/desktop.log" 2>&1
}

# Everything that needs one screen, on $DISPLAY.
screen_figures() {
    local build=$1 out=$2 size=$3
    say "$size: grabs and the freeze inside the program"
    bench_json "$out/desktop.json" "$build/bench/desktop_bench" --benchmark_filter='^(grab|freeze)\.'
    say "$size: start-up and freeze from outside"
    logged "$out/outside.log" "$build/bench/fromoutside" "$build/morvane" "$out/outside.json" \
        "$out/outside-morvane.log"
    say "$size: screen to JPEG file, whole processes"
    mkdir -p "$out/shots"
    bench_json "$out/process.json" "$build/bench/process_bench" "$build/bench/screentojpeg" \
        "$out/shots"
}

# Inside both private X sessions: the 1080p one's display is given, the 4K one is $DISPLAY.
inside() {
    local build=$1 out=$2
    local -A display=([1920x1080]=$3 [3840x2160]=$DISPLAY)
    local size round
    for size in "${sizes[@]}"; do
        mkdir -p "$out/$size"
        DISPLAY=${display[$size]} busy_desktop "$build" "$out/$size"
    done
    for size in "${sizes[@]}"; do
        (
            export DISPLAY=${display[$size]}
            screen_figures "$build" "$out/$size" "$size"
        )
    done
    say "outline move, 1080p and 4K by turns"
    for round in $(seq 0 $((outline_rounds - 1))); do
        for size in "${sizes[@]}"; do
            DISPLAY=${display[$size]} bench_json "$out/$size/outline-$round.json" \
                "$build/bench/desktop_bench" --benchmark_filter='^outlineMove/'
        done
    done
    say "3840x2160: peak memory of the program"
    DISPLAY=${display[3840x2160]} MORVANE=$build/morvane logged "$out/3840x2160/rss.log" \
        "$here/peakrss.sh" "$out/3840x2160/rss.json"
    say "3840x2160: Ctrl+C to the PNG at another client"
    DISPLAY=${display[3840x2160]} logged "$out/3840x2160/clipboard.log" \
        "$build/bench/clipboardoutside" "$build/morvane" "$out/3840x2160/clipboard.json" \
        "$out/3840x2160/clipboard-morvane.log" 7
}

# Inside the session of two 4K monitors side by side.
wide() {
    local build=$1 out=$2/7680x2160
    mkdir -p "$out"
    busy_desktop "$build" "$out"
    say "7680x2160 (two 4K monitors): the grab of the whole desktop"
    bench_json "$out/desktop.json" "$build/bench/desktop_bench" --benchmark_filter='^grab\.program/'
    say "7680x2160 (two 4K monitors): start-up and freeze from outside"
    logged "$out/outside.log" "$build/bench/fromoutside" "$build/morvane" "$out/outside.json" \
        "$out/outside-morvane.log" 6 3
}

# PortalScreenSource's grab in a Wayland session of that size, showing the busy desktop. The
# session's user cannot read the build: the program and the results go through a folder it shares.
portal() {
    local build=$1 out=$2/wayland-$3 size=$3 rounds=$4
    mkdir -p "$out"
    if [ "$(id -u)" -ne 0 ]; then
        say "$size: the portal grab needs root (scripts/waylandsession.sh): skipped"
        return 0
    fi
    say "$size Wayland: the grab through the Screenshot portal"
    # Under /tmp: a folder above a share that the session's user cannot enter would hide it.
    portal_share=$(mktemp -d /tmp/morvane-bench-portal.XXXXXX)
    trap 'rm -rf "$portal_share"' EXIT
    cp "$build/bench/portalgrab" "$portal_share/"
    "$build/bench/busydesktop" "$portal_share/desktop.png" "$size" >"$out/desktop.log" 2>&1
    logged "$out/portal.log" "$root/scripts/waylandsession.sh" --size "$size" \
        --background "$portal_share/desktop.png" --share "$portal_share" -- \
        "$portal_share/portalgrab" "$portal_share/portal.json" "$rounds"
    cp "$portal_share/portal.json" "$out/" 2>/dev/null || true
    rm -rf "$portal_share"
    trap - EXIT
}

case "${1:-}" in
--second)
    # In the 1080p session: start the 4K one around the rest.
    exec "$root/scripts/xsession.sh" --size 3840x2160 --dpi 120 -- \
        "$here/run.sh" --inside "$2" "$3" "$DISPLAY"
    ;;
--inside)
    shift
    inside "$@"
    exit 0
    ;;
--wide)
    shift
    wide "$@"
    exit 0
    ;;
esac

build=$(cd "${1:-build-bench}" && pwd)
out="$build/bench-results"
rm -rf "$out"
mkdir -p "$out"
export QT_ENABLE_HIGHDPI_SCALING=0

say "swap and save (offscreen)"
QT_QPA_PLATFORM=offscreen bench_json "$out/pixels.json" "$build/bench/pixels_bench"
"$root/scripts/xsession.sh" --size 1920x1080 --dpi 120 -- "$here/run.sh" --second "$build" "$out"
"$root/scripts/xsession.sh" --monitors two-4k --dpi 120 -- "$here/run.sh" --wide "$build" "$out"
portal "$build" "$out" 1920x1080 10
portal "$build" "$out" 3840x2160 6
"$here/waylandfreeze.sh" "$build" "$out" sway 10
"$here/waylandfreeze.sh" "$build" "$out" gnome 6
"$here/waylandfreeze.sh" "$build" "$out" kde 6
python3 "$here/report.py" "$out"
