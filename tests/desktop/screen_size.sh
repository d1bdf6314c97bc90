# The X screen grows and shrinks while the program runs, as RandR makes it when a monitor is
# plugged in or taken away: each capture reads the screen as it is then, pixel for pixel, between
# captures and during a freeze. The session starts at 1920x1080, the largest size Xvfb then
# allows; the program starts at 1280x720.
source "$(dirname "$0")/lib.sh"

# resize_screen WxH: the screen (its one output and the root window) becomes WxH.
resize_screen() {
    local w=${1%x*} h=${1#*x}
    if ! xrandr | holds "^ *$1 "; then
        xrandr --newmode "$1" 0 "$w" 0 0 0 "$h" 0 0 0
        xrandr --addmode screen "$1"
    fi
    xrandr --output screen --mode "$1" --fb "$1"
    wait_until 10 test "$(screen_size)" = "$1" || fail "the screen did not become $1"
}

# new_desktop: a fresh test picture, of the screen's size now, on the desktop around the toolbar.
new_desktop() {
    put_on_desktop "$work/pattern.png"
    wait_until 10 screen_is "$work/pattern.png" "${frame[@]}" ||
        fail "the test picture did not reach the screen"
}

# frozen_is_screen WHAT: C, and the overlay shows the screen ($work/pattern.png) outside the
# toolbar's frame, over the whole screen.
frozen_is_screen() {
    press_c
    wait_until 10 covers_desktop "$overlay" ||
        fail "$1: the overlay is $(client_geometry "$overlay"), the screen $(screen_size)"
    wait_until 10 screen_is "$work/pattern.png" "${frame[@]}" ||
        fail "$1: the frozen screen is not the screen outside the toolbar's frame ($(compare -metric AE "$work/now-masked.png" "$work/expected-masked.png" null: 2>&1) pixels differ)"
    pass "$1: the frozen screen is the screen, pixel for pixel"
}

# block_is X Y W H PICTURE WHAT: a drag over the block opens a preview of exactly that block of
# PICTURE.
block_is() {
    drag "$1" "$2" $(($1 + $3)) $(($2 + $4))
    preview=$(wait_window "$3 x $4")
    wait_until 5 window_gone Form3 || fail "$6: the overlay stayed after the release"
    expect_block "$preview" "$1" "$2" "$3" "$4" "$6" "$5"
    close_window "$preview"
    wait_until 5 window_gone "$3 x $4" || fail "$6: the preview stayed"
}

resize_screen 1280x720
show_pattern
start_morvane
read -r -a frame < <(frame_rect "$toolbar")

# Between captures: the next capture holds the whole screen as it has become, and a block from
# where the screen has grown is the screen's.
resize_screen 1920x1080
new_desktop
frozen_is_screen "grown from 1280x720 to 1920x1080 between captures"
block_is 1500 800 300 200 "$work/pattern.png" "grown between captures, a block beyond the old size"

resize_screen 1280x720
new_desktop
frozen_is_screen "shrunk back to 1280x720 between captures"
block_is 100 500 900 200 "$work/pattern.png" "shrunk between captures, a block across black, white and grey"

# During a freeze: the frozen picture is the screen of the moment of C, whole; the capture after
# it reads the screen as it has become.
cp "$work/pattern.png" "$work/small.png"
frozen_is_screen "at 1280x720, before growing during the freeze"
resize_screen 1920x1080
block_is 1000 600 250 100 "$work/small.png" "grown during a freeze, a block of the frozen screen"
new_desktop
frozen_is_screen "the capture after the screen grew during a freeze"

cp "$work/pattern.png" "$work/large.png"
resize_screen 1280x720
block_is 1000 500 279 219 "$work/large.png" "shrunk during a freeze, a block of the frozen screen up to the new edge"
new_desktop
frozen_is_screen "the capture after the screen shrank during a freeze"
close_window "$overlay"
wait_until 5 window_gone Form3 || fail "the overlay stayed after the window manager's close"

key "$toolbar" q
expect_exit 0
