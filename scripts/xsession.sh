#!/usr/bin/env bash
# Runs a command inside a private X session: its own Xvfb on a free display number, the given
# Xft.dpi, a window manager, and optionally a top panel, several monitors and a compositor. The
# session is always torn down, however the command ends; the exit status is the command's.
#
# Usage: xsession.sh [options] [--] command [args...]
#   --size WxH          screen size (default 1920x1080; a monitor layout sets its own)
#   --dpi N             Xft.dpi (default 120)
#   --depth 24|16|8     screen depth (default 24)
#   --wm NAME           openbox (default), xfwm4 (its compositor on), icewm, metacity (its
#                       compositor on unless --compositor is given), fluxbox, kwin (KDE Plasma's
#                       kwin_x11, compositing off), marco (MATE's, compositing off), i3,
#                       herbstluftwm, fvwm3, wmaker (WindowMaker, with its dock), xmonad,
#                       dwm, spectrwm, cwm, pekwm, bspwm or none; each with its own default
#                       settings (bspwm with those of Debian's example bspwmrc)
#   --no-wm             the same as --wm none
#   --panel             a panel with a strut along the top of the primary monitor: icewm's own
#                       taskbar under icewm, polybar under bspwm, xfce4-panel under the others
#   --monitors LAYOUT   RandR monitors on the one screen, which is their bounding box:
#                       left-primary   two 1920x1080 side by side, the primary on the left
#                       right-primary  the same, the primary on the right
#                       three          1920x1080, 1280x1024 and 1600x900 in a row, all at the
#                                      top, the primary in the middle
#                       two-4k         two 3840x2160 side by side, the primary on the left
#   --compositor NAME   xcompmgr (shadows and fades) or picom (shadows and fades, xrender);
#                       not at depth 8, where Xvfb has no Composite extension
#
# Each helper is waited for until it is really there: the window manager's supporting window,
# the panel's strut in _NET_WORKAREA, the compositor owning _NET_WM_CM_S0. The command sees:
#   DISPLAY, XSESSION_XVFB_PID, XSESSION_WM, XSESSION_PANEL (0 or 1), XSESSION_MONITORS (the
#   layout name or "single"), XSESSION_MONITOR_RECTS ("WxH+X+Y ..." in RandR order, the primary
#   marked with a leading "*"), XSESSION_COMPOSITOR (none, xcompmgr, picom, xfwm4 or metacity),
#   XSESSION_DEPTH, XSESSION_SIZE, XSESSION_WORKAREA ("X Y W H", empty without a window
#   manager), and DBUS_SESSION_BUS_ADDRESS when the session runs its own bus.
set -euo pipefail

size=1920x1080
dpi=120
depth=24
wm=openbox
panel=0
monitors=single
compositor=none
usage() {
    sed -n '5,25s/^# \{0,1\}//p' "$0" >&2
    exit 2
}
while [ $# -gt 0 ]; do
    case "$1" in
    --size) size="$2"; shift 2 ;;
    --dpi) dpi="$2"; shift 2 ;;
    --depth) depth="$2"; shift 2 ;;
    --wm) wm="$2"; shift 2 ;;
    --no-wm) wm=none; shift ;;
    --panel) panel=1; shift ;;
    --monitors) monitors="$2"; shift 2 ;;
    --compositor) compositor="$2"; shift 2 ;;
    --) shift; break ;;
    -*) echo "xsession: unknown option $1" >&2; usage ;;
    *) break ;;
    esac
done
[ $# -eq 0 ] && usage
case "$wm" in
openbox | xfwm4 | icewm | metacity | fluxbox | kwin | marco | i3 | herbstluftwm | fvwm3 | wmaker | \
    xmonad | dwm | spectrwm | cwm | pekwm | bspwm | none) ;;
*) usage ;;
esac
case "$compositor" in none | xcompmgr | picom) ;; *) usage ;; esac
case "$depth" in 24 | 16 | 8) ;; *) usage ;; esac
if [ "$compositor" != none ] && [ "$wm" = xfwm4 ]; then
    echo "xsession: xfwm4 runs its own compositor; --compositor does not go with it" >&2
    exit 2
fi

