#!/usr/bin/env python3
"""Prints the table of `make bench` from the results bench/run.sh leaves in BUILD_DIR/bench-results.

Usage: bench/report.py RESULTS_DIR [GOALS_JSON]

Each row is a figure beside the limit it was measured with by turns (figure, limit, figure,
limit ...), so that whatever else loads the machine weighs on both alike. The Median and Limit
columns are the medians of each side; the Ratio is the median of the rounds' own ratios, not the
ratio of the medians.

The goals are data: GOALS_JSON (bench/goals.json by default) maps a row's id, or "id@screen" for
one screen only, to the conditions the row must meet, all of them:
  at_most_ms                  median <= N ms
  below_ms                    median < N ms
  at_most_ms_over_grab_delay  median <= the overlay's wait + N ms; the wait is the program's own
                              GrabDelay, which bench/fromoutside reports beside its figures
  at_most_ms_over_mapped      the freeze's overlay painted <= N ms after it was mapped: the median
                              of each capture's difference
  ratio_at_most / ratio_at_least / ratio_below   the ratio <= N, >= N, < N
  buffers_at_most             peak memory over idle, in screen buffers, <= N
A row whose id has no goal is reported only.
"""
import glob
import json
import os
import re
import statistics
import sys

from waylandreport import wayland_freeze_rows

SCREENS = [("1920x1080", "1080p"), ("3840x2160", "4K")]
# Two 4K monitors side by side: the whole desktop's grab and the freeze from outside only.
WIDE = ("7680x2160", "2x4K")
RUN_NAME = re.compile(r"^(?P<pair>[^/@]+)/(?P<side>figure|limit)@(?P<round>\d+)")
UNIT_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def load(path):
    try:
        with open(path) as f:
            return json.load(f)
    except (OSError, ValueError) as e:
        print(f"report: cannot read {path}: {e}", file=sys.stderr)
        return None


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


class Pair:
    """The rounds of one figure and its limit: times in ms, and counters, round by round."""

    def __init__(self):
        self.rounds = {}

    def add(self, side, round_, ms, counters):
        self.rounds.setdefault(round_, {})[side] = (ms, counters)

    def side(self, side):
        return [r[side][0] for r in self.rounds.values() if side in r]

    def counter(self, side, name):
        return median(r[side][1].get(name) for r in self.rounds.values() if side in r)

    def figure(self):
        return median(self.side("figure"))

    def limit(self):
        return median(self.side("limit"))

    def ratio(self, less=0.0):
        return median(
            (r["figure"][0] - less) / r["limit"][0]
            for r in self.rounds.values()
            if "figure" in r and "limit" in r and r["limit"][0] > 0
        )


def pairs_of(path):
    """The alternating pairs of a Google Benchmark JSON file, by name; and its context."""
    data = load(path)
    pairs = {}
    if not data:
        return pairs, {}
    for b in data.get("benchmarks", []):
        if b.get("error_occurred") or b.get("run_type") == "aggregate":
            continue
        m = RUN_NAME.match(b["run_name"])
        if not m:
            continue
        ms = b["real_time"] * UNIT_MS[b["time_unit"]]
        counters = {k: v for k, v in b.items() if isinstance(v, (int, float))}
        pairs.setdefault(m["pair"], Pair()).add(m["side"], int(m["round"]), ms, counters)
    return pairs, data.get("context", {})


def single_ms(path, name):
    data = load(path)
    for b in (data or {}).get("benchmarks", []):
        if b["run_name"].split("/")[0] == name and not b.get("error_occurred"):
            return b["real_time"] * UNIT_MS[b["time_unit"]]
    return None


def ms_text(v):
    if v is None:
        return "n/a"
    return f"{v:.3f} ms" if v < 10 else f"{v:.1f} ms"


def ratio_text(r):
    return "n/a" if r is None else f"{r:.2f}x"


class Goals:
    def __init__(self, path, grab_delay):
        self.goals = load(path) or {}
        self.grab_delay = grab_delay

    def of(self, row_id, screen):
        return self.goals.get(f"{row_id}@{screen}", self.goals.get(row_id))

    def text(self, goal):
        if not goal:
            return "(reported)"
        parts = []
        for kind, n in goal.items():
            parts.append({
                "at_most_ms": f"<= {n} ms",
                "below_ms": f"< {n} ms",
                "at_most_ms_over_grab_delay": f"<= {self.grab_delay} ms + {n} ms",
                "at_most_ms_over_mapped": f"<= mapped + {n} ms",
                "ratio_at_most": f"<= {n}x",
                "ratio_at_least": f">= {n}x",
                "ratio_below": f"< {n}x",
                "buffers_at_most": f"<= {n} buffers",
            }[kind])
        return " and ".join(parts)

    def met(self, goal, value, ratio, buffers=None, after_mapped=None):
        if not goal:
            return "n/a"
        checks = []
        for kind, n in goal.items():
            if kind == "at_most_ms_over_mapped":
                checks.append(None if after_mapped is None else after_mapped <= n)
            elif kind == "at_most_ms_over_grab_delay":
                checks.append(None if value is None or self.grab_delay is None
                              else value <= self.grab_delay + n)
            elif kind in ("at_most_ms", "below_ms"):
                checks.append(None if value is None else
                              (value <= n if kind == "at_most_ms" else value < n))
            elif kind == "buffers_at_most":
                checks.append(None if buffers is None else buffers <= n)
            else:
                checks.append(None if ratio is None else {
                    "ratio_at_most": ratio <= n,
                    "ratio_at_least": ratio >= n,
                    "ratio_below": ratio < n,
                }[kind])
        if any(c is False for c in checks):
            return "**no**"
        return "n/a" if any(c is None for c in checks) else "yes"


