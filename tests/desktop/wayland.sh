# The program on XWayland in a Wayland session (run by in-wayland.sh on each session of the
# matrix): the frozen screen is the screen the user saw, pixel for pixel, read as the session
# allows (WAYLAND_SOURCE): straight from the compositor (direct: the test takes the session bus
# away from the program, so no portal could have helped), through the Screenshot portal (portal),
# or through the portal because the compositor the program is shown lacks the screen copy
# (fallback), or through KWin's screenshot interface (kwin: the program's desktop entry allows
# it; KDE's portal would paint the pointer into the picture). A background changed during the
# freeze does not show through. A block, its swap and its save are exact; no picture file is left
# anywhere; with neither way to read the screen, C ends in an error box and the toolbar works on.
# On GNOME, whose input goes through mutter (XTEST's never passes through it), the desktop's
# question whether the program may take screenshots is answered Deny (an error box that names the
# command undoing it, the refusal kept) and Allow (an exact freeze), and Alt+F4 cancels a capture.
here=$(dirname "${BASH_SOURCE[0]}")
session_runtime=$XDG_RUNTIME_DIR
source "$here/lib.sh"
# grim, gdbus, mutter's input and the stand-in compositor need the session's runtime folder.
export XDG_RUNTIME_DIR=$session_runtime
cp "$here/pattern.png" "$work/pattern.png"
desktop=${WAYLANDSESSION_DESKTOP:-sway}
source_kind=${WAYLAND_SOURCE:-direct}
desktop_size=${DESKTOP_SIZE:-1920x1080}
read -r dw dh <<<"${desktop_size/x/ }"

# --- the desktop's own ways ----------------------------------------------------------------

