#!/usr/bin/env bash
# Runs a command with a stand-in Screenshot portal (fakeportal) on a private session bus: the
# command gets DBUS_SESSION_BUS_ADDRESS for that bus, which nothing else uses. The bus and the
# portal are always ended; the exit status is the command's, or 1 if the portal itself failed.
#
# Usage: with-fakeportal.sh [--delay MS] MODE [ARGS] -- command [args...]
# (the modes are fakeportal's). FAKEPORTAL names the binary; by default it is found in PATH.
set -euo pipefail

portal_args=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
    portal_args+=("$1")
    shift
done
if [ $# -lt 2 ] || [ ${#portal_args[@]} -eq 0 ]; then
    echo "usage: $0 [--delay MS] MODE [ARGS] -- command [args...]" >&2
    exit 2
fi
shift

bus_dir=$(mktemp -d "${TMPDIR:-/tmp}/fakeportal-bus.XXXXXX")
bus_pid=
portal_pid=
command_pid=
cleanup() {
    local pid
    for pid in "$command_pid" "$portal_pid" "$bus_pid"; do
        if [ -n "$pid" ]; then
            kill "$pid" 2>/dev/null || true
        fi
    done
    wait 2>/dev/null || true
    rm -rf "$bus_dir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

dbus-daemon --session --nofork --nopidfile --address="unix:path=$bus_dir/bus" \
    --print-address=3 3>"$bus_dir/address" 2>"$bus_dir/dbus.log" &
bus_pid=$!
for _ in $(seq 200); do
    [ -s "$bus_dir/address" ] && break
    sleep 0.05
done
[ -s "$bus_dir/address" ] || { echo "with-fakeportal: dbus-daemon did not start" >&2; exit 1; }
DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$bus_dir/address")
export DBUS_SESSION_BUS_ADDRESS

"${FAKEPORTAL:-fakeportal}" "${portal_args[@]}" &
portal_pid=$!
# The portal takes its name once it serves the Screenshot interface.
owned() {
    [[ $(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner org.freedesktop.portal.Desktop) == *true* ]]
}
deadline=$((SECONDS + 20))
until owned 2>/dev/null; do
    kill -0 "$portal_pid" 2>/dev/null || { echo "with-fakeportal: fakeportal failed" >&2; exit 1; }
    if [ $SECONDS -ge $deadline ]; then
        echo "with-fakeportal: fakeportal is not on the bus" >&2
        exit 1
    fi
    sleep 0.05
done

# In the background, so that a TERM is heard at once; standard input is passed on explicitly.
"$@" <&0 &
command_pid=$!
status=0
wait "$command_pid" || status=$?
command_pid=

kill "$portal_pid"
portal_status=0
wait "$portal_pid" || portal_status=$?
portal_pid=
if [ "$portal_status" -ne 0 ]; then
    echo "with-fakeportal: fakeportal ended with status $portal_status" >&2
    [ "$status" -ne 0 ] || status=1
fi
exit "$status"
