# The Debian package on this machine, as a user meets it: apt-get installs it (with nothing else
# to fetch, since the build needed the same libraries), the program starts from the installed
# path and shows its toolbar, its menu entry names it and its icon, Q ends it with exit code 0,
# and apt-get remove leaves nothing of what dpkg listed. The package is removed however the test
# ends. MORVANE_DEB_DIR holds the one package of this build (the package_build test makes it).
#
# Exits 77 (skipped) where it could not install a package (neither root nor sudo), or would
# disturb one: morvane is installed here already.
MORVANE=/usr/bin/morvane
source "$(dirname "$0")/lib.sh"

: "${MORVANE_DEB_DIR:?MORVANE_DEB_DIR must name the folder of the package}"
APP_ID=io.github.morvane.Morvane

skip() {
    echo "SKIP: $*"
    exit 77
}

if [ "$(id -u)" -eq 0 ]; then
    as_root=()
elif sudo -n true 2>/dev/null; then
    as_root=(sudo -n)
else
    skip "installing a package needs root or sudo without a password"
fi
if dpkg-query -W -f='${Status}' morvane 2>/dev/null | holds -v 'not-installed'; then
    skip "morvane is installed on this machine, and the test would remove it"
fi
[ ! -e "$MORVANE" ] || skip "$MORVANE exists already, from outside any package"

debs=("$MORVANE_DEB_DIR"/morvane_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] ||
    fail "expected one package in $MORVANE_DEB_DIR, found: ${debs[*]}"
deb=$(realpath "${debs[0]}")

apt_get() {
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -y -q \
        -o DPkg::Lock::Timeout=300 "$@"
}

installed() {
    dpkg-query -W -f='${Status}' morvane 2>/dev/null | holds 'ok installed'
}

# Whatever happened, the package goes again, then the session's own clean-up runs.
leave_as_found() {
    local status=$?
    set +e
    if [ -n "$morvane_pid" ]; then
        kill -9 "$morvane_pid" 2>/dev/null
        wait "$morvane_pid" 2>/dev/null
        morvane_pid=
    fi
    if dpkg-query -W -f='${Status}' morvane 2>/dev/null | holds -v 'not-installed'; then
        echo "removing the package the test installed" >&2
        "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive dpkg --purge morvane >&2
    fi
    (exit "$status")
    finish
}
trap leave_as_found EXIT

# --- install -------------------------------------------------------------------------------
# Everything the package depends on is here already: it brings nothing else onto the machine.
apt_get install --simulate "$deb" >"$work/simulated"
others=$(awk '$1 == "Inst" && $2 != "morvane" { print $2 }' "$work/simulated")
[ -z "$others" ] || fail "installing the package would also install: $others"
pass "the package needs nothing that is not installed"

apt_get install "$deb" >"$work/apt-install" 2>&1 || fail "apt-get install: $(cat "$work/apt-install")"
installed || fail "after apt-get install the package is not installed"
pass "apt-get install $(basename "$deb")"
dpkg-query -L morvane >"$work/listed"

[ -x "$MORVANE" ] || fail "no program at $MORVANE"
expect_eq "$(dpkg-query -S "$MORVANE")" "morvane: $MORVANE" "$MORVANE comes from the package"

# The menu entry starts the installed program, named by its full path (KWin hands its screenshots
# only to a program whose entry names its binary so), and shows an icon the theme has.
entry=/usr/share/applications/$APP_ID.desktop
[ -f "$entry" ] || fail "no menu entry $entry"
expect_eq "$(sed -n 's/^Exec=//p' "$entry")" "$MORVANE" \
    "the menu entry's Exec is the installed program"
icon_name=$(sed -n 's/^Icon=//p' "$entry")
for size in 32 48 64 128 256; do
    [ -f "/usr/share/icons/hicolor/${size}x${size}/apps/$icon_name.png" ] ||
        fail "the menu entry's icon '$icon_name' has no ${size}x${size} picture in the theme"
done
pass "the menu entry's icon is in the theme at 32, 48, 64, 128 and 256 pixels"

# --- run -----------------------------------------------------------------------------------
start_morvane
expect_eq "$(readlink "/proc/$morvane_pid/exe")" "$MORVANE" "the running program is the installed one"
expect_eq "$(xdotool getwindowname "$toolbar")" "$TOOLBAR_TITLE" "the toolbar is up"
key "$toolbar" q
expect_exit 0

# --- remove --------------------------------------------------------------------------------
apt_get remove morvane >"$work/apt-remove" 2>&1 || fail "apt-get remove: $(cat "$work/apt-remove")"
state=$(dpkg-query -W -f='${Status}' morvane 2>/dev/null || true)
[ -z "$state" ] || [[ "$state" == *" not-installed" ]] ||
    fail "after apt-get remove dpkg has the package as '$state'"
pass "dpkg keeps nothing of the package, not even its configuration"
# Each path dpkg listed is gone, but for folders that other packages still own.
left=()
while read -r path; do
    [ "$path" != /. ] || continue
    [ -e "$path" ] || [ -L "$path" ] || continue
    if [ -d "$path" ] && [ ! -L "$path" ] && dpkg-query -S "$path" >/dev/null 2>&1; then
        continue
    fi
    left+=("$path")
done <"$work/listed"
[ ${#left[@]} -eq 0 ] || fail "apt-get remove left: ${left[*]}"
pass "apt-get remove leaves none of the $(wc -l <"$work/listed") paths dpkg listed"
