#!/usr/bin/env bash
# Runs the benchmarks and prints one table: each figure beside a limit measured in the same run,
# their ratio and the goal. Usage: bench/run.sh BUILD_DIR   (make bench builds and calls it)
#
# What each row measures:
#   freeze        The toolbar's capture command (TForm1::CopyBtnClick) until the overlay's first
#                 full paint has been flushed and an X round trip after it has come back, less
#                 the overlay's fixed 50 ms wait before the grab (its oversleep stays in). A real
#                 QApplication on the Xvfb screen, with openbox. Later captures are the goal;
#                 the first capture of a process is run in fresh processes, once each, and
#                 reported beside them. Limit: one warm raw MIT-SHM grab of the same screen.
#   grab          X11ScreenGrabber::grab of the whole screen (MIT-SHM, segment prepared as main()
#                 does). Limit: a raw xcb-shm GetImage into a ready segment on a connection of
#                 its own. Beside it: the program's GetImage fallback, a raw xcb GetImage, and
#                 Qt's QScreen::grabWindow(0).toImage(), which Qt screenshot tools use.
#   outline move  The rubber band of a 1000 x 600 block grown by one pixel and back, driven by
#                 mouse events sent to the overlay's Image1 on the real Xvfb screen (not the
#                 offscreen platform): both outlines' strips invalidated, painted, flushed to
#                 the server and a round trip after it. 4K is held against 1080p.
#   swap          swapBlackWhite over a 3840 x 2160 picture, screen-like and a random mix of
#                 black, white, grey and other. Limit: memcpy of the same buffer.
#   save          savePictureAsJpeg of a 4K screen-like preview: conversion to RGB, encoding,
#                 atomic write with fsync into a temporary folder under $TMPDIR (or /tmp).
#                 Limit: bare libjpeg (quality 90, JDCT_FLOAT, RGB) from RGB rows already made.
#   (On both Xvfb screens bench/setroot first puts the screen-like picture of the swap and save
#   on the root window, so every grab and whole-process shot sees a busy desktop.)
#   screen->JPEG  bench/screentojpeg (the program's grab, encoder and atomic write on the whole
#                 screen) as a fresh process each time, beside scrot -q 90, maim -m 9 (maim's
#                 scale is 1..10, times ten for JPEG) and ImageMagick's import -quality 90.
#   peak RSS      The real build/morvane at 4K under /usr/bin/time -v, driven by xdotool:
#                 capture, drag the whole screen, save through the Qt dialog. VmHWM just before
#                 quitting, against three times the screen's pixel buffer plus the size idle
#                 (VmRSS once the toolbar is up; it already holds the prepared MIT-SHM segment).
#
# Every timing is the median of repetitions; the machines are shared and noisy, so the ratios
# matter, not the times. Results (JSON and the benchmarks' own output) stay in BUILD_DIR/bench-results.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
repetitions=(--benchmark_repetitions=5 --benchmark_report_aggregates_only=true)

say() { echo "bench: $*" >&2; }

# Runs one benchmark program with its console output kept in a log and its results as JSON.
bench_json() {
    local json=$1
    shift
    "$@" --benchmark_out="$json" --benchmark_out_format=json >"${json%.json}.log" 2>&1 || {
        cat "${json%.json}.log" >&2
        return 1
    }
}

# Waits for a visible window whose title matches and prints its id. xdotool's own --sync fails
# outright when a window it is looking at goes away meanwhile, which happens here all the time.
wait_for_window() {
    local id
    for _ in $(seq 600); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | sed -n 1p) || true
        [ -n "$id" ] && echo "$id" && return 0
        sleep 0.05
    done
    say "no window titled $1 appeared"
    return 1
}

