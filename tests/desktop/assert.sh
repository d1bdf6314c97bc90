# The checks of the shell tests: each prints what it proved, or why it failed and ends the test.

# holds GREP-ARGS...: standard input has a match. The input is read to its end first, so a
# producer still writing never dies of SIGPIPE when grep stops early, which pipefail would turn
# into "no match".
holds() {
    local text
    text=$(cat)
    grep -q "$@" <<<"$text"
}

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

pass() {
    echo "ok: $*"
}

# expect_eq ACTUAL EXPECTED WHAT
expect_eq() {
    [ "$1" = "$2" ] || fail "$3: got '$1', expected '$2'"
    pass "$3"
}

# expect_near ACTUAL EXPECTED TOLERANCE WHAT: lists of numbers, each within TOLERANCE of its match.
expect_near() {
    local -a actual expected
    read -r -a actual <<<"$1"
    read -r -a expected <<<"$2"
    [ ${#actual[@]} = ${#expected[@]} ] || fail "$4: got '$1', expected '$2'"
    local i
    for i in "${!actual[@]}"; do
        local d=$((actual[i] - expected[i]))
        [ "${d#-}" -le "$3" ] || fail "$4: got '$1', expected '$2' (within $3)"
    done
    pass "$4"
}
