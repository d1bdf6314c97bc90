# The main job on the desktops people use. ctest runs this one script on each session of the
# matrix (window managers with their panels, tiling and minimal window managers, several monitors,
# compositors, no window manager, a 16-bit screen; see CMakeLists.txt), every time on a private
# session of its own:
#   - the toolbar at the primary monitor's corner plus (700, 1) from the start, the preview
#     centred on it;
#   - C: the overlay covers the whole desktop, panels and every monitor included, is the active
#     window (the screen does not dim as a compositor fades it in), and each pixel of its picture
#     is the desktop's pixel at the same place on the screen, outside the toolbar's frame (where a
#     compositor's shadow of the toolbar would show), wherever the window manager put the overlay;
#     the toolbar stays above it and at its place, and the program idles, for two seconds;
#     letters typed then do nothing, and the window manager's close cancels;
#   - a block on each monitor and across each seam comes out exact, the first one dragged from
#     the desktop's left edge; M typed right after the selection swaps, and S saves the file byte
#     for byte;
#   - the tool windows offer no minimise or maximise where the window manager honours the hints,
#     and a toolbar minimised during a capture comes back after it;
#   - a preview that another program destroys ends the capture as a close does;
#   - the toolbar has the keyboard from the start (c typed at once, with no click, freezes) and
#     is still at its place after three captures.
source "$(dirname "$0")/lib.sh"

wm=${XSESSION_WM:-openbox}

# Known faults: checks that fail today on one window manager for a fault of the window placement
# that is yet to be fixed. Each check still asserts what should happen; on that window manager its
# failure is reported and the test goes on, and a pass fails the test, so that the fix deletes the
# switch with it.
known_faults=(
    # xmonad gives the keyboard to the preview as it maps it, which the program takes for the
    # user's choice, when that comes before the toolbar's activation is looked at.
    KNOWN_FAULT_xmonad_active_after_selection
    # spectrwm now and then has the toolbar's client a pixel right and down during a freeze (its
    # frame at 700,1 rather than 699,0): spectrwm places a client where it asks to be, the
    # toolkit asks by the frame it last knew of. With i3 on two monitors the toolbar's frame read
    # 697,-23 during a freeze, seen once, not looked into.
    KNOWN_FAULT_spectrwm_toolbar_still
    KNOWN_FAULT_i3_toolbar_still
)
# Of those, the ones that show on some runs only: their pass is no news.
intermittent_faults=(KNOWN_FAULT_xmonad_active_after_selection KNOWN_FAULT_spectrwm_toolbar_still
    KNOWN_FAULT_i3_toolbar_still)
# known_fault CHECK: the check is a known fault on this session's window manager.
known_fault() {
    [[ " ${known_faults[*]} " == *" KNOWN_FAULT_${wm}_$1 "* ]]
}
# checked CHECK COMMAND...: runs a check (COMMAND, which ends in `fail` when it fails) in a
# subshell. Returns 1 after a known fault's expected failure; any other failure ends the test.
checked() {
    local check=$1 status=0
    shift
    ("$@") || status=$?
    if known_fault "$check"; then
        if [ $status = 0 ]; then
            [[ " ${intermittent_faults[*]} " == *" KNOWN_FAULT_${wm}_$check "* ]] && return 0
            fail "KNOWN_FAULT_${wm}_$check: the check passes now: delete the switch"
        fi
        echo "known fault KNOWN_FAULT_${wm}_$check: the failure above is expected"
        return 1
    fi
    [ $status = 0 ] || exit $status
}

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

is_focused() {
    [ "$(active_window)" = "$1" ]
}

# wm_bars: "X Y W H" of the window manager's own bar where it draws one that is no dock window
# (dwm, spectrwm): a mapped window of the root's that holds no client, as wide as most of the
# screen and at most 60 pixels high.
wm_bars() {
    /usr/bin/python3 - <<'PY'
from Xlib import X, display, error
d = display.Display()
root = d.screen().root
wm_state = d.intern_atom("WM_STATE")
width = d.screen().width_in_pixels
def has_client(window):
    if window.get_full_property(wm_state, X.AnyPropertyType):
        return True
    return any(has_client(c) for c in window.query_tree().children)
for child in root.query_tree().children:
    try:
        a = child.get_attributes()
        g = child.get_geometry()
        if a.map_state != X.IsViewable or a.win_class != X.InputOutput:
            continue
        w, h = g.width + 2 * g.border_width, g.height + 2 * g.border_width
        if h <= 60 and w >= width // 2 and not has_client(child):
            print(g.x, g.y, w, h)
    except error.XError:
        continue
PY
}

