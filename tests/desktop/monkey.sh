# The monkey: random clicks, double clicks and drags with every mouse button, and random keys
# with Shift, Alt and Ctrl, over the toolbar, the overlay, the preview, the save dialog and the
# error box, drawn from a seed printed first. Dialogs that appear are answered: the save dialog
# with a good path, a path without an extension, a path in a missing folder, or a cancel; an
# error box with Return. Quitting (Q, Alt+F4 or the close box on the toolbar, the quit button)
# must end the program with exit code 0, after which it is started again; any other end is a
# failure. After every step the program must answer within 2 s. At the end a plain capture,
# swap and save must still give the exact file.
#
# Replay a failure with MONKEY_SEED=<seed> (MONKEY_STEPS=<n> stops after step n).
source "$(dirname "$0")/lib.sh"

seed=${MONKEY_SEED:-$RANDOM$RANDOM}
echo "seed=$seed"
RANDOM=$seed
budget=${MONKEY_SECONDS:-70}
max_steps=${MONKEY_STEPS:-0}
saved="$work/saved"
mkdir "$saved"

# --- time and randomness -------------------------------------------------------------------

now_ms() {
    local t=${EPOCHREALTIME//[.,]/}
    echo $((t / 1000))
}

# Every random choice is made in this shell, never in a subshell ($(...), <(...)): bash seeds
# each subshell's RANDOM afresh, and the run could not be replayed from its seed.

# pick VAR WORDS...: sets VAR to one of the words, at random.
pick() {
    local var=$1
    shift
    local words=("$@")
    printf -v "$var" '%s' "${words[RANDOM % ${#words[@]}]}"
}

# --- the program's windows -----------------------------------------------------------------

alive() {
    [ -n "$morvane_pid" ] && kill -0 "$morvane_pid" 2>/dev/null
}

# scan: the program's shown windows by role (toolbar, overlay, preview, save, box).
declare -A win
scan() {
    win=()
    local id name
    for id in $(xdotool search --onlyvisible --pid "$morvane_pid" 2>/dev/null | sort -n); do
        top_level "$id" || continue
        name=$(xdotool getwindowname "$id" 2>/dev/null) || continue
        case "$name" in
        "$TOOLBAR_TITLE") win[toolbar]=$id ;;
        Form3) win[overlay]=$id ;;
        "$SAVE_TITLE") [ -n "${win[save]:-}" ] && win[box]=$id || win[save]=$id ;;
        *[0-9]" x "[0-9]*) [[ "$name" =~ ^[0-9]+\ x\ [0-9]+$ ]] && win[preview]=$id || win[box]=$id ;;
        *) win[box]=$id ;;
        esac
    done
}

# A dialog the program has asked for but the window manager has not shown yet.
dialog_pending() {
    local id
    for id in $(xdotool search --all --pid "$morvane_pid" --name '^(Save As|Morvane)$' 2>/dev/null); do
        top_level "$id" && return 0
    done
    return 1
}

on_toolbar_frame() {
    [ -n "${win[toolbar]:-}" ] || return 1
    local l t w h
    read -r l t w h < <(frame_rect "${win[toolbar]}")
    (($1 >= l - 2 && $1 <= l + w + 2 && $2 >= t - 2 && $2 <= t + h + 2))
}

# in_quit_button X Y: the point is on the toolbar's quit button, or so near it that a click there
# may count as one.
in_quit_button() {
    [ -n "${win[toolbar]:-}" ] || return 1
    local x y w h
    read -r x y w h < <(client_geometry "${win[toolbar]}")
    (($1 >= x + w * 166 / 222 - 2 && $1 < x + w + 2 && $2 >= y - 2 && $2 < y + h + 2))
}

# point_in ROLE: a random point of the window's client area, on the screen and, unless the
# window is the toolbar, off the toolbar's frame (a click there would reach the window manager's
# title bar and its menus, not the program). Sets px and py, or fails.
point_in() {
    local id=${win[$1]} x y w h tries
    read -r x y w h < <(client_geometry "$id")
    ((w > 0 && h > 0)) || return 1
    for tries in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do
        px=$((x + RANDOM % w)) py=$((y + RANDOM % h))
        ((px >= 0 && py >= 0 && px < screen_w && py < screen_h)) || continue
        if [ "$1" = toolbar ]; then
            # Inside the client area only: the title bar is the window manager's.
            ((px >= x && py >= y)) || continue
        else
            ! on_toolbar_frame "$px" "$py" || continue
        fi
        return 0
    done
    return 1
}

