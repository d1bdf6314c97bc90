# Ctrl+C on the preview puts its picture, as the swap left it, on the CLIPBOARD selection as PNG;
# it stays there after the preview closes, and on quit a clipboard manager (xfce4-clipman) takes
# it over. Ctrl+C on the toolbar and on the overlay leaves the clipboard as it was.
source "$(dirname "$0")/lib.sh"

clipboard_text() {
    timeout 5 xclip -selection clipboard -o 2>/dev/null
}

# clipboard_is_block PPM WHAT: the clipboard's image/png has exactly these pixels.
clipboard_is_block() {
    rm -f "$work/pasted.png"
    timeout 10 xclip -selection clipboard -t image/png -o >"$work/pasted.png" ||
        fail "$2: no image/png on the clipboard (targets: $(timeout 5 xclip -selection clipboard -t TARGETS -o 2>&1 | tr '\n' ' '))"
    expect_same_pixels "$work/pasted.png" "$1" "$2"
}

show_pattern
start_morvane
printf 'what was there' | xclip -selection clipboard -i
key "$toolbar" ctrl+c
press_c
key "$overlay" ctrl+c
expect_eq "$(clipboard_text)" "what was there" "Ctrl+C on the toolbar and on the overlay copies nothing"

x0=120 y0=500 x1=700 y1=800
drag "$x0" "$y0" "$x1" "$y1"
w=$((x1 - x0)) h=$((y1 - y0))
preview=$(wait_window "$w x $h")
key "$toolbar" m
expected_block "$x0" "$y0" "$w" "$h" "$work/swapped.ppm" 1
wait_until 5 shows "$preview" "$work/swapped.ppm" || fail "the preview was not swapped"
key "$preview" ctrl+c
clipboard_is_block "$work/swapped.ppm" "the preview's swapped block pastes exactly"

close_window "$preview"
wait_until 5 window_gone "$w x $h" || fail "the preview stayed"
clipboard_is_block "$work/swapped.ppm" "it pastes after the preview has closed"

# A clipboard manager on a bus of its own that starts nothing else. The bus is started and ended
# here: ending dbus-run-session would leave its daemon running.
dbus-daemon --config-file="$(dirname "$0")/../wayland/bus.conf" --fork \
    --print-address=3 --print-pid=4 3>"$work/bus.address" 4>"$work/bus.pid"
wait_until 10 test -s "$work/bus.pid" || fail "the private session bus did not start"
bus_pid=$(cat "$work/bus.pid")
DBUS_SESSION_BUS_ADDRESS=$(cat "$work/bus.address") xfce4-clipman >"$work/clipman.log" 2>&1 &
clipman=$!
trap 'kill $clipman $bus_pid 2>/dev/null; finish' EXIT
wait_until 10 bash -c 'xclip -selection CLIPBOARD_MANAGER -t TARGETS -o' ||
    fail "xfce4-clipman did not take the CLIPBOARD_MANAGER selection"
capture 300 100 500 400
key "$preview" ctrl+c
key "$toolbar" q
expect_exit 0 10
expected_block 300 100 200 300 "$work/block.ppm"
clipboard_is_block "$work/block.ppm" "after quitting, the clipboard manager holds the picture"
