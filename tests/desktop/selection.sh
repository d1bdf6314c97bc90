# Selecting on the overlay at 1920x1080: a drag in any direction and with any mouse button opens
# a preview titled and sized by the block and showing its pixels, the toolbar active again;
# closing the preview enables C; a click or a drag along one row or column selects nothing and
# leaves the overlay up; the preview's frame is centred on the screen.
source "$(dirname "$0")/lib.sh"

# close_preview ID TITLE HOW WHAT: closes the preview with Alt+F4 or its close box; C is enabled
# again.
close_preview() {
    case "$3" in
    alt+F4) close_window "$1" ;;
    close-box) click_close_box "$1" ;;
    esac
    wait_until 5 window_gone "$2" || fail "$4: $3 did not close the preview"
    wait_until 10 toolbar_as_at_start || fail "$4: C is not enabled again after $3 on the preview"
    pass "$4: $3 closes the preview and enables C"
}

show_pattern
start_morvane

# Each row: the drag (from, to, mouse button), how the preview is closed, what it proves. The
# block is the rectangle between the two points, its right and bottom edges left out, whichever
# corner the drag starts from; one capture follows another.
drags=(
    "10 20 110 70 1 alt+F4 top-left to bottom-right"
    "110 70 10 20 1 close-box bottom-right to top-left"
    "110 20 10 70 1 alt+F4 top-right to bottom-left"
    "10 70 110 20 1 close-box bottom-left to top-right"
    "10 20 110 70 3 alt+F4 the right button selects too"
    "10 20 110 70 2 close-box the middle button selects too"
    "1800 1000 1919 1079 1 alt+F4 a block at the screen's bottom-right corner"
)
centring=()
for row in "${drags[@]}"; do
    read -r x0 y0 x1 y1 button how what <<<"$row"
    bx=$((x0 < x1 ? x0 : x1)) by=$((y0 < y1 ? y0 : y1))
    bw=$((x0 < x1 ? x1 - x0 : x0 - x1)) bh=$((y0 < y1 ? y1 - y0 : y0 - y1))
    press_c
    drag "$x0" "$y0" "$x1" "$y1" "$button"
    preview=$(wait_window "$bw x $bh")
    pass "$what: a preview titled '$bw x $bh'"
    wait_until 5 window_gone Form3 || fail "$what: the overlay stayed after the release"
    expect_block "$preview" "$bx" "$by" "$bw" "$bh" "$what"
    wait_until 5 is_active "$toolbar" || fail "$what: the toolbar is not active after the release"
    pass "$what: the toolbar is active after the release"
    centring+=("$(frame_rect "$preview") $what")
    close_preview "$preview" "$bw x $bh" "$how" "$what"
done

# A click, or a drag along one row or one column, selects nothing: the overlay stays and takes
# the next drag, which selects from its own press.
no_selections=(
    "300 300 300 300 1 a click"
    "300 300 300 300 3 a right click"
    "300 300 400 300 1 a drag along one row"
    "300 300 300 400 1 a drag along one column"
)
for row in "${no_selections[@]}"; do
    read -r x0 y0 x1 y1 button what <<<"$row"
    press_c
    if [ "$x0,$y0" = "$x1,$y1" ]; then
        click_at "$x0" "$y0" "$button"
    else
        drag "$x0" "$y0" "$x1" "$y1" "$button"
    fi
    still_running
    drag 10 20 110 70
    wait_until 5 find_window "100 x 50" ||
        fail "$what: the drag after it opened no preview (titles now: $(xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null | tr '\n' ',' || true))"
    preview=$(find_window "100 x 50")
    pass "$what: selects nothing, the overlay stays for the next drag"
    expect_block "$preview" 10 20 100 50 "$what, then a drag"
    close_preview "$preview" "100 x 50" alt+F4 "$what, then a drag"
done

# The preview's frame is centred on the screen (halves rounded down).
for row in "${centring[@]}"; do
    read -r fx fy fw fh what <<<"$row"
    expect_eq "$fx $fy" "$(((1920 - fw) / 2)) $(((1080 - fh) / 2))" \
        "$what: the preview's ${fw}x${fh} frame is centred"
done

key "$toolbar" q
expect_exit 0