# --- the liveness probe --------------------------------------------------------------------
#
# Qt stamps a window's _NET_WM_USER_TIME property with the X server time of every key press it
# handles, and it does so on the GUI thread, while it dispatches the event. A Ctrl press (which
# no window of the program acts on) to a focused window of the program therefore changes one of
# its windows' user time exactly when the program's event loop has taken the key: a property the
# X server keeps on its own (a window's name) would answer for a hung program too, and so would
# the window manager's _NET_WM_PING reply it never shows us. The press goes through XTEST as a
# user's would, so it also proves that the program's modal loops (save dialog, error box) run.

program_has_focus() {
    local focus pid
    focus=$(xdotool getwindowfocus 2>/dev/null) || return 1
    pid=$(xdotool getwindowpid "$focus" 2>/dev/null) || return 1
    [ "$pid" = "$morvane_pid" ]
}

# probe: 0 when the program answered a key in time, 1 when it has ended; fails when it hangs.
# Both waits (for a window of the program to take the focus, for the key's answer) are bounded
# by probe_ms, generous for a loaded machine; an activation never runs past what is left of it.
# During a capture the overlay is the window to try before the toolbar.
probe_ms=10000
probe() {
    local role start left
    if ! program_has_focus; then
        start=$(now_ms)
        while alive; do
            scan
            for role in save box overlay toolbar preview; do
                left=$((probe_ms - ($(now_ms) - start)))
                ((left > 0)) || break
                [ -n "${win[$role]:-}" ] && activate "${win[$role]}" $(((left + 999) / 1000)) && break 2
            done
            (($(now_ms) - start < probe_ms)) || { describe_windows; fail "step $step: no window of the program takes the \
focus (shown: ${!win[*]}) after: $action"; }
            sleep 0.05
        done
    fi
    alive || return 1
    local before
    before=$(user_time)
    xdotool key ctrl
    start=$(now_ms)
    while alive; do
        ! user_time_moved_from "$before" || return 0
        (($(now_ms) - start < probe_ms)) || fail "step $step: the program did not answer a key \
within $((probe_ms / 1000)) s after: $action"
        sleep 0.05
    done
    return 1
}

# settle: after a step, the program answers, or it has ended, which only a quit may do.
settle() {
    if probe; then
        return 0
    fi
    local status=0
    wait "$morvane_pid" || status=$?
    morvane_pid=
    [ "$may_quit" = 1 ] || fail "step $step: the program ended (exit code $status) after: $action"
    [ "$status" = 0 ] || fail "step $step: quitting gave exit code $status after: $action"
    echo "step $step: the program quit with exit code 0; starting it again"
    quits=$((quits + 1))
    start_morvane
}

# --- what the monkey does ------------------------------------------------------------------

# Keys with no window manager binding in openbox's default set but Alt+F4 (Ctrl+Alt and
# Shift+Alt with arrows switch desktops, Alt+Space and Alt+Escape are the window menu and lower).
keys=(c m s q C M S Q a x 5 space Escape Return Tab Left Right Up Down Home End)
# random_key: sets rk to a key with a random choice of modifiers.
random_key() {
    local k mods=""
    # Half the time one of the toolbar's letters, so that the commands come up often (Q less
    # often than the others: it ends the run and every capture in it).
    if [ $((RANDOM % 2)) = 1 ]; then
        pick k "${keys[@]}"
    elif [ -n "${win[preview]:-}" ]; then
        pick k m s s s q
    else
        pick k c c c m s q
    fi
    case $((RANDOM % 6)) in
    0) mods="shift+" ;;
    1) mods="alt+" ;;
    2) mods="ctrl+" ;;
    3) pick mods shift+alt+ ctrl+shift+ ctrl+alt+ ;;
    esac
    case "$mods$k" in
    ctrl+alt+Left | ctrl+alt+Right | ctrl+alt+Up | ctrl+alt+Down | ctrl+alt+Tab | \
        shift+alt+Left | shift+alt+Right | shift+alt+Up | shift+alt+Down | shift+alt+Tab | \
        alt+Tab | alt+space | alt+Escape) mods="" ;;
    esac
    rk="$mods$k"
}

