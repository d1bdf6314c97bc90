#!/usr/bin/env bash
# Runs a command inside a private, headless Wayland session: sway on the headless backend with
# XWayland, its own D-Bus session bus, and xdg-desktop-portal with the wlr backend serving the
# Screenshot portal. The command runs as the unprivileged user morvane-wl (sway refuses root),
# with DISPLAY (XWayland's), WAYLAND_DISPLAY, DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR, HOME and
# SWAYSOCK set. The session is always torn down, however the command ends; the exit status is
# the command's.
#
# Usage: waylandsession.sh [--size WxH] [--scale N] [--background FILE] [--share DIR]...
#                          [--] command [args...]
#   --size WxH         the output's size in pixels (default 1920x1080); an X client sees WxH/N
#   --scale N          the output's scale (default 1); with a fractional one the background is
#                      resampled and no longer reads back exactly
#   --background FILE  a PNG of the output's pixel size shown as the desktop; by default a
#                      plasma picture with no two neighbouring pixels alike is made
#   --share DIR        gives DIR to morvane-wl and keeps it at its path inside the session, so a
#                      test run as root can hand files in and take results out (repeatable)
# The command also gets WAYLANDSESSION_BACKGROUND (the picture on the output, which grim and the
# portal read back exactly) and WAYLANDSESSION_SWAY_PID (as the command sees process ids: the
# session has its own). Logs are in the work folder's log/ and shown if the session fails to start.
#
# Everything runs in its own PID and mount namespace: when the session ends, every process in it
# ends too, and /tmp inside is private to the session. xdg-desktop-portal-wlr always writes its
# screenshot to /tmp/out.png; with a shared /tmp, sessions running side by side would read each
# other's screens. TMPDIR is unset for the command, so its temporary files land in that /tmp.
set -euo pipefail

user=morvane-wl

