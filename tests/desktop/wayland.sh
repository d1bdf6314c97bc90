# The program on XWayland in a Wayland session (run by in-wayland.sh on each session of the
# matrix): the frozen screen is the screen the user saw, pixel for pixel, read as the session
# allows (WAYLAND_SOURCE): straight from the compositor (direct: the test takes the session bus
# away from the program, so no portal could have helped), through the Screenshot portal (portal),
# or through the portal because the compositor the program is shown lacks the screen copy
# (fallback). A block, its swap and its save are exact; no picture file is left anywhere; with
# neither way to read the screen, C ends in an error box and the toolbar works on. On GNOME a
# refusal kept by the desktop ends in an error box that names the command that undoes it.
here=$(dirname "${BASH_SOURCE[0]}")
session_runtime=$XDG_RUNTIME_DIR
source "$here/lib.sh"
# grim, gdbus and the stand-in compositor need the session's runtime folder.
export XDG_RUNTIME_DIR=$session_runtime
cp "$here/pattern.png" "$work/pattern.png"
desktop=${WAYLANDSESSION_DESKTOP:-sway}
source_kind=${WAYLAND_SOURCE:-direct}

# portal_shot OUT: the desktop's own picture of the screen, through the Screenshot portal (GNOME
# has no grim), at the X desktop's size.
shots=0
portal_shot() {
    shots=$((shots + 1))
    touch "$work/shot-mark"
    sleep 0.01
    gdbus call --session --dest org.freedesktop.portal.Desktop \
        --object-path /org/freedesktop/portal/desktop \
        --method org.freedesktop.portal.Screenshot.Screenshot '' \
        "{'handle_token': <'test$shots'>, 'interactive': <false>}" >/dev/null
    local file=
    portal_file() {
        file=$(find "$HOME" -maxdepth 2 -name 'Screenshot*.png' -newer "$work/shot-mark" | sed -n 1p)
        [ -n "$file" ]
    }
    wait_until 20 portal_file || fail "the portal wrote no screenshot"
    portal_file
    # Read once it is whole.
    wait_until 20 convert "$file" -resize "$(screen_size)!" -depth 8 "$1" ||
        fail "the portal's screenshot $file cannot be read"
    rm -f "$file"
}

# An X client cannot read this screen: every screen shot comes from the compositor.
screen_shot() {
    if [ "$desktop" = gnome ]; then
        portal_shot "$1.full.png"
        if [ $# -ge 2 ]; then
            convert "$1.full.png" -crop "$2" +repage "$1"
        else
            mv "$1.full.png" "$1"
        fi
        return
    fi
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
xdpyinfo | holds XWAYLAND || xrandr --listmonitors | holds XWAYLAND ||
    fail "this X server does not say it is XWayland"
import -window root "$work/x-root.png" 2>/dev/null &&
    [ "$(convert "$work/x-root.png" -format '%[fx:maxima]' info:)" != 0 ] &&
    fail "an X client reads this screen: the test proves nothing"
pass "an X client cannot read the screen here"

# program_with [VAR=VALUE]...: MORVANE becomes the program run with these variables, through a
# wrapper that execs it (so its process is the program's); the test's own tools keep theirs.
program=$MORVANE
program_with() {
    printf '#!/bin/sh\nexec env %s "%s" "$@"\n' "$*" "$program" >"$work/morvane-with"
    chmod +x "$work/morvane-with"
    MORVANE=$work/morvane-with
}

# The program for the captures has only the way to read the screen that this session's row is
# about.
bare_pid=
case "$source_kind" in
direct) program_with DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" ;;
fallback)
    "$here/barecompositor" >"$work/bare-socket" &
    bare_pid=$!
    wait_until 10 test -s "$work/bare-socket" || fail "the stand-in compositor did not start"
    program_with WAYLAND_DISPLAY="$(cat "$work/bare-socket")"
    ;;
*) program_with ;;
esac
start_morvane
read -r tx ty tw th < <(client_geometry "$toolbar")
# The toolbar's frame and its shadow, as far as the compositor draws them; on GNOME the clock of
# the top bar too, which may turn between two shots.
margin=40
masks=("$((tx - margin)) $((ty - margin)) $((tw + 2 * margin)) $((th + 2 * margin))")
[ "$desktop" = gnome ] && masks+=("760 0 400 40")
# mask_all PICTURE OUT: PICTURE with the masks painted over, at its own scale (a shot of a scaled
# output has N pixels for each of the X desktop's, both ways).
mask_all() {
    local mask x y w h n
    n=$(($(identify -format %w "$1") / 1920))
    cp "$1" "$2"
    for mask in "${masks[@]}"; do
        read -r x y w h <<<"$mask"
        masked "$2" "$2" $((x * n)) $((y * n)) $((w * n)) $((h * n))
    done
}

screen_shot "$work/before.png"
press_c
screen_shot "$work/frozen.png"
mask_all "$work/frozen.png" "$work/frozen-masked.png"
mask_all "$work/before.png" "$work/before-masked.png"
expect_same_pixels "$work/frozen-masked.png" "$work/before-masked.png" \
    "the frozen screen is the screen, pixel for pixel, outside the toolbar ($source_kind)"
