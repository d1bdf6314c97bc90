# Shared by the desktop tests: each test is a bash script run by scripts/xsession.sh inside its
# own Xvfb with openbox; MORVANE names the binary under test. Source this file first.
set -euo pipefail

: "${MORVANE:?MORVANE must name the morvane binary}"
TOOLBAR_TITLE='Morvane專用'

work=$(mktemp -d "${TMPDIR:-/tmp}/morvane-desktop.XXXXXX")
morvane_pid=
morvane_stderr="$work/morvane.stderr"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
# Whatever Qt or the program might write to the user's folders stays with the test.
export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"

finish() {
    local status=$?
    if [ -n "$morvane_pid" ] && kill -0 "$morvane_pid" 2>/dev/null; then
        kill -9 "$morvane_pid" 2>/dev/null || true
    fi
    if [ $status -ne 0 ] && [ -s "$morvane_stderr" ]; then
        echo "--- morvane's standard error:" >&2
        cat "$morvane_stderr" >&2
    fi
    rm -rf "$work"
}
trap finish EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

pass() {
    echo "ok: $*"
}

# expect_eq ACTUAL EXPECTED WHAT
expect_eq() {
    [ "$1" = "$2" ] || fail "$3: got '$1', expected '$2'"
    pass "$3"
}

# wait_until SECONDS COMMAND...: runs COMMAND every 50 ms until it succeeds.
wait_until() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@" >/dev/null 2>&1; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.05
    done
}

# Reads xdpyinfo to its end: an early exit would kill it with SIGPIPE, which pipefail reports.
screen_size() {
    xdpyinfo | awk '/dimensions:/ && !size { size = $2 } END { print size }'
}

# --- the test picture on the screen --------------------------------------------------------

# show_pattern [FILE]: covers the root window with a fixed picture that has no two neighbouring
# pixels alike, plus pure black, pure white and #808080 areas for the swap. Writes it to FILE
# (default $work/pattern.png), 8 bits per channel.
show_pattern() {
    local file=${1:-$work/pattern.png} size
    size=$(screen_size)
    local w=${size%x*} h=${size#*x}
    convert -seed 7 -size "$size" plasma:fractal -depth 8 \
        -fill black -draw "rectangle 0 $((h / 2)) $((w / 8)) $((h - 1))" \
        -fill white -draw "rectangle $((w / 8)) $((h / 2)) $((w / 4)) $((h - 1))" \
        -fill '#808080' -draw "rectangle $((w / 4)) $((h / 2)) $((w * 3 / 8)) $((h - 1))" \
        "$file"
    # display exits 1 after setting the root window's background; the check below is what counts.
    display -window root "$file" || true
    screen_shot "$work/shown.png"
    [ "$(compare -metric AE "$file" "$work/shown.png" null: 2>&1)" = 0 ] ||
        fail "the test picture did not reach the screen"
}

# screen_shot FILE [WxH+X+Y]: the screen as it is now (all windows), 8 bits per channel.
screen_shot() {
    if [ $# -ge 2 ]; then
        import -window root -crop "$2" +repage -depth 8 "$1"
    else
        import -window root -depth 8 "$1"
    fi
}

# window_shot ID FILE: the client area of a window.
window_shot() {
    import -window "$1" -depth 8 "$2"
}

# same_pixels A B: the two pictures have the same size and every pixel equal.
same_pixels() {
    local a b
    a=$(identify -format '%wx%h' "$1") b=$(identify -format '%wx%h' "$2")
    [ "$a" = "$b" ] || return 1
    [ "$(compare -metric AE "$1" "$2" null: 2>&1)" = 0 ]
}

# expect_same_pixels A B WHAT
expect_same_pixels() {
    same_pixels "$1" "$2" || fail "$3: the pixels differ ($(compare -metric AE "$1" "$2" null: 2>&1) of them, sizes $(identify -format '%wx%h ' "$1" "$2"))"
    pass "$3"
}

# --- the program ---------------------------------------------------------------------------

# start_morvane: starts the program and waits for its toolbar; sets morvane_pid and toolbar.
start_morvane() {
    "$MORVANE" 2>"$morvane_stderr" &
    morvane_pid=$!
    wait_until 10 find_window "$TOOLBAR_TITLE" || fail "no toolbar window appeared"
    toolbar=$(find_window "$TOOLBAR_TITLE")
    wait_until 5 is_active "$toolbar" || true
    local x y w h
    read -r x y w h < <(client_geometry "$toolbar")
    sleep 0.2
    screen_shot "$work/toolbar-start.png" "${w}x${h}+${x}+${y}"
}

# find_window TITLE: the visible window with exactly this title (prints its id).
find_window() {
    local id
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | sed -n 1p)
    [ -n "$id" ] && echo "$id"
}

# wait_window TITLE [SECONDS]: waits for the window and prints its id.
wait_window() {
    wait_until "${2:-5}" find_window "$1" || fail "no window titled '$1' appeared"
    find_window "$1"
}

window_gone() {
    ! xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1
}

# The overlay is the one full-screen window of the program without a title of its own.
find_overlay() {
    find_window Form3
}

is_active() {
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]
}

