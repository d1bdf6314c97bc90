# Shared by the desktop tests: each test is a bash script run by scripts/xsession.sh inside its
# own Xvfb with openbox; MORVANE names the binary under test. Source this file first.
set -euo pipefail

: "${MORVANE:?MORVANE must name the morvane binary}"
TOOLBAR_TITLE='Morvane專用'
SAVE_TITLE='Save As'
# The error box carries the application's title, made from the binary's name.
ERROR_TITLE='morvane'

work=$(mktemp -d "${TMPDIR:-/tmp}/morvane-desktop.XXXXXX")
morvane_pid=
morvane_stderr="$work/morvane.stderr"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
# Whatever Qt or the program might write to the user's folders stays with the test.
export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"

finish() {
    local status=$?
    # What the screen showed as the test failed, kept below.
    if [ $status -ne 0 ] && [ -n "${DESKTOP_TEST_KEEP:-}" ]; then
        screen_shot "$work/at-failure.png" >/dev/null 2>&1 || true
    fi
    if [ -n "$morvane_pid" ] && kill -0 "$morvane_pid" 2>/dev/null; then
        kill -9 "$morvane_pid" 2>/dev/null || true
    fi
    # A check that fails says why; anything else that stops the script is named here.
    if [ $status -ne 0 ] && [ -n "$last_error" ]; then
        echo "--- the script stopped at: $last_error" >&2
    fi
    if [ $status -ne 0 ] && [ -s "$morvane_stderr" ]; then
        echo "--- morvane's standard error:" >&2
        cat "$morvane_stderr" >&2
    fi
    # DESKTOP_TEST_KEEP=DIR keeps a failed test's files there, to look at.
    if [ $status -ne 0 ] && [ -n "${DESKTOP_TEST_KEEP:-}" ]; then
        mkdir -p "$DESKTOP_TEST_KEEP" && cp -r "$work" "$DESKTOP_TEST_KEEP/" || true
    fi
    rm -rf "$work"
}
trap finish EXIT
last_error=
set -o errtrace
trap 'last_error="${BASH_SOURCE[0]##*/}:$LINENO: $BASH_COMMAND (status $?)"' ERR

source "$(dirname "${BASH_SOURCE[0]}")/assert.sh"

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
    local file=${1:-$work/pattern.png}
    put_on_desktop "$file"
    screen_shot "$work/shown.png"
    [ "$(compare -metric AE "$file" "$work/shown.png" null: 2>&1)" = 0 ] ||
        fail "the test picture did not reach the screen"
}

# put_on_desktop FILE: makes the test picture (written to FILE) the desktop's background, which a
# compositor or a window manager that draws the desktop itself shows too; panels stay above it.
put_on_desktop() {
    "$(dirname "${BASH_SOURCE[0]}")/pattern.sh" "$1" "$(screen_size)"
    "${SETROOT:?SETROOT must name the desktop_setroot tool}" "$1"
}