if [ "$desktop" = sway ]; then
    # On sway the screen below is the test picture itself, at the output's scale: the freeze,
    # scaled down onto the X desktop and up again by the compositor, lines up with it.
    mask_all "$WAYLANDSESSION_BACKGROUND" "$work/background-masked.png"
    expect_same_pixels "$work/frozen-masked.png" "$work/background-masked.png" \
        "the frozen screen lines up with the output's own pixels"
fi
# toolbar_on_screen: the screen shows the toolbar's own pixels where the toolbar is; on a scaled
# output the compositor enlarges the X window pixel by pixel.
toolbar_on_screen() {
    screen_shot "$work/toolbar-above.png" "${tw}x${th}+${tx}+${ty}"
    window_shot "$toolbar" "$work/toolbar-itself.png"
    convert "$work/toolbar-itself.png" -filter point \
        -resize "$(identify -format %wx%h "$work/toolbar-above.png")!" "$work/toolbar-itself.png"
    same_pixels "$work/toolbar-above.png" "$work/toolbar-itself.png"
}
wait_until 10 toolbar_on_screen || true
expect_same_pixels "$work/toolbar-above.png" "$work/toolbar-itself.png" \
    "the toolbar is visible above the overlay"

# A block across the black, white and grey areas, dragged up and to the left. The expected

x0=100 y0=500 x1=900 y1=700
drag "$x1" "$y1" "$x0" "$y0"
w=$((x1 - x0)) h=$((y1 - y0))
preview=$(wait_window "$w x $h")
wait_until 5 window_gone Form3 || fail "the overlay stayed after the release"
expect_block "$preview" "$x0" "$y0" "$w" "$h" "the preview holds the block"

# Unlike X11, sway gives the preview the keyboard after the selection, above the toolbar: M and S
# typed at once act all the same, wherever the keyboard is.
xdotool key --clearmodifiers m
expected_block "$x0" "$y0" "$w" "$h" "$work/swapped.ppm" 1
wait_until 5 shows "$preview" "$work/swapped.ppm" || fail "M typed at once did not swap"
pass "M typed right after the selection swaps black and white in the preview"

xdotool key --clearmodifiers s
dialog=$(wait_window "$SAVE_TITLE")
accept_dialog "$work/shot.jpg"
wait_until 10 window_gone "$SAVE_TITLE" || fail "the save dialog stayed after Return"
wait_until 10 window_gone "$w x $h" || fail "the preview stayed after the save"
expected_jpeg "$x0" "$y0" "$w" "$h" "$work/expected.jpg" 1
expect_same_file "$work/shot.jpg" "$work/expected.jpg" "the saved file is byte for byte cjpeg's"

leftovers=$(find /tmp "$HOME" -newer "$work/before.png" -type f \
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
[ -z "$bare_pid" ] || kill "$bare_pid"

# error_text: the text of the error box ($box), as Ctrl+C copies it.
error_text() {
    key "$box" ctrl+c
    xclip -o -selection clipboard 2>/dev/null
}

# With neither way to read the screen the capture ends at once in an error box; C then works
# again.
program_with WAYLAND_DISPLAY= DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"
start_morvane
key "$toolbar" c
box=$(wait_window "$ERROR_TITLE")
wait_until 5 find_window "$TOOLBAR_TITLE" || fail "the toolbar did not come back"
window_gone Form3 || fail "an overlay showed"
key "$box" Return
wait_until 5 window_gone "$ERROR_TITLE" || fail "the error box stayed"
key "$toolbar" c
wait_window "$ERROR_TITLE" >/dev/null
pass "with neither the screen copy nor a portal, C shows an error box and can be tried again"
key "$(find_window "$ERROR_TITLE")" Return
# (while the box is up it takes every key of the program's windows)
wait_until 5 window_gone "$ERROR_TITLE" || fail "the error box stayed"
key "$toolbar" q
expect_exit 0

if [ "$desktop" = gnome ]; then
    # The user answered Deny to GNOME's question once: the desktop keeps the refusal, and the
    # error box says so and how to undo it; the command it names does.
    store=(gdbus call --session --dest org.freedesktop.impl.portal.PermissionStore
        --object-path /org/freedesktop/impl/portal/PermissionStore)
    "${store[@]}" --method org.freedesktop.impl.portal.PermissionStore.SetPermission \
        screenshot true screenshot '' "['no']" >/dev/null
    program_with
    start_morvane
    key "$toolbar" c
    box=$(wait_window "$ERROR_TITLE" 20)
    text=$(error_text)
    [[ $text == *"refuses screenshots to this program"* ]] ||
        fail "the error box does not say that the desktop refuses: $text"
    command=$(grep '^gdbus call' <<<"$text") || fail "the error box names no command: $text"
    bash -c "$command" >/dev/null || fail "the command the error box names failed: $command"
    [[ $("${store[@]}" --method org.freedesktop.impl.portal.PermissionStore.Lookup \
        screenshot screenshot) != *"'no'"* ]] || fail "the refusal is still kept after $command"
    pass "a kept refusal ends in an error box whose command undoes it"
    key "$box" Return
    wait_until 5 window_gone "$ERROR_TITLE" || fail "the error box stayed"
    key "$toolbar" q
    expect_exit 0
fi
