# M on the toolbar swaps pure black and pure white in the preview and turns #808080 black, leaving
# every other pixel alone; each further M swaps again, and S saves what the preview shows. With
# no preview, M does nothing at all.
source "$(dirname "$0")/lib.sh"

# Stands in for black while white and grey turn black; checked to be absent from the block.
MARK='#0A0B0C'

# count_colour IMAGE COLOUR: how many pixels have exactly this colour.
count_colour() {
    convert "$1" -fill black +opaque "$2" -fill white -opaque "$2" -format '%[fx:round(mean*w*h)]' info:
}

# swapped IN OUT: what one M makes of a picture: black to white, white and #808080 to black.
swapped() {
    convert "$1" -fill "$MARK" -opaque black \
        -fill black -opaque white -opaque '#808080' \
        -fill white -opaque "$MARK" -depth 8 "$2"
}

# press_m WAY: M as a user gives it: a key on the toolbar or a click on the button.
press_m() {
    case "$1" in
    click)
        local x y w h
        read -r x y w h < <(client_geometry "$toolbar")
        # M is the second of the four buttons.
        click_at $((x + w * 3 / 8)) $((y + h / 2))
        ;;
    *) key "$toolbar" "$1" ;;
    esac
}

# m_does_nothing WHEN: with no preview open M opens no window, shows no error and leaves the
# toolbar as it was.
m_does_nothing() {
    local way
    for way in m shift+m click; do
        press_m "$way"
    done
    caught_up
    still_running
    expect_eq "$(visible_titles)" "$TOOLBAR_TITLE" "M $1: no window and no error box appear"
    wait_until 5 toolbar_as_at_start || fail "M $1: the toolbar changed"
    pass "M $1: the toolbar is as at start"
}

show_pattern
read -r sw sh < <(screen_size | tr x ' ')
# From inside the black area, across the white and the grey, into the picture beyond.
x0=$((sw / 8 - 50)) y0=$((sh / 2 + 10)) x1=$((sw * 3 / 8 + 50)) y1=$((sh / 2 + 60))
w=$((x1 - x0)) h=$((y1 - y0))
convert "$work/pattern.png" -crop "${w}x${h}+${x0}+${y0}" +repage -depth 8 "$work/block.png"
for colour in black white '#808080'; do
    [ "$(count_colour "$work/block.png" "$colour")" -gt 0 ] || fail "the block holds no $colour"
done
[ "$(count_colour "$work/block.png" "$MARK")" = 0 ] || fail "the block holds the stand-in colour $MARK"
convert "$work/block.png" -fill "$MARK" -opaque black -opaque white -opaque '#808080' "$work/marked.png"
others=$((w * h - $(count_colour "$work/marked.png" "$MARK")))
[ "$others" -gt 0 ] || fail "the block holds no pixel other than black, white and grey"
pass "the block ${w}x${h}+${x0}+${y0} holds black, white, #808080 and $others other pixels"

# The expected pictures after 0, 1, 2 and 3 M: each is one swap of the one before. After two,
# black and white are back and the former grey is white.
cp "$work/block.png" "$work/after0.png"
for n in 1 2 3; do
    swapped "$work/after$((n - 1)).png" "$work/after$n.png"
done
convert "$work/block.png" -fill white -opaque '#808080' -depth 8 "$work/grey-white.png"
same_pixels "$work/after2.png" "$work/grey-white.png" ||
    fail "the expected picture after two swaps is not the block with its grey turned white"
# The same pictures as 8-bit PPM, which the preview's pixels are compared with byte for byte.
for n in 0 1 2 3; do
    convert "$work/after$n.png" -depth 8 "ppm:$work/after$n.ppm"
done

start_morvane
m_does_nothing "at start"

folder="$work/saves"
mkdir "$folder"
# Each row: how many M, the way they are given, and what the row proves.
swap_cases=(
    "1|m|once: black and white swap, the grey turns black, nothing else changes"
    "2|shift+m|twice: black and white are back, the former grey is white"
    "3|alt+m|three times: as once, but the former grey (now white) turns black too"
    "1|click|the button does what the key does"
)
for row in "${swap_cases[@]}"; do
    IFS='|' read -r n way what <<<"$row"
    capture "$x0" "$y0" "$x1" "$y1"
    wait_until 5 shows "$preview" "$work/after0.ppm" || fail "$what: the preview does not show the block"
    for _ in $(seq "$n"); do
        press_m "$way"
    done
    wait_until 5 shows "$preview" "$work/after$n.ppm" ||
        fail "$what: the preview differs from the expected picture in $(compare -metric AE "$work/shown.ppm" "$work/after$n.ppm" null: 2>&1) pixels"
    pass "$what (preview, $way)"

    # S saves the pixels the preview shows.
    save_as "$folder/swapped-$n-$way"
    wait_until 10 window_gone "$w x $h" || fail "$what: the preview stayed after the save"
    cjpeg_of "$work/after$n.ppm" "$work/expected.jpg"
    expect_same_file "$folder/swapped-$n-$way.jpg" "$work/expected.jpg" "$what (saved file equals cjpeg's)"
done
m_does_nothing "after a save closed the preview"

capture "$x0" "$y0" "$x1" "$y1"
close_window "$preview"
wait_until 5 window_gone "$w x $h" || fail "Alt+F4 did not close the preview"
m_does_nothing "after the preview was closed"

# The next capture shows the screen as it is: nothing was swapped while no preview was open.
capture "$x0" "$y0" "$x1" "$y1"
wait_until 5 shows "$preview" "$work/after0.ppm" ||
    fail "the capture after M without a preview is not the plain block"
pass "a capture after M without a preview shows the plain block"
key "$toolbar" q
expect_exit 0
