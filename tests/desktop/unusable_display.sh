# Displays the program cannot serve: it says why on standard error in one line and ends with
# exit code 1, at once, without a crash (no signal, no core file) and without a window.
source "$(dirname "$0")/lib.sh"

# An X server of its own whose screen has 8-bit colour: a palette, no true colour.
Xvfb -displayfd 5 -screen 0 640x480x8 -nolisten tcp 5>"$work/display8" 2>/dev/null &
xvfb8=$!
trap 'kill $xvfb8 2>/dev/null; finish' EXIT
wait_until 10 test -s "$work/display8" || fail "the 8-bit Xvfb did not start"
eight=":$(head -n1 "$work/display8")"

# case DISPLAY EXPECTED-MESSAGE
check() {
    local display=$1 expected=$2 status=0
    mkdir -p "$work/cwd" && cd "$work/cwd"
    ulimit -c unlimited 2>/dev/null || true
    DISPLAY=$display timeout 10 "$MORVANE" >"$work/out" 2>"$work/err" || status=$?
    cd "$work"
    expect_eq "$status" 1 "DISPLAY='$display': exit code"
    expect_eq "$(cat "$work/err")" "morvane: $expected" "DISPLAY='$display': the message"
    [ ! -s "$work/out" ] || fail "DISPLAY='$display': something on standard output"
    [ -z "$(ls -A "$work/cwd")" ] || fail "DISPLAY='$display': left $(ls -A "$work/cwd")"
}

check "" "no X display to work on: DISPLAY is not set."
check ":4095" "cannot open the X display \":4095\"."
check "$eight" "the X display's screen has 8-bit colour without true colour pixels; morvane needs a TrueColor screen of 16 bits or more."
