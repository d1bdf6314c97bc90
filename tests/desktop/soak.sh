# One long run of the program: a hundred captures of varying blocks, dragged in all four
# directions over the test picture; a swap (M) on every third, a save through the real save
# dialog on every other one, to two files in turn; the preview of every capture not saved is
# closed with Alt+F4. Every file written must equal cjpeg's encoding of the pixels expected, and
# the program's resident memory, X pixmaps and shared-memory segments must not grow between the
# tenth capture and the last.
source "$(dirname "$0")/lib.sh"

cycles=${SOAK_CYCLES:-100}
out="$work/out"
mkdir "$out"

# --- what the program should produce -------------------------------------------------------

# expect_jpeg_of FILE X Y W H SWAPPED WHAT: FILE is byte for byte what cjpeg makes of the block
# of the test picture at X,Y, swapped or not (expected_block).
expect_jpeg_of() {
    local file=$1 what=$7
    expected_jpeg "$2" "$3" "$4" "$5" "$work/expected.jpg" "$6"
    [ -s "$file" ] || fail "$what: no file $file"
    cmp -s "$file" "$work/expected.jpg" ||
        fail "$what: $file is not cjpeg's encoding of the block $4x$5+$2+$3 (swapped: $6; \
$(stat -c %s "$file") bytes against $(stat -c %s "$work/expected.jpg"); djpeg gives \
$("$DJPEG" -pnm "$file" 2>/dev/null | identify -format '%wx%h' - 2>/dev/null || echo nothing))"
}

# preview_shows ID X Y W H SWAPPED: the preview's client area shows the block (repainting after a
# swap takes the program an event or two, so this waits for it).
preview_shows() {
    expected_block "$2" "$3" "$4" "$5" "$work/expected-preview.ppm" "$6"
    wait_until 5 shows "$1" "$work/expected-preview.ppm"
}

# --- the program's resources ---------------------------------------------------------------

# "RssAnon RssFile RssShmem" in kB: where the resident memory is.
rss_parts() {
    awk '/^RssAnon:/ { a = $2 } /^RssFile:/ { f = $2 } /^RssShmem:/ { s = $2 }
        END { print "anonymous " a " kB, files " f " kB, shared " s " kB" }' "/proc/$morvane_pid/status"
}

fd_count() {
    ls "/proc/$morvane_pid/fd" | wc -l
}

thread_count() {
    ls "/proc/$morvane_pid/task" | wc -l
}

# xrestop's entry for the program (one block of "name : value" lines per X client).
pixmap_count() {
    xrestop -b -m 1 | awk -v pid="$morvane_pid" '
        /PID:/ { line = $0; sub(/.*PID: */, "", line); sub(/[^0-9].*/, "", line); mine = (line == pid) }
        mine && $1 == "pixmaps" { print $3; exit }'
}

# Shared-memory segments the program made or was the last to attach or detach.
segment_count() {
    segments_of "$morvane_pid" all | wc -l
}

segment_bytes() {
    local ids
    ids=$(segments_of "$morvane_pid" all)
    ipcs -m | awk -v ids=" $(echo $ids) " 'index(ids, " " $2 " ") { n += $5 } END { print n + 0 }'
}

# --- driving the program -------------------------------------------------------------------

toolbar_shown() {
    viewable "$toolbar"
}

# start_capture: C on the toolbar; returns once the overlay covers the screen and the toolbar
# stands above it again (the toolbar comes back only after the screen has been frozen).
start_capture() {
    key "$toolbar" c
    wait_until 5 find_overlay || fail "cycle $cycle: no overlay appeared after C"
    overlay=$(find_overlay)
    wait_until 5 overlay_covers_screen || fail "cycle $cycle: the overlay does not cover the screen: \
$(client_geometry "$overlay")"
    wait_until 5 toolbar_shown || fail "cycle $cycle: the toolbar did not come back"
}

overlay_covers_screen() {
    [ "$(client_geometry "$overlay")" = "0 0 $screen_w $screen_h" ]
}

# save_to PATH: S on the toolbar, then the path typed into the dialog and Return until it goes.
save_to() {
    key "$toolbar" s
    dialog=$(wait_window "$SAVE_TITLE") || fail "cycle $cycle: no save dialog after S"
    type_path "$1" || fail "cycle $cycle: the save dialog stayed open after Return"
}

# --- the soak ------------------------------------------------------------------------------

cd "$work"
show_pattern
# Crops of ImageMagick's own cache format need no decoding of the whole picture.
convert "$work/pattern.png" "$work/pattern.mpc"
read -r screen_w screen_h < <(screen_size | tr x ' ')
start_morvane
import -window "$toolbar" -depth 8 "ppm:$work/toolbar-start.ppm"
started=$SECONDS