# Monitor rectangles as "name WxH+X+Y", the primary's name starting with "*".
case "$monitors" in
single) monitor_list=() ;;
left-primary) monitor_list=("*left 1920x1080+0+0" "right 1920x1080+1920+0") ;;
right-primary) monitor_list=("left 1920x1080+0+0" "*right 1920x1080+1920+0") ;;
three) monitor_list=("left 1920x1080+0+0" "*middle 1280x1024+1920+0" "right 1600x900+3200+0") ;;
two-4k) monitor_list=("*left 3840x2160+0+0" "right 3840x2160+3840+0") ;;
*) usage ;;
esac
if [ ${#monitor_list[@]} -gt 0 ]; then
    width=0 height=0
    for monitor in "${monitor_list[@]}"; do
        IFS='x+' read -r w h x y <<<"${monitor#* }"
        [ $((x + w)) -gt "$width" ] && width=$((x + w))
        [ $((y + h)) -gt "$height" ] && height=$((y + h))
    done
    size="${width}x${height}"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/morvane-xsession.XXXXXX")
# Each helper leads a process group of its own (setsid), and teardown ends the whole group, which
# takes along whatever the helper started. A helper gets 2 s to go after SIGTERM, then SIGKILL:
# fluxbox can deadlock in its SIGTERM handler (Xlib calls made from it). Should this script be
# killed outright, the helpers still go with the X server: they are its clients, and the D-Bus
# bus is started with --exit-with-x11.
helper_pids=()
xvfb_pid=
alive() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    stat=${stat##*) }
    [ "${stat%% *}" != Z ]
}
stop_group() {
    local pid=$1
    kill -TERM -- "-$pid" 2>/dev/null || true
    for _ in $(seq 40); do
        alive "$pid" || break
        sleep 0.05
    done
    kill -KILL -- "-$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}
cleanup() {
    trap '' INT TERM
    local i
    for ((i = ${#helper_pids[@]} - 1; i >= 0; i--)); do
        stop_group "${helper_pids[i]}"
    done
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
    echo "xsession: $*" >&2
    exit 1
}

# Helpers run with a private home, so that they neither read nor write the user's settings and
# parallel sessions never share a file.
helper_env=(env HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
    XDG_CACHE_HOME="$work/home/.cache" XDG_DATA_HOME="$work/home/.local/share")
# Starts a helper in its own process group, logging to $work/NAME.log.
start_helper() {
    local name=$1
    shift
    "${helper_env[@]}" setsid "$@" >"$work/$name.log" 2>&1 &
    helper_pids+=($!)
    last_helper=$!
}
mkdir -p "$work/home/.config" "$work/home/.cache" "$work/home/.local/share"

# Waits until a condition on the display holds, polling every 20 ms for at most 30 s:
#   wm            the window manager's supporting window exists and points at itself
#   redirect      some client redirects the root window's map requests (a window manager that
#                 names itself nowhere: xmonad's defaults have no EWMH)
#   file PATH     the file exists (a window manager's start-up script has run to its end)
#   cm            some client owns the _NET_WM_CM_S0 selection
#   workarea-top  _NET_WORKAREA starts below the top of the screen
#   workarea-narrow _NET_WORKAREA is narrower than the screen
#   strut         a mapped top-level window carries a top strut
#   managed-strut a window in _NET_CLIENT_LIST carries a top strut (the window manager has
#                 taken the panel in even where, as fluxbox, it leaves _NET_WORKAREA alone)
# The helper whose pid is given must stay alive meanwhile.
# Debian's python3 runs it, the one python3-xlib belongs to, whatever python3 is first in PATH.
cat >"$work/xwait.py" <<'EOF'
import os, sys, time
from Xlib import X, display, error
condition, pid, deadline = sys.argv[1], int(sys.argv[2]), time.monotonic() + 30
argument = sys.argv[3] if len(sys.argv) > 3 else None
d = display.Display()
root = d.screen().root
atom = lambda name: d.intern_atom(name)
def prop(window, name):
    try:
        reply = window.get_full_property(atom(name), X.AnyPropertyType)
    except error.XError:
        return None
    return reply.value if reply else None
def wm():
    check = prop(root, "_NET_SUPPORTING_WM_CHECK")
    if not check:
        return False
    child = d.create_resource_object("window", check[0])
    own = prop(child, "_NET_SUPPORTING_WM_CHECK")
    return bool(own) and own[0] == check[0]
def redirect():
    return bool(root.get_attributes().all_event_masks & X.SubstructureRedirectMask)
def exists():
    return os.path.exists(argument)
def cm():
    return d.get_selection_owner(atom("_NET_WM_CM_S0")) != X.NONE
def workarea_top():
    area = prop(root, "_NET_WORKAREA")
    return bool(area) and area[1] > 0
def workarea_narrow():
    area = prop(root, "_NET_WORKAREA")
    return bool(area) and area[2] < d.screen().width_in_pixels
def strut():
    def walk(window):
        try:
            children = window.query_tree().children
        except error.XError:
            return False
        for child in children:
            try:
                mapped = child.get_attributes().map_state == X.IsViewable
            except error.XError:
                continue
            partial = prop(child, "_NET_WM_STRUT_PARTIAL") or prop(child, "_NET_WM_STRUT")
            if mapped and partial and partial[2] > 0:
                return True
            if walk(child):
                return True
        return False
    return walk(root)
def managed_strut():
    for window in prop(root, "_NET_CLIENT_LIST") or []:
        partial = prop(d.create_resource_object("window", window), "_NET_WM_STRUT_PARTIAL")
        if partial and partial[2] > 0:
            return True
    return False
test = {"wm": wm, "redirect": redirect, "file": exists, "cm": cm, "workarea-top": workarea_top,
        "workarea-narrow": workarea_narrow, "strut": strut,
        "managed-strut": managed_strut}[condition]
while time.monotonic() < deadline:
    if test():
        sys.exit(0)
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        sys.exit(3)
    time.sleep(0.02)
sys.exit(4)
EOF
# wait_for CONDITION PID NAME [ARGUMENT]
wait_for() {
    local condition=$1 pid=$2 name=$3 status=0
    /usr/bin/python3 "$work/xwait.py" "$condition" "$pid" "${4:-}" || status=$?
    case "$status" in
    0) return 0 ;;
    3) cat "$work/$name.log" >&2; fail "$name exited before it was ready ($condition)" ;;
    *) cat "$work/$name.log" >&2; fail "$name was not ready within 30 s ($condition)" ;;
    esac
}

# -displayfd lets the server pick a free display number itself, so parallel sessions never race
# for one. -noreset keeps the server up when the last client (the program under test) goes.
Xvfb -displayfd 5 -screen 0 "${size}x${depth}" -nolisten tcp -noreset 5>"$work/display" \
    2>"$work/xvfb.log" &
xvfb_pid=$!
# A loaded machine may take a while to start it: up to 30 s.
for _ in $(seq 300); do
    [ -s "$work/display" ] && break
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
        cat "$work/xvfb.log" >&2
        fail "Xvfb did not start"
    fi
    sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb gave no display number"
export DISPLAY=":$(head -n1 "$work/display")"
# For tests of what happens when the X server goes away.
export XSESSION_XVFB_PID=$xvfb_pid

echo "Xft.dpi: $dpi" | xrdb -merge

# Xvfb leaves out the Composite extension at depth 8 (a PseudoColor root).
composite=0
case "$(xdpyinfo -queryExtensions)" in *$'\n    Composite  '*) composite=1 ;; esac
if [ "$compositor" != none ] && [ "$composite" = 0 ]; then
    fail "no Composite extension at depth $depth: $compositor cannot run"
fi

# Xvfb has one output, and an output belongs to one monitor at most: the primary monitor takes it
# (replacing the monitor RandR made for the output), the others have none. Qt, Xinerama clients
# and most window managers see every monitor; GTK 3 (xfce4-panel, xfwm4) sees only monitors
# with an output, so there just the primary.
monitor_rects=()
for monitor in "${monitor_list[@]}"; do
    name=${monitor% *} rect=${monitor#* }
    IFS='x+' read -r w h x y <<<"$rect"
    output=none
    if [ "${name:0:1}" = "*" ]; then
        output=screen rect="*$rect"
    fi
    # RandR wants a physical size too: 96 dpi.
    xrandr --setmonitor "$name" "$w/$((w * 254 / 960))x$h/$((h * 254 / 960))+$x+$y" "$output" \
        >/dev/null
    monitor_rects+=("$rect")
done
if [ ${#monitor_list[@]} -gt 0 ]; then
    count=$(xrandr --listmonitors | sed -n 's/^Monitors: //p')
    [ "$count" = ${#monitor_list[@]} ] || fail "RandR shows $count monitors, not ${#monitor_list[@]}"
fi

# The D-Bus session bus that xfconf (xfwm4, xfce4-panel) and GSettings (metacity) talk to. The
# bus forks into a process group of its own, which the services it activates join.
if [ "$wm" = xfwm4 ] || [ "$wm" = metacity ] || [ "$wm" = kwin ] || [ "$wm" = marco ] ||
    { [ "$panel" = 1 ] && [ "$wm" != icewm ] && [ "$wm" != bspwm ]; }; then
    "${helper_env[@]}" dbus-launch --sh-syntax --exit-with-x11 >"$work/dbus.env" 2>"$work/dbus.log" ||
        { cat "$work/dbus.log" >&2; fail "dbus-launch failed"; }
    bus_pid=$(sed -n "s/^DBUS_SESSION_BUS_PID=\([0-9]*\);\$/\1/p" "$work/dbus.env")
    bus_address=$(sed -n "s/^DBUS_SESSION_BUS_ADDRESS='\(.*\)';\$/\1/p" "$work/dbus.env")
    [ -n "$bus_pid" ] && [ -n "$bus_address" ] || fail "dbus-launch gave no bus: $(cat "$work/dbus.env")"
    helper_pids+=("$bus_pid")
    export DBUS_SESSION_BUS_ADDRESS=$bus_address
fi

case "$wm" in
openbox) start_helper openbox openbox --sm-disable ;;
xfwm4)
    # Without GL in Xvfb, vblank goes through nothing: the compositor paints with XRender.
    start_helper xfwm4 xfwm4 --compositor=on --vblank=off --sm-client-disable
    ;;
icewm)
    mkdir -p "$work/icewm"
    # The taskbar is the panel under icewm; no clock or meters, which would change its pixels.
    cat >"$work/icewm/preferences" <<EOF
ShowTaskBar=$panel
TaskBarAtTop=1
TaskBarShowClock=0
TaskBarShowCPUStatus=0
TaskBarShowMEMStatus=0
TaskBarShowNetStatus=0
TaskBarShowMailboxStatus=0
TaskBarShowApm=0
ShowHelp=0
EOF
    ICEWM_PRIVCFG="$work/icewm" start_helper icewm icewm
    ;;
metacity)
    # Its own compositor off when another one is wanted; GSettings kept in memory.
    args=(--sm-disable)
    [ "$compositor" != none ] && args+=(--no-composite)
    GSETTINGS_BACKEND=memory start_helper metacity metacity "${args[@]}"
    ;;
fluxbox)
    # Its own toolbar off: the panel, when wanted, is xfce4-panel as under the others.
    mkdir -p "$work/home/.fluxbox"
    # The overlay keeps fluxbox from running fbsetbg, which opens a message window when it
    # finds no wallpaper setter.
    echo "background: none" >"$work/home/.fluxbox/overlay"
    cat >"$work/home/.fluxbox/init" <<EOF
session.screen0.toolbar.visible: false
session.keyFile: /etc/X11/fluxbox/keys
session.menuFile: /etc/X11/fluxbox/fluxbox-menu
session.styleOverlay: $work/home/.fluxbox/overlay
EOF
    start_helper fluxbox fluxbox -rc "$work/home/.fluxbox/init"
    ;;
kwin) KWIN_COMPOSE=N QT_QPA_PLATFORM=xcb start_helper kwin kwin_x11 ;;
marco) GSETTINGS_BACKEND=memory start_helper marco marco --sm-disable --no-composite ;;
i3)
    # Debian's own configuration starts a first-run wizard and applets: this one holds only the
    # defaults that matter here, the close key among them, and a bar whose status line holds
    # still. Its first line tells i3 the format: i3 would convert it otherwise, and add a bar
    # with a clock.
    cat >"$work/i3.config" <<'EOF'