# beside_workarea: "X Y W H" of the strips of the screen the window manager keeps out of its work
# area for a panel of its own that is no dock window: fvwm3's default panel on the right, with its
# pager, its list of windows (the program's among them) and a clock.
beside_workarea() {
    local x y w h
    read -r x y w h <<<"${XSESSION_WORKAREA:-0 0 $sw $sh}"
    [ "$x" = 0 ] || echo "0 0 $x $sh"
    [ "$y" = 0 ] || echo "0 0 $sw $y"
    [ $((x + w)) -ge "$sw" ] || echo "$((x + w)) 0 $((sw - x - w)) $sh"
    [ $((y + h)) -ge "$sh" ] || echo "0 $((y + h)) $sw $((sh - y - h))"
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
case "$wm" in
dwm | spectrwm) desktop_parts+=$'\n'"$(wm_bars)" ;;
fvwm3) desktop_parts+=$'\n'"$(beside_workarea)" ;;
esac

start_morvane
read -r fx fy _ _ < <(frame_rect "$toolbar")
if [ "${XSESSION_PANEL:-0}" = 1 ] && [ "$fy" != $((py + 1)) ]; then
    # Some window managers (xfwm4, metacity) keep every window out of a panel's strip, whatever
    # place it asks for: the toolbar then sits just below the panel.
    read -r _ wy _ _ <<<"${XSESSION_WORKAREA:-0 0 0 0}"
    home="$((px + 700)) $wy"
    home_is="the primary monitor's corner plus 700, below the panel the window manager keeps it out of"
else
    home="$((px + 700)) $((py + 1))"
    home_is="the primary monitor's corner plus (700, 1)"
fi
# (within the pixel either way the program lets be, as for the preview below)
checked toolbar_place expect_near "$fx $fy" "$home" 1 "the toolbar at $home_is from the start" ||
    true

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
read -r ox oy ow oh < <(client_geometry "$overlay")
if [ "$wm" = xmonad ]; then
    # A known limit: xmonad's defaults know no full screen and draw a 1-pixel X border round
    # every window; the overlay's border is the only part of the desktop it leaves uncovered.
    echo "known limit: under xmonad the overlay's 1-pixel border hides the desktop's outermost pixels"
    expect_eq "$(outer_geometry "$overlay")" "0 0 $sw $sh" "the overlay and its border cover the whole desktop"
else
    checked cover expect_eq "$ox $oy $ow $oh" "0 0 $sw $sh" "the overlay covers the whole desktop" || true
fi
overlay_active() {
    wait_until 5 is_focused "$overlay" || fail "the overlay is not the active window (it is $(active_window))"
    pass "the overlay is the active window"
}
checked active overlay_active || true
read -r tx ty tw th < <(client_geometry "$toolbar")
read -r -a frame < <(frame_rect "$toolbar")
window_shot "$toolbar" "$work/toolbar-itself.png"
toolbar_seen() {
    import -window root -crop "${tw}x${th}+${tx}+${ty}" +repage -depth 8 "$work/toolbar-seen.png" &&
        [ "$(compare -metric AE "$work/toolbar-seen.png" "$work/toolbar-itself.png" null: 2>&1)" = 0 ]
}
# cpu_ticks: the program's processor time so far, in clock ticks.
cpu_ticks() {
    awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/$morvane_pid/stat"
}
# now_ms: the time in milliseconds.
now_ms() {
    echo $(($(date +%s%N) / 1000000))
}
# The toolbar stays visible above the overlay, for two seconds of the freeze too, and the program
# idles meanwhile: a window manager that restacks the toolbar must not draw the program into a
# raising fight.
above_for_two_seconds() {
    wait_until 5 toolbar_seen || fail "the toolbar is not visible above the overlay"
    pass "the toolbar is visible above the overlay"
    expect_eq "$(times_below "$toolbar" "$overlay" 10 0.2)" 0 "samples of the toolbar under the overlay in 2 s"
}
ticks=$(cpu_ticks) since=$(now_ms)
if [ "$wm" = herbstluftwm ]; then
    # A known limit: herbstluftwm stacks every full-screen window above every floating one, and
    # the overlay must be full screen to cover the desktop and active to take its close.
    echo "known limit: under herbstluftwm the toolbar is hidden under the overlay"
    sleep 2
