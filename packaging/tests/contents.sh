#!/usr/bin/env bash
# The Debian package of the build, read without installing it: its name and control fields (the
# libraries dpkg-shlibdeps found in the binary, and what it cannot see there), exactly the files
# a desktop installation needs with their owners and modes, metadata that holds together as
# installed, the licence as LICENSE has it, and icons that are the program's pixel art enlarged
# without one blurred pixel.
# Usage: contents.sh FOLDER VERSION APP_ID ICON_SOURCE SIZE...
set -euo pipefail

folder=$1 version=$2 app_id=$3 icon_source=$4
shift 4
sizes=("$@")
license=$(dirname "$0")/../../LICENSE

work=$(mktemp -d "${TMPDIR:-/tmp}/morvane-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/../../tests/desktop/assert.sh"

arch=$(dpkg --print-architecture)
deb=$folder/morvane_${version}_${arch}.deb
[ -f "$deb" ] || fail "no $deb; the folder holds: $(ls -A "$folder" 2>&1 | tr '\n' ' ')"
pass "the package is $(basename "$deb")"

# --- control fields ------------------------------------------------------------------------
field() {
    dpkg-deb --field "$deb" "$1"
}
expect_eq "$(field Package)" morvane "Package"
expect_eq "$(field Version)" "$version" "Version"
expect_eq "$(field Architecture)" "$arch" "Architecture"
expect_eq "$(field Section)" graphics "Section"
expect_eq "$(field Recommends)" "fonts-wqy-microhei, xdg-desktop-portal" \
    "Recommends: the font of the toolbar's title, the portal of Wayland sessions"

depends=$(field Depends)
echo "Depends: $depends"
# What the program cannot run without: the libraries of the binary, which only dpkg-shlibdeps
# adds (so their being there shows it ran), and Qt's X11 platform plugin, which it cannot see.
needed=(libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libjpeg62-turbo libxcb1 libxcb-shm0
    qt6-qpa-plugins)
entries=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ *$//')
for package in "${needed[@]}"; do
    entry=$(awk -v p="$package" '$1 == p' <<<"$entries")
    [ -n "$entry" ] || fail "Depends lacks $package"
    pass "Depends: $entry"
done
! grep -q -e '-dev\b' -e '-dev ' <<<"$entries" || fail "Depends names a development package"
pass "Depends names no development package"

# --- files ---------------------------------------------------------------------------------
# Every file with its mode and owner, folders apart; folders are all 0755 root's.
icon_rows=()
for size in "${sizes[@]}"; do
    icon_rows+=("-rw-r--r-- root/root ./usr/share/icons/hicolor/${size}x${size}/apps/morvane.png")
done
expected_files=$(printf '%s\n' \
    "-rwxr-xr-x root/root ./usr/bin/morvane" \
    "-rw-r--r-- root/root ./usr/share/applications/$app_id.desktop" \
    "-rw-r--r-- root/root ./usr/share/doc/morvane/copyright" \
    "${icon_rows[@]}" \
    "-rw-r--r-- root/root ./usr/share/man/man1/morvane.1.gz" \
    "-rw-r--r-- root/root ./usr/share/metainfo/$app_id.metainfo.xml" | sort)
dpkg-deb --contents "$deb" >"$work/contents"
actual_files=$(awk '$1 !~ /^d/ { print $1, $2, $6 }' "$work/contents" | sort)
[ "$actual_files" = "$expected_files" ] ||
    fail "the package's files differ from those expected (< expected, > packaged):
$(diff <(echo "$expected_files") <(echo "$actual_files") | grep '^[<>]')"
pass "the package holds exactly the expected files, modes and owners"
odd_folders=$(awk '$1 ~ /^d/ && ($1 != "drwxr-xr-x" || $2 != "root/root")' "$work/contents")
[ -z "$odd_folders" ] || fail "folders not 0755 root's: $odd_folders"
pass "every folder is 0755, root's"

# --- as installed --------------------------------------------------------------------------
root=$work/root
dpkg-deb --extract "$deb" "$root"

file "$root/usr/bin/morvane" | grep -q 'ELF.*, stripped' ||
    fail "the binary is not a stripped ELF file: $(file -b "$root/usr/bin/morvane")"
pass "the binary is stripped"

# KWin finds a program's menu entry by the binary's full path, and hands its screenshots only to
# programs whose entry declares its interface.
entry=$root/usr/share/applications/$app_id.desktop
grep -qx 'Exec=/usr/bin/morvane' "$entry" ||
    fail "the menu entry does not name /usr/bin/morvane: $(grep '^Exec' "$entry")"
grep -qx 'X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2' "$entry" ||
    fail "the menu entry does not ask KWin for its screenshot interface"
pass "the menu entry names the installed binary and asks KWin for its screenshots"

# The metadata together with the files it names: the menu entry its launchable is, the icon.
validated=0
appstreamcli validate-tree --no-net "$root" >"$work/tree" 2>&1 || validated=$?
[ "$validated" = 0 ] || fail "appstreamcli validate-tree: $(cat "$work/tree")"
pass "appstreamcli validate-tree"

gzip -t "$root/usr/share/man/man1/morvane.1.gz" || fail "the manual page is not gzip data"
zcat "$root/usr/share/man/man1/morvane.1.gz" | grep -q "^\.TH MORVANE 1 .*\"morvane $version\"" ||
    fail "the manual page's header does not name version $version"
pass "the manual page is compressed and names version $version"

# The licence of the copyright file, its indentation undone, is LICENSE less its heading.
sed -n '/^License: Expat$/,$ { /^License:/d; s/^ //; s/^\.$//; p }' \
    "$root/usr/share/doc/morvane/copyright" >"$work/licence"
tail -n +5 "$license" | diff -u - "$work/licence" ||
    fail "the copyright file's licence text differs from LICENSE"
pass "the copyright file carries LICENSE"

# --- icons ---------------------------------------------------------------------------------
# Each size, sampled back at the art's pixel centres, gives the art itself, alpha included; and
# it has no colour the art lacks, which enlarging by anything but whole source pixels would add.
convert "$icon_source" "$work/art.png"
art_size=$(identify -format '%wx%h' "$work/art.png")
art_colours=$(identify -format '%k' "$work/art.png")
for size in "${sizes[@]}"; do
    icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/morvane.png
    expect_eq "$(identify -format '%wx%h %[channels]' "$icon")" "${size}x${size} srgba" \
        "icon $size: size, and an alpha channel"
    expect_eq "$(convert "$icon" -format '%[fx:p{0,0}.a]' info:)" 0 \
        "icon $size: the background is transparent"
    convert "$icon" -sample "$art_size" "$work/sampled.png"
    expect_eq "$(compare -metric AE "$work/art.png" "$work/sampled.png" null: 2>&1)" 0 \
        "icon $size: sampled at the art's pixels, the art"
    expect_eq "$(identify -format '%k' "$icon")" "$art_colours" "icon $size: the art's colours"
done