# i3 config file (v4)
font pango:monospace 8
set $mod Mod1
floating_modifier $mod
bindsym $mod+Shift+q kill
bar {
    status_command echo morvane
}
EOF
    start_helper i3 i3 -c "$work/i3.config"
    ;;
herbstluftwm) start_helper herbstluftwm herbstluftwm ;;
fvwm3) start_helper fvwm3 fvwm3 ;;
wmaker) start_helper wmaker wmaker ;;
# xmonad runs its built-in defaults where the home holds no configuration to compile.
xmonad) start_helper xmonad xmonad ;;
dwm) start_helper dwm dwm ;;
spectrwm) start_helper spectrwm spectrwm ;;
cwm) start_helper cwm cwm ;;
pekwm) start_helper pekwm pekwm ;;
bspwm)
    # Debian's example bspwmrc without sxhkd and its rules for other programs: the tests drive
    # bspwm through bspc, and an sxhkd looked for by name could be another session's. The last
    # line says that the settings are in.
    cat >"$work/bspwmrc" <<EOF
#!/bin/sh
bspc monitor -d I II III IV V VI VII VIII IX X
bspc config border_width         2
bspc config window_gap          12
bspc config split_ratio          0.52
bspc config borderless_monocle   true
bspc config gapless_monocle      true
touch "$work/bspwmrc.done"
EOF
    chmod +x "$work/bspwmrc"
    start_helper bspwm bspwm -c "$work/bspwmrc"
    ;;