# expect_exit CODE [SECONDS]: the program ends with this exit code in time.
expect_exit() {
    local deadline=$((SECONDS + ${2:-5}))
    while kill -0 "$morvane_pid" 2>/dev/null; do
        [ $SECONDS -lt $deadline ] || fail "the program did not end"
        sleep 0.05
    done
    local status=0
    wait "$morvane_pid" || status=$?
    morvane_pid=
    expect_eq "$status" "$1" "exit code"
}

still_running() {
    kill -0 "$morvane_pid" 2>/dev/null || fail "the program ended"
}

# client_geometry ID: "X Y W H" of the client area in screen coordinates.
client_geometry() {
    xwininfo -id "$1" | awk '
        /Absolute upper-left X:/ { x = $4 }
        /Absolute upper-left Y:/ { y = $4 }
        /Width:/ { w = $2 }
        /Height:/ { h = $2 }
        END { print x, y, w, h }'
}

# frame_origin ID: "X Y" of the window manager's frame around the client.
frame_origin() {
    local x y w h left top
    read -r x y w h < <(client_geometry "$1")
    read -r left top < <(xprop -id "$1" _NET_FRAME_EXTENTS |
        sed -n 's/.*= *\([0-9]*\), *[0-9]*, *\([0-9]*\),.*/\1 \2/p')
    echo "$((x - ${left:-0})) $((y - ${top:-0}))"
}

# net_states ID: the window's _NET_WM_STATE atoms, one line.
net_states() {
    xprop -id "$1" _NET_WM_STATE | sed 's/.*= *//; s/,//g'
}

# key ID KEYS...: keys to a window after activating it, as a user would type them.
key() {
    local id=$1
    shift
    xdotool windowactivate --sync "$id" 2>/dev/null || true
    xdotool key --clearmodifiers "$@"
}

# press_c: starts a capture from the toolbar and waits for the overlay; sets overlay.
press_c() {
    key "$toolbar" c
    wait_until 5 find_overlay || fail "no overlay appeared after C"
    overlay=$(find_overlay)
    # The overlay is painted once the frozen picture is in; wait for the toolbar above it.
    sleep 0.3
}

# pointer_to X Y: moves the pointer there. xdotool's --sync waits for a motion, which never
# comes when the pointer is there already.
pointer_to() {
    [ "$(xdotool getmouselocation | sed 's/^x:\([0-9]*\) y:\([0-9]*\).*/\1,\2/')" = "$1,$2" ] ||
        xdotool mousemove --sync "$1" "$2"
}

# drag X0 Y0 X1 Y1 [BUTTON]: press at the first point, move in steps to the second, release.
drag() {
    local button=${5:-1}
    pointer_to "$1" "$2"
    xdotool mousedown "$button"
    pointer_to $((($1 + $3) / 2)) $((($2 + $4) / 2))
    pointer_to "$3" "$4"
    xdotool mouseup "$button"
}

# capture X0 Y0 X1 Y1: C, a drag, and the preview it opens; sets preview to its window id.
capture() {
    press_c
    drag "$@"
    local w=$(($3 > $1 ? $3 - $1 : $1 - $3)) h=$(($4 > $2 ? $4 - $2 : $2 - $4))
    preview=$(wait_window "$w x $h")
    wait_until 5 window_gone Form3 || fail "the overlay stayed after the release"
}

# close_window ID: the window manager's close command.
close_window() {
    xdotool windowactivate --sync "$1" 2>/dev/null || true
    xdotool key --clearmodifiers alt+F4
}

# toolbar_as_at_start: the toolbar looks as it did when the program started (every button
# enabled and up). A disabled "&C" is drawn etched, so this tells whether C is enabled.
toolbar_as_at_start() {
    local x y w h
    read -r x y w h < <(client_geometry "$toolbar")
    screen_shot "$work/toolbar-now.png" "${w}x${h}+${x}+${y}"
    same_pixels "$work/toolbar-now.png" "$work/toolbar-start.png"
}
