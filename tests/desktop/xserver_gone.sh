# When the X server goes away under it, the program ends by itself, soon, with a non-zero exit
# code and a line on standard error: it neither hangs nor crashes (no signal, no core file), and
# it leaves nothing in its working directory and no shared memory behind. Each case kills the
# X server of its own private session, so the script runs every case in a nested xsession.sh.
source "$(dirname "$0")/lib.sh"

# run_case STATE SIGNAL: brings the program into STATE, kills this session's Xvfb with SIGNAL.
run_case() {
    local state=$1 signal=$2 what="$1, Xvfb killed with SIG$2"
    local cwd="$work/cwd"
    mkdir "$cwd"
    cd "$cwd"
    # Let a crash leave its core here, so that its absence means something.
    ulimit -c unlimited 2>/dev/null || ulimit -c "$(ulimit -H -c)"
    start_morvane
    case "$state" in
    toolbar) ;;
    overlay) press_c ;;
    preview) capture 10 20 110 70 ;;
    "save dialog" | "error box")
        capture 10 20 110 70
        open_save_dialog
        if [ "$state" = "error box" ]; then
            accept_dialog "$work/missing/shot"
            wait_window "$ERROR_TITLE" 10 >/dev/null
        fi
        ;;
    *) fail "unknown state $state" ;;
    esac
    still_running
    local pid=$morvane_pid before
    before=$(wc -c <"$morvane_stderr")

    kill -s "$signal" "$XSESSION_XVFB_PID"
    wait_until 2 eval '! kill -0 "$morvane_pid"' || fail "$what: the program did not end within 2 s"
    local status=0
    wait "$morvane_pid" || status=$?
    morvane_pid=
    [ "$status" -ne 0 ] || fail "$what: the program ended with exit code 0"
    [ "$status" -lt 128 ] || fail "$what: the program died of signal $((status - 128))"
    pass "$what: ends by itself with exit code $status"

    local said
    said=$(tail -c +$((before + 1)) "$morvane_stderr")
    [ -n "$said" ] && [ "$(tail -c 1 "$morvane_stderr" | od -An -c | tr -d ' ')" = '\n' ] ||
        fail "$what: no line on standard error after the server went"
    pass "$what: says on standard error: $said"

    expect_eq "$(ls -A "$cwd")" "" "$what: nothing left in the working directory (no core file)"
    # The segment goes once neither the program nor the server has it attached.
    wait_until 10 no_segments_of "$pid" ||
        fail "$what: shared-memory segment $(segments_of "$pid") of the program remains"
    pass "$what: no shared memory of the program remains"
}

if [ $# -gt 0 ]; then
    run_case "$@"
    exit 0
fi

core_pattern=$(cat /proc/sys/kernel/core_pattern 2>/dev/null || true)
case "$core_pattern" in
"|"* | /*) echo "note: core files go to '$core_pattern'; the exit code tells a crash" ;;
esac

# Each row: the program's state when the server goes, and how the server is killed. The save
# dialog and the error box run event loops of their own.
cases=(
    "toolbar|KILL"
    "overlay|KILL"
    "preview|TERM"
    "save dialog|KILL"
    "error box|TERM"
)
session="$(dirname "$0")/../../scripts/xsession.sh"
for row in "${cases[@]}"; do
    IFS='|' read -r state signal <<<"$row"
    # The nested session reports its own Xvfb killed on standard error: expected here.
    "$session" -- bash "$0" "$state" "$signal" 2> >(grep -v '^.*xsession.sh: line [0-9]*: *[0-9]* Killed' >&2) ||
        fail "the case '$state, SIG$signal' failed"
done
pass "every case ends the program cleanly"
