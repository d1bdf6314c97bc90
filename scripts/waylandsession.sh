#!/usr/bin/env bash
# Runs a command inside a private, headless Wayland session with XWayland, its own D-Bus session
# bus, and xdg-desktop-portal serving the Screenshot portal: sway on the headless backend with the
# portal's wlr back end, GNOME Shell (mutter) headless with its gnome back end, or KWin (KDE
# Plasma's compositor) on a virtual output with its kde back end. The command
# runs as the unprivileged user morvane-wl (sway refuses root), with DISPLAY (XWayland's),
# XAUTHORITY where XWayland wants one, WAYLAND_DISPLAY, DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR,
# HOME and, on sway, SWAYSOCK set. The session is always torn down, however the command ends; the
# exit status is the command's.
#
# Usage: waylandsession.sh [--desktop sway|gnome|kde] [--size WxH] [--scale N] [--outputs N]
#                          [--background FILE] [--share DIR]... [--] command [args...]
#   --desktop D        sway (default), gnome or kde
#   --size WxH         the output's size in pixels (default 1920x1080); an X client sees WxH/N
#   --scale N          the output's scale (default 1; 1 only on kde); with a fractional one the
#                      background is
#                      resampled and no longer reads back exactly. GNOME lays out its monitors in
#                      their own pixels: the scale enlarges its shell, and X clients see WxH.
#   --outputs N        N outputs of that size side by side, left to right (default 1; sway only)
#   --background FILE  a PNG of the outputs' pixels side by side, shown as the desktop; by
#                      default a plasma picture with no two neighbouring pixels alike is made.
#                      GNOME shows it below its top bar.
#   --share DIR        gives DIR to morvane-wl and keeps it at its path inside the session, so a
#                      test run as root can hand files in and take results out (repeatable)
# The command also gets WAYLANDSESSION_DESKTOP (sway, gnome or kde), WAYLANDSESSION_BACKGROUND
# (the picture on the output, which grim and the portal read back exactly on sway, and KWin on
# kde) and
# WAYLANDSESSION_COMPOSITOR_PID (as the command sees process ids: the session has its own). Logs
# are in the work folder's log/ and shown if the session fails to start.
#
# GNOME Shell wants a system bus and, where it finds systemd (/run/systemd), a systemd user
# session: it gets a private system bus and an empty /run/systemd in the session's mount
# namespace. It starts in its overview, which covers the desktop until the user leaves it. Its
# Screenshot portal asks the user once whether a program may
# take screenshots and keeps the answer in the permission store: the session answers yes
# beforehand for programs outside a sandbox (the empty application id).
#
# KWin runs from a copy: Debian's kwin_wayland carries a file capability (cap_sys_resource), and
# where that is not in the bounding set (a container) executing it fails with "Operation not
# permitted". Its background is swaybg on KWin's layer shell, its animations are off (a window
# appears at once, whole), and the home has a Pictures folder: KDE's Screenshot portal saves its
# picture there, and answers "cancelled" where there is none.
#
# Everything runs in its own PID and mount namespace: when the session ends, every process in it
# ends too, and /tmp inside is private to the session. xdg-desktop-portal-wlr always writes its
# screenshot to /tmp/out.png; with a shared /tmp, sessions running side by side would read each
# other's screens. TMPDIR is unset for the command, so its temporary files land in that /tmp.
set -euo pipefail

user=morvane-wl
# The extension that turns on GNOME Shell's unsafe mode (below).
unsafe_extension=unsafe-mode@morvane-tests

