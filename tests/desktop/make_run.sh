# `make run` in a clean clone on a machine without the test packages: the README's first command
# must configure, build and start the program alone. GoogleTest and libjpeg's tools are hidden in a
# private mount namespace (an empty folder over their headers, sources and CMake package, a file
# that cannot run or link over their programs and libraries), and the program is ended with Q.
# SOURCE names the repository to clone.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

: "${SOURCE:?SOURCE must name the repository}"
git -C "$SOURCE" rev-parse --git-dir >/dev/null 2>&1 || {
    echo "not a git repository: $SOURCE; nothing to clone" >&2
    exit 77
}
unshare -m true 2>/dev/null || {
    echo "no private mount namespace here (needs root)" >&2
    exit 77
}

git clone -q "$SOURCE" "$work/clone"
hidden=(
    /usr/include/gtest /usr/include/gmock /usr/src/googletest /usr/src/gtest
    /usr/lib/x86_64-linux-gnu/cmake/GTest /usr/lib/x86_64-linux-gnu/cmake/GMock
)
unusable=(
    /usr/bin/cjpeg /usr/bin/djpeg
    /usr/lib/x86_64-linux-gnu/libgtest.a /usr/lib/x86_64-linux-gnu/libgtest_main.a
    /usr/lib/x86_64-linux-gnu/libgmock.a /usr/lib/x86_64-linux-gnu/libgmock_main.a
    /usr/lib/x86_64-linux-gnu/pkgconfig/gtest.pc /usr/lib/x86_64-linux-gnu/pkgconfig/gtest_main.pc
)
mkdir "$work/empty"
printf 'not a program\n' >"$work/unusable"
chmod 0644 "$work/unusable"

# Runs in the namespace: hide, then make run in the background while this shell watches.
cat >"$work/inside.sh" <<INSIDE
set -euo pipefail
mount --make-rprivate /
for path in ${hidden[*]}; do
    [ -e "\$path" ] && mount --bind "$work/empty" "\$path"
done
for path in ${unusable[*]}; do
    [ -e "\$path" ] && mount --bind "$work/unusable" "\$path"
done
# The hiding works: neither a test tool nor GoogleTest's header is there to be found.
if cjpeg -version </dev/null >/dev/null 2>&1 || [ -e /usr/include/gtest/gtest.h ]; then
    echo "FAIL: the test packages are still usable" >&2
    exit 1
fi
cd "$work/clone"
exec make run JOBS=2
INSIDE

unshare -m bash "$work/inside.sh" >"$work/make.log" 2>&1 &
make_pid=$!
deadline=$((SECONDS + 900))
until toolbar=$(find_window "$TOOLBAR_TITLE"); do
    if ! kill -0 "$make_pid" 2>/dev/null; then
        tail -n 40 "$work/make.log" >&2
        fail "make run ended before the toolbar appeared"
    fi
    [ $SECONDS -lt $deadline ] || fail "no toolbar after 15 minutes"
    sleep 0.5
done
pass "make run built and started the program: its toolbar is up"
grep -q 'morvane_' "$work/make.log" || fail "the log shows no build of the program"
if grep -qiE 'gtest|googletest|cjpeg' "$work/make.log"; then
    fail "the build looked for the test packages: $(grep -iE 'gtest|googletest|cjpeg' "$work/make.log" | head -n 3)"
fi
pass "nothing of the test packages was asked for"

key "$toolbar" q
status=0
wait "$make_pid" || status=$?
expect_eq "$status" 0 "make run ends with the program's exit code after Q"
