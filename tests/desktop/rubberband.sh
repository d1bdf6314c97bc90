# The rubber band as the X server shows it, in the middle of a drag with the button still down:
# the root window is the frozen desktop with the one-pixel outline of the block between the press
# and the pointer drawn in not-xor with the blue pen (red and green of each border pixel inverted
# once, corners included, blue kept), and nothing else changed; a further move erases that
# outline and draws the new one. On this 24-bit session the overlay puts its picture on the
# screen through the program's X11 presenter, which the widget tests never use. The release then
# opens the block without any outline.
source "$(dirname "$0")/lib.sh"

# with_outline PICTURE AX AY BX BY OUT: PICTURE with the rubber band between the corners A and B:
# the columns min x and max x - 1 and the rows min y and max y - 1 of the block. Taking the
# difference from yellow (255, 255, 0) on those pixels, and from black elsewhere, inverts exactly
# red and green there; drawn sides that meet at a corner still make one yellow pixel.
with_outline() {
    local left=$(($2 < $4 ? $2 : $4)) right=$(($2 < $4 ? $4 : $2))
    local top=$(($3 < $5 ? $3 : $5)) bottom=$(($3 < $5 ? $5 : $3))
    right=$((right - 1)) bottom=$((bottom - 1))
    convert "$1" \( -size "$(identify -format '%wx%h' "$1")" xc:black +antialias \
        -fill '#FFFF00' -stroke none \
        -draw "rectangle $left,$top $right,$top" -draw "rectangle $left,$bottom $right,$bottom" \
        -draw "rectangle $left,$top $left,$bottom" -draw "rectangle $right,$top $right,$bottom" \) \
        -compose Difference -composite -depth 8 "$6"
}

# expect_screen PICTURE WHAT: the screen comes to show PICTURE everywhere but under the
# toolbar's frame, which stays above the overlay.
expect_screen() {
    if wait_until 30 screen_is "$1" $toolbar_frame; then
        pass "$2"
        return
    fi
    local differ
    differ=$(compare -metric AE "$work/now-masked.png" "$work/expected-masked.png" null: 2>&1) || true
    fail "$2: $differ pixels differ"
}

show_pattern
start_morvane
press_c
toolbar_frame=$(frame_rect "$toolbar")
expect_screen "$work/pattern.png" "the overlay shows the frozen desktop"

# Press at 400,300; stop at 900,700 (a move on the way); then move up and left of the press.
with_outline "$work/pattern.png" 400 300 900 700 "$work/first.png"
with_outline "$work/pattern.png" 400 300 150 200 "$work/second.png"
pointer_to 400 300
xdotool mousedown 1
pointer_to 650 500
pointer_to 900 700
expect_screen "$work/first.png" \
    "halfway through a drag the screen shows the outline of 400,300 to 900,700 in not-xor"
pointer_to 150 200
expect_screen "$work/second.png" \
    "a move erases the old outline and draws the one of 400,300 to 150,200"

xdotool mouseup 1
preview=$(wait_window "250 x 100")
wait_until 5 window_gone Form3 || fail "the overlay stayed after the release"
expect_block "$preview" 150 200 250 100 "the block opens without the outline" "$work/pattern.png"

key "$toolbar" q
expect_exit 0
