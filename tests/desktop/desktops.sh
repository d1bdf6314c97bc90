# The main job on the desktops people use. ctest runs this one script on each session of the
# matrix (window managers with their panels, several monitors, compositors, no window manager, a
# 16-bit screen; see CMakeLists.txt), every time on a private session of its own:
#   - the toolbar at the primary monitor's corner plus (700, 1), the preview centred on it;
#   - C: the overlay covers the whole desktop, panels and every monitor included, is the active
#     window (the screen does not dim as a compositor fades it in), and its picture is the desktop as it was, pixel for pixel, outside the toolbar's
#     frame (where a compositor's shadow of the toolbar would show); the toolbar is visible above
#     it; letters typed then do nothing, and Alt+F4 cancels;
#   - a block on each monitor and across each seam comes out exact; M typed right after the
#     selection swaps, and S saves the file byte for byte;
#   - the tool windows offer no minimise or maximise where the window manager honours the hints,
#     and a toolbar minimised during a capture comes back after it;
#   - the toolbar has the keyboard from the start (c typed at once, with no click, freezes) and
#     is still at its place after three captures.
source "$(dirname "$0")/lib.sh"

wm=${XSESSION_WM:-openbox}
read -r -a monitors <<<"${XSESSION_MONITOR_RECTS:-*$(screen_size)+0+0}"
[ ${#monitors[@]} -gt 0 ] || monitors=("*$(screen_size)+0+0")
primary=
for m in "${monitors[@]}"; do
    [[ $m == \** ]] && primary=${m#\*}
done
primary=${primary:-${monitors[0]#\*}}
# rect_of WxH+X+Y: "X Y W H"
rect_of() {
    local g=$1 w h x y
    w=${g%%x*} g=${g#*x} h=${g%%+*} g=${g#*+} x=${g%%+*} y=${g#*+}
    echo "$x $y $w $h"
}
read -r px py pw ph < <(rect_of "$primary")
read -r sw sh < <(screen_size | tr x ' ')
echo "session: wm=$wm panel=${XSESSION_PANEL:-0} monitors=${XSESSION_MONITORS:-single} compositor=${XSESSION_COMPOSITOR:-none} depth=${XSESSION_DEPTH:-24}"

# The focused window: the active one, or without a window manager the one with the focus.
focused() {
    if [ "$wm" = none ]; then
        xdotool getwindowfocus 2>/dev/null
    else
        xdotool getactivewindow 2>/dev/null
    fi
}
is_focused() {
    [ "$(focused)" = "$1" ]
}

# The desktop as the user sees it before the program: the test picture under whatever panels.
put_on_desktop "$work/pattern.png"
# A compositor draws the new background some time after it is set: wait until the screen shows
# the picture (all of it but what panels cover) and holds still.
shows_pattern() {
    import -window root -depth 8 "$work/a.png" && sleep 0.2 && import -window root -depth 8 "$work/b.png" &&
        [ "$(compare -metric AE "$work/a.png" "$work/b.png" null: 2>&1)" = 0 ] || return 1
    local differ
    # (within what a 16-bit screen keeps of each colour)
    differ=$(compare -metric AE -fuzz 3% "$work/pattern.png" "$work/a.png" null: 2>&1) || true
    awk -v n="$differ" -v half=$((sw * sh / 2)) 'BEGIN { exit !(n + 0 < half) }'
}
# A busy xcompmgr now and then misses the new background altogether: it is then set once more.
wait_until 5 shows_pattern || { put_on_desktop "$work/pattern.png" && wait_until 10 shows_pattern; } ||
    fail "the test picture does not show on the desktop"
screen_shot "$work/desktop.png"
# (read now: some window managers take their panels away while a window is full screen)
desktop_parts=$(dock_rects)

start_morvane
read -r fx fy _ _ < <(frame_rect "$toolbar")
if [ "${XSESSION_PANEL:-0}" = 1 ] && [ "$fy" != $((py + 1)) ]; then
    # Some window managers (xfwm4, metacity) keep every window out of a panel's strip, whatever
    # place it asks for: the toolbar then sits just below the panel.
    read -r _ wy _ _ <<<"${XSESSION_WORKAREA:-0 0 0 0}"
    expect_near "$fx $fy" "$((px + 700)) $wy" 1 \
        "the toolbar at the primary monitor's corner plus 700, below the panel the window manager keeps it out of"
else
    # (within the pixel either way the program lets be, as for the preview below)
    expect_near "$fx $fy" "$((px + 700)) $((py + 1))" 1 "the toolbar at the primary monitor's corner plus (700, 1)"
fi

motif_functions() {
    xprop -id "$1" _MOTIF_WM_HINTS | sed -n 's/.*= *\(0x[0-9a-f]*\), *\(0x[0-9a-f]*\).*/\2/p'
}
# Motif's functions: 8 minimise, 16 maximise.
(($(motif_functions "$toolbar") & 24)) && fail "the toolbar offers minimise or maximise to the window manager"
case "$wm" in
icewm | fluxbox)
    allowed=$(xprop -id "$toolbar" _NET_WM_ALLOWED_ACTIONS)
    [[ $allowed != *MINIMIZE* && $allowed != *MAXIMIZE* ]] ||
        fail "$wm allows the toolbar to be minimised or maximised: $allowed"
    ;;
esac
pass "the toolbar asks for a close box only"

# --- the freeze --------------------------------------------------------------------------------
# The program gives its toolbar the keyboard itself: the first c is typed with no click first.
wait_until 5 has_keyboard_focus "$toolbar" ||
    fail "the toolbar does not have the keyboard at start; $(xdotool getwindowfocus) has"
if [ "${XSESSION_COMPOSITOR:-none}" != none ]; then
    # A compositor fades a window in as it appears: the screen must not dim meanwhile.
    darker=$(/usr/bin/python3 "$(dirname "$0")/dimming.py")
    expect_eq "$darker" 0 "frames of a dimmed screen while the overlay appears"
else
    xdotool key --clearmodifiers c
fi
wait_until 5 find_overlay || { describe_windows; fail "no overlay appeared after c typed at start"; }
overlay=$(find_overlay)
overlay_ready
pass "c typed at start freezes the screen"
captures=1
expect_eq "$(client_geometry "$overlay")" "0 0 $sw $sh" "the overlay covers the whole desktop"
wait_until 5 is_focused "$overlay" || fail "the overlay is not the active window (it is $(focused))"
pass "the overlay is the active window"
read -r tx ty tw th < <(client_geometry "$toolbar")
read -r -a frame < <(frame_rect "$toolbar")
window_shot "$toolbar" "$work/toolbar-itself.png"
if [ "$wm" = herbstluftwm ]; then
    # A known limit: herbstluftwm stacks every full-screen window above every floating one, and
    # the overlay must be full screen to cover the desktop and active to take its close.
    echo "known limit: under herbstluftwm the toolbar is hidden under the overlay"
else
    wait_until 5 bash -c "import -window root -crop ${tw}x${th}+${tx}+${ty} +repage -depth 8 '$work/toolbar-seen.png' &&
        [ \"\$(compare -metric AE '$work/toolbar-seen.png' '$work/toolbar-itself.png' null: 2>&1)\" = 0 ]" ||
        fail "the toolbar is not visible above the overlay"
    pass "the toolbar is visible above the overlay"
fi
# The overlay's own picture: under a compositor exactly what it shows; without one the screen
# there, the toolbar above it included.
wait_until 10 bash -c "import -window $overlay -depth 8 '$work/frozen.png'" || fail "no picture of the overlay"
masked "$work/frozen.png" "$work/frozen-masked.png" "${frame[@]}"
masked "$work/desktop.png" "$work/desktop-masked.png" "${frame[@]}"
# Panels and docks are the desktop's own and may show the running program (i3's bar marks the
# focused monitor's workspace), as do WindowMaker's tiles (its dock, its clip, and the icon it
# shows for the running program, which was not there before the start).
if [ "$wm" = wmaker ]; then
    # (and a few pixels round each: the icon of a program that starts slides into its place)
    for tile in $(xwininfo -root -children | awk '$2 == "(has" && /64x64\+/ { print $1 }'); do
        read -r ix iy iw ih < <(client_geometry "$tile")
        desktop_parts+=$'\n'"$((ix - 8)) $((iy - 8)) $((iw + 16)) $((ih + 16))"
    done
fi
while read -r ix iy iw ih; do
    [ -n "$ih" ] || continue
    masked "$work/frozen-masked.png" "$work/frozen-masked.png" "$ix" "$iy" "$iw" "$ih"
    masked "$work/desktop-masked.png" "$work/desktop-masked.png" "$ix" "$iy" "$iw" "$ih"
done <<<"$desktop_parts"
expect_same_pixels "$work/frozen-masked.png" "$work/desktop-masked.png" \
    "the frozen picture is the desktop outside the toolbar's frame"
# The overlay is above the desktop's own docks and panels: the pointer over one is over the
# overlay (or the toolbar), so that a drag started there goes to the frozen screen.
docks=0
ours="$(frame_of "$overlay") $(frame_of "$toolbar")"
while read -r ix iy iw ih; do
    [ -n "$ih" ] || continue
    pointer_to $((ix + iw / 2)) $((iy + ih / 2))
    under=$(frame_of "$(xdotool getmouselocation --shell | sed -n 's/^WINDOW=//p')") || under=none
    [[ " $ours " == *" $under "* ]] ||
        fail "the desktop's dock at $ix,$iy (${iw}x$ih) is above the overlay: the pointer is over $under, not $ours"
    docks=$((docks + 1))
done <<<"$desktop_parts"
[ $docks = 0 ] || pass "the overlay is above the desktop's $docks docks and panels"

# Letters typed now change nothing, whichever window has the keyboard; the window manager's close
# cancels.
if [ "$wm" != none ]; then
    xdotool key --clearmodifiers m s q
    caught_up
    still_running
    find_window Form3 >/dev/null || fail "a letter ended the capture"
    window_gone "$SAVE_TITLE" || fail "s typed during the freeze opened the save dialog"
    xdotool windowminimize "$toolbar" 2>/dev/null || true
    close_as_the_window_manager_does "$overlay"
    wait_until 5 window_gone Form3 || fail "the window manager's close did not close the overlay"
    still_running
    wait_until 5 is_focused "$toolbar" || fail "the toolbar is not active after the cancel"
    # Marked active is not enough: the keys typed next must reach it.
    wait_until 5 has_keyboard_focus "$toolbar" ||
        fail "the toolbar is active after the cancel, but the keyboard focus is on $(xdotool getwindowfocus)"
    [[ "$(xwininfo -id "$toolbar")" == *IsViewable* ]] || fail "the minimised toolbar did not come back"
    pass "letters do nothing on the overlay; the window manager's close cancels and brings the toolbar back, active"
else
    # Without a window manager nothing closes the overlay but a selection.
    drag 10 10 20 20
    wait_window "10 x 10" >/dev/null
    wait_until 5 window_gone Form3 || fail "the overlay stayed after the release"
    close_window "$(find_window "10 x 10")"
    # Another program's window over the toolbar: the toolbar comes back above it.
    wait_until 10 toolbar_as_at_start || fail "C is not enabled again"
    window_shot "$toolbar" "$work/toolbar-itself.png"
    display -geometry "400x300+$((tx - 50))+$((ty - 10))" -title cover "$work/pattern.png" &
    cover=$!
    wait_until 10 find_window cover >/dev/null || fail "the other window did not appear"
    wait_until 5 bash -c "import -window root -crop ${tw}x${th}+${tx}+${ty} +repage -depth 8 '$work/toolbar-seen.png' &&
        [ \"\$(compare -metric AE '$work/toolbar-seen.png' '$work/toolbar-itself.png' null: 2>&1)\" = 0 ]" ||
        fail "without a window manager the toolbar stays under another window"
    kill "$cover"
    pass "without a window manager the toolbar stays above other windows"
fi

# --- blocks on each monitor and across each seam -----------------------------------------------
blocks=()
for m in "${monitors[@]}"; do
    read -r mx my mw mh < <(rect_of "${m#\*}")
    blocks+=("$((mx + 20)) $((my + mh / 2 + 10)) 300 200")
    [ "$mx" -gt 0 ] && blocks+=("$((mx - 150)) $((my + mh / 2 + 40)) 300 120")
done
# preview_centred: the preview's frame is centred on the primary monitor, within the pixel either
# way that the program lets be (fluxbox and WindowMaker put a window a border's width from where it
# asked, and would move it again at every request).
preview_centred() {
    local x y w h
    read -r x y w h < <(frame_rect "$preview")
    local dx=$((x - px - (pw - w) / 2)) dy=$((y - py - (ph - h) / 2))
    [ "${dx#-}" -le 1 ] && [ "${dy#-}" -le 1 ]
}
first=1
for block in "${blocks[@]}"; do
    read -r bx by bw bh <<<"$block"
    press_c
    captures=$((captures + 1))
    drag "$bx" "$by" $((bx + bw)) $((by + bh))
    preview=$(wait_window "$bw x $bh")
    wait_until 5 window_gone Form3 || fail "the overlay stayed after the release"
    expect_block "$preview" "$bx" "$by" "$bw" "$bh" "the block at $bx,$by" "$work/desktop.png"
    # The program asks again where the window manager put the preview elsewhere than asked.
    wait_until 5 preview_centred || true
    read -r qx qy qw qh < <(frame_rect "$preview")
    expect_near "$qx $qy" "$((px + (pw - qw) / 2)) $((py + (ph - qh) / 2))" 1 \
        "the preview is centred on the primary monitor"
    if [ $first = 1 ]; then
        first=0
        wait_until 5 is_focused "$toolbar" ||
            fail "the toolbar is not active after the selection, but $(focused) ($(xdotool getwindowname "$(focused)" 2>/dev/null))"
        xdotool key --clearmodifiers m
        expected_block "$bx" "$by" "$bw" "$bh" "$work/swapped.ppm" 1 "$work/desktop.png"
        wait_until 5 shows "$preview" "$work/swapped.ppm" || fail "M typed at once did not swap"
        pass "M typed right after the selection swaps"
        xdotool key --clearmodifiers s
        dialog=$(wait_window "$SAVE_TITLE")
        accept_dialog "$work/shot.jpg"
        wait_until 10 window_gone "$SAVE_TITLE" || fail "the save dialog stayed"
        wait_until 10 window_gone "$bw x $bh" || fail "the preview stayed after the save"
        expected_jpeg "$bx" "$by" "$bw" "$bh" "$work/expected.jpg" 1 "$work/desktop.png"
        expect_same_file "$work/shot.jpg" "$work/expected.jpg" "S saves the swapped block exactly"
    else
        focus_on "$preview"
        close_as_the_window_manager_does "$preview"
        wait_until 5 window_gone "$bw x $bh" || fail "the preview did not close"
    fi
done

# The overlay is above the desktop's own docks and panels: a drag that starts on one selects a
# block of the frozen screen rather than going to the dock.
while read -r ix iy iw ih; do
    [ -n "$ih" ] || continue
    sx=$((ix + iw / 2)) sy=$((iy + ih / 2))
    ex=$((sx + 120 < sw ? sx + 120 : sx - 120)) ey=$((sy + 90 < sh ? sy + 90 : sy - 90))
    press_c
    captures=$((captures + 1))
    drag "$sx" "$sy" "$ex" "$ey"
    preview=$(wait_window "120 x 90" 10) ||
        fail "a drag started on the desktop's dock at $sx,$sy selected nothing"
    wait_until 5 window_gone Form3 || fail "the overlay stayed after the release"
    focus_on "$preview"
    close_as_the_window_manager_does "$preview"
    wait_until 5 window_gone "120 x 90" || fail "the preview did not close"
    pass "a drag started on the desktop's dock at $sx,$sy selects a block of the frozen screen"
done <<<"$desktop_parts"

# Window managers that report no frame must not move the toolbar a frame's width each time.
while [ "$captures" -lt 3 ]; do
    press_c
    close_as_the_window_manager_does "$overlay"
    wait_until 5 window_gone Form3 || fail "the window manager's close did not close the overlay"
    captures=$((captures + 1))
done
wait_until 5 toolbar_as_at_start || fail "C is not enabled again after $captures captures"
# (a pixel either way is the window manager's border, let be as for the preview; a drift is a
# frame's width per capture)
expect_near "$(frame_rect "$toolbar" | cut -d' ' -f1-2)" "$fx $fy" 1 \
    "the toolbar's place after $captures captures"

key "$toolbar" q
expect_exit 0