# screen_shot FILE [WxH+X+Y]: the screen as it is now (all windows), 8 bits per channel.
screen_shot() {
    if [ $# -ge 2 ]; then
        import -window root -crop "$2" +repage -depth 8 "$1"
    else
        import -window root -depth 8 "$1"
    fi
}

# window_shot ID FILE: the client area of a window. XWayland refuses to read a window for a moment
# while the compositor frames it (KWin): tried again for a while.
window_shot() {
    wait_until 10 import -window "$1" -depth 8 "$2" || import -window "$1" -depth 8 "$2"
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

# masked IN OUT X Y W H: IN with the rectangle painted over in one colour.
masked() {
    convert "$1" -fill '#FF00FF' -draw "rectangle $3 $4 $(($3 + $5 - 1)) $(($4 + $6 - 1))" "$2"
}

# screen_is PICTURE X Y W H: the screen shows PICTURE everywhere outside the rectangle.
screen_is() {
    screen_shot "$work/now.png"
    masked "$work/now.png" "$work/now-masked.png" "${@:2}"
    masked "$1" "$work/expected-masked.png" "${@:2}"
    same_pixels "$work/now-masked.png" "$work/expected-masked.png"
}

# shows ID PPM: the window's client area is exactly the picture. ImageMagick writes both files,
# so equal pixels give equal bytes, and cmp is far quicker than compare.
shows() {
    import -window "$1" -depth 8 "ppm:$work/shown.ppm" && cmp -s "$work/shown.ppm" "$2"
}

# --- what the program should produce -------------------------------------------------------

# expected_block X Y W H OUT [SWAPPED [PICTURE]]: the block of PICTURE (default the test picture:
# pattern.mpc, quicker to crop, when the script made one, else pattern.png) at X,Y as the preview
# holds it, written to OUT as 8-bit PPM. With SWAPPED=1 black and white change places and #808080
# turns black, everywhere in the block (the plasma may hold such pixels too). No stand-in colour
# is used, so no pixel of the picture can be mistaken for one: the black pixels are found first,
# everything white or grey is turned black, then the found pixels are lightened to white.
expected_block() {
    local geometry="${3}x${4}+${1}+${2}" picture=${7:-$work/pattern.mpc}
    [ -n "${7:-}" ] || [ -e "$picture" ] || picture=$work/pattern.png
    if [ "${6:-0}" = 1 ]; then
        convert "$picture" -crop "$geometry" +repage \
            \( +clone -fill white +opaque black -negate \) \
            \( -clone 0 -fill black -opaque white -opaque '#808080' \) \
            -delete 0 -compose Lighten -composite -depth 8 "ppm:$5"
    else
        convert "$picture" -crop "$geometry" +repage -depth 8 "ppm:$5"
    fi
}

# cjpeg_of PPM OUT: what the program writes for these pixels: cjpeg at quality 90, float DCT.
cjpeg_of() {
    "$CJPEG" -quality 90 -dct float "$1" >"$2"
}

# expected_jpeg X Y W H OUT [SWAPPED [PICTURE]]: cjpeg's JPEG of that block (see expected_block).
expected_jpeg() {
    expected_block "$1" "$2" "$3" "$4" "$work/expected-block.ppm" "${6:-0}" "${7:-}"
    cjpeg_of "$work/expected-block.ppm" "$5"
}

# expect_same_file FILE EXPECTED WHAT: FILE exists and holds exactly the bytes of EXPECTED.
expect_same_file() {
    [ -f "$1" ] || fail "$3: no file $1"
    cmp -s "$1" "$2" || fail "$3: $1 differs from the expected $2 ($(stat -c %s "$1") bytes against $(stat -c %s "$2"))"
    pass "$3"
}

# expect_block ID X Y W H WHAT [PICTURE]: the window's client area is W x H and shows the block
# of PICTURE (default the test picture) at X,Y.
expect_block() {
    local cw ch
    read -r _ _ cw ch < <(client_geometry "$1")
    expect_eq "${cw}x${ch}" "${4}x${5}" "$6: client area"
    window_shot "$1" "$work/preview.png"
    expected_block "$2" "$3" "$4" "$5" "$work/block.ppm" 0 "${7:-}"
    expect_same_pixels "$work/preview.png" "$work/block.ppm" "$6: pixels"
}

# --- the program ---------------------------------------------------------------------------

# start_morvane: starts the program and waits for its toolbar; sets morvane_pid and toolbar.
start_morvane() {
    "$MORVANE" 2>"$morvane_stderr" &
    morvane_pid=$!
    toolbar=$(wait_window "$TOOLBAR_TITLE" 10)
    wait_until 5 is_active "$toolbar" || true
    local x y w h
    read -r x y w h < <(client_geometry "$toolbar")
    wait_until "$toolbar_painted_within" painted_still "${w}x${h}+${x}+${y}" "$work/toolbar-start.png" ||
        fail "the toolbar's buttons never appeared on the screen"
}

# painted_still WxH+X+Y OUT: the screen there shows more than one colour and holds still over a
# tenth of a second; OUT is that picture.
painted_still() {
    screen_shot "$work/still-a.png" "$1"
    sleep 0.1
    screen_shot "$2" "$1"
    same_pixels "$work/still-a.png" "$2" && [ "$(identify -format %k "$2")" -gt 1 ]
}

# find_window TITLE: the visible window with exactly this title (prints its id).
find_window() {
    local id
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | sed -n 1p)
    [ -n "$id" ] && echo "$id"
}

# wait_window TITLE [SECONDS]: waits for the window and prints its id.
# The id is the one the successful search found: a window manager may take a window off the
# screen for a moment as it frames it (WindowMaker), and a second search would then miss it.
wait_window() {
    local id deadline=$((SECONDS + ${2:-5}))
    until id=$(find_window "$1"); do
        [ $SECONDS -lt $deadline ] || fail "no window titled '$1' appeared"
        sleep 0.05
    done
    echo "$id"
}

window_gone() {
    ! xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1
}

# windows_named TITLE: every window with exactly this title, mapped or not.
windows_named() {
    xdotool search --name "^$1\$" 2>/dev/null || true
}

no_window_named() {
    [ -z "$(windows_named "$1")" ]
}

# visible_titles: the titles of the program's visible windows, sorted, one per line.
visible_titles() {
    local id
    for id in $(xdotool search --onlyvisible --pid "$morvane_pid" 2>/dev/null); do
        top_level "$id" || continue
        xdotool getwindowname "$id" 2>/dev/null || true
    done | sed '/^$/d' | sort
}

# top_level ID: a window of its own on the desktop (managed by the window manager, or about to be),
# not a native child inside one such as the overlay's picture.
top_level() {
    xprop -root _NET_CLIENT_LIST | grep -o '0x[0-9a-f]*' | while read -r hex; do
        echo $((hex))
    done | holds -x "$1" && return 0
    local root parent
    root=$(xwininfo -root | awk '/Window id:/ { print $4 }')
    parent=$(xwininfo -tree -id "$1" 2>/dev/null | awk '/Parent window id:/ { print $4 }')
    [ -n "$parent" ] && [ "$((parent))" = "$((root))" ]
}

# frame_of ID: the root window's child that holds the window (its frame, or the window itself where
# nobody framed it), in decimal.
frame_of() {
    local window=$(($1)) parent root
    root=$(xwininfo -root | awk '/Window id:/ { print $4 }')
    while parent=$(xwininfo -tree -id "$window" 2>/dev/null | awk '/Parent window id:/ { print $4 }') &&
        [ -n "$parent" ] && [ "$((parent))" != "$((root))" ]; do
        [ "$((parent))" != 0 ] || return 1
        window=$((parent))
    done
    [ -n "$parent" ] && echo "$window"
}

# The overlay is the one full-screen window of the program without a title of its own.
find_overlay() {
    find_window Form3
}

# active_window: the window the window manager counts active (_NET_ACTIVE_WINDOW); where nobody
# keeps that record (no window manager, xmonad's defaults), the window with the keyboard focus.
active_window() {
    if xprop -root _NET_SUPPORTED 2>/dev/null | holds _NET_ACTIVE_WINDOW; then
        xdotool getactivewindow 2>/dev/null
    else
        xdotool getwindowfocus 2>/dev/null
    fi
}

is_active() {
    [ "$(active_window)" = "$1" ]
}

# activate ID [SECONDS]: makes the window the active one, as a click on its title would, waiting
# at most SECONDS (3) for it; fails when the window manager gives the focus elsewhere (a modal
# dialog keeps it, for one).
activate() {
    timeout "${2:-3}" xdotool windowactivate --sync "$1" >/dev/null 2>&1 || true
    is_active "$1"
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

# client_geometry ID: "X Y W H" of the client area in screen coordinates. xwininfo's corner is
# the window's outer one: a window manager that draws an X border round the client (xmonad, dwm,
# cwm, bspwm) puts the client area that much further in.
client_geometry() {
    window_geometry "$1" client
}

# outer_geometry ID: "X Y W H" of the window with its X border.
outer_geometry() {
    window_geometry "$1" outer
}

# window_geometry ID client|outer: the window's place and size, inside or with its X border.
window_geometry() {
    xwininfo -id "$1" | awk -v part="$2" '
        /Absolute upper-left X:/ { x = $4 }
        /Absolute upper-left Y:/ { y = $4 }
        /Width:/ { w = $2 }
        /Height:/ { h = $2 }
        /Border width:/ { b = $3 }
        END {
            if (part == "outer") print x, y, w + 2 * b, h + 2 * b
            else print x + b, y + b, w, h
        }'
}

# frame_rect ID: "X Y W H" of the window manager's frame around the client: by the frame extents
# it reports, or where it reports none (i3), the window that holds the client among the root
# window's children, X border included; the client area and its X border when nobody framed it.
frame_rect() {
    local x y w h left right top bottom
    read -r x y w h < <(client_geometry "$1")
    read -r left right top bottom < <(xprop -id "$1" _NET_FRAME_EXTENTS |
        sed -n 's/.*= *\([0-9]*\), *\([0-9]*\), *\([0-9]*\), *\([0-9]*\).*/\1 \2 \3 \4/p') || true
    if [ -z "${left:-}" ]; then
        outer_geometry "$(frame_of "$1")"
        return
    fi
    echo "$((x - left)) $((y - top)) $((w + left + right)) $((h + top + bottom))"
}

# dock_rects: "X Y W H" of every panel and dock on the screen (windows of the dock type), one per
# line: the desktop's own, which may show the running program (i3's bar marks the focused
# monitor's workspace).
dock_rects() {
    /usr/bin/python3 - <<'PY'
from Xlib import X, display, error
d = display.Display()
root = d.screen().root
dock = d.intern_atom("_NET_WM_WINDOW_TYPE_DOCK")
kind = d.intern_atom("_NET_WM_WINDOW_TYPE")
def walk(window):
    try:
        children = window.query_tree().children
    except error.XError:
        return
    for child in children:
        try:
            if child.get_attributes().map_state != X.IsViewable:
                continue
            types = child.get_full_property(kind, X.AnyPropertyType)
            if types and dock in types.value:
                g = child.get_geometry()
                at = child.translate_coords(root, 0, 0)
                print(-at.x, -at.y, g.width, g.height)
                continue
        except error.XError:
            continue
        walk(child)
walk(root)
PY
}

# frame_origin ID: "X Y" of the window manager's frame around the client.
frame_origin() {
    local x y
    read -r x y _ _ < <(frame_rect "$1")
    echo "$x $y"
}

# stacked_above UPPER LOWER: the window manager stacks UPPER above LOWER.
stacked_above() {
    xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/, /\n/g' |
        awk -v upper="$(printf '0x%x' "$1")" -v lower="$(printf '0x%x' "$2")" '
            $1 == upper { u = NR } $1 == lower { l = NR } END { exit !(u && l && u > l) }'
}

# times_below UPPER LOWER COUNT INTERVAL: in how many of COUNT looks, INTERVAL seconds apart,
# UPPER's frame is not stacked above LOWER's, as the X server has them (some window managers list
# _NET_CLIENT_LIST_STACKING the other way round, or not at all).
times_below() {
    /usr/bin/python3 - "$@" <<'PY'
import sys, time
from Xlib import display, error
d = display.Display()
root = d.screen().root
def frame(window):
    while True:
        parent = window.query_tree().parent
        if parent.id == root.id:
            return window.id
        window = parent
upper, lower = (d.create_resource_object("window", int(w)) for w in sys.argv[1:3])
below = 0
for _ in range(int(sys.argv[3])):
    try:
        order = [w.id for w in root.query_tree().children]
        if order.index(frame(upper)) < order.index(frame(lower)):
            below += 1
    except (error.XError, ValueError):
        below += 1
    time.sleep(float(sys.argv[4]))
print(below)
PY
}

# transient_for ID: the window a dialog belongs to, as a decimal id.
transient_for() {
    xprop -id "$1" WM_TRANSIENT_FOR | sed -n 's/.*window id # \(0x[0-9a-f]*\).*/\1/p' |
        xargs printf '%d\n' 2>/dev/null
}

# net_states ID: the window's _NET_WM_STATE atoms, one line.
net_states() {
    xprop -id "$1" _NET_WM_STATE | sed 's/.*= *//; s/,//g'
}

# key ID KEYS...: keys to a window after activating it, as a user would type them.
key() {
    local id=$1
    shift
    focus_on "$id"
    xdotool key --clearmodifiers "$@"
}

has_keyboard_focus() {
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]
}

# focus_on ID: activates the window and waits (a little) until it has the keyboard focus, which a
# busy window manager gives some time after it has marked the window active.
focus_on() {
    xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1" 2>/dev/null ||
        true
    wait_until 2 has_keyboard_focus "$1" || true
}

# describe_windows: what the window manager and the X server say of the program's windows, for
# a failure's report.
describe_windows() {
    local w
    echo "--- active window $(xdotool getactivewindow 2>/dev/null), keyboard focus $(xdotool getwindowfocus 2>/dev/null)" >&2
    for w in $(xdotool search --pid "$morvane_pid" 2>/dev/null); do
        echo "--- window $w \"$(xdotool getwindowname "$w" 2>/dev/null)\"" >&2
        xwininfo -id "$w" 2>/dev/null | grep -E 'Map State|geometry' >&2 || true
        xprop -id "$w" WM_STATE _NET_WM_STATE WM_TRANSIENT_FOR >&2 2>/dev/null || true
    done
}

# user_time: the latest _NET_WM_USER_TIME among the program's windows. Qt stamps a window with
# the X server time of every key press it handles, while it handles it; where the window
# manager supports it, on a small window of its own that _NET_WM_USER_TIME_WINDOW names.
user_time() {
    local id stamped
    for id in $(xdotool search --pid "$morvane_pid" 2>/dev/null); do
        stamped=$(xprop -id "$id" _NET_WM_USER_TIME_WINDOW 2>/dev/null |
            awk '/window id/ { print $NF }')
        xprop -id "${stamped:-$id}" _NET_WM_USER_TIME 2>/dev/null
    done | awk -F' = ' '/= [0-9]/ { print $2 }' | sort -n | tail -n1
}

user_time_moved_from() {
    local now
    now=$(user_time)
    [ -n "$now" ] && [ "$now" != "$1" ]
}

# caught_up: the program has handled every key typed so far. A Ctrl press, which no window of the
# program acts on, follows them to the window of the program that has the keyboard, and its
# stamp shows when the program took it, after all that came before.
caught_up() {
    local before
    before=$(user_time)
    xdotool key ctrl
    wait_until 20 user_time_moved_from "$before" || fail "the program did not take the keys typed"
}

# How long a session may take for the overlay after C, and for the toolbar's first painting:
# GNOME's portal takes seconds for its picture on a loaded machine, at 4K most.
overlay_within=5
toolbar_painted_within=10

# press_c: starts a capture from the toolbar and waits for the overlay; sets overlay.
press_c() {
    key "$toolbar" c
    wait_until "$overlay_within" find_overlay || { describe_windows; fail "no overlay appeared after C"; }
    overlay=$(find_overlay)
    overlay_ready
}

# overlay_ready: the overlay is on the screen (it carries the frozen picture from its mapping
# on) and, where the window manager lets it, covers the whole desktop, which the tests of
# placement check themselves.
overlay_ready() {
    wait_until 10 viewable "$overlay" || fail "the overlay never came on the screen"
    wait_until 5 covers_desktop "$overlay" || true
}

# viewable ID: the window is mapped and all its ancestors are.
viewable() {
    xwininfo -id "$1" | holds 'IsViewable'
}

covers_desktop() {
    [ "$(client_geometry "$1")" = "0 0 $(screen_size | tr x ' ')" ]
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

# click_at X Y [BUTTON]: a click there, with the first button unless told.
click_at() {
    pointer_to "$1" "$2"
    xdotool click "${3:-1}"
}

# click_close_box ID: a click on the close button at the right end of openbox's title bar.
click_close_box() {
    local x y w h top
    read -r x y w h < <(client_geometry "$1")
    read -r top < <(xprop -id "$1" _NET_FRAME_EXTENTS | awk -F', ' '{ print $3 }')
    click_at $((x + w - 8)) $((y - top / 2))
}

# capture X0 Y0 X1 Y1: C, a drag, and the preview it opens; sets preview to its window id.
capture() {
    press_c
    drag "$@"
    local w=$(($3 > $1 ? $3 - $1 : $1 - $3)) h=$(($4 > $2 ? $4 - $2 : $2 - $4))
    preview=$(wait_window "$w x $h")
    wait_until 5 window_gone Form3 || fail "the overlay stayed after the release"
}

# send_delete_window ID: what a window manager sends for its close (WM_DELETE_WINDOW).
send_delete_window() {
    /usr/bin/python3 - "$1" <<'PY'
import sys
from Xlib import X, display, protocol
d = display.Display()
window = d.create_resource_object("window", int(sys.argv[1]))
protocols = d.intern_atom("WM_PROTOCOLS")
message = protocol.event.ClientMessage(
    window=window, client_type=protocols,
    data=(32, [d.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
window.send_event(message)
d.flush()
PY
}

# close_window ID: the window manager's close command; without a window manager, what one would
# send for it (WM_DELETE_WINDOW).
close_window() {
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | holds 'window id'; then
        xdotool windowactivate --sync "$1" 2>/dev/null || true
        # Alt+F4 closes the window with the keyboard focus, which a loaded window manager may
        # move some time after it marks the window active.
        wait_until 5 has_keyboard_focus "$1" || true
        xdotool key --clearmodifiers alt+F4
        return
    fi
    send_delete_window "$1"
}

# close_as_the_window_manager_does ID: the close the session's window manager offers for the
# window it counts focused: its key where it has one (bspwm's defaults bind keys through sxhkd,
# which the session leaves out: bspc, as its key would run), otherwise (fvwm3's and WindowMaker's
# defaults, which close from a menu) what it sends then.
close_as_the_window_manager_does() {
    # The window manager's keys close the window with the keyboard focus: the window to close must
    # have it first (a busy window manager gives it some time after the map, or after bringing a
    # minimised window back).
    case "${XSESSION_WM:-openbox}" in
    fvwm3 | wmaker | none) ;;
    *) wait_until 5 has_keyboard_focus "$1" || true ;;
    esac
    case "${XSESSION_WM:-openbox}" in
    i3) xdotool key --clearmodifiers alt+shift+q ;;
    herbstluftwm | xmonad | dwm) xdotool key --clearmodifiers alt+shift+c ;;
    spectrwm) xdotool key --clearmodifiers alt+x ;;
    cwm) xdotool key --clearmodifiers ctrl+alt+x ;;
    pekwm) xdotool key --clearmodifiers super+q ;;
    bspwm) bspc node -c ;;
    fvwm3 | wmaker | none) send_delete_window "$1" ;;
    *) xdotool key --clearmodifiers alt+F4 ;;
    esac
}

