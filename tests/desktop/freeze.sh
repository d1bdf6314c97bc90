# The freeze (C) at 1920x1080: one borderless overlay over the whole screen holding the screen as
# it was without the toolbar, active, the toolbar above it with C disabled, the taskbar
# entries, what Escape and a second C do to it (nothing), and Alt+F4 cancelling the capture.
source "$(dirname "$0")/lib.sh"

# Takes the toolbar's client area now and compares the button columns with the start: C's
# columns (CopyBtn, 1..55) must differ, M, S and Q's (56..221) must not.
c_alone_disabled() {
    local x y w h
    read -r x y w h < <(client_geometry "$toolbar")
    screen_shot "$work/toolbar-now.png" "${w}x${h}+${x}+${y}"
    local part
    for part in 56x34+0+0 166x34+56+0; do
        convert "$work/toolbar-now.png" -crop "$part" +repage "$work/now-$part.png"
        convert "$work/toolbar-start.png" -crop "$part" +repage "$work/start-$part.png"
    done
    ! same_pixels "$work/now-56x34+0+0.png" "$work/start-56x34+0+0.png" &&
        same_pixels "$work/now-166x34+56+0.png" "$work/start-166x34+56+0.png"
}

show_pattern
convert "$work/pattern.png" -negate "$work/negated.png"
start_morvane
read -r -a frame < <(frame_rect "$toolbar")
read -r x y w h < <(client_geometry "$toolbar")

press_c
expect_eq "$(client_geometry "$overlay")" "0 0 1920 1080" "the overlay's client area is the whole screen"
expect_eq "$(frame_rect "$overlay")" "0 0 1920 1080" "the overlay has no frame"
expect_eq "$(windows_named Form3 | wc -l)" 1 "one overlay"

wait_until 5 stacked_above "$toolbar" "$overlay" ||
    fail "the overlay is stacked above the toolbar (toolbar's states: $(net_states "$toolbar"))"
[[ "$(net_states "$toolbar")" == *_NET_WM_STATE_ABOVE* ]] ||
    fail "the toolbar is no longer kept above after the freeze"
pass "the toolbar stays above the overlay and is still kept above"
wait_until 5 is_active "$overlay" || fail "the overlay is not the active window during the freeze"
pass "the overlay is the active window during the freeze"

# The root window changes under the overlay: the overlay still shows the picture of the moment
# of the freeze (that the root did change shows once the overlay is gone, below).
display -window root "$work/negated.png" || true
wait_until 10 screen_is "$work/pattern.png" "${frame[@]}" ||
    fail "the overlay does not show the frozen screen outside the toolbar's frame ($(compare -metric AE "$work/now-masked.png" "$work/expected-masked.png" null: 2>&1) pixels differ)"
pass "the overlay shows the screen as it was at the freeze, not the root under it"

wait_until 10 c_alone_disabled || fail "C is not drawn disabled, or M, S or Q changed, during the freeze"
pass "C alone is drawn disabled during the freeze"

# Taskbar entries: the overlay and the (still hidden) preview stay off the taskbar, the toolbar
# is on it.
hidden_preview=$(windows_named Form2)
[ "$(wc -w <<<"$hidden_preview")" = 1 ] || fail "not one hidden preview window: '$hidden_preview'"
taskbar_cases=(
    "$overlay skips overlay"
    "$hidden_preview skips hidden-preview"
    "$toolbar shows toolbar"
)
for case in "${taskbar_cases[@]}"; do
    read -r id expected name <<<"$case"
    actual=shows
    [[ "$(net_states "$id")" != *_NET_WM_STATE_SKIP_TASKBAR* ]] || actual=skips
    expect_eq "$actual" "$expected" "$name: taskbar entry"
done

# Neither a second C (key or click) nor Escape on the overlay does anything. What proves it is
# the drag that follows: it still lands on the one overlay, which closes and leaves no other.
# The drag crosses the place of the toolbar's frame, whose pixels in the frozen picture must be
# those of the screen beneath the toolbar.
second_c_ways=("key c" "click on C" "Escape on the overlay")
for way in "${second_c_ways[@]}"; do
    case "$way" in
    "key c") key "$toolbar" c ;;
    "click on C") click_at $((x + 28)) $((y + 17)) ;;
    "Escape on the overlay") key "$overlay" Escape ;;
    esac
    still_running
done
drag 650 0 1000 100
wait_until 5 find_window "350 x 100" ||
    fail "no preview after a drag: the overlay did not survive a second C or Escape"
preview=$(find_window "350 x 100")
wait_until 5 window_gone Form3 || fail "an overlay stays after the capture: C opened a second one"
pass "a second C (key and click) and Escape leave the one overlay up"
expect_block "$preview" 650 0 350 100 "the frozen picture holds the screen without the toolbar"
[[ "$(net_states "$preview")" == *_NET_WM_STATE_SKIP_TASKBAR* ]] ||
    fail "the shown preview has a taskbar entry"
pass "shown preview: no taskbar entry"
close_window "$preview"
wait_until 5 window_gone "350 x 100" || fail "the preview did not close"
wait_until 10 toolbar_as_at_start || fail "C is not enabled again after the preview closed"
pass "closing the preview enables C"

# Alt+F4 on the overlay cancels the capture: no overlay, no preview, C enabled again, and the
# screen is the root window's new picture. The two windows stay, unmapped, for the next capture.
press_c
close_window "$overlay"
wait_until 5 window_gone Form3 || fail "Alt+F4 left the overlay up"
wait_until 5 window_gone Form2 || fail "Alt+F4 left a preview window up"
[ "$(windows_named Form3)" = "$overlay" ] || fail "the overlay's window was not kept"
wait_until 10 toolbar_as_at_start || fail "C is not enabled again after Alt+F4"
pass "Alt+F4 on the overlay cancels the capture and enables C"
wait_until 10 screen_is "$work/negated.png" "${frame[@]}" || fail "the root's new picture does not show"
pass "with the overlay gone the root's new picture shows"

# And C works again.
capture 10 20 110 70
expect_block "$preview" 10 20 100 50 "C after a cancelled capture captures" "$work/negated.png"
close_window "$preview"
wait_until 10 toolbar_as_at_start || fail "C is not enabled again after the preview closed"

key "$toolbar" q
expect_exit 0