# --- inside the namespaces (PID 1) -------------------------------------------------------------
if [ -n "${WAYLANDSESSION_INNER:-}" ]; then
    work=$WAYLANDSESSION_INNER
    desktop=$WAYLANDSESSION_DESKTOP
    size=$WAYLANDSESSION_SIZE
    scale=$WAYLANDSESSION_SCALE
    outputs=$WAYLANDSESSION_OUTPUTS
    x_size=$WAYLANDSESSION_X_SIZE
    unset WAYLANDSESSION_INNER WAYLANDSESSION_DESKTOP WAYLANDSESSION_SIZE WAYLANDSESSION_SCALE \
        WAYLANDSESSION_OUTPUTS WAYLANDSESSION_X_SIZE
    uid=$(id -u "$user")
    gid=$(id -g "$user")
    run=$work/run
    log=$work/log
    compositor_pid=
    system_bus_pid=
    bus_pid=
    pipewire_pid=
    background_pid=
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
        # The bus takes the portals with it; the compositor takes XWayland and the background.
        # Whatever is left ends with this process, the namespace's init.
        stop "$command_pid"
        stop "$background_pid" "$bus_pid" "$pipewire_pid"
        stop "$compositor_pid"
        stop "$system_bus_pid"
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
            kill -0 "$compositor_pid" 2>/dev/null || fail "$desktop exited"
            sleep 0.05
        done
    }

    # A private /tmp; the work folder and the shared folders stay at their paths inside it.
    mkdir -m 1777 "$work/tmp/.X11-unix"
    chmod 1777 "$work/tmp"
    while IFS= read -r dir; do
        case "$dir" in
        /tmp/*)
            mkdir -p "$work/tmp/${dir#/tmp/}"
            mount --bind "$dir" "$work/tmp/${dir#/tmp/}"
            ;;
        esac
    done < <(printf '%s\n' "$work" ${WAYLANDSESSION_SHARES:+"$WAYLANDSESSION_SHARES"})
    mount --rbind "$work/tmp" /tmp
    unset WAYLANDSESSION_SHARES

    # Called directly, not from a function, so that $! is the process itself.
    as_user=(setpriv --reuid="$uid" --regid="$gid" --clear-groups)
    base_env=(PATH=/usr/local/bin:/usr/bin:/bin HOME="$work/home" USER="$user" LOGNAME="$user"
        LANG=C.UTF-8 XDG_RUNTIME_DIR="$run" XDG_SESSION_TYPE=wayland)

    # start_bus ENV...: the session bus, with ENV for the services it starts.
    bus_address=
    start_bus() {
        "${as_user[@]}" env -i "$@" NO_AT_BRIDGE=1 \
            dbus-daemon --session --nofork --nopidfile --address="unix:path=$run/bus" \
            --print-address=3 3>"$run/bus.address" >"$log/dbus.log" 2>&1 &
        bus_pid=$!
        wait_for 20 "dbus-daemon did not start" test -s "$run/bus.address"
        bus_address=$(head -n1 "$run/bus.address")
    }

    session_env=()
    in_session() {
        "${as_user[@]}" env -i "${session_env[@]}" "$@"
    }

    start_sway() {
        "${as_user[@]}" env -i "${base_env[@]}" XDG_CURRENT_DESKTOP=sway WLR_BACKENDS=headless \
            WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 sway --config "$work/sway.conf" \
            >"$log/sway.log" 2>&1 &
        compositor_pid=$!
        # The config's last line writes sway's environment, with the XWayland display it
        # reserved, once the output is set up.
        wait_for 20 "sway did not start" test -s "$run/sway.env"
        local display wayland swaysock
        display=$(sed -n 's/^DISPLAY=//p' "$run/sway.env")
        wayland=$(sed -n 's/^WAYLAND_DISPLAY=//p' "$run/sway.env")
        swaysock=$(sed -n 's/^SWAYSOCK=//p' "$run/sway.env")
        [ -n "$display" ] && [ -n "$wayland" ] && [ -n "$swaysock" ] ||
            fail "sway gave no DISPLAY, WAYLAND_DISPLAY or SWAYSOCK"
        session_env=("${base_env[@]}" XDG_CURRENT_DESKTOP=sway DISPLAY="$display"
            WAYLAND_DISPLAY="$wayland" SWAYSOCK="$swaysock")
        wait_for 20 "sway's IPC did not answer" in_session swaymsg -t get_version
        local i
        for ((i = 2; i <= outputs; i++)); do
            in_session swaymsg create_output >/dev/null || fail "sway made no output $i"
        done
        wait_for 20 "XWayland did not answer on $display" in_session xdpyinfo
        # XWayland's screen takes its size from the outputs as they come.
        x_screen_is() { in_session xdpyinfo | grep -q "dimensions: *$x_size "; }
        wait_for 20 "XWayland's screen did not become $x_size" x_screen_is

        start_bus "${session_env[@]}" GSETTINGS_BACKEND=memory
        session_env+=(DBUS_SESSION_BUS_ADDRESS="$bus_address")
        # xdg-desktop-portal-wlr connects to PipeWire for its screencast side when it starts.
        "${as_user[@]}" env -i "${session_env[@]}" pipewire >"$log/pipewire.log" 2>&1 &
        pipewire_pid=$!
        wait_for 20 "PipeWire did not start" test -S "$run/pipewire-0"
    }

    start_gnome() {
        [ ! -d /run/systemd ] || mount -t tmpfs -o mode=0755 tmpfs /run/systemd
        "${as_user[@]}" env -i "${base_env[@]}" dbus-daemon --config-file="$work/system-bus.conf" \
            --nofork --nopidfile >"$log/system-bus.log" 2>&1 &
        system_bus_pid=$!
        compositor_pid=$system_bus_pid # for wait_for, until the shell runs
        wait_for 20 "the system bus did not start" test -S "$run/system_bus_socket"
        local genv=("${base_env[@]}" XDG_CURRENT_DESKTOP=GNOME
            DBUS_SYSTEM_BUS_ADDRESS="unix:path=$run/system_bus_socket")
        # GNOME Shell starts its helpers on the session bus, so the bus comes first here.
        start_bus "${genv[@]}"
        genv+=(DBUS_SESSION_BUS_ADDRESS="$bus_address")
        # Mutter's screen casts, which its remote-desktop input needs for absolute pointer
        # motion, go through PipeWire.
        "${as_user[@]}" env -i "${genv[@]}" pipewire >"$log/pipewire.log" 2>&1 &
        pipewire_pid=$!
        wait_for 20 "PipeWire did not start" test -S "$run/pipewire-0"
        # The desktop's settings before the shell reads them: the background, and no banners
        # (the shell greets a session without a screen lock with one) over the screen; the
        # shell's unsafe mode (below).
        local key
        for key in picture-uri picture-uri-dark; do
            "${as_user[@]}" env -i "${genv[@]}" gsettings set org.gnome.desktop.background \
                "$key" "file://$work/background.png"
        done
        "${as_user[@]}" env -i "${genv[@]}" gsettings set org.gnome.desktop.background \
            picture-options centered
        "${as_user[@]}" env -i "${genv[@]}" gsettings set org.gnome.desktop.notifications \
            show-banners false
        "${as_user[@]}" env -i "${genv[@]}" gsettings set org.gnome.shell enabled-extensions \
            "['$unsafe_extension']"
        [ "$scale" = 1 ] || "${as_user[@]}" env -i "${genv[@]}" gsettings set \
            org.gnome.desktop.interface scaling-factor "$scale"
        "${as_user[@]}" env -i "${genv[@]}" gnome-shell --headless --wayland \
            --virtual-monitor "$size" >"$log/gnome-shell.log" 2>&1 &
        compositor_pid=$!
        wait_for 30 "GNOME Shell did not start XWayland" \
            grep -q 'Using Wayland display name' "$log/gnome-shell.log"
        local display wayland xauthority
        display=$(sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$log/gnome-shell.log")
        wayland=$(sed -n "s/.*Using Wayland display name '\(.*\)'.*/\1/p" "$log/gnome-shell.log")
        xauthority=$(find "$run" -maxdepth 1 -name '.mutter-Xwaylandauth.*' | sed -n 1p)
        [ -n "$display" ] && [ -n "$wayland" ] && [ -n "$xauthority" ] ||
            fail "GNOME Shell gave no DISPLAY, WAYLAND_DISPLAY or XAUTHORITY"
        session_env=("${genv[@]}" DISPLAY="$display" XAUTHORITY="$xauthority"
            WAYLAND_DISPLAY="$wayland")
        wait_for 30 "XWayland did not answer on $display" in_session xdpyinfo
        # Without gnome-session nobody tells the bus where the display is, and the portal's
        # back ends it starts need it.
        in_session gdbus call --session --dest org.freedesktop.DBus \
            --object-path /org/freedesktop/DBus \
            --method org.freedesktop.DBus.UpdateActivationEnvironment \
            "{'DISPLAY': '$display', 'XAUTHORITY': '$xauthority', 'WAYLAND_DISPLAY': '$wayland', 'XDG_CURRENT_DESKTOP': 'GNOME'}" \
            >/dev/null || fail "the session bus did not take the display's environment"
        in_session gdbus call --session --dest org.freedesktop.impl.portal.PermissionStore \
            --object-path /org/freedesktop/impl/portal/PermissionStore \
            --method org.freedesktop.impl.portal.PermissionStore.SetPermission \
            screenshot true screenshot '' "['yes']" >/dev/null ||
            fail "the permission store did not take the screenshot permission"
    }

    start_kde() {
        local kenv=("${base_env[@]}" XDG_CURRENT_DESKTOP=KDE)
        compositor_pid=$$ # for wait_for, until KWin runs
        # KWin, and the portal's kde back end that the bus starts, find the session bus at once.
        start_bus "${kenv[@]}" QT_QPA_PLATFORM=wayland
        kenv+=(DBUS_SESSION_BUS_ADDRESS="$bus_address")
        # The session's one program writes KWin's environment, with XWayland's display, and
        # lives as long as the session.
        "${as_user[@]}" env -i "${kenv[@]}" "$work/kwin_wayland" --virtual --xwayland \
            --width "${size%x*}" --height "${size#*x}" --socket wayland-kde --no-lockscreen \
            --no-global-shortcuts --no-kactivities --exit-with-session "$work/kwin-session.sh" \
            >"$log/kwin.log" 2>&1 &
        compositor_pid=$!
        wait_for 30 "KWin did not start XWayland" test -s "$run/kwin.env"
        local display
        display=$(sed -n 's/^DISPLAY=//p' "$run/kwin.env")
        [ -n "$display" ] || fail "KWin gave no DISPLAY"
        session_env=("${kenv[@]}" DISPLAY="$display" WAYLAND_DISPLAY=wayland-kde)
        wait_for 30 "XWayland did not answer on $display" in_session xdpyinfo
        in_session gdbus call --session --dest org.freedesktop.DBus \
            --object-path /org/freedesktop/DBus \
            --method org.freedesktop.DBus.UpdateActivationEnvironment \
            "{'DISPLAY': '$display', 'WAYLAND_DISPLAY': 'wayland-kde'}" >/dev/null ||
            fail "the session bus did not take the display's environment"
        "${as_user[@]}" env -i "${session_env[@]}" swaybg -i "$work/background.png" -m fill \
            >"$log/swaybg.log" 2>&1 &
        background_pid=$!
    }

    case "$desktop" in
    gnome) start_gnome ;;
    kde) start_kde ;;
    *) start_sway ;;
    esac

    # Starting the front end starts the back ends it uses (wlr or gnome, and gtk): it takes the
    # name only when all of its portals are set up. The gtk one serves Access.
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
    export "${session_env[@]:1}" WAYLANDSESSION_COMPOSITOR_PID="$compositor_pid" \
        WAYLANDSESSION_DESKTOP="$desktop" WAYLANDSESSION_BACKGROUND="$work/background.png"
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
desktop=sway
size=1920x1080
scale=1
outputs=1
background=
shares=()
while [ $# -gt 0 ]; do
    case "$1" in
    --desktop) desktop="$2"; shift 2 ;;
    --size) size="$2"; shift 2 ;;
    --scale) scale="$2"; shift 2 ;;
    --outputs) outputs="$2"; shift 2 ;;
    --background) background="$2"; shift 2 ;;
    --share) shares+=("$(realpath "$2")"); shift 2 ;;
    --) shift; break ;;
    *) break ;;
    esac