# The peak memory of the real program through one whole capture and save at 4K.
peak_rss() {
    local build=$1 out=$2
    local shot="$out/rss-shot.jpg"
    local size width height
    size=$(xdpyinfo | awk '/dimensions:/ {print $2}')
    width=${size%x*}
    height=${size#*x}
    /usr/bin/time -v -o "$out/rss-time.txt" "$build/morvane" >"$out/rss-morvane.log" 2>&1 &
    local time_pid=$!
    local toolbar pid
    toolbar=$(wait_for_window '^Morvane')
    pid=$(xdotool getwindowpid "$toolbar")
    # Let the start-up finish: the grab's segment is prepared once the event loop runs.
    sleep 1
    local idle_kb
    idle_kb=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")

    xdotool windowactivate --sync "$toolbar" key c
    wait_for_window '^Form3$' >/dev/null
    sleep 0.5
    xdotool mousemove 0 0 mousedown 1 mousemove $((width - 1)) $((height - 1)) mouseup 1
    wait_for_window "^$((width - 1)) x $((height - 1))\$" >/dev/null
    xdotool windowactivate --sync "$toolbar" key s
    local dialog
    dialog=$(wait_for_window '^Save')
    sleep 0.5
    xdotool windowactivate --sync "$dialog" type --delay 2 "$shot"
    xdotool key Return
    for _ in $(seq 300); do
        [ -s "$shot" ] && break
        sleep 0.1
    done
    sleep 0.5
    local peak_kb
    peak_kb=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status")
    xdotool windowactivate --sync "$toolbar" key q
    local status=0
    wait "$time_pid" || status=$?
    local time_kb
    time_kb=$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' \
        "$out/rss-time.txt")
    local saved=false
    [ -s "$shot" ] && saved=true
    printf '{"idle_kb": %s, "peak_kb": %s, "time_max_kb": %s, "width": %s, "height": %s, "saved": %s, "exit": %s}\n' \
        "$idle_kb" "$peak_kb" "${time_kb:-0}" "$width" "$height" "$saved" "$status" \
        >"$out/rss.json"
}

# Inside one private X session: everything that needs a screen of this size.
inside() {
    local build=$1 out=$2 size=$3
    mkdir -p "$out"
    # A busy desktop on the root window instead of Xvfb's black: the encoders then have real
    # work, and the grabs read the same kind of pixels.
    "$build/bench/setroot" >"$out/setroot.log" 2>&1
    say "$size: grab, freeze, outline move"
    bench_json "$out/desktop.json" "$build/bench/desktop_bench" "${repetitions[@]}" \
        --benchmark_filter='^(grab|freeze/|outlineMove)'
    say "$size: first captures, each in a fresh process"
    for i in 1 2 3 4 5; do
        bench_json "$out/first-$i.json" "$build/bench/desktop_bench" \
            --benchmark_filter='^freezeFirst'
    done
    say "$size: screen to JPEG file, whole processes"
    mkdir -p "$out/shots"
    bench_json "$out/process.json" "$build/bench/process_bench" "$build/bench/screentojpeg" \
        "$out/shots" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
    if [ "$size" = 3840x2160 ]; then
        say "$size: peak memory of the program"
        peak_rss "$build" "$out"
    fi
}

if [ "${1:-}" = --inside ]; then
    shift
    inside "$@"
    exit 0
fi

build=$(cd "${1:-build-bench}" && pwd)
out="$build/bench-results"
rm -rf "$out"
mkdir -p "$out"
export QT_ENABLE_HIGHDPI_SCALING=0

say "swap and save (offscreen)"
QT_QPA_PLATFORM=offscreen bench_json "$out/pixels.json" "$build/bench/pixels_bench" \
    "${repetitions[@]}"
for size in 1920x1080 3840x2160; do
    "$root/scripts/xsession.sh" --size "$size" --dpi 120 -- \
        "$here/run.sh" --inside "$build" "$out/$size" "$size"
done

python3 - "$out" <<'PY'
import glob, json, os, statistics, sys

out = sys.argv[1]
SCREENS = [("1920x1080", "1080p"), ("3840x2160", "4K")]


def medians(path):
    """Median real time in ms of each benchmark, keyed by its name without the run options."""
    result = {}
    with open(path) as f:
        data = json.load(f)
    for b in data["benchmarks"]:
        if b.get("error_occurred"):
            continue
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        key = b["run_name"].split("/iterations")[0]
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
        result[key] = b["real_time"] * scale
    return result


rows = []


def row(figure, screen, value, limit_name, limit, ratio, goal, met):
    rows.append((figure, screen, value, limit_name, limit, ratio, goal, met))


def ms(v):
    return "n/a" if v is None else (f"{v:.3f} ms" if v < 10 else f"{v:.1f} ms")


def verdict(ok):
    return "n/a" if ok is None else ("yes" if ok else "**no**")


def ratio_of(a, b):
    return None if a is None or b is None or b == 0 else a / b


def fmt_ratio(r):
    return "n/a" if r is None else f"{r:.2f}x"


desk = {}
first = {}
proc = {}
for size, label in SCREENS:
    d = os.path.join(out, size)
    desk[label] = medians(os.path.join(d, "desktop.json"))
    firsts = [medians(p).get("freezeFirst") for p in sorted(glob.glob(os.path.join(d, "first-*.json")))]
    firsts = [v for v in firsts if v is not None]
    first[label] = statistics.median(firsts) if firsts else None
    proc[label] = medians(os.path.join(d, "process.json"))

for _, label in SCREENS:
    m = desk[label]
    raw = m.get("grabRawShm")
    r = ratio_of(m.get("freeze"), raw)
    row("freeze, later capture (less 50 ms wait)", label, m.get("freeze"), "raw MIT-SHM grab", raw,
        r, "<= 5x", None if r is None else r <= 5)
    r = ratio_of(first[label], raw)
    row("freeze, first capture of a process", label, first[label], "raw MIT-SHM grab", raw, r,
        "(reported)", None)
for _, label in SCREENS:
    m = desk[label]
    raw = m.get("grabRawShm")
    r = ratio_of(m.get("grabProgram"), raw)
    row("grab, X11ScreenGrabber (MIT-SHM)", label, m.get("grabProgram"), "raw MIT-SHM grab", raw, r,
        "<= 1.2x", None if r is None else r <= 1.2)
    r = ratio_of(m.get("grabQt"), m.get("grabProgram"))
    row("grab, Qt grabWindow(0).toImage()", label, m.get("grabQt"), "X11ScreenGrabber",
        m.get("grabProgram"), r, ">= 10x slower than ours", None if r is None else r >= 10)
    r = ratio_of(m.get("grabProgramGetImage"), raw)
    row("grab, X11ScreenGrabber GetImage fallback", label, m.get("grabProgramGetImage"),
        "raw MIT-SHM grab", raw, r, "(reported)", None)
    r = ratio_of(m.get("grabRawGetImage"), raw)
    row("grab, plain xcb GetImage", label, m.get("grabRawGetImage"), "raw MIT-SHM grab", raw, r,
        "(reported)", None)
small = desk["1080p"].get("outlineMove")
big = desk["4K"].get("outlineMove")
row("outline move, 1000x600 grown 1 px", "1080p", small, "(absolute)", None, None, "< 1 ms",
    None if small is None else small < 1)
r = ratio_of(big, small)
row("outline move, 1000x600 grown 1 px", "4K", big, "same at 1080p", small, r,
    "< 1 ms and <= 1.5x", None if r is None else (big < 1 and r <= 1.5))

pix = {}
with open(os.path.join(out, "pixels.json")) as f:
    for b in json.load(f)["benchmarks"]:
        if b.get("aggregate_name") == "median" and not b.get("error_occurred"):
            pix[b["run_name"].split("/iterations")[0]] = b["real_time"]
for arg, name in (("0", "screen-like"), ("1", "random mix")):
    v, lim = pix.get("swap/" + arg), pix.get("memcpyLimit/" + arg)
    r = ratio_of(v, lim)
    row(f"swap, {name}", "4K picture", v, "memcpy of the buffer", lim, r, "<= 2x",
        None if r is None else r <= 2)
v, lim = pix.get("save"), pix.get("bareLibjpeg")
r = ratio_of(v, lim)
row("save (savePictureAsJpeg)", "4K picture", v, "bare libjpeg float q90", lim, r, "<= 1.3x",
    None if r is None else r <= 1.3)
r = ratio_of(pix.get("encode"), lim)
row("encode only (encodeJpeg)", "4K picture", pix.get("encode"), "bare libjpeg float q90", lim, r,
    "(reported)", None)

for _, label in SCREENS:
    p = proc[label]
    ours = p.get("shot/morvane")
    for peer, name in (("scrot", "scrot -q 90"), ("maim", "maim -m 9"), ("import", "import -quality 90")):
        lim = p.get("shot/" + peer)
        r = ratio_of(ours, lim)
        row("screen to JPEG file, whole process", label, ours, name, lim, r, "< 1x",
            None if r is None else r < 1)

rss_path = os.path.join(out, "3840x2160", "rss.json")
if os.path.exists(rss_path):
    with open(rss_path) as f:
        rss = json.load(f)
    buffer_mb = rss["width"] * rss["height"] * 4 / 1e6
    idle = rss["idle_kb"] * 1024 / 1e6
    peak = max(rss["peak_kb"], rss["time_max_kb"]) * 1024 / 1e6
    limit = 3 * buffer_mb + idle
    extra = (peak - idle) / buffer_mb
    ok = rss["saved"] and peak <= limit
    rows.append(("peak RSS, capture and save" + ("" if rss["saved"] else " (save FAILED)"), "4K",
                 f"{peak:.0f} MB", f"3 x {buffer_mb:.0f} MB + idle {idle:.0f} MB", f"{limit:.0f} MB",
                 f"{extra:.2f} buffers over idle", "<= 3 buffers", verdict(ok)))

print("| Figure | Screen | Median | Limit / peer | Limit | Ratio | Goal | Met? |")
print("|---|---|---|---|---|---|---|---|")
for figure, screen, value, limit_name, limit, ratio, goal, met in rows:
    if isinstance(value, str):
        print(f"| {figure} | {screen} | {value} | {limit_name} | {limit} | {ratio} | {goal} | {met} |")
    else:
        print(f"| {figure} | {screen} | {ms(value)} | {limit_name} | {ms(limit) if limit is not None else '-'} "
              f"| {fmt_ratio(ratio)} | {goal} | {verdict(met)} |")
PY