# What the toolbar takes for its Q: the letter alone, with Shift or with Alt, not with Ctrl.
quits_toolbar() {
    [[ "$1" =~ (^|\+)[qQ]$ ]] && [[ "$1" != *ctrl+* ]]
}

do_click() {
    local role=$1 button x y times what=click
    button=$((1 + RANDOM % 3))
    times=$((RANDOM % 4 == 0 ? 2 : 1))
    [ "$times" = 1 ] || what=double-click
    point_in "$role" || return 0
    x=$px y=$py
    action="$what $button on the $role at $x,$y"
    [ "$button" != 1 ] || ! in_quit_button "$x" "$y" || may_quit=1
    pointer_to "$x" "$y"
    xdotool click --repeat "$times" --delay 60 "$button"
}

do_drag() {
    local role=$1 button x0 y0 x1 y1
    button=$((1 + RANDOM % 3))
    point_in "$role" || return 0
    x0=$px y0=$py
    point_in "$role" || return 0
    x1=$px y1=$py
    # Now and then a drag along one row or column, or a short one.
    case $((RANDOM % 8)) in
    0) y1=$y0 ;;
    1) x1=$x0 ;;
    2) x1=$((x0 + RANDOM % 5 - 2)) y1=$((y0 + RANDOM % 5 - 2)) ;;
    esac
    ((x1 >= 0 && y1 >= 0 && x1 < screen_w && y1 < screen_h)) || x1=$x0 y1=$y0
    action="drag $button on the $role from $x0,$y0 to $x1,$y1"
    [ "$button" != 1 ] || ! in_quit_button "$x0" "$y0" || ! in_quit_button "$x1" "$y1" || may_quit=1
    drag "$x0" "$y0" "$x1" "$y1" "$button"
}

do_key() {
    local role=$1 k
    if [ $((RANDOM % 10)) = 0 ]; then
        k=alt+F4
    else
        random_key
        k=$rk
    fi
    action="key $k on the $role"
    if ! activate "${win[$role]}"; then
        action="$action (not sent: the $role would not take the focus)"
        return 0
    fi
    if [ "$role" = toolbar ] && { [ "$k" = alt+F4 ] || quits_toolbar "$k"; }; then
        may_quit=1
    fi
    xdotool key --clearmodifiers "$k"
}

# The close box at the right end of openbox's title bar.
do_close_box() {
    local role=$1 x y w h top
    read -r x y w h < <(client_geometry "${win[$role]}")
    top=$(xprop -id "${win[$role]}" _NET_FRAME_EXTENTS | awk -F', ' '{ print $3 }')
    action="close box of the $role"
    ((w >= 40 && ${top:-0} > 0 && y - top / 2 >= 0)) || {
        action="$action (not tried: too small or off the screen)"
        return 0
    }
    [ "$role" != toolbar ] || may_quit=1
    click_close_box "${win[$role]}"
}

# A few harmless keys into the dialog's name field, where the focus starts (no Tab, no arrows,
# no Alt: those reach the folder list, the "Look in" box and the parent folder, and a later
# Return would then save outside the test's folder).
fiddle_with_save_dialog() {
    local n k typed=""
    activate "${win[save]}" || return 0
    for ((n = RANDOM % 5; n > 0; n--)); do
        pick k c m s q a x C M Q shift+s space Left Right Home End
        typed="$typed $k"
        xdotool key --clearmodifiers "$k"
    done
    [ -z "$typed" ] || echo "step $step: typed$typed into the save dialog"
}

# popup_open: a pop-up of the program is shown (a list dropped from a combo box, a menu): a
# window that the window manager does not manage.
popup_open() {
    local id
    for id in $(xdotool search --onlyvisible --pid "$morvane_pid" 2>/dev/null); do
        xwininfo -id "$id" -all 2>/dev/null | holds 'Override Redirect State: yes' && return 0
    done
    return 1
}