class Table:
    def __init__(self, goals):
        self.goals = goals
        self.rows = []

    def row(self, row_id, figure, screen, value, limit_name="-", limit=None, ratio=None,
            value_text=None, ratio_text_=None, buffers=None, after_mapped=None):
        goal = self.goals.of(row_id, screen) if row_id else None
        if limit_name == "-":
            limit_col, ratio_col = "-", ratio_text_ or "-"
        else:
            limit_col = limit if isinstance(limit, str) else ms_text(limit)
            ratio_col = ratio_text_ or ratio_text(ratio)
        self.rows.append((figure, screen, value_text or ms_text(value), limit_name, limit_col,
                          ratio_col, self.goals.text(goal),
                          self.goals.met(goal, value, ratio, buffers, after_mapped)))

    def print(self):
        print("| Figure | Screen | Median | Limit / peer | Limit | Ratio | Goal | Met? |")
        print("|---|---|---|---|---|---|---|---|")
        for r in self.rows:
            print("| " + " | ".join(r) + " |")


def mb_text(n):
    return "n/a" if n is None else f"{n / 1e6:.2f} MB"


def outside_rows(table, outside, label, delay):
    """The start-up and the freeze watched from outside by bench/fromoutside."""
    if not outside:
        table.row(None, "start-up and freeze from outside (no results)", label, None)
        return
    captures = [c for c in outside["captures"] if not c["failure"]]
    if outside.get("failure"):
        table.row(None, f"start-up and freeze from outside FAILED after {len(captures)} "
                        f"captures: {outside['failure']}", label, None, value_text="-")

    def ms_of(key, chosen):
        return median(c[key] for c in chosen if c[key] >= 0)

    def ratio_over_raw(key, chosen, less):
        return median((c[key] - less) / c["raw_grab_ms"] for c in chosen
                      if c[key] >= 0 and c["raw_grab_ms"] > 0)

    raw_name = "raw MIT-SHM grab"
    for row_id, title, chosen in (
            ("freeze.first", "first capture of a process", [c for c in captures if c["index"] == 0]),
            ("freeze", "later capture", [c for c in captures if c["index"] > 0])):
        raw = ms_of("raw_grab_ms", chosen)
        painted = ms_of("painted_ms", chosen)
        after_mapped = median(c["painted_ms"] - c["mapped_ms"] for c in chosen
                              if c["painted_ms"] >= 0 and c["mapped_ms"] >= 0)
        table.row(row_id + ".painted",
                  f"freeze from outside, click to overlay painted, {title} (n={len(chosen)})",
                  label, painted, raw_name, raw, ratio_over_raw("painted_ms", chosen, delay),
                  after_mapped=after_mapped)
        table.row(row_id + ".mapped", f"freeze from outside, click to overlay mapped, {title}",
                  label, ms_of("mapped_ms", chosen), raw_name, raw,
                  ratio_over_raw("mapped_ms", chosen, delay))
        parts = [ms_of(k, chosen) for k in ("hidden_ms", "begun_ms", "mapped_ms", "covering_ms",
                                             "painted_ms", "back_ms")]
        table.row(None, f"freeze from outside, {title}: click to toolbar off / program begins the "
                        "overlay (grab next) / overlay mapped / over the whole desktop / painted; "
                        "toolbar back; painted after mapped",
                  label, None,
                  value_text=" / ".join(ms_text(p) for p in parts[:5]) + "; " + ms_text(parts[5])
                  + "; " + ms_text(after_mapped))
    launches = outside["launches"]
    mapped = median(l["mapped_ms"] for l in launches if l["mapped_ms"] >= 0)
    painted = median(l["painted_ms"] for l in launches if l["painted_ms"] >= 0)
    table.row(None, f"start-up, launch to toolbar mapped (n={len(launches)})", label, mapped)
    table.row(None, "start-up, launch to toolbar painted", label, painted)
    table.row("startup.painted_after_mapped", "start-up, toolbar painted after mapped", label,
              median(l["painted_ms"] - l["mapped_ms"] for l in launches
                     if l["mapped_ms"] >= 0 and l["painted_ms"] >= 0))