esac
wm_pid=
case "$wm" in
none) ;;
xmonad) wm_pid=$last_helper && wait_for redirect "$wm_pid" "$wm" ;;
bspwm) wm_pid=$last_helper && wait_for file "$wm_pid" "$wm" "$work/bspwmrc.done" ;;
*) wm_pid=$last_helper && wait_for wm "$wm_pid" "$wm" ;;
esac
# fvwm3's default desktop has a panel on the right (a pager, a list of windows, a clock), which it
# keeps out of the work area once it is up.
[ "$wm" = fvwm3 ] && wait_for workarea-narrow "$wm_pid" "$wm"

if [ "$panel" = 1 ] && [ "$wm" = bspwm ]; then
    # polybar, as bspwm's users run it: a bar along the top that bspwm keeps below its windows,
    # holding a word that never changes.
    cat >"$work/polybar.ini" <<'EOF'
[bar/top]
width = 100%
height = 24
background = #282A2E
foreground = #C5C8C6
font-0 = monospace;2
modules-center = word
wm-restack = bspwm

[module/word]
type = custom/text
content = morvane
EOF
    start_helper polybar polybar --config="$work/polybar.ini" --quiet top
    wait_for strut "$last_helper" polybar
elif [ "$panel" = 1 ] && [ "$wm" != icewm ]; then
    channel="$work/home/.config/xfce4/xfconf/xfce-perchannel-xml"
    mkdir -p "$channel"
    # One panel along the top of the primary monitor with a single expanding separator: nothing
    # on it changes by itself.
    cat >"$channel/xfce4-panel.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="output-name" type="string" value="Primary"/>
      <property name="size" type="uint" value="30"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="separator">
      <property name="expand" type="bool" value="true"/>
      <property name="style" type="uint" value="0"/>
    </property>
  </property>
