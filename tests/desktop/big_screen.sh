# An 8K screen (7680x4320): the largest block a drag can make, from the top-left pixel to the
# bottom-right one, opens a preview of 7679 x 4319 (larger than the screen with its frame); the
# swap and the save then give cjpeg's encoding of the swapped block, and the program's peak
# resident memory stays under three screen-sized pixel buffers above its idle size.
source "$(dirname "$0")/lib.sh"

# show_big_pattern: the test picture of show_pattern (black, white and #808080 areas in the
# lower half) over a plasma tiled from a 1024x1024 piece, since a plasma the size of the screen
# takes minutes. The two low bits of each blue sample are set to (x + 2y) mod 4, so every pixel
# differs from its eight neighbours, across the tiles' seams too (the tile's sides are multiples
# of 4 and 2); a block read one pixel off cannot match. Written as PPM: ImageMagick writes it
# fast and the same pixels always give the same bytes.
show_big_pattern() {
    local w=$screen_w h=$screen_h
    convert -seed 7 -size 1024x1024 plasma:fractal -depth 8 \
        -channel B -fx '(floor((u * 255 + 0.5) / 4) * 4 + (i + 2 * j) % 4) / 255' +channel \
        "ppm:$work/tile.ppm"
    convert -size "${w}x${h}" "tile:$work/tile.ppm" -depth 8 \
        -fill black -draw "rectangle 0 $((h / 2)) $((w / 8)) $((h - 1))" \
        -fill white -draw "rectangle $((w / 8)) $((h / 2)) $((w / 4)) $((h - 1))" \
        -fill '#808080' -draw "rectangle $((w / 4)) $((h / 2)) $((w * 3 / 8)) $((h - 1))" \
        "ppm:$pattern"
    display -window root "$pattern" || true
    import -window root -depth 8 "ppm:$work/shown.ppm"
    cmp -s "$pattern" "$work/shown.ppm" || fail "the test picture did not reach the screen"
    rm -f "$work/shown.ppm"
}

# rss_settled: the resident size read twice, 0.3 s apart, is the same (the program sets up its
# shared-memory grab buffer just after the toolbar is shown).
rss_settled() {
    local a b
    a=$(status_kb VmRSS)
    sleep 0.3
    b=$(status_kb VmRSS)
    [ "$a" = "$b" ]
}

cd "$work"
read -r screen_w screen_h < <(screen_size | tr x ' ')
expect_eq "${screen_w}x${screen_h}" 7680x4320 "screen size"
pattern="$work/pattern.ppm"
started=$SECONDS
show_big_pattern
echo "test picture shown in $((SECONDS - started)) s"

start_morvane
wait_until 10 rss_settled || true
idle_kb=$(status_kb VmRSS)
echo "VmRSS after start: $idle_kb kB"

press_c
drag 0 0 $((screen_w - 1)) $((screen_h - 1))
title="$((screen_w - 1)) x $((screen_h - 1))"
preview=$(wait_window "$title" 60)
pass "the corner-to-corner drag opens the preview '$title'"
wait_until 30 window_gone Form3 || fail "the overlay stayed after the release"

read -r px py pw ph < <(client_geometry "$preview")
read -r fx fy < <(frame_origin "$preview")
echo "preview: client ${pw}x${ph} at $px,$py, frame's top-left at $fx,$fy (screen ${screen_w}x${screen_h})"
[ "$pw" = $((screen_w - 1)) ] && [ "$ph" = $((screen_h - 1)) ] ||
    fail "the preview's client area is ${pw}x${ph}, not the block's $title"
pass "the preview's client area is the block's size"

key "$toolbar" m
open_save_dialog 30
type_path "$work/big.jpg" 5 || fail "the save dialog stayed open after Return"
wait_until 120 window_gone "$title" || fail "the preview stayed after the save"
hwm_kb=$(status_kb VmHWM)
still_running

buffer=$((screen_w * screen_h * 4))
limit_kb=$((3 * buffer / 1024 + idle_kb))
echo "VmHWM: $hwm_kb kB; idle VmRSS $idle_kb kB + 3 x $((buffer / 1024)) kB = $limit_kb kB"

# The expected file: the whole block, swapped (black and white change places, #808080 turns
# black).
expected_jpeg 0 0 $((screen_w - 1)) $((screen_h - 1)) "$work/expected.jpg" 1 "$pattern"
[ -s "$work/big.jpg" ] || fail "no file written"
expect_same_file "$work/big.jpg" "$work/expected.jpg" \
    "the saved file is cjpeg's encoding of the swapped $title block"

[ "$hwm_kb" -lt "$limit_kb" ] ||
    fail "peak resident memory $hwm_kb kB is not under $limit_kb kB (idle + 3 screen buffers)"
pass "peak resident memory under the idle size plus three screen buffers"

key "$toolbar" q
expect_exit 0 30
