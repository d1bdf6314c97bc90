#!/usr/bin/env bash
# Runs a test program inside a private headless sway session (scripts/waylandsession.sh), or skips
# it (exit 77) where no such session can start here: no sway, not root.
# Usage: in-sway.sh [waylandsession.sh options] -- command [args...]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
command -v sway >/dev/null || {
    echo "no sway here: the Wayland tests need scripts/install-deps.sh test" >&2
    exit 77
}
[ "$(id -u)" -eq 0 ] || {
    echo "the Wayland session needs root (it makes a user and namespaces)" >&2
    exit 77
}
exec "$here/../../scripts/waylandsession.sh" "$@"
