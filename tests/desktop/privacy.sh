# What the program leaves where others could see it. Its screen buffer is a shared-memory segment
# only its user may read (mode 600), marked for removal from the start, so it goes when the program
# ends, also when it is killed during a freeze. A saved file gets the mode the umask gives a new file, a replaced
# file keeps its mode, no temporary file is ever left behind (not even by a write that fails), and
# no record of where the user saved is kept for the next run.
source "$(dirname "$0")/lib.sh"

# Whatever the program (or Qt for it) keeps for later goes here, not into the user's home.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" \
    XDG_DATA_HOME="$work/home/.local/share"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME"

# --- helpers ------------------------------------------------------------------------------

# segment_line ID: "owner perms bytes status" of a segment as ipcs -m lists it.
segment_line() {
    ipcs -m | awk -v id="$1" '$2 == id { print $3, $4, $5, $7 }'
}

# segment_gone ID: no segment of this id is listed.
segment_gone() {
    [ -z "$(segment_line "$1")" ]
}

# check_segment WHEN: the program has exactly one segment: the user's own, mode 600, as large as
# the screen at 4 bytes a pixel, and already marked for removal.
check_segment() {
    wait_until 5 has_segments "$morvane_pid" ||
        fail "$1: the program has no shared-memory segment"
    local ids
    ids=$(segments_of "$morvane_pid")
    [ "$(wc -w <<<"$ids")" = 1 ] || fail "$1: the program has several segments: $ids"
    segment=$ids
    expect_eq "$(segment_line "$segment")" "$(id -un) 600 $((sw * sh * 4)) dest" \
        "$1: segment $segment (owner, perms, bytes, status)"
    ipcs -m -i "$segment" | holds 'access_perms=0600' ||
        fail "$1: ipcs -m -i shows other access permissions: $(ipcs -m -i "$segment" | grep -o 'mode=.*')"
}

# start_with_umask MASK: starts the program with this umask; the test's own stays as it was.
start_with_umask() {
    local mine
    mine=$(umask)
    umask "$1"
    start_morvane
    umask "$mine"
}

# listing FOLDER: every entry, hidden ones too, on one line.
listing() {
    (cd "$1" && ls -A | tr '\n' ' ')
}

show_pattern
# Crops of ImageMagick's own cache format need no decoding of the whole picture.
convert "$work/pattern.png" "$work/pattern.mpc"
read -r sw sh < <(screen_size | tr x ' ')

# --- killed during a freeze ---------------------------------------------------------------
# Nothing of the frozen screen outlives the program, however it is killed: each of its segments
# (the screen grabbed, the overlay's picture, which the X server holds as the overlay's
# background) is gone once the X server has dropped the program, within a few seconds. Each row:
# the signal, and whether the preview of a selection is open beside the frozen overlay's picture.
kill_cases=(
    "KILL|frozen"
    "TERM|frozen"
    "KILL|preview open"
    "TERM|preview open"
)
for row in "${kill_cases[@]}"; do
    IFS='|' read -r signal state <<<"$row"
    start_morvane
    if [ "$state" = frozen ]; then
        press_c
    else
        capture 100 100 400 300
    fi
    wait_until 5 has_segments "$morvane_pid" || fail "SIG$signal, $state: the program has no segment"
    segments=$(segments_of "$morvane_pid")
    pid=$morvane_pid
    kill -s "$signal" "$morvane_pid"
    wait "$morvane_pid" || true
    morvane_pid=
    wait_until 30 sh -c '! xwininfo -id "$1"' - "$toolbar" ||
        fail "SIG$signal, $state: the X server still holds the program's toolbar window"
    for segment in $segments; do
        wait_until 5 segment_gone "$segment" ||
            fail "SIG$signal, $state (${XSESSION_WM:-openbox}): segment $segment remains after the X server dropped the program: $(segment_line "$segment")"
    done
    [ -z "$(segments_of "$pid" all)" ] ||
        fail "SIG$signal, $state: segments the program attached remain: $(segments_of "$pid" all)"
    pass "SIG$signal, $state (${XSESSION_WM:-openbox}): no segment of the program remains"
done
# Without a window manager (another session's row) only the kills are checked.
[ -z "${PRIVACY_KILLS_ONLY:-}" ] || exit 0

# --- modes of saved files, and the segment over a run --------------------------------------
# Each row: the umask the program runs under, the mode of the file already there ("new" when
# there is none), the mode expected after the save, and what the row proves. Rows of one umask
# share a run of the program, and each run ends its own way: the segment must go either way.
mode_cases=(
    "022|new|644|a new file gets 0666 less the umask 022"
    "022|640|640|a replaced file keeps its mode 640, narrower than the umask gives"
    "077|new|600|a new file gets 0666 less the umask 077"
    "077|664|664|a replaced file keeps its mode 664, wider than the umask gives"
)
declare -A run_end=([022]="Q" [077]="kill -9")