# --- inside the namespaces (PID 1) -------------------------------------------------------------
if [ -n "${WAYLANDSESSION_INNER:-}" ]; then
    work=$WAYLANDSESSION_INNER
    unset WAYLANDSESSION_INNER
    uid=$(id -u "$user")
    gid=$(id -g "$user")
    run=$work/run
    log=$work/log
    sway_pid=
    bus_pid=
    pipewire_pid=
    command_pid=

    stop() {
        local pid
        for pid in "$@"; do
            [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
        done
        for pid in "$@"; do
            [ -n "$pid" ] && wait "$pid" 2>/dev/null || true
        done
    }
    finish() {
        local status=$?
        # The bus takes the portals with it; sway takes XWayland and swaybg. Whatever is left
        # ends with this process, the namespace's init.
        stop "$command_pid"
        stop "$bus_pid" "$pipewire_pid"
        stop "$sway_pid"
        exit "$status"
    }
    trap finish EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM

    fail() {
        echo "waylandsession: $*" >&2
        local f
        for f in "$log"/*.log; do
            [ -s "$f" ] && { echo "--- $f:" >&2; tail -n 30 "$f" >&2; }
        done
        exit 1
    }

    # wait_for SECONDS WHAT COMMAND...: runs COMMAND every 50 ms until it succeeds.
    wait_for() {
        local deadline=$((SECONDS + $1)) what=$2
        shift 2
        until "$@" >/dev/null 2>&1; do
            [ $SECONDS -lt $deadline ] || fail "$what"
            kill -0 "$sway_pid" 2>/dev/null || fail "sway exited"
            sleep 0.05
        done
    }

    # A private /tmp; the work folder and the shared folders stay at their paths inside it.
    mkdir -m 1777 "$work/tmp/.X11-unix"
    chmod 1777 "$work/tmp"
    for dir in "$work" ${WAYLANDSESSION_SHARES:-}; do
        case "$dir" in
        /tmp/*)
            mkdir -p "$work/tmp/${dir#/tmp/}"
            mount --bind "$dir" "$work/tmp/${dir#/tmp/}"
            ;;
        esac
    done
    mount --rbind "$work/tmp" /tmp
    unset WAYLANDSESSION_SHARES

    # Called directly, not from a function, so that $! is the process itself.
    as_user=(setpriv --reuid="$uid" --regid="$gid" --clear-groups)
    base_env=(PATH=/usr/local/bin:/usr/bin:/bin HOME="$work/home" USER="$user" LOGNAME="$user"
        LANG=C.UTF-8 XDG_RUNTIME_DIR="$run" XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=sway)

    "${as_user[@]}" env -i "${base_env[@]}" WLR_BACKENDS=headless WLR_RENDERER=pixman \
        WLR_LIBINPUT_NO_DEVICES=1 sway --config "$work/sway.conf" >"$log/sway.log" 2>&1 &
    sway_pid=$!
    # The config's last line writes sway's environment, with the XWayland display it reserved,
    # once the output is set up.
    wait_for 20 "sway did not start" test -s "$run/sway.env"
    display=$(sed -n 's/^DISPLAY=//p' "$run/sway.env")
    wayland=$(sed -n 's/^WAYLAND_DISPLAY=//p' "$run/sway.env")
    swaysock=$(sed -n 's/^SWAYSOCK=//p' "$run/sway.env")
    [ -n "$display" ] && [ -n "$wayland" ] && [ -n "$swaysock" ] ||
        fail "sway gave no DISPLAY, WAYLAND_DISPLAY or SWAYSOCK"
    session_env=("${base_env[@]}" DISPLAY="$display" WAYLAND_DISPLAY="$wayland"
        SWAYSOCK="$swaysock")
    in_session() {
        "${as_user[@]}" env -i "${session_env[@]}" "$@"
    }
    wait_for 20 "sway's IPC did not answer" in_session swaymsg -t get_version
    wait_for 20 "XWayland did not answer on $display" in_session xdpyinfo

    # The bus, with the session's environment for the services it starts.
    "${as_user[@]}" env -i "${session_env[@]}" NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory \
        dbus-daemon --session --nofork --nopidfile --address="unix:path=$run/bus" \
        --print-address=3 3>"$run/bus.address" >"$log/dbus.log" 2>&1 &
    bus_pid=$!
    wait_for 20 "dbus-daemon did not start" test -s "$run/bus.address"
    session_env+=(DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$run/bus.address")")

    # xdg-desktop-portal-wlr connects to PipeWire for its screencast side when it starts.
    "${as_user[@]}" env -i "${session_env[@]}" pipewire >"$log/pipewire.log" 2>&1 &
    pipewire_pid=$!
    wait_for 20 "PipeWire did not start" test -S "$run/pipewire-0"

    # Starting the front end starts the wlr and gtk back ends it uses: it takes the name only
    # when all of its portals are set up. Screenshot needs both (the gtk one serves Access).
    in_session gdbus call --session --timeout 30 --dest org.freedesktop.DBus \
        --object-path /org/freedesktop/DBus --method org.freedesktop.DBus.StartServiceByName \
        org.freedesktop.portal.Desktop 0 >/dev/null 2>>"$log/dbus.log" ||
        fail "xdg-desktop-portal did not start"
    interfaces=$(in_session gdbus introspect --session --dest org.freedesktop.portal.Desktop \
        --object-path /org/freedesktop/portal/desktop)
    [[ $interfaces == *"interface org.freedesktop.portal.Screenshot "* ]] ||
        fail "xdg-desktop-portal offers no Screenshot portal (is xdg-desktop-portal-gtk there?)"

    # The command: the caller's environment with the session's on top.
    unset TMPDIR XAUTHORITY
    export "${session_env[@]:1}" WAYLANDSESSION_SWAY_PID="$sway_pid" \
        WAYLANDSESSION_BACKGROUND="$work/background.png"
    "${as_user[@]}" test -x . 2>/dev/null || cd "$work/home"
    # A build under a closed folder (/root is 0700) cannot be run by the session's user.
    for arg in "$@"; do
        if [ -e "$arg" ] && ! "${as_user[@]}" test -r "$arg"; then
            echo "waylandsession: $user cannot read $arg (is a folder above it closed?)" >&2
            exit 2
        fi
    done
    # In the background, so that a TERM is heard at once and not when the command has ended.
    "${as_user[@]}" "$@" <&0 &
    command_pid=$!
    status=0
    wait "$command_pid" || status=$?
    command_pid=
    exit "$status"
fi

# --- outside: options, the user, the work folder -----------------------------------------------
size=1920x1080
scale=1
background=
shares=()
while [ $# -gt 0 ]; do
    case "$1" in
    --size) size="$2"; shift 2 ;;
    --scale) scale="$2"; shift 2 ;;
    --background) background="$2"; shift 2 ;;
    --share) shares+=("$(realpath "$2")"); shift 2 ;;
    --) shift; break ;;
    *) break ;;
    esac
done
if [ $# -eq 0 ]; then
    echo "usage: $0 [--size WxH] [--scale N] [--background FILE] [--share DIR]..." \
        "[--] command [args...]" >&2
    exit 2
fi
if [ "$(id -u)" -ne 0 ]; then
    echo "waylandsession: must run as root: it makes a user and namespaces" >&2
    exit 2
fi
if ! [[ $size =~ ^[0-9]+x[0-9]+$ ]]; then
    echo "waylandsession: --size takes WxH, not '$size'" >&2
    exit 2
fi
for dir in ${shares[@]+"${shares[@]}"}; do
    if [ ! -d "$dir" ] || [ "$dir" = / ] || [ "$dir" = /tmp ]; then
        echo "waylandsession: --share takes a folder of the test's own, not '$dir'" >&2
        exit 2
    fi
done

# sway refuses to run as root. Parallel sessions may both find the user missing: one makes it.
(
    flock 9
    id -u "$user" >/dev/null 2>&1 ||
        useradd --system --user-group --no-create-home --home-dir /nonexistent \
            --shell /usr/sbin/nologin "$user"
) 9>/run/lock/morvane-wl-user.lock

# A session killed outright (a test's time-out) leaves its folder behind; a live one holds the
# lock on its folder's lock file.
for stale in /tmp/morvane-wl.*; do
    [ -d "$stale" ] && [ -n "$(find "$stale" -maxdepth 0 -mmin +1)" ] || continue
    flock --nonblock "$stale/lock" true 2>/dev/null && rm -rf "$stale"
done

work=$(mktemp -d /tmp/morvane-wl.XXXXXX)
exec 8>"$work/lock"
flock 8
unshare_pid=
cleanup() {
    if [ -n "$unshare_pid" ] && kill -0 "$unshare_pid" 2>/dev/null; then
        local inner
        inner=$(cat "/proc/$unshare_pid/task/$unshare_pid/children" 2>/dev/null || true)
        if [ -n "$inner" ]; then
            kill -TERM "$inner" 2>/dev/null || true
        fi
        wait "$unshare_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

chmod 0755 "$work"
mkdir -m 0755 "$work/log" "$work/tmp"
mkdir -m 0700 "$work/run" "$work/home"
chown "$user:" "$work/run" "$work/home"
for dir in ${shares[@]+"${shares[@]}"}; do
    chown "$user:" "$dir"
done

if [ -n "$background" ]; then
    cp "$background" "$work/background.png"
else
    convert -seed 7 -size "$size" plasma:fractal -depth 8 "$work/background.png"
fi
chmod 0644 "$work/background.png"

cat >"$work/sway.conf" <<EOF
output HEADLESS-1 mode $size scale $scale position 0 0 bg $work/background.png fill
xwayland force
default_border none
default_floating_border none
focus_follows_mouse no
exec env >$work/run/sway.env.part && mv $work/run/sway.env.part $work/run/sway.env
EOF

# Should this script be killed, unshare is killed too (--pdeathsig), and the session's init then
# hears of it (--kill-child) and ends the session. Standard input is passed on explicitly: a
# background job would get /dev/null.
WAYLANDSESSION_INNER=$work WAYLANDSESSION_SHARES="${shares[*]+${shares[*]}}" \
    setpriv --pdeathsig KILL unshare --pid --fork --mount-proc --mount --propagation private --kill-child=TERM \
    -- "$BASH" "$(realpath "$0")" "$@" <&0 &
unshare_pid=$!
status=0
wait "$unshare_pid" || status=$?
unshare_pid=
exit "$status"
