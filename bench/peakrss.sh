#!/usr/bin/env bash
# The peak memory of the real program through one capture of the whole screen and its save,
# driven as the desktop tests drive it (tests/desktop/lib.sh): idle is VmRSS once the program
# holds its grab's prepared shared memory, the peak VmHWM once the saved file is complete and the
# preview has closed. Writes them as JSON with the screen's size.
# Usage: MORVANE=BINARY peakrss.sh OUT.json   (inside an X session; bench/run.sh runs it)
source "$(dirname "$0")/../tests/desktop/lib.sh"

out=$1
read -r width height < <(screen_size | tr x ' ')
block="$((width - 1)) x $((height - 1))"

# The grab's segment, a screen's worth of pixels, is prepared and touched once the toolbar is up.
grab_memory_prepared() {
    [ "$(status_kb RssShmem)" -ge $((width * height * 4 / 1024)) ]
}

start_morvane
wait_until 20 grab_memory_prepared || fail "the program never held its grab's shared memory"
idle_kb=$(status_kb VmRSS)

press_c
drag 0 0 $((width - 1)) $((height - 1))
wait_window "$block" 60 >/dev/null
open_save_dialog 30
type_path "$work/shot.jpg" 5 || fail "the save dialog stayed open after Return"
wait_until 120 window_gone "$block" || fail "the preview stayed after the save"
[ -s "$work/shot.jpg" ] || fail "no file written"
peak_kb=$(status_kb VmHWM)
key "$toolbar" q
expect_exit 0 30

python3 - "$out" "$idle_kb" "$peak_kb" "$width" "$height" <<'PY'
import json, sys
path, idle, peak, width, height = sys.argv[1], *map(int, sys.argv[2:])
with open(path, "w") as f:
    json.dump({"idle_kb": idle, "peak_kb": peak, "width": width, "height": height}, f)
PY
