# Where no window manager keeps the toolbar above others, it raises itself when covered: back over
# an ordinary window that covers it, and without a fight for the top with a second instance that
# does the same (each raise draws a raise from the other).
source "$(dirname "$0")/lib.sh"

[ "${XSESSION_WM:-}" = none ] || fail "this test needs a session without a window manager"

# above UPPER LOWER: both are children of the root window (no window manager frames them), UPPER
# stacked above LOWER. xwininfo lists them top first.
above() {
    xwininfo -root -children | awk -v upper="$(printf '0x%x' "$1")" -v lower="$(printf '0x%x' "$2")" '
        $1 == upper { u = NR } $1 == lower { l = NR } END { exit !(u && l && u < l) }'
}

# cpu_ticks PID: the process's CPU time so far, user and system, in clock ticks.
cpu_ticks() {
    # The name in parentheses may hold blanks: the fields are counted after it.
    sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'
}

start_morvane

# An ordinary window, mapped over the toolbar and raised over it again later.
xmessage -title cover -geometry 400x120+600+0 "covering the toolbar" &
cover_pid=$!
cover=$(wait_window cover)
wait_until 5 above "$toolbar" "$cover" || fail "the toolbar stays below a window that covers it"
pass "the toolbar comes back over a window mapped over it"
xdotool windowraise "$cover"
wait_until 5 above "$toolbar" "$cover" || fail "the toolbar stays below a window raised over it"
pass "and over the window raised over it again"
kill "$cover_pid"
wait "$cover_pid" 2>/dev/null || true

# A second instance: its toolbar at the same place, mapped above the first.
"$MORVANE" 2>"$work/second.stderr" &
second_pid=$!
two_toolbars() {
    [ "$(windows_named "$TOOLBAR_TITLE" | wc -l)" = 2 ]
}
wait_until 10 two_toolbars || fail "the second toolbar never appeared"
second=$(windows_named "$TOOLBAR_TITLE" | grep -vx "$toolbar")
# The second raises itself once it watches whether it is covered.
watches_cover() {
    xwininfo -events -id "$1" | grep -qx '[[:space:]]*VisibilityChange'
}
wait_until 10 watches_cover "$second" || fail "the second toolbar does not watch whether it is covered"
lower=$second
above "$toolbar" "$second" || lower=$toolbar

# The lower one raised: each covers the other in turn for a while, then they hold still.
ticks=$(getconf CLK_TCK)
before=("$(cpu_ticks "$morvane_pid")" "$(cpu_ticks "$second_pid")" "$(cpu_ticks "$XSESSION_XVFB_PID")")
start=$(date +%s%N)
xdotool windowraise "$lower"
sleep 4
after=("$(cpu_ticks "$morvane_pid")" "$(cpu_ticks "$second_pid")" "$(cpu_ticks "$XSESSION_XVFB_PID")")
elapsed=$(($(date +%s%N) - start))
names=("the first instance" "the second instance" "the X server")
for i in 0 1 2; do
    # Percent of one core over the time measured; the fight took 12 to 15 for each.
    percent=$(awk -v t=$((after[i] - before[i])) -v hz="$ticks" -v ns="$elapsed" \
        'BEGIN { printf "%.1f", 100 * t / hz / (ns / 1e9) }')
    echo "${names[i]}: $percent% of a core over $((elapsed / 1000000)) ms"
    awk -v p="$percent" 'BEGIN { exit !(p < 10) }' ||
        fail "${names[i]} used $percent% of a core: the toolbars fight for the top"
done
pass "two instances raised against each other settle"
kill -0 "$second_pid" 2>/dev/null || fail "the second instance ended"
kill "$second_pid"
wait "$second_pid" 2>/dev/null || true
still_running