def clipboard_rows(table, clip):
    """Ctrl+C on the real program's preview to the PNG read by another client, bench/clipboardoutside."""
    if not clip:
        table.row(None, "clipboard (no results)", "4K", None)
        return
    rounds = clip["rounds"]
    if clip.get("failure"):
        table.row(None, f"clipboard FAILED after {len(rounds)} rounds: {clip['failure']}", "4K",
                  None, value_text="-")
    limit = median(r["limit_ms"] for r in rounds)
    block = f"{clip['width']}x{clip['height']}"
    table.row("clipboard", f"clipboard, real program from outside: Ctrl+C on the preview of a "
                           f"{block} block to the last byte of its image/png read by another "
                           f"client (n={len(rounds)})", "4K",
              median(r["figure_ms"] for r in rounds), "Qt's PNG encode, default settings, of the "
              "same pixels", limit, median(r["figure_ms"] / r["limit_ms"] for r in rounds))
    table.row("clipboard.encodepng", "clipboard: encodePng (zlib level 1) of the same pixels, in "
                                     "the measuring process", "4K",
              median(r["encode_png_ms"] for r in rounds), "Qt's PNG encode, default settings",
              limit, median(r["encode_png_ms"] / r["limit_ms"] for r in rounds))
    incremental = [r for r in rounds if r["incremental"]]
    pieces = (f"INCR, {median(r['pieces'] for r in incremental):.0f} pieces" if incremental
              else "in one piece")
    table.row(None, "clipboard, its parts: Ctrl+C to the program owning CLIPBOARD / the request to "
                    "the program's answer (the PNG made) / the answer to the last byte; the PNG "
                    "(Qt's default)", "4K", None,
              value_text=" / ".join(ms_text(median(r[k] for r in rounds)) for k in
                                    ("owner_ms", "answered_ms", "transfer_ms"))
              + f" ({pieces}); {mb_text(median(r['png_bytes'] for r in rounds))} "
                f"({mb_text(median(r['limit_bytes'] for r in rounds))})")


