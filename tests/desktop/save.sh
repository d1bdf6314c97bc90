# Saving through Qt's own save dialog, typed into as a user would: the file holds exactly what
# cjpeg makes of the captured pixels, ".jpg" is added to a bare name only, the dialog comes back
# with the previous path and replaces that file without a question, Escape keeps the preview,
# and a save that cannot be written says why in an error box and keeps the preview for a retry.
source "$(dirname "$0")/lib.sh"

# saved_and_closed WHAT: the dialog went, the preview closed without another window in its
# place, and the toolbar's C is enabled again.
saved_and_closed() {
    wait_until 10 window_gone "$SAVE_TITLE" || fail "$1: the save dialog stayed"
    wait_until 10 window_gone "$preview_title" || fail "$1: the preview stayed after the save"
    expect_eq "$(visible_titles)" "$TOOLBAR_TITLE" "$1: only the toolbar is left, no question or error box"
    wait_until 5 toolbar_as_at_start || fail "$1: the toolbar is not as at start (C not enabled?)"
    pass "$1: C is enabled again"
}

show_pattern
# Crops of ImageMagick's own cache format need no decoding of the whole picture.
convert "$work/pattern.png" "$work/pattern.mpc"
start_morvane
folder="$work/saves"
mkdir "$folder" "$folder/notes.v2"

# --- the name typed decides the file's name ------------------------------------------------
# Each row: the block captured (X0 Y0 X1 Y1), what is typed after the folder, the file expected,
# and what the row proves. Names are never a prefix of one already saved, so the dialog's
# completer has nothing to offer when Return is pressed.
name_cases=(
    "10 20 110 70|first|first.jpg|a bare name gets .jpg, the block is 100 x 50"
    "30 40 91 83|shot.jpeg|shot.jpeg|a name with another extension keeps it"
    "200 100 457 120|notes.v2/plain|notes.v2/plain.jpg|a dot in a folder's name is no extension"
    "5 300 6 420|my picture|my picture.jpg|a space in the name; a block one pixel wide"
)
for row in "${name_cases[@]}"; do
    IFS='|' read -r block typed file what <<<"$row"
    read -r x0 y0 x1 y1 <<<"$block"
    w=$((x1 - x0)) h=$((y1 - y0))
    capture "$x0" "$y0" "$x1" "$y1"
    preview_title="$w x $h"
    open_save_dialog
    [ "$(transient_for "$dialog")" = "$toolbar" ] || fail "$what: the save dialog does not belong to the toolbar"
    accept_dialog "$folder/$typed"
    saved_and_closed "$what"
    expected_jpeg "$x0" "$y0" "$w" "$h" "$work/expected.jpg"
    expect_same_file "$folder/$file" "$work/expected.jpg" "$what: the file equals cjpeg's"
done
expect_eq "$(cd "$folder" && find . -type f | sort | tr '\n' ' ')" \
    "./first.jpg ./my picture.jpg ./notes.v2/plain.jpg ./shot.jpeg " \
    "the folder holds exactly the files named, no temporary file and no doubled extension"

# --- the dialog comes back with the previous path -----------------------------------------
# Return alone accepts what the dialog offers: if that is the last path, the last file is
# replaced by the new block, without a question about the existing file.
capture 400 150 480 210
preview_title="80 x 60"
open_save_dialog
accept_dialog
saved_and_closed "the previous path, accepted as offered"
expected_jpeg 400 150 80 60 "$work/expected.jpg"
expect_same_file "$folder/my picture.jpg" "$work/expected.jpg" \
    "the dialog offered the previous path and the existing file was replaced without a question"

# --- Escape cancels -----------------------------------------------------------------------
capture 50 200 170 290
preview_title="120 x 90"
expected_block 50 200 120 90 "$work/expected.ppm"
open_save_dialog
xdotool windowactivate --sync "$dialog" 2>/dev/null || true
xdotool key --clearmodifiers Escape
wait_until 10 window_gone "$SAVE_TITLE" || fail "Escape did not close the save dialog"
caught_up
find_window "$preview_title" >/dev/null || fail "Escape in the save dialog closed the preview"
window_shot "$preview" "$work/preview.png"
expect_same_pixels "$work/preview.png" "$work/expected.ppm" "Escape keeps the preview and its picture"
! toolbar_as_at_start || fail "after Escape C is enabled while the preview is still open"
pass "after Escape C stays disabled"
expect_eq "$(cd "$folder" && find . -type f | wc -l)" 4 "Escape writes nothing"

# --- a save that cannot be written ----------------------------------------------------------
open_save_dialog
accept_dialog "$folder/missing/lost"
box=$(wait_window "$ERROR_TITLE" 10) || true
[ -n "$box" ] || fail "no error box titled '$ERROR_TITLE' after a save into a missing folder"
pass "a save into a missing folder shows an error box titled '$ERROR_TITLE'"
[ "$(transient_for "$box")" = "$toolbar" ] || fail "the error box does not belong to the toolbar"
pass "the error box belongs to the toolbar"
[ ! -e "$folder/missing" ] || fail "the failed save created the missing folder"
holds -F "morvane: Cannot create file \"$folder/missing/lost.jpg\"." <"$morvane_stderr" ||
    fail "standard error does not hold the box's message: $(cat "$morvane_stderr")"
pass "the box's message also goes to standard error"
key "$box" Return
wait_until 5 window_gone "$ERROR_TITLE" || fail "Return on the error box's OK did not close it"
pass "OK closes the error box"
caught_up
find_window "$preview_title" >/dev/null || fail "the failed save closed the preview"
window_shot "$preview" "$work/preview.png"
expect_same_pixels "$work/preview.png" "$work/expected.ppm" "after the failed save the preview keeps its picture"
expect_eq "$(visible_titles)" "$(printf '%s\n' "$preview_title" "$TOOLBAR_TITLE" | sort)" \
    "after the failed save only the toolbar and the preview are left"

open_save_dialog
accept_dialog "$folder/retry"
saved_and_closed "a good save after the failed one"
expected_jpeg 50 200 120 90 "$work/expected.jpg"
expect_same_file "$folder/retry.jpg" "$work/expected.jpg" "the retried save equals cjpeg's"

# A capture after all this still works.
capture 10 20 110 70
pass "a new capture works after the saves"
key "$toolbar" q
expect_exit 0