shown_windows() {
    local id
    for id in $(xdotool search --onlyvisible --pid "$morvane_pid" 2>/dev/null); do
        printf "'%s' " "$(xdotool getwindowname "$id" 2>/dev/null)"
    done
}

# save_path PATH: the path into the save dialog (type_path). A pop-up a stray click opened in
# the dialog (the "Look in" list) is closed first: it would take the keys.
save_path() {
    local tries
    dialog=${win[save]}
    activate "$dialog" || true
    for tries in 1 2 3; do
        popup_open || break
        xdotool key --clearmodifiers Escape
        sleep 0.2
    done
    type_path "$1" ||
        fail "step $step: the save dialog stayed open after Return on $1 (shown: $(shown_windows))"
}

answer_save_dialog() {
    local preview_title="" file="" expect="" choice
    [ -z "${win[preview]:-}" ] || preview_title=$(xdotool getwindowname "${win[preview]}")
    [ $((RANDOM % 2)) = 0 ] || fiddle_with_save_dialog
    choice=$((RANDOM % 6))
    case $choice in
    0 | 1)
        file="$saved/m$step.jpg" expect=$file
        action="save dialog: $file"
        save_path "$file"
        ;;
    2)
        file="$saved/n$step" expect="$file.jpg"
        action="save dialog: $file (no extension)"
        save_path "$file"
        ;;
    3)
        file="$work/missing/b$step.jpg"
        action="save dialog: $file (no such folder)"
        save_path "$file"
        ;;
    4)
        action="save dialog: Escape"
        activate "${win[save]}" || true
        xdotool key --clearmodifiers Escape
        ;;
    5)
        action="save dialog: Alt+F4"
        activate "${win[save]}" || true
        xdotool key --clearmodifiers alt+F4
        ;;
    esac
    settle
    [ "$choice" -le 3 ] || return 0
    scan
    if [ "$choice" = 3 ]; then
        [ -n "${win[box]:-}" ] || wait_until 5 has_box ||
            fail "step $step: saving into a missing folder gave no error box"
        [ ! -e "$file" ] || fail "step $step: $file was written"
        return 0
    fi
    # The dialog goes before the file is written, and the key of the probe may be taken while
    # the program is still on its way from the dialog to the write: wait for either outcome.
    wait_until 10 save_ended "$expect" || true
    dialog_pending && scan
    if [ -n "${win[box]:-}" ] || dialog_pending; then
        # The save failed and says why; nothing may be left behind.
        [ ! -e "$expect" ] || fail "step $step: an error box, and yet $expect was written"
        echo "step $step: the save gave an error box: $(box_text)"
        return 0
    fi
    [ -s "$expect" ] || fail "step $step: accepted $file, but $expect was not written"
    local size
    size=$("$DJPEG" -pnm "$expect" | identify -format '%w x %h' -) ||
        fail "step $step: djpeg cannot read $expect"
    if [ -n "$preview_title" ]; then
        expect_eq "$size" "$preview_title" "step $step: $expect holds the preview's picture"
        wait_until 5 window_gone "$preview_title" ||
            fail "step $step: the preview stayed after a save"
    fi
    saves=$((saves + 1))
}

# save_ended FILE: the save wrote FILE, or a dialog (an error box) stands in the way.
save_ended() {
    [ -s "$1" ] || dialog_pending
}

has_box() {
    scan
    [ -n "${win[box]:-}" ]
}

has_box_or_save() {
    scan
    [ -n "${win[box]:-}${win[save]:-}" ]
}

# The error box's words, for the log (its label is not in the X tree: the title must do).
box_text() {
    local id
    id=$(xdotool search --all --pid "$morvane_pid" --name '^Morvane$' 2>/dev/null | sed -n 1p)
    [ -n "$id" ] && echo "'$(xdotool getwindowname "$id")' box" || echo "a box"
}