# toolbar_as_at_start: the toolbar looks as it did when the program started (every button
# enabled and up). A disabled "&C" is drawn etched, so this tells whether C is enabled.
toolbar_as_at_start() {
    local x y w h
    read -r x y w h < <(client_geometry "$toolbar")
    screen_shot "$work/toolbar-now.png" "${w}x${h}+${x}+${y}"
    same_pixels "$work/toolbar-now.png" "$work/toolbar-start.png"
}

# --- the save dialog -----------------------------------------------------------------------

# open_save_dialog [SECONDS]: S on the toolbar; waits for the save dialog and sets dialog to it.
open_save_dialog() {
    key "$toolbar" s
    dialog=$(wait_window "$SAVE_TITLE" "${1:-5}")
}

# accept_dialog [PATH]: types PATH over the whole file-name field of the save dialog ($dialog),
# which has the focus when the dialog opens, and presses Return once, so that a question the
# dialog asked would stay up; without PATH only Return, accepting what the dialog offers.
accept_dialog() {
    # Active is not enough: keys typed before the keyboard focus follows go elsewhere (WindowMaker
    # gives it some time after it marks the dialog active).
    focus_on "$dialog"
    if [ $# -gt 0 ]; then
        xdotool key --clearmodifiers ctrl+a
        xdotool type --delay 15 "$1"
    fi
    xdotool key --clearmodifiers Return
}

# save_as PATH: S, PATH typed over the whole file-name field, Return; fails when the dialog stays.
save_as() {
    open_save_dialog
    accept_dialog "$1"
    wait_until 10 window_gone "$SAVE_TITLE" || fail "the save dialog stayed after Return"
}

# type_path PATH [SECONDS]: PATH into the save dialog's ($dialog) name field, reached with Alt+N
# wherever the focus is, then Return until the dialog goes, waiting SECONDS (default 2) after
# each: the field's completer may take the first Return for its own list. Returns 1 when the
# dialog is still there after three.
type_path() {
    activate "$dialog" || true
    xdotool key --clearmodifiers alt+n ctrl+a
    xdotool type --clearmodifiers --delay 1 "$1"
    local tries
    for tries in 1 2 3; do
        xdotool key --clearmodifiers Return
        wait_until "${2:-2}" window_gone "$SAVE_TITLE" && return 0
    done
    return 1
}

# --- the program's resources ---------------------------------------------------------------

# status_kb FIELD: a field of the program's /proc status (VmRSS, VmHWM, ...), in kB.
status_kb() {
    awk -v field="$1:" '$1 == field { print $2 }' "/proc/$morvane_pid/status"
}

# segments_of PID [all]: the ids of the shared-memory segments the process created; with "all",
# also those it was the last to attach or detach.
segments_of() {
    ipcs -m -p | awk -v pid="$1" -v all="${2:-}" '$3 == pid || (all != "" && $4 == pid) { print $1 }'
}

# has_segments PID / no_segments_of PID: conditions for wait_until, which must read the list
# afresh on every try (a "$(...)" in its arguments is read once, before it starts).
has_segments() {
    [ -n "$(segments_of "$1")" ]
}
no_segments_of() {
    [ -z "$(segments_of "$1")" ]
}