saved=0
for ((cycle = 1; cycle <= cycles; cycle++)); do
    # Blocks of many sizes over the whole lower half of the screen, where the black, white and
    # grey areas are, and a little above it into the plasma; some touch the screen's left edge.
    w=$((7 + (cycle * 37) % 331))
    h=$((3 + (cycle * 53) % 197))
    x=$(((cycle * 131) % (screen_w / 2)))
    [ $((cycle % 9)) -ne 4 ] || x=0
    y=$((screen_h / 2 - 80 + (cycle * 71) % (screen_h / 2 + 80 - h - 1)))
    case $((cycle % 4)) in
    0) from="$x $y" to="$((x + w)) $((y + h))" ;;         # down and right
    1) from="$((x + w)) $((y + h))" to="$x $y" ;;         # up and left
    2) from="$((x + w)) $y" to="$x $((y + h))" ;;         # down and left
    3) from="$x $((y + h))" to="$((x + w)) $y" ;;         # up and right
    esac
    swapped=$((cycle % 3 == 0 ? 1 : 0))

    start_capture
    # shellcheck disable=SC2086
    drag $from $to
    preview=$(wait_window "$w x $h") || fail "cycle $cycle: no preview '$w x $h'"
    wait_until 5 window_gone Form3 || fail "cycle $cycle: the overlay stayed after the release"
    [ "$swapped" = 0 ] || key "$toolbar" m

    if ((cycle % 2 == 0)); then
        file="$out/$([ $((cycle / 2 % 2)) = 0 ] && echo a || echo b).jpg"
        save_to "$file"
        wait_until 5 window_gone "$w x $h" || fail "cycle $cycle: the preview stayed after the save"
        expect_jpeg_of "$file" "$x" "$y" "$w" "$h" "$swapped" "cycle $cycle"
        saved=$((saved + 1))
    else
        preview_shows "$preview" "$x" "$y" "$w" "$h" "$swapped" ||
            fail "cycle $cycle: the preview does not show the block $w x $h+$x+$y (swapped: $swapped)"
        close_window "$preview"
        wait_until 5 window_gone "$w x $h" || fail "cycle $cycle: Alt+F4 left the preview open"
    fi
    wait_until 5 shows "$toolbar" "$work/toolbar-start.ppm" ||
        fail "cycle $cycle: the toolbar did not return to its first look"

    echo "cycle $cycle: ${w}x${h}+${x}+${y} from $from to $to, swapped $swapped, $( ((cycle % 2 == 0)) && echo saved || echo closed), VmRSS $(status_kb VmRSS) kB"
    if ((cycle == 10)); then
        rss10=$(status_kb VmRSS) pixmaps10=$(pixmap_count) segments10=$(segment_count)
        segbytes10=$(segment_bytes) parts10=$(rss_parts) fds10=$(fd_count) threads10=$(thread_count)
    fi
done
still_running
rss=$(status_kb VmRSS) pixmaps=$(pixmap_count) segments=$(segment_count) segbytes=$(segment_bytes)
parts=$(rss_parts) fds=$(fd_count) threads=$(thread_count)
echo "cycles: $cycles in $((SECONDS - started)) s, $saved files saved and checked"
echo "VmRSS: $rss10 kB after cycle 10, $rss kB after cycle $cycles ($((rss - rss10)) kB more)"
echo "  after cycle 10: $parts10; after cycle $cycles: $parts"
echo "open files: $fds10 after cycle 10, $fds after cycle $cycles; threads: $threads10, then $threads"
echo "X pixmaps: $pixmaps10 after cycle 10, $pixmaps after cycle $cycles"
echo "shared-memory segments: $segments10 ($segbytes10 bytes) after cycle 10, $segments ($segbytes bytes) after cycle $cycles"
pass "every saved file is cjpeg's encoding of its block, every other preview shows its block"
[ -n "$pixmaps" ] && [ -n "$pixmaps10" ] || fail "xrestop has no entry for the program"
rss_limit_kb=2048
[ $((rss - rss10)) -le $rss_limit_kb ] ||
    fail "resident memory grew by $((rss - rss10)) kB over $((cycles - 10)) captures"
pass "resident memory within $rss_limit_kb kB of its size after ten captures"
[ "$pixmaps" -le "$pixmaps10" ] || fail "X pixmaps grew from $pixmaps10 to $pixmaps"
pass "X pixmaps do not grow"
[ "$segments" -le "$segments10" ] || fail "shared-memory segments grew from $segments10 to $segments"
pass "shared-memory segments do not grow"
[ "$fds" -le "$fds10" ] || fail "open files grew from $fds10 to $fds"
pass "open files do not grow"

key "$toolbar" q
expect_exit 0