</channel>
EOF
    start_helper xfce4-panel xfce4-panel --disable-wm-check
    wait_for strut "$last_helper" xfce4-panel
fi
# The panel is ready once the window manager has taken its strut in. fluxbox never counts struts
# in _NET_WORKAREA, nor does icewm with several monitors (its taskbar strut covers one of them):
# there the panel window being managed, or icewm's own taskbar being mapped, has to do.
if [ "$panel" = 1 ] && [ "$wm" != none ]; then
    [ "$wm" = icewm ] && wait_for strut "$wm_pid" icewm
    if [ "$wm" = bspwm ]; then
        # bspwm keeps no _NET_WORKAREA: it takes the strut into the monitor's room at once.
        :
    elif [ "$wm" = fluxbox ]; then
        wait_for managed-strut "$wm_pid" "$wm"
    elif [ "$wm" != icewm ] || [ "$monitors" = single ]; then
        wait_for workarea-top "$wm_pid" "$wm"
    fi
fi

case "$compositor" in
xcompmgr) start_helper xcompmgr xcompmgr -c -f ;;
picom) start_helper picom picom --config /dev/null --backend xrender -c -f ;;
esac
if [ "$compositor" != none ]; then
    wait_for cm "$last_helper" "$compositor"
elif { [ "$wm" = xfwm4 ] || [ "$wm" = metacity ]; } && [ "$composite" = 1 ]; then
    # Both composite by themselves (metacity unless told otherwise above).
    compositor=$wm
    wait_for cm "$wm_pid" "$wm"
fi

workarea=
if [ "$wm" != none ]; then
    workarea=$(xprop -root -notype _NET_WORKAREA | sed -n 's/^_NET_WORKAREA = //p' |
        cut -d, -f1-4 | tr -d ,)
fi
export XSESSION_WM=$wm XSESSION_PANEL=$panel XSESSION_MONITORS=$monitors \
    XSESSION_MONITOR_RECTS="${monitor_rects[*]}" XSESSION_COMPOSITOR=$compositor \
    XSESSION_DEPTH=$depth XSESSION_SIZE=$size XSESSION_WORKAREA=$workarea

status=0
"$@" || status=$?
exit "$status"
