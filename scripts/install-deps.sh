#!/usr/bin/env bash
# Installs the Debian packages that building, testing or benchmarking needs, skipping those
# already installed. Usage: install-deps.sh [build|test|bench|package]
# While another package manager run holds apt's locks it waits, up to APT_LOCK_WAIT seconds
# (600 by default), and says so.
set -euo pipefail

build_packages=(
    cmake g++ make pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins
    libxcb1-dev libxcb-shm0-dev libxcb-randr0-dev libxcb-damage0-dev libx11-dev
    libxcb-ewmh-dev libxcb-icccm4-dev
    libjpeg62-turbo-dev
    # The direct screen source on wlroots compositors: the Wayland client library, its protocol
    # compiler and the outputs' logical places.
    libwayland-dev libwayland-bin wayland-protocols
    fonts-wqy-microhei
)
test_packages=(
    libgtest-dev
    xvfb openbox xdotool x11-utils x11-xserver-utils
    libjpeg-turbo-progs imagemagick xrestop xclip xfce4-clipman
    # The desktops of the session matrix (scripts/xsession.sh): window managers, a panel,
    # compositors, and the private bus some of them want.
    xfwm4 icewm metacity fluxbox xfce4-panel xcompmgr picom dbus-x11 python3-xlib
    # The headless Wayland session (scripts/waylandsession.sh). xdg-desktop-portal offers the
    # Screenshot portal only when some back end serves Access: here the gtk one.
    sway xwayland grim dbus-daemon libglib2.0-bin pipewire
    xdg-desktop-portal xdg-desktop-portal-wlr xdg-desktop-portal-gtk
    # The validators of the menu entry, the AppStream metadata and the manual page.
    desktop-file-utils appstream man-db
)
# More desktops of the session matrix, installed without the packages they only recommend (a
# whole KDE, MATE or GNOME desktop, with a display manager): KDE Plasma's and MATE's window
# managers (marco needs MATE's settings schemas), i3, herbstluftwm, fvwm3, WindowMaker, and the
# tiling and minimal ones: xmonad, dwm, spectrwm, cwm, pekwm, bspwm with polybar; GNOME's headless
# shell with its Screenshot portal, whose settings dconf keeps; KWin on Wayland with its
# Screenshot portal, which runs on Qt's Wayland platform.
test_lean_packages=(kwin-x11 marco mate-settings-daemon-common i3-wm herbstluftwm fvwm3 wmaker
    xmonad dwm spectrwm cwm pekwm bspwm polybar
    gnome-shell mutter xdg-desktop-portal-gnome dconf-service
    kwin-wayland xdg-desktop-portal-kde qtwayland5)
bench_packages=(libbenchmark-dev libxcb-xtest0-dev libxcb-xfixes0-dev scrot maim dbus-bin
    python3)
# The Debian package: dpkg-shlibdeps finds its dependencies, CPack tells binaries by `file`.
package_packages=(dpkg-dev file)

lean=()
case "${1:-build}" in
build) wanted=("${build_packages[@]}") ;;
test)
    wanted=("${build_packages[@]}" "${test_packages[@]}" "${package_packages[@]}")
    lean=("${test_lean_packages[@]}")
    ;;
bench)
    wanted=("${build_packages[@]}" "${test_packages[@]}" "${bench_packages[@]}")
    lean=("${test_lean_packages[@]}")
    ;;
package) wanted=("${build_packages[@]}" "${package_packages[@]}") ;;
*)
    echo "usage: $0 [build|test|bench|package]" >&2
    exit 2
    ;;
esac

installed() {
    [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]
}
missing=() missing_lean=()
for package in "${wanted[@]}"; do
    installed "$package" || missing+=("$package")
done
for package in "${lean[@]}"; do
    installed "$package" || missing_lean+=("$package")
done
[ ${#missing[@]} -eq 0 ] && [ ${#missing_lean[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]} ${missing_lean[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi

# Another package manager run (unattended upgrades, a second make) may hold apt's locks: it is
# waited for, up to APT_LOCK_WAIT seconds.
lock_wait=${APT_LOCK_WAIT:-600}

# holder LOCK: the process that holds the lock file LOCK, as "process PID (COMMAND)", or nothing.
holder() {
    { "${sudo[@]}" lslocks --noheadings --raw --output PID,COMMAND,PATH 2>/dev/null || true; } |
        awk -v lock="$1" '!found && $3 == lock { print "process " $1 " (" $2 ")"; found = 1 }'
}

# say_waiting LOCK WHAT: says who holds LOCK, if anyone does, and that it is waited for.
say_waiting() {
    local who
    who=$(holder "$1")
    if [ -n "$who" ]; then
        echo "install-deps: $who holds $2 ($1); waiting up to ${lock_wait}s for it" >&2
    fi
}

# apt's lock timeout covers the package database but not the package lists, which apt-get
# update locks: that lock is tried again every two seconds until the time is up.
update_lists() {
    local deadline=$((SECONDS + lock_wait)) output said=
    until output=$("${sudo[@]}" apt-get -o DPkg::Lock::Timeout="$lock_wait" update -qq 2>&1); do
        if [[ $output != *"Could not get lock"* ]] || [ $SECONDS -ge $deadline ]; then
            printf '%s\n' "$output" >&2
            return 1
        fi
        if [ -z "$said" ]; then
            echo "install-deps: another package manager run holds the package lists" \
                "(${output%%$'\n'*}); waiting up to ${lock_wait}s for it" >&2
            said=1
        fi
        sleep 2
    done
    if [ -n "$output" ]; then
        printf '%s\n' "$output" >&2
    fi
}

# On a new machine the package lists are empty until the first update.
update_lists
say_waiting /var/lib/dpkg/lock-frontend "the package database"
if [ ${#missing[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout="$lock_wait" \
        install -y -qq "${missing[@]}"
fi
if [ ${#missing_lean[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout="$lock_wait" \
        install -y -qq --no-install-recommends "${missing_lean[@]}"
fi
