#!/usr/bin/env bash
# Installs the Debian packages that building, testing or benchmarking needs, skipping those
# already installed. Usage: install-deps.sh [build|test|bench]
set -euo pipefail

build_packages=(
    cmake g++ make pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins
    libxcb1-dev libxcb-shm0-dev libx11-dev
    libjpeg62-turbo-dev
    fonts-wqy-microhei
)
test_packages=(
    libgtest-dev
    xvfb openbox xdotool x11-utils x11-xserver-utils
    libjpeg-turbo-progs imagemagick xrestop
    xfwm4 icewm metacity fluxbox xfce4-panel xcompmgr picom dbus-x11 python3-xlib
)
bench_packages=(libbenchmark-dev scrot maim python3)

case "${1:-build}" in
build) wanted=("${build_packages[@]}") ;;
test) wanted=("${build_packages[@]}" "${test_packages[@]}") ;;
bench) wanted=("${build_packages[@]}" "${test_packages[@]}" "${bench_packages[@]}") ;;
*)
    echo "usage: $0 [build|test|bench]" >&2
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