if [ "$desktop" = gnome ]; then
    # Keys and the pointer go through mutter, from one input session for the whole test.
    input_socket=$XDG_RUNTIME_DIR/morvane-input
    "$here/mutterinput" serve "$input_socket" "$dw" "$dh" 2>"$work/mutterinput.log" &
    input_pid=$!
    wait_until 30 test -S "$input_socket" ||
        fail "mutter gave no input session: $(cat "$work/mutterinput.log")"
    mutter_input() {
        "$here/mutterinput" "$input_socket" "$@"
    }
    shell_eval() {
        gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
            --method org.gnome.Shell.Eval "$1"
    }
    # shell_says JS ANSWER: GNOME Shell (in unsafe mode) evaluates JS to ANSWER.
    shell_says() {
        [ "$(shell_eval "$1")" = "(true, '$2')" ]
    }
    # GNOME starts in its overview, which covers the desktop until the user leaves it.
    mutter_input key Escape
    wait_until 10 shell_says Main.overview.visible false || fail "Escape did not leave the overview"

    overlay_within=20
    toolbar_painted_within=60
    # focus_on ID: the window has the keyboard, and keeps it for half a second: the program may
    # give its toolbar the keyboard back a little after a capture ends (300 ms), also from an
    # error box that has just come up.
    focus_on() {
        local deadline=$((SECONDS + 10))
        while [ $SECONDS -lt $deadline ]; do
            has_keyboard_focus "$1" || xdotool windowactivate "$1" 2>/dev/null || true
            if wait_until 2 has_keyboard_focus "$1"; then
                sleep 0.5
                has_keyboard_focus "$1" && return 0
            fi
        done
        return 0
    }
    key() {
        local id=$1
        shift
        focus_on "$id"
        mutter_input key "$@"
    }
    type_keys() {
        mutter_input key "$@"
    }
    drag() {
        mutter_input drag "$1" "$2" "$3" "$4" "${5:-1}"
    }
    click_at() {
        mutter_input click "$1" "$2" "${3:-1}"
    }
    accept_dialog() {
        focus_on "$dialog"
        if [ $# -gt 0 ]; then
            mutter_input key ctrl+a
            mutter_input type "$1"
        fi
        mutter_input key Return
    }
    # screen_shot FILE [WxH+X+Y]: GNOME's own picture of the screen.
    # A picture of an area of a scaled monitor comes enlarged: there the whole screen is cut.
    shell_says 'global.display.get_monitor_scale(0)' 1 && area_shots=1 || area_shots=
    screen_shot() {
        local shot=(gdbus call --session --dest org.gnome.Shell.Screenshot
            --object-path /org/gnome/Shell/Screenshot)
        rm -f "$1.shell.png"
        if [ $# -ge 2 ] && [ -z "$area_shots" ]; then
            "${shot[@]}" --method org.gnome.Shell.Screenshot.Screenshot \
                false false "$1.shell.png" >/dev/null
            convert "$1.shell.png" -crop "$2" +repage -depth 8 "$1"
            rm -f "$1.shell.png"
            return
        fi
        if [ $# -ge 2 ]; then
            local geometry=$2 w h x y
            w=${geometry%%x*} geometry=${geometry#*x}
            h=${geometry%%+*} geometry=${geometry#*+}
            x=${geometry%%+*} y=${geometry#*+}
            "${shot[@]}" --method org.gnome.Shell.Screenshot.ScreenshotArea \
                "$x" "$y" "$w" "$h" false "$1.shell.png" >/dev/null
        else
            "${shot[@]}" --method org.gnome.Shell.Screenshot.Screenshot \
                false false "$1.shell.png" >/dev/null
        fi
        convert "$1.shell.png" -depth 8 "$1"
        rm -f "$1.shell.png"
    }
    # solid_background COLOUR / pattern_background: the desktop's background becomes one colour
    # over the whole screen, or the test picture again.
    solid_background() {
        gsettings set org.gnome.desktop.background primary-color "$1"
        gsettings set org.gnome.desktop.background color-shading-type solid
        gsettings set org.gnome.desktop.background picture-options none
    }
    pattern_background() {
        gsettings set org.gnome.desktop.background picture-options centered
    }
elif [ "$desktop" = kde ]; then
    # KWin serves its screenshots only to programs whose desktop entry declares the interface:
    # the program and the test's own screenshot helper get one each.
    mkdir -p "$HOME/.local/share/applications"
    for tool in "$MORVANE" "$KWINSHOT"; do
        printf '%s\n' '[Desktop Entry]' Type=Application "Name=${tool##*/}" \
            "Exec=$(realpath "$tool")" NoDisplay=true \
            X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2 \
            >"$HOME/.local/share/applications/morvane-test-${tool##*/}.desktop"
    done
    type_keys() {
        xdotool key --clearmodifiers "$@"
    }
    screen_shot() {
        "$KWINSHOT" "$desktop_size" "$@"
    }
    wait_until 20 screen_shot "$work/first.png" ||
        fail "KWin gave the test no picture: $("$KWINSHOT" "$desktop_size" "$work/first.png" 2>&1)"
    # Over the background, on the layer shell.
    solid_background() {
        swaybg -c "$1" >/dev/null 2>&1 &
    }
else
    type_keys() {
        xdotool key --clearmodifiers "$@"
    }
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
    solid_background() {
        swaymsg output '*' bg "$1" solid_color >/dev/null
    }
fi

[ "$(screen_size)" = "$desktop_size" ] || fail "XWayland's screen is $(screen_size), not $desktop_size"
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
# the top bar too, which may turn between two shots. KWin's Breeze shadow of the active window
# reaches further, most of all below it.
margin=40
[ "$desktop" = kde ] && margin=80
masks=("$((tx - margin)) $((ty - margin)) $((tw + 2 * margin)) $((th + 2 * margin))")
[ "$desktop" = gnome ] && masks+=("$((dw / 2 - 200 * dw / 1920)) 0 $((400 * dw / 1920)) $((40 * dw / 1920))")
# mask_all PICTURE OUT: PICTURE with the masks painted over, at its own scale (a shot of a scaled
# output has N pixels for each of the X desktop's, both ways).
mask_all() {
    local mask x y w h n
    n=$(($(identify -format %w "$1") / dw))
    cp "$1" "$2"
    for mask in "${masks[@]}"; do
        read -r x y w h <<<"$mask"
        masked "$2" "$2" $((x * n)) $((y * n)) $((w * n)) $((h * n))
    done
}
# frozen_as BEFORE WHAT: the screen now is BEFORE outside the masks and the toolbar where it is
# now (sway may have placed it elsewhere for the capture).
frozen_as() {
    local x y w h
    read -r x y w h < <(client_geometry "$toolbar")
    local masks=("${masks[@]}" "$((x - margin)) $((y - margin)) $((w + 2 * margin)) $((h + 2 * margin))")
    screen_shot "$work/frozen.png"
    mask_all "$work/frozen.png" "$work/frozen-masked.png"
    mask_all "$1" "$work/before-masked.png"
    expect_same_pixels "$work/frozen-masked.png" "$work/before-masked.png" "$2"
}
# background_does_not_show BEFORE: the desktop's background changes during the freeze, and for
# two seconds the screen stays the frozen one (a machine too slow to change it in that time makes
# this pass, never fail); the change shows once the capture is over (background_changed). KWin
# under load may show the overlay a second or more after X maps it: the two seconds count from
# the moment the frozen screen is there.
frozen_quietly() {
    (frozen_as "$1" "the overlay shows the frozen screen") >/dev/null 2>&1
}
# frozen_drawn BEFORE WHAT: frozen_as, once the overlay has been drawn whole. A compositor under
# load may show a newly mapped X window black, in part, or not yet, for a second or more (KWin;
# GNOME at scale 2, drawing 3840x2160 in software); over several outputs sway shows the overlay on
# the first alone until the window, made full screen over all of them after it mapped, has drawn
# itself at its new size. How soon the frozen screen shows is measured by the bench.
frozen_drawn() {
    wait_until 20 frozen_quietly "$1" || true
    frozen_as "$@"
}
background_does_not_show() {
    solid_background '#3050a0'
    [ "$desktop" != kde ] || wait_until 20 frozen_quietly "$1" ||
        fail "the overlay never showed the frozen screen over a changed background"
    local until=$((SECONDS + 2))
    while [ $SECONDS -lt $until ]; do
        frozen_as "$1" "a background changed during the freeze does not show through" >/dev/null
    done
    pass "a background changed during the freeze does not show through"
}
# background_changed: the strip along the bottom of the desktop, where no window of the program
# lies, shows the new background.
background_changed() {
    screen_shot "$work/strip.png" "${dw}x20+0+$((dh - 20))"
    [ "$(convert "$work/strip.png" -format '%k' info:)" = 1 ] &&
        [ "$(convert "$work/strip.png" -format '%[hex:p{0,0}]' info:)" = 3050A0 ]
}

screen_shot "$work/before.png"
# What a block must hold: on sway and KDE the test picture, which the screen shows pixel for
# pixel; GNOME draws its top bar over it, and enlarges it on a scaled monitor, so there it is the
# screen before C (the toolbar lies elsewhere).
screen_picture=$work/pattern.png
[ "$desktop" != gnome ] || screen_picture=$work/before.png
# With several outputs, a capture of its own first: a block across the seam between the first two
# outputs, dragged from the second, is exact.
if [ "${WAYLAND_OUTPUTS:-1}" -gt 1 ]; then
    press_c
    frozen_drawn "$work/before.png" "the frozen screen covers every output"
    drag 2300 700 1700 500
    preview=$(wait_window "600 x 200")
    wait_until 5 window_gone Form3 || fail "the overlay stayed after the release"
    expect_block "$preview" 1700 500 600 200 "a block across the seam between two outputs" \
        "$screen_picture"
    send_delete_window "$preview"
    wait_until 5 window_gone "600 x 200" || fail "the preview stayed"
fi
press_c
frozen_drawn "$work/before.png" "the frozen screen is the screen, pixel for pixel, outside the toolbar ($source_kind)"
if [ "$desktop" != gnome ]; then
    # On sway and KDE the screen below is the test picture itself, at the output's scale: the
    # freeze, scaled down onto the X desktop and up again by the compositor, lines up with it.
    mask_all "$WAYLANDSESSION_BACKGROUND" "$work/background-masked.png"
    expect_same_pixels "$work/frozen-masked.png" "$work/background-masked.png" \
        "the frozen screen lines up with the output's own pixels"
fi
background_does_not_show "$work/before.png"

# toolbar_on_screen: the screen shows the toolbar's own pixels where the toolbar is now; on a
# scaled output the compositor enlarges the X window pixel by pixel. Only the toolbar's own
# height counts: sway makes a floating window at least 50 pixels high, and over a full screen
# spanning several outputs shows the rows below the toolbar's own black.
toolbar_on_screen() {
    local x y w h own
    read -r x y w h < <(client_geometry "$toolbar")
    own=$(xprop -id "$toolbar" WM_NORMAL_HINTS | sed -n 's/.*maximum size: [0-9]* by \([0-9]*\).*/\1/p')
    [ -n "$own" ] && [ "$own" -lt "$h" ] && h=$own
    screen_shot "$work/toolbar-above.png" "${w}x${h}+${x}+${y}"
    window_shot "$toolbar" "$work/toolbar-itself.png"
    convert "$work/toolbar-itself.png" -crop "${w}x${h}+0+0" +repage "$work/toolbar-itself.png"
    convert "$work/toolbar-itself.png" -filter point \
        -resize "$(identify -format %wx%h "$work/toolbar-above.png")!" "$work/toolbar-itself.png"
    same_pixels "$work/toolbar-above.png" "$work/toolbar-itself.png"
}
wait_until 10 toolbar_on_screen || true
expect_same_pixels "$work/toolbar-above.png" "$work/toolbar-itself.png" \
    "the toolbar is visible above the overlay"

# A block across the black, white and grey areas, dragged up and to the left.
x0=100 y0=500 x1=900 y1=700
drag "$x1" "$y1" "$x0" "$y0"
w=$((x1 - x0)) h=$((y1 - y0))
preview=$(wait_window "$w x $h")
wait_until 5 window_gone Form3 || fail "the overlay stayed after the release"
expect_block "$preview" "$x0" "$y0" "$w" "$h" "the preview holds the block" "$screen_picture"
wait_until 10 background_changed ||
    fail "the new background never showed after the capture (the bottom strip: $(convert "$work/strip.png" -format '%k colours, %[hex:p{0,0}] at its left' info:))"
pass "the new background shows once the capture is over"
# A lean row ends here (WAYLAND_LEAN: a session whose other checks other rows make already).
if [ -n "${WAYLAND_LEAN:-}" ]; then
    key "$toolbar" q
    expect_exit 0
    exit 0
fi

# Unlike X11, sway gives the preview the keyboard after the selection, above the toolbar: M and S
# typed at once act all the same, wherever the keyboard is.
type_keys m
expected_block "$x0" "$y0" "$w" "$h" "$work/swapped.ppm" 1 "$screen_picture"
wait_until 5 shows "$preview" "$work/swapped.ppm" || fail "M typed at once did not swap"
pass "M typed right after the selection swaps black and white in the preview"

type_keys s
dialog=$(wait_window "$SAVE_TITLE")
accept_dialog "$work/shot.jpg"
wait_until 10 window_gone "$SAVE_TITLE" || fail "the save dialog stayed after Return"
wait_until 10 window_gone "$w x $h" || fail "the preview stayed after the save"
expected_jpeg "$x0" "$y0" "$w" "$h" "$work/expected.jpg" 1 "$screen_picture"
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
    wait_until 5 sh -c '[ -n "$(xclip -o -selection clipboard 2>/dev/null)" ]' ||
        fail "Ctrl+C on the error box copied nothing"
    xclip -o -selection clipboard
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

# --- outputs changed while the program runs (sway, WAYLAND_CHANGE_OUTPUTS) ------------------
# Each capture reads the desktop as it is then: turned, and grown by an output, exact against
# the compositor's picture of the moment before C.
if [ "$desktop" = sway ] && [ -n "${WAYLAND_CHANGE_OUTPUTS:-}" ]; then
    # change_outputs SIZE COMMAND...: sway's outputs changed; XWayland's screen becomes SIZE.
    change_outputs() {
        local size=$1
        shift
        local command
        for command in "$@"; do
            swaymsg "$command" >/dev/null || fail "sway refused: $command"
        done
        wait_until 20 test "$(screen_size)" = "$size" ||
            fail "XWayland's screen is $(screen_size) after $*, not $size"
        read -r dw dh <<<"${size/x/ }"
        swaymsg output '*' bg "$WAYLANDSESSION_BACKGROUND" fill >/dev/null
    }
    # capture_as_shown WHAT X Y W H: C freezes the screen as it was, pixel for pixel, and a
    # block there is the screen's; the capture is cancelled.
    capture_as_shown() {
        read -r tx ty tw th < <(client_geometry "$toolbar")
        masks=("$((tx - margin)) $((ty - margin)) $((tw + 2 * margin)) $((th + 2 * margin))")
        wait_until 30 painted_still "${dw}x${dh}+0+0" "$work/before.png" ||
            fail "$1: the screen did not settle"
        press_c
        # the outputs as they are now, for frozen_drawn
        WAYLAND_OUTPUTS=$(swaymsg -t get_outputs | grep -c '"name"')
        frozen_drawn "$work/before.png" "$1: the frozen screen is the screen, pixel for pixel"
        if [ "$WAYLAND_OUTPUTS" -gt 1 ]; then
            background_does_not_show "$work/before.png"
            swaymsg output '*' bg "$WAYLANDSESSION_BACKGROUND" fill >/dev/null
        fi
        drag "$2" "$3" $(($2 + $4)) $(($3 + $5))
        preview=$(wait_window "$4 x $5")
        wait_until 5 window_gone Form3 || fail "$1: the overlay stayed after the release"
        expect_block "$preview" "$2" "$3" "$4" "$5" "$1: a block" "$work/before.png"
        send_delete_window "$preview"
        wait_until 5 window_gone "$4 x $5" || fail "$1: the preview stayed"
    }
    program_with DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"
    start_morvane
    change_outputs 1080x1920 "output HEADLESS-1 transform 90"
    capture_as_shown "the output turned" 100 1500 600 300
    change_outputs 3000x1920 create_output "output HEADLESS-2 position 1080 0"
    capture_as_shown "an output added beside the turned one" 300 1500 500 200
    key "$toolbar" q
    expect_exit 0
fi

[ "$desktop" = gnome ] || exit 0

# --- GNOME's question ----------------------------------------------------------------------
# Whether programs may take screenshots, asked at the first capture where nothing is kept.
# Its dialog takes the keyboard with Deny focused.
store=(gdbus call --session --dest org.freedesktop.impl.portal.PermissionStore
    --object-path /org/freedesktop/impl/portal/PermissionStore)
focused_button() {
    shell_says 'global.stage.get_key_focus() instanceof imports.gi.St.Button ? global.stage.get_key_focus().label : ""' "\"$1\""
}
kept() {
    [[ $("${store[@]}" --method org.freedesktop.impl.portal.PermissionStore.Lookup \
        screenshot screenshot 2>/dev/null) == *"'$1'"* ]]
}
pattern_background
"${store[@]}" --method org.freedesktop.impl.portal.PermissionStore.DeletePermission \
    screenshot screenshot '' >/dev/null
program_with
start_morvane

# Deny: an error box that says the desktop refuses and names the command that undoes it; the
# refusal is kept; the program goes on.
key "$toolbar" c
wait_until 20 focused_button Deny || fail "GNOME asked no question after C"
mutter_input key Return
box=$(wait_window "$ERROR_TITLE" 20)
text=$(error_text)
[[ $text == *"refuses screenshots to this program"* ]] ||
    fail "the error box does not say that the desktop refuses: $text"
command=$(grep '^gdbus call' <<<"$text") || fail "the error box names no command: $text"
kept no || fail "the desktop keeps no refusal after Deny"
pass "Deny ends in an error box that names the command, and the desktop keeps the refusal"
key "$box" Return
wait_until 5 window_gone "$ERROR_TITLE" || fail "the error box stayed"
wait_until 10 toolbar_as_at_start || fail "the toolbar did not come back as it was"

# Allow, after the command the box named: the question comes again, and the freeze is exact.
bash -c "$command" >/dev/null || fail "the command the error box names failed: $command"
! kept no || fail "the refusal is still kept after $command"
pass "the command the error box names undoes the refusal"
screen_shot "$work/before-question.png"
key "$toolbar" c
wait_until 20 focused_button Deny || fail "GNOME did not ask again after the refusal was undone"
mutter_input key Tab
wait_until 5 focused_button Allow || fail "Tab did not reach Allow"
mutter_input key Return
wait_until 20 find_overlay || fail "no overlay after Allow"
overlay=$(find_overlay)
overlay_ready
kept yes || fail "the desktop keeps no permission after Allow"
frozen_as "$work/before-question.png" "after Allow, the frozen screen is the screen before C, pixel for pixel"

# Alt+F4 through mutter cancels the capture; the toolbar is back as it was.
key "$overlay" alt+F4
wait_until 5 window_gone Form3 || fail "Alt+F4 did not end the capture"
wait_until 10 toolbar_as_at_start || fail "the toolbar did not come back as it was after Alt+F4"
still_running
pass "Alt+F4 cancels the capture"
key "$toolbar" q
expect_exit 0
kill "$input_pid"