elif [ "$wm" = cwm ]; then
    # A known limit: cwm activates a window it raises and raises the window it activates; the
    # program raises the toolbar a few times, then leaves it under the active overlay.
    echo "known limit: under cwm the toolbar is hidden under the overlay"
    sleep 2
else
    checked stacking above_for_two_seconds || true
fi
ticks=$(($(cpu_ticks) - ticks)) took=$(($(now_ms) - since))
# (at most a fifth of a processor)
idle() {
    [ $((ticks * 1000 * 5)) -lt $((took * $(getconf CLK_TCK))) ] ||
        fail "the program used $ticks clock ticks of processor time in $took ms of freeze"
    pass "the program idles during the freeze ($ticks clock ticks in $took ms)"
}
checked idle idle || true
# The toolbar stays where it stood before C: a window manager that places a floating transient
# anew at every request it gets for it (spectrwm, a border's width off) must get none.
toolbar_still() {
    expect_eq "$(frame_rect "$toolbar" | cut -d' ' -f1-2)" "$fx $fy" "the toolbar stays at its place during the freeze"
}
checked toolbar_still toolbar_still || true
# The user goes to the frozen screen to drag (see freeze below).
pointer_to $((sw / 2)) $((sh * 3 / 4))

# The overlay's own picture: under a compositor exactly what it shows; without one the screen
# there, the toolbar above it included. Each pixel is the desktop's at the same place on the
# screen, whatever part of the desktop the window manager gave the overlay.
wait_until 10 bash -c "import -window $overlay -depth 8 '$work/frozen.png'" || fail "no picture of the overlay"
convert "$work/desktop.png" -crop "${ow}x${oh}+${ox}+${oy}" +repage "$work/desktop-there.png"
# mask_both X Y W H: a part of the screen left out of the comparison.
mask_both() {
    masked "$work/frozen-masked.png" "$work/frozen-masked.png" $(($1 - ox)) $(($2 - oy)) "$3" "$4"
    masked "$work/desktop-masked.png" "$work/desktop-masked.png" $(($1 - ox)) $(($2 - oy)) "$3" "$4"
}
cp "$work/frozen.png" "$work/frozen-masked.png"
cp "$work/desktop-there.png" "$work/desktop-masked.png"
mask_both "${frame[@]}"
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
    mask_both "$ix" "$iy" "$iw" "$ih"
done <<<"$desktop_parts"
expect_same_pixels "$work/frozen-masked.png" "$work/desktop-masked.png" \
    "the frozen picture is the desktop, pixel for pixel at its place, outside the toolbar's frame"
# The overlay is above the desktop's own docks and panels: the pointer over one is over the
# overlay (or the toolbar), so that a drag started there goes to the frozen screen.
docks=0
ours="$(frame_of "$overlay") $(frame_of "$toolbar")"
docks_covered() {
    while read -r ix iy iw ih; do
        [ -n "$ih" ] || continue
        pointer_to $((ix + iw / 2)) $((iy + ih / 2))
        under=$(frame_of "$(xdotool getmouselocation --shell | sed -n 's/^WINDOW=//p')") || under=none
        [[ " $ours " == *" $under "* ]] ||
            fail "the desktop's dock at $ix,$iy (${iw}x$ih) is above the overlay: the pointer is over $under, not $ours"
        docks=$((docks + 1))
    done <<<"$desktop_parts"
    [ $docks = 0 ] || pass "the overlay is above the desktop's $docks docks and panels"
}
checked docks docks_covered || true

# Letters typed now change nothing, whichever window has the keyboard; the window manager's close
# cancels, wherever the window manager sends it (the overlay, or the toolbar it counts focused).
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
    wait_until 5 toolbar_seen || fail "without a window manager the toolbar stays under another window"
    kill "$cover"
    pass "without a window manager the toolbar stays above other windows"
