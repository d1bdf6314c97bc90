#!/usr/bin/env bash
# Runs a command inside a private X session: its own Xvfb on a free display number, the given
# Xft.dpi, and openbox as the window manager. The session is always torn down, however the
# command ends; the exit status is the command's.
#
# Usage: xsession.sh [--size WxH] [--dpi N] [--no-wm] [--] command [args...]
set -euo pipefail

size=1920x1080
dpi=120
wm=1
while [ $# -gt 0 ]; do
    case "$1" in
    --size) size="$2"; shift 2 ;;
    --dpi) dpi="$2"; shift 2 ;;
    --no-wm) wm=0; shift ;;
    --) shift; break ;;
    *) break ;;
    esac
done
if [ $# -eq 0 ]; then
    echo "usage: $0 [--size WxH] [--dpi N] [--no-wm] [--] command [args...]" >&2
    exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/morvane-xsession.XXXXXX")
xvfb_pid=
wm_pid=
cleanup() {
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# -displayfd lets the server pick a free display number itself, so parallel sessions never race
# for one. -noreset keeps the server up when the last client (the program under test) goes.
Xvfb -displayfd 5 -screen 0 "${size}x24" -nolisten tcp -noreset 5>"$work/display" \
    2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
        cat "$work/xvfb.log" >&2
        echo "xsession: Xvfb did not start" >&2
        exit 1
    fi
    sleep 0.1
done
if [ ! -s "$work/display" ]; then
    echo "xsession: Xvfb gave no display number" >&2
    exit 1
fi
export DISPLAY=":$(head -n1 "$work/display")"
# For tests of what happens when the X server goes away.
export XSESSION_XVFB_PID=$xvfb_pid

echo "Xft.dpi: $dpi" | xrdb -merge

if [ "$wm" = 1 ]; then
    openbox --sm-disable >"$work/openbox.log" 2>&1 &
    wm_pid=$!
    # openbox is ready once it has claimed the screen's window-manager selection.
    for _ in $(seq 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
        sleep 0.1
    done
fi

status=0
"$@" || status=$?
exit "$status"