end_run() {
    local pid=$morvane_pid way=${run_end[$1]}
    case "$way" in
    Q)
        key "$toolbar" q
        expect_exit 0
        ;;
    "kill -9")
        kill -9 "$morvane_pid"
        wait "$morvane_pid" || true
        morvane_pid=
        ;;
    esac
    # The X server keeps its attachment until it has dropped the client; the toolbar window
    # leaving the server shows it has. From then on the segment must be gone.
    wait_until 30 sh -c '! xwininfo -id "$1"' - "$toolbar" ||
        fail "after $way the X server still holds the program's toolbar window"
    wait_until 2 segment_gone "$segment" ||
        fail "after $way segment $segment remains: $(segment_line "$segment")"
    local left id
    left=$(segments_of "$pid")
    [ -z "$left" ] || fail "after $way the program's segments remain:$(for id in $left; do
        printf ' %s (%s)' "$id" "$(segment_line "$id")"
    done)"
    pass "after $way no segment of the program remains"
}

running=
i=0
for row in "${mode_cases[@]}"; do
    IFS='|' read -r mask before after what <<<"$row"
    i=$((i + 1))
    if [ "$mask" != "$running" ]; then
        [ -z "$running" ] || end_run "$running"
        start_with_umask "$mask"
        running=$mask
        check_segment "umask $mask, at start"
    fi
    folder="$work/modes-$i"
    mkdir "$folder"
    if [ "$before" != new ]; then
        echo "an older file" >"$folder/shot.jpg"
        chmod "$before" "$folder/shot.jpg"
    fi
    x=$((20 + 40 * i)) y=$((30 + 20 * i))
    capture "$x" "$y" $((x + 150)) $((y + 90))
    save_as "$folder/shot"
    wait_until 10 window_gone "150 x 90" || fail "$what: the preview stayed after the save"
    expected_jpeg "$x" "$y" 150 90 "$work/expected.jpg"
    expect_same_file "$folder/shot.jpg" "$work/expected.jpg" "$what: the file equals cjpeg's"
    expect_eq "$(stat -c %a "$folder/shot.jpg")" "$after" "$what: mode"
    expect_eq "$(listing "$folder")" "shot.jpg " "$what: no temporary file left"
    check_segment "umask $mask, after a capture"
done
end_run "$running"

# --- a write that fails -------------------------------------------------------------------
# The program runs with a file size limit of 1 KiB and SIGXFSZ ignored, so writing the JPEG fails
# with EFBIG part way, after the temporary file was created. Each row: the file there before
# ("none" or its mode), and what the row proves.
fail_cases=(
    "640|a failed save leaves the existing file exactly as it was and no temporary"
    "none|a failed save of a new file leaves no file and no temporary"
)
cat >"$work/limited" <<EOF
#!/usr/bin/env bash
trap '' XFSZ
ulimit -f 1
exec "$MORVANE" "\$@"
EOF
chmod +x "$work/limited"
real_morvane=$MORVANE
MORVANE="$work/limited" start_morvane
MORVANE=$real_morvane
capture 100 100 400 300
window_shot "$preview" "$work/captured.png"
i=0
for row in "${fail_cases[@]}"; do
    IFS='|' read -r before what <<<"$row"
    i=$((i + 1))
    folder="$work/failing-$i"
    mkdir "$folder"
    if [ "$before" != none ]; then
        expected_jpeg 0 0 8 8 "$folder/shot.jpg"
        chmod "$before" "$folder/shot.jpg"
        cp -p "$folder/shot.jpg" "$work/old.jpg"
    fi
    save_as "$folder/shot"
    box=$(wait_window "$ERROR_TITLE" 10)
    key "$box" Return
    wait_until 5 window_gone "$ERROR_TITLE" || fail "$what: the error box stayed"
    if [ "$before" != none ]; then
        cmp -s "$folder/shot.jpg" "$work/old.jpg" || fail "$what: the existing file changed"
        expect_eq "$(stat -c %a "$folder/shot.jpg")" "$before" "$what: the mode is kept"
        expect_eq "$(listing "$folder")" "shot.jpg " "$what"
    else
        expect_eq "$(listing "$folder")" "" "$what"
    fi
    find_window "300 x 200" >/dev/null || fail "$what: the preview closed"
    window_shot "$preview" "$work/preview.png"
    expect_same_pixels "$work/preview.png" "$work/captured.png" "$what: the preview is kept"
done
key "$toolbar" q
expect_exit 0

# --- no record of where the user saved ----------------------------------------------------
# A new run's dialog, given a bare name, saves into the working directory (Qt's default for a
# dialog with no history), not into the folder the last run saved in; and nothing under the home
# folders names that folder.
last_folder="$work/modes-${#mode_cases[@]}"
fresh="$work/fresh"
mkdir "$fresh"
cd "$fresh"
start_morvane
capture 10 20 110 70
save_as probe
wait_until 10 window_gone "100 x 50" || fail "the preview stayed after the save"
[ ! -e "$last_folder/probe.jpg" ] || fail "a new run's dialog opened in the folder the last run saved in"
expect_eq "$(listing "$fresh")" "probe.jpg " "a new run's dialog opens in the working directory"
key "$toolbar" q
expect_exit 0
cd "$work"
remembered=$(grep -rl -e "$work/modes-" -e "$work/failing-" "$HOME" 2>/dev/null || true)
[ -z "$remembered" ] ||
    fail "the folders saved in are recorded in $remembered: $(grep -h -e "$work/modes-" "$remembered" | head -n2)"
pass "nothing under the home folders records where files were saved"
