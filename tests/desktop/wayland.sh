# The program on XWayland in a Wayland session (run by in-wayland.sh): the frozen screen is the
# screen the user saw, read through the desktop's Screenshot portal; a block, its swap and its
# save are exact; no picture file is left anywhere; without a portal, C ends in an error box and
# the toolbar works on.
here=$(dirname "${BASH_SOURCE[0]}")
session_runtime=$XDG_RUNTIME_DIR
source "$here/lib.sh"
# grim, the compositor's own view of the screen, needs the session's runtime folder.
export XDG_RUNTIME_DIR=$session_runtime
cp "$here/pattern.png" "$work/pattern.png"

# An X client cannot read this screen: every screen shot comes from the compositor.
screen_shot() {
    if [ $# -ge 2 ]; then
        local geometry=$2 w h x y
        w=${geometry%%x*} geometry=${geometry#*x}
        h=${geometry%%+*} geometry=${geometry#*+}
        x=${geometry%%+*} y=${geometry#*+}
        grim -g "$x,$y ${w}x$h" "$1"
    else
        grim "$1"
    fi
}

[ "$(screen_size)" = 1920x1080 ] || fail "XWayland's screen is $(screen_size)"
xdpyinfo | grep -q XWAYLAND || xrandr --listmonitors | grep -q XWAYLAND ||
    fail "this X server does not say it is XWayland"
import -window root "$work/x-root.png" 2>/dev/null &&
    [ "$(convert "$work/x-root.png" -format '%[fx:maxima]' info:)" != 0 ] &&
    fail "an X client reads this screen: the test proves nothing"
pass "an X client cannot read the screen here"

start_morvane
read -r tx ty tw th < <(client_geometry "$toolbar")
# The toolbar's frame and its shadow, as far as the compositor draws them.
margin=40
frame=($((tx - margin)) $((ty - margin)) $((tw + 2 * margin)) $((th + 2 * margin)))

press_c
sleep 0.5
screen_shot "$work/frozen.png"
masked "$work/frozen.png" "$work/frozen-masked.png" "${frame[@]}"
masked "$work/pattern.png" "$work/pattern-masked.png" "${frame[@]}"
expect_same_pixels "$work/frozen-masked.png" "$work/pattern-masked.png" \
    "the frozen screen is the screen, pixel for pixel, outside the toolbar"
screen_shot "$work/toolbar-above.png" "${tw}x${th}+${tx}+${ty}"
window_shot "$toolbar" "$work/toolbar-itself.png"
expect_same_pixels "$work/toolbar-above.png" "$work/toolbar-itself.png" \
    "the toolbar is visible above the overlay"

# A block across the black, white and grey areas, dragged up and to the left.
x0=100 y0=500 x1=900 y1=700
drag "$x1" "$y1" "$x0" "$y0"
w=$((x1 - x0)) h=$((y1 - y0))
preview=$(wait_window "$w x $h")
wait_until 5 window_gone Form3 || fail "the overlay stayed after the release"
expect_block "$preview" "$x0" "$y0" "$w" "$h" "the preview holds the block"

# Unlike X11, sway leaves the preview active after the selection, above the toolbar (a known gap,
# in the README): the toolbar is activated first, as the user has to.
key "$toolbar" m
expected_block "$x0" "$y0" "$w" "$h" "$work/swapped.ppm" 1
wait_until 5 shows "$preview" "$work/swapped.ppm" || fail "the preview was not swapped"
pass "M swaps black and white in the preview"

save_as "$work/shot.jpg"
wait_until 10 window_gone "$w x $h" || fail "the preview stayed after the save"
expected_jpeg "$x0" "$y0" "$w" "$h" "$work/expected.jpg" 1
expect_same_file "$work/shot.jpg" "$work/expected.jpg" "the saved file is byte for byte cjpeg's"

leftovers=$(find /tmp "$HOME" -newer "$work/pattern.png" -type f \
    \( -iname '*.png' -o -iname '*.ppm' -o -iname '*.jpg' \) ! -path "$work/*" 2>/dev/null || true)
[ -z "$leftovers" ] || fail "picture files were left behind: $leftovers"
pass "no picture file is left behind"

key "$toolbar" q
expect_exit 0
# The program chose Qt's X11 platform itself: Qt did not look for a Wayland one first.
if grep -q 'qt.qpa.plugin' "$morvane_stderr"; then
    fail "Qt looked for another platform: $(grep 'qt.qpa.plugin' "$morvane_stderr")"
fi
pass "no word from Qt about its platform plugins"

# Without a portal the capture ends at once in an error box; C then works again.
DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" start_morvane
key "$toolbar" c
box=$(wait_window "$ERROR_TITLE")
wait_until 5 find_window "$TOOLBAR_TITLE" || fail "the toolbar did not come back"
window_gone Form3 || fail "an overlay showed"
key "$box" Return
wait_until 5 window_gone "$ERROR_TITLE" || fail "the error box stayed"
key "$toolbar" c
wait_window "$ERROR_TITLE" >/dev/null
pass "without a portal, C shows an error box and can be tried again"
