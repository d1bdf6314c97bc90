#!/usr/bin/env bash
# Runs one file that desktops read through its validator. Anything the validator remarks (error,
# warning, hint or information; AppStream's pedantic hints aside) fails the test.
# Usage: validate.sh desktop|metainfo|manpage FILE
set -euo pipefail

kind=$1 file=$2
[ -f "$file" ] || { echo "FAIL: no file $file" >&2; exit 1; }
remarks=$(mktemp)
trap 'rm -f "$remarks"' EXIT

status=0
case "$kind" in
desktop)
    # Exits 0 after warnings and hints, which it prints.
    desktop-file-validate "$file" >"$remarks" 2>&1 || status=$?
    ;;
metainfo)
    # --strict fails on anything above a pedantic hint; the summary line always prints.
    appstreamcli validate --no-net --strict --explain "$file" 2>&1 || status=$?
    ;;
manpage)
    # man's own pipeline (preconv, tbl, groff) with its warnings on, at the usual terminal
    # width; then groff with every warning it has. Both print warnings on standard error only.
    LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$file" >/dev/null 2>"$remarks" ||
        status=$?
    preconv "$file" | groff -ww -man -z -Tutf8 >>"$remarks" 2>&1 || status=$?
    ;;
*)
    echo "usage: $0 desktop|metainfo|manpage FILE" >&2
    exit 2
    ;;
esac

if [ "$status" -ne 0 ] || [ -s "$remarks" ]; then
    cat "$remarks" >&2
    echo "FAIL: $file does not pass its $kind validator (exit status $status)" >&2
    exit 1
fi
echo "ok: $file passes its $kind validator"