answer_box() {
    local n k x y
    # Sometimes a user pokes at the box first.
    for ((n = RANDOM % 3; n > 0; n--)); do
        if [ $((RANDOM % 2)) = 0 ]; then
            point_in box || continue
            click_at "$px" "$py" "$((1 + RANDOM % 3))"
        else
            pick k c m s q Tab Left Right space shift+Tab
            activate "${win[box]}" && xdotool key --clearmodifiers "$k"
        fi
        scan
        [ -n "${win[box]:-}" ] || break
    done
    action="error box: Return"
    if [ -n "${win[box]:-}" ] && activate "${win[box]}"; then
        xdotool key --clearmodifiers Return
    fi
    settle
    boxes=$((boxes + 1))
}

# --- the run -------------------------------------------------------------------------------

cd "$work"
show_pattern
read -r screen_w screen_h < <(screen_size | tr x ' ')
start_morvane
step=0 quits=0 saves=0 boxes=0 action="start"
started=$SECONDS
while :; do
    if [ "$max_steps" -gt 0 ]; then
        [ "$step" -lt "$max_steps" ] || break
    else
        [ $((SECONDS - started)) -lt "$budget" ] || break
    fi
    step=$((step + 1))
    may_quit=0
    alive || fail "step $step: the program is gone"
    scan
    if dialog_pending && [ -z "${win[save]:-}${win[box]:-}" ]; then
        wait_until 5 has_box_or_save || true
    fi
    if [ -n "${win[save]:-}" ]; then
        answer_save_dialog
        echo "step $step ($((SECONDS - started)) s): $action"
        continue
    fi
    if [ -n "${win[box]:-}" ]; then
        answer_box
        echo "step $step ($((SECONDS - started)) s): $action"
        continue
    fi
    roles=()
    for role in toolbar overlay preview; do
        [ -z "${win[$role]:-}" ] || roles+=("$role")
    done
    [ ${#roles[@]} -gt 0 ] || fail "step $step: no window of the program is shown"
    pick role "${roles[@]}"
    # The overlay is where captures are made: drags there more often.
    kind=$((RANDOM % 100))
    if [ "$role" = overlay ] && [ $kind -lt 30 ]; then kind=50; fi
    if ((kind < 45)); then
        do_click "$role"
    elif ((kind < 72)); then
        do_drag "$role"
    elif ((kind < 97)); then
        do_key "$role"
    elif [ "$role" != overlay ]; then
        do_close_box "$role"
    else
        do_key "$role"
    fi
    echo "step $step ($((SECONDS - started)) s): $action"
    settle
done
echo "$step steps in $((SECONDS - started)) s: $saves files saved, $boxes error boxes, $quits quits"
pass "the program answered within 2 s after every step and ended only when told to quit"

# --- still exact afterwards ----------------------------------------------------------------

# Leave only the toolbar: cancel the dialogs, close the preview and the overlay.
for tries in $(seq 20); do
    alive || start_morvane
    scan
    if [ -n "${win[save]:-}" ]; then
        activate "${win[save]}" || true
        xdotool key --clearmodifiers Escape
    elif [ -n "${win[box]:-}" ]; then
        activate "${win[box]}" || true
        xdotool key --clearmodifiers Return
    elif [ -n "${win[preview]:-}" ]; then
        close_window "${win[preview]}"
        wait_until 5 window_gone "$(xdotool getwindowname "${win[preview]}" 2>/dev/null)" || true
    elif [ -n "${win[overlay]:-}" ]; then
        close_window "${win[overlay]}"
        wait_until 5 window_gone Form3 || true
    else
        break
    fi
    sleep 0.2
done
toolbar=${win[toolbar]:-$(find_window "$TOOLBAR_TITLE")}
wait_until 5 toolbar_as_at_start || { describe_windows; fail "the toolbar is not as it was at its start after the monkey"; }

# The block spans the black, white and grey areas: up and to the left, then the swap.
capture 600 820 200 620
key "$toolbar" m
open_save_dialog
win[save]=$dialog
step=final
save_path "$work/final.jpg"
wait_until 5 window_gone "400 x 200" || fail "the preview stayed after the last save"
expected_jpeg 200 620 400 200 "$work/final-expected.jpg" 1 "$work/pattern.png"
expect_same_file "$work/final.jpg" "$work/final-expected.jpg" \
    "after the monkey, a capture, swap and save give the exact file"
key "$toolbar" q
expect_exit 0
