#!/usr/bin/env bash
# Installs the Debian packages that building, testing or benchmarking needs, skipping those
# already installed. Usage: install-deps.sh [build|test|bench|package]
set -euo pipefail

build_packages=(
    cmake g++ make pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins
    libxcb1-dev libxcb-shm0-dev libxcb-randr0-dev libx11-dev
    libjpeg62-turbo-dev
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
bench_packages=(libbenchmark-dev libxcb-damage0-dev libxcb-xtest0-dev libxcb-xfixes0-dev scrot maim
    dbus-bin
    python3)
# The Debian package: dpkg-shlibdeps finds its dependencies, CPack tells binaries by `file`.
package_packages=(dpkg-dev file)

case "${1:-build}" in
build) wanted=("${build_packages[@]}") ;;
test) wanted=("${build_packages[@]}" "${test_packages[@]}" "${package_packages[@]}") ;;
bench) wanted=("${build_packages[@]}" "${test_packages[@]}" "${bench_packages[@]}") ;;
package) wanted=("${build_packages[@]}" "${package_packages[@]}") ;;
*)
    echo "usage: $0 [build|test|bench|package]" >&2
    exit 2
    ;;
esac

missing=()
for package in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi
# On a new machine the package lists are empty until the first update.
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq \
    "${missing[@]}"
