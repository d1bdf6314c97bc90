# The toolbar at 120 DPI: where it stands, its size and title, its taskbar entry, and every way
# to quit it (each ends the program with exit code 0; Ctrl+Q does not quit).
source "$(dirname "$0")/lib.sh"

start_morvane
read -r x y w h < <(client_geometry "$toolbar")
expect_eq "${w}x${h}" 222x34 "client area at 120 DPI"
expect_eq "$(frame_origin "$toolbar")" "700 1" "frame's top-left"
expect_eq "$(xdotool getwindowname "$toolbar")" "$TOOLBAR_TITLE" "title"
[[ "$(net_states "$toolbar")" != *SKIP_TASKBAR* ]] || fail "the toolbar skips the taskbar"
[[ "$(net_states "$toolbar")" == *_NET_WM_STATE_ABOVE* ]] || fail "the toolbar is not kept above"
pass "taskbar entry, kept above"

key "$toolbar" ctrl+q
caught_up
still_running
pass "Ctrl+Q does not quit"

quit_ways=(
    "key q"
    "key shift+q"
    "key alt+q"
    "key Q"
    "click the quit button"
    "close box"
    "alt+F4"
)
for way in "${quit_ways[@]}"; do
    case "$way" in
    "key "*) key "$toolbar" "${way#key }" ;;
    "click the quit button")
        read -r x y w h < <(client_geometry "$toolbar")
        click_at $((x + w * 7 / 8)) $((y + h / 2))
        ;;
    "close box") click_close_box "$toolbar" ;;
    "alt+F4") close_window "$toolbar" ;;
    esac
    expect_exit 0
    pass "$way quits"
    start_morvane
done

# Quitting in the middle of a capture ends the program at once, whatever is open. While the
# overlay is up it is the active window, and letters typed go to it: Q is clicked.
press_c
read -r x y w h < <(client_geometry "$toolbar")
click_at $((x + w * 7 / 8)) $((y + h / 2))
expect_exit 0
pass "Q clicked with the overlay up quits"
start_morvane
capture 10 20 110 70
key "$toolbar" q
expect_exit 0
pass "q with a preview open quits"