done
if [ $# -eq 0 ]; then
    echo "usage: $0 [--desktop sway|gnome|kde] [--size WxH] [--scale N] [--outputs N]" \
        "[--background FILE] [--share DIR]... [--] command [args...]" >&2
    exit 2
fi
if [ "$(id -u)" -ne 0 ]; then
    echo "waylandsession: must run as root: it makes a user and namespaces" >&2
    exit 2
fi
case "$desktop" in
sway) ;;
gnome)
    command -v gnome-shell >/dev/null || {
        echo "waylandsession: no gnome-shell here (scripts/install-deps.sh test)" >&2
        exit 2
    }
    ;;
kde)
    [ -x /usr/bin/kwin_wayland ] || {
        echo "waylandsession: no kwin_wayland here (scripts/install-deps.sh test)" >&2
        exit 2
    }
    [ "$scale" = 1 ] || {
        echo "waylandsession: --scale takes only 1 on kde" >&2
        exit 2
    }
    ;;
*)
    echo "waylandsession: --desktop takes sway, gnome or kde, not '$desktop'" >&2
    exit 2
    ;;
esac
if ! [[ $size =~ ^[0-9]+x[0-9]+$ ]]; then
    echo "waylandsession: --size takes WxH, not '$size'" >&2
    exit 2