def portal_rows(table, out):
    """PortalScreenSource's grab in a Wayland session beside X11ShmSource's on the X11 one."""
    for size, label in SCREENS:
        portal = load(os.path.join(out, "wayland-" + size, "portal.json"))
        desk, _ = pairs_of(os.path.join(out, size, "desktop.json"))
        x11 = desk.get("grab.program", Pair()).figure()
        where = f"{label} Wayland"
        if not portal:
            table.row(None, "grab, PortalScreenSource (no results)", where, None)
            continue
        rounds = portal["rounds"]
        if portal.get("failure"):
            table.row(None, f"portal grab FAILED after {len(rounds)} rounds: {portal['failure']}",
                      where, None, value_text="-")
        grab = median(r["grab_ms"] for r in rounds)
        table.row("grab.portal", "grab, PortalScreenSource (the Screenshot portal, XWayland under "
                                 f"sway), whole desktop (n={len(rounds)})", where, grab,
                  f"X11ShmSource on the X11 {label} session (not by turns)", x11,
                  None if grab is None or not x11 else grab / x11)
        table.row(None, "portal grab, its parts on the bus: the call to its reply / the reply to "
                        "the Response (the back end runs grim: it reads the output, encodes and "
                        "writes the PNG) / the Response to the picture in hand (the PNG read back, "
                        "decoded, removed); grim's PNG's size; grim alone writing PNG / PPM; the "
                        "first grab of a process", where, None,
                  value_text=" / ".join(ms_text(median(r[k] for r in rounds)) for k in
                                        ("call_ms", "response_ms", "read_ms"))
                  + f"; {mb_text(median(r['png_bytes'] for r in rounds))}; "
                  + " / ".join(ms_text(median(r[k] for r in rounds)) for k in
                               ("grim_png_ms", "grim_ppm_ms"))
                  + f"; {ms_text(portal['first_ms'] if portal['first_ms'] >= 0 else None)}")


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    out = sys.argv[1]
    goals_path = sys.argv[2] if len(sys.argv) > 2 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "goals.json")

    outside = {label: load(os.path.join(out, size, "outside.json"))
               for size, label in SCREENS + [WIDE]}
    delays = {o["grab_delay_ms"] for o in outside.values() if o}
    if len(delays) > 1:
        print(f"report: the screens report different waits: {delays}", file=sys.stderr)
    delay = min(delays) if delays else None
    table = Table(Goals(goals_path, delay))

    for size, label in SCREENS:
        outside_rows(table, outside[label], label, delay or 0)
    outside_rows(table, outside[WIDE[1]], WIDE[1], delay or 0)
    wide, _ = pairs_of(os.path.join(out, WIDE[0], "desktop.json"))
    p = wide.get("grab.program", Pair())
    table.row("grab.program", "grab, X11ShmSource (MIT-SHM), the whole desktop of two monitors",
              WIDE[1], p.figure(), "raw MIT-SHM grab", p.limit(), p.ratio())
    for size, label in SCREENS:
        desk, _ = pairs_of(os.path.join(out, size, "desktop.json"))
        inside = desk.get("freeze.inside", Pair())
        table.row(None, "freeze inside the program, capture command to the picture painted on "
                        "the screen less the wait, later capture", label, inside.figure(),
                  "raw MIT-SHM grab", inside.limit(), inside.ratio())
        wasted = inside.counter("figure", "unviewable_full_paints")
        table.row(None, "freeze inside the program: command to the overlay's show less the wait "
                        "(hide, wait, grab) / show to a first full paint / show to the paint on "
                        "the screen; full paints before the overlay was on the screen", label, None,
                  value_text=" / ".join(ms_text(inside.counter("figure", k)) for k in
                                        ("to_show_less_wait_ms", "show_to_first_full_paint_ms",
                                         "show_to_paint_on_screen_ms"))
                  + ("" if wasted is None else f"; {wasted:.1f} a capture"))
        for row_id, figure, limit_name in (
                ("grab.program", "grab, X11ShmSource (MIT-SHM)", "raw MIT-SHM grab"),
                ("grab.qt", "grab, Qt grabWindow(0).toImage()", "X11ShmSource"),
                ("grab.fallback", "grab, X11GetImageSource (the fallback)", "raw MIT-SHM grab"),
                ("grab.getimage", "grab, plain xcb GetImage", "raw MIT-SHM grab")):
            p = desk.get(row_id, Pair())
            table.row(row_id, figure, label, p.figure(), limit_name, p.limit(), p.ratio())

    outline = {}
    for size, label in SCREENS:
        for path in glob.glob(os.path.join(out, size, "outline-*.json")):
            round_ = int(re.search(r"outline-(\d+)\.json$", path)[1])
            outline.setdefault(round_, {})[label] = single_ms(path, "outlineMove")
    small = median(r.get("1080p") for r in outline.values())
    big = median(r.get("4K") for r in outline.values())
    table.row("outline", "outline move, 1000x600 grown 1 px", "1080p", small)
    table.row("outline", "outline move, 1000x600 grown 1 px", "4K", big, "same at 1080p", small,
              median(r["4K"] / r["1080p"] for r in outline.values()
                     if r.get("4K") is not None and r.get("1080p")))

    portal_rows(table, out)
    wayland_freeze_rows(table, out, Pair, ms_text)

    pix, _ = pairs_of(os.path.join(out, "pixels.json"))
    for row_id, figure, limit_name in (
            ("swap.screen", "swap, screen-like", "memcpy of the buffer"),
            ("swap.mix", "swap, random mix", "memcpy of the buffer"),
            ("save", "save (savePictureAsJpeg)", "bare libjpeg float q90, then write, fsync, rename"),
            ("encode", "encode only (encodeJpeg)", "bare libjpeg float q90")):
        p = pix.get(row_id, Pair())
        table.row(row_id, figure, "4K picture", p.figure(), limit_name, p.limit(), p.ratio())

    for size, label in SCREENS:
        proc, _ = pairs_of(os.path.join(out, size, "process.json"))
        for row_id, peer in (("shot.scrot", "scrot -q 90"), ("shot.maim", "maim -m 9"),
                             ("shot.import", "import -quality 90")):
            p = proc.get(row_id, Pair())
            table.row(row_id, "screen to JPEG file, whole process", label, p.figure(), peer,
                      p.limit(), p.ratio())

    clipboard_rows(table, load(os.path.join(out, "3840x2160", "clipboard.json")))

    rss = load(os.path.join(out, "3840x2160", "rss.json"))
    if not rss:
        table.row(None, "peak RSS, capture and save (no results)", "4K", None)
    else:
        buffer_mb = rss["width"] * rss["height"] * 4 / 1e6
        idle = rss["idle_kb"] * 1024 / 1e6
        peak = rss["peak_kb"] * 1024 / 1e6
        buffers = (peak - idle) / buffer_mb
        table.row("peak_rss", "peak RSS, capture and save", "4K",
                  None, f"3 x {buffer_mb:.0f} MB + idle {idle:.0f} MB",
                  f"{3 * buffer_mb + idle:.0f} MB", value_text=f"{peak:.0f} MB",
                  ratio_text_=f"{(peak - idle) / buffer_mb:.2f} buffers over idle",
                  buffers=buffers)

    table.print()
    return 0


if __name__ == "__main__":
    sys.exit(main())