fi

# freeze: C on the toolbar, and the overlay up and, where the window manager makes it so, active,
# with the pointer on it, as where the user goes to drag: cwm warps the pointer into the window it
# activates, and gives the focus to the window the pointer enters.
freeze() {
    press_c
    pointer_to $((sw / 2)) $((sh * 3 / 4))
    known_fault active || wait_until 5 is_focused "$overlay" || true
}

# go_to_preview ID: the user turns to the preview: once the capture has ended (the toolbar active
# again, as after every selection), the pointer goes over the preview, and it is activated. Some
# window managers (dwm) take the focus only from the pointer's entering a window, or a click.
go_to_preview() {
    local x y w h
    wait_until 5 is_focused "$toolbar" || true
    read -r x y w h < <(client_geometry "$1")
    pointer_to $((x + w / 2)) $((y + h / 2))
    focus_on "$1"
}

# select_block X0 Y0 X1 Y1 [SECONDS]: a drag on the overlay and the preview it opens (sets
# preview). Where a known fault spoils the first drag of a capture (the window manager takes the
# click for itself, or moves the pointer away during the drag), that is reported and the drag made
# again, on a new capture where the spoilt drag ended the first.
select_block() {
    local w=$(($3 > $1 ? $3 - $1 : $1 - $3)) h=$(($4 > $2 ? $4 - $2 : $2 - $4)) astray
    drag "$@"
    first_drag() {
        wait_window "$w x $h" "${5:-5}" >/dev/null
        pass "the first drag of the capture selects"
    }
    if ! checked first_drag first_drag "$@"; then
        astray=$(xdotool search --onlyvisible --name '^[0-9]+ x [0-9]+$' 2>/dev/null | sed -n 1p) || true
        if [ -n "$astray" ]; then
            go_to_preview "$astray"
            close_as_the_window_manager_does "$astray"
            wait_until 5 window_gone "$(xdotool getwindowname "$astray")" || fail "the preview did not close"
            freeze
        fi
        drag "$@"
    fi
    preview=$(wait_window "$w x $h" "${5:-5}")
    wait_until 5 window_gone Form3 || fail "the overlay stayed after the release"
}

# Another program destroys the preview (xdotool windowclose): the capture ends as after a close,
# and C typed next starts the next capture.
freeze
select_block 400 300 500 380
xdotool windowclose "$preview"
wait_until 10 window_gone "100 x 80" || fail "the destroyed preview stayed on the screen"
freeze
captures=$((captures + 2))
close_as_the_window_manager_does "$overlay"
wait_until 5 window_gone Form3 || fail "the window manager's close did not close the overlay"
pass "a preview destroyed by another program ends the capture, and the next one starts"