fi
if ! [[ $outputs =~ ^[1-4]$ ]] || { [ "$outputs" != 1 ] && [ "$desktop" != sway ]; }; then
    echo "waylandsession: --outputs takes 1 to 4, and more than 1 only on sway" >&2
    exit 2
fi
width=${size%x*} height=${size#*x}
# What an X client sees: on sway each output's logical size, side by side; GNOME lays its
# monitors out in their own pixels.
if [ "$desktop" = sway ]; then
    x_size=$(awk -v w="$width" -v h="$height" -v s="$scale" -v n="$outputs" \
        'BEGIN { printf "%dx%d", n * int(w / s + 0.5), int(h / s + 0.5) }')
else
    x_size=$size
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
    convert -seed 7 -size "$((outputs * width))x$height" plasma:fractal -depth 8 \
        "$work/background.png"
fi
chmod 0644 "$work/background.png"
# Each output shows its own part of the picture.
output_lines=
for ((i = 1; i <= outputs; i++)); do
    part=$work/background.png
    if [ "$outputs" -gt 1 ]; then
        part=$work/background-$i.png
        convert "$work/background.png" -crop "${size}+$(((i - 1) * width))+0" +repage "$part"
        chmod 0644 "$part"
    fi
    position=$(awk -v w="$width" -v s="$scale" -v i="$i" 'BEGIN { print (i - 1) * int(w / s + 0.5) }')
    output_lines+="output HEADLESS-$i mode $size scale $scale position $position 0 bg $part fill"$'\n'
done

cat >"$work/sway.conf" <<EOF
$output_lines
xwayland force
default_border none
default_floating_border none
focus_follows_mouse no
# As GNOME and KDE do for the application the user is working in; sway's own default only marks
# the window urgent.
focus_on_window_activation focus
exec env >$work/run/sway.env.part && mv $work/run/sway.env.part $work/run/sway.env
EOF

# KWin: a copy without the file capability, its session program, no animations.
if [ "$desktop" = kde ]; then
    cp /usr/bin/kwin_wayland "$work/kwin_wayland"
    cat >"$work/kwin-session.sh" <<EOF
#!/bin/sh
env >$work/run/kwin.env.part && mv $work/run/kwin.env.part $work/run/kwin.env
exec sleep infinity
EOF
    chmod 0755 "$work/kwin-session.sh"
    mkdir -p "$work/home/.config" "$work/home/Pictures"
    printf '[KDE]\nAnimationDurationFactor=0\n' >"$work/home/.config/kdeglobals"
    chown -R "$user:" "$work/home/.config" "$work/home/Pictures"
fi

# GNOME Shell's unsafe mode lets any client of the session bus call its private interfaces: the
# tests take the compositor's own screenshots (org.gnome.Shell.Screenshot) and ask it about its
# dialogs (org.gnome.Shell.Eval). GNOME 43 has no option for it; an extension turns it on.
extension_dir=$work/home/.local/share/gnome-shell/extensions/$unsafe_extension
mkdir -p "$extension_dir"
cat >"$extension_dir/metadata.json" <<EOF
{"uuid": "$unsafe_extension", "name": "Unsafe mode for the tests",
 "description": "Lets the tests call the shell's private interfaces", "shell-version": ["43"]}
EOF
cat >"$extension_dir/extension.js" <<'EOF'
function init() {}
function enable() { global.context.unsafe_mode = true; }
function disable() { global.context.unsafe_mode = false; }
EOF
chown -R "$user:" "$work/home/.local"

# A private system bus for GNOME Shell, open to the session's user alone.
cat >"$work/system-bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$work/run/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="$user"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
    <allow receive_type="*"/>
  </policy>
</busconfig>
EOF
# Should this script be killed, unshare is killed too (--pdeathsig), and the session's init then
# hears of it (--kill-child) and ends the session. Standard input is passed on explicitly: a
# background job would get /dev/null.
share_lines=$(printf '%s\n' ${shares[@]+"${shares[@]}"})
WAYLANDSESSION_INNER=$work WAYLANDSESSION_SHARES=$share_lines \
    WAYLANDSESSION_DESKTOP=$desktop WAYLANDSESSION_SIZE=$size WAYLANDSESSION_SCALE=$scale \
    WAYLANDSESSION_OUTPUTS=$outputs WAYLANDSESSION_X_SIZE=$x_size \
    setpriv --pdeathsig KILL unshare --pid --fork --mount-proc --mount --propagation private --kill-child=TERM \
    -- "$BASH" "$(realpath "$0")" "$@" <&0 &
unshare_pid=$!
status=0
wait "$unshare_pid" || status=$?
unshare_pid=
exit "$status"