# --- blocks on each monitor and across each seam -----------------------------------------------
# The first block starts on the desktop's left edge, where a window manager's border round the
# overlay may lie (xmonad's, dwm's): the press there counts at the desktop's own pixel.
blocks=()
for m in "${monitors[@]}"; do
    read -r mx my mw mh < <(rect_of "${m#\*}")
    if [ "$mx" = 0 ]; then
        blocks+=("0 $((my + mh / 2 + 10)) 300 200")
    else
        blocks+=("$((mx + 20)) $((my + mh / 2 + 10)) 300 200")
        blocks+=("$((mx - 150)) $((my + mh / 2 + 40)) 300 120")
    fi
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
expect_preview_centred() {
    wait_until 5 preview_centred || true
    read -r qx qy qw qh < <(frame_rect "$preview")
    expect_near "$qx $qy" "$((px + (pw - qw) / 2)) $((py + (ph - qh) / 2))" 1 \
        "the preview is centred on the primary monitor"
}
first=1
for block in "${blocks[@]}"; do
    read -r bx by bw bh <<<"$block"
    freeze
    captures=$((captures + 1))
    if [ "$bx" = 0 ] && [ "$wm" = pekwm ]; then
        # pekwm keeps the screen's outermost pixels for its own edge windows above every other:
        # the drag ends on the edge rather than starting there.
        select_block $((bx + bw)) $((by + bh)) "$bx" "$by"
    else
        select_block "$bx" "$by" $((bx + bw)) $((by + bh))
    fi
    checked preview_size expect_block "$preview" "$bx" "$by" "$bw" "$bh" "the block at $bx,$by" \
        "$work/desktop.png" || true
    # The program asks again where the window manager put the preview elsewhere than asked.
    checked preview_centred expect_preview_centred || true
    if [ $first = 1 ]; then
        first=0
        toolbar_active() {
            wait_until 5 is_focused "$toolbar" ||
                fail "the toolbar is not active after the selection, but $(active_window) ($(xdotool getwindowname "$(active_window)" 2>/dev/null))"
            pass "the toolbar is active after the selection"
        }
        checked active_after_selection toolbar_active || true
        xdotool key --clearmodifiers m
        expected_block "$bx" "$by" "$bw" "$bh" "$work/swapped.ppm" 1 "$work/desktop.png"
        # (the preview's client area, whatever size a window manager gave it)
        read -r _ _ qw qh < <(client_geometry "$preview")
        convert "$work/swapped.ppm" -crop "${qw}x${qh}+0+0" +repage -depth 8 "ppm:$work/swapped-seen.ppm"
        wait_until 5 shows "$preview" "$work/swapped-seen.ppm" || fail "M typed at once did not swap"
        pass "M typed right after the selection swaps"
        xdotool key --clearmodifiers s
        dialog=$(wait_window "$SAVE_TITLE")
        accept_dialog "$work/shot.jpg"
        wait_until 10 window_gone "$SAVE_TITLE" || fail "the save dialog stayed"
        wait_until 10 window_gone "$bw x $bh" || fail "the preview stayed after the save"
        expected_jpeg "$bx" "$by" "$bw" "$bh" "$work/expected.jpg" 1 "$work/desktop.png"
        expect_same_file "$work/shot.jpg" "$work/expected.jpg" "S saves the swapped block at $bx,$by exactly"
    else
        go_to_preview "$preview"
        close_as_the_window_manager_does "$preview"
        wait_until 5 window_gone "$bw x $bh" || fail "the preview did not close"
    fi
done

# The overlay is above the desktop's own docks and panels: a drag that starts on one selects a
# block of the frozen screen rather than going to the dock.
drag_from_dock() {
    select_block "$sx" "$sy" "$ex" "$ey" 10
    go_to_preview "$preview"
    close_as_the_window_manager_does "$preview"
    wait_until 5 window_gone "120 x 90" || fail "the preview did not close"
    pass "a drag started on the desktop's dock at $sx,$sy selects a block of the frozen screen"
}
while read -r ix iy iw ih; do
    [ -n "$ih" ] || continue
    sx=$((ix + iw / 2)) sy=$((iy + ih / 2))
    ex=$((sx + 120 < sw ? sx + 120 : sx - 120)) ey=$((sy + 90 < sh ? sy + 90 : sy - 90))
    freeze
    captures=$((captures + 1))
    if ! checked docks drag_from_dock; then
        # The capture is still frozen: it is cancelled.
        close_as_the_window_manager_does "$overlay"
        wait_until 5 window_gone Form3 || fail "the window manager's close did not close the overlay"
    fi
done <<<"$desktop_parts"

# Window managers that report no frame must not move the toolbar a frame's width each time.
# (The last capture is cancelled: after a selection icewm puts the toolbar below its place under
# its taskbar, until the next capture; see the window managers' notes.)
again=1
while [ "$captures" -lt 3 ] || [ $again = 1 ]; do
    again=0
    freeze
    close_as_the_window_manager_does "$overlay"
    wait_until 5 window_gone Form3 || fail "the window manager's close did not close the overlay"
    captures=$((captures + 1))
done
wait_until 5 toolbar_as_at_start || fail "C is not enabled again after $captures captures (the toolbar at $(frame_rect "$toolbar"))"
# (a pixel either way is the window manager's border, let be as for the preview; a drift is a
# frame's width per capture)
checked toolbar_place_after expect_near "$(frame_rect "$toolbar" | cut -d' ' -f1-2)" "$home" 1 \
    "the toolbar at $home_is after $captures captures" || true
! holds 'XCB error' <"$morvane_stderr" || fail "the program met X errors: $(cat "$morvane_stderr")"

key "$toolbar" q
expect_exit 0
